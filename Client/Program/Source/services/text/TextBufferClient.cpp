// The client's own members of the shared TextBuffer.

#include "Engine/storage/shared/TextBuffer.h"

#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/com/Bstr.h"

namespace norvane {

namespace {
constexpr int kResourceStringBytes = 512;
}

int TextBuffer::appendResourceString(std::uint32_t id) {
  // Id 0 means no string: nothing is appended and the result is 1.
  if (id == 0) return 1;
  char text[kResourceStringBytes + 1];
  const int n = LoadInstalledUiString(id, text, kResourceStringBytes + 1);
  return appendBytes(text, n);
}

std::int32_t TextBuffer::toBstr(char16_t** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Empty text succeeds with *out left null, which COM convention treats as an empty BSTR.
  if (length_ == 0) return S_OK;
  // Declared at this level because wide may point into it until SysAllocStringLen has made its
  // copy. The caller frees that copy with SysFreeString.
  ByteBuffer units;
  const char16_t* wide = nullptr;
  size_t consumed = static_cast<size_t>(length_);
  const size_t count = BytesToUtf16(&wide, data(), &consumed, kCodePageKindUtf8, &units);
  if (wide == nullptr) return E_OUTOFMEMORY;
  *out = SysAllocStringLen(wide, static_cast<UINT>(count));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane
