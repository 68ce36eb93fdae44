/*
 * Drives a record window's drop target with made-up drags in browse and edit mode, and checks the
 * effect it answers and which calls reach the frame. A probe registered on the frame window keeps
 * the names of forwarded calls in a string, so an empty string means that nothing was passed on.
 * Each test makes its own target, starts in browse mode and calls edit() to go on in edit mode.
 */
#include "Client/Program/Source/windows/RecordDropTarget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/windows/DataObjectTestSupport.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using edit_test::EditingARecord;
using windows_test::DropFiles;
using windows_test::OfferedData;

// The frame's drop target: notes the calls passed on to it.
class FrameTargetProbe final : public IDropTarget {
 public:
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  // The counts are fixed and nothing is deleted: the probe is a member of the fixture and lives as
  // long as it does.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // Each call that has an effect answers copy, so a forwarded drag can be told from a refused one,
  // which gives DROPEFFECT_NONE.
  HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    calls += "enter ";
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    calls += "over ";
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls += "leave ";
    return S_OK;
  }
  HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    calls += "drop ";
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  std::string calls;
};

class RecordDropTargetTest : public EditingARecord {
 protected:
  void SetUp() override {
    EditingARecord::SetUp();
    // The replaced text functions are kept, since TearDown has to put them back.
    previous_ = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
    ASSERT_EQ(RegisterDragDrop(frame, &frameTarget_), S_OK);
  }
  void TearDown() override {
    (void)RevokeDragDrop(frame);
    InstallFieldFunctions(kFieldKindText, previous_);
    EditingARecord::TearDown();
  }
  // A screen point inside the field of the edited slot, near its left.
  POINTL pointIn(int field) {
    Rect rect;
    const WindowHandle pane = PerWindow::getFieldRect(data, data->edit.editSlot, field, &rect);
    EXPECT_NE(pane, 0u);
    // One pixel in from the left and halfway down: a field from 10 to 110 across and 20 to 40 down
    // gives (11, 30), which is then mapped from the pane to the screen, as drags carry screen
    // points.
    Point at{rect.left + 1, (rect.top + rect.bottom) / 2};
    MapWindowPoints(pane, 0, &at, 1);
    return {at.x, at.y};
  }
  // Enter and drop at the point; the drop's effect.
  static DWORD dragAndDrop(RecordDropTarget* target, IDataObject* dropped, POINTL at) {
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->DragEnter(dropped, MK_LBUTTON, at, &effect), S_OK);
    // The effect is both input and output, so the allowed set is filled in again before the drop.
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    EXPECT_EQ(target->Drop(dropped, 0, at, &effect), S_OK);
    return effect;
  }

  FrameTargetProbe frameTarget_;
  FieldFunctions* previous_ = nullptr;
};

TEST_F(RecordDropTargetTest, AnArchiveGoesToTheFrameInBothModesAndATextFileStaysWithTheFields) {
  RecordDropTarget target(data);
  auto* archive = new OfferedData;
  archive->offer(CF_HDROP, DropFiles({"/x/cards.zip"}));
  EXPECT_EQ(dragAndDrop(&target, archive, {5, 5}), DROPEFFECT_COPY);
  EXPECT_EQ(frameTarget_.calls, "enter drop ") << "browse mode";

  edit();
  ASSERT_TRUE(data->inEditMode());
  frameTarget_.calls.clear();
  EXPECT_EQ(dragAndDrop(&target, archive, pointIn(2)), DROPEFFECT_COPY);
  EXPECT_EQ(frameTarget_.calls, "enter drop ") << "edit mode";
  archive->Release();

  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder != nullptr ? folder : "/tmp") + "/dropped-note.txt";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("owl", file);
  std::fclose(file);
  auto* note = new OfferedData;
  note->offer(CF_HDROP, DropFiles({path}));
  frameTarget_.calls.clear();
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(target.DragEnter(note, MK_LBUTTON, pointIn(2), &effect), S_OK);
  EXPECT_EQ(target.DragLeave(), S_OK);
  EXPECT_EQ(frameTarget_.calls, "") << "a text file stays with the record window's fields";
  note->Release();
}

TEST_F(RecordDropTargetTest, BrowseModeTakesNothingAndAProtectedSpotRefuses) {
  RecordDropTarget target(data);
  auto* words = new OfferedData;
  // The text is two UTF-16 characters and a terminator, six bytes; the length is given because the
  // first zero byte would otherwise end the string.
  words->offer(CF_UNICODETEXT, std::string("h\0i\0\0\0", 6));
  EXPECT_EQ(dragAndDrop(&target, words, {5, 5}), DROPEFFECT_NONE) << "browse mode";
  edit();
  EXPECT_EQ(dragAndDrop(&target, words, {-5000, -5000}), DROPEFFECT_NONE) << "outside the record";
  EXPECT_EQ(frameTarget_.calls, "");
  words->Release();
}

}  // namespace
}  // namespace norvane::windows
