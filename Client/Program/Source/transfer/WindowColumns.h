#pragma once
// WindowColumns: the fields of another record window as the columns of a
// field mapping. The columns are the positions in the source format
// file's field order; their headings are the field names. The mapping
// page's preview asks for cells: each row's record is fetched with all
// its fields when first asked for, and until its data arrive a cell shows
// "..."; then the field's text, new lines as middle dots.
//
// Counted (ImportColumns). REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/ImportColumns.h"
#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
class SourceRecordFetch;
namespace selection {
class LFCB;
class Scan;
}  // namespace selection

class WindowColumns final : public ImportColumns {
 public:
  // The most bytes of a cell's text.
  static constexpr std::size_t kCellBytes = 99;

  // Windows are found among those the macro context sees (0: all).
  explicit WindowColumns(std::int32_t macroContext = 0);
  ~WindowColumns() override;

  // Takes the database, format file and current record set of the record
  // window of that name: S_OK, or the lookup's failure (nothing changed).
  [[nodiscard]] HRESULT setWindowByName(const char16_t* name);
  // The same from what is at hand (references taken); the rows fetched so
  // far are forgotten.
  void setSource(FormatFile* formatFile, selection::LFCB* database, selection::Scan* set);
  // Called when a row's record has arrived (the list is painted again).
  void setRepaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }

  bool isUtf8() override { return utf8_; }
  // "*" for a row whose record failed, "..." while the field's data have
  // not arrived; empty past the set's last row.
  std::string cellText(std::int32_t row, int column) override;
  std::string heading(int column) override;
  int columnCount() override { return static_cast<int>(order_.size()); }
  int findColumn(const std::string& name) override;
  int columnKind(int column) override;

  FormatFile* formatFile() const { return formatFile_; }
  selection::LFCB* database() const { return database_; }
  selection::Scan* records() const { return set_; }
  // The window's current record position when it was taken by name.
  std::int32_t currentPosition() const { return current_; }

 private:
  struct Row {
    std::int32_t row = 0;
    std::unique_ptr<SourceRecordFetch> fetch;
  };

  Row* rowAt(std::int32_t row);
  void forgetRows();

  std::int32_t macroContext_;
  FormatFile* formatFile_ = nullptr;
  selection::LFCB* database_ = nullptr;
  bool utf8_ = false;
  selection::Scan* set_ = nullptr;
  std::int32_t current_ = 0;
  std::vector<std::uint16_t> order_;
  std::vector<std::unique_ptr<Row>> rows_;
  std::function<void()> repaint_;
};

}  // namespace norvane
