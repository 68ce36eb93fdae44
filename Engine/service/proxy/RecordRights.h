#pragma once
// What record editing, saving and deleting share: the profile rights they
// test, the notices a save sends, and giving up an edit.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {
class FmtFileRef;
}

namespace norvane::engine {

class ProxyLFCB;
class ProxyRECHDR;

// Bits of the profile's rights word.
enum class RecordRight : uint32_t {
  kAdd = 1 | 2,
  kChange = 4 | 8,
  kDelete = 16 | 32,
};

// 0 when the profile grants the right, else 35. A profile that was not
// admitted (locked) grants nothing; no profile at all (a data-file
// conversation without a format file, or a format file that has no
// profiles) grants everything.
Status CheckRecordRight(const FmtFileRef* profile, RecordRight right);
// The same for any bits of the option word (0 when one of them is set).
Status CheckProfileOption(const FmtFileRef* profile, uint32_t bits);
// The profile of the format file linked to the data-file conversation, or
// null.
const FmtFileRef* LinkedProfile(const ProxyLFCB& database);

// After a save through the data-file conversation: a record was added under
// this number, or an existing one changed.
void OnRecordAdded(ProxyLFCB& database, uint32_t record);
void OnRecordChanged(ProxyLFCB& database, uint32_t record);

// C_RECORD_EDIT_STOP, and the end of a record-header conversation: when
// this conversation took the record for editing, clears its editing marks
// and takes the number out of the edit list of this client's data-file
// conversation on the file, if that still lives.
void StopRecordEdit(ProxyRECHDR& header);
// StopRecordEdit for every record-header conversation that took its record
// through this data-file conversation, as the conversation ends.
void StopRecordEditsThrough(const ProxyLFCB& database);

// Registers C_NUMBERING_EDIT and C_NUMBERING_SAVE; C_RECORD_EDIT_START,
// C_RECORD_EDIT_STOP and C_RECORD_MARK_DELETED.
void RegisterNumberingCommands();
void RegisterRecordEditCommands();

}  // namespace norvane::engine
