/*
 * Keeps named record sets in a word index's term tree and moves them between bitmaps and that
 * tree. Storing turns a name into a key, then hands key and bitmap to the kept-term tree code,
 * which may move the root of the term tree. Reading starts from a term's record tree root and
 * fills a bitmap. Copying joins both halves: it walks the source's special terms in key order,
 * filters or renumbers each set, and stores it under the same key.
 */
#include "Engine/storage/SpecialTerms.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {

constexpr int kCodePageKindUtf8 = 0;
constexpr int kCodePageKindWindows1252 = 3;

struct BitmapReleaser {
  void operator()(RecordBitmap* bitmap) const { RecordBitmap::release(bitmap); }
};
using PooledBitmap = std::unique_ptr<RecordBitmap, BitmapReleaser>;

}  // namespace

Status SetTermRecords(WordIndexFile& file, const RecordBitmap* bitmap, const uint8_t* key,
                      uint32_t keyLength, uint32_t recordWidth, bool keepExisting,
                      const TreeAddress* rootOverride) {
  // The root is dereferenced next, so the information has to be loaded first.
  Status st = file.ensureInformation();
  if (st != kStatusOk) return st;
  const TreeAddress before = file.root->termRoot;
  st = SetKeptTermRecords(file.items, &file.root->termRoot, bitmap, key, keyLength, recordWidth,
                          keepExisting, rootOverride);
  // Compared even when the update failed, because the root may have moved before the failure and
  // the new address still has to be written out.
  if (file.root->termRoot.offsetByte != before.offsetByte ||
      file.root->termRoot.sector != before.sector) {
    file.informationDirty = true;
  }
  return st;
}

Status KeptListKey(TermRules* rules, const uint8_t* name, uint32_t nameLength, bool utf8,
                   uint8_t out[kMaxSpecialTermKey], uint32_t* outLength) {
  *outLength = 0;
  if (rules == nullptr) return kStatusDamagedFormat;
  size_t length = nameLength;
  const char32_t* characters = nullptr;
  const size_t count = BytesToCodePoints(&characters, name, &length,
                                         utf8 ? kCodePageKindUtf8 : kCodePageKindWindows1252);
  // An empty name ends here, before the term rules are asked; a name of blanks is refused later by
  // KeptTermKey.
  if (count == 0 || characters == nullptr) return kStatusDamagedFormat;
  return KeptTermKey(rules, characters, count, out, outLength);
}

Status StoreKeptList(WordIndexFile& file, TermRules* rules, const RecordBitmap* bitmap,
                     const uint8_t* name, uint32_t nameLength, bool keepExisting, bool utf8) {
  uint8_t key[kMaxSpecialTermKey];
  uint32_t keyLength = 0;
  const Status st = KeptListKey(rules, name, nameLength, utf8, key, &keyLength);
  if (st != kStatusOk) return st;
  return SetTermRecords(file, bitmap, key, keyLength, file.recordWidth, keepExisting, nullptr);
}

// After a failure the bitmap may hold part of the set, so check the status before using it.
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
    // Returning false stops the walk at the first record that cannot be set; the captured status
    // then carries the reason out.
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
  // The data of a term entry is the packed address of its record tree, so its length is the
  // address width.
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
    // Special terms sort ahead of the other terms by their leading byte, so the first different
    // byte ends the copy.
    if (st != kStatusOk || entryLength == 0 || entry[0] != kSpecialTermByte) return kStatusOk;
    const TreeAddress recordRoot = UnpackTreeAddress(width, data);
    // Remembered before any of the skips below; otherwise a skipped term would be found again on
    // the next turn, without end.
    key.assign(entry, entry + entryLength);
    const uint32_t keyLength = entryLength;
    if (keyLength > kMaxSpecialTermKey) continue;
    if (CollectSpecialTermRecords(source, recordRoot, set.get()) != kStatusOk) continue;
    RecordBitmap* result = set.get();
    // With both given, keep wins and map is ignored. Filtering works in place, while mapping needs
    // a second bitmap because it reads one set as it fills the other.
    if (keep != nullptr) {
      if (RecordBitmap::andWith(set.get(), keep, false) != kStatusOk) continue;
    } else if (map != nullptr) {
      RecordBitmap::clear(mapped.get());
      if (RecordBitmap::setMapped(mapped.get(), set.get(), map, mapCount) != kStatusOk) continue;
      result = mapped.get();
    }
    // Replaces a set the destination already has under this key. Records are written in the
    // destination's width, which may differ from the source's.
    st = SetTermRecords(destination, result, key.data(), keyLength, destination.recordWidth, false,
                        nullptr);
    if (st != kStatusOk) return st;
  }
}

}  // namespace norvane
