/*
 * Checks the naming rules in two groups. The plain tests call the functions with literal values,
 * while the FieldNamesEditorTest fixture links field objects into an editor for the functions that
 * read its object list or its mode.
 */
#include "Client/Program/Source/designer/FieldNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/ObjectKinds.h"

namespace norvane::designer {
namespace {

// The lengths 1, 2, 63 and 64 sit on both sides of the two limits; "\xC9" stands for letters
// beyond ASCII.
TEST(FieldNames, NamesAreTwoToSixtyThreeDigitsCapitalsAndUnderscores) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"AB", true},
      {"A_1", true},
      {"_9", true},
      {std::string(63, 'Z'), true},
      {"A", false},
      {"", false},
      {"ab", false},
      {"A-B", false},
      {"A B", false},
      {"A\xC9", false},
      {std::string(64, 'Z'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidFieldName(c.name.c_str()), c.valid) << c.name;
  EXPECT_FALSE(IsValidFieldName(nullptr));
}

TEST(FieldNames, TheFilterMakesWhatIsTypedIntoAName) {
  std::u16string typed;
  for (char16_t c : std::u16string(u"a b")) typed += FieldNameCharFilter(c);
  EXPECT_EQ(typed, u"A_B");
  EXPECT_TRUE(IsValidFieldName("A_B"));
  // Apart from the last one, these are the ends of the refused ranges, such as 33 and 47, so a
  // bound that slips by one shows up here.
  for (char16_t refused : {u'!', u'/', u':', u'@', u'[', u'^', u'`', u'{', u'\u00e9'})
    EXPECT_EQ(FieldNameCharFilter(refused), 0) << int(refused);
  for (char16_t passed : {u'0', u'9', u'Q', u'_', u'\b', u'\r'})
    EXPECT_EQ(FieldNameCharFilter(passed), passed) << int(passed);
}

TEST(FieldNames, LettersStandForTheFirstFiftyTwoNumbers) {
  EXPECT_EQ(FieldLetterNumber(u'A'), 1);
  EXPECT_EQ(FieldLetterNumber(u'Z'), 26);
  EXPECT_EQ(FieldLetterNumber(u'a'), 27);
  EXPECT_EQ(FieldLetterNumber(u'z'), 52);
  EXPECT_EQ(FieldLetterNumber(u'1'), 0);
  EXPECT_EQ(FieldLetterText(1), u"A");
  EXPECT_EQ(FieldLetterText(27), u"a");
  EXPECT_EQ(FieldLetterText(52), u"z");
  EXPECT_EQ(FieldLetterText(53), u"");
  EXPECT_EQ(FieldLetterText(-1), u"");
  // A number without a letter would fail here as well: element 0 of an empty string is the null
  // character, which maps to 0.
  for (int number = 1; number <= 52; ++number)
    EXPECT_EQ(FieldLetterNumber(FieldLetterText(number)[0]), number);
}

TEST(FieldNames, ANewFieldsDescriptionIsItsCaptionWithoutTheTrailingMarks) {
  EXPECT_EQ(DescriptionFromCaption(u"Name:  -"), u"Name");
  EXPECT_EQ(DescriptionFromCaption(u"Post-code: "), u"Post-code");
  EXPECT_EQ(DescriptionFromCaption(u" -:"), u"");
  EXPECT_EQ(DescriptionFromCaption(nullptr), u"");
}

class FieldNamesEditorTest : public test::DesignerTest {
 protected:
  // The name is a new[] array because ApplyFieldGeneralPage releases a field's name with delete[].
  // A null name leaves the field unnamed, like one just added.
  FEDField* field(const char* name) {
    auto* f = static_cast<FEDField*>(CreateLinkedObject(&editor_, kKindField));
    if (name != nullptr) {
      f->name = new char[std::strlen(name) + 1];
      std::strcpy(f->name, name);
    }
    return f;
  }
};

TEST_F(FieldNamesEditorTest, ANewFieldTakesTheFirstFreeDefaultNameInAnyCase) {
  field("NONAME1");
  FEDField* deleted = field("noname2");
  // The deleted field still holds its name, and "noname2" matches NONAME2 without regard to case,
  // so the first free number is 3.
  deleted->flags |= kObjectDeleted;
  FEDField* added = field(nullptr);
  EXPECT_EQ(DefaultFieldName(&editor_, added), "NONAME3");
  EXPECT_TRUE(FieldNameInUse(&editor_, "NoName2", added));
  // A field's own name does not stand in its way.
  EXPECT_FALSE(FieldNameInUse(&editor_, "NONAME2", deleted));
}

TEST_F(FieldNamesEditorTest, OnlyTheNativeFormatEditedOrNewMayChangeDefinitions) {
  const struct {
    EditMode mode;
    const char16_t* format;
    bool full;
  } cases[] = {
      {EditMode::kEdit, u"", true},        {EditMode::kNewFormat, u"", true},
      {EditMode::kEdit, u"Labels", false}, {EditMode::kDuplicate, u"", false},
      {EditMode::kViewOnly, u"", false},
  };
  for (const auto& c : cases) {
    editor_.mode = c.mode;
    // Mode and format name are both set each time because they decide together: kEdit is full with
    // an empty name and not with "Labels".
    editor_.formatName = c.format;
    EXPECT_EQ(IsFullDefinitionMode(&editor_), c.full) << int(c.mode);
  }
}

}  // namespace
}  // namespace norvane::designer
