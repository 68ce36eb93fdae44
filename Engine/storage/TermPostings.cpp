#include "Engine/storage/TermPostings.h"

#include "Engine/storage/shared/IndexCursor.h"

namespace norvane {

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
  return ForEachRecordPosting(file, UnpackTreeAddress(file.addressWidth(), data), callback,
                              context);
}

Status ForEachRecordPosting(WordIndexFile& file, TreeAddress root, TermPostingCallback callback,
                            void* context) {
  const Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  if (file.recordWidth < 2 || file.recordWidth > 4) return kStatusBadHeader;
  IndexCursor records(file.items, kCursorBorrowed);
  records.keyLength_ = 1 + file.recordWidth;
  records.root_ = root;
  const int width = static_cast<int>(file.recordWidth);
  return ForEachCursorKey(records, records.keyLength_, [&](const uint8_t* recordKey) {
    // Three bytes is the common record width; the others take the loop.
    const uint8_t* number = recordKey + 1;
    const uint32_t record =
        width == 3 ? (uint32_t{number[0]} << 16) | (uint32_t{number[1]} << 8) | number[2]
                   : KeyNumberAt(width, number);
    return callback(context, record, recordKey[0]);
  });
}

}  // namespace norvane
