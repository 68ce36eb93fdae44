#pragma once
// A VBScript value: a VARIANT the value owns (its BSTR, its reference) or
// an array of values. Arrays are values of their own: a copy is a new
// array, as the language copies an array on assignment.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/com/Variant.h"

namespace norvane {

class VbsValue;

struct VbsArray {
  std::vector<std::int32_t> upperBounds;  // one per dimension, each from 0
  std::vector<VbsValue> items;            // first index varying fastest
};

class VbsValue {
 public:
  VbsValue() { VariantInit(&v_); }
  ~VbsValue() { VariantClear(&v_); }
  VbsValue(const VbsValue& other);
  VbsValue& operator=(const VbsValue& other);
  VbsValue(VbsValue&& other) noexcept;
  VbsValue& operator=(VbsValue&& other) noexcept;

  static VbsValue null();
  static VbsValue integer(std::int16_t value);
  static VbsValue longValue(std::int32_t value);
  static VbsValue real(double value);
  static VbsValue boolean(bool value);
  static VbsValue string(std::u16string_view text);
  static VbsValue date(double value);
  static VbsValue error(SCODE code);
  // An object with one more reference (null: Nothing).
  static VbsValue object(IDispatch* object);
  static VbsValue nothing() { return object(nullptr); }
  static VbsValue array(std::shared_ptr<VbsArray> array);
  // A copy of a VARIANT (read through a VT_BYREF).
  static VbsValue fromVariant(const VARIANT& variant);

  // VT_ARRAY | VT_VARIANT for an array.
  VARTYPE type() const { return array_ ? static_cast<VARTYPE>(VT_ARRAY | VT_VARIANT) : v_.vt; }
  bool isEmpty() const { return type() == VT_EMPTY; }
  bool isNull() const { return type() == VT_NULL; }
  bool isObject() const { return type() == VT_DISPATCH || type() == VT_UNKNOWN; }
  bool isString() const { return type() == VT_BSTR; }
  bool isArray() const { return array_ != nullptr; }
  const VARIANT& variant() const { return v_; }
  IDispatch* dispatch() const { return v_.vt == VT_DISPATCH ? v_.pdispVal : nullptr; }
  std::u16string text() const;  // a string's characters
  VbsArray* arrayData() const { return array_.get(); }

  // A VARIANT copy for a call (the caller clears it); an array goes as a
  // SAFEARRAY of VARIANTs (VT_ARRAY | VT_VARIANT), bounds from 0.
  void copyTo(VARIANT* out) const;

 private:
  VARIANT v_;
  std::shared_ptr<VbsArray> array_;
};

}  // namespace norvane
