/*
 * Carries a record change into the selection levels of the record windows on one database, then
 * tells those windows. For a deletion, an undeletion or an addition, positions and counts are
 * worked out against the unchanged sets, the sets and any separate level bitmaps take the change,
 * and only then do messages go out. Additions reported by the server arrive in two steps: a
 * watcher prompts the windows, and TakeAddedRecords later has an announcer send each record
 * number, which ShowAddedRecord accepts only while it stands in g_announcing. That set and the
 * cached ini setting are shared by the whole file and have no lock.
 */
#include "Client/Program/Source/windows/RecordChangeNotices.h"

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using selection::RECHDR;

// Empty means the ini has not been read yet; MonitorAddedRecords fills it on first use, and
// resetting it forces another read.
std::optional<bool> g_monitorAdded;
// The records being announced with 1103, by database: a 1103 for any
// other record is not one the server reported.
std::set<std::pair<const LFCB*, std::int32_t>> g_announcing;

// The record windows on the database, in ring order.
std::vector<PerWindow*> WindowsOn(const LFCB* database) {
  std::vector<PerWindow*> out;
  // Without this test a null database would match every window that has none; WindowsLike relies
  // on the empty answer to fall back to the window alone.
  if (database == nullptr) return out;
  norvane::PerWindow* start = FirstWindow();
  // The windows form a ring, so the walk ends on coming back to the start. The comparison follows
  // the step because the start itself must be visited first; a null link ends the walk too.
  for (norvane::PerWindow* w = start; w != nullptr;) {
    if (w->getDatabase() == database) out.push_back(static_cast<PerWindow*>(w));
    w = w->nextWindow();
    if (w == start) break;
  }
  return out;
}

// The windows on the window's database; the window itself when it has no
// database (or is in no ring yet), so that its own levels still follow.
std::vector<PerWindow*> WindowsLike(PerWindow* window) {
  std::vector<PerWindow*> out = WindowsOn(window != nullptr ? window->database : nullptr);
  if (out.empty() && window != nullptr) out.push_back(window);
  return out;
}

bool IsBaseLevel(const Level* level) { return level->parent == nullptr; }

// Which levels a change of the kind concerns, seen from the window that
// made it.
bool Concerns(int kind, const Level* level, const Scan* ownSet) {
  if (kind == kRecordRemoved || kind == kRecordRestored) return true;
  // The set is compared by identity. A null ownSet cannot match here, because ChangeLevels skips
  // levels without a set before asking.
  if (kind == kRecordAddedHere) return IsBaseLevel(level) || level->records == ownSet;
  return IsBaseLevel(level);
}

void Redisplay(const std::vector<PerWindow*>& windows, const std::set<PerWindow*>& marked) {
  for (PerWindow* w : windows) {
    // The handle is tested once more, after the position messages have run the windows' own
    // handlers.
    if (marked.count(w) != 0 && w->window != 0) SendMessage(w->window, kRecordRedisplay, 0, 0);
  }
}

// Translates a change kind to the one Scan takes; kRecordAddedElsewhere has no case of its own and
// falls to the default, kAdded.
int ScanKind(int kind) {
  switch (kind) {
    case kRecordRemoved:
      return Scan::kRemoved;
    case kRecordRestored:
      return Scan::kRestored;
    case kRecordAddedHere:
      return Scan::kAddedHere;
    default:
      return Scan::kAdded;
  }
}

// A level's own bitmap may be another object than its set's; it follows
// the change as well.
void FollowInLevelBitmap(Level* level, std::uint32_t record, bool present) {
  BMCB* own = level->bitmap;
  // When the level shares its set's bitmap, applying the change to the set is enough, and setting
  // the bit here would be a second change to the same object.
  if (own == nullptr || own == Scan::getBitmap(level->records)) return;
  BMCB::forgetServerCopy(own);
  int state = present ? 1 : 0;
  // A failure is only traced: the level's count has already been changed by the callers at this
  // point.
  if (BMCB::setBit(own, record, &state) != kStatusOk) {
    TraceLog(1, 0, "Record %u not changed in a level's bitmap", static_cast<unsigned>(record));
  }
}

