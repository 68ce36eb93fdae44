/*
 * Checks how validator definitions are created from a kind, options, a field and raw bytes, then
 * stored, merged, described in words and looked up. The tests build definitions with make, read
 * them back through the accessors and release each one. Descriptions are compared as whole
 * strings, so a changed word, line break or order of sentences fails a test. The last test also
 * covers named lists, whose 8-bit text and names are matched against wide ones.
 */
#include "Client/Program/Source/formats/ValidatorDefinition.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

// Length travels beside the pointer, so data may be empty or hold NULs. The result can be null;
// otherwise the caller owns one reference and must release it.
ValidatorDefinition* make(uint16_t kind, uint16_t options, const std::string& data,
                          uint16_t field = 3) {
  return CreateValidatorDefinition(kind, field, options,
                                   reinterpret_cast<const uint8_t*>(data.data()),
                                   static_cast<uint32_t>(data.size()));
}

// Built from pointer and length, so a NUL among the stored bytes is kept and compared rather than
// ending the string.
std::string stored(const ValidatorDefinition& v) {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  v.storedData(&data, &length);
  return std::string(reinterpret_cast<const char*>(data), length);
}

std::u16string described(const ValidatorDefinition& v) { return v.describe(); }

TEST(ValidatorDefinition, ACountOfBlanksAndZerosIsDisallowTypesAndIsStoredAsSuch) {
  // The kind changes on creation: a count whose data is just blanks and zeros acts as
  // kValidateDisallowTypes, while storedKind still answers kValidateCountTerms.
  ValidatorDefinition* v = make(kValidateCountTerms, 0x2C, " 0 ");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind(), kValidateDisallowTypes);
  EXPECT_EQ(v->title(), u"Disallow types ");
  EXPECT_TRUE(v->isCheck());
  EXPECT_EQ(described(*v), u"Disallow words.");
  EXPECT_EQ(v->storedKind(), kValidateCountTerms);
  // The explicit length 2 matters: without it the expected string would stop at the NUL and hold
  // one byte.
  EXPECT_EQ(stored(*v), std::string("0\0", 2));
  ValidatorDefinition* copy = v->clone();
  EXPECT_EQ(copy->kind(), kValidateDisallowTypes);
  copy->release();
  v->release();

  // A real range keeps the kind as a count, and its data is stored unchanged.
  v = make(kValidateCountTerms, 0x64, "1:5");
  EXPECT_EQ(v->kind(), kValidateCountTerms);
  EXPECT_EQ(v->title(), u"Count terms (indexed)");
  EXPECT_EQ(described(*v), u"Count words, numbers.\r\nThe count must be between 1 and 5.");
  EXPECT_EQ(stored(*v), "1:5");
  v->release();
}

TEST(ValidatorDefinition, AKindOfALaterVersionIsKeptAsItCameAndDoesNothing) {
  // Kind 21 lies above the last known kind, yet creation succeeds, so kind, options and data can
  // be stored again exactly as they came.
  ValidatorDefinition* v = make(21, 0x1234, "future");
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->known());
  EXPECT_FALSE(v->isCheck());
  EXPECT_FALSE(v->canChain());
  EXPECT_EQ(v->title(), u"");
  EXPECT_EQ(described(*v), u"");
  EXPECT_EQ(v->storedKind(), 21);
  EXPECT_EQ(v->options(), 0x1234);
  EXPECT_EQ(stored(*v), "future");
  v->release();

  // With an allocation made to fail, creation answers null, and there is nothing to release.
  PrivateHeapFailNext(1);
  EXPECT_EQ(make(kValidateWords, 0, "a"), nullptr);
}

TEST(ValidatorDefinition, InlineListsMergeIntoOneLinkOtherSourcesAddLinks) {
  ValidatorDefinition* words = make(kValidateWords, 0x0C, "red green");
  ValidatorDefinition* more = make(kValidateWords, 0x1C, "blue");
  // Two inline lists are joined with a blank into the first one's data, so the chain gets no
  // second link.
  ASSERT_EQ(words->merge(*more), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(words->data()), words->dataLength()),
            "red green blue");
  EXPECT_EQ(words->next(), nullptr);
  EXPECT_EQ(words->options() & kValidatorNoOverride, kValidatorNoOverride)
      << "the user may override only when both lists allowed it";
  EXPECT_EQ(ValidatorWideData(*words), u"red green blue");

  ValidatorDefinition* named = make(kValidateWords, 0x300C, "Colours");
  ValidatorDefinition* inlineList = make(kValidateWords, 0x0C, "black");
  // A named list's data is its name, which cannot be joined with words. The inline list therefore
  // becomes a second link, and the description gives the links in order.
  ASSERT_EQ(named->merge(*inlineList), 1);
  ASSERT_NE(named->next(), nullptr);
  EXPECT_EQ(named->next()->listSource(), kListInline);
  EXPECT_EQ(named->listSource(), kListNamed);
  EXPECT_EQ(described(*named),
            u"List of valid words is in the named list \"Colours\".\r\n"
            u"List of valid words is shown below:\r\nblack");

  ValidatorDefinition* unique = make(kValidateUniqueTerm, 0, "");
  // Different kinds do not merge in either direction; 0 reports that nothing was taken.
  EXPECT_EQ(unique->merge(*words), 0);
  EXPECT_EQ(words->merge(*unique), 0);
  // Merging leaves the caller's reference in place, so merged definitions are released here too.
  for (ValidatorDefinition* v : {words, more, named, inlineList, unique}) v->release();
}

