#pragma once
// RecordEdit: the edit operations of a record (RECHDR) that a save goes
// through, over the record's own copy (RRecord): a field's edit data, the
// record sent as a new record or as an update of the stored one, and the
// reset once it is saved. A record without a copy (the null record) has no
// edit object: available() is false and every operation refuses.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string_view>

#include "Client/Program/Source/search/RECHDR.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class FormatFile;
class IRConv;
class RecordSaveListener;
class RRECSAVE;

class RecordEdit {
 public:
  explicit RecordEdit(selection::RECHDR* record) : record_(record) {}

  bool available() const { return record_ != nullptr && record_->recordCopy != nullptr; }

  // The field's edit data becomes the bytes (in the database's encoding),
  // marked for the index: 0; 245 without an edit object; the record's
  // statuses of a field value (3 a merge item, 255).
  [[nodiscard]] Status setFieldData(std::uint16_t field, std::string_view bytes);
  // The same for a text, in the database's encoding (UTF-8 for a Unicode
  // database, else Windows-1252).
  [[nodiscard]] Status setFieldText(std::uint16_t field, std::u16string_view text);

  // The fields with edit data go to the engine in one C_RECORD_SAVE on the
  // database's conversation with the format file's: add as a new record
  // (the number the engine gives goes to the listener), update as record
  // recordNumber. 0 with the pending request in *out; 245 without an edit
  // object; else the record's send statuses (255, 242).
  [[nodiscard]] Status add(RRECSAVE** out, IRConv* database, RecordSaveListener* listener,
                           IRConv* formatFile);
  [[nodiscard]] Status update(RRECSAVE** out, std::int32_t recordNumber, IRConv* database,
                              RecordSaveListener* listener, IRConv* formatFile);

  // After a save: what was sent becomes the record's stored data and the
  // edit data goes, so that the record reads what the engine now holds.
  void reset(FormatFile* formatFile);

 private:
  selection::RECHDR* record_;
};

}  // namespace norvane
