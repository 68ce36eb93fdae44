#pragma once
// The sheet of the format as a whole: its General page (page headings on
// screen, extra text, description), how the boxes of successive records
// overlap, and the format's default appearance, whose change is carried
// into the objects that have their own appearance where they agreed with
// the old default. A confirmed sheet is one undo step, which exchanges the
// format's settings and every object's order and style with those saved
// before the sheet.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/formats/FontSetDescription.h"

namespace norvane {
struct FontSet;
}  // namespace norvane

namespace norvane::designer {

inline constexpr uint32_t kFormatSheetCaption = 28969;
inline constexpr uint32_t kUndoTextFormatProperties = 30883;
inline constexpr uint32_t kFormatGeneralPage = 10029;
inline constexpr uint32_t kFormatOverlapPage = 10192;
inline constexpr uint32_t kFormatAppearancePage = 10236;

// Controls of the General page.
inline constexpr int kHeadingsOnScreenBox = 124;
inline constexpr int kExtraTextBox = 120;
inline constexpr int kExtraTextVisibleBox = 121;
inline constexpr int kFormatDescriptionEdit = 123;
// Of the Overlapping boxes page: the first radio of each run of three.
inline constexpr int kOverlapRecordsRadio = 500;
inline constexpr int kOverlapHeadingRadio = 510;

// FormatEditor::flags2: the two overlaps.
inline constexpr uint16_t kOverlapRecordsMask = 0x03;
inline constexpr uint16_t kOverlapHeadingMask = 0x0C;

// The format's settings and every object's order and style as they were
// before the sheet; undo and redo exchange them with the editor's.
class FormatPropertiesUndo final : public UndoRecord {
 public:
  // False when the snapshot cannot be had.
  bool capture(const FormatEditor* editor);
  ~FormatPropertiesUndo() override;
  void undo(FormatEditor* editor) override { exchange(editor); }
  void redo(FormatEditor* editor) override { exchange(editor); }
  std::string describe() const override;

  uint16_t flags2() const { return flags2_; }
  FontSet* fontSet() const { return fontSet_; }

 private:
  struct ObjectSnapshot {
    int32_t fieldOrder;
    int32_t tabPosition;
    ObjectStyle style;
    uint8_t styleFlags;
  };
  void exchange(FormatEditor* editor);
  uint32_t flags_ = 0;
  uint16_t flags2_ = 0;
  std::string description_;
  bool hasDescription_ = false;
  FontSet* fontSet_ = nullptr;  // one reference of its own
  std::vector<ObjectSnapshot> objects_;
};

// Runs the sheet from startPage (one of the page ids above); non-zero when
// it ended with OK, 0 when it was cancelled or startPage is not one of its
// pages.
int EditFormatProperties(FormatEditor* editor, uint32_t startPage);

// Carries a change of the format's default appearance from before to now
// into the objects with their own appearance.
void PropagateDefaultStyleChange(FormatEditor* editor, const FontSetDescription& now,
                                 const FontSetDescription& before);
// Paste Appearance: the description as the format's default, or as one
// object's own (none when it equals the format's default).
void ApplyAppearanceToFormat(FormatEditor* editor, const FontSetDescription& description);
void ApplyAppearanceToObject(FEDObject* object, const FontSetDescription& description);
// The object's own style made from the description's fonts and colours.
void SetObjectStyleFrom(FEDObject* object, const FontSetDescription& description);

}  // namespace norvane::designer
