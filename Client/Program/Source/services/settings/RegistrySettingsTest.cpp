// Registry settings: the defaults rule, numbers stored as text, string
// buffers, chunked blocks and the any-root text readers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"
#include "Platform/core/Registry.h"

namespace norvane {
namespace {

using settings_test::FreshSettingsTest;

constexpr const char* kSubkey = "Test Settings";
// The helpers below reach this key through the registry calls directly, so they see what is really
// stored and not what a settings reader makes of it.
const std::string kFullPath = std::string(kProgramKeyPath) + "\\" + kSubkey;

// A missing key counts as a missing value, so the checks for a deleted value hold whether or not
// the key was created first.
bool ValueExists(const std::string& name) {
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, kFullPath, &key) != registry::kSuccess)
    return false;
  std::uint32_t size = 0;
  // With no type and no data buffer asked for, the query answers for a value of whatever type.
  const bool found = registry::QueryValue(key, name, nullptr, nullptr, &size) == registry::kSuccess;
  registry::CloseKey(key);
  return found;
}

// A failed assertion leaves this helper alone, not the test that called it; the test then goes on
// with the value unwritten.
void StoreText(const char* name, const char* utf8) {
  ASSERT_EQ(registry::WriteString(registry::kCurrentUser, kFullPath, name, utf8),
            registry::kSuccess);
}

using RegistrySettings = FreshSettingsTest;

TEST_F(RegistrySettings, WritingTheDefaultDeletesTheValueAndReadsTheDefaultAgain) {
  // Value and default are both 7, so nothing may be stored even on a first write.
  EXPECT_EQ(SetRegistryDword(kSubkey, "Never", 7, 7), registry::kSuccess);
  EXPECT_FALSE(ValueExists("Never"));
  EXPECT_EQ(GetRegistryDword(kSubkey, "Never", 7), 7u);

  EXPECT_EQ(SetRegistryDword(kSubkey, "Count", 12, 7), registry::kSuccess);
  EXPECT_EQ(GetRegistryDword(kSubkey, "Count", 7), 12u);
  // Reading back would give 7 for a stored 7 and for a missing value alike; the direct look at the
  // registry tells them apart.
  EXPECT_EQ(SetRegistryDword(kSubkey, "Count", 7, 7), registry::kSuccess);
  EXPECT_FALSE(ValueExists("Count"));

  EXPECT_EQ(SetRegistryString(kSubkey, "Text", "given", "fallback"), registry::kSuccess);
  char buffer[32];
  // The result counts the characters without the terminator: 5 for "given".
  EXPECT_EQ(GetRegistryString(kSubkey, "Text", "fallback", buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "given");
  EXPECT_EQ(SetRegistryString(kSubkey, "Text", "fallback", "fallback"), registry::kSuccess);
  EXPECT_FALSE(ValueExists("Text"));
  EXPECT_EQ(SetRegistryStringW(u"Test Settings", u"Wide", u"given", nullptr), registry::kSuccess);
  // A null text with a null default counts as writing the default, so the value stored just before
  // goes away.
  EXPECT_EQ(SetRegistryStringW(u"Test Settings", u"Wide", nullptr, nullptr), registry::kSuccess);
  EXPECT_FALSE(ValueExists("Wide"));
}

TEST_F(RegistrySettings, NumbersStoredAsTextReadByTheirLeadingNumber) {
  struct Case {
    const char* edge;
    const char* stored;
    std::uint32_t expected;
  };
  // The default is 99, so a 99 here means the text was refused. -3 wraps to 0xFFFFFFFD, while a
  // number too large stops at 0x7FFFFFFF. The last two rows both spell 42 and differ in length
  // alone: 19 characters are read, 20 give the default.
  const Case cases[] = {
      {"blanks around", " 25 ", 25},
      {"letters behind", "25abc", 25},
      {"letters alone", "many", 99},
      {"empty text", "", 0},
      {"zero", "0", 0},
      {"negative", "-3", static_cast<std::uint32_t>(-3)},
      {"beyond 32 bits saturates", "99999999999", 0x7FFFFFFFu},
      {"nineteen characters fit", "0000000000000000042", 42},
      {"twenty characters do not", "00000000000000000042", 99},
  };
  for (const Case& c : cases) {
    StoreText("Number", c.stored);
    EXPECT_EQ(GetRegistryDword(kSubkey, "Number", 99), c.expected) << c.edge;
  }
  // Three bytes of a binary value are neither a REG_DWORD nor text, so the reader has to fall back
  // to the default.
  const std::uint8_t bytes[3] = {1, 2, 3};
  registry::Key key = 0;
  ASSERT_EQ(registry::CreateKey(registry::kCurrentUser, kFullPath, &key), registry::kSuccess);
  registry::SetValue(key, "Short", registry::kRegBinary, bytes, sizeof bytes);
  registry::CloseKey(key);
  EXPECT_EQ(GetRegistryDword(kSubkey, "Short", 99), 99u) << "another type";
  // The default is 98 here, not 99, so the answer cannot be mixed up with that of the check above.
  EXPECT_EQ(GetRegistryDword("Missing Key", "Number", 98), 98u);
}

TEST_F(RegistrySettings, StringBuffersCutTheDefaultAndRefuseWhatDoesNotFit) {
  StoreText("Name", "stored text");
  // One byte has room for the terminator alone: the length is 0 and the 'x' is overwritten.
  char one[1] = {'x'};
  EXPECT_EQ(GetRegistryString(kSubkey, "Name", "fallback", one, 1), 0u);
  EXPECT_EQ(one[0], '\0');
  // With a size of 0 not even a terminator may be written, so the 'x' has to survive.
  char none[1] = {'x'};
  EXPECT_EQ(GetRegistryString(kSubkey, "Name", "fallback", none, 0), 0u);
  EXPECT_EQ(none[0], 'x');
  // "stored text" needs 12 bytes with its terminator and is refused whole. The default is cut
  // instead: five letters of "fallback" and the terminator fill the 6 bytes.
  char small[6];
  EXPECT_EQ(GetRegistryString(kSubkey, "Name", "fallback", small, sizeof small), 5u);
  EXPECT_STREQ(small, "fallb") << "a stored text that does not fit gives the default";
  char16_t wide[32];
  EXPECT_EQ(GetRegistryStringW(u"Test Settings", u"Name", nullptr, wide, 32), 11u);
  EXPECT_EQ(std::u16string(wide), u"stored text");

  // Stored as five UTF-8 bytes, read as four: the pair C3 A9 becomes the single byte E9.
  StoreText("Accent", "caf\xc3\xa9");
  char ansi[16];
  EXPECT_EQ(GetRegistryString(kSubkey, "Accent", nullptr, ansi, sizeof ansi), 4u);
  EXPECT_STREQ(ansi, "caf\xe9") << "8-bit texts are Windows-1252";
}

// Chunks are named name_1, name_2 and so on. A missing number is skipped and does not end the
// search, so a chunk left behind after a gap still shows up in the result. Numbers above 9 are not
// looked at.
std::vector<std::uint32_t> ChunkSizes(const char* name) {
  std::vector<std::uint32_t> sizes;
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, kFullPath, &key) != registry::kSuccess)
    return sizes;
  for (int number = 1; number < 10; ++number) {
    std::uint32_t size = 0;
    const std::string chunk = std::string(name) + "_" + std::to_string(number);
    if (registry::QueryValue(key, chunk, nullptr, nullptr, &size) == registry::kSuccess) {
      sizes.push_back(size);
    }
  }
  registry::CloseKey(key);
  return sizes;
}