void ChangeLevels(PerWindow* window, std::int32_t record, int kind) {
  const std::vector<PerWindow*> windows = WindowsLike(window);
  const Scan* ownSet = window != nullptr && window->currentLevel != nullptr
                           ? window->currentLevel->records
                           : nullptr;
  const auto number = static_cast<std::uint32_t>(record);
  const int scanKind = ScanKind(kind);
  const bool adds = kind != kRecordRemoved;
  Scan::clearNotices();
  // Each set is located once, each level counted once.
  std::map<Scan*, std::int32_t> located;
  // Windows may reach the same Level object through their parent chains; without this set its
  // count would change once for each window that does.
  std::set<Level*> counted;
  std::vector<Level*> changed;
  for (PerWindow* w : windows) {
    for (Level* level = w->currentLevel; level != nullptr; level = level->parent) {
      if (level->records == nullptr || !Concerns(kind, level, ownSet)) continue;
      // A tag list follows the record's own tags, which the deleted mark
      // keeps and gives back: an undeleted record that was not tagged
      // must not be tagged now.
      if (kind == kRecordRestored && (level->records->flags() & Scan::kTagList) != 0 &&
          Scan::find(level->records, number, nullptr) == 0) {
        continue;
      }
      auto at = located.find(level->records);
      // The result is kept even when it is negative, so a set that the change does not touch is
      // not asked again for the next level over it.
      if (at == located.end()) {
        at = located.emplace(level->records, Scan::locateChange(scanKind, level->records, number))
                 .first;
      }
      // The insert runs only for a position of zero or more, so counted holds just the levels that
      // really changed. The window loop below depends on that to leave untouched windows alone.
      if (at->second < 0 || !counted.insert(level).second) continue;
      // A level of 12 records goes to 11 for a removal and to 13 for any other kind.
      level->recordCount += adds ? 1 : -1;
      changed.push_back(level);
    }
  }
  // Applied after the whole walk, so that every position above was located in a set that did not
  // yet hold the change.
  for (const auto& [set, position] : located) Scan::applyChange(scanKind, set, number);
  for (Level* level : changed) FollowInLevelBitmap(level, number, adds);
  // The windows follow once the sets hold the change.
  std::set<PerWindow*> marked;
  for (PerWindow* w : windows) {
    Level* current = w->currentLevel;
    if (current == nullptr || counted.count(current) == 0 || w->window == 0) continue;
    // A counted level had its set located above, so the lookup finds that entry and does not
    // create a zero one.
    const std::int32_t position = located[current->records];
    SendMessage(w->window, adds ? selection::kMsgRecordAddedAt : selection::kMsgRecordRemovedAt,
                selection::kRecordChangeOne, static_cast<LParam>(position));
    marked.insert(w);
  }
  Redisplay(windows, marked);
}

void HoldLastDeleted(PerWindow* w, RECHDR* header) {
  // The new use is taken before the old one is dropped; in the other order, passing the header
  // already held could free it while it is being stored.
  if (header != nullptr) RECHDR::addRef(header);
  if (w->lastDeletedHeader != nullptr) RECHDR::release(w->lastDeletedHeader);
  w->lastDeletedHeader = header;
  w->lastDeletedRecord = header != nullptr ? header->recordNumber : -1;
}

bool MonitorAddedRecords() {
  if (!g_monitorAdded) {
    g_monitorAdded = ReadIniInt("Network", "MonitorAddedRecords", 1, GetPrivateIniPath()) != 0;
  }
  return *g_monitorAdded;
}

// Announces each added record to the windows of the database.
class AddedRecordsAnnouncer final : public NotifySink2 {
 public:
  explicit AddedRecordsAnnouncer(LFCB* database) : database_(database) {}
  int notify(int record, int) override {
    if (record <= 0) return 0;
    // SendMessage returns only after the window has handled the message, so the entry stands
    // exactly while ShowAddedRecord may be called for it. With a posted message the entry would be
    // gone before the window looked.
    g_announcing.insert({database_, record});
    for (PerWindow* w : WindowsOn(database_)) {
      if (w->window != 0) {
        SendMessage(w->window, kRecordsAdded, reinterpret_cast<WParam>(database_),
                    static_cast<LParam>(record));
      }
    }
    g_announcing.erase({database_, record});
    return 0;
  }

