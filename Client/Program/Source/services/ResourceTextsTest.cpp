/*
 * Checks message boxes, error texts, split strings and wide formatting that draw on string
 * resources. The fixture supplies a fixed string table and a recorder of boxes, so a test makes
 * its calls first and then compares the recorded texts, captions and styles in the order of the
 * calls.
 */
#include "Client/Program/Source/services/ResourceTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/PrivateHeap.h"
#include "Client/Program/Source/services/UiTestSupport.h"

namespace norvane {
namespace {

const std::map<std::uint32_t, std::string> kResourceTexts = {
    {100, "Could not save the file."},
    {101, "Saving"},
    {102, "%s"},
    {103, "a|b|c"},
    {104, "Found %d records in %s."},
    {4166, "Command not allowed."},
    {4200, "Norvane"},
    {4684, "Command failed.\r\n\r\n"},
    {4686, "(%X)."},
    {10364, "\r\n\r\nThe system describes the error as \""},
    {10366, "Unknown error"},
};

class ResourceTexts : public ::testing::Test {
 protected:
  uitest::StringTable strings_{kResourceTexts};
  // The answer given to a box; the first test expects MessageBoxRes to return this 2.
  uitest::RecordingBoxes boxes_{2};
};

TEST_F(ResourceTexts, MessageBoxResFormatsTheStringAndCutsAt999Bytes) {
  EXPECT_EQ(MessageBoxRes(12, 104, 101, 0x30, 42, "Addresses"), 2);
  // String 102 is a bare "%s", so the box text is the argument itself and shows the limit: 1500
  // characters go in, 999 come out.
  const std::string longText(1500, 'x');
  MessageBoxRes(0, 102, 101, 0, longText.c_str());
  // An ASSERT ends the test if a box is missing; the indexing below would otherwise read past the
  // end.
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  const uitest::RecordedBox& first = boxes_.boxes()[0];
  EXPECT_EQ(first.text, "Found 42 records in Addresses.");
  EXPECT_EQ(first.caption, "Saving");
  EXPECT_EQ(first.owner, 12u);
  EXPECT_EQ(first.style, 0x30u);
  EXPECT_EQ(first.helpContext, 0u);
  EXPECT_EQ(boxes_.boxes()[1].text, std::string(999, 'x'));

  MessageBoxResW(0, 104, 101, 0, 7, u"Books");
  EXPECT_EQ(boxes_.boxes()[2].textW, u"Found 7 records in Books.");
  EXPECT_EQ(boxes_.boxes()[2].captionW, u"Saving");
}

TEST_F(ResourceTexts, HresultErrorAddsTheCodesTextOrTheSystemsWords) {
  // The three codes lead to a string of the table, to strerror's words and to the "Unknown error"
  // string.
  ShowHresultError(5, 100, hresultFrom(0x80041201u));
  ShowHresultError(5, 100, E_ACCESSDENIED);
  ShowHresultError(5, 100, hresultFrom(0x80070000u + 0x4000));  // no system message
  ASSERT_EQ(boxes_.boxes().size(), 3u);
  const uitest::RecordedBox& own = boxes_.boxes()[0];
  EXPECT_EQ(own.text, "Could not save the file.\r\n\r\nCommand not allowed.");
  EXPECT_EQ(own.caption, "Norvane");
  EXPECT_EQ(own.style, kBoxIconHand | kBoxTaskModal | kBoxHelp);
  EXPECT_EQ(boxes_.boxes()[1].text,
            "Could not save the file.\r\n\r\nThe system describes the error as \"" +
                std::string(std::strerror(EACCES)) + " (80070005)\".");
  EXPECT_EQ(boxes_.boxes()[2].text,
            "Could not save the file.\r\n\r\nThe system describes the error as \""
            "Unknown error (80074000)\".");
}

TEST_F(ResourceTexts, StringPartsAreSplitAtBars) {
  char buffer[32];
  // The non-zero fill proves that the terminators compared below were written by the call.
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(LoadStringParts(103, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::memcmp(buffer, "a\0b\0c\0", 6), 0);
  // An id without a string still counts as one part, an empty one.
  EXPECT_EQ(LoadStringParts(999, buffer, sizeof buffer), 1);
  EXPECT_EQ(buffer[0], '\0');
  char16_t wide[32];
  EXPECT_EQ(LoadStringPartsW(103, wide, 32), 3);
  // The units are a, NUL, b, NUL, so the third part starts at index 4.
  EXPECT_EQ(std::u16string(wide + 4), u"c");
}

TEST_F(ResourceTexts, WideFormattingGrowsItsBlockUntilTheTextFits) {
  const std::u16string longText(5000, u'y');
  SimpleWString out;
  FormatWideString(out, u"%s", longText.c_str());
  EXPECT_EQ(std::u16string(out.text()), longText);
  // The same object is used again, so the short text must fully replace the long one.
  FormatWideString(out, u"%d-%s", 12, u"ab");
  EXPECT_EQ(std::u16string(out.text()), u"12-ab");
  // The first larger block cannot be had: the result is empty.
  PrivateHeapFailNext(1);
  FormatWideString(out, u"%s", longText.c_str());
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace norvane
