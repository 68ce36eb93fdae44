/*
 * Changes the fields of a record's local copy and sends the copy to the database, as a new record
 * or over an existing one. Each operation first checks available(), because all of them reach
 * through record_ to its recordCopy.
 */
#include "Client/Program/Source/frame/requests/RecordEdit.h"

#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Text that the index takes, as typed text is unless marked otherwise.
constexpr std::uint8_t kIndexedAttribute = 2;

}  // namespace

Status RecordEdit::setFieldData(std::uint16_t field, std::string_view bytes) {
  if (!available()) return kStatusObjectMissing;
  AttributedText* value = nullptr;
  const Status made = record_->recordCopy->newFieldValue(&value, field);
  if (made != kStatusOk) return made;
  std::vector<TextCell> cells;
  cells.reserve(bytes.size());
  for (const char c : bytes) {
    // One cell for each byte. The cast keeps bytes from 0x80 up from turning negative where char
    // is signed.
    cells.push_back(MakeCell(static_cast<std::uint8_t>(c), kIndexedAttribute));
  }
  return value->setCells(cells.data(), static_cast<std::int32_t>(cells.size())) != 0
             ? kStatusOk
             : kStatusOutOfMemory;
}

Status RecordEdit::setFieldText(std::uint16_t field, std::u16string_view text) {
  // Checked here as well as in setFieldData, since isUnicode() reads the copy before that call.
  if (!available()) return kStatusObjectMissing;
  // In a Unicode copy U+00E9 becomes the bytes C3 A9 and so two cells.
  return setFieldData(field,
                      record_->recordCopy->isUnicode() ? Utf16ToUtf8(text) : Utf16ToAnsiText(text));
}

Status RecordEdit::add(RRECSAVE** out, IRConv* database, RecordSaveListener* listener,
                       IRConv* formatFile) {
  *out = nullptr;
  if (!available()) return kStatusObjectMissing;
  return record_->recordCopy->saveAsNew(out, database, listener, formatFile);
}

Status RecordEdit::update(RRECSAVE** out, std::int32_t recordNumber, IRConv* database,
                          RecordSaveListener* listener, IRConv* formatFile) {
  *out = nullptr;
  if (!available()) return kStatusObjectMissing;
  return record_->recordCopy->save(out, database, listener, formatFile, recordNumber);
}

void RecordEdit::reset(FormatFile* formatFile) {
  (void)formatFile;
  if (!available()) return;
  RRecord* copy = record_->recordCopy;
  // The field values are dropped after absorbValues succeeds; if it fails they stay in place.
  if (copy->absorbValues() == kStatusOk) copy->dropAllFieldValues();
}

}  // namespace norvane
