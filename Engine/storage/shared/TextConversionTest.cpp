/*
 * Checks the text conversions in three ways: against fixed cases, on input laid against an
 * inaccessible page, and against the system's iconv. Small helpers each run one conversion and
 * copy its result out, because the next call of the same routine on this thread reuses the buffer;
 * the tests compare those copies. In the guarded tests a read past the end faults instead of
 * passing unseen. The last two tests share one list of code pages and go through it in both
 * directions, byte to character and character to byte, treating the listed deviations apart.
 */
#include "Engine/storage/shared/TextConversion.h"

#include "Engine/storage/shared/CodePageMap.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/GuardedBytes.h"
#include "Engine/storage/shared/RuleSetUse.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TextNormalisation.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;

// length goes in as the byte count and comes back as the bytes consumed, which a caller sees by
// passing consumed. The string is built from the returned count, so NUL characters inside the text
// survive.
std::u32string pointsOf(const Bytes& bytes, int kind, size_t* consumed = nullptr) {
  const char32_t* out = nullptr;
  size_t length = bytes.size();
  const size_t count = BytesToCodePoints(&out, bytes.data(), &length, kind);
  if (consumed != nullptr) *consumed = length;
  return std::u32string(out, count);
}

// Besides copying the units out, this checks on each call that a 0 unit follows them and is not
// part of the count.
std::u16string utf16Of(const Bytes& bytes, int kind, size_t* consumed = nullptr) {
  const char16_t* out = nullptr;
  size_t length = bytes.size();
  const size_t count = BytesToUtf16(&out, bytes.data(), &length, kind, nullptr);
  if (consumed != nullptr) *consumed = length;
  EXPECT_EQ(out[count], 0);
  return std::u16string(out, count);
}

// The length is passed explicitly, so a NUL or a broken surrogate inside text reaches the
// conversion like any other unit.
Bytes fromUtf16(const std::u16string& text, int kind) {
  const uint8_t* out = nullptr;
  const size_t count = ConvertFromUtf16(&out, text.data(), text.size(), kind, nullptr);
  return Bytes(out, out + count);
}

// Takes two calls: a null out gives the upper bound of 7 bytes for each unit, then the real
// conversion returns the bytes written and the vector is cut to that. For two units that is room
// for 14 bytes, of which perhaps 2 remain.
Bytes ansiOf(const std::u16string& text) {
  std::vector<uint8_t> out(Utf16ToCodePage(nullptr, text.data(), text.size()));
  const size_t count = Utf16ToCodePage(out.data(), text.data(), text.size());
  out.resize(count);
  return out;
}

TEST(TextConversion, ReadsEightBitTextByKind) {
  const struct {
    Bytes bytes;
    int kind;
    std::u32string text;
    size_t consumed;
  } cases[] = {
      {{0xEF, 0xBB, 0xBF, 0x41}, 3, U"A", 1},  // the mark is neither a character nor consumed
      {{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}, 1, U"\u00E9", 2},
      {{0xEF, 0xBB}, 3, U"\u00EF\u00BB", 2},  // too short for a mark
      {{0x80}, 3, U"\u20AC", 1},
      {{0x80}, 4, U"\u20AC", 1},
      {{0x80}, 9, U"\u20AC", 1},
      {{0x80}, 2, U"\u00C7", 1},
      {{0x80}, -1, U"\u00C7", 1},  // below 2 counts as 437, whose 0x80 is also Ç
      {{0x10, 0xE1, 0x00, 0x41}, 1, std::u32string(U"\u25B6\u03B2") + U'\0' + U"A", 4},
      {{0x41, 0x00, 0xE9}, 0, std::u32string(U"A") + U'\0', 2},  // lone E9 cut short at the end
  };
  // Consumed counts tell the cases apart where the text alone would not. In the last one 41 00 E9
  // gives two characters and 2 consumed, since the lead byte E9 lacks its continuation bytes and
  // is left unread.
  for (const auto& c : cases) {
    size_t consumed = 0;
    EXPECT_EQ(pointsOf(c.bytes, c.kind, &consumed), c.text) << c.kind;
    EXPECT_EQ(consumed, c.consumed) << c.kind;
  }
  EXPECT_EQ(utf16Of({0xEF, 0xBB, 0xBF, 0x41}, 3), u"A");
  EXPECT_EQ(utf16Of({0xF0, 0x9F, 0x98, 0x80, 0x41}, 0), u"\U0001F600A");
}

