/*
 * Converts between raw bytes or times and the text that HTTP carries, and picks header values out
 * of a response head. Results that are text grow in a TextAssembly and are handed over by take(),
 * while the parsers check their input and report failure through the return value. Dates are
 * written and read with the same two name tables, so both directions agree. Header reading goes
 * through a bounded view: the search finds a matching line, and the folding helper appends its
 * value and returns the place where the search resumes.
 */
#include "Engine/storage/shared/WebEncoding.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <ctime>

#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/TextAssembly.h"

namespace norvane {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] =
    "/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$-_.!*'(),";
// Three letters a name without separators, in the order of tm_wday (Sunday is 0); the months
// likewise follow tm_mon.
constexpr char kDayNames[] = "SunMonTueWedThuFriSat";
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
// HMAC works on keys of one SHA-1 block; longer keys are digested first.
constexpr std::int64_t kHmacBlockBytes = 64;

// Folds ASCII letters only, so the result does not depend on the locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// Where in a 3-letter name table the n-th name is; -1 when absent.
int nameIndex(const char* table, int names, const char* text) {
  // "Nov" is found at offset 30, which gives index 10, the value tm_mon uses.
  for (int i = 0; i < names; ++i) {
    if (sameIgnoringCase(table + 3 * i, text, 3)) return i;
  }
  return -1;
}

