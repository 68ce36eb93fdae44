#include "Client/Program/Source/designer/InsertFieldDialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Script;
using test::DesignerTest;

// What the stand-in canvas was told to place: the field, or 0 for a new one.
std::vector<LParam> g_placed;

// Answers the place-field message itself, keeping its lParam; the rest goes to the default
// procedure, which creating and destroying the window rely on.
LResult PlacingCanvasProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kCanvasPlaceField) {
    g_placed.push_back(lParam);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A field that is not shown is one marked deleted. The order is given apart from the number, so a
// test can set the two against each other.
FEDField* AddField(FormatEditor* editor, const char* name, int16_t number, bool shown,
                   int32_t order) {
  auto* field = static_cast<FEDField*>(CreateLinkedObject(editor, kKindField));
  field->name = new char[std::strlen(name) + 1];
  std::memcpy(field->name, name, std::strlen(name) + 1);
  field->identifier = number;
  field->fieldOrder = order;
  if (!shown) field->flags |= kObjectDeleted;
  return field;
}

// The window class is a member, so it is registered before SetUp creates the canvas and outlives
// the window that TearDown destroys.
class InsertFieldTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    ASSERT_TRUE(canvasClass_.registered());
    editor_.mode = EditMode::kEdit;
    editor_.canvasWindow =
        CreateWindowEx(0, "InsertFieldCanvas", "", kWsPopup, 0, 0, 10, 10, 0, 0, nullptr);
    ASSERT_NE(editor_.canvasWindow, 0u);
    g_placed.clear();
  }
  void TearDown() override {
    DestroyWindow(editor_.canvasWindow);
    editor_.canvasWindow = 0;
  }
  // The dialog's rows (field or null for the special entry) as it shows
  // them, then its answer by the button.
  std::vector<LParam> rowsThen(int button, int select = -1) {
    std::vector<LParam> rows;
    // The script must stand before the command runs, since the command returns only after the
    // dialog closes. Its step writes to rows by reference, which holds because both live in this
    // call.
    Script script({{[] { return dialogtest::TopWindow(u"Insert a field") != 0; },
                    [&rows, button, select] {
                      const WindowHandle dialog = dialogtest::TopWindow(u"Insert a field");
                      const WindowHandle list = GetDlgItem(dialog, kInsertFieldList);
                      const auto count = SendMessage(list, kLbGetCount, 0, 0);
                      for (LResult i = 0; i < count; ++i)
                        rows.push_back(
                            SendMessage(list, kLbGetItemData, static_cast<WParam>(i), 0));
                      // A negative select leaves the selection the dialog made itself.
                      if (select >= 0)
                        SendMessage(list, kLbSetCurSel, static_cast<WParam>(select), 0);
                      SendMessage(dialog, kMsgCommand, static_cast<WParam>(button), 0);
                    }}});
    InsertFieldCommand(&editor_, force_);
    EXPECT_TRUE(script.finished());
    return rows;
  }

  uitest::LibraryStrings strings_;
  ui_test::ScopedWindowClass canvasClass_{WindowClass{"InsertFieldCanvas", PlacingCanvasProc, 0}};
  bool force_ = false;
};

LParam Row(const FEDField* field) { return reinterpret_cast<LParam>(field); }

TEST_F(InsertFieldTest, WithEveryFieldShownANewFieldIsPlacedWhereOneCanBeMade) {
  AddField(&editor_, "SHOWN", 1, true, 1);
  InsertFieldCommand(&editor_, false);
  EXPECT_EQ(g_placed, (std::vector<LParam>{0})) << "no dialog: a new field";

  g_placed.clear();
  editor_.formatName = u"Labels";
  InsertFieldCommand(&editor_, false);
  EXPECT_TRUE(g_placed.empty()) << "an alternative format makes no field";

  // Together with field 1 this takes every number up to kLastFieldNumber. The repeated name does
  // not matter, only the numbers do.
  editor_.formatName.clear();
  for (int16_t n = 2; n <= kLastFieldNumber; ++n) AddField(&editor_, "F", n, true, n);
  InsertFieldCommand(&editor_, false);
  EXPECT_TRUE(g_placed.empty()) << "no free number";
}

// LATER has the lower number and was added first but has order 9 against 4, so the expected rows
// prove that fieldOrder decides. Row 0 is the new field, row 1 SOONER and row 2 LATER.
TEST_F(InsertFieldTest, TheDialogOffersANewFieldFirstThenTheHiddenFieldsInFieldOrder) {
  AddField(&editor_, "SHOWN", 1, true, 1);
  FEDField* later = AddField(&editor_, "LATER", 2, false, 9);
  FEDField* sooner = AddField(&editor_, "SOONER", 3, false, 4);
  EXPECT_EQ(rowsThen(kIdOk), (std::vector<LParam>{0, Row(sooner), Row(later)}));
  EXPECT_EQ(g_placed, (std::vector<LParam>{0})) << "the new field is selected at first";

  g_placed.clear();
  rowsThen(kIdOk, 2);
  EXPECT_EQ(g_placed, (std::vector<LParam>{Row(later)}));

  g_placed.clear();
  // Row 1 is selected before the cancel, so a selection alone must place nothing.
  rowsThen(kIdCancel, 1);
  EXPECT_TRUE(g_placed.empty());
}

// All numbers are taken and all fields are shown, so there is neither a new-field row nor a hidden
// field to list; only the force argument opens the dialog.
TEST_F(InsertFieldTest, WithAMergeBlockCurrentTheDialogAlwaysOpens) {
  AddField(&editor_, "SHOWN", 1, true, 1);
  for (int16_t n = 2; n <= kLastFieldNumber; ++n) AddField(&editor_, "F", n, true, n);
  force_ = true;
  EXPECT_TRUE(rowsThen(kIdCancel).empty()) << "nothing to offer, but it opens";
}

TEST_F(InsertFieldTest, InPlaceEveryReferableFieldAndTheExtraTextAreOffered) {
  AddField(&editor_, "SHOWN", 1, true, 1);
  AddField(&editor_, "GOING", 2, false, 2);
  editor_.flags |= kEditorExtraTextUsable;
  // A script of its own is needed because rowsThen runs the command, not ChooseFieldName. Row 0 is
  // SHOWN and row 1 the extra text, which comes back as "**".
  Script script({{[] { return dialogtest::TopWindow(u"Insert a field") != 0; },
                  [] {
                    const WindowHandle dialog = dialogtest::TopWindow(u"Insert a field");
                    const WindowHandle list = GetDlgItem(dialog, kInsertFieldList);
                    EXPECT_EQ(SendMessage(list, kLbGetCount, 0, 0), 2)
                        << "a field the native format does not show is being deleted";
                    SendMessage(list, kLbSetCurSel, 1, 0);
                    SendMessage(dialog, kMsgCommand, kIdOk, 0);
                  }}});
  EXPECT_EQ(ChooseFieldName(&editor_, 0), "**");
}

}  // namespace
}  // namespace norvane::designer
