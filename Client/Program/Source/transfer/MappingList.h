#pragma once
// The mapping page's list: a FieldMapping that also owns the page's list
// view (control 1191), one row per entry, drawn by its owner in three
// columns (the source column, a sample value of the preview row, the
// linked target field), each clipped to itself and parted from the next by
// a narrow strip in the face colour. Beside it, AvailableFieldList: the
// page's owner-drawn list box of target fields (control 1134), a tick
// before each field some entry links.
//
// Counted (FieldMapping). REQUIRES: the UI thread, which is the frame's.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

class ImportColumns;

// Controls of the mapping pages.
inline constexpr int kMappingListControl = 1191;
inline constexpr int kAvailableFieldsControl = 1134;
inline constexpr int kFieldsPerRecordEdit = 1182;
inline constexpr int kFieldsPerRecordSpin = 1183;
inline constexpr int kHeadingBox = 1130;
inline constexpr int kOneLineBox = 1197;
inline constexpr int kMatchAllButton = 1192;

// The rows' order after moving the selected ones a row up (or down): the
// old index of each row in its new place, empty when no selected row has
// an unselected one just before it (after it). The selected rows from the
// first that can move (or the row before it, when the selection is one
// block) are gathered first, keeping their order, the others after them.
std::vector<int> MovedSelectionOrder(const std::vector<bool>& selected, bool up);

// A sample cell as the list shows it: "(image field)" or "(object field)"
// for those kinds of column, else the cell's text (UTF-8 when the source
// says so, else Windows-1252) with each line feed as a bullet and each tab
// as a blank.
std::u16string MappingSampleText(ImportColumns* columns, std::int32_t row, int column);

class MappingList final : public FieldMapping {
 public:
  MappingList(WindowHandle page, FormatFile* formatFile, bool columnNumbers);

  // The page's dialog and list view (0 until the page opens).
  void attach(WindowHandle dialog);
  void setColumns(ImportColumns* columns) { columns_ = columns; }
  ImportColumns* columns() const { return columns_; }
  WindowHandle listView() const { return listView_; }
  std::int32_t sampleRow() const { return sampleRow_; }
  void setSampleRow(std::int32_t row);

  // One row per entry; the fields-per-record spin's range, the check
  // boxes and the fields-per-record edit shown as the options are.
  void syncRows();
  bool hasSelection() const;
  bool isSelected(int row) const;
  void select(int row, bool on);
  bool isLinked(int field) const;
  bool anyLinked(bool selectedOnly) const;
  // Every entry (or every selected row's) gets the field (-1 unlinks).
  void link(int field, bool selectedOnly);
  // False when it could not move.
  bool moveSelection(bool up);
  // Posts Match All to the page when headings are used and the mapping was
  // not loaded from a specification.
  void requestMatchAll();

  void measureRow(MeasureItemInfo* info) const;
  void drawRow(const DrawItemInfo& info);

 private:
  void repaint() const;

  WindowHandle page_;
  WindowHandle dialog_ = 0;
  WindowHandle listView_ = 0;
  ImportColumns* columns_ = nullptr;
  std::int32_t sampleRow_ = -1;
  bool columnNumbers_;
};

class AvailableFieldList {
 public:
  AvailableFieldList(WindowHandle window, FormatFile* formatFile)
      : window_(window), formatFile_(formatFile) {}
  bool hasSelection() const;
  // The item data of the selection, or 0xFFFF.
  std::uint16_t selectedField() const;
  std::vector<std::uint16_t> allFields() const;
  void invalidate() const;
  void measureItem(MeasureItemInfo* info) const;
  void drawItem(const DrawItemInfo& info, const MappingList* mapping) const;
  WindowHandle window() const { return window_; }

 private:
  WindowHandle window_;
  FormatFile* formatFile_;
};

}  // namespace norvane
