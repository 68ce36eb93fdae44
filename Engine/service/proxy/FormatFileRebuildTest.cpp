/*
 * Feeds ExamineObjectNames() plain strings and checks the flags each one adds, with a whole last
 * word and with one that the window cuts.
 */
#include "Engine/service/proxy/FormatFileRebuild.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane::engine {
namespace {

constexpr uint32_t kPlain = kScanNotImages | kScanNotLockBytes;
constexpr uint32_t kListed = kScanImages | kScanNotLockBytes;
constexpr uint32_t kPicture = kScanNotImages | kScanLockBytes;

// One kind letter and 32 filler bytes make the 33 bytes that a name must have.
std::string Name(char first) { return first + std::string(32, 'A'); }

TEST(FormatFileRebuild, TheFirstHundredBytesTellWhetherAFieldNamesStoredObjects) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t flags;
  } cases[] = {
      {"ImageNameAfterASeparator", " " + Name('H'), kListed},
      {"LockBytesNameAfterASeparator", " " + Name('L'), kPicture},
      {"OtherFirstCharacter", " " + Name('B'), kPlain},
      {"TwoImageNames", " " + Name('H') + " " + Name('H'), kListed},
      {"AByteNoNameHolds", " " + Name('H') + " a-b", kPlain | kListed},
      {"AShortWord", " abc", kPlain},
      {"TheFirstWordIsNotJudged", Name('H').substr(0, 10), 0},
      {"ASingleNameWithoutSeparator", Name('H'), 0},
      {"SeparatorsOnly", "\x02\x02", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldScan f;
    ExamineObjectNames(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), false, &f);
    EXPECT_EQ(f.flags, c.flags);
  }
}

TEST(FormatFileRebuild, AWordCutByTheEndOfTheWindowLeavesTheFlags) {
  // 150 bytes: the window's last word runs on past byte 100.
  std::string text = std::string(" ") + Name('H') + " " + Name('L') + " " + std::string(81, 'A');
  // The names fill bytes 1 to 33 and 35 to 67, so the run of 'A' starts at 69 and only 31 of its
  // 81 bytes are in the window. Taken as cut it adds nothing; taken as whole, below, it is a word
  // of the wrong length.
  FieldScan f;
  ExamineObjectNames(reinterpret_cast<const uint8_t*>(text.data()), 100, true, &f);
  EXPECT_EQ(f.flags, kListed | kPicture);
  FieldScan whole;
  ExamineObjectNames(reinterpret_cast<const uint8_t*>(text.data()), 100, false, &whole);
  EXPECT_EQ(whole.flags, kListed | kPicture | kPlain);
}

}  // namespace
}  // namespace norvane::engine
