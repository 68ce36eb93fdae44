/*
 * Turns BSTR and VARIANT text into an 8-bit string owned by its holder, and 8-bit text back into a
 * new BSTR that the caller frees. A VARIANT is first changed to a BSTR and then takes the BSTR
 * path, so both sources end in the same states of the one pointer.
 */
#include "Client/Program/Source/formats/AnsiTextHolder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"

namespace norvane::formats {
namespace {

// The one empty string every holder of an empty text shows; never freed.
char g_sharedEmpty[1] = {'\0'};

// English (United Kingdom), the texts the conversions write.
constexpr LCID kTextLocale = 0x0809;

}  // namespace

AnsiText::~AnsiText() { clear(); }

bool AnsiText::isSharedEmpty() const { return text_ == g_sharedEmpty; }

void AnsiText::clear() {
  if (text_ != nullptr && text_ != g_sharedEmpty) std::free(text_);
  text_ = nullptr;
}

HRESULT AnsiText::assignVariant(const VARIANT* value) {
  clear();
  if (value == nullptr) return E_POINTER;
  VARIANT converted;
  VariantInit(&converted);
  const HRESULT hr = VariantChangeTypeEx(&converted, value, kTextLocale, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  const HRESULT assigned = assignBstr(converted.bstrVal);
  VariantClear(&converted);
  return assigned;
}

HRESULT AnsiText::assignBstr(BSTR text) {
  clear();
  if (text == nullptr) {
    text_ = g_sharedEmpty;
    return S_OK;
  }
  // The length comes from the BSTR itself, so embedded nulls are converted too. An empty but
  // non-null BSTR gets a one-byte string of its own here, not the shared one.
  const std::string ansi = Utf16ToAnsiText(std::u16string_view(text, SysStringLen(text)));
  auto* own = static_cast<char*>(std::malloc(ansi.size() + 1));
  if (own == nullptr) return E_OUTOFMEMORY;
  std::memcpy(own, ansi.data(), ansi.size());
  own[ansi.size()] = '\0';
  text_ = own;
  return S_OK;
}

BSTR AnsiToBstr(const char* text) {
  if (text == nullptr) return nullptr;
  const std::u16string wide = AnsiToUtf16Text(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace norvane::formats