// Reads exactly `digits` decimal digits; -1 when one is not a digit.
int readDigits(const char* text, int digits) {
  int value = 0;
  for (int i = 0; i < digits; ++i) {
    // No run of digits yields a negative value, so callers can test for -1 together with their
    // range checks.
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// A bounded view of a response head: the first n bytes, cut at a NUL.
class HeadText {
 public:
  // Null text or a length of zero or less gives size 0. at() and from() check nothing, so callers
  // compare with size() first.
  HeadText(const char* text, std::int64_t length) : text_(text) {
    n_ = 0;
    if (text == nullptr || length <= 0) return;
    const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(length));
    n_ = nul != nullptr ? static_cast<const char*>(nul) - text : length;
  }
  std::int64_t size() const { return n_; }
  char at(std::int64_t i) const { return text_[i]; }
  const char* from(std::int64_t i) const { return text_ + i; }
  // Bytes of the line break at i: 2 for CR LF, 1 for a lone CR or LF, 0 for none.
  int lineBreakAt(std::int64_t i) const {
    if (i >= n_) return 0;
    // A CR that is the last byte counts as a break of 1; the byte after it is looked at only when
    // it lies inside the view.
    if (text_[i] == '\r') return (i + 1 < n_ && text_[i + 1] == '\n') ? 2 : 1;
    return text_[i] == '\n' ? 1 : 0;
  }
  std::int64_t lineEnd(std::int64_t i) const {
    while (i < n_ && text_[i] != '\r' && text_[i] != '\n') ++i;
    return i;
  }
  std::int64_t skipBlanks(std::int64_t i) const {
    while (i < n_ && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    return i;
  }

 private:
  const char* text_;
  std::int64_t n_;
};

// Appends the value that starts at i (after the ':') with its folded
// continuation lines; returns where the next line starts (size() at the end).
std::int64_t appendFoldedValue(const HeadText& head, std::int64_t i, TextAssembly& out) {
  i = head.skipBlanks(i);
  for (;;) {
    const std::int64_t end = head.lineEnd(i);
    // Only blanks at the start of a line are skipped; those before the line break stay in the
    // value.
    out.add(head.from(i), end - i);
    const int lineBreak = head.lineBreakAt(end);
    if (lineBreak == 0) return head.size();
    const std::int64_t next = end + lineBreak;
    // A line that starts with a blank or tab belongs to this value. For "one", CR LF, "  two" the
    // loop adds "one", then one blank, then "two".
    if (next >= head.size() || (head.at(next) != ' ' && head.at(next) != '\t')) return next;
    out.add(" ", 1);
    i = head.skipBlanks(next);
  }
}

}  // namespace

int Base64DigitValue(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void Base64EncodeGroup(const std::uint8_t* bytes, int count, char out[4]) {
  // Missing bytes count as zero bits. The single byte 0x66 gives 0x660000, whose top two digits
  // are 25 and 32, so the group is "Zg==".
  const std::uint32_t bits = (static_cast<std::uint32_t>(bytes[0]) << 16) |
                             (count > 1 ? static_cast<std::uint32_t>(bytes[1]) << 8 : 0) |
                             (count > 2 ? static_cast<std::uint32_t>(bytes[2]) : 0);
  out[0] = kBase64Alphabet[(bits >> 18) & 63];
  out[1] = kBase64Alphabet[(bits >> 12) & 63];
  out[2] = count > 1 ? kBase64Alphabet[(bits >> 6) & 63] : '=';
  out[3] = count > 2 ? kBase64Alphabet[bits & 63] : '=';
}

SimpleString Base64Encode(const void* bytes, std::int64_t count) {
  TextAssembly out;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  if (in == nullptr || count <= 0) return SimpleString();
  // Four characters for each group begun, plus one: 16 bytes make 6 groups, so 25 are reserved.
  out.reserveMore((count + 2) / 3 * 4 + 1);
  if (out.failed()) return SimpleString();
  char group[4];
  for (std::int64_t i = 0; i < count; i += 3) {
    const std::int64_t left = count - i;
    Base64EncodeGroup(in + i, left > 3 ? 3 : static_cast<int>(left), group);
    out.add(group, 4);
  }
  return out.take();
}

int Base64ToDigest(const char* text, std::uint8_t* out16) {
  if (text == nullptr || out16 == nullptr) return 0;
  int values[kMd5Base64Chars];
  int count = 0;
  for (int i = 0; i < kMd5Base64Chars && text[i] != '\0'; ++i) {
    const int value = Base64DigitValue(static_cast<unsigned char>(text[i]));
    // Packs the accepted digits together, so a skipped character does not shift the grouping
    // below.
    if (value >= 0) values[count++] = value;
  }
  int written = 0;
  auto put = [&](std::uint32_t byte) {
    // Drops bytes past the sixteenth, which a text of 24 digits would otherwise produce.
    if (written < kMd5DigestBytes) out16[written++] = static_cast<std::uint8_t>(byte);
  };
  // Missing digits of the last group count as 0. "YWI=" leaves 24, 22 and 8, which make 0x616200;
  // three digits carry two bytes, 0x61 and 0x62.
  for (int g = 0; g < count; g += 4) {
    const int left = count - g;
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k)
      bits = (bits << 6) | static_cast<std::uint32_t>(k < left ? values[g + k] : 0);
    put(bits >> 16);
    if (left > 2) put(bits >> 8);
    if (left > 3) put(bits);
  }
  return written;
}

Status HmacSha1(const void* data, std::int64_t count, const void* key, std::int64_t keyLength,
                std::uint8_t* out20) {
  // Stands in for empty data or an empty key, so that HMAC gets a non-null pointer with length 0.
  static const std::uint8_t kNothing = 0;
  if (data == nullptr || count < 0) count = 0;
  if (key == nullptr || keyLength < 0) keyLength = 0;
  if (count == 0) data = &kNothing;
  if (keyLength == 0) key = &kNothing;
  std::uint8_t shortKey[kSha1DigestBytes];
  unsigned int produced = 0;
  bool ran = true;
  // After this step the key is at most 64 bytes long, so the cast of its length to int below
  // cannot cut it.
  if (keyLength > kHmacBlockBytes) {
    ran = EVP_Digest(key, static_cast<std::size_t>(keyLength), shortKey, &produced, EVP_sha1(),
                     nullptr) == 1;
    key = shortKey;
    keyLength = kSha1DigestBytes;
  }
  // A failed key digest skips the HMAC, and a result of another length than 20 bytes counts as a
  // failure.
  ran = ran &&
        HMAC(EVP_sha1(), key, static_cast<int>(keyLength), static_cast<const unsigned char*>(data),
             static_cast<std::size_t>(count), out20, &produced) != nullptr &&
        produced == kSha1DigestBytes;
  // The digested key serves as the key itself, so it is wiped from the stack whether or not the
  // HMAC ran.
  WipeKeyBytes(shortKey, sizeof shortKey);
  if (!ran) std::memset(out20, 0, kSha1DigestBytes);
  return ran ? kStatusOk : kStatusOutOfMemory;
}

SimpleString UrlEncode(const char* text) {
  TextAssembly out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    // Unsigned, so that a byte from 0x80 up indexes kHex correctly: 0xe9 splits into 14 and 9 and
    // gives "%e9".
    const auto byte = static_cast<unsigned char>(*p);
    // strchr would also match the terminating NUL of the set, but the loop ends before a NUL gets
    // here.
    if (std::strchr(kUrlSafe, byte) != nullptr) {
      out.add(p, 1);
    } else {
      const char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
      out.add(escaped, 3);
    }
  }
  return out.take();
}