 private:
  LFCB* database_;
};

// Tells the windows of the database that records were added; the idle
// pass takes them.
class AddedRecordsWatcher final : public NotifySink2 {
 public:
  explicit AddedRecordsWatcher(ROpenDataFile* file) : file_(file) {}
  int notify(int, int) override {
    // The databases are looked up at each report and matched by conversation, so the watcher holds
    // no database pointer and serves every database that shares the file at that moment.
    for (LFCB* d = LFCB::first(); d != nullptr; d = d->next()) {
      if (d->conversation != file_) continue;
      for (PerWindow* w : WindowsOn(d)) {
        if (w->window == 0) continue;
        // The -1 names no record, and ShowAddedRecord refuses it; the numbers come later through
        // TakeAddedRecords.
        SendMessage(w->window, kRecordsAdded, reinterpret_cast<WParam>(d), -1);
        RequestUpdate(w, 0);
      }
    }
    return 0;
  }

 private:
  ROpenDataFile* file_;
};

}  // namespace

// An undeletion clears the last deleted record of all the windows concerned, while a removal with
// a null or unavailable header leaves the former one in place. Either step comes before
// ChangeLevels, so handlers run by its messages already see the new state.
void NoteRecordChange(PerWindow* window, std::int32_t record, RECHDR* header, int kind) {
  if (record < 0) return;
  if (kind == kRecordRestored) {
    for (PerWindow* w : WindowsLike(window)) HoldLastDeleted(w, nullptr);
  } else if (kind == kRecordRemoved && header != nullptr && !RECHDR::isUnavailable(header)) {
    SetLastDeletedRecord(window, header);
  }
  ChangeLevels(window, record, kind);
}

void NoteRecordDeleted(PerWindow* window, std::int32_t record, RECHDR* header) {
  // The header is taken even for a negative record number, since that test is made only in
  // RemoveRecordFromLevels.
  if (header != nullptr && !RECHDR::isUnavailable(header)) SetLastDeletedRecord(window, header);
  RemoveRecordFromLevels(window, record);
}

void RemoveRecordFromLevels(PerWindow* window, std::int32_t record) {
  if (record < 0) return;
  ChangeLevels(window, record, kRecordRemoved);
}

// Does for many records what ChangeLevels does for one, but sends each window a single message
// with a bitmap of positions. The position bitmaps are made here, one for each set that holds any
// of the records, and released at the end.
void RemoveRecordsFromLevels(PerWindow* window, BMCB* records) {
  if (records == nullptr || BMCB::isEmpty(records)) return;
  const std::vector<PerWindow*> windows = WindowsLike(window);
  // The positions each set held the records at, before they go.
  std::map<Scan*, BMCB*> positions;
  std::set<Level*> counted;
  for (PerWindow* w : windows) {
    for (Level* level = w->currentLevel; level != nullptr; level = level->parent) {
      Scan* set = level->records;
      if (set == nullptr) continue;
      if (positions.count(set) == 0) {
        BMCB* at = nullptr;
        // A null entry records that the set holds none of the records, so it is neither asked
        // again nor changed below.
        positions[set] = Scan::positionsOf(set, records, &at) != 0 ? at : nullptr;
      }
      BMCB* at = positions[set];
      if (at == nullptr || !counted.insert(level).second) continue;
      // Only records found in the set count: if two of three given records are in it, the level
      // loses 2.
      level->recordCount -= static_cast<std::int32_t>(BMCB::countUpTo(at, BMCB::kNoRecord));
    }
  }
  std::vector<std::uint32_t> numbers;
  // The numbers are copied out before any set changes, so the removals below no longer read the
  // caller's bitmap.
  for (std::uint32_t n = BMCB::kNoRecord; BMCB::nextInMask(records, records, &n) == kStatusOk;) {
    numbers.push_back(n);
  }
  for (const auto& [set, at] : positions) {
    if (at == nullptr) continue;
    for (std::uint32_t n : numbers) {
      Scan::clearNotices();
      // Each record is located in the set as the earlier removals left it; the positions sent to
      // the windows are the ones gathered before any removal.
      if (Scan::locateChange(Scan::kRemoved, set, n) >= 0)
        Scan::applyChange(Scan::kRemoved, set, n);
    }
  }
  for (Level* level : counted) {
    for (std::uint32_t n : numbers) FollowInLevelBitmap(level, n, false);
  }
  std::set<PerWindow*> marked;
  for (PerWindow* w : windows) {
    Level* current = w->currentLevel;
    if (current == nullptr || counted.count(current) == 0 || w->window == 0) continue;
    // The bitmap is only lent for the length of the call, because it is released once all windows
    // have been told.
    SendMessage(w->window, selection::kMsgRecordRemovedAt, selection::kRecordChangeBitmap,
                reinterpret_cast<LParam>(positions[current->records]));
    marked.insert(w);
  }
  Redisplay(windows, marked);
  for (const auto& [set, at] : positions) BMCB::release(at);
}

