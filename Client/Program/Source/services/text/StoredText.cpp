/*
 * Converts between UTF-16 and the 8-bit stored form in its two variants, Windows-1252 and marked
 * UTF-8. Reading goes through TextToWideCounted, which reserves room before it converts. Writing
 * goes through WideToText, which WideToTextInto calls twice, first for the size and then to fill.
 * Callers that pass no buffer share one per thread and direction, so a read result survives a
 * later write but not the next read. The conversions that return a pointer give an empty text on
 * failure, never null.
 */
#include "Client/Program/Source/services/text/StoredText.h"

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"

#include <cstring>
#include <limits>

namespace norvane {

namespace {

// Keeps 2 * n + 2 within 32 bits: at the limit of 1073741821 units it is 2147483644.
constexpr std::int64_t kMaxLength = std::numeric_limits<std::int32_t>::max() / 2 - 2;
constexpr std::int32_t kMarkLength = 3;
constexpr char16_t kNeverStoredAsByte = 0x001F;

const char16_t* ansiTable() { return BuiltInCodePageTable(kCodePageKindAnsi); }

// A null text counts as empty whatever length says; any negative length means up to the
// terminator.
std::int64_t measure(const char* text, std::int64_t length) {
  if (text == nullptr) return 0;
  return length < 0 ? static_cast<std::int64_t>(std::strlen(text)) : length;
}

std::int64_t measure(const char16_t* wide, std::int64_t length) {
  if (wide == nullptr) return 0;
  if (length >= 0) return length;
  std::int64_t n = 0;
  while (wide[n] != 0) ++n;
  return n;
}

// The byte 0x80-0x9F whose table entry is the unit, or -1.
int highControlByte(char16_t unit) {
  const char16_t* table = ansiTable();
  for (int b = 0x80; b < 0xA0; ++b) {
    if (table[b] == unit) return b;
  }
  return -1;
}

// U+0080 to U+009F are left to the table, since byte 0x80, for one, is U+20AC. U+001F fails here
// and has no entry in the searched table range either, which is what forces a text holding it into
// UTF-8.
bool standsForItself(char16_t unit) {
  return (unit < 0x80 && unit != kNeverStoredAsByte) || (unit >= 0xA0 && unit <= 0xFF);
}

// Windows-1252 bytes that would begin with EF BB BF would read back as
// the mark and lose these three characters.
bool looksLikeMark(const char16_t* wide, std::int64_t n) {
  return n >= kMarkLength && wide[0] == 0x00EF && wide[1] == 0x00BB && wide[2] == 0x00BF;
}

ByteBuffer& sharedWideBuffer() {
  thread_local ByteBuffer buffer;
  return buffer;
}

ByteBuffer& sharedStoredBuffer() {
  thread_local ByteBuffer buffer;
  return buffer;
}

}  // namespace

// A single fixed address, so callers can recognise the empty result by pointer.
const char16_t* EmptyWideText() {
  static const char16_t empty[1] = {0};
  return empty;
}

const char* EmptyStoredText() { return ""; }

// length must be a real count; -1 gives false. The casts matter where char is signed, as the byte
// 0xEF would then compare as a negative number.
bool IsMarkedUtf8(const char* text, std::int64_t length) {
  return text != nullptr && length >= kMarkLength && std::uint8_t(text[0]) == 0xEF &&
         std::uint8_t(text[1]) == 0xBB && std::uint8_t(text[2]) == 0xBF;
}

const char16_t* TextToWideCounted(const char* text, std::int64_t length, ByteBuffer* buffer,
                                  std::int32_t* units) {
  *units = 0;
  const std::int64_t n = measure(text, length);
  // The order matters: a null text has n of 0, so text[0] is not read.
  if (n == 0 || text[0] == 0 || n > kMaxLength) return EmptyWideText();
  ByteBuffer& target = buffer != nullptr ? *buffer : sharedWideBuffer();
  // A byte yields at most one unit, also in UTF-8, where four bytes give two; the last 2 bytes are
  // for the terminator.
  if (target.reserve(2 * n + 2) == nullptr) return EmptyWideText();
  // The shared reading takes the bytes after a mark as UTF-8 and any other
  // text through the Windows-1252 table.
  const char16_t* wide = nullptr;
  size_t consumed = static_cast<size_t>(n);
  const size_t count = BytesToUtf16(&wide, reinterpret_cast<const std::uint8_t*>(text), &consumed,
                                    kCodePageKindAnsi, &target);
  if (wide == nullptr || count == 0) return EmptyWideText();
  *units = static_cast<std::int32_t>(count);
  return wide;
}

const char16_t* TextToWide(const char* text, std::int64_t length, ByteBuffer* buffer) {
  std::int32_t units = 0;
  return TextToWideCounted(text, length, buffer, &units);
}

void AnsiBytesToWide(const std::uint8_t* bytes, char16_t* wide, std::int64_t count) {
  const char16_t* table = ansiTable();
  for (std::int64_t i = 0; i < count; ++i) wide[i] = table[bytes[i]];
}

int WideFitsWindows1252(const char16_t* wide, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    if (!standsForItself(wide[i]) && highControlByte(wide[i]) < 0) return 0;
  }
  return 1;
}

