/*
 * Turns the records of another window's set into the texts, headings and kinds of a grid of
 * columns. setSource takes the references and derives the column order and text kind that the
 * other methods index and read; until it has run there are no columns. cellText finds or starts
 * the fetch of a row's record through rowAt and answers at once with whatever has arrived. When a
 * fetch ends, the repaint callback makes the list ask again, and the same cached row then supplies
 * the text.
 */
#include "Client/Program/Source/transfer/WindowColumns.h"

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/transfer/ImportText.h"
#include "Client/Program/Source/transfer/SourceRecordFetch.h"

namespace norvane {
namespace {

constexpr std::uint16_t kColumnPictureBits = 0x480;
constexpr std::uint16_t kColumnObjectBits = 0xa0;
constexpr char kCellFailed[] = "*";
constexpr char kCellWaiting[] = "...";
// A new line shown in a cell: the middle dot, in the cells' own text kind.
constexpr char kMiddleDotWindows[] = "\xB7";
constexpr char kMiddleDotUtf8[] = "\xC2\xB7";

// UTF-8 continuation bytes have the top bits 10, so 0xB7 masked with 0xC0 gives 0x80, while a lead
// byte such as 0xC2 gives 0xC0.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

WindowColumns::WindowColumns(std::int32_t macroContext) : macroContext_(macroContext) {}

// Passing nulls drops the fetched rows and the three references through the same path that changes
// a source.
WindowColumns::~WindowColumns() { setSource(nullptr, nullptr, nullptr); }

HRESULT WindowColumns::setWindowByName(const char16_t* name) {
  HRESULT found = E_FAIL;
  PerWindow* window = RecordWindows().findWindowByName(macroContext_, name, &found);
  // A lookup can yield no window and still report success; the caller must get a failure in that
  // case too.
  if (window == nullptr) return FAILED(found) ? found : E_FAIL;
  setSource(window->getFormatFile(), window->getDatabase(), window->getScan());
  // Must follow setSource, which sets the position back to 0.
  current_ = window->getBrowsePosition();
  return S_OK;
}

void WindowColumns::setSource(FormatFile* formatFile, selection::LFCB* database,
                              selection::Scan* set) {
  // The cached rows hold fetches from the old database, so they go before its reference is
  // dropped.
  forgetRows();
  // The new reference is taken before the old one is released, here and for the database and the
  // set, so passing the object already held does not destroy it.
  if (formatFile != nullptr) formatFile->addRef();
  if (formatFile_ != nullptr) formatFile_->release();
  formatFile_ = formatFile;
  selection::LFCB::safeAddRef(database);
  selection::LFCB::safeRelease(database_);
  database_ = database;
  set = selection::Scan::addRef(set);
  selection::Scan::release(set_);
  set_ = set;
  current_ = 0;
  utf8_ = StoresUnicodeText(database_);
  order_ = SourceFieldOrder(formatFile_);
}

void WindowColumns::forgetRows() { rows_.clear(); }

// Returns the cached row or starts its fetch; null for a negative row, one past the set or a
// position without a record. Rows are allocated singly, so the pointer outlives growth of rows_,
// but not forgetRows. Nothing is evicted before the source changes.
WindowColumns::Row* WindowColumns::rowAt(std::int32_t row) {
  for (const std::unique_ptr<Row>& cached : rows_) {
    if (cached->row == row) return cached.get();
  }
  std::uint32_t number = selection::Scan::kNoRecord;
  if (row < 0 || selection::Scan::getRecordNumbers(set_, row, 1, &number) != kStatusOk ||
      number == selection::Scan::kNoRecord) {
    return nullptr;
  }
  auto entry = std::make_unique<Row>();
  entry->row = row;
  entry->fetch = std::make_unique<SourceRecordFetch>();
  SourceRecordFetch* fetch = entry->fetch.get();
  // Every field: the preview shows any column.
  (void)fetch->start(database_, number, {}, [this, fetch] {
    if (fetch->state() != COMMAND_PENDING && repaint_) repaint_();
  });
  rows_.push_back(std::move(entry));
  return rows_.back().get();
}

std::string WindowColumns::cellText(std::int32_t row, int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= order_.size()) return {};
  Row* entry = rowAt(row);
  if (entry == nullptr) return {};
  const HRESULT state = entry->fetch->state();
  if (FAILED(state)) return kCellFailed;
  const std::uint16_t field = order_[static_cast<std::size_t>(column)];
  // Asks for this field and not for the whole record, so a cell can show its text while other
  // fields are still on their way.
  if (!entry->fetch->hasField(field)) return kCellWaiting;
  selection::RECHDR* record = entry->fetch->record();
  std::int32_t count = 0;
  const TextCell* cells = record != nullptr && record->recordCopy != nullptr
                              ? record->recordCopy->fieldCells(field, &count)
                              : nullptr;
  std::string text;
  for (std::int32_t i = 0; cells != nullptr && i < count; ++i) {
    const std::uint8_t c = CellChar(cells[i]);
    // The characters 4 and 5 are the new lines; the other separators become a space.
    const std::string piece = c == 4 || c == 5     ? (utf8_ ? kMiddleDotUtf8 : kMiddleDotWindows)
                              : IsSeparatorChar(c) ? std::string(" ")
                                                   : std::string(1, static_cast<char>(c));
    // Pieces are added whole: at 98 bytes a two-byte middle dot no longer fits and the text ends
    // there.
    if (text.size() + piece.size() > kCellBytes) break;
    text += piece;
  }
  // A character cut at the limit is left out whole.
  if (utf8_ && text.size() == kCellBytes) {
    // Cells are single bytes, so a character can only be cut when the text fills all 99 bytes. If
    // byte 99 is 0xC3, the lead of a two-byte character, one byte of two is present and the text
    // shrinks to 98; a complete last character stays.
    std::size_t end = text.size();
    while (end > 0 && IsUtf8Continuation(text[end - 1])) --end;
    if (end > 0) {
      const auto lead = static_cast<unsigned char>(text[end - 1]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (text.size() - (end - 1) < length) text.resize(end - 1);
    }
  }
  return text;
}

std::string WindowColumns::heading(int column) {
  if (formatFile_ == nullptr || column < 0 || static_cast<std::size_t>(column) >= order_.size()) {
    return {};
  }
  const char* name = formatFile_->getFieldName(order_[static_cast<std::size_t>(column)]);
  return name != nullptr ? name : "";
}

int WindowColumns::findColumn(const std::string& name) {
  if (formatFile_ == nullptr) return -1;
  const std::uint16_t field = formatFile_->findField(name.c_str());
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if (order_[i] == field) return static_cast<int>(i);
  }
  return -1;
}

int WindowColumns::columnKind(int column) {
  if (formatFile_ == nullptr || column < 0 || static_cast<std::size_t>(column) >= order_.size()) {
    return kTextColumn;
  }
  const int field = order_[static_cast<std::size_t>(column)];
  const std::uint16_t bits = formatFile_->fieldAttributes(field);
  // Both bits of the mask must be set: 0x80 alone is a text field. Pictures are tested first
  // because a field with 0x4a0 would match the object mask as well.
  if (field == formatFile_->pictureField() || (bits & kColumnPictureBits) == kColumnPictureBits) {
    return kPictureColumn;
  }
  return (bits & kColumnObjectBits) == kColumnObjectBits ? kObjectColumn : kTextColumn;
}

}  // namespace norvane
