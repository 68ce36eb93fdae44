#pragma once
// Tests only: an editor with fixed cells (8 x 16 pixels, standard ascent
// 12, origin at cell 0, 0) on a font set whose metrics the test sets, a
// recording repaint sink, and objects placed at given cells.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::designer::test {

struct Repaint {
  Rect pixels;
  bool erase;
  bool operator==(const Repaint&) const = default;
};

class RecordingRepaint final : public CanvasRepaint {
 public:
  RecordingRepaint() { previous_ = InstallCanvasRepaint(this); }
  ~RecordingRepaint() override { InstallCanvasRepaint(previous_); }
  void invalidate(WindowHandle, const Rect& pixels, bool erase) override {
    repaints.push_back({pixels, erase});
  }
  std::vector<Repaint> repaints;

 private:
  CanvasRepaint* previous_ = nullptr;
};

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kStandardAscent = 12;

class DesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Pictures' blocks and bitmaps are freed by the tracker, as in the
    // program; an earlier test's entries are forgotten. They stay installed
    // after the test, as the editor's objects go after TearDown.
    ThingResetForTests();
    ThingFreeFunctions free;
    free.deleteObject = [](uint32_t handle) { DeleteObject(handle); };
    free.globalFree = [](ThingHandle handle) { GlobalFree(reinterpret_cast<HGLOBAL>(handle)); };
    SetThingFreeFunctions(free);
    editor_.fontSet = CreateFontSet(0, DefaultFontSetDescription(), false);
    ASSERT_NE(editor_.fontSet, nullptr);
    setMetrics(kCellWidth, kCellHeight, kStandardAscent);
  }

  // The font set's average width, line height and ascent, at 100 per cent.
  void setMetrics(int width, int height, int ascent) {
    for (int group = 0; group < 3; ++group) {
      editor_.fontSet->words[kWordNominalWidth + group] = width;
      editor_.fontSet->words[kWordLineHeight + group] = height;
      editor_.fontSet->words[kWordAscent + group] = ascent;
    }
    UpdateEditorScale(&editor_);
  }

  template <class Kind = FEDObject>
  Kind* place(int kind, CellRect cells) {
    FEDObject* object = CreateLinkedObject(&editor_, kind);
    EXPECT_NE(object, nullptr);
    object->position = cells;
    return static_cast<Kind*>(object);
  }
  FEDField* field(int16_t number, CellRect cells = {0, 0, 1, 1}) {
    FEDField* f = place<FEDField>(kKindField, cells);
    f->identifier = number;
    return f;
  }
  FEDField* namedField(int16_t number, const char* name, CellRect cells) {
    FEDField* f = field(number, cells);
    f->name = new char[std::strlen(name) + 1];
    std::strcpy(f->name, name);
    return f;
  }
  // A styled object whose own lines are measured already.
  void giveOwnLines(FEDObject* object, int lineHeight, int ascent) {
    object->styleFlags |= kObjectOwnStyle;
    object->style.lineHeight = lineHeight;
    object->style.ascent = ascent;
  }
  // The undo records of the editor that are not selection records.
  int steps() const {
    int n = 0;
    for (const UndoRecord* r = editor_.undoHistory; r != nullptr; r = r->next)
      if (!r->isSelectionRecord()) ++n;
    return n;
  }
  std::vector<FEDObject*> listOrder() const {
    std::vector<FEDObject*> order;
    for (FEDObject* o = editor_.objects; o != nullptr; o = o->next) order.push_back(o);
    return order;
  }

  RecordingRepaint repaint_;
  FormatEditor editor_;
};

}  // namespace norvane::designer::test
