#pragma once
// ExportFieldList: the fields the Export wizard offers, in the format
// file's field order, each with its tick, its lines per field and whether
// it may be chosen at all (picture and object fields only for the
// Internal and XML forms). It turns into the export command's field list
// and into a saved specification's "Item%d" entries and back.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvane {

class FormatFile;
class MappingSection;

struct ExportFieldEntry {
  int firstPosition = 0;  // where the entry stood when the list was filled
  bool checked = false;
  bool disabled = false;
  bool pictureOrObject = false;
  int lines = 1;  // 0 to 99
  std::uint16_t field = 0;
};

// "Name", "Name,0" for no lines, "Name,<lines + 1>" for two or more.
std::string ExportItemText(const std::string& name, int lines);
// The lines of an item's text after its comma (missing, empty or not a
// whole number: 1; 0 or less: 0; n: n - 1 but at least 1).
int ExportItemLines(const std::string& item);

class ExportFieldList {
 public:
  static constexpr int kMostEntries = 4096;
  static constexpr int kMostLines = 99;

  // Every defined, shown field in the format file's order; an entry is
  // ticked when live is empty or says the field is shown.
  void fill(FormatFile* formatFile, const std::function<bool(int)>& live);
  int size() const { return static_cast<int>(entries_.size()); }
  const ExportFieldEntry& at(int index) const { return entries_[static_cast<std::size_t>(index)]; }

  // Picture and object entries may be ticked (Internal and XML) or not.
  void enablePictures(bool on);
  // Ticks or clears every enabled entry.
  void checkAll(bool on);
  // Toggles a tick unless the entry is disabled; false when it is.
  bool toggle(int index);
  void setChecked(int index, bool on);
  // The entry moved one place up (by -1) or down (by 1); its new index.
  int move(int index, int by);
  // 0 to 99 stored, anything else stores 1.
  void setLines(int index, int lines);

  // The ticked, enabled entries in list order as the command takes them;
  // *defaultList tells that the list is the standard one: every enabled
  // entry ticked, none moved, none with more than one line, no picture or
  // object ticked.
  std::vector<std::uint32_t> exportEntries(bool* defaultList) const;
  // The ticked, enabled entries as "Item%d" and their count as "NItems".
  void saveItems(MappingSection* section, FormatFile* formatFile) const;
  // Unticks every entry, then ticks the section's fields and brings them
  // to the top in its order, with their lines; the rest follow in their
  // previous order.
  void loadItems(MappingSection* section, FormatFile* formatFile);

 private:
  std::vector<ExportFieldEntry> entries_;
};

}  // namespace norvane
