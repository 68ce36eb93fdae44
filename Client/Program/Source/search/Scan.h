#pragma once
// A record set: the records a selection level of a record window or an
// automation Records object shows, in order, for browsing, counting,
// finding a record's position and following records that are added,
// deleted or restored while the set is shown. Its source is a record
// bitmap walked in record-number order, a bitmap with an order cursor whose
// keys list the same records in a sequence's order, or a colour's tag list
// of an open database.
//
// The set keeps a walker (the record number at cachedPosition, or the
// order cursor's current entry) so that moving to a nearby position is
// cheap; an order cursor may be shared, and a set trusts its position on
// it only while the cursor's positionOwner is the set itself.
//
// REQUIRES: the UI thread; the global list is not locked.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/Status.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class WorkspaceItemReader;
class WorkspaceItemWriter;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class IDESC;
class LFCB;

class Scan {
 public:
  static constexpr std::uint8_t kOrdered = 2;
  static constexpr std::uint8_t kTagList = 4;
  static constexpr std::uint32_t kNoticeLocated = 1;
  static constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
  // Change kinds: removed (0, -1), restored (1), added (2 from a window,
  // 3 elsewhere).
  static constexpr int kRemovedElsewhere = -1;
  static constexpr int kRemoved = 0;
  static constexpr int kRestored = 1;
  static constexpr int kAddedHere = 2;
  static constexpr int kAdded = 3;

  // New and empty (one use), at the head of the global list; null when
  // memory runs out.
  static Scan* create();
  static Scan* addRef(Scan* set);
  static void release(Scan* set);

  // Shows the bitmap, ordered by the cursor when one is given. The count.
  static std::uint32_t attach(Scan* set, IDESC* order, BMCB* bitmap);
  // Shows the database's tag list of the colour (black unless red). The
  // count.
  static std::uint32_t attachTags(Scan* set, LFCB* database, int colour = 0);
  static std::uint32_t count(const Scan* set) { return set != nullptr ? set->count_ : 0; }
  static BMCB* getBitmap(const Scan* set);
  // An independent copy; when a copy cannot be made, the set itself with
  // one use more.
  static Scan* duplicate(Scan* set);

  // The record numbers at positions position .. position + n - 1 (kNoRecord
  // where there is none). 0, or the walk's status (the position forgotten).
  [[nodiscard]] static Status getRecordNumbers(Scan* set, std::int32_t position, std::uint32_t n,
                                               std::uint32_t* out);
  // The position of the next (previous) record after (before) the walker
  // that is in the bitmap. 0; 30 none (unordered), 14 the end (ordered).
  [[nodiscard]] static Status nextInBitmap(Scan* set, const BMCB* bitmap, std::int32_t* position,
                                           bool forward);
  // 1 and its position (when asked) when the record is in the set, else 0.
  static int find(Scan* set, std::uint32_t record, std::int32_t* position);
  // 1 when the record at the position is in the bitmap (or no bitmap is
  // given); 0 when not or when the position cannot be read.
  static int positionInBitmap(Scan* set, const BMCB* bitmap, std::int32_t position);
  // A new bitmap of the positions of the set's records that are in the
  // bitmap: 1 when made, 0 when the bitmap is empty or memory runs out.
  static int positionsOf(Scan* set, const BMCB* bitmap, BMCB** out);
  // Ordered sets: keeps the order's entries whose positions are not in the
  // bitmap. On a failure the set is as it was.
  [[nodiscard]] static Status removePositions(Scan* set, const BMCB* positions);
  // Moves (or, without a source, sets) the records at the 1-based
  // positions first .. last into the destination.
  [[nodiscard]] static Status moveRange(BMCB* destination, BMCB* source, Scan* set,
                                        std::int32_t first, std::int32_t last);
  // The new position of an added record; -1 when it already belongs.
  static std::int32_t addRecord(Scan* set, std::uint32_t record);

