#pragma once
// How the record windows of one database follow records that are deleted,
// undeleted or added: every window on the database keeps a chain of
// selection levels (the current one first, then its parents), each level
// over a record set; a change is located in each set once, each level's
// count changes once, the sets take the change, and then every window
// whose current level the change touched hears where (1057 one record
// added, 1058 with 1 one record removed, 1058 with 2 a bitmap of removed
// positions) and is redisplayed (1049). The sets change before the windows
// are told, so that a window reading its selection's count while it
// follows the change reads the count after it.
//
// Also the last deleted record, which every window of a database shares
// for Undo deletion, and the records that other users add, announced to
// the windows with message 1103.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// Change kinds of NoteRecordChange.
inline constexpr int kRecordRemoved = 0;
inline constexpr int kRecordRestored = 1;
inline constexpr int kRecordAddedHere = 2;
inline constexpr int kRecordAddedElsewhere = 3;

// The redisplay every touched window gets after a change.
inline constexpr std::uint32_t kRecordRedisplay = 1049;

// The record changed in the levels of every window on the window's
// database: kind 0 removed (all levels), 1 undeleted (all levels), 2 added
// by this window (base levels and the levels over this window's current
// set), 3 added elsewhere (base levels). Kind 1 makes every window forget
// its last deleted record; kind 0 with an available header makes it the
// last deleted record.
void NoteRecordChange(PerWindow* window, std::int32_t record, selection::RECHDR* header, int kind);

// A record the window deleted: it becomes the last deleted record (unless
// its header is unavailable) and leaves every level.
void NoteRecordDeleted(PerWindow* window, std::int32_t record, selection::RECHDR* header);

// The record leaves every level of every window on the window's database.
void RemoveRecordFromLevels(PerWindow* window, std::int32_t record);
// The records of the bitmap (the caller's) leave them; windows hear 1058
// with 2 and the positions the records had in their current selection.
void RemoveRecordsFromLevels(PerWindow* window, BMCB* records);

// Every window on the window's database takes the header (one use each;
// null: none) as its last deleted record.
void SetLastDeletedRecord(PerWindow* window, selection::RECHDR* header);
// This window alone forgets its last deleted record (1119).
void ForgetLastDeletedRecord(PerWindow* window);

// Automation added a record to a set: windows on the database whose
// current level shows that set count it and hear 1057. -1 and -2 do
// nothing.
void NoteRecordAddedToSet(LFCB* database, Scan* set, std::int32_t record);

// A new record the window saved: it joins the levels (kind 2), the window
// goes to it (1048 with 1 and the old count) and is redisplayed.
void ShowNewRecord(PerWindow* window, std::int32_t record);

// The records that other users added to the window's database since the
// last call: each is announced to every window of the database with 1103
// (database, record), and the server is told they were seen. Nothing
// while the private ini's [Network] "MonitorAddedRecords" (read once,
// default 1) is 0.
void TakeAddedRecords(PerWindow* window);
// What a window does with 1103 and a record: the record joins the base
// levels of the database's windows (kind 3); a record they hold already
// changes nothing.
void ShowAddedRecord(PerWindow* window, std::int32_t record);
// The database's conversation tells the windows on it (1103 with -1, for
// the idle pass) when the server reports records added.
void WatchAddedRecords(LFCB* database);

// Tests: "MonitorAddedRecords" is read again on the next use.
void ForgetMonitorAddedRecordsSetting();

}  // namespace norvane::windows