// The block belongs to the caller and is released with free. When nothing is stored it stays null
// with size 0, which makes an empty vector.
std::vector<std::uint8_t> ReadChunked(const char* name) {
  std::uint8_t* block = nullptr;
  std::uint32_t size = 0;
  GetRegistryChunked(kSubkey, name, &block, &size);
  std::vector<std::uint8_t> bytes(block, block + size);
  std::free(block);
  return bytes;
}

TEST_F(RegistrySettings, ChunkedBlocksSplitAt800BytesAndShrinkWithoutLeftovers) {
  // 1601 is two full chunks of 800 and one byte over, the smallest size that needs a third chunk.
  std::vector<std::uint8_t> large(1601);
  // The pattern repeats every 256 bytes, which does not divide 800, so chunks joined in the wrong
  // order would not compare equal: byte 0 is 0 and byte 800 is 224.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  SetRegistryChunked(kSubkey, "Layout", large.data(), 1601);
  EXPECT_EQ(ChunkSizes("Layout"), (std::vector<std::uint32_t>{800, 800, 1}));
  EXPECT_EQ(ReadChunked("Layout"), large);

  // The shorter block needs two chunks, so Layout_3 from the first write has to be deleted and
  // Layout_2 cut to 100 bytes.
  SetRegistryChunked(kSubkey, "Layout", large.data(), 900);
  EXPECT_EQ(ChunkSizes("Layout"), (std::vector<std::uint32_t>{800, 100}));
  EXPECT_EQ(ReadChunked("Layout"), std::vector<std::uint8_t>(large.begin(), large.begin() + 900));

  SetRegistryChunked(kSubkey, "Layout", nullptr, 0);
  EXPECT_TRUE(ChunkSizes("Layout").empty());
  EXPECT_TRUE(ReadChunked("Layout").empty());
}