SimpleString FormatHttpDate(std::int64_t unixSeconds) {
  const std::time_t when = static_cast<std::time_t>(unixSeconds);
  std::tm t{};
  SimpleString result;
  // A time whose year does not fit std::tm gives the empty string.
  if (gmtime_r(&when, &t) == nullptr) return result;
  // "%.3s" takes just one name out of the joined table: month 10 starts at offset 30, "Nov".
  result.format("%.3s, %.2d %.3s %.4d %.2d:%.2d:%.2d GMT", kDayNames + 3 * t.tm_wday, t.tm_mday,
                kMonthNames + 3 * t.tm_mon, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return result;
}

bool ParseHttpDate(const char* text, std::int64_t* unixSeconds) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
  if (text == nullptr || std::strlen(text) != kHttpDateChars) return false;
  // The length check before this keeps every fixed offset inside the text.
  if (std::memcmp(text + 3, ", ", 2) != 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || std::memcmp(text + 25, " GMT", 4) != 0) {
    return false;
  }
  const int weekday = nameIndex(kDayNames, 7, text);
  const int month = nameIndex(kMonthNames, 12, text + 8);
  const int day = readDigits(text + 5, 2);
  const int year = readDigits(text + 12, 4);
  const int hour = readDigits(text + 17, 2);
  const int minute = readDigits(text + 20, 2);
  const int second = readDigits(text + 23, 2);
  // Only the lower bound of the day is checked here; the comparison after timegm catches a day too
  // large for its month.
  if (weekday < 0 || month < 0 || day < 1 || year < 0 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return false;
  }
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // The result -1 is not taken as an error, since it is also the valid time one second before
  // 1970. The fields timegm rewrites in t decide instead.
  const std::time_t when = timegm(&t);
  // timegm normalises 31 Feb into March: such a date is refused, as is a
  // day name that does not belong to the date.
  if (t.tm_mday != day || t.tm_mon != month || t.tm_wday != weekday) return false;
  // A null pointer is accepted, for a caller who only wants the check.
  if (unixSeconds != nullptr) *unixSeconds = static_cast<std::int64_t>(when);
  return true;
}

SimpleString GetHeaderValue(const char* name, const char* headers, std::int64_t length) {
  TextAssembly out;
  const HeadText head(headers, length);
  const std::size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  // An empty name would match any line that starts with ':'.
  if (nameLength == 0) return SimpleString();
  // The status line is never a candidate: the search starts after the first LF.
  std::int64_t i = 0;
  while (i < head.size() && head.at(i) != '\n') ++i;
  // Without an LF this goes one past size(), and the loop below does not run.
  ++i;
  int matches = 0;
  while (i < head.size() && head.lineBreakAt(i) == 0) {
    // The strict comparison leaves room for the ':' after the name, so neither later test reads
    // beyond the view.
    const bool match = head.size() - i > static_cast<std::int64_t>(nameLength) &&
                       sameIgnoringCase(head.from(i), name, nameLength) &&
                       head.at(i + nameLength) == ':';
    if (match) {
      // Counts matching lines, not output bytes, so an empty first value is still followed by CR
      // LF.
      if (matches++ > 0) out.add("\r\n", 2);
      i = appendFoldedValue(head, i + static_cast<std::int64_t>(nameLength) + 1, out);
    } else {
      // The continuation lines of other headers pass through here as lines of their own; their
      // leading blank keeps them from matching an ordinary name.
      const std::int64_t end = head.lineEnd(i);
      i = end + head.lineBreakAt(end);
      if (end >= head.size()) break;
    }
  }
  return out.take();
}

}  // namespace norvane
