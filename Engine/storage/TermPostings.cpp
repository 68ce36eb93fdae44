/*
 * Lists the postings of a term in two steps: the term tree maps a term key to the packed address
 * of its record tree, and a second cursor walks the keys of that tree. ForEachTermPosting does
 * both steps and hands each posting to a callback, while AppendRecordPostings starts from a known
 * record tree and collects into a vector. Both go through AimAtRecordTree, which has to run before
 * the record cursor moves because it sets the key length and root.
 */
#include "Engine/storage/TermPostings.h"

#include <new>

#include "Engine/storage/shared/IndexCursor.h"

namespace norvane {

namespace {

// Checks the index's information and points records at the record tree
// at root.
Status AimAtRecordTree(WordIndexFile& file, TreeAddress root, IndexCursor* records) {
  const Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  // The width sets both the key length and how many bytes RecordOfKey reads, so others are refused
  // here. Width 3 gives 4-byte keys.
  if (file.recordWidth < 2 || file.recordWidth > 4) return kStatusBadHeader;
  records->keyLength_ = 1 + file.recordWidth;
  records->root_ = root;
  return kStatusOk;
}

// The record number after a record key's ordinal byte. Three bytes is the
// common record width; the others take the loop.
uint32_t RecordOfKey(uint32_t width, const uint8_t* key) {
  const uint8_t* number = key + 1;
  // The key {5, 1, 2, 3} gives 0x010203, which is 66051.
  return width == 3 ? (uint32_t{number[0]} << 16) | (uint32_t{number[1]} << 8) | number[2]
                    : KeyNumberAt(static_cast<int>(width), number);
}

}  // namespace

Status ForEachTermPosting(WordIndexFile& file, const uint8_t* key, uint32_t keyLength,
                          TermPostingCallback callback, void* context) {
  Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  if (file.recordWidth < 2 || file.recordWidth > 4) return kStatusBadHeader;
  IndexCursor term(file.items, kCursorBorrowed);
  term.keyLength_ = 0;
  term.dataLength_ = file.addressWidth();
  term.root_ = file.root->termRoot;
  const uint8_t* data = nullptr;
  st = term.seek(key, keyLength, CompareBytes, nullptr, nullptr, &data, nullptr);
  if (st != kStatusOk) return st;
  IndexCursor records(file.items, kCursorBorrowed);
  // The entry's data is the packed root address of the term's record tree.
  st = AimAtRecordTree(file, UnpackTreeAddress(file.addressWidth(), data), &records);
  if (st != kStatusOk) return st;
  const uint32_t width = file.recordWidth;
  return ForEachCursorKey(records, records.keyLength_, [&](const uint8_t* recordKey) {
    return callback(context, RecordOfKey(width, recordKey), recordKey[0]);
  });
}

Status AppendRecordPostings(WordIndexFile& file, TreeAddress root, uint8_t ordinalLimit,
                            std::vector<RecordPosting>* postings) {
  IndexCursor records(file.items, kCursorBorrowed);
  const Status st = AimAtRecordTree(file, root, &records);
  if (st != kStatusOk) return st;
  struct Append {
    std::vector<RecordPosting>* postings;
    uint32_t width;
    uint8_t limit;
    Status status = kStatusOk;
  } append{postings, file.recordWidth, ordinalLimit};
  const Status walked = records.walkRuns(
      [](void* context, const CursorRun& run) {
        auto* a = static_cast<Append*>(context);
        // A run carries one key length, so a single check covers its keys before any is decoded.
        if (run.keyLength != 1 + a->width) {
          a->status = kStatusDamagedTreeBlock;
          return false;
        }
        const uint8_t* key = run.keys;
        try {
          for (uint32_t i = 0; i < run.count; ++i, key += run.entryBytes) {
            // Stopping here leaves the status at kStatusOk. With limit 128, ordinals 3, 127, 128
            // append two postings.
            if (key[0] >= a->limit) return false;
            a->postings->emplace_back(RecordOfKey(a->width, key), key[0]);
          }
        } catch (const std::bad_alloc&) {
          a->status = kStatusOutOfMemory;
          return false;
        }
        return true;
      },
      &append);
  // A failure of the walk itself comes first; otherwise the callback's own reason for stopping
  // counts. Postings appended before a failure stay in the list.
  return walked != kStatusOk ? walked : append.status;
}

}  // namespace norvane
