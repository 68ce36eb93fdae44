/*
 * Runs the format sheet opened on its Field sequence page and checks what the page shows and what
 * it leaves in the fields. Each test first puts fields on the editor, then hands run an action; a
 * script waits until the page is up and carries the action out while EditFormatProperties is still
 * running. The action works the controls through window messages and finishes with end, which has
 * the sheet closed by OK or Cancel. What was stored is checked after run has returned.
 */
#include "Client/Program/Source/designer/FieldSequencePage.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FormatPropertySheet.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SheetTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

constexpr char16_t kFormatSheetTitle[] = u"Format properties";

class FieldSequencePageTest : public test::SheetTest {
 protected:
  static WindowHandle shownPage() { return pageOf(kFormatSheetTitle); }
  static void end(int button) { pressLater(kFormatSheetTitle, button); }
  // Selects exactly the entries, as the user's clicks would.
  static void select(WindowHandle page, std::vector<int> entries) {
    WindowHandle list = GetDlgItem(page, kSequenceList);
    // An index of -1 addresses every entry, so the selection starts out empty and holds just the
    // given entries afterwards.
    SendMessage(list, kLbSetSel, 0, -1);
    for (int i : entries) SendMessage(list, kLbSetSel, 1, i);
    // The page learns of the new selection from this notification, which the test sends itself;
    // the checks on enabled buttons rely on it.
    SendMessage(page, kMsgCommand, MakeWParam(kSequenceList, kLbnSelChange), list);
  }
  // The names of the fields in list order.
  static std::string listed(WindowHandle page) {
    WindowHandle list = GetDlgItem(page, kSequenceList);
    std::string names;
    for (int i = 0, n = static_cast<int>(SendMessage(list, kLbGetCount, 0, 0)); i < n; ++i) {
      // The tests give their fields one-letter names, so the joined string reads as the list
      // order.
      names += FieldOfSequenceEntry(page, i)->name;
    }
    return names;
  }
  int run(std::function<void(WindowHandle)> act) {
    Script script({{[] { return shownPage() != 0; }, [act] { act(shownPage()); }}});
    // This returns once the sheet is closed: 1 after OK, 0 after Cancel. An action that does not
    // call end would leave the sheet open.
    const int result = EditFormatProperties(&editor_, kFieldSequencePage);
    EXPECT_TRUE(script.finished());
    return result;
  }
  FEDField* field(const char* name, int order, int tab, bool placed = true) {
    FEDField* f = namedField(static_cast<int16_t>(order), name, {0, order, 4, order + 1});
    f->fieldOrder = order;
    f->tabPosition = tab;
    // These two marks make a field that the file has but the format does not place.
    if (!placed) f->flags |= kObjectDeleted | kObjectFileFieldOnly;
    return f;
  }

  uitest::LibraryStrings strings_;
};

// The list starts as B, A and hands out positions 1 and 2. The unplaced fields get the list's
// length plus their field order, 2 + 3 = 5 for D and 2 + 5 = 7 for C, so their earlier tab
// positions 4 and 3 have no say.
TEST_F(FieldSequencePageTest, AnAlternativeFormatListsItsPlacedFieldsAndPutsTheOthersAfter) {
  editor_.formatName = u"Summary";
  FEDField* a = field("A", 1, 2);
  FEDField* b = field("B", 2, 1);
  FEDField* c = field("C", 5, 3, false);
  FEDField* d = field("D", 3, 4, false);
  EXPECT_EQ(run([](WindowHandle page) {
              EXPECT_EQ(listed(page), "BA") << "placed fields only, in tab order";
              EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSequenceDescriptionEdit)));
              EXPECT_NE(GetDlgItem(page, kSequenceResetButton), 0u);
              end(kIdOk);
            }),
            1);
  EXPECT_EQ(b->tabPosition, 1);
  EXPECT_EQ(a->tabPosition, 2);
  EXPECT_EQ(d->tabPosition, 2 + 3) << "after the list, by field order";
  EXPECT_EQ(c->tabPosition, 2 + 5);
}

TEST_F(FieldSequencePageTest, UpGathersAGappedSelectionAndStopsAtTheTop) {
  for (int i = 0; i < 5; ++i)
    field(std::string(1, static_cast<char>('A' + i)).c_str(), i + 1, i + 1);
  run([](WindowHandle page) {
    EXPECT_EQ(listed(page), "ABCDE");
    EXPECT_EQ(GetDlgItem(page, kSequenceResetButton), 0u) << "the native format has no Reset";
    // The two entries already form a block at the top, so there is nothing left for Up to do.
    select(page, {0, 1});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSequenceUpButton)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kSequenceDownButton)));
    // B and D are selected with C between them. Up closes the gap by bringing D behind B, which
    // gives ABDCE; moving each entry up by one would have given BADCE.
    select(page, {1, 3});
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, kSequenceUpButton)));
    Press(page, kSequenceUpButton);
    EXPECT_EQ(listed(page), "ABDCE");
    end(kIdOk);
  });
  std::string order;
  // Looking up each position in turn makes a missing or doubled field order show in the string.
  for (int position = 1; position <= 5; ++position)
    for (FEDObject* o = editor_.objects; o != nullptr; o = o->next)
      if (o->fieldOrder == position) order += static_cast<FEDField*>(o)->name;
  EXPECT_EQ(order, "ABDCE") << "the native format's field order is the new one";
  EXPECT_NE(editor_.flags & kEditorFieldsChanged, 0u);
}

TEST_F(FieldSequencePageTest, ADescriptionEditedOnThePageIsTheFieldsOnOk) {
  FEDField* a = field("A", 1, 1);
  field("B", 2, 2);
  run([](WindowHandle page) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kSequenceDescriptionEdit))) << "the first current";
    // With two entries selected there is no single field to describe, so the edit is disabled
    // until one entry is selected again.
    select(page, {0, 1});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSequenceDescriptionEdit)));
    select(page, {0});
    SetDlgItemText(page, kSequenceDescriptionEdit, u"Author");
    SendMessage(page, kMsgCommand, MakeWParam(kSequenceDescriptionEdit, kEnChange),
                GetDlgItem(page, kSequenceDescriptionEdit));
    end(kIdOk);
  });
  EXPECT_EQ(std::u16string(a->text2), u"Author");
}

// Before the reset the tab order is B, A. Reset writes 1 and 2 into the fields themselves, so
// Cancel has nothing pending to drop and does not bring the old positions back.
TEST_F(FieldSequencePageTest, CancelAfterResetKeepsTheResetPositions) {
  editor_.formatName = u"Summary";
  FEDField* a = field("A", 1, 2);
  FEDField* b = field("B", 2, 1);
  EXPECT_EQ(run([](WindowHandle page) {
              Press(page, kSequenceResetButton);
              EXPECT_EQ(listed(page), "AB");
              end(kIdCancel);
            }),
            0);
  EXPECT_EQ(a->tabPosition, 1);
  EXPECT_EQ(b->tabPosition, 2);
}

}  // namespace
}  // namespace norvane::designer
