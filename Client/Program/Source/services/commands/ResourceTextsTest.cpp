/*
 * Checks the string, box and formatting helpers with string tables supplied by the tests and with
 * boxes that are recorded instead of shown. The fixture sets up one table and one recorder for
 * each test that uses it. The tests outside the fixture set up their own, either to place a
 * language's strings beside the library's or to use the library's strings themselves.
 */
#include "Client/Program/Source/services/commands/ResourceTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"

namespace norvane {
namespace {

// String 10364 brings its own line breaks and opening quote, so ShowHresultError appends it
// without a separator. The ids missing here, such as 999, serve as missing strings.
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
  // The 2 is the button that the recorded boxes answer, which MessageBoxRes must pass back.
  uitest::RecordingBoxes boxes_{2};
};

TEST_F(ResourceTexts, MessageBoxResFormatsTheStringAndCutsAt999Bytes) {
  EXPECT_EQ(MessageBoxRes(12, 104, 101, 0x30, 42, "Addresses"), 2);
  // Longer than the 1,000-byte text buffer, of which one byte goes to the terminator, so 999
  // characters remain.
  const std::string longText(1500, 'x');
  MessageBoxRes(0, 102, 101, 0, longText.c_str());
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  const uitest::RecordedBox& first = boxes_.boxes()[0];
  EXPECT_EQ(first.text, "Found 42 records in Addresses.");
  EXPECT_EQ(first.caption, "Saving");
  EXPECT_EQ(first.owner, 12u);
  EXPECT_EQ(first.style, 0x30u);
  EXPECT_EQ(first.helpContext, 0u);
  EXPECT_EQ(boxes_.boxes()[1].text, std::string(999, 'x'));

  // The same string 104 serves both versions, but here its %s takes a wide argument.
  MessageBoxResW(0, 104, 101, 0, 7, u"Books");
  EXPECT_EQ(boxes_.boxes()[2].textW, u"Found 7 records in Books.");
  EXPECT_EQ(boxes_.boxes()[2].captionW, u"Saving");
}

// A language file's text that would read the arguments otherwise than the
// library's own text is not used as their format.
TEST(ResourceTextsFromALanguage, BoxesFormatOnlyWithATextThatReadsTheLibrarysArguments) {
  // The first table is the language's, the second the library's. The translation of 104 would read
  // two strings and a %n where an int and a string are passed, so the library's text is used. That
  // of 105 reads the same arguments in the same order and is kept.
  uitest::StringTable strings(
      {{101, "Speichern"}, {104, "%s%s%n"}, {105, "%d in %s gefunden."}},
      {{101, "Saving"}, {104, "Found %d records in %s."}, {105, "Found %d records in %s."}});
  uitest::RecordingBoxes boxes;
  MessageBoxRes(0, 104, 101, 0, 42, "Addresses");
  MessageBoxRes(0, 105, 101, 0, 42, "Addresses");
  MessageBoxResW(0, 104, 101, 0, 7, u"Books");
  MessageBoxResW(0, 105, 101, 0, 7, u"Books");
  ASSERT_EQ(boxes.boxes().size(), 4u);
  EXPECT_EQ(boxes.boxes()[0].text, "Found 42 records in Addresses.");
  EXPECT_EQ(boxes.boxes()[0].caption, "Speichern");
  EXPECT_EQ(boxes.boxes()[1].text, "42 in Addresses gefunden.");
  EXPECT_EQ(boxes.boxes()[2].textW, u"Found 7 records in Books.");
  EXPECT_EQ(boxes.boxes()[3].textW, u"7 in Books gefunden.");
}

TEST_F(ResourceTexts, HresultErrorAddsTheCodesTextOrTheSystemsWords) {
  ShowHresultError(5, 100, hresultFrom(0x80041201u));
  // This code, 0x80070005, has no text of its own. The expected message is taken from strerror, so
  // the test follows the platform's wording.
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

TEST(ResourceTextsFromTheLibrary, ACodeWithoutATextOfItsOwnReadsInTheSystemsWords) {
  uitest::LibraryStrings strings;
  uitest::RecordingBoxes boxes;
  // String 4166 is the caller's text here; in the fixture's test above it was the text belonging
  // to a code.
  ShowHresultError(0, 4166, E_ACCESSDENIED);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            "Command not allowed.\r\n\r\nThe system describes the error as \"" +
                std::string(std::strerror(EACCES)) + " (80070005)\".");
  EXPECT_EQ(boxes.boxes()[0].caption, "Norvane");
}

TEST_F(ResourceTexts, StringPartsAreSplitAtBars) {
  char buffer[32];
  // Filled with a byte other than zero, so that the terminators compared below must have been
  // written by the call.
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(LoadStringParts(103, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::memcmp(buffer, "a\0b\0c\0", 6), 0);
  EXPECT_EQ(LoadStringParts(999, buffer, sizeof buffer), 1);
  EXPECT_EQ(buffer[0], '\0');
  char16_t wide[32];
  EXPECT_EQ(LoadStringPartsW(103, wide, 32), 3);
  // Each part is one unit and a terminator, so the third part starts at unit 4.
  EXPECT_EQ(std::u16string(wide + 4), u"c");
}

TEST_F(ResourceTexts, WideFormattingGrowsItsBlockUntilTheTextFits) {
  // Too long for the 2,000-unit work area and for the first heap block of 4,000, so the second
  // block of 8,000 is needed.
  const std::u16string longText(5000, u'y');
  SimpleWString out;
  FormatWideString(out, u"%s", longText.c_str());
  EXPECT_EQ(std::u16string(out.text()), longText);
  FormatWideString(out, u"%d-%s", 12, u"ab");
  EXPECT_EQ(std::u16string(out.text()), u"12-ab");
  // The first larger block cannot be had: the result is empty.
  PrivateHeapFailNext(1);
  // out still holds "12-ab" at this point, so the empty result shows that a failure clears the
  // earlier text instead of leaving it.
  FormatWideString(out, u"%s", longText.c_str());
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace norvane
