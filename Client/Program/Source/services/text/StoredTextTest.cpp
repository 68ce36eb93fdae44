/*
 * Pins the stored form byte by byte in both directions, then the buffer, size and out-of-memory
 * rules, and lastly the window helpers. Two local functions do the round trip: stored asks for the
 * size and fills exactly that much, and wide copies the result out of the shared buffer at once.
 * FakeWindow takes the place of both a window and a drawing device, so the last test can see which
 * text and which drawing call reached it.
 */
#include "Client/Program/Source/services/text/StoredText.h"

#include "Client/Program/Source/services/text/StoredTextWindows.h"
#include "Engine/storage/shared/AllocationFault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes stored(const std::u16string& text) {
  const std::int32_t needed =
      WideToText(text.data(), static_cast<std::int64_t>(text.size()), nullptr, 0);
  Bytes out(static_cast<size_t>(needed));
  const std::int32_t written = WideToText(text.data(), static_cast<std::int64_t>(text.size()),
                                          reinterpret_cast<char*>(out.data()), needed);
  EXPECT_EQ(written, needed);
  return out;
}

std::u16string wide(const Bytes& bytes) {
  std::int32_t units = 0;
  const char16_t* text =
      TextToWideCounted(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::int64_t>(bytes.size()), nullptr, &units);
  // The terminator lies just past the counted units; for an empty result this reads the shared
  // empty text.
  EXPECT_EQ(text[units], 0);
  return std::u16string(text, static_cast<size_t>(units));
}

// A text and its one stored form; name labels the case when it fails.
struct FormCase {
  const char* name;
  std::u16string text;
  Bytes bytes;
};

// The UTF-8 bytes follow from the code point: U+0141 is 00101 000001 in binary, which gives C5 81
// after the mark.
TEST(StoredText, TheWholeTextTakesOneFormWindows1252WhenNothingIsLostElseMarkedUtf8) {
  const std::vector<FormCase> cases = {
      {"cafe with e acute", u"caf\u00E9", {0x63, 0x61, 0x66, 0xE9}},
      {"euro sign", u"\u20AC", {0x80}},
      {"unassigned bytes stand for themselves",
       u"\u0081\u008D\u008F\u0090\u009D",
       {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
      {"controls below U+001F", u"\x01\t\x1E", {0x01, 0x09, 0x1E}},
      {"one character outside makes every character UTF-8",
       u"\u00E9\u0141",
       {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0xC5, 0x81}},
      {"U+001F forces UTF-8 in plain ASCII", u"ab\x1F", {0xEF, 0xBB, 0xBF, 0x61, 0x62, 0x1F}},
      {"characters that would read back as the mark",
       u"\u00EF\u00BB\u00BFx",
       {0xEF, 0xBB, 0xBF, 0xC3, 0xAF, 0xC2, 0xBB, 0xC2, 0xBF, 0x78}},
      {"the same characters later stay Windows-1252",
       u"x\u00EF\u00BB\u00BF",
       {0x78, 0xEF, 0xBB, 0xBF}},
      {"a pair above U+FFFF", u"\U0001F600", {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stored(c.text), c.bytes);
    EXPECT_EQ(wide(c.bytes), c.text);
  }
}

TEST(StoredText, ReadingKeepsTheMarkOnlyWithTextBehindItAndShortTextsAreWindows1252) {
  // Three bytes are enough for the mark but leave no text behind it. Two bytes are too few for a
  // mark, so EF BB reads as two Windows-1252 characters.
  EXPECT_EQ(wide({0xEF, 0xBB, 0xBF}), u"");
  EXPECT_EQ(TextToWide("\xEF\xBB\xBF", 3, nullptr), EmptyWideText());
  EXPECT_EQ(wide({0xEF, 0xBB}), u"\u00EF\u00BB");
  EXPECT_EQ(wide({0x80, 0x9F, 0x41}), u"\u20AC\u0178A");
  EXPECT_EQ(TextToWide(nullptr, 5, nullptr), EmptyWideText());
  // A length of 0 is taken as given, not measured.
  EXPECT_EQ(TextToWide("abc", 0, nullptr), EmptyWideText());
  EXPECT_EQ(std::u16string(TextToWide("caf\xE9", -1, nullptr)), u"caf\u00E9");
  // A text ending in a cut sequence keeps what came before it.
  EXPECT_EQ(wide({0xEF, 0xBB, 0xBF, 0x41, 0xE2, 0x82}), u"A");
}

TEST(StoredText, ACallersBufferHoldsTheResultAndTheSharedOneIsLeftAlone) {
  const char16_t* shared = TextToWide("shared", -1, nullptr);
  ByteBuffer own;
  const char16_t* mine = TextToWide("mine", -1, &own);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(mine), own.data());
  EXPECT_EQ(std::u16string(shared), u"shared");
  // Four units of 2 bytes and a terminator make 10 bytes.
  EXPECT_GE(own.capacity(), 2 * 4 + 2);
}

TEST(StoredText, AnOutputOfExactlyTheNeededSizeIsFilledAndOneByteLessGivesZero) {
  char out[16] = {};
  EXPECT_EQ(WideToText(u"caf\u00E9", -1, out, 4), 4);
  EXPECT_EQ(WideToText(u"caf\u00E9", -1, out, 3), 0);
  // U+0141 takes 2 bytes and the mark 3, so 5 is the size needed and 4 is too small.
  EXPECT_EQ(WideToText(u"\u0141", -1, nullptr, 0), 5);
  EXPECT_EQ(WideToText(u"\u0141", -1, out, 5), 5);
  EXPECT_EQ(WideToText(u"\u0141", -1, out, 4), 0);
  EXPECT_EQ(WideToText(u"\u0141", -1, out, 3), 0);
  EXPECT_EQ(WideToText(u"\u0141", -1, out, 0), 5);  // size 0 asks for the count
  EXPECT_EQ(WideToText(nullptr, -1, out, 16), 0);
  EXPECT_EQ(WideToText(u"", -1, out, 16), 0);
}

TEST(StoredText, RepresentabilityAndTheWindows1252BytesOfEachUnit) {
  // U+009D fits because byte 0x9D is unassigned and stands for itself.
  const char16_t fits[] = {0x00, 0x1E, 0x20, 0x7F, 0xA0, 0xFF, 0x20AC, 0x0178, 0x009D};
  EXPECT_EQ(WideFitsWindows1252(fits, 9), 1);
  // U+0080 has no byte, since 0x80 is the euro sign; 0xD83D is one half of a surrogate pair.
  for (char16_t u :
       {char16_t(0x1F), char16_t(0x80), char16_t(0x100), char16_t(0x0141), char16_t(0xD83D)}) {
    EXPECT_EQ(WideFitsWindows1252(&u, 1), 0) << std::hex << unsigned(u);
  }
  const char16_t units[] = {0x41, 0x1F, 0x20AC, 0x0141, 0xE9};
  std::uint8_t out[5] = {};
  WideToWindows1252(units, out, 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x41, '?', 0x80, '?', 0xE9}));
}