TEST(ValidatorDefinition, DescriptionsSayWhatEachKindDoes) {
  const std::string longList(150, 'w');
  struct Case {
    const char* edge;
    uint16_t kind;
    uint16_t options;
    std::string data;
    std::u16string description;
  };
  // Bits 12 and 13 of the options choose the list source: 0x1000 a file, 0x2000 a database,
  // neither an inline list. Database data is the field name, a blank, then the path, with a lone
  // "." for the current database. Lengths read as a range: "5" is exact, "2:" has no upper bound
  // and ":9" no lower one.
  const Case cases[] = {
      {"a long inline list is cut at 100", kValidateWords, 0x02, longList,
       u"List of valid words is shown below:\r\n" + std::u16string(100, u'w') +
           u"...\r\nTerms must match exactly."},
      {"line breaks and runs of blanks shown as one blank", kValidateIndex, 0x08, "a\r\n  b",
       u"List of terms to be indexed is shown below:\r\na b\r\n"
       u"Unindex any terms that do not occur in this list."},
      {"an empty list", kValidateDates, 0x40, "",
       u"List of valid dates is empty.\r\nDay of month must not be specified."},
      {"a database field in the current database", kValidateNumbers, 0x2000, "Name .",
       u"List of valid numbers is in a Norvane database.\r\n"
       u"Database: the current database\r\nField: Name"},
      {"a database path loses its leading ./", kValidateUnindex, 0x2000, "Name ./people.fil",
       u"List of terms to be unindexed is in a Norvane database.\r\nDatabase: people.fil\r\n"
       u"Field: Name"},
      {"a file", kValidateWords, 0x1000, "words.txt",
       u"List of valid words is in the file \"words.txt\"."},
      {"exactly", kValidateFieldLength, 0, "5", u"The length must be exactly 5 characters."},
      {"at least", kValidateTermLength, 0, "2:", u"The length must be at least 2 characters."},
      {"not more than", kValidateTermLength, 0, ":9",
       u"The length must be not more than 9 characters."},
      {"fits the visible area", kValidateFieldLength, 0x01, "5",
       u"The field must fit in the visible area."},
      {"a default entry", kValidateDefaultEntry, 0x03, "none",
       u"Type \"none\".\r\nOvertype any data that the user has entered.\r\n"
       u"Type even if the field has not changed."},
      {"a date with no century", kValidateReformatDate, 0x47, "",
       u"Format: day/month/year\r\nYear: 4 digits, assumed century is 2000\r\n"
       u"Month/day: no leading zero."},
      {"capitals", kValidateChangeCase, 0x80, "", u"Capitalise every word."},
      {"numbering says nothing", kValidateAutoNumber, 0x01, "", u""},
  };
  for (const Case& c : cases) {
    ValidatorDefinition* v = make(c.kind, c.options, c.data);
    ASSERT_NE(v, nullptr) << c.edge;
    EXPECT_EQ(described(*v), c.description) << c.edge;
    v->release();
  }
}

TEST(ValidatorDefinition, NumberingModeAndNamedListsAreFoundByField) {
  // The fourth argument is the field. Field 1 has no numbering and gives 0, field 2 has numbering
  // with option bit 0x01 clear and gives 1, field 4 has the bit set and gives 2.
  std::vector<ValidatorDefinition*> validators = {make(kValidateWords, 0, "a", 1),
                                                  make(kValidateAutoNumber, 0, "", 2),
                                                  make(kValidateAutoNumber, 0x01, "", 4)};
  EXPECT_EQ(AutoNumberMode(validators, 1), 0);
  EXPECT_EQ(AutoNumberMode(validators, 2), 1);
  EXPECT_EQ(AutoNumberMode(validators, 4), 2);
  for (ValidatorDefinition* v : validators) v->release();

  std::vector<NamedList> lists;
  lists.push_back(MakeNamedList(u"Colours", "red \xE9"));
  lists.push_back(MakeNamedList(u"Caf\u00E9", "x"));
  ASSERT_NE(FindNamedList(lists, u"Colours"), nullptr);
  EXPECT_EQ(FindNamedList(lists, u"Colours")->wide, u"red \u00E9");
  // The result points into lists itself, not at a copy, so it is good only while the vector is
  // left unchanged.
  EXPECT_EQ(FindNamedListAnsi(lists, "Caf\xE9"), &lists[1]);
  // Names match by exact case.
  EXPECT_EQ(FindNamedList(lists, u"colours"), nullptr);
}

}  // namespace
}  // namespace norvane
