// The tag lists of an open database: for each colour a tree of 3-byte
// record keys in the client's local data file and the number of its keys.
// They belong to the database's conversation but never reach the server.

#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/RecordKeyRuns.h"

namespace norvane {
namespace {

// Three bytes hold nothing above 0xFFFFFF, so record numbers are checked with RecordFitsKeyWidth
// before a key is made.
constexpr uint32_t kTagKeyWidth = 3;

// The cast holds because tagCursor, the one place here that stores a cursor, stores an IDESC.
selection::IDESC* cursorOf(const ROpenDataFile::TagList& list) {
  return static_cast<selection::IDESC*>(list.cursor);
}

}  // namespace

// Makes the tree on first use and returns the same cursor afterwards. For both colours it makes
// both and returns the red one.
selection::IDESC* ROpenDataFile::tagCursor(LLFCB* file, int colour) {
  if (colour == kBothTagColours) {
    tagCursor(file, kTagBlack);
    return tagCursor(file, kTagRed);
  }
  if (colour < 0 || colour > kTagRed) return nullptr;
  TagList& list = tags[colour];
  if (list.cursor == nullptr) {
    selection::IDESC* cursor = selection::IDESC::create(file);
    if (cursor == nullptr) return nullptr;
    // Keys carry no data. The widths are set before the cursor is stored, so other methods find it
    // ready for use.
    cursor->setWidths(kTagKeyWidth, 0);
    list.cursor = cursor;
    list.count = 0;
  }
  return cursorOf(list);
}

bool ROpenDataFile::hasTagCursor(int colour) const {
  return colour >= 0 && colour <= kTagRed && tags[colour].cursor != nullptr;
}

std::uint32_t ROpenDataFile::countTagged(const ROpenDataFile* file, int colour) {
  return file != nullptr && colour >= 0 && colour <= kTagRed ? file->tags[colour].count : 0;
}

Status ROpenDataFile::clearTags(int colour) {
  if (colour == kBothTagColours) {
    // Red is cleared even when black fails; black's failure is the one reported.
    const Status black = clearTags(kTagBlack);
    const Status red = clearTags(kTagRed);
    return black != kStatusOk ? black : red;
  }
  if (colour < 0 || colour > kTagRed || tags[colour].cursor == nullptr) return Status{colour};
  // Zeroed ahead of the freeing, so isTagged answers 0 from here on whatever freeTree returns. The
  // cursor itself stays in the list, so setTag can fill the tree again.
  tags[colour].count = 0;
  return selection::IDESC::freeTree(cursorOf(tags[colour]));
}

int ROpenDataFile::isTagged(std::uint32_t record, int colour) {
  // A count above 0 implies a cursor, so this test also keeps the seek below from using a null
  // one.
  if (colour < 0 || colour > kTagRed || tags[colour].count == 0 || record == 0xFFFFFFFFu) return 0;
  if (!RecordFitsKeyWidth(kTagKeyWidth, record)) return 0;
  uint8_t key[kTagKeyWidth];
  PutKeyNumber(kTagKeyWidth, key, record);
  return selection::IDESC::seek(cursorOf(tags[colour]), key, kTagKeyWidth, CompareBytes, nullptr,
                                nullptr, nullptr, nullptr) == kStatusOk
             ? 1
             : 0;
}

// Black is bit 0 and red bit 1: a record with both tags gives 3, one with red alone 2.
int ROpenDataFile::tagMask(std::uint32_t record) {
  return isTagged(record, kTagBlack) | (isTagged(record, kTagRed) << 1);
}

// The two flags choose the change. Both true sets the tag, both false removes it, add without keep
// toggles it, and keep without add leaves it as it is. A tag already as asked gives
// kStatusNothingToDo, and `state` receives 1 or 0 for tagged or not.
Status ROpenDataFile::setTag(ROpenDataFile* file, const TagChange& change) {
  if (file == nullptr) return kStatusObjectMissing;
  if (change.colour < 0 || change.colour > kTagRed || file->tags[change.colour].cursor == nullptr) {
    return kStatusNothingToDo;
  }
  if (!RecordFitsKeyWidth(kTagKeyWidth, change.record)) return kStatusRecordBeyondKeyWidth;
  TagList& list = file->tags[change.colour];
  selection::IDESC* cursor = cursorOf(list);
  uint8_t key[kTagKeyWidth];
  PutKeyNumber(kTagKeyWidth, key, change.record);
  // The seek also positions the cursor, and both updates below act at that position, so nothing
  // may move the cursor in between.
  Status st = selection::IDESC::seek(cursor, key, kTagKeyWidth, CompareBytes, nullptr, nullptr,
                                     nullptr, nullptr);
  if (st == kStatusAbsent) {
    if (change.state != nullptr) *change.state = change.addWhenAbsent ? 1 : 0;
    if (!change.addWhenAbsent) return kStatusNothingToDo;
    st = selection::IDESC::update(cursor, key, kTagKeyWidth, nullptr, 1);
    // The count follows successful updates alone, which keeps it equal to the number of keys in
    // the tree.
    if (st == kStatusOk) ++list.count;
    return st;
  }
  if (st != kStatusOk) return st;
  if (change.state != nullptr) *change.state = change.keepWhenPresent ? 1 : 0;
  if (change.keepWhenPresent) return kStatusNothingToDo;
  // Without a key, the update removes the entry on which the seek stopped.
  st = selection::IDESC::update(cursor, nullptr, 0, nullptr, 0);
  if (st == kStatusOk) --list.count;
  return st;
}

Status ROpenDataFile::setTagOfFirst(ROpenDataFile* file, const selection::BMCB* bitmap,
                                    bool addWhenAbsent, bool keepWhenPresent, int colour) {
  uint32_t record = selection::BMCB::kNoRecord;
  // Starting from kNoRecord, with the bitmap as its own mask, finds the first record. An empty or
  // null bitmap is a success with nothing done, and is tested before the file is.
  if (bitmap == nullptr || selection::BMCB::nextInMask(bitmap, bitmap, &record) != kStatusOk) {
    return kStatusOk;
  }
  if (file == nullptr) return kStatusObjectMissing;
  TagChange change;
  change.record = record;
  change.addWhenAbsent = addWhenAbsent;
  change.keepWhenPresent = keepWhenPresent;
  change.colour = colour;
  return setTag(file, change);
}

Status ROpenDataFile::restoreTagMask(std::uint32_t record, int mask) {
  Status st = kStatusOk;
  for (int colour = kTagBlack; colour <= kTagRed; ++colour) {
    TagChange change;
    change.record = record;
    change.colour = colour;
    // Equal flags force the tag to the wanted state whatever it was: mask 2 removes black and sets
    // red.
    change.addWhenAbsent = change.keepWhenPresent = (mask & (1 << colour)) != 0;
    // A colour already as asked is not a failure; the first real one is kept.
    const Status set = setTag(this, change);
    if (st == kStatusOk && set != kStatusOk && set != kStatusNothingToDo) st = set;
  }
  return st;
}

// Builds a new tree from the tags whose records are in the bitmap, instead of deleting the others
// one by one. With tags 2, 5 and 9 and a bitmap of 5 and 9, six bytes of keys are appended and the
// count becomes 2. A colour without a tree has nothing to drop and counts as success.
Status ROpenDataFile::keepTagsIn(const selection::BMCB* bitmap, int colour) {
  if (colour < 0 || colour > kTagRed || tags[colour].cursor == nullptr) return kStatusOk;
  selection::IDESC* old = cursorOf(tags[colour]);
  // The slot must be empty here, or tagCursor would return the old cursor and not make a new one.
  tags[colour].cursor = nullptr;
  tags[colour].count = 0;
  selection::IDESC* kept = tagCursor(old->file(), colour);
  // The old tree's keys come in order, so the kept ones are appended.
  std::vector<uint8_t> keys;
  old->clearPosition();
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  uint32_t run = 0;
  Status st = selection::IDESC::step(old, &key, &keyLength, nullptr, nullptr, 1, &run);
  while (st == kStatusOk) {
    // The `run` keys lie together from `key` on, three bytes apart; the next step moves past all
    // of them.
    for (uint32_t i = 0; i < run; ++i) {
      const uint8_t* entry = key + i * kTagKeyWidth;
      if (selection::BMCB::test(bitmap, KeyNumberAt(kTagKeyWidth, entry)) != 0) {
        keys.insert(keys.end(), entry, entry + kTagKeyWidth);
      }
    }
    st = selection::IDESC::step(old, &key, &keyLength, nullptr, nullptr, static_cast<int>(run),
                                &run);
  }
  // Tags that could not be kept are lost, and the caller is told so.
  Status appended = kStatusOk;
  if (kept != nullptr && !keys.empty()) {
    appended = selection::IDESC::appendFixedKeys(kept, kTagKeyWidth, keys.data(),
                                                 static_cast<uint32_t>(keys.size()));
    if (appended == kStatusOk) {
      // If appending fails, the count stays at the 0 set above and isTagged finds nothing.
      tags[colour].count = static_cast<std::uint32_t>(keys.size() / kTagKeyWidth);
    }
  }
  (void)selection::IDESC::freeTree(old);  // the old tree goes either way
  // Comes after freeTree, which still needs the cursor to reach the tree.
  selection::IDESC::release(old);
  return appended;
}

Status ROpenDataFile::keepTagsInBoth(const selection::BMCB* bitmap) {
  const Status black = keepTagsIn(bitmap, kTagBlack);
  const Status red = keepTagsIn(bitmap, kTagRed);
  return black != kStatusOk ? black : red;
}

// Each record in `records` becomes red, and those whose ordinal is not in `positions` become black
// too. The ordinal is the record's place in `records`, from 0: for records 4, 7 and 9 with
// position 1, record 7 is red alone while 4 and 9 get both colours. Both trees must exist already,
// since setTag answers kStatusNothingToDo without one and that ends the walk.
Status ROpenDataFile::setTagsFromBitmaps(const selection::BMCB* records,
                                         const selection::BMCB* positions) {
  (void)clearTags(kBothTagColours);  // the trees are made again below
  uint32_t ordinal = 0;
  for (uint32_t r = selection::BMCB::kNoRecord;
       selection::BMCB::nextInMask(records, records, &r) == kStatusOk; ++ordinal) {
    TagChange change;
    change.record = r;
    change.addWhenAbsent = true;
    change.colour = kTagRed;
    Status st = setTag(this, change);
    if (st == kStatusOk && selection::BMCB::test(positions, ordinal) == 0) {
      change.colour = kTagBlack;
      st = setTag(this, change);
    }
    // Stops at the first failure; the tags set so far remain.
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

}  // namespace norvane