TEST(StoredText, TheStaticFormIsTerminatedAndEmptyWhenMemoryRunsOut) {
  EXPECT_STREQ(WideToTextStatic(u"caf\u00E9", -1), "caf\xE9");
  EXPECT_STREQ(WideToTextStatic(u"\u0141", 1), "\xEF\xBB\xBF\xC5\x81");
  EXPECT_EQ(WideToTextStatic(nullptr, -1), EmptyStoredText());
  ByteBuffer buffer;
  // Starts at -1 so that the 0 checked below shows it was written.
  std::int32_t bytes = -1;
  {
    // The buffer is new, so reserve has to allocate and meets the fault. The text fits
    // Windows-1252, so counting its bytes needs no UTF-8 conversion before that.
    ScopedAllocationFault fault(1);
    EXPECT_EQ(WideToTextInto(u"abc", -1, &buffer, &bytes), EmptyStoredText());
  }
  EXPECT_EQ(bytes, 0);
}

// A window system stand-in that records what the helpers hand it.
class FakeWindow : public StoredTextWindow, public StoredTextDevice {
 public:
  std::u16string text;
  std::string drawnA;
  std::u16string drawnW;

  int textLength() override { return static_cast<int>(text.size()); }
  // size includes the terminator, so at most size - 1 units are copied, and the return value
  // leaves the terminator out.
  int getText(char16_t* buffer, int size) override {
    const int n = std::min(static_cast<int>(text.size()), size - 1);
    std::copy(text.begin(), text.begin() + n, buffer);
    buffer[n] = 0;
    return n;
  }
  void setText(const char16_t* value) override { text = value; }
  void textOutA(int, int, const char* value, int length) override {
    drawnA.assign(value, static_cast<size_t>(length));
  }
  void textOutW(int, int, const char16_t* value, int length) override {
    drawnW.assign(value, static_cast<size_t>(length));
  }
};

TEST(StoredTextWindows, WindowsAndDrawingSeeWideTextAndGiveBackStoredText) {
  FakeWindow window;
  SetDlgItemTextAnsi(window, "\xEF\xBB\xBF\xC5\x81\xC3\xB3");
  EXPECT_EQ(window.text, u"\u0141\u00F3");
  SetDlgItemTextAnsi(window, "caf\xE9");
  EXPECT_EQ(window.text, u"caf\u00E9");

  window.text = u"\u0141\u00F3d\u017A";
  char* encoded = GetDlgItemTextEncoded(window);
  ASSERT_NE(encoded, nullptr);
  // The d is written as \x64 because a plain d would be read as part of the escape before it.
  EXPECT_STREQ(encoded, "\xEF\xBB\xBF\xC5\x81\xC3\xB3\x64\xC5\xBA");
  // The encoded text is a block the caller must free, also when it is empty.
  std::free(encoded);
  window.text = u"";
  encoded = GetDlgItemTextEncoded(window);
  ASSERT_NE(encoded, nullptr);
  EXPECT_STREQ(encoded, "");
  std::free(encoded);

  ByteBuffer buffer;
  window.text = u"\u20AC5";
  // Split so that the digit 5 does not join the escape \x80.
  EXPECT_STREQ(GetWindowTextStored(window, &buffer),
               "\x80"
               "5");

  // Four of the five bytes are passed, so the exclamation mark is not drawn; unmarked text goes
  // out through textOutA.
  TextOutStored(window, 0, 0, "caf\xE9!", 4);
  EXPECT_EQ(window.drawnA, "caf\xE9");
  // Marked text is drawn wide and without its mark: six bytes become two units.
  TextOutStored(window, 0, 0, "\xEF\xBB\xBF\xC5\x81x", 6);
  EXPECT_EQ(window.drawnW, u"\u0141x");
}

}  // namespace
}  // namespace norvane
