/*
 * Checks the web encodings against published vectors and hand-made edge cases, mostly as tables of
 * input and expected text that one loop runs through. Binary results are compared as hexadecimal
 * text, so a mismatch prints readably. Where the bounds of a buffer matter, the tests put marker
 * bytes behind the output or place the input at the end of a guarded page. Output variables start
 * with odd values where a test must tell an untouched result from a stored one.
 */
#include "Engine/storage/shared/WebEncoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/shared/GuardedBytes.h"

namespace norvane {
namespace {

// Lower-case digits, as the expected strings in the tables are written.
std::string hexOf(const std::uint8_t* bytes, int n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string bytesOfHex(const std::string& hex) {
  std::string out;
  // Takes two digits at a time; an odd last digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(WebEncoding, Base64MatchesRfc4648Vectors) {
  struct Row {
    std::string bytes;
    const char* base64;
  };
  const Row rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
      // The two last letters of the alphabet and bytes with the top bit set.
      {bytesOfHex("fbff"), "+/8="},
      {bytesOfHex("00ff10"), "AP8Q"},
  };
  for (const Row& row : rows) {
    // The length comes from the string's size, so the row with a 00 byte is encoded whole.
    EXPECT_STREQ(Base64Encode(row.bytes.data(), static_cast<std::int64_t>(row.bytes.size())).text(),
                 row.base64)
        << row.base64;
  }
  // Null bytes give empty text even when the count is positive.
  EXPECT_TRUE(Base64Encode(nullptr, 5).empty());
}

TEST(WebEncoding, Base64ToDigestReadsTheFormOfAnMd5Digest) {
  std::uint8_t digest[16];
  // The values wrap past 0xFF from i = 3 on (0xF0 + 21 becomes 0x05), so the digest mixes high and
  // low bytes.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(0xF0 + i * 7);
  const SimpleString text = Base64Encode(digest, 16);
  ASSERT_EQ(std::strlen(text.text()), 24u);

  // One byte longer than a digest; the last one must keep its 0xAA.
  std::uint8_t back[17];
  std::memset(back, 0xAA, sizeof back);
  EXPECT_EQ(Base64ToDigest(text.text(), back), 16);
  EXPECT_EQ(std::memcmp(back, digest, 16), 0);
  EXPECT_EQ(back[16], 0xAA);

  // Characters outside the alphabet are skipped but count towards the 24
  // that are read.
  const std::string spaced = std::string(20, ' ') + "YWJjYWJj";
  // The 20 blanks use up 20 of the 24 characters, so only the first "YWJj" is read and gives "abc"
  // once. Were blanks not counted, it would come out twice.
  std::memset(back, 0, sizeof back);
  EXPECT_EQ(hexOf(back, Base64ToDigest(spaced.c_str(), back)), "616263");
}

TEST(WebEncoding, Base64ToDigestFinalGroupsAndNeverMoreThanSixteenBytes) {
  struct Row {
    const char* text;
    const char* hex;
  };
  // The lone "Y" after a full group has the value 24, which lies in the top six bits of its byte:
  // 0x60. "====" holds no digits and writes nothing.
  const Row rows[] = {
      {"YQ==", "61"},        {"YWI=", "6162"}, {"YWJj", "616263"},
      {"YWJjY", "61626360"}, {"", ""},         {"====", ""},
  };
  for (const Row& row : rows) {
    std::uint8_t out[16] = {};
    const int n = Base64ToDigest(row.text, out);
    EXPECT_EQ(hexOf(out, n), row.hex) << row.text;
  }
  // 24 characters of the alphabet stand for 18 bytes; a remote value of
  // that form must not write past the 16 bytes of a digest.
  const std::string full(24, '/');
  // '/' has the value 63, so the decoded bytes are 0xFF and stand out from the 0x11 filler. Four
  // spare bytes take in the two that a missing limit would write.
  std::uint8_t out[20];
  std::memset(out, 0x11, sizeof out);
  EXPECT_EQ(Base64ToDigest(full.c_str(), out), 16);
  EXPECT_EQ(out[15], 0xFF);
  EXPECT_EQ(out[16], 0x11);
}

TEST(WebEncoding, HmacSha1MatchesRfc2202Vectors) {
  struct Row {
    std::string key;
    std::string data;
    const char* mac;
  };
  // The rows with 80-byte keys exceed the 64-byte block and so cover the path that digests the key
  // first; the shorter keys go to the HMAC as they are.
  const Row rows[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {bytesOfHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Row& row : rows) {
    std::uint8_t mac[20] = {};
    ASSERT_EQ(HmacSha1(row.data.data(), static_cast<std::int64_t>(row.data.size()), row.key.data(),
                       static_cast<std::int64_t>(row.key.size()), mac),
              kStatusOk);
    EXPECT_EQ(hexOf(mac, 20), row.mac) << row.data;
  }
  // An empty key and empty data are a defined HMAC too.
  std::uint8_t mac[20] = {};
  ASSERT_EQ(HmacSha1(nullptr, 0, nullptr, 0, mac), kStatusOk);
  EXPECT_EQ(hexOf(mac, 20), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(WebEncoding, UrlEncodeEscapesEveryByteOutsideTheSafeSet) {
  struct Row {
    const char* text;
    const char* encoded;
  };
  // '+' must be escaped although '/' is not, and bytes above 0x7f must not turn into negative
  // indexes.
  const Row rows[] = {
      {"a+b c/\xe9", "a%2bb%20c/%e9"},
      {"/09AZaz$-_.!*'(),", "/09AZaz$-_.!*'(),"},
      {"\x01?&=%~\x7f\xff", "%01%3f%26%3d%25%7e%7f%ff"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_STREQ(UrlEncode(row.text).text(), row.encoded) << row.encoded;
  EXPECT_TRUE(UrlEncode(nullptr).empty());
}

TEST(WebEncoding, HttpDatesBothWays) {
  struct Row {
    std::int64_t seconds;
    const char* text;
  };
  // Covers the epoch, a leap day in a century year, and -1, which must be read back as a time and
  // not be mistaken for a timegm failure.
  const Row rows[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},         {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"}, {1798761599, "Thu, 31 Dec 2026 23:59:59 GMT"},
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
  };
  for (const Row& row : rows) {
    const SimpleString text = FormatHttpDate(row.seconds);
    EXPECT_STREQ(text.text(), row.text);
    EXPECT_EQ(std::strlen(text.text()), static_cast<std::size_t>(kHttpDateChars));
    // Starts at a value no row uses, so a parse that returned true without storing would show.
    std::int64_t back = 12345;
    EXPECT_TRUE(ParseHttpDate(row.text, &back)) << row.text;
    EXPECT_EQ(back, row.seconds) << row.text;
  }
  std::int64_t seconds = 0;
  // Names are matched in any letter case, though the formatter writes just one form.
  EXPECT_TRUE(ParseHttpDate("sun, 06 NOV 1994 08:49:37 GMT", &seconds));
  EXPECT_EQ(seconds, 784111777);
}

TEST(WebEncoding, ParseHttpDateRefusesOtherTexts) {
  const char* const bad[] = {
      "Mon, 06 Nov 1994 08:49:37 GMT",   // day name of another date
      "Tue, 30 Feb 2000 00:00:00 GMT",   // no such day
      "Sun, 06 Nov 1994 24:00:00 GMT",   // hour out of range
      "Sun, 06 Nov 1994 08:49:60 GMT",   // no leap second
      "Sun, 06 Nov 1994 08:49:37 UTC",   // only GMT
      "Sun, 6 Nov 1994 08:49:37 GMT",    // two-digit day
      "Sunday, 06-Nov-94 08:49:37 GMT",  // the older forms are not written here
      "Sun, 06 Nov 1994 08:49:37 GMT ", "Sun, 06 Xyz 1994 08:49:37 GMT",
      "Sun, 0x Nov 1994 08:49:37 GMT",  "",
  };
  // Besides the refusal, the 77 checks that a refused text leaves the caller's value alone.
  for (const char* text : bad) {
    std::int64_t seconds = 77;
    EXPECT_FALSE(ParseHttpDate(text, &seconds)) << text;
    EXPECT_EQ(seconds, 77) << text;
  }
  EXPECT_FALSE(ParseHttpDate(nullptr, nullptr));
}

TEST(WebEncoding, HeaderValuesFoldingAndJoining) {
  struct Row {
    const char* name;
    std::string head;
    const char* value;
    const char* edge;
  };
  // The row with a NUL inside gives its length, because building the string from the bare literal
  // would stop there. The 35 bytes are 25 up to the NUL, the NUL itself, 8 for the line after it
  // and the literal's own terminator.
  const Row rows[] = {
      {"ETag", "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\n\r\n", "\"abc\"", "plain"},
      {"content-length", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH:\t 42\r\n\r\n", "42",
       "case and leading tab"},
      {"X-A", "HTTP/1.1 200 OK\r\nX-A: one\r\nX-A: two\r\n\r\n", "one\r\ntwo",
       "repeated lines joined"},
      {"X-A", "HTTP/1.1 200 OK\r\nX-A: one\r\nX-B: b\r\nX-A: two\r\n\r\n", "one\r\ntwo",
       "apart, joined too"},
      {"X-A", "HTTP/1.1 200 OK\r\nX-A: one\r\n  \t two\r\nX-B: b\r\n\r\n", "one two",
       "folded line"},
      {"X-A", "HTTP/1.1 200 OK\nX-A: a\n\tb\n c\n\n", "a b c", "LF only, two folds"},
      {"X-A", "HTTP/1.1 200 OK\rX-A: a\r\n\r\n", "", "status line ends at the first LF only"},
      {"X-A", "X-A: status\r\nX-B: b\r\n\r\n", "", "status line never a candidate"},
      {"X-A", "HTTP/1.1 200 OK\r\nX-B: b\r\n\r\nX-A: body\r\n", "", "empty line ends the search"},
      {"X-A", "HTTP/1.1 200 OK\r\nX-AB: no\r\nX-A : no\r\n\r\n", "",
       "name must be followed by ':'"},
      {"X-A", "HTTP/1.1 200 OK\r\nX-A:\r\nX-A: b\r\n", "\r\nb", "empty value still joined"},
      {"X-A", std::string("HTTP/1.1 200 OK\r\nX-B: b\r\n\0X-A: a\r\n", 35), "",
       "NUL ends the text"},
      {"X-A", "HTTP/1.1 200 OK\r\nX-A: last", "last", "text ends inside the value"},
      {"X-A", "", "", "empty text"},
  };
  for (const Row& row : rows) {
    // The text sits at the end of its page so that a read past it faults.
    GuardedBytes bytes = GuardedBytes::atEnd(row.head.data(), row.head.size());
    // The buffer holds just the bytes of the head without a terminator, so the search has to stop
    // by the length alone.
    const SimpleString value = GetHeaderValue(row.name, reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::int64_t>(row.head.size()));
    EXPECT_STREQ(value.text(), row.value) << row.edge;
  }
  // The length given bounds the search even without a NUL.
  const std::string head = "HTTP/1.1 200 OK\r\nX-A: a\r\nX-B: b\r\n";
  EXPECT_STREQ(GetHeaderValue("X-B", head.c_str(), 25).text(), "");
  // 23 bytes end right after the "a", so the value is complete without its line break.
  EXPECT_STREQ(GetHeaderValue("X-A", head.c_str(), 23).text(), "a");
}

}  // namespace
}  // namespace norvane
