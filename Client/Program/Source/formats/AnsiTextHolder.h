#pragma once
// AnsiText: one 8-bit string (the ANSI code page, Windows-1252) made from a
// BSTR or a VARIANT, for automation members that take text and hand it on
// as 8-bit text; and AnsiToBstr the other way.
//
// A holder is null, the one shared empty string, or a string of its own;
// the destructor and every assignment free a string of its own first.

#include "Platform/com/Bstr.h"
#include "Platform/com/HResult.h"
#include "Platform/com/Variant.h"

namespace norvane::formats {

class AnsiText {
 public:
  AnsiText() = default;
  ~AnsiText();
  AnsiText(const AnsiText&) = delete;
  AnsiText& operator=(const AnsiText&) = delete;

  // S_OK; E_POINTER for no VARIANT; the conversion's error for a value
  // without a text form; then as assignBstr.
  HRESULT assignVariant(const VARIANT* value);
  // S_OK, the shared empty string for a null BSTR; E_OUTOFMEMORY leaves
  // the holder null.
  HRESULT assignBstr(BSTR text);

  const char* get() const { return text_; }
  bool isNull() const { return text_ == nullptr; }
  // True while the holder shows the shared empty string.
  bool isSharedEmpty() const;

 private:
  void clear();

  char* text_ = nullptr;
};

// A new BSTR of the 8-bit text, or null for null.
BSTR AnsiToBstr(const char* text);

}  // namespace norvane::formats
