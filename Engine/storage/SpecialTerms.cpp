#include "Engine/storage/SpecialTerms.h"

#include <cstring>
#include <memory>
#include <vector>

#include <unicode/uchar.h>

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {

constexpr int kCodePageKindUtf8 = 0;
constexpr int kCodePageKindWindows1252 = 3;

Status SeekTerm(IndexCursor& term, const uint8_t* key, uint32_t keyLength, uint8_t** data) {
  const uint8_t* found = nullptr;
  uint32_t foundLength = 0;
  const Status st = term.seek(key, keyLength, CompareBytes, nullptr, nullptr, &found, &foundLength);
  if (data != nullptr) *data = const_cast<uint8_t*>(found);
  return st;
}

struct BitmapReleaser {
  void operator()(RecordBitmap* bitmap) const { RecordBitmap::release(bitmap); }
};
using PooledBitmap = std::unique_ptr<RecordBitmap, BitmapReleaser>;

}  // namespace

Status InsertBitmapKeys(IndexCursor& cursor, const RecordBitmap* bitmap, bool descending) {
  const uint32_t width = cursor.keyLength_;
  if (width < 2 || width > 4) return kStatusItemTooLong;
  const bool intoEmpty = cursor.root_.offsetByte == kAddressNone;
  uint8_t run[kBitmapRunBytes];
  uint32_t fill = 0;
  auto insertRun = [&]() -> Status {
    if (fill == 0) return kStatusOk;
    cursor.level_ = -1;
    const Status st = cursor.update(run, fill, nullptr, kUpdateAppendInOrder);
    fill = 0;
    return st;
  };
  uint32_t position = RecordBitmap::kNoRecord;
  for (;;) {
    const Status next = descending ? RecordBitmap::prevInMask(bitmap, bitmap, &position, nullptr)
                                   : RecordBitmap::nextInMask(bitmap, bitmap, &position, nullptr);
    if (next != kStatusOk) break;
    uint8_t key[4];
    PutKeyNumber(static_cast<int>(width), key, position);
    Status st;
    if (intoEmpty) {
      if (fill + width > kBitmapRunBytes) {
        st = insertRun();
        if (st != kStatusOk) return st;
      }
      std::memcpy(run + fill, key, width);
      fill += width;
      continue;
    }
    st = cursor.seek(key, width, CompareBytes, nullptr, nullptr, nullptr, nullptr);
    if (st == kStatusOk) continue;
    if (st != kStatusAbsent) return st;
    st = cursor.update(key, width, nullptr, kUpdateInsertAfter);
    if (st != kStatusOk) return st;
  }
  return insertRun();
}

Status SetTermRecords(WordIndexFile& file, const RecordBitmap* bitmap, const uint8_t* key,
                      uint32_t keyLength, uint32_t recordWidth, bool keepExisting,
                      const TreeAddress* rootOverride) {
  Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  if (keyLength == 0 || keyLength > kMaxSpecialTermKey) return kStatusItemTooLong;
  const uint32_t width = file.addressWidth();
  IndexCursor term(file.items, kCursorBorrowed);
  term.dataLength_ = width;
  term.root_ = file.root->termRoot;
  IndexCursor records(file.items, kCursorBorrowed);
  records.keyLength_ = recordWidth;

  uint8_t* data = nullptr;
  st = SeekTerm(term, key, keyLength, &data);
  if (st != kStatusOk && st != kStatusAbsent) return st;
  const bool found = st == kStatusOk;
  if (found) {
    records.root_ = UnpackTreeAddress(width, data);
    if (!keepExisting) {
      st = records.deleteTree();
      if (st != kStatusOk) return st;
    }
  }
  if (bitmap != nullptr) {
    st = InsertBitmapKeys(records, bitmap, false);
    if (st != kStatusOk) return st;
  }
  const TreeAddress root = rootOverride != nullptr ? *rootOverride : records.root_;
  const bool empty = root.offsetByte == kAddressNone;
  if (!found && empty) return kStatusOk;
  uint8_t packed[8] = {};
  if (!empty) PackTreeAddress(width, packed, root);

  // The record-tree work may have moved what the first seek pointed at.
  st = SeekTerm(term, key, keyLength, &data);
  if (found && st != kStatusOk) return st == kStatusAbsent ? kStatusDamagedTreeBlock : st;
  if (!found && st != kStatusAbsent) return st == kStatusOk ? kStatusExists : st;
  if (found && !empty) {
    st = term.makeWritable();
    if (st != kStatusOk) return st;
    std::memcpy(data, packed, width);
    EndCacheWrite();
    return kStatusOk;
  }
  st = found ? term.update(nullptr, 0, nullptr, kUpdateDelete)
             : term.update(key, keyLength, packed, kUpdateInsertAfter);
  if (st != kStatusOk) return st;
  file.root->termRoot = term.root_;
  file.informationDirty = true;
  return kStatusOk;
}