TEST_F(RegistrySettings, AMissingChunkEndsTheBlock) {
  // 2000 bytes make chunks of 800, 800 and 400. With the second one deleted the reader stops after
  // 800 bytes, although Gap_3 is still there.
  std::vector<std::uint8_t> large(2000, 0x5A);
  SetRegistryChunked(kSubkey, "Gap", large.data(), 2000);
  registry::Key key = 0;
  ASSERT_EQ(registry::OpenKey(registry::kCurrentUser, kFullPath, &key), registry::kSuccess);
  ASSERT_EQ(registry::DeleteValue(key, "Gap_2"), registry::kSuccess);
  registry::CloseKey(key);
  EXPECT_EQ(ReadChunked("Gap").size(), 800u);
}

TEST_F(RegistrySettings, BinaryValuesRoundTripAndEmptyDeletes) {
  // The leading zero byte would end a text at once, so the round trip shows that the size given is
  // what counts.
  const std::uint8_t bytes[] = {0, 1, 2, 255};
  EXPECT_EQ(SetRegistryBinary(kSubkey, "Keyboard", bytes, sizeof bytes), registry::kSuccess);
  std::uint8_t* block = nullptr;
  std::uint32_t size = 0;
  GetRegistryBinary(kSubkey, "Keyboard", &block, &size);
  ASSERT_EQ(size, sizeof bytes);
  EXPECT_EQ(std::memcmp(block, bytes, size), 0);
  std::free(block);
  SetRegistryBinary(kSubkey, "Keyboard", nullptr, 0);
  // The pointer still holds the address freed above, so the null expected next has to be written
  // by the reader itself.
  GetRegistryBinary(kSubkey, "Keyboard", &block, &size);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(RegistrySettings, AnyRootReadersExpandExpandableTextsAndSayWhetherFound) {
  ::setenv("NORVANE_TEST_FOLDER", "/data/x", 1);
  registry::Key key = 0;
  ASSERT_EQ(registry::CreateKey(registry::kClassesRoot, ".qvx", &key), registry::kSuccess);
  // Three uses of the percent sign: a variable that is set, one that is not and stays as written,
  // and a lone sign that stays too.
  const char expandable[] = "%NORVANE_TEST_FOLDER%/file %UNSET_NAME_Q% 100%";
  registry::SetValue(key, "Content Type", registry::kRegExpandSz, expandable, sizeof expandable);
  // The 6 bytes are the five letters and the terminator.
  registry::SetValue(key, "", registry::kRegSz, "plain", 6);
  const std::uint32_t number = 5;
  registry::SetValue(key, "Number", registry::kRegDword, &number, 4);
  registry::CloseKey(key);

  int found = 0;
  EXPECT_STREQ(ReadRegistryText(registry::kClassesRoot, ".qvx", "Content Type", &found).text(),
               "/data/x/file %UNSET_NAME_Q% 100%");
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(ReadRegistryText(registry::kClassesRoot, ".qvx", nullptr).text(), "plain");
  // A number is not turned into text here. The flag still holds 1 from the first read, so the 0
  // below shows that the reader clears it when it finds no text.
  EXPECT_STREQ(ReadRegistryText(registry::kClassesRoot, ".qvx", "Number", &found).text(), "");
  EXPECT_EQ(found, 0);
  EXPECT_STREQ(ReadRegistryText(registry::kClassesRoot, ".none", nullptr, &found).text(), "");
  EXPECT_EQ(std::u16string(ReadRegistryTextW(registry::kClassesRoot, ".qvx", nullptr).text()),
            u"plain");
}

TEST_F(RegistrySettings, OverlongSubkeysAreNeitherReadNorWritten) {
  // 71 characters are one more than a subkey may have; the 70 further down are the longest that
  // work. The value 3 differs from the default 0, so these are real writes and not deletions.
  const std::string longName(71, 'k');
  EXPECT_EQ(SetRegistryDword(longName.c_str(), "Value", 3, 0), registry::kInvalidParameter);
  EXPECT_EQ(GetRegistryDword(longName.c_str(), "Value", 9), 9u);
  const std::string fits(70, 'k');
  EXPECT_EQ(SetRegistryDword(fits.c_str(), "Value", 3, 0), registry::kSuccess);
  EXPECT_EQ(GetRegistryDword(fits.c_str(), "Value", 9), 3u);
}

}  // namespace
}  // namespace norvane