// Two outcomes are kept apart here. A complete but invalid sequence is dropped and reading goes
// on, so C0 80 41 gives A with 3 bytes consumed. A sequence that lacks a continuation byte ends
// the reading at its lead: 41 C3 41 42 gives one A with 1 consumed, and the later 41 42 is never
// reached.
TEST(TextConversion, IllFormedUtf8IsDroppedOrEndsTheReading) {
  const struct {
    const char* name;
    Bytes bytes;
    std::u32string text;
    size_t consumed;
  } cases[] = {
      {"overlong NUL", {0xC0, 0x80, 0x41}, U"A", 3},
      {"overlong three-byte", {0xE0, 0x81, 0x81, 0x41}, U"A", 4},
      {"surrogate", {0xED, 0xA0, 0x80, 0x41}, U"A", 4},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80, 0x41}, U"A", 5},
      {"four-byte below U+10000", {0xF0, 0x8F, 0xBF, 0xBF, 0x41}, U"A", 5},
      {"lead byte F8", {0xF8, 0x88, 0x80, 0x80, 0x41}, U"A", 5},
      {"stray continuation", {0x80, 0xBF, 0x41}, U"A", 3},
      {"truncated at the end", {0x41, 0xE2, 0x82}, U"A", 1},
      {"bad continuation", {0x41, 0xC3, 0x41, 0x42}, U"A", 1},
  };
  for (const auto& c : cases) {
    size_t consumed = 0;
    EXPECT_EQ(pointsOf(c.bytes, 0, &consumed), c.text) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
  }
}

