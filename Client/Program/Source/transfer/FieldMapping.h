#pragma once
// FieldMapping: which source column goes into which target field, with the
// options that cut a comma-separated file into records and columns. The
// mapping pages, the saved transfer specifications and the automation
// methods all work on it; the sources reach their columns through
// ImportColumns.
//
// Its saved form (in a specification's settings section): "NItems", then
// every mapped entry under "Item%d" with its index in the array (so
// unmapped entries leave gaps): "field,column[,heading]" for a file,
// "heading,field" for a window or an external table; and the options
// "WORDHeader", "OneLinePerRec", "FieldsPerRec" and "Separators".
//
// Its text form (recorded macros, automation): the mapped entries in order,
// separated by commas, each the target field's name, followed without
// headings by "=" and the 1-based column where the column is not the one
// after the previous entry's, with headings by "=" and the heading where
// that differs from the name: "Name=1,Town,Phone=6".
//
// Counted, starting at 1. REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
class ImportColumns;

inline constexpr HRESULT kHresultInvalidFieldName = hresultFrom(0x8004121cu);
inline constexpr HRESULT kHresultSomeFieldsUnmatched = hresultFrom(0x80041224u);
inline constexpr HRESULT kHresultNoFieldMatched = hresultFrom(0x80041225u);

struct MappingEntry {
  std::int16_t column = -1;
  std::int16_t field = -1;
  std::string heading;
};

// The settings section a mapping is saved in (a transfer specification's).
class MappingSection {
 public:
  // The value read as a decimal number; the default when missing or empty.
  virtual int getInt(const std::string& key, int fallback) = 0;
  // The value; empty when missing.
  virtual std::string getString(const std::string& key) = 0;
  // An empty value removes the key.
  virtual bool setString(const std::string& key, const std::string& value) = 0;
  bool setInt(const std::string& key, unsigned value) {
    return setString(key, std::to_string(value));
  }

 protected:
  ~MappingSection() = default;
};

class FieldMapping {
 public:
  static constexpr int kMostSeparators = 39;
  static constexpr std::size_t kMostItemText = 100;

  explicit FieldMapping(FormatFile* formatFile);
  virtual ~FieldMapping();
  FieldMapping(const FieldMapping&) = delete;
  FieldMapping& operator=(const FieldMapping&) = delete;

  void addRef() { ++references_; }
  void release() {
    if (--references_ == 0) delete this;
  }

  // Holds n entries: 1, or 0 (unchanged) when out of memory. Growing keeps
  // the entries at the front and gives the added ones the smallest columns
  // no entry uses; shrinking keeps the entries whose column is below n.
  int resize(int n);
  int count() const { return static_cast<int>(entries_.size()); }
  MappingEntry* entry(int i) { return &entries_[static_cast<std::size_t>(i)]; }
  const std::vector<MappingEntry>& entries() const { return entries_; }
  // Case not significant; null when none.
  MappingEntry* findByHeading(const std::string& text);
  MappingEntry* findByColumn(int column);
  // Moves the entry to the position, shifting the entries between.
  void moveEntry(MappingEntry* entry, int position);

  void resetOptions(bool headings);
  // From a specification's section; with none, resetOptions.
  void loadOptions(MappingSection* section, bool headings);
  // Rewinds the columns and passes the options on; with one line per record
  // the mapping takes as many entries as there are columns.
  void applyToColumns(ImportColumns* columns);
  // applyToColumns, then entry i is column i with its heading.
  void takeHeadings(ImportColumns* columns);

  void loadFileEntries(MappingSection* section);
  void loadNamedEntries(MappingSection* section);
  void saveFileEntries(MappingSection* section, ImportColumns* columns) const;
  void saveNamedEntries(MappingSection* section, ImportColumns* columns) const;

  std::string mappingText() const;
  // Maps the entries from a text form (the entries' headings and columns
  // stay; every field is set anew): 0, kHresultInvalidFieldName for a name
  // that is no defined field of the format file, E_INVALIDARG for a column
  // that is not there or a text that does not parse; a refused text leaves
  // the mapping as it was.
  [[nodiscard]] HRESULT parseMappingText(const std::string& text);

  // Match All: every entry without a field gets the field that find gives
  // for its heading (negative for none): 0 when every entry has a field,
  // kHresultSomeFieldsUnmatched or kHresultNoFieldMatched.
  [[nodiscard]] HRESULT matchAll(const std::function<int(const std::string&)>& find);

  FormatFile* formatFile() const { return formatFile_; }
  // The name of a field of the format file; empty for none.
  std::string fieldName(int field) const;
  // The field of a saved name that file entries may fill; -1 for none.
  int fileEntryField(const std::string& name) const;
  bool headings() const { return headings_; }
  void setHeadings(bool flag) { headings_ = flag; }
  bool oneLinePerRecord() const { return oneLinePerRecord_; }
  void setOneLinePerRecord(bool flag) { oneLinePerRecord_ = flag; }
  int fieldsPerRecord() const { return fieldsPerRecord_; }
  void setFieldsPerRecord(int n) { fieldsPerRecord_ = n; }
  const std::string& separators() const { return separators_; }
  void setSeparators(const std::string& text);
  bool loaded() const { return loaded_; }
  bool matchedAutomatically() const { return matchedAutomatically_; }
  // A link made by hand.
  void clearMatchedAutomatically() { matchedAutomatically_ = false; }

 private:
  void passOptions(ImportColumns* columns) const;
  // "NItems", and the item of every mapped entry (given its heading).
  void saveEntries(
      MappingSection* section, ImportColumns* columns,
      const std::function<std::string(const MappingEntry&, const std::string&)>& item) const;

  FormatFile* formatFile_;
  int references_ = 1;
  std::vector<MappingEntry> entries_;
  bool headings_ = false;
  bool oneLinePerRecord_ = true;
  int fieldsPerRecord_ = 0;
  std::string separators_ = ",";
  bool loaded_ = false;
  bool matchedAutomatically_ = false;
};

}  // namespace norvane
