/*
 * Searches, walks and changes an ordered tree of entries kept as blocks in an item store. Interior
 * blocks hold entries of their own with a child on either side, so an entry is stored once, in a
 * leaf or above. path_ keeps a block and a byte position for each level down to level_; the
 * position is the end of the current entry, and level_ -1 means unpositioned. Changes are built in
 * a work area and handed to storeBlock, which writes, splits or joins and carries the effect up
 * through the parents to storeRoot.
 */
#include "Engine/storage/shared/IndexCursor.h"

#include <cstring>
#include <new>
#include <vector>

#include "Engine/storage/shared/PageCache.h"

namespace norvane {

namespace {

bool SameAddress(TreeAddress a, TreeAddress b) {
  return a.offsetByte == b.offsetByte && (a.offsetByte == kAddressNone || a.sector == b.sector);
}

// Hands out pointers into the block the entry was parsed from, not copies, so they last no longer
// than that block's bytes. Any out pointer may be null.
void Emit(const TreeEntry& entry, uint32_t dataLength, const uint8_t** outKey,
          uint32_t* outKeyLength, const uint8_t** outData, uint32_t* outDataLength) {
  if (outKey != nullptr) *outKey = entry.key;
  if (outKeyLength != nullptr) *outKeyLength = entry.keyLength;
  if (outData != nullptr) *outData = entry.data;
  if (outDataLength != nullptr) *outDataLength = dataLength;
}

// A view of a block being built in a work area (its bytes are our own).
TreeBlockView WorkView(const TreeShape& shape, const uint8_t* bytes, uint32_t length) {
  TreeBlockView view;
  view.bytes = bytes;
  view.length = length;
  view.interior = bytes[0] != kTreeLeafHeader;
  view.headerBytes = shape.headerBytes(view.interior);
  return view;
}

}  // namespace

IndexCursor::IndexCursor(TreeItemStore* file, uint32_t flags)
    : temporary_((flags & kCursorTemporary) != 0),
      borrowed_((flags & kCursorBorrowed) != 0),
      file_(file) {}

IndexCursor::~IndexCursor() {
  // A destructor has no one to tell: a tree not freed stays unreachable
  // sectors until the file is compacted.
  if (temporary_) (void)deleteTree();
}

// The last use deletes the object, so a caller must not touch the cursor after its own release.
// For a temporary cursor this frees the tree too, through the destructor.
void IndexCursor::release() {
  if (--useCount_ == 0) delete this;
}

TreeShape IndexCursor::shape() const {
  TreeShape s;
  s.keyLength = keyLength_;
  s.dataLength = dataLength_;
  s.addressWidth = file_->addressWidth();
  return s;
}

// Turns an address into a checked block: no address reads as an empty leaf, an inline address is
// unpacked into a leaf, and any other is an item of the store. The first two are built in
// rootLeaf_ and the last shows the store's bytes, so the next read may overwrite a view. Code that
// still needs a block after reading another copies it first.
Status IndexCursor::readBlock(TreeAddress address, TreeBlockView* view) {
  const TreeShape s = shape();
  if (address.offsetByte == kAddressNone) {
    rootLeaf_[0] = kTreeLeafHeader;
    return ValidateTreeBlock(s, rootLeaf_, 1, view);
  }
  if (IsInlineOffsetByte(address.offsetByte)) {
    if (!file_->inlineLeaves()) return kStatusDamagedTreeBlock;
    return ValidateTreeBlock(s, rootLeaf_, InlineTreeLeaf(s.addressWidth, address, rootLeaf_),
                             view);
  }
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  const Status st = file_->readItem(address, false, &data, &length);
  if (st != kStatusOk) return st;
  return ValidateTreeBlock(s, data, length, view);
}

// Fetches the level's block again, as an earlier view may be gone, and checks the remembered
// position against it. A position before headerBytes or past length would lead the callers'
// arithmetic out of the block.
Status IndexCursor::readLevel(int level, TreeBlockView* view) {
  const Status st = readBlock(path_[level].block, view);
  if (st != kStatusOk) return st;
  const uint32_t position = path_[level].position;
  if (position > view->length || position < view->headerBytes) return kStatusTreeTooDeep;
  return kStatusOk;
}

// Positions the cursor at the root block's first entry or its end.
Status IndexCursor::startAtRoot(bool atEnd, TreeBlockView* view) {
  const Status st = readBlock(root_, view);
  if (st != kStatusOk) return st;
  level_ = 0;
  path_[0].block = root_;
  path_[0].position = atEnd ? view->length : view->headerBytes;
  return kStatusOk;
}

// Goes one level down to child, at its first entry or its end.
Status IndexCursor::descendInto(TreeAddress child, bool toEnd, TreeBlockView* view) {
  // Tested before path_[level_ + 1] is touched; it also ends a descent through damaged blocks
  // whose pointers form a loop.
  if (level_ + 1 >= kTreeMaxLevels) return kStatusTreeTooDeep;
  const Status st = readBlock(child, view);
  if (st != kStatusOk) return st;
  ++level_;
  path_[level_].block = child;
  path_[level_].position = toEnd ? view->length : view->headerBytes;
  return kStatusOk;
}

// Moves a position at a block's first entry up to the ancestor entry it
// stands for; level_ -1 when nothing precedes it.
Status IndexCursor::normalize() {
  // The first position in a child and the position after the parent's entry to its left are the
  // same place. The parent's path position already stands there, so climbing only lowers level_.
  // With a leaf position of 1 and a parent position just after entry E, one turn makes E current.
  while (level_ >= 0) {
    TreeBlockView block;
    const Status st = readLevel(level_, &block);
    if (st != kStatusOk) return st;
    if (path_[level_].position > block.headerBytes) return kStatusOk;
    --level_;
  }
  return kStatusOk;
}

namespace {

// Copies the key of the entry that starts at start (a validated block's).
void KeepSeparator(const TreeShape& shape, const TreeBlockView& block, uint32_t start,
                   DescentBounds::Separator* separator) {
  const uint8_t* key = block.bytes + start;
  uint32_t length = shape.keyLength;
  if (length == 0) length = *key++;
  separator->present = true;
  separator->length = length;
  std::memcpy(separator->key, key, length);
}

// The tree's comparison; byte order (the term trees') compared here, as
// CompareBytes would, without a call: separators differ mostly in their
// first bytes.
int CompareSeparator(TreeCompare compare, const DescentBounds::Separator& separator,
                     const uint8_t* key, uint32_t length) {
  if (compare != CompareBytes) return compare(separator.key, separator.length, key, length);
  const uint32_t common = separator.length < length ? separator.length : length;
  for (uint32_t i = 0; i < common; ++i) {
    if (separator.key[i] != key[i]) return separator.key[i] < key[i] ? -1 : 1;
  }
  return separator.length < length ? -1 : (separator.length > length ? 1 : 0);
}

}  // namespace

// Finds the deepest block of the last descent that must still cover the key, so that the levels
// above it need no reading. A level is accepted while the key lies strictly between the separators
// around the child taken there. With d and m around the child at level 1 and f and h around the
// one at level 2, key g starts at level 2, key k at level 1 and key p at level 0.
int IndexCursor::boundedStart(const DescentBounds& bounds, const uint8_t* key, uint32_t length,
                              TreeCompare compare, bool* mayBeLast) const {
  *mayBeLast = true;
  // The path must be the one the bounds were recorded on: the cursor still
  // in its last block (a step out of it moves level_ or that block).
  if (bounds.levels <= 1 || level_ != bounds.levels - 1 || !SameAddress(root_, bounds.root) ||
      !SameAddress(path_[level_].block, bounds.last)) {
    return 0;
  }
  // The ranges nest: the deepest separator seen so far on either side is
  // the tightest bound. A key equal to a separator lies in the block that
  // holds it, above.
  const DescentBounds::Separator* upper = nullptr;
  int start = 0;
  for (int level = 1; level < bounds.levels; ++level) {
    const DescentBounds::Separator& below = bounds.below[level - 1];
    const DescentBounds::Separator& above = bounds.above[level - 1];
    if (below.present && CompareSeparator(compare, below, key, length) >= 0) break;
    if (above.present) {
      upper = &above;
      // Leaving here keeps *mayBeLast as the last accepted level set it: upper already names this
      // level's separator, but the search will not enter the child it bounds.
      if (CompareSeparator(compare, above, key, length) <= 0) break;
    }
    // A separator above the child on any accepted level follows the whole subtree, so the key's
    // place cannot then be the end of the tree.
    start = level;
    *mayBeLast = upper == nullptr;
  }
  return start;
}

// Leaves the path at the key or, if it is missing, at the place in a leaf where it would go.
// nextPlace_ records whether the following entry lies in the same block, elsewhere or nowhere.
// entry is filled only when the key is found, and on an empty tree block is not filled either.
Status IndexCursor::descendTo(const uint8_t* key, uint32_t length, TreeCompare compare,
                              TreeBlockView* block, TreeEntry* entry, DescentBounds* bounds) {
  bool mayBeLast = true;
  const int start = bounds != nullptr ? boundedStart(*bounds, key, length, compare, &mayBeLast) : 0;
  // Cleared before the first read, so boundedStart refuses the bounds after a descent that failed.
  // The separators recorded above start stay, since they still enclose the key.
  if (bounds != nullptr) bounds->levels = 0;
  level_ = -1;
  if (root_.offsetByte == kAddressNone) {
    nextPlace_ = kNextNone;
    return kStatusAbsent;
  }
  const TreeShape s = shape();
  TreeAddress address = start > 0 ? path_[start].block : root_;
  Status result = kStatusAbsent;
  for (int level = start;; ++level) {
    if (level >= kTreeMaxLevels) return kStatusTreeTooDeep;
    const Status st = readBlock(address, block);
    if (st != kStatusOk) return st;
    const TreeSearchResult found = SearchTreeBlock(s, *block, key, length, compare);
    path_[level].block = address;
    if (found.found) {
      *entry = TreeEntryAt(s, *block, found.place);
      path_[level].position = entry->end;
      level_ = level;
      if (block->interior) {
        nextPlace_ = kNextElsewhere;
      } else {
        nextPlace_ =
            entry->end < block->length ? kNextInBlock : (mayBeLast ? kNextNone : kNextElsewhere);
      }
      result = kStatusOk;
      break;
    }
    // With the position at the place of a missing key, the entry before it is the current one:
    // step with 0 answers that entry, and with 1 the next greater one.
    path_[level].position = found.place;
    if (!block->interior) {
      level_ = level;
      nextPlace_ =
          found.place < block->length ? kNextInBlock : (mayBeLast ? kNextNone : kNextElsewhere);
      break;
    }
    if (bounds != nullptr) {
      // The entries on either side of the child taken bound its subtree.
      bounds->below[level].present = false;
      bounds->above[level].present = false;
      if (found.place > block->headerBytes)
        KeepSeparator(s, *block, found.before, &bounds->below[level]);
      if (found.place < block->length) KeepSeparator(s, *block, found.place, &bounds->above[level]);
    }
    if (found.place < block->length) mayBeLast = false;
    address = TreeChildBefore(s, *block, found.place);
  }
  if (bounds != nullptr) {
    bounds->levels = level_ + 1;
    bounds->root = root_;
    bounds->last = path_[level_].block;
  }
  return result;
}

// For a missing key this gives kStatusAbsent and leaves the out values alone, but the cursor has
// still moved to the key's place, from where step can go on.
Status IndexCursor::seek(const uint8_t* key, uint32_t length, TreeCompare compare,
                         const uint8_t** outKey, uint32_t* outKeyLength, const uint8_t** outData,
                         uint32_t* outDataLength) {
  TreeBlockView block;
  TreeEntry entry;
  const Status st = descendTo(key, length, compare, &block, &entry);
  if (st == kStatusOk) Emit(entry, dataLength_, outKey, outKeyLength, outData, outDataLength);
  return st;
}

// Combines a search with a step inside the block already read. A found entry is answered itself
// when after is false; otherwise the answer is the next entry, provided the search ended in a leaf
// that holds one. If not, *stepped stays false and the caller needs step to get there. The status
// speaks of the search alone, so kStatusAbsent can come with an entry.
Status IndexCursor::seekAndStep(const uint8_t* key, uint32_t length, TreeCompare compare,
                                bool after, bool* stepped, const uint8_t** outKey,
                                uint32_t* outKeyLength, const uint8_t** outData,
                                uint32_t* outDataLength, DescentBounds* bounds) {
  *stepped = false;
  TreeBlockView block;
  TreeEntry entry;
  const Status st = descendTo(key, length, compare, &block, &entry, bounds);
  if (st != kStatusOk && st != kStatusAbsent) return st;
  if (st == kStatusOk && !after) {
    // Step 0 answers the entry the position ends after: the one found.
    *stepped = true;
  } else if (level_ >= 0 && !block.interior && path_[level_].position < block.length) {
    // Step 1 from a leaf position before one of the leaf's entries.
    entry = TreeEntryAt(shape(), block, path_[level_].position);
    path_[level_].position = entry.end;
    *stepped = true;
  }
  if (*stepped) Emit(entry, dataLength_, outKey, outKeyLength, outData, outDataLength);
  return st;
}

// Moves n entries forwards, or backwards for a negative n, and answers the one reached; 0 answers
// the current entry again. *outRun counts the entries of fixed size that lie in the leaf from the
// answered one on in the direction of the step, itself included. It is 1 for an interior entry,
// for keys of varying length and for n of 0.
Status IndexCursor::step(const uint8_t** outKey, uint32_t* outKeyLength, const uint8_t** outData,
                         uint32_t* outDataLength, int n, uint32_t* outRun) {
  const TreeShape s = shape();
  TreeBlockView block;
  TreeEntry entry;
  Status st = kStatusOk;
  if (n == 0) {
    if (level_ < 0) return kStatusNoFurtherIndexEntry;
    st = normalize();
    if (st != kStatusOk) return st;
    if (level_ < 0) return kStatusNoFurtherIndexEntry;
    st = readLevel(level_, &block);
    if (st != kStatusOk) return st;
    entry = TreeEntryAt(s, block, TreeEntryStartBefore(s, block, path_[level_].position));
    Emit(entry, dataLength_, outKey, outKeyLength, outData, outDataLength);
    if (outRun != nullptr) *outRun = 1;
    return kStatusOk;
  }
  int remaining = n > 0 ? n : -n;
  while (remaining > 0) {
    st = n > 0 ? stepForward(&remaining, &block, &entry) : stepBackward(&remaining, &block, &entry);
    if (st != kStatusOk) {
      // Past either end the cursor becomes unpositioned, so a later step forwards starts at the
      // first entry and one backwards at the last.
      if (st == kStatusNoFurtherIndexEntry) level_ = -1;
      return st;
    }
  }
  Emit(entry, dataLength_, outKey, outKeyLength, outData, outDataLength);
  if (outRun != nullptr) {
    // For 6-byte entries in a leaf of 31 bytes, the entry from 7 to 13 gives (31 - 7) / 6 = 4
    // forwards and (13 - 1) / 6 = 2 backwards.
    const uint32_t size = s.fixedEntryBytes(false);
    if (block.interior || size == 0) {
      *outRun = 1;
    } else {
      *outRun =
          n > 0 ? (block.length - entry.start) / size : (entry.end - block.headerBytes) / size;
    }
  }
  return kStatusOk;
}

// Takes one step forwards and, in a leaf of fixed entries, the rest of the leaf with it. The
// cursor ends on the last entry of the run, so the next call goes on behind it. out->keys points
// into the block read and is not a copy.
Status IndexCursor::stepRun(CursorRun* out) {
  const TreeShape s = shape();
  TreeBlockView block;
  TreeEntry entry;
  int remaining = 1;
  const Status st = stepForward(&remaining, &block, &entry);
  if (st != kStatusOk) {
    if (st == kStatusNoFurtherIndexEntry) level_ = -1;
    return st;
  }
  out->keys = entry.key;
  out->keyLength = entry.keyLength;
  out->entryBytes = entry.keyLength + dataLength_;
  out->count = 1;
  const uint32_t size = s.fixedEntryBytes(false);
  if (!block.interior && size != 0) {
    // A validated leaf of fixed keys ends exactly after a whole entry.
    out->count = (block.length - entry.start) / size;
    path_[level_].position = entry.start + out->count * size;
  }
  return kStatusOk;
}

// Visits the tree in order without using path_, and leaves the cursor unpositioned. For leaves A,
// C and E below a root that holds B and D, the visits are A, B, C, D, E. A visit that answers
// false ends the walk with kStatusOk, so a caller who must know of it has to note it in context.
Status IndexCursor::walkRuns(bool (*visit)(void* context, const CursorRun& run), void* context) {
  level_ = -1;
  if (root_.offsetByte == kAddressNone) return kStatusOk;
  const TreeShape s = shape();
  const uint32_t leafEntry = s.fixedEntryBytes(false);
  // The interior blocks above the block being read, each a copy, with the
  // position after the entry passed there.
  struct Ancestor {
    uint8_t bytes[kTreeItemMaxBytes];
    TreeBlockView view;
    uint32_t position;
  };
  Ancestor ancestors[kTreeMaxLevels];
  int depth = 0;  // ancestors in use; the block read next is at this level
  TreeAddress address = root_;
  for (;;) {
    if (depth >= kTreeMaxLevels) return kStatusTreeTooDeep;
    TreeBlockView block;
    Status st = readBlock(address, &block);
    if (st != kStatusOk) return st;
    if (block.interior) {
      Ancestor& a = ancestors[depth];
      // Reading a child may overwrite this block's bytes, and its entries are needed again on the
      // way up; hence the copy, with the view pointed at it.
      std::memcpy(a.bytes, block.bytes, block.length);
      a.view = block;
      a.view.bytes = a.bytes;
      a.position = block.headerBytes;
      address = TreeChildBefore(s, a.view, a.position);
      ++depth;
      continue;
    }
    CursorRun run;
    run.keyLength = s.keyLength;
    run.entryBytes = s.keyLength + dataLength_;
    if (leafEntry != 0) {
      if (block.length > block.headerBytes) {
        run.keys = block.bytes + block.headerBytes;
        run.count = (block.length - block.headerBytes) / leafEntry;
        if (!visit(context, run)) return kStatusOk;
      }
    } else {
      for (uint32_t position = block.headerBytes; position < block.length;) {
        const TreeEntry entry = TreeEntryAt(s, block, position);
        run.keys = entry.key;
        run.keyLength = entry.keyLength;
        run.entryBytes = entry.keyLength + dataLength_;
        run.count = 1;
        if (!visit(context, run)) return kStatusOk;
        position = entry.end;
      }
    }
    // Up to the nearest ancestor with an entry left: that entry, then the
    // subtree after it.
    for (;;) {
      if (depth == 0) return kStatusOk;
      Ancestor& a = ancestors[depth - 1];
      // The position stands before the first entry not yet visited; at the end of the block its
      // whole subtree is done and the loop goes one ancestor up.
      if (a.position < a.view.length) {
        const TreeEntry entry = TreeEntryAt(s, a.view, a.position);
        a.position = entry.end;
        run.keys = entry.key;
        run.keyLength = entry.keyLength;
        run.entryBytes = entry.keyLength + dataLength_;
        run.count = 1;
        if (!visit(context, run)) return kStatusOk;
        address = TreeChildBefore(s, a.view, a.position);
        break;
      }
      --depth;
    }
  }
}

// One or more steps forwards (several at once inside a leaf of fixed keys).
Status IndexCursor::stepForward(int* remaining, TreeBlockView* block, TreeEntry* entry) {
  // An unpositioned cursor starts before the first entry, an interior position goes down to the
  // leftmost leaf on its right, and a finished leaf climbs to the nearest ancestor with an entry
  // left. *remaining drops by the entries passed, and step calls again until it is 0.
  const TreeShape s = shape();
  Status st;
  if (level_ < 0) {
    if (root_.offsetByte == kAddressNone) return kStatusNoFurtherIndexEntry;
    st = startAtRoot(false, block);
    if (st != kStatusOk) return st;
  }
  st = readLevel(level_, block);
  if (st != kStatusOk) return st;
  // From an interior position the subtree after the entry passed comes next.
  while (block->interior) {
    st = descendInto(TreeChildBefore(s, *block, path_[level_].position), false, block);
    if (st != kStatusOk) return st;
  }
  uint32_t position = path_[level_].position;
  if (position < block->length) {
    uint32_t take = 1;
    const uint32_t size = s.fixedEntryBytes(false);
    if (size != 0) {
      // Passes over take - 1 entries and answers the last one taken. With 6-byte entries, position
      // 1, length 31 and 3 steps left, 5 entries lie ahead, take is 3 and the position becomes 13;
      // the entry answered ends at 19.
      const uint32_t left = (block->length - position) / size;
      take = static_cast<uint32_t>(*remaining) < left ? static_cast<uint32_t>(*remaining) : left;
      position += (take - 1) * size;
    }
    *entry = TreeEntryAt(s, *block, position);
    path_[level_].position = entry->end;
    *remaining -= static_cast<int>(take);
    return kStatusOk;
  }
  while (level_ > 0) {
    --level_;
    st = readLevel(level_, block);
    if (st != kStatusOk) return st;
    // An ancestor's position is just after the entry left of the child gone through, so the entry
    // that starts there is the next in order.
    position = path_[level_].position;
    if (position < block->length) {
      *entry = TreeEntryAt(s, *block, position);
      path_[level_].position = entry->end;
      --*remaining;
      return kStatusOk;
    }
  }
  return kStatusNoFurtherIndexEntry;
}

// One or more steps backwards.
Status IndexCursor::stepBackward(int* remaining, TreeBlockView* block, TreeEntry* entry) {
  // Mirrors stepForward, with end as the boundary at which the wanted entry ends. normalize has to
  // come first: a position at the start of a block stands for an entry further up, and this block
  // then has no entry before it.
  const TreeShape s = shape();
  Status st;
  uint32_t end;
  if (level_ < 0) {
    if (root_.offsetByte == kAddressNone) return kStatusNoFurtherIndexEntry;
    st = startAtRoot(true, block);
    if (st != kStatusOk) return st;
    end = block->length;
  } else {
    st = normalize();
    if (st != kStatusOk) return st;
    if (level_ < 0) return kStatusNoFurtherIndexEntry;
    st = readLevel(level_, block);
    if (st != kStatusOk) return st;
    // The entry before the current one ends where the current one starts.
    end = TreeEntryStartBefore(s, *block, path_[level_].position);
    path_[level_].position = end;
  }
  // Inside an interior block the entry before lies at the end of the
  // subtree before the boundary.
  while (block->interior) {
    st = descendInto(TreeChildBefore(s, *block, end), true, block);
    if (st != kStatusOk) return st;
    end = block->length;
  }
  if (end > block->headerBytes) {
    uint32_t take = 1;
    const uint32_t size = s.fixedEntryBytes(false);
    if (size != 0) {
      // With 6-byte entries, end 31 and 3 steps left, 5 entries lie before; end becomes 31 - 12 =
      // 19, and the entry from 13 to 19 is answered.
      const uint32_t before = (end - block->headerBytes) / size;
      take =
          static_cast<uint32_t>(*remaining) < before ? static_cast<uint32_t>(*remaining) : before;
      end -= (take - 1) * size;
    }
    *entry = TreeEntryAt(s, *block, TreeEntryStartBefore(s, *block, end));
    path_[level_].position = end;
    *remaining -= static_cast<int>(take);
    return kStatusOk;
  }
  while (level_ > 0) {
    --level_;
    st = readLevel(level_, block);
    if (st != kStatusOk) return st;
    // This is already the end of the entry left of the child, which is the one wanted, so the path
    // needs no change.
    end = path_[level_].position;
    if (end > block->headerBytes) {
      *entry = TreeEntryAt(s, *block, TreeEntryStartBefore(s, *block, end));
      --*remaining;
      return kStatusOk;
    }
  }
  return kStatusNoFurtherIndexEntry;
}

// A deletion ignores key and data. The test on mode relies on the insert modes being numbered
// without gaps.
Status IndexCursor::update(const uint8_t* key, uint32_t keyLength, const uint8_t* data, int mode) {
  if (mode == kUpdateDelete) return deleteCurrent();
  if (mode < kUpdateInsertAfter || mode > kUpdateAppendInOrder) return kStatusObjectMissing;
  return insertEntries(key, keyLength, data, mode);
}

// Forms the stored bytes and leaves their place to placeEntries. With fixed keys and no data, one
// call may carry several keys end to end: a keyLength_ of 4 and a keyLength of 12 insert three.
// Nothing here compares keys, so the caller answers for the order.
Status IndexCursor::insertEntries(const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                                  int mode) {
  const TreeShape s = shape();
  // Size the entries and refuse what the work area cannot hold before
  // anything is read or changed. A single entry may later move up into an
  // interior block with a child pointer, so it is measured that way.
  uint32_t added;
  uint32_t interiorForm;
  if (keyLength_ != 0) {
    if (keyLength == 0 || keyLength % keyLength_ != 0) return kStatusItemTooLong;
    if (keyLength != keyLength_ && dataLength_ != 0) return kStatusItemTooLong;
    added = keyLength + dataLength_;
    interiorForm = keyLength_ + dataLength_ + s.addressWidth;
  } else {
    // Bounded before the sum, as 1 + 0xFFFFFFFF would wrap to 0 and could pass the size check.
    if (keyLength > kTreeItemMaxBytes) return kStatusItemTooLong;
    added = 1 + keyLength + dataLength_;
    interiorForm = added + s.addressWidth;
  }
  if (added > kTreeMaxAddedBytes || interiorForm > kTreeMaxAddedBytes) return kStatusItemTooLong;
  uint8_t entries[kTreeMaxAddedBytes];
  uint32_t filled = 0;
  if (keyLength_ == 0) entries[filled++] = static_cast<uint8_t>(keyLength);
  if (keyLength != 0) std::memcpy(entries + filled, key, keyLength);
  filled += keyLength;
  if (dataLength_ != 0) {
    if (data != nullptr) {
      std::memcpy(entries + filled, data, dataLength_);
    } else {
      std::memset(entries + filled, 0, dataLength_);
    }
  }
  return placeEntries(entries, added, mode);
}

// Adds entries that are already formed behind the last one. A level_ of -1 makes placeEntries take
// the end of the tree, so the caller must pass entries that sort after all those stored. Once the
// size is accepted and not 0, the cursor ends unpositioned, also on failure.
Status IndexCursor::appendRun(const uint8_t* entries, uint32_t bytes) {
  if (bytes > kTreeMaxAddedBytes) return kStatusItemTooLong;
  if (bytes == 0) return kStatusOk;
  level_ = -1;
  const Status st = placeEntries(entries, bytes, kUpdateAppendInOrder);
  level_ = -1;
  return st;
}

// Builds the tree from the bottom in one pass over formed, sorted entries. Leaves are filled from
// left to right and the entry between two of them is held back as a separator; each level above is
// made from the separators the same way until one block is enough. root_ is set only at the end,
// so a write that fails before then leaves the cursor with an empty tree.
Status IndexCursor::buildFromSorted(const uint8_t* entries, size_t bytes) {
  if (root_.offsetByte != kAddressNone) return kStatusExists;
  level_ = -1;
  if (bytes == 0) return kStatusOk;
  const TreeShape s = shape();
  const uint32_t width = s.addressWidth;
  const uint32_t fixed = keyLength_ != 0 ? keyLength_ + dataLength_ : 0;
  auto entryBytes = [&](size_t at) -> uint32_t {
    return fixed != 0 ? fixed : 1 + entries[at] + dataLength_;
  };
  if (fixed != 0) {
    if (fixed + width > kTreeBuildEntryMost || bytes % fixed != 0) return kStatusItemTooLong;
  } else {
    // Entries of varying length are walked one by one: each has to fit along with a child pointer,
    // and the last has to end exactly at bytes.
    for (size_t at = 0; at < bytes; at += entryBytes(at)) {
      if (entryBytes(at) + width > kTreeBuildEntryMost || at + entryBytes(at) > bytes)
        return kStatusItemTooLong;
    }
  }
  uint8_t block[kTreeWorkAreaBytes];
  block[0] = kTreeLeafHeader;
  if (1 + bytes <= kTreeBlockMaxBytes) {
    // One leaf: the root.
    std::memcpy(block + 1, entries, bytes);
    path_[0].block = root_;
    const Status st = storeRoot(block, static_cast<uint32_t>(1 + bytes));
    level_ = -1;
    return st;
  }
  // Each level's blocks as written, and the entries between them (their
  // starts in entries), which the level above holds.
  std::vector<TreeAddress> written;
  std::vector<size_t> separators;
  Status st = kStatusOk;
  uint32_t length = 1;
  try {
    // The leaves hold runs of the entries as they lie. An entry that does
    // not fit goes up, unless it is the last: a leaf with nothing after
    // the separator would be empty, so the full leaf's last entry goes up
    // in its place.
    size_t first = 0;
    size_t last = 0;
    auto writeLeaf = [&](size_t end) {
      std::memcpy(block + 1, entries + first, end - first);
      TreeAddress address;
      st = file_->writeItem(&address, block, static_cast<uint32_t>(1 + end - first));
      written.push_back(address);
    };
    for (size_t at = 0; at < bytes;) {
      const uint32_t size = entryBytes(at);
      if (length + size <= kTreeBlockMaxBytes) {
        last = at;
        length += size;
        at += size;
        continue;
      }
      // If a block held 20 bytes, three 6-byte entries would fill a leaf to 19. The fourth of five
      // goes up and the fifth starts the next leaf. The fourth of four stays below: the third goes
      // up and the fourth forms the last leaf.
      const size_t raised = at + size == bytes ? last : at;
      writeLeaf(raised);
      if (st != kStatusOk) return st;
      separators.push_back(raised);
      first = at = raised + entryBytes(raised);
      length = 1;
    }
    writeLeaf(bytes);
    if (st != kStatusOk) return st;

    // The interior levels: a block holds its leftmost child, then each
    // separator with the child after it, up to the one that goes up.
    std::vector<TreeAddress> children;
    std::vector<size_t> items;
    for (;;) {
      // written has one address more than separators has entries, so item k lies between
      // children[k] and children[k + 1].
      items.swap(separators);
      children.swap(written);
      separators.clear();
      written.clear();
      auto open = [&](size_t child) {
        length = 0;
        block[length++] = s.interiorHeader();
        PackTreeAddress(width, block + length, children[child]);
        length += width;
      };
      auto write = [&]() {
        TreeAddress address;
        st = file_->writeItem(&address, block, length);
        written.push_back(address);
      };
      open(0);
      uint32_t beforeLast = length;
      for (size_t k = 0; k < items.size(); ++k) {
        const uint32_t size = entryBytes(items[k]);
        if (length + size + width > kTreeBlockMaxBytes) {
          size_t raised = k;
          // If the last item went up, the block opened after it would hold a child and no entry.
          // The item before it is taken off the full block and goes up instead, and the last one
          // is added to the new block below.
          if (k + 1 == items.size()) {
            raised = k - 1;
            length = beforeLast;
          }
          write();
          if (st != kStatusOk) return st;
          separators.push_back(items[raised]);
          open(raised + 1);
          if (raised == k) continue;
        }
        beforeLast = length;
        std::memcpy(block + length, entries + items[k], size);
        length += size;
        PackTreeAddress(width, block + length, children[k + 1]);
        length += width;
      }
      if (written.empty()) break;
      write();
      if (st != kStatusOk) return st;
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // The last level's only block is the root.
  path_[0].block = root_;
  st = storeRoot(block, length);
  level_ = -1;
  return st;
}

// Puts formed entries of added bytes (at most kTreeMaxAddedBytes) where
// insertEntries' mode places them.
Status IndexCursor::placeEntries(const uint8_t* entries, uint32_t added, int mode) {
  // New entries go into a leaf even when the cursor is on an interior entry: after it means the
  // start of the leftmost leaf on its right, before it the end of the rightmost leaf on its left.
  // Interior blocks receive entries when a block below them splits.
  const TreeShape s = shape();
  TreeBlockView block;
  Status st;
  if (level_ < 0) {
    // Not positioned: the entries go at the end of the tree.
    st = startAtRoot(true, &block);
    if (st != kStatusOk) return st;
    while (block.interior) {
      st = descendInto(TreeChildBefore(s, block, block.length), true, &block);
      if (st != kStatusOk) return st;
    }
  } else {
    if (mode == kUpdateInsertBefore) {
      st = normalize();
      if (st != kStatusOk) return st;
      if (level_ < 0) {
        // Before the first entry of the tree: the leftmost leaf's start.
        st = startAtRoot(false, &block);
        if (st != kStatusOk) return st;
      } else {
        st = readLevel(level_, &block);
        if (st != kStatusOk) return st;
        path_[level_].position = TreeEntryStartBefore(s, block, path_[level_].position);
      }
    }
    st = readLevel(level_, &block);
    if (st != kStatusOk) return st;
    const bool toEnd = mode == kUpdateInsertBefore;
    while (block.interior) {
      st = descendInto(TreeChildBefore(s, block, path_[level_].position), toEnd, &block);
      if (st != kStatusOk) return st;
    }
  }
  const uint32_t position = path_[level_].position;
  // Rebuilds the block in three pieces. With position 7, 6 added bytes and length 31, the old
  // bytes from 7 on move to 13 and the result has 37. The path position 13 makes the last entry
  // added the current one.
  uint8_t work[kTreeWorkAreaBytes];
  std::memcpy(work, block.bytes, position);
  std::memcpy(work + position, entries, added);
  std::memcpy(work + position + added, block.bytes + position, block.length - position);
  path_[level_].position = position + added;
  const bool fillLeft = mode == kUpdateAppendInOrder;
  return storeBlock(level_, work, block.length + added, false, fillLeft);
}

// Removes the current entry and makes the one before it current. In a leaf it is enough to close
// the gap and set the position to the removed entry's start; if that is the start of the leaf, the
// position now stands for an ancestor's entry, or for none.
Status IndexCursor::deleteCurrent() {
  if (level_ < 0) return kStatusAbsent;
  Status st = normalize();
  if (st != kStatusOk) return st;
  if (level_ < 0) return kStatusAbsent;
  const TreeShape s = shape();
  TreeBlockView block;
  st = readLevel(level_, &block);
  if (st != kStatusOk) return st;
  uint8_t work[kTreeWorkAreaBytes];
  const uint32_t end = path_[level_].position;
  const uint32_t start = TreeEntryStartBefore(s, block, end);
  if (!block.interior) {
    std::memcpy(work, block.bytes, start);
    std::memcpy(work + start, block.bytes + end, block.length - end);
    path_[level_].position = start;
    return storeBlock(level_, work, block.length - (end - start), true, false);
  }
  // An interior entry: its in-order successor, the first entry of the
  // leftmost leaf after it, is deleted from its leaf and then takes the
  // entry's place. Deleting the successor leaves the cursor on the entry
  // that preceded it, which is the one being replaced.
  st = descendInto(TreeChildBefore(s, block, end), false, &block);
  while (st == kStatusOk && block.interior) {
    st = descendInto(TreeChildBefore(s, block, block.headerBytes), false, &block);
  }
  if (st != kStatusOk) return st;
  if (block.length == block.headerBytes) return kStatusDamagedTreeBlock;
  const TreeEntry successor = TreeEntryAt(s, block, block.headerBytes);
  // Copied out before storeBlock, which may rewrite or move the block these bytes lie in.
  uint8_t moved[kTreeItemMaxBytes];
  const uint32_t movedLength = successor.end - successor.start;
  std::memcpy(moved, block.bytes + successor.start, movedLength);
  work[0] = block.bytes[0];
  std::memcpy(work + 1, block.bytes + successor.end, block.length - successor.end);
  st = storeBlock(level_, work, block.length - movedLength, true, false);
  if (st != kStatusOk) return st;

  // Storing the leaf may have split or joined blocks on the way up, so the entry to replace is
  // found anew: the position at the leaf's start leads normalize to it in whatever block now holds
  // it.
  st = normalize();
  if (st != kStatusOk) return st;
  if (level_ < 0) return kStatusDamagedTreeBlock;
  st = readLevel(level_, &block);
  if (st != kStatusOk) return st;
  const uint32_t oldEnd = path_[level_].position;
  const uint32_t oldStart = TreeEntryStartBefore(s, block, oldEnd);
  // A join may have brought the entry down into a leaf, where it has no child pointer. In an
  // interior block the old pointer stays and is put behind the moved entry.
  const uint32_t pointer = block.interior ? s.addressWidth : 0;
  if (block.length - (oldEnd - oldStart) + movedLength + pointer > kTreeWorkAreaBytes) {
    return kStatusItemTooLong;
  }
  uint32_t length = oldStart;
  std::memcpy(work, block.bytes, oldStart);
  std::memcpy(work + length, moved, movedLength);
  length += movedLength;
  std::memcpy(work + length, block.bytes + oldEnd - pointer, pointer);
  length += pointer;
  path_[level_].position = length;
  std::memcpy(work + length, block.bytes + oldEnd, block.length - oldEnd);
  length += block.length - oldEnd;
  st = storeBlock(level_, work, length, true, false);
  if (st != kStatusOk) return st;
  // The entry that preceded the deleted one becomes current.
  int one = 1;
  TreeEntry entry;
  return stepBackward(&one, &block, &entry);
}

// Splits a block that is too long, joins one that is too short with a neighbour, and writes the
// rest. Insertions pass joinAllowed false and deletions true, and splits and joins store the
// parent with the same value. The root has no neighbour and is not joined.
Status IndexCursor::storeBlock(int level, uint8_t* work, uint32_t length, bool joinAllowed,
                               bool fillLeft) {
  if (length > kTreeBlockMaxBytes) return splitBlock(level, work, length, joinAllowed, fillLeft);
  if (level > 0 && joinAllowed && length < kTreeJoinBelow) return joinBlock(level, work, length);
  return writeBlock(level, work, length);
}

// The store may give the item a new address. The parent's pointer to it, the width bytes just
// before the parent's path position, then has to change too. The parent keeps its length but may
// move in turn, so this repeats upwards until storeRoot sets root_.
Status IndexCursor::writeBlock(int level, const uint8_t* work, uint32_t length) {
  if (level == 0) return storeRoot(work, length);
  TreeAddress address = path_[level].block;
  Status st = file_->writeItem(&address, work, length);
  if (st != kStatusOk || SameAddress(address, path_[level].block)) return st;
  // The block moved: its parent's pointer follows.
  path_[level].block = address;
  TreeBlockView parent;
  st = readLevel(level - 1, &parent);
  if (st != kStatusOk) return st;
  uint8_t copy[kTreeItemMaxBytes];
  std::memcpy(copy, parent.bytes, parent.length);
  const uint32_t width = file_->addressWidth();
  PackTreeAddress(width, copy + path_[level - 1].position - width, address);
  return writeBlock(level - 1, copy, parent.length);
}

// An empty or inline address has no item in the store, so nothing is to be freed; for the others a
// write of no bytes frees the item.
Status IndexCursor::deleteItem(TreeAddress address) {
  if (!IsItemOffsetByte(address.offsetByte)) return kStatusOk;
  return file_->writeItem(&address, nullptr, 0);
}

// Gives the root the smallest form its content permits. An empty leaf becomes no address, an
// interior block without entries gives way to its only child, and a qualifying leaf is packed into
// the address itself if the store has inline leaves. In these three cases the old item is freed;
// otherwise the block is written as an item.
Status IndexCursor::storeRoot(const uint8_t* work, uint32_t length) {
  const TreeShape s = shape();
  const TreeBlockView view = WorkView(s, work, length);
  Status st;
  if (!view.interior && length == view.headerBytes) {
    st = deleteItem(root_);
    root_ = TreeAddress{};
    path_[0].block = root_;
    level_ = -1;
    return st;
  }
  if (view.interior && length == view.headerBytes) {
    // A root without entries: its only child takes its place.
    const TreeAddress child = UnpackTreeAddress(s.addressWidth, work + 1);
    st = deleteItem(root_);
    if (st != kStatusOk) return st;
    root_ = child;
    // The path loses its top level together with the tree, so the cursor still stands on the same
    // entry.
    for (int i = 0; i < level_; ++i) path_[i] = path_[i + 1];
    --level_;
    TreeBlockView block;
    st = readBlock(root_, &block);
    if (st != kStatusOk || block.interior || !file_->inlineLeaves() ||
        !TreeLeafQualifiesInline(s, block)) {
      return st;
    }
    uint8_t copy[kTreeItemMaxBytes];
    std::memcpy(copy, block.bytes, block.length);
    return storeRoot(copy, block.length);
  }
  if (file_->inlineLeaves() && TreeLeafQualifiesInline(s, view)) {
    st = deleteItem(root_);
    root_ = InlineTreeAddress(s, view);
    path_[0].block = root_;
    return st;
  }
  TreeAddress address = IsItemOffsetByte(root_.offsetByte) ? root_ : TreeAddress{};
  st = file_->writeItem(&address, work, length);
  if (st != kStatusOk) return st;
  root_ = address;
  path_[0].block = address;
  return kStatusOk;
}

// Keeps the path on the same entry once a block is divided; positions come in as they were in the
// undivided block. For a separator from 13 to 19 and a right header of 1, position 13 stays in the
// left part and position 25 becomes 25 - 19 + 1 = 7 in the right. Position 19 becomes 1, which
// means the separator itself, so at the cursor's own level level_ drops to the parent.
void IndexCursor::followSplit(int level, uint32_t separatorStart, uint32_t separatorEnd,
                              uint32_t rightHeader, TreeAddress left, TreeAddress right,
                              uint32_t parentLeft, uint32_t parentRight) {
  PathLevel& here = path_[level];
  if (here.position <= separatorStart) {
    here.block = left;
    path_[level - 1].position = parentLeft;
    return;
  }
  here.block = right;
  here.position = here.position - separatorEnd + rightHeader;
  path_[level - 1].position = parentRight;
  // On the separator itself: it is current in the parent now.
  if (level == level_ && here.position == rightHeader) level_ = level - 1;
}

// Divides an overlong block at one entry, which moves up into the parent; storeBlock may then have
// to split the parent as well. The left part keeps the block's item if it has one, and the right
// part gets a new item. fillLeft, set for appending in order, affects this block alone, as the
// parent is stored with false.
Status IndexCursor::splitBlock(int level, const uint8_t* work, uint32_t length, bool joinAllowed,
                               bool fillLeft) {
  const TreeShape s = shape();
  const uint32_t width = s.addressWidth;
  const TreeBlockView view = WorkView(s, work, length);
  TreeEntry separator;
  Status st = ChooseTreeSeparator(s, view, fillLeft, &separator);
  if (st != kStatusOk) return st;
  // Splitting the root makes the tree one level deeper, so the limit is checked before anything is
  // written.
  if (level == 0 && level_ + 1 >= kTreeMaxLevels) return kStatusTreeTooDeep;
  const uint32_t pointer = view.interior ? width : 0;
  const uint32_t separatorBytes = separator.end - separator.start - pointer;

  // The right part: a header, the separator's child as leftmost pointer
  // (interior), the entries after the separator.
  uint8_t right[kTreeWorkAreaBytes];
  uint32_t rightLength = 0;
  right[rightLength++] = work[0];
  std::memcpy(right + rightLength, work + separator.end - pointer, pointer);
  rightLength += pointer;
  std::memcpy(right + rightLength, work + separator.end, length - separator.end);
  rightLength += length - separator.end;
  TreeAddress rightAddress;
  st = file_->writeItem(&rightAddress, right, rightLength);
  if (st != kStatusOk) return st;
  TreeAddress leftAddress =
      IsItemOffsetByte(path_[level].block.offsetByte) ? path_[level].block : TreeAddress{};
  st = file_->writeItem(&leftAddress, work, separator.start);
  if (st != kStatusOk) return st;

  uint8_t parent[kTreeWorkAreaBytes];
  uint32_t parentLength;
  if (level == 0) {
    // A root split adds a level: a new root above the two halves.
    for (int i = level_; i >= 0; --i) path_[i + 1] = path_[i];
    ++level_;
    level = 1;
    parent[0] = s.interiorHeader();
    parentLength = 1 + width;
    // The old root item now holds the left half. With root_ left as it was, storeRoot would write
    // the new root over it.
    root_ = TreeAddress{};
    path_[0].block = root_;
    path_[0].position = parentLength;
  } else {
    TreeBlockView stored;
    st = readLevel(level - 1, &stored);
    if (st != kStatusOk) return st;
    std::memcpy(parent, stored.bytes, stored.length);
    parentLength = stored.length;
  }
  // Just after the pointer to the divided child. With place 5, 6 separator bytes and a width of 4,
  // the left address fills bytes 1 to 4, the separator 5 to 10 and the right address 11 to 14, and
  // what stood at 5 moves to 15.
  const uint32_t place = path_[level - 1].position;
  if (parentLength + separatorBytes + width > kTreeWorkAreaBytes) return kStatusItemTooLong;
  PackTreeAddress(width, parent + place - width, leftAddress);
  std::memmove(parent + place + separatorBytes + width, parent + place, parentLength - place);
  std::memcpy(parent + place, work + separator.start, separatorBytes);
  PackTreeAddress(width, parent + place + separatorBytes, rightAddress);
  parentLength += separatorBytes + width;
  // Done before the parent is stored, because a split, join or move of the parent works from the
  // path positions.
  followSplit(level, separator.start, separator.end, view.headerBytes, leftAddress, rightAddress,
              place, place + separatorBytes + width);
  return storeBlock(level - 1, parent, parentLength, joinAllowed, false);
}

// Lays the short block, a neighbour below the same parent and the parent's entry between them out
// as one. The result is stored as a single block if it fits and divided afresh if not. Where
// neither is possible, the short block is simply written as it is.
Status IndexCursor::joinBlock(int level, const uint8_t* work, uint32_t length) {
  const TreeShape s = shape();
  const uint32_t width = s.addressWidth;
  TreeBlockView stored;
  Status st = readLevel(level - 1, &stored);
  if (st != kStatusOk) return st;
  uint8_t parent[kTreeWorkAreaBytes];
  std::memcpy(parent, stored.bytes, stored.length);
  uint32_t parentLength = stored.length;
  const TreeBlockView parentView = WorkView(s, parent, parentLength);
  const uint32_t place = path_[level - 1].position;

  // The neighbour on the right, or on the left for the parent's last child,
  // and the parent's entry between the two.
  const bool withRight = place < parentLength;
  if (!withRight && place <= parentView.headerBytes) return writeBlock(level, work, length);
  const TreeEntry between =
      withRight ? TreeEntryAt(s, parentView, place)
                : TreeEntryAt(s, parentView, TreeEntryStartBefore(s, parentView, place));
  const TreeAddress neighbour =
      TreeChildBefore(s, parentView, withRight ? between.end : between.start);
  TreeBlockView other;
  st = readBlock(neighbour, &other);
  if (st != kStatusOk) return st;
  // Children of one parent lie at the same depth, so both are leaves or both are interior.
  if (other.bytes[0] != work[0]) return kStatusDamagedTreeBlock;
  uint8_t otherCopy[kTreeItemMaxBytes];
  std::memcpy(otherCopy, other.bytes, other.length);
  const uint32_t otherLength = other.length;

  const uint32_t betweenBytes = between.end - between.start - width;
  const uint8_t* first = withRight ? work : otherCopy;
  const uint32_t firstLength = withRight ? length : otherLength;
  const uint8_t* second = withRight ? otherCopy : work;
  const uint32_t secondLength = withRight ? otherLength : length;
  const uint32_t joinedLength = firstLength + betweenBytes + secondLength - 1;
  if (joinedLength > kTreeWorkAreaBytes) return writeBlock(level, work, length);

  // first's entries, the parent's entry, then second without its header
  // byte (its leftmost pointer, if any, becomes that entry's child).
  uint8_t joined[kTreeWorkAreaBytes];
  std::memcpy(joined, first, firstLength);
  std::memcpy(joined + firstLength, parent + between.start, betweenBytes);
  std::memcpy(joined + firstLength + betweenBytes, second + 1, secondLength - 1);
  // As the second part, the block's bytes from 1 on follow the neighbour and the entry between.
  // With an otherLength of 25 and 6 betweenBytes they start at 31, so position 7 becomes 25 + 6 +
  // 7 - 1 = 37.
  const uint32_t position =
      withRight ? path_[level].position : otherLength + betweenBytes + path_[level].position - 1;
  TreeAddress leftAddress = withRight ? path_[level].block : neighbour;
  TreeAddress rightAddress = withRight ? neighbour : path_[level].block;
  const uint32_t header = s.headerBytes(work[0] != kTreeLeafHeader);

  if (joinedLength <= kTreeBlockMaxBytes) {
    st = file_->writeItem(&leftAddress, joined, joinedLength);
    if (st != kStatusOk) return st;
    st = deleteItem(rightAddress);
    if (st != kStatusOk) return st;
    PackTreeAddress(width, parent + between.start - width, leftAddress);
    // Takes out the entry and the pointer behind it, which led to the block just freed. The parent
    // may now be short itself, so joining goes on upwards, and a root left without entries is
    // replaced by its child in storeRoot.
    std::memmove(parent + between.start, parent + between.end, parentLength - between.end);
    parentLength -= between.end - between.start;
    path_[level].block = leftAddress;
    path_[level].position = position;
    path_[level - 1].position = between.start;
    return storeBlock(level - 1, parent, parentLength, true, false);
  }

  // Too long for one block: share the entries out between the two again.
  const TreeBlockView joinedView = WorkView(s, joined, joinedLength);
  TreeEntry separator;
  if (ChooseTreeSeparator(s, joinedView, false, &separator) != kStatusOk) {
    return writeBlock(level, work, length);
  }
  const uint32_t pointer = work[0] != kTreeLeafHeader ? width : 0;
  const uint32_t separatorBytes = separator.end - separator.start - pointer;
  if (parentLength - betweenBytes + separatorBytes > kTreeWorkAreaBytes) {
    return writeBlock(level, work, length);
  }
  uint8_t right[kTreeWorkAreaBytes];
  uint32_t rightLength = 0;
  right[rightLength++] = joined[0];
  std::memcpy(right + rightLength, joined + separator.end - pointer, pointer);
  rightLength += pointer;
  std::memcpy(right + rightLength, joined + separator.end, joinedLength - separator.end);
  rightLength += joinedLength - separator.end;
  st = file_->writeItem(&rightAddress, right, rightLength);
  if (st != kStatusOk) return st;
  st = file_->writeItem(&leftAddress, joined, separator.start);
  if (st != kStatusOk) return st;

  uint8_t rebuilt[kTreeWorkAreaBytes];
  uint32_t rebuiltLength = between.start;
  std::memcpy(rebuilt, parent, between.start);
  PackTreeAddress(width, rebuilt + between.start - width, leftAddress);
  std::memcpy(rebuilt + rebuiltLength, joined + separator.start, separatorBytes);
  rebuiltLength += separatorBytes;
  PackTreeAddress(width, rebuilt + rebuiltLength, rightAddress);
  rebuiltLength += width;
  std::memcpy(rebuilt + rebuiltLength, parent + between.end, parentLength - between.end);
  rebuiltLength += parentLength - between.end;
  // Set first, because followSplit reads it as a position in the joined bytes.
  path_[level].position = position;
  followSplit(level, separator.start, separator.end, header, leftAddress, rightAddress,
              between.start, between.start + separatorBytes + width);
  return storeBlock(level - 1, rebuilt, rebuiltLength, true, false);
}

// Reads the block at level_ with the writing flag set, even when the position there stands for an
// ancestor's entry. An unpositioned cursor, or a block with no item of its own such as an inline
// leaf, gives kStatusAbsent. EndCacheWrite is not called here, although visitTree calls it after
// the same kind of read.
Status IndexCursor::makeWritable() {
  if (level_ < 0 || !IsItemOffsetByte(path_[level_].block.offsetByte)) return kStatusAbsent;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  return file_->readItem(path_[level_].block, true, &data, &length);
}

// Visits the subtree at address depth-first: frees every block (children
// first) or marks each dirty.
Status IndexCursor::visitTree(TreeAddress address, int depth, bool free) {
  if (!IsItemOffsetByte(address.offsetByte)) return kStatusOk;
  // Also ends the recursion when damaged pointers lead back to a block above.
  if (depth >= kTreeMaxLevels) return kStatusTreeTooDeep;
  TreeBlockView block;
  Status st = readBlock(address, &block);
  if (st != kStatusOk) return st;
  // The children are copied out first: the visits below move cached bytes.
  const TreeShape s = shape();
  TreeAddress children[kTreeItemMaxBytes / 4 + 1];
  uint32_t count = 0;
  if (block.interior) {
    children[count++] = TreeChildBefore(s, block, block.headerBytes);
    for (uint32_t pos = block.headerBytes; pos < block.length;) {
      const TreeEntry entry = TreeEntryAt(s, block, pos);
      children[count++] = TreeChildBefore(s, block, entry.end);
      pos = entry.end;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    st = visitTree(children[i], depth + 1, free);
    if (st != kStatusOk) return st;
  }
  // A failure further down returns before this, so a block is not freed while part of its subtree
  // could not be visited.
  if (free) return deleteItem(address);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  st = file_->readItem(address, true, &data, &length);
  if (st == kStatusOk) EndCacheWrite();
  return st;
}

// Forgets the root even when freeing fails part way, so the cursor does not go on with a tree that
// has lost some of its blocks; the status still reports the failure.
Status IndexCursor::deleteTree() {
  const Status st = visitTree(root_, 0, true);
  root_ = TreeAddress{};
  level_ = -1;
  return st;
}

Status IndexCursor::touchAll() { return visitTree(root_, 0, false); }

// Follows the leftmost children only, which is enough because splits and joins keep all leaves at
// one depth. An empty tree gives 0 and a single leaf 1, inline or not; on failure *out stays 0.
Status IndexCursor::depth(int* out) {
  *out = 0;
  if (root_.offsetByte == kAddressNone) return kStatusOk;
  const TreeShape s = shape();
  TreeAddress address = root_;
  for (int levels = 1;; ++levels) {
    if (levels > kTreeMaxLevels) return kStatusTreeTooDeep;
    TreeBlockView block;
    const Status st = readBlock(address, &block);
    if (st != kStatusOk) return st;
    if (!block.interior) {
      *out = levels;
      return kStatusOk;
    }
    address = TreeChildBefore(s, block, block.headerBytes);
  }
}

}  // namespace norvane
