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

Status RecordEdit::setFieldText(std::uint16_t field, std::u16string_view text) {
  if (!available()) return kStatusObjectMissing;
  RRecord* copy = record_->recordCopy;
  AttributedText* value = nullptr;
  const Status made = copy->newFieldValue(&value, field);
  if (made != kStatusOk) return made;
  const std::string bytes = copy->isUnicode() ? Utf16ToUtf8(text) : Utf16ToAnsiText(text);
  std::vector<TextCell> cells;
  cells.reserve(bytes.size());
  for (const char c : bytes)
    cells.push_back(MakeCell(static_cast<std::uint8_t>(c), kIndexedAttribute));
  if (value->setCells(cells.data(), static_cast<std::int32_t>(cells.size())) == 0) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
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
  if (copy->absorbValues() == kStatusOk) copy->dropAllFieldValues();
}

}  // namespace norvane