void WideToWindows1252(const char16_t* wide, std::uint8_t* out, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    const char16_t unit = wide[i];
    if (standsForItself(unit)) {
      out[i] = std::uint8_t(unit);
      continue;
    }
    const int b = highControlByte(unit);
    // WideToText comes here only when every unit fits, so '?' can appear only for direct callers.
    out[i] = b >= 0 ? std::uint8_t(b) : std::uint8_t('?');
  }
}

std::int32_t WideToText(const char16_t* wide, std::int64_t length, char* out, std::int32_t size) {
  const std::int64_t n = measure(wide, length);
  if (n == 0 || n > kMaxLength) return 0;
  // One form for the whole text, so that the same text always gives the
  // same bytes.
  if (WideFitsWindows1252(wide, n) && !looksLikeMark(wide, n)) {
    // One byte a unit, so n is the size needed. A non-null out with size 0 gives 0 in this form,
    // unlike the UTF-8 form below.
    if (out == nullptr) return static_cast<std::int32_t>(n);
    if (size < n) return 0;
    WideToWindows1252(wide, reinterpret_cast<std::uint8_t*>(out), n);
    return static_cast<std::int32_t>(n);
  }
  const std::uint8_t* utf8 = nullptr;
  const size_t converted =
      ConvertFromUtf16(&utf8, wide, static_cast<size_t>(n), kCodePageKindUtf8, nullptr);
  if (utf8 == nullptr || converted == 0) return 0;
  // U+0141 converts to 2 bytes and needs 5 with the mark. A unit can take 3 bytes, so the sum can
  // pass the 32-bit limit even with n within kMaxLength.
  const std::int64_t needed = static_cast<std::int64_t>(converted) + kMarkLength;
  if (needed > std::numeric_limits<std::int32_t>::max()) return 0;
  if (out == nullptr || size == 0) return static_cast<std::int32_t>(needed);
  if (size < needed) return 0;
  std::memcpy(out, "\xEF\xBB\xBF", kMarkLength);
  std::memcpy(out + kMarkLength, utf8, converted);
  return static_cast<std::int32_t>(needed);
}

const char* WideToTextInto(const char16_t* wide, std::int64_t length, ByteBuffer* buffer,
                           std::int32_t* bytes) {
  *bytes = 0;
  const std::int32_t needed = WideToText(wide, length, nullptr, 0);
  if (needed == 0) return EmptyStoredText();
  ByteBuffer& target = buffer != nullptr ? *buffer : sharedStoredBuffer();
  // The byte beyond needed holds the terminator, which WideToText does not write.
  if (target.reserve(static_cast<std::int64_t>(needed) + 1) == nullptr) return EmptyStoredText();
  const std::int32_t written = WideToText(wide, length, target.chars(), needed);
  target.chars()[written] = 0;
  *bytes = written;
  return target.chars();
}

const char* WideToTextStatic(const char16_t* wide, std::int64_t length) {
  std::int32_t bytes = 0;
  return WideToTextInto(wide, length, nullptr, &bytes);
}

}  // namespace norvane
