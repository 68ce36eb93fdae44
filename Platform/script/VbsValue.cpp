/*
 * Holds a script value as a VARIANT, or as a VbsArray behind a shared pointer, and converts
 * between these and the VARIANTs of COM. The factories build values, fromVariant takes one in and
 * copyTo gives one out. An array value leaves v_ empty and sets array_, so copyTo has to look at
 * array_ first. v_ owns its contents.
 */
#include "Platform/script/VbsValue.h"

#include "Platform/com/SafeArray.h"

namespace norvane {

// An array is copied element by element, so changing the copy leaves the original alone.
VbsValue::VbsValue(const VbsValue& other) {
  VariantInit(&v_);
  (void)VariantCopy(&v_, &other.v_);  // fails only out of memory, leaving it empty
  if (other.array_) array_ = std::make_shared<VbsArray>(*other.array_);
}

VbsValue& VbsValue::operator=(const VbsValue& other) {
  if (this != &other) {
    // The copy is made before the old contents go, which matters when other is an element of this
    // value's own array.
    VbsValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VbsValue::VbsValue(VbsValue&& other) noexcept : v_(other.v_), array_(std::move(other.array_)) {
  // Reset without clearing: the contents now belong to this value, and releasing them here would
  // free them twice.
  VariantInit(&other.v_);
}

VbsValue& VbsValue::operator=(VbsValue&& other) noexcept {
  if (this != &other) {
    VariantClear(&v_);
    v_ = other.v_;
    VariantInit(&other.v_);
    array_ = std::move(other.array_);
  }
  return *this;
}

VbsValue VbsValue::null() {
  VbsValue value;
  value.v_.vt = VT_NULL;
  return value;
}

VbsValue VbsValue::integer(std::int16_t number) {
  VbsValue value;
  value.v_.vt = VT_I2;
  value.v_.iVal = number;
  return value;
}

VbsValue VbsValue::longValue(std::int32_t number) {
  VbsValue value;
  value.v_.vt = VT_I4;
  value.v_.lVal = number;
  return value;
}

VbsValue VbsValue::real(double number) {
  VbsValue value;
  value.v_.vt = VT_R8;
  value.v_.dblVal = number;
  return value;
}

VbsValue VbsValue::boolean(bool truth) {
  VbsValue value;
  value.v_.vt = VT_BOOL;
  value.v_.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
  return value;
}

VbsValue VbsValue::string(std::u16string_view text) {
  VbsValue value;
  value.v_.vt = VT_BSTR;
  value.v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return value;
}

VbsValue VbsValue::date(double serial) {
  VbsValue value;
  value.v_.vt = VT_DATE;
  value.v_.date = serial;
  return value;
}

VbsValue VbsValue::error(SCODE code) {
  VbsValue value;
  value.v_.vt = VT_ERROR;
  value.v_.scode = code;
  return value;
}

// A null pointer keeps the type VT_DISPATCH, which is how Nothing is held. Otherwise the value
// takes its own reference.
VbsValue VbsValue::object(IDispatch* object) {
  VbsValue value;
  value.v_.vt = VT_DISPATCH;
  value.v_.pdispVal = object;
  if (object != nullptr) object->AddRef();
  return value;
}

// Shares the array with the caller; only later copies separate it.
VbsValue VbsValue::array(std::shared_ptr<VbsArray> array) {
  VbsValue value;
  value.array_ = std::move(array);
  return value;
}

VbsValue VbsValue::fromVariant(const VARIANT& variant) {
  VbsValue value;
  // A null array pointer gives an array without bounds.
  if (variant.vt == (VT_ARRAY | VT_VARIANT) ||
      (variant.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT) && variant.byref != nullptr)) {
    const SAFEARRAY* source = variant.vt == (VT_ARRAY | VT_VARIANT)
                                  ? variant.parray
                                  : *static_cast<SAFEARRAY* const*>(variant.byref);
    auto array = std::make_shared<VbsArray>();
    if (source != nullptr) {
      // Indexes from 0: the bounds keep their lengths.
      for (const SAFEARRAYBOUND& bound : source->bounds) {
        // An array from 1 To 3 has 3 elements and gets upper bound 2, so it becomes 0 To 2.
        array->upperBounds.push_back(static_cast<std::int32_t>(bound.cElements) - 1);
      }
      for (const VARIANT& item : source->items) array->items.push_back(fromVariant(item));
    }
    return VbsValue::array(std::move(array));
  }
  if ((variant.vt & VT_BYREF) != 0 && variant.byref != nullptr) {
    if (variant.vt == (VT_BYREF | VT_VARIANT)) {
      return fromVariant(*static_cast<const VARIANT*>(variant.byref));
    }
    VARIANT read;
    VariantInit(&read);
    // Converting to the same type without VT_BYREF reads the value through the reference. On
    // failure the result stays Empty.
    if (VariantChangeTypeEx(&read, &variant, 0, 0, static_cast<VARTYPE>(variant.vt & ~VT_BYREF)) ==
        S_OK) {
      value.v_ = read;
    }
    return value;
  }
  (void)VariantCopy(&value.v_, &variant);  // as in the copy constructor
  return value;
}

std::u16string VbsValue::text() const {
  if (v_.vt != VT_BSTR || v_.bstrVal == nullptr) return {};
  return std::u16string(v_.bstrVal, SysStringLen(v_.bstrVal));
}

// Initialises out without releasing it, so the caller must clear old contents first.
void VbsValue::copyTo(VARIANT* out) const {
  VariantInit(out);
  if (!array_) {
    (void)VariantCopy(out, &v_);  // as in the copy constructor
    return;
  }
  std::vector<SAFEARRAYBOUND> bounds;
  for (std::int32_t upper : array_->upperBounds) {
    // Upper bound 9 means 10 elements from 0.
    bounds.push_back({static_cast<ULONG>(upper + 1), 0});
  }
  SAFEARRAY* made =
      bounds.empty() ? nullptr
                     : SafeArrayCreate(VT_VARIANT, static_cast<UINT>(bounds.size()), bounds.data());
  if (made == nullptr) return;  // a dynamic array not yet sized goes as Empty
  for (size_t i = 0; i < array_->items.size() && i < made->items.size(); ++i) {
    array_->items[i].copyTo(&made->items[i]);
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = made;
}

}  // namespace norvane