TEST(TextConversion, TruncatedSequencesAtTheEndOfMemoryAreNotReadPast) {
  const Bytes tails[] = {{0xE2, 0x82}, {0xF0, 0x9F, 0x98}, {0xC3}, {0xEF, 0xBB}};
  // Each tail is a lone sequence missing its last byte or bytes, so nothing is converted and
  // nothing is consumed. A reader that trusted the lead byte's length would touch the page behind
  // the tail.
  for (const Bytes& tail : tails) {
    GuardedBytes guarded = GuardedBytes::atEnd(tail.data(), tail.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(guarded.data());
    const char32_t* out = nullptr;
    size_t length = tail.size();
    EXPECT_EQ(BytesToCodePoints(&out, bytes, &length, 0), 0u);
    EXPECT_EQ(length, 0u);
    // The longest tail has 3 bytes, which needs room for 3 x 7 = 21 bytes.
    uint8_t ansi[32];
    EXPECT_EQ(Utf8ToCodePage(ansi, bytes, tail.size()), 0u);
  }
  const char16_t high[] = {u'A', 0xD83D};
  GuardedBytes guarded = GuardedBytes::atEnd(high, sizeof high);
  const auto* units = reinterpret_cast<const char16_t*>(guarded.data());
  const char32_t* out = nullptr;
  size_t count = 2;
  EXPECT_EQ(Utf16ToUtf32(&out, units, &count), 1u);
  EXPECT_EQ(count, 1u);  // the last high surrogate ends the reading
  EXPECT_EQ(fromUtf16(std::u16string(units, 2), 0), (Bytes{0x41}));
  EXPECT_EQ(fromUtf16(std::u16string(units, 2), 3), (Bytes{0x41}));
}

TEST(TextConversion, SurrogatesBetweenUtf16AndCodePoints) {
  // The first D83D is followed by A and is dropped, A is kept, the lone DE00 is dropped, and the
  // final pair gives U+1F600. Dropped units still count as consumed, so all 5 are reported.
  const std::u16string broken = {0xD83D, u'A', 0xDE00, 0xD83D, 0xDE00};
  const char32_t* points = nullptr;
  size_t count = broken.size();
  const size_t n = Utf16ToUtf32(&points, broken.data(), &count);
  EXPECT_EQ(std::u32string(points, n), U"A\U0001F600");
  EXPECT_EQ(count, broken.size());

  // D800 and 110000 are not valid code points and vanish. 1F600 less 10000 is F600, whose upper
  // ten bits 3D and lower ten bits 200 give D83D DE00.
  const std::u32string values = {U'A', 0xD800, 0x110000, 0x1F600, 0xFFFF};
  const char16_t* units = nullptr;
  const size_t m = Utf32ToUtf16(&units, values.data(), values.size());
  EXPECT_EQ(std::u16string(units, m), (std::u16string{u'A', 0xD83D, 0xDE00, 0xFFFF}));

  EXPECT_EQ(fromUtf16(broken, 0), (Bytes{0x41, 0xF0, 0x9F, 0x98, 0x80}));
}

TEST(TextConversion, WritesUtf8) {
  // The length 4 is needed because the literal holds a NUL, at which the plain constructor would
  // stop.
  EXPECT_EQ(fromUtf16(std::u16string(u"A\0\u00E9\u20AC", 4), 0),
            (Bytes{0x41, 0x00, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  EXPECT_EQ(fromUtf16(u"\u00E9", 4), (Bytes{0xC3, 0xA9}));  // kind 4 writes UTF-8
  EXPECT_EQ(fromUtf16(std::u16string(1000, u'\u6F22'), 0).size(), 3000u);

  const Bytes ansi = {0x41, 0xE9, 0x80};
  // The null call gives the bound 3 x 3 = 9; the conversion below writes 1 + 2 + 3 = 6 bytes.
  EXPECT_EQ(AnsiToUtf8(nullptr, ansi.data(), ansi.size(), BuiltInCodePageTable(3)), 9u);
  uint8_t out[9];
  const size_t n = AnsiToUtf8(out, ansi.data(), ansi.size(), BuiltInCodePageTable(3));
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
}

TEST(TextConversion, AsciiIsSaidToConvertToItselfExactlyWhereBothConversionsKeepIt) {
  // Every byte below 0x80, read as one kind and written as another: the
  // answer must say whether that gives the same bytes (a caller copies the
  // text instead when it does), for kinds inside and outside 0 to 4.
  Bytes ascii(0x80);
  for (size_t b = 0; b < ascii.size(); ++b) ascii[b] = uint8_t(b);
  for (int from = -1; from <= 5; ++from) {
    for (int to = -1; to <= 5; ++to) {
      // The expected answer comes from really converting there and back. From kind 1 into kind 0
      // it is false, for example, because byte 10 reads as U+25B6, which takes three bytes in
      // UTF-8.
      const bool kept = fromUtf16(utf16Of(ascii, from), to) == ascii;
      EXPECT_EQ(AsciiConvertsToItself(from, to), kept) << from << " into " << to;
      // The answer for a pair is worked out once and kept, so the second question checks the kept
      // value as well.
      EXPECT_EQ(AsciiConvertsToItself(from, to), kept) << "asked again";
    }
  }
  // The loop asks for agreement alone; these two pairs are also pinned to true.
  EXPECT_TRUE(AsciiConvertsToItself(kCodePageKindUtf8, kCodePageKindAnsi));
  EXPECT_TRUE(AsciiConvertsToItself(kCodePageKindAnsi, kCodePageKindUtf8));
}

TEST(TextConversion, CodePagesTakeBestFitSubstitutes) {
  EXPECT_EQ(ansiOf(u"\u00E9\u20AC\u0155\u6F22"), (Bytes{0xE9, 0x80, 0x72, 0x3F}));
  EXPECT_EQ(ansiOf(u"e\u0301"), (Bytes{0x65}));  // a combining accent is left out
  EXPECT_EQ(ansiOf(u"\uFB01\u2153"), (Bytes{'f', 'i', '1', '/', '3'}));
  // Utf16ToCodePage leaves NUL out, whereas ConvertFromUtf16 to the same code page, two lines
  // below, keeps it as a NUL byte.
  EXPECT_EQ(ansiOf(std::u16string(u"a\0b", 3)), (Bytes{'a', 'b'}));
  EXPECT_EQ(ansiOf(u"\U0001D400"), (Bytes{'A'}));  // mathematical bold A
  EXPECT_EQ(fromUtf16(std::u16string(u"a\0b", 3), 3), (Bytes{'a', 0, 'b'}));
  EXPECT_EQ(fromUtf16(u"\u00E9\u03B2\u2205", 1), (Bytes{0x82, 0xE1, 0xED}));
  EXPECT_EQ(fromUtf16(u"\u00F0\u0131", 2), (Bytes{0xD0, 0xD5}));
  EXPECT_EQ(Utf16ToCodePage(nullptr, u"ab", 2), 14u);

  const std::string utf8 = "\xC3\xA9\xE2\x82\xAC\xC5\x95\xE6\xBC\xA2";
  std::vector<uint8_t> out(
      Utf8ToCodePage(nullptr, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()));
  ASSERT_EQ(out.size(), 7 * utf8.size());
  const size_t n =
      Utf8ToCodePage(out.data(), reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  EXPECT_EQ(Bytes(out.data(), out.data() + n), (Bytes{0xE9, 0x80, 0x72, 0x3F}));
}

// The second conversion passes no buffer and so writes to the per-thread one; the first result
// must still be in mine and unchanged.
TEST(TextConversion, CallerBuffersKeepTheirResult) {
  ByteBuffer mine;
  const uint8_t* kept = nullptr;
  const size_t n = ConvertFromUtf16(&kept, u"abc", 3, 0, &mine);
  const uint8_t* other = nullptr;
  ConvertFromUtf16(&other, u"xyz", 3, 0, nullptr);
  EXPECT_EQ(kept, mine.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept), n), "abc");
}

// Discards the keys, as the random test is concerned with memory reads and not with results.
int ignoreKey(void*, const uint8_t*, size_t, int, int, int) { return 0; }

// Random bytes and units placed against an inaccessible page: every reader
// of outside text must stay inside them.
TEST(TextConversion, RandomInputIsNeverReadPastItsEnd) {
  // The fixed seed makes a failing round come up again on the next run. The test has no
  // expectations of its own: it fails through a fault.
  std::mt19937 random(15);
  RuleSetUse rules(TermRules::builtIn(0));
  for (int round = 0; round < 3000; ++round) {
    const size_t n = random() % 12;
    Bytes bytes(n);
    // About a quarter of the bytes are forced into C0 to FF, so that lead bytes with missing or
    // wrong continuations turn up often in texts of 0 to 11 bytes.
    for (uint8_t& b : bytes) b = uint8_t(random() % 4 == 0 ? 0xC0 + random() % 64 : random());
    GuardedBytes guardedBytes = GuardedBytes::atEnd(bytes.data(), n);
    const auto* in = reinterpret_cast<const uint8_t*>(guardedBytes.data());
    std::u16string units(n, 0);
    for (char16_t& u : units)
      u = char16_t(random() % 3 == 0 ? 0xD800 + random() % 0x800 : random());
    GuardedBytes guardedUnits = GuardedBytes::atEnd(units.data(), 2 * n);
    auto* text = reinterpret_cast<char16_t*>(guardedUnits.data());

    const char32_t* points = nullptr;
    size_t length = n;
    BytesToCodePoints(&points, in, &length, int(round % 5));
    // The extra byte keeps data() from being null when n is 0; a null out would ask for the size
    // and convert nothing.
    std::vector<uint8_t> ansi(7 * n + 1);
    Utf8ToCodePage(ansi.data(), in, n);
    Utf16ToCodePage(ansi.data(), text, n);
    const char16_t* normal = nullptr;
    NormaliseBytes(&normal, in, n, int(round % 5), 1 + 2 + 4 + 8);
    const uint8_t* converted = nullptr;
    ConvertFromUtf16(&converted, text, n, int(round % 5), nullptr);
    size_t count = n;
    Utf16ToUtf32(&points, text, &count);
    int number = 0;
    rules->emitTermKeys(&ignoreKey, nullptr, in, n, int(round % 5), 0, &number);
    TermRange record;
    rules->termToKeyRange(0, 0, 0, in, n, int(round % 5), &record, random() & 0xFFF);
    rules->termToKeyRange(0, 0, 0, text, n, &record, random() & 0xFFF);
    MatchKeyPattern(in, n / 2, in + n / 2, n - n / 2);
    // Has to stay last in the round, because it rewrites the units that the calls above read.
    NormaliseText(&normal, text, n, 4 + 8);  // in place, over the guarded units
  }
}

// --- The tables against the system's converter ------------------------

std::u32string iconvDecode(const char* charset, uint8_t byte, bool* ok) {
  // iconv_open takes the target first. Naming the byte order keeps a byte order mark out of the
  // result, which would otherwise count as a character.
  iconv_t cd = iconv_open("UTF-32LE", charset);
  char32_t out[4] = {};
  char* in = reinterpret_cast<char*>(&byte);
  size_t inLeft = 1;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  *ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1);
  iconv_close(cd);
  // outLeft is the room still free: one character leaves 12 of 16 bytes, so the length is 4 / 4 =
  // 1. A refused byte gives an empty string.
  return std::u32string(out, (sizeof out - outLeft) / 4);
}

struct CodePageCase {
  int kind;
  const char* charset;
  std::set<int> deviations;  // bytes this system reads differently on purpose
};

// The five bytes listed for CP1252 are those the code page leaves unassigned, so a converter may
// refuse them.
const CodePageCase kCodePages[] = {
    {1, "CP437", {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                  0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0xE1, 0xE6, 0xED, 0xEE}},
    {2, "CP850", {}},
    {3, "CP1252", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
};

TEST(TextConversion, TablesAgreeWithIconvApartFromTheirDeviations) {
  for (const CodePageCase& page : kCodePages) {
    const char16_t* table = BuiltInCodePageTable(page.kind);
    for (int b = 0; b < 256; ++b) {
      bool ok = false;
      const std::u32string theirs = iconvDecode(page.charset, uint8_t(b), &ok);
      const bool same = ok && theirs.size() == 1 && theirs[0] == table[b];
      // The list has to be exact: an unlisted byte that differs fails, and so does a listed byte
      // that agrees.
      EXPECT_EQ(same, page.deviations.count(b) == 0)
          << page.charset << " byte " << std::hex << b << " ours " << uint32_t(table[b]);
    }
  }
}

TEST(TextConversion, WritingAgreesWithIconvWhereTheCodePageHasTheCharacter) {
  for (const CodePageCase& page : kCodePages) {
    const char16_t* table = BuiltInCodePageTable(page.kind);
    // Both readings of a deviating byte are left out of the comparison.
    std::set<char32_t> deviating;
    for (int b : page.deviations) {
      deviating.insert(table[b]);
      bool ok = false;
      for (char32_t c : iconvDecode(page.charset, uint8_t(b), &ok)) deviating.insert(c);
    }
    iconv_t cd = iconv_open(page.charset, "UTF-32LE");
    int checked = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      char32_t in = c;
      char* inPtr = reinterpret_cast<char*>(&in);
      size_t inLeft = sizeof in;
      uint8_t theirs[8];
      char* outPtr = reinterpret_cast<char*>(theirs);
      size_t outLeft = sizeof theirs;
      // Returns the shared descriptor to its initial state, so that a character refused earlier
      // cannot affect this one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Characters that iconv cannot write are passed over, since best-fit substitutes have no
      // counterpart to compare with.
      if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) continue;
      if (deviating.count(c) != 0) continue;
      // A character that the code page has gives its byte.
      ++checked;
      const std::u16string text(1, char16_t(c));
      EXPECT_EQ(fromUtf16(text, page.kind), Bytes(theirs, theirs + (sizeof theirs - outLeft)))
          << page.charset << " U+" << std::hex << uint32_t(c);
    }
    iconv_close(cd);
    // Keeps the test from passing when iconv refuses nearly everything. For CP437, 255 bytes other
    // than NUL less 20 deviations leave at most 235 characters.
    EXPECT_GE(checked, 200) << page.charset;
  }
}

}  // namespace
}  // namespace norvane
