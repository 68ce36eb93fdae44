// Trees of record numbers used as ordered lists (the orders of the
// sequence cache): freeing, and copying one into a rebuilt database. The
// runs they are filled with are the shared RecordKeyRuns.h.

#include <new>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/RecordOrdering.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {

namespace {

// Has the shape the sequence cache calls; context is the file given in BindOrderTreeFreer.
Status FreeOrderTree(void* context, DiskAddress tree) {
  return FreeRecordTree(static_cast<DataFile*>(context), tree);
}

}  // namespace

Status FreeRecordTree(DataFile* file, DiskAddress root) {
  if (root.offsetByte == kAddressNone) return kStatusOk;
  DataFileWordIndex bound(file);
  const Status st = bound.attach();
  if (st != kStatusOk) return st;
  // The tree's keys are record numbers, so the cursor needs the file's record width as its key
  // length before it can walk and delete them.
  IndexCursor cursor(bound.index().items, kCursorBorrowed);
  cursor.keyLength_ = file->header_.values.recordNumberWidth;
  cursor.root_ = root;
  return cursor.deleteTree();
}

void BindOrderTreeFreer(DataFile* file) { file->orderCache_.setTreeFreer(&FreeOrderTree, file); }

// All wanted numbers are collected before anything is written, so source and destination may be
// the same file. Order is kept: a tree 200, 199, 150 with map[199] = 2, map[150] = 1 and mapCount
// 200 becomes 2, 1.
Status CopyRecordTree(DataFile* destination, DataFile* source, DiskAddress sourceRoot,
                      DiskAddress* newRoot, const RecordBitmap* keep, const uint32_t* map,
                      uint32_t mapCount) {
  *newRoot = DiskAddress{};
  DataFileWordIndex from(source);
  Status st = from.attach();
  if (st != kStatusOk) return st;
  DataFileWordIndex to(destination);
  st = to.attach();
  if (st != kStatusOk) return st;
  const uint32_t width = source->header_.values.recordNumberWidth;
  std::vector<uint32_t> kept;
  bool full = false;
  if (sourceRoot.offsetByte != kAddressNone) {
    st = WalkTreeKeys(from.index().items, sourceRoot, width, [&](const uint8_t* key) {
      uint32_t record = KeyNumberAt(static_cast<int>(width), key);
      // Returning true skips this record and goes on with the walk. keep is asked before the map,
      // so it holds source record numbers.
      if (keep != nullptr && RecordBitmap::test(keep, record) == 0) return true;
      if (map != nullptr) {
        if (record >= mapCount || map[record] == 0) return true;
        record = map[record];
      }
      try {
        kept.push_back(record);
      } catch (const std::bad_alloc&) {
        // The walk is stopped from inside, and full tells this stop apart from a finished walk.
        full = true;
        return false;
      }
      return true;
    });
    if (st != kStatusOk) return st;
    if (full) return kStatusOutOfMemory;
  }
  TreeAddress root;
  st = AppendRecordRuns(to.index().items, &root, destination->header_.values.recordNumberWidth,
                        kept.data(), static_cast<uint32_t>(kept.size()));
  // On failure the caller keeps the empty address set at the start.
  if (st == kStatusOk) *newRoot = root;
  return st;
}

}  // namespace norvane
