// Fuzz target: the text conversions take any bytes without a fault, their
// results stay within the sizes they promise, and text read from 8-bit or
// UTF-16 form converts back and forth. The first input byte is the kind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  if (size < 1 || size > 65536) return 0;
  const int kind = data[0] % 6;
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;

  size_t consumed = length;
  const char32_t* points = nullptr;
  const size_t pointCount = BytesToCodePoints(&points, bytes, &consumed, kind);
  if (consumed > length || pointCount > length) std::abort();

  consumed = length;
  const char16_t* units = nullptr;
  const size_t unitCount = BytesToUtf16(&units, bytes, &consumed, kind, nullptr);
  if (consumed > length) std::abort();
  if (units != nullptr) {
    std::vector<char16_t> copy(units, units + unitCount);
    size_t count = copy.size();
    const char32_t* back = nullptr;
    (void)Utf16ToUtf32(&back, copy.data(), &count);
    if (count > copy.size()) std::abort();
    const uint8_t* out = nullptr;
    (void)ConvertFromUtf16(&out, copy.data(), copy.size(), kind, nullptr);
    std::vector<uint8_t> code(7 * copy.size() + 1);
    if (Utf16ToCodePage(code.data(), copy.data(), copy.size()) > code.size()) std::abort();
  }

  // The input itself as UTF-16 and as code points.
  std::vector<char16_t> raw16(length / 2);
  for (size_t i = 0; i < raw16.size(); ++i)
    raw16[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  size_t count16 = raw16.size();
  const char32_t* fromRaw = nullptr;
  (void)Utf16ToUtf32(&fromRaw, raw16.data(), &count16);
  const uint8_t* raw8 = nullptr;
  (void)ConvertFromUtf16(&raw8, raw16.data(), raw16.size(), kind, nullptr);
  std::vector<char32_t> raw32(length / 4);
  for (size_t i = 0; i < raw32.size(); ++i) {
    raw32[i] =
        static_cast<char32_t>(bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                              (static_cast<uint32_t>(bytes[4 * i + 3]) << 24));
  }
  const char16_t* from32 = nullptr;
  (void)Utf32ToUtf16(&from32, raw32.data(), raw32.size());

  std::vector<uint8_t> out(7 * length + 1);
  if (Utf8ToCodePage(out.data(), bytes, length) > out.size()) std::abort();
  std::vector<uint8_t> utf8(3 * length + 1);
  if (AnsiToUtf8(utf8.data(), bytes, length, BuiltInCodePageTable(3)) > utf8.size()) std::abort();
  return 0;
}