  // The two steps of a change notice (see NoticeRecordChange).
  static std::int32_t locateChange(int kind, Scan* set, std::uint32_t record);
  static void applyChange(int kind, Scan* set, std::uint32_t record);
  static void replaceBitmap(Scan* set, BMCB* oldBitmap, BMCB* newBitmap);
  // Ordered sets: every ordered or tag-list set on the same cursor forgets
  // its position. The cursor (null for other sets).
  static IDESC* invalidateSharers(Scan* set);
  // Clears the located bit of every set (the start of a change notice).
  static void clearNotices();

  // Workspace item 7 (SelectionWorkspaceItems.cpp): count, the bitmap's
  // item, the order's item and the flags. The item id (0 for null).
  static std::int32_t writeItem(Scan* set, WorkspaceItemWriter* writer);
  // A new set over the restored bitmap and order, one use for the caller;
  // null for a missing or damaged item or a missing bitmap.
  static Scan* readItem(WorkspaceItemReader* reader, std::int32_t itemId);

  std::uint8_t flags() const { return flags_; }
  std::int32_t cachedPosition() const { return cachedPosition_; }
  std::int32_t pendingPosition() const { return pendingPosition_; }
  std::uint32_t noticeFlags() const { return noticeFlags_; }
  std::uint32_t useCount() const { return useCount_; }
  IDESC* cursor() const { return cursor_; }
  LFCB* database() const { return (flags_ & kTagList) != 0 ? database_ : nullptr; }
  // Entries the walker has stepped over since the set was made.
  std::uint64_t walkedEntries() const { return walked_; }
  Scan* next() const { return next_; }
  static Scan* first();

 private:
  Scan();
  ~Scan();
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  static void* thawItem(WorkspaceItemReader* reader, const std::uint8_t* data,
                        std::uint32_t length);
  bool walksCursor() const { return (flags_ & (kOrdered | kTagList)) != 0; }
  void releaseSource();
  void resetWalker();
  [[nodiscard]] Status walk(std::int64_t steps);
  [[nodiscard]] Status readRun(std::uint32_t* out, std::uint32_t n);
  std::uint32_t recordWidth() const;

  std::uint32_t useCount_ = 1;
  std::uint32_t count_ = 0;
  std::int32_t cachedPosition_ = -1;
  std::int32_t pendingPosition_ = -1;
  BMCB* bitmap_ = nullptr;                  // the source, unless a tag list
  LFCB* database_ = nullptr;                // the source of a tag list
  IDESC* cursor_ = nullptr;                 // ordered and tag-list sets
  std::uint32_t walkerRecord_ = kNoRecord;  // unordered sets
  std::uint32_t noticeFlags_ = 0;
  std::uint8_t flags_ = 0;
  std::uint8_t tagColour_ = 0;  // of a tag list
  std::uint64_t walked_ = 0;
  Scan* next_ = nullptr;
};

// A change notice for the sets that show a database: every set's located
// bit is cleared, each target's set locates the change and its window is
// told the position (1058 for removals, 1057 for restorations and
// additions; wParam kRecordChangeOne, the position as lParam), then each
// set applies it. 1058 with kRecordChangeBitmap carries a bitmap of the
// records that left instead.
inline constexpr std::uint32_t kMsgRecordAddedAt = 1057;
inline constexpr std::uint32_t kMsgRecordRemovedAt = 1058;
inline constexpr WParam kRecordChangeOne = 1;
inline constexpr WParam kRecordChangeBitmap = 2;
struct ChangeTarget {
  WindowHandle window = 0;
  Scan* set = nullptr;
};
void NoticeRecordChange(int kind, std::uint32_t record, const std::vector<ChangeTarget>& targets);
// The same for the record windows on the database (through the record
// windows' rings), each with the set of its current level.
void NoticeDatabaseChange(LFCB* database, int kind, std::uint32_t record);

namespace testing {
// Tests: the n-th fallible step of copying or rebuilding an order from
// now on fails as if memory ran out (0: none).
void FailScanStep(int n);
}  // namespace testing

}  // namespace norvane::selection