Status KeptListKey(TermRules* rules, const uint8_t* name, uint32_t nameLength, bool utf8,
                   uint8_t out[kMaxSpecialTermKey], uint32_t* outLength) {
  *outLength = 0;
  if (rules == nullptr) return kStatusDamagedFormat;
  size_t length = nameLength;
  const char32_t* characters = nullptr;
  const size_t count = BytesToCodePoints(&characters, name, &length,
                                         utf8 ? kCodePageKindUtf8 : kCodePageKindWindows1252);
  if (count == 0 || characters == nullptr) return kStatusDamagedFormat;
  const std::u32string text(characters, count);
  uint32_t fill = 0;
  out[fill++] = kSpecialTermByte;
  // The name's words, split at white space, each made into its key; the
  // marks and separators below 0x10 are dropped, so the words run together.
  for (size_t start = 0; start < text.size();) {
    size_t end = start;
    while (end < text.size() && !u_isUWhiteSpace(static_cast<UChar32>(text[end]))) ++end;
    if (end > start) {
      const uint8_t* made = nullptr;
      const int madeLength = rules->makeKey(&made, text.data() + start, end - start, false);
      for (int i = 0; i < madeLength; ++i) {
        if (made[i] < kKeyFirstCharacter) continue;
        if (fill == kMaxSpecialTermKey) return kStatusDamagedFormat;
        out[fill++] = made[i];
      }
    }
    start = end + 1;
  }
  if (fill == 1) return kStatusDamagedFormat;
  *outLength = fill;
  return kStatusOk;
}

Status StoreKeptList(WordIndexFile& file, TermRules* rules, const RecordBitmap* bitmap,
                     const uint8_t* name, uint32_t nameLength, bool keepExisting, bool utf8) {
  uint8_t key[kMaxSpecialTermKey];
  uint32_t keyLength = 0;
  const Status st = KeptListKey(rules, name, nameLength, utf8, key, &keyLength);
  if (st != kStatusOk) return st;
  return SetTermRecords(file, bitmap, key, keyLength, file.recordWidth, keepExisting, nullptr);
}

Status CollectSpecialTermRecords(WordIndexFile& file, TreeAddress recordRoot,
                                 RecordBitmap* bitmap) {
  RecordBitmap::clear(bitmap);
  IndexCursor records(file.items, kCursorBorrowed);
  records.keyLength_ = file.recordWidth;
  records.root_ = recordRoot;
  const int width = static_cast<int>(file.recordWidth);
  Status set = kStatusOk;
  const Status st = ForEachCursorKey(records, file.recordWidth, [&](const uint8_t* key) {
    int state = 1;
    set = RecordBitmap::set(bitmap, KeyNumberAt(width, key), &state);
    return set == kStatusOk;
  });
  return st != kStatusOk ? st : set;
}

Status CopySpecialTerms(WordIndexFile& destination, WordIndexFile& source, const RecordBitmap* keep,
                        const uint32_t* map, uint32_t mapCount) {
  PooledBitmap set(RecordBitmap::create());
  PooledBitmap mapped(RecordBitmap::create());
  if (set == nullptr || mapped == nullptr) return kStatusOutOfMemory;
  if (source.ensureInformation() != kStatusOk) return kStatusOk;
  const uint32_t width = source.addressWidth();
  IndexCursor term(source.items, kCursorBorrowed);
  term.dataLength_ = width;
  term.root_ = source.root->termRoot;
  std::vector<uint8_t> key;
  for (;;) {
    // Each turn finds the entry after the last term visited afresh, since
    // copying reads other trees of the file.
    const uint8_t* entry = nullptr;
    uint32_t entryLength = 0;
    const uint8_t* data = nullptr;
    Status st;
    if (key.empty()) {
      term.level_ = -1;
    } else {
      st = SeekTerm(term, key.data(), static_cast<uint32_t>(key.size()), nullptr);
      if (st != kStatusOk) return kStatusOk;
    }
    st = term.step(&entry, &entryLength, &data, nullptr, 1, nullptr);
    if (st != kStatusOk || entryLength == 0 || entry[0] != kSpecialTermByte) return kStatusOk;
    const TreeAddress recordRoot = UnpackTreeAddress(width, data);
    key.assign(entry, entry + entryLength);
    const uint32_t keyLength = entryLength;
    if (keyLength > kMaxSpecialTermKey) continue;
    if (CollectSpecialTermRecords(source, recordRoot, set.get()) != kStatusOk) continue;
    RecordBitmap* result = set.get();
    if (keep != nullptr) {
      if (RecordBitmap::andWith(set.get(), keep, false) != kStatusOk) continue;
    } else if (map != nullptr) {
      RecordBitmap::clear(mapped.get());
      if (RecordBitmap::setMapped(mapped.get(), set.get(), map, mapCount) != kStatusOk) continue;
      result = mapped.get();
    }
    st = SetTermRecords(destination, result, key.data(), keyLength, destination.recordWidth, false,
                        nullptr);
    if (st != kStatusOk) return st;
  }
}

}  // namespace norvane
