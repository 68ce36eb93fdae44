/*
 * Checks the text form in both directions against a small field table. Each accepted text is
 * parsed, compared, written and parsed again, so a row covers both the reading and the fixed
 * written form. Refused texts must also leave the caller's vector alone.
 */
#include "Client/Program/Source/frame/dedup/DedupFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/SequenceTestSupport.h"

namespace norvane {
namespace {

using selection::testing_support::FieldTable;

// Builds an expected entry from its parts, with the field number in the low bits and the flags
// already in place.
constexpr std::uint32_t Entry(std::uint32_t field, std::uint32_t flags, std::uint32_t m,
                              std::uint32_t n) {
  return WithDedupFuzziness(field | flags, m, n);
}

TEST(DedupFields, TheTextNamesFieldsMatchLettersAndFuzziness) {
  FieldTable fields;
  // The written text differs from the input where the input is loose: "PPAC" comes back as "CAP",
  // an empty tail loses its '=', and 130+200 is reduced modulo 128 to 2+72.
  const struct {
    const char16_t* text;
    std::vector<std::uint32_t> entries;
    const char* written;  // the text form written back
  } rows[] = {
      {u"Title", {Entry(1, 0, 0, 0)}, "Title"},
      {u"title=2", {Entry(1, 0, 0, 2)}, "Title=2"},
      {u"Date=1+3", {Entry(2, 0, 1, 3)}, "Date=1+3"},
      {u"Author=CA2+1", {Entry(3, kDedupMatchCase | kDedupMatchAccents, 2, 1)}, "Author=CA2+1"},
      {u"Title=PPAC", {Entry(1, kDedupMatchFlags, 0, 0)}, "Title=CAP"},
      {u"Title=2+", {Entry(1, 0, 2, 0)}, "Title=2+"},
      {u"Title=", {Entry(1, 0, 0, 0)}, "Title"},
      {u"Title=130+200", {Entry(1, 0, 2, 72)}, "Title=2+72"},
      {u"Title=1+0", {Entry(1, 0, 1, 0)}, "Title=1+"},
      {u"Date,Title=C5", {Entry(2, 0, 0, 0), Entry(1, kDedupMatchCase, 0, 5)}, "Date,Title=C5"},
  };
  for (const auto& row : rows) {
    std::vector<std::uint32_t> entries;
    ASSERT_EQ(ParseDedupFields(row.text, &fields, &entries), S_OK) << row.written;
    EXPECT_EQ(entries, row.entries) << row.written;
    const std::string written = DedupFieldsText(entries, &fields);
    EXPECT_EQ(written, row.written);
    // The written text reads back as the same entries.
    std::vector<std::uint32_t> again;
    // Widening character by character is enough because the written texts are plain ASCII.
    const std::u16string wide(written.begin(), written.end());
    ASSERT_EQ(ParseDedupFields(wide.c_str(), &fields, &again), S_OK) << written;
    EXPECT_EQ(again, entries) << written;
  }
}

TEST(DedupFields, RefusesAnUnknownFieldAnEmptyListAndAnythingLeftOver) {
  FieldTable fields;
  // Covers unknown and lower-case letters, an unknown name, empty pieces before and after a comma,
  // letters after a number, a plus without M, a second plus and stray spaces.
  const char16_t* refused[] = {u"",        u"Title=X",  u"Title=c",  u"Colour",      u"Title,",
                               u",Title",  u"Title=2A", u"Title=+3", u"Title=1+2+3", u"Title =2",
                               u"Title=2 "};
  for (const char16_t* text : refused) {
    // The 7 is a marker that must survive the failed call.
    std::vector<std::uint32_t> entries = {7};
    EXPECT_EQ(ParseDedupFields(text, &fields, &entries), E_INVALIDARG)
        << std::string(text, text + std::char_traits<char16_t>::length(text));
    EXPECT_EQ(entries, std::vector<std::uint32_t>{7});
  }
  std::vector<std::uint32_t> entries;
  EXPECT_EQ(ParseDedupFields(nullptr, &fields, &entries), E_INVALIDARG);
}

}  // namespace
}  // namespace norvane