void SetLastDeletedRecord(PerWindow* window, RECHDR* header) {
  for (PerWindow* w : WindowsLike(window)) HoldLastDeleted(w, header);
}

void ForgetLastDeletedRecord(PerWindow* window) {
  if (window != nullptr) HoldLastDeleted(window, nullptr);
}

void NoteRecordAddedToSet(LFCB* database, Scan* set, std::int32_t record) {
  if (record == -1 || record == -2 || set == nullptr) return;
  // The set takes the record itself here and gives the position back; a negative one ends the call
  // with no count changed and no window told.
  const std::int32_t position = Scan::addRecord(set, static_cast<std::uint32_t>(record));
  if (position < 0) return;
  std::set<Level*> counted;
  for (PerWindow* w : WindowsOn(database)) {
    Level* current = w->currentLevel;
    if (current == nullptr || current->records != set) continue;
    // Windows sharing one Level raise its count once, yet each of them still gets its own
    // messages. Parent levels are not walked.
    if (counted.insert(current).second) ++current->recordCount;
    if (w->window == 0) continue;
    SendMessage(w->window, selection::kMsgRecordAddedAt, selection::kRecordChangeOne, position);
    SendMessage(w->window, kRecordRedisplay, 0, 0);
  }
}

void ShowNewRecord(PerWindow* window, std::int32_t record) {
  // Read before the change raises it: with 12 records the window is sent 12, not 13. The window
  // must not be null.
  const std::int32_t before = SelectionCount(window);
  NoteRecordChange(window, record, nullptr, kRecordAddedHere);
  if (window->window != 0) {
    SendMessage(window->window, kRecordGoTo, 1, before);
    InvalidateRect(window->window, nullptr, false);
  }
}

void TakeAddedRecords(PerWindow* window) {
  if (!MonitorAddedRecords() || window == nullptr || window->database == nullptr) return;
  ROpenDataFile* file = window->database->conversation;
  if (file == nullptr) return;
  auto* announcer = new AddedRecordsAnnouncer(window->database);
  if (announcer == nullptr) return;
  (void)file->takeAddedRecords(announcer);
  // Drops this function's own use; the announcer is needed only while takeAddedRecords runs.
  announcer->release();
}

void ShowAddedRecord(PerWindow* window, std::int32_t record) {
  if (window == nullptr || record <= 0 || g_announcing.count({window->database, record}) == 0) {
    return;
  }
  NoteRecordChange(window, record, nullptr, kRecordAddedElsewhere);
}

void WatchAddedRecords(LFCB* database) {
  if (database == nullptr || database->conversation == nullptr) return;
  auto* watcher = new AddedRecordsWatcher(database->conversation);
  if (watcher == nullptr) return;
  database->conversation->setAddedRecordsListener(watcher);
  // The creating use is given up here, which leaves the watcher's life to the conversation it was
  // handed to.
  watcher->release();
}

void ForgetMonitorAddedRecordsSetting() { g_monitorAdded.reset(); }

}  // namespace norvane::windows
