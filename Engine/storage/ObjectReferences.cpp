/*
 * Keeps the reference count in a stored object's index entry in step with the record text that
 * names the object. Text is split into words, a word is turned into a key, and countImage changes
 * the entry found under that key; a release that leaves the count below 1 marks the object for
 * deletion. Before a release lowers a count, LoadImageCounts may walk the records and raise counts
 * that are too low. The install function hands the text functions to record writing and deletion
 * through one static counter object.
 */
#include "Engine/storage/ObjectReferences.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/NamedTree.h"
#include "Engine/storage/ReferenceList.h"
#include "Engine/storage/StoredObjects.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotWalk.h"

namespace norvane {

namespace {

constexpr const char* kPropertiesSection = "Properties";
constexpr const char* kImageCountsKey = "ImageCounts";
// Shorter words in a field are taken as ordinary text and never looked up during a recount.
constexpr uint32_t kShortestImageName = 32;

// Calls visit with every word of the terminated text.
template <typename Visit>
void forEachWord(const uint8_t* text, Visit visit) {
  // The buffer is reused for the next word, so visit must not keep the pointer it is given.
  std::string word;
  // The text must end in a 0 byte, which also closes the last word. For example the bytes 2, 'A',
  // 'B', 3, 'C', 0 give "AB" and "C".
  for (const uint8_t* p = text;; ++p) {
    if (*p > 32) {
      word.push_back(static_cast<char>(*p));
      continue;
    }
    if (!word.empty()) visit(word.c_str());
    word.clear();
    if (*p == 0) return;
  }
}

// The open format file of the database: the one whose path equals the
// database's apart from its last two characters.
FmtFile* formatFileOf(DataFile* file) {
  const std::string& path = file->path_;
  // Without this check, size() - 2 below would wrap around for a very short path.
  if (path.size() < 2) return nullptr;
  for (FmtFile* f = FirstFmtFile(); f != nullptr; f = f->next_) {
    // A format file without an open file gets an empty path, which cannot match because the
    // database path has at least two characters. For "/a/data.fil" the compared part is
    // "/a/data.f".
    const std::string& other = f->file_ != nullptr ? f->file_->path_ : std::string();
    if (other.size() == path.size() &&
        other.compare(0, path.size() - 2, path, 0, path.size() - 2) == 0)
      return f;
  }
  return nullptr;
}

// One image key during a recount: the count its index entry holds and the number of words found in
// the records.
struct CountedKey {
  int32_t stored = 0;
  int32_t counted = 0;
  uint8_t key[kObjectKeyBytes] = {};
};

// Orders by raw key bytes. The search in countFieldWords needs the list in this same order, and
// nothing sorts it after RecountImages has filled it from the tree walk.
bool keyLess(const CountedKey& a, const uint8_t* key) {
  return std::memcmp(a.key, key, kObjectKeyBytes) < 0;
}

// Adds the words of one record's field to the counts in keys. An absent, empty or unreadable field
// adds nothing, and neither does a word whose key is not in the list.
void countFieldWords(DbRecord* record, int16_t field, std::vector<CountedKey>* keys) {
  RecordFieldRef ref;
  if (!RecordGetField(record, static_cast<uint16_t>(field), &ref) || ref.length == 0) return;
  // The extra zero byte is the terminator that forEachWord needs.
  std::vector<uint8_t> text(ref.length + 1, 0);
  if (MemHandleReadWrite(ref.handle, ref.offset, text.data(), ref.length, 1) != kStatusOk) return;
  forEachWord(text.data(), [keys](const char* word) {
    if (std::strlen(word) < kShortestImageName) return;
    uint8_t key[kObjectKeyBytes];
    ObjectKeyFromName(word, key);
    auto at = std::lower_bound(keys->begin(), keys->end(), key, keyLess);
    if (at != keys->end() && std::memcmp(at->key, key, kObjectKeyBytes) == 0) ++at->counted;
  });
}

// Passes the calls of the counter interface on to the free functions, and holds no state of its
// own.
class StoreReferenceCounter final : public ObjectReferenceCounter {
 public:
  Status addTextReferences(DataFile* file, const uint8_t* text) override {
    return AddTextReferences(file, text);
  }
  Status releaseTextReferences(DataFile* file, const uint8_t* text) override {
    return ReleaseTextReferences(file, text);
  }
};

// Static, so the pointer given to SetObjectReferenceCounter stays valid for as long as the hooks
// are installed.
StoreReferenceCounter referenceCounter;

// Works on a copy because the terminator may have to be added and refs is const.
void dropPictureRefs(DataFile& file, const std::vector<uint8_t>& refs) {
  if (refs.empty()) return;
  std::vector<uint8_t> text = refs;
  if (text.back() != 0) text.push_back(0);
  (void)ReleaseTextReferences(&file, text.data());
}

}  // namespace

Status countImage(DataFile* file, int32_t* count, const char* name, int32_t delta) {
  *count = 0;
  StoredObjectIndex index;
  Status status = index.open(file);
  if (status != kStatusOk) return status;
  if (index.empty()) return kStatusAbsent;
  uint8_t key[kObjectKeyBytes];
  ObjectKeyFromName(name, key);
  const uint8_t* data = nullptr;
  status = index.seek(key, &data);
  if (status != kStatusOk) return status;
  // The whole entry is copied, so only the count changes when it is written back.
  uint8_t entry[object_entry::kBytes];
  std::memcpy(entry, data, sizeof entry);
  const int32_t old = static_cast<int32_t>(getLe32(entry + object_entry::kCount));
  // Added in 64 bits so that it cannot overflow, then held between 0 and INT32_MAX. A count of 0
  // with delta -1 is logged as -1 but stored as 0.
  const int64_t sum = int64_t{old} + delta;
  EngineLogPrintf(kStoredObjectLogMask, 0, "countImage(%s): %d %s%d = %d", name, old,
                  delta >= 1 ? "+" : "", delta, static_cast<int32_t>(sum));
  const int32_t updated = sum < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  putLe32(entry + object_entry::kCount, static_cast<uint32_t>(updated));
  status = index.writeData(data, entry);
  if (status != kStatusOk) return status;
  *count = updated;
  return kStatusOk;
}

void AddObjectReference(DataFile* file, const char* name) {
  int32_t count = 0;
  (void)countImage(file, &count, name, 1);
  // An open object may have been marked by an earlier release. Clearing the mark keeps it alive
  // now that something names it again.
  if (StoredObject* open = FindOpenStoredObject(file, name)) open->deleteOnDestroy_ = false;
}

void ReleaseObjectReference(DataFile* file, const char* name) {
  // Must come before the count is lowered: a count that is too low would otherwise reach 0 while
  // other records still name the object.
  if (!file->imageCountsLoaded_) LoadImageCounts(file);
  int32_t count = 0;
  // A name without an entry ends here too, so ordinary words in a text have no effect.
  if (countImage(file, &count, name, -1) != kStatusOk || count >= 1) return;
  // Someone still holds the object, so it is only marked and goes when the last holder releases
  // it.
  if (StoredObject* open = FindOpenStoredObject(file, name)) {
    open->deleteOnDestroy_ = true;
    return;
  }
  // No one holds it, so it is opened just to be marked, and the release that follows deletes it.
  if (StoredObject* object = OpenStoredObjectByName(file, name)) {
    object->deleteOnDestroy_ = true;
    StoredObject::release(object);
  }
}

Status AddTextReferences(DataFile* file, const uint8_t* text) {
  // A word that occurs twice in the text adds two references, and the release function takes off
  // two in the same way.
  forEachWord(text, [file](const char* word) { AddObjectReference(file, word); });
  return kStatusOk;
}

Status ReleaseTextReferences(DataFile* file, const uint8_t* text) {
  forEachWord(text, [file](const char* word) { ReleaseObjectReference(file, word); });
  return kStatusOk;
}

void LoadImageCounts(DataFile* file) {
  if (file == nullptr || file->imageCountsLoaded_ || file->readOnly()) return;
  uint8_t flag = 0;
  if (DbGetProfileBinary(file, kPropertiesSection, kImageCountsKey, &flag, 1) != 0) {
    file->imageCountsLoaded_ = true;
    return;
  }
  FmtFile* formatFile = formatFileOf(file);
  // The flag stays false, so the next release tries again, perhaps with the format file open by
  // then.
  if (formatFile == nullptr) return;
  // A key field of -1 means there is no field to count, and the file is marked as checked straight
  // away. After a failed recount neither the mark nor the flag is set, so a later release repeats
  // it.
  if (formatFile->keyField() != -1 && RecountImages(file, formatFile->keyField()) != kStatusOk) {
    (void)DataFile::flush(file);
    return;
  }
  const uint8_t one = '1';
  (void)DbWriteProfileBinary(file, kPropertiesSection, kImageCountsKey, &one, 1);
  file->imageCountsLoaded_ = true;
  (void)DataFile::flush(file);
}

// Works in three steps: collect the image keys, count the words in the records, then raise the
// entries. The entries are written only after both walks have ended.
Status RecountImages(DataFile* file, int16_t field) {
  StoredObjectIndex index;
  if (index.open(file) != kStatusOk || index.empty()) return kStatusOk;
  std::vector<CountedKey> keys;
  WalkTree(index.cursor(), [&keys](const uint8_t* key, uint32_t, const uint8_t* data) {
    if (key[0] != kObjectKindImage) return false;
    CountedKey k;
    k.stored = static_cast<int32_t>(getLe32(data + object_entry::kCount));
    std::memcpy(k.key, key, kObjectKeyBytes);
    keys.push_back(k);
    return false;
  });
  if (keys.empty()) return kStatusOk;

  auto visit = [file, field, &keys](uint32_t slot, uint8_t offsetByte, uint32_t) {
    // Empty slots and records that cannot be opened are passed over and do not end the walk.
    if (offsetByte == kOffsetNoItem) return 1;
    DbRecord* record = RecordOpen(file, static_cast<int32_t>(slot));
    if (record == nullptr) return 1;
    if (RecordReadHeader(record) == kStatusOk) countFieldWords(record, field, &keys);
    RecordRelease(record);
    return 1;
  };
  SlotWalk walk(*file, visit, FirstRecordSlot(file->header_.version));
  Status status = walk.run();
  if (status != kStatusOk) return status;

  for (const CountedKey& k : keys) {
    // Counts only go up: stored 1 and counted 3 becomes 3, while stored 5 and counted 3 stays 5.
    if (k.counted <= k.stored) continue;
    StoredObjectIndex update;
    const uint8_t* data = nullptr;
    status = update.open(file);
    if (status == kStatusOk) status = update.seek(k.key, &data);
    if (status != kStatusOk) return status;
    uint8_t entry[object_entry::kBytes];
    std::memcpy(entry, data, sizeof entry);
    putLe32(entry + object_entry::kCount, static_cast<uint32_t>(k.counted));
    status = update.writeData(data, entry);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// Until this has run, writing or deleting records does not reach the counts through these hooks.
void InstallObjectReferenceHooks() {
  SetObjectReferenceCounter(&referenceCounter);
  SetPictureRefsDropper(dropPictureRefs);
}

// Clears both hooks, so that neither the static counter nor dropPictureRefs is called afterwards.
void RemoveObjectReferenceHooks() {
  SetObjectReferenceCounter(nullptr);
  SetPictureRefsDropper({});
}

}  // namespace norvane
