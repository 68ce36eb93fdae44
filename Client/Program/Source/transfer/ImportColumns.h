#pragma once
// ImportColumns: a source of columns that a field mapping links to target
// fields: the columns of a comma-separated file, the fields of another
// record window, the columns of an external table. The mapping passes its
// options down (one record per line, headings in the first row, fields per
// record, the separators); the source answers with its column count, the
// headings and the cells of its data rows.
//
// Counted: made with one reference, released by every holder.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

namespace norvane {

class ImportColumns {
 public:
  // Column kinds.
  static constexpr int kTextColumn = 0;
  static constexpr int kPictureColumn = 1;
  static constexpr int kObjectColumn = 2;

  ImportColumns() = default;
  virtual ~ImportColumns() = default;
  ImportColumns(const ImportColumns&) = delete;
  ImportColumns& operator=(const ImportColumns&) = delete;

  void addRef() { ++references_; }
  void release() {
    if (--references_ == 0) delete this;
  }

  // The cells are UTF-8 (else Windows-1252).
  virtual bool isUtf8() = 0;
  // A data row's cell; empty when there is none.
  virtual std::string cellText(std::int32_t row, int column) = 0;
  virtual std::string heading(int column) = 0;
  virtual int columnCount() = 0;
  // The column whose heading is the name; -1 when none.
  virtual int findColumn(const std::string& name) = 0;
  virtual int columnKind(int column) {
    (void)column;
    return kTextColumn;
  }
  // Back to the first row.
  virtual void rewind() {}
  virtual void setOneLinePerRecord(bool flag) { oneLinePerRecord_ = flag; }
  // Empty means ",".
  virtual void setSeparators(const std::string& text) { separators_ = text.empty() ? "," : text; }

  void setHeadingFlag(bool flag) { headings_ = flag; }
  void setFieldsPerRecord(int n) { fieldsPerRecord_ = n; }
  bool oneLinePerRecord() const { return oneLinePerRecord_; }
  bool headings() const { return headings_; }
  int fieldsPerRecord() const { return fieldsPerRecord_; }
  const std::string& separators() const { return separators_; }

 private:
  int references_ = 1;
  bool oneLinePerRecord_ = true;
  bool headings_ = false;
  int fieldsPerRecord_ = 0;
  std::string separators_ = ",";
};

// The heading match of a file's columns: the characters compared in upper
// case, a blank in the heading matching only an underscore in the name.
// Leniently, a heading that goes on past the name with "_" (or a blank)
// and nothing but decimal digits matches too ("Notes_3" for "Notes", as a
// comma-separated export heads the lines of a field).
bool HeadingMatchesName(const std::string& heading, const std::string& name, bool lenient = false);

}  // namespace norvane
