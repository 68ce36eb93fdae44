/*
 * Exercises the questions that can be asked about a field's cells without changing them: the link
 * at a position, the index state, line breaks and word starts. Each test fills a record through
 * the base fixture, then asks by field number and cell position. The link hooks are shared beyond
 * one test, so what gets installed is taken out again.
 */
#include "Client/Program/Source/windows/FieldTextCells.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/formats/RecordLinks.h"
#include "Client/Program/Source/windows/FieldTextTestSupport.h"
#include "Platform/ui/ShellOpen.h"

namespace norvane::windows {
namespace {

using windows_test::FieldTextEditingTest;

class FieldTextCellsTest : public FieldTextEditingTest {
 protected:
  void SetUp() override {
    FieldTextEditingTest::SetUp();
    // The desktop opens every scheme.
    InstallSchemeHandlerQuery([](const std::string&) { return true; });
    ForgetLinkSchemes();
  }
  void TearDown() override {
    InstallSchemeHandlerQuery(nullptr);
    ForgetLinkSchemes();
    FieldTextEditingTest::TearDown();
  }
};

TEST_F(FieldTextCellsTest, TheLinkUnderAPositionIsTheMarkedRunOfItsWord) {
  record({"", "", "see\x03http://example.org/a\x03now"});
  const std::string link = "http://example.org/a";
  struct Case {
    const char* edge;
    int32_t position;
    std::string expected;
  };
  // The separator after "see" is cell 3, so the 20-character link fills cells 4 to 23. Position
  // 24, the separator behind it, still answers with the link, while 4 does not.
  const Case cases[] = {
      {"inside the link", 10, link},
      {"just after its last character", 24, link},
      {"at its first character: the cell before is a blank", 4, ""},
      {"on a word without a link", 2, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinkTextAt(generator_, 2, c.position), c.expected) << c.edge;
  InstallFieldLinkText();
  std::string opened;
  // The opener captures a local by reference, so it has to be uninstalled before the test returns.
  InstallShellOpener([&opened](const std::string&, const std::string& target) {
    opened = target;
    return true;
  });
  OpenLinkAt(generator_, 2, 10);
  InstallShellOpener(nullptr);
  InstallLinkTextQuery(nullptr);
  EXPECT_EQ(opened, link) << "the formats library opens the link the record windows find";
}

TEST_F(FieldTextCellsTest, DefaultIndexStatesNewLinesAndWordStarts) {
  record({"", "one\x03two",
          "three\x03"
          "four",
          ""});
  const FieldEditorGeometry name = editor(1);
  const FieldEditorGeometry notes = editor(2);
  const FieldEditorGeometry town = editor(3);
  EXPECT_EQ(FieldDefaultIndexState(&name), 0);
  EXPECT_EQ(FieldDefaultIndexState(&notes), 2);
  EXPECT_EQ(FieldDefaultIndexState(&town), 3);
  EXPECT_FALSE(FieldAcceptsNewLines(&name)) << "a one-line item";
  EXPECT_TRUE(FieldAcceptsNewLines(&town));
  EXPECT_TRUE(IsIndexedAt(&town, 0)) << "an empty field answers by its default";
  // Position 9 lies past the seven cells, so the last cell answers.
  EXPECT_FALSE(IsIndexedAt(&name, 9));
  // The separator sits at cell 3, so 4 is already a word start and maps to itself.
  EXPECT_EQ(WordStartBefore(generator_, 1, 6), 4);
  EXPECT_EQ(WordStartBefore(generator_, 1, 4), 4);
  EXPECT_EQ(WordStartBefore(generator_, 1, 2), 0);
  EXPECT_EQ(WordStartBefore(generator_, 3, 5), 0) << "an empty text";
}

}  // namespace
}  // namespace norvane::windows
