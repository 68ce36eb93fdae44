/*
 * Opens format files, keeps counted in-memory objects of their definitions, and reads and rewrites
 * the stored items those objects come from. OpenFormatFile gets the DataFile, gives a newly
 * created one its first contents, then reuses a listed object or has FmtFileCreate read one;
 * FmtFileRelease undoes this at the last use. Stored items go through readSlotObject and
 * replaceSlotObject, which hide the step from slot to disk address. The functions that store items
 * change the file and not the definitions held by open objects, so a new reading needs
 * ReloadFormatFile afterwards.
 */
#include "Engine/storage/FmtFile.h"

#include <new>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {

HeapSlot FmtFile::heapSlot_ = kHeapSlotUnset;

namespace {

FmtFile* g_first = nullptr;
// Changed only together with g_first, in FmtFileCreate and unlink, so it equals the length of the
// list.
uint32_t g_count = 0;

constexpr uint32_t kLayoutOne = uint32_t{1} << kOpenLayoutShift;

// The output is emptied first, so a failing address lookup leaves no old bytes in it.
// readDefinitions takes an empty result as an item that is not there.
Status readSlotObject(DataFile& file, uint32_t slot, std::vector<uint8_t>* out) {
  out->clear();
  DiskAddress address;
  Status status = GetSlotAddress(file, slot, &address, true);
  if (status != kStatusOk) return status;
  return ReadWholeObject(file, address, out);
}

// Stores bytes as the new object of the slot and frees the one it replaces.
Status replaceSlotObject(DataFile& file, uint32_t slot, const uint8_t* data, uint32_t length) {
  // The old address has to be fetched before SetSlotAddress overwrites it; without it the replaced
  // object could not be freed.
  DiskAddress old;
  Status status = GetSlotAddress(file, slot, &old, true);
  if (status != kStatusOk) return status;
  DiskAddress address;
  status = StoreNewObject(file, data, length, &address);
  if (status != kStatusOk) return status;
  // The slot moves only once the new object is stored, and the old object is freed last, so a
  // failed store leaves the slot on its old contents.
  status = SetSlotAddress(file, slot, address.offsetByte, address.sector, true);
  if (status != kStatusOk) {
    (void)FreeObject(file, address);  // the failure above is the one reported
    return status;
  }
  // A failure here is returned although the slot already names the new object, so an error result
  // does not prove that the old contents are still in force.
  return FreeObject(file, old);
}

// Runs write twice: first on a BlobWriter without a buffer to learn the length, then on one over a
// buffer of exactly that size. write must therefore produce the same bytes on both runs.
template <typename Writer>
std::vector<uint8_t> built(Writer write) {
  BlobWriter measure;
  write(&measure);
  std::vector<uint8_t> bytes(measure.length());
  BlobWriter w(bytes.data(), bytes.size());
  write(&w);
  return bytes;
}

// The first contents of a format file made by this opening.
Status giveFirstContents(DataFile& file) {
  file.fileFlags_ &= ~kFileCreatedByOpening;
  file.header_.version = kFormatFileVersion;
  file.header_.headerDirty = true;
  // The slot entries come before the stores because the steps below set addresses in them.
  Status status = EnsureSlotEntries(file, kLastFormatFileSlot);
  if (status == kStatusOk) status = WritePasswordDigest(&file, nullptr);
  if (status != kStatusOk) return status;
  const std::vector<uint8_t> blob = built([](BlobWriter* w) { WriteNewFormatFileBlob(w); });
  status =
      replaceSlotObject(file, kSlotFormatFileBlob, blob.data(), static_cast<uint32_t>(blob.size()));
  if (status != kStatusOk) return status;
  status = SetSlotAddress(file, kSlotFormatFileMark, kOffsetNoItem, kHeaderSector, false);
  if (status != kStatusOk) return status;
  const std::vector<uint8_t> format = built([](BlobWriter* w) { WriteNewFormatBlob(w); });
  DiskAddress address;
  status = StoreNewObject(file, format.data(), static_cast<uint32_t>(format.size()), &address);
  if (status != kStatusOk) return status;
  // Until the directory entry refers to the stored blob, nothing else does, so this function still
  // has to free it when the entry cannot be made.
  status = SetFormatItem(file, "", kFormatItemBlob, address, nullptr);
  if (status != kStatusOk) {
    (void)FreeObject(file, address);  // the failure above is the one reported
    return status;
  }
  // On disk, and only then under its name, before the creation is
  // acknowledged (the naming syncs it).
  status = DataFile::writeBeforeNaming(&file);
  return status == kStatusOk ? NameCreatedBlockFile(file, true) : status;
}

void unlink(FmtFile* formatFile) {
  // at points to the link that leads to an object, either g_first or some next_, so removing the
  // head needs no case of its own. An object that is not listed changes neither the list nor the
  // count.
  for (FmtFile** at = &g_first; *at != nullptr; at = &(*at)->next_) {
    if (*at == formatFile) {
      *at = formatFile->next_;
      --g_count;
      return;
    }
  }
}

// Also ends an object whose definitions failed to load, which was never listed and may have no
// rules yet; hence the null test. The destructor is called by hand because the object was placed
// in PoolAlloc memory, and the raw pointers are given back before it since it does not release
// them.
void destroy(FmtFile* formatFile) {
  if (formatFile->rules_ != nullptr) formatFile->rules_->release();
  for (FmtFileUse* dictionary : formatFile->spellingDictionaries_) {
    if (dictionary != nullptr) dictionary->releaseUse();
  }
  DataFile::release(formatFile->file_);
  formatFile->~FmtFile();
  PoolFree(&FmtFile::heapSlot_, formatFile);
}

// Fills an object whose file_ is already set. A failure can leave it partly filled; FmtFileCreate
// then destroys it.
Status readDefinitions(FmtFile& formatFile) {
  DataFile& file = *formatFile.file_;
  std::vector<uint8_t> slotRules;
  Status status = readSlotObject(file, kSlotRulesText, &slotRules);
  if (status != kStatusOk) return status;
  std::vector<uint8_t> blob;
  status = readSlotObject(file, kSlotFormatFileBlob, &blob);
  if (status != kStatusOk) return status;
  // An empty blob is no error: definitions_ keeps its initial values.
  if (!blob.empty()) {
    status = ReadFormatFileDefinitions(blob.data(), blob.size(), &formatFile.definitions_);
    if (status != kStatusOk) return status;
  }
  if (!slotRules.empty()) {
    formatFile.rulesText_ = std::move(slotRules);
  } else if (formatFile.definitions_.hasRulesText) {
    formatFile.rulesText_ = formatFile.definitions_.rulesText;
  }
  FormatEntry unnamed;
  // A failed lookup is tolerated and leaves the generation at 0.
  if (FindFormatEntry(file, "", &unnamed) == kStatusOk)
    formatFile.unnamedGeneration_ = unnamed.generation;
  if (!formatFile.rulesText_.empty()) {
    formatFile.rules_ =
        TermRules::fromTable(formatFile.rulesText_.data(), formatFile.rulesText_.size());
  }
  // Reached without a rules text and also when fromTable gives null, so a text that yields no
  // rules falls back to the built-in ones instead of failing the opening. A file with the UTF-8
  // mark passes 0 whatever its charset field holds.
  if (formatFile.rules_ == nullptr) {
    formatFile.rules_ = TermRules::builtIn(file.header_.utf8Mark ? 0 : file.header_.charset);
  }
  return kStatusOk;
}

}  // namespace

FmtFile* FirstFmtFile() { return g_first; }
uint32_t OpenFmtFileCount() { return g_count; }

// Makes a new object without looking for a listed one. OpenFormatFile does that lookup itself, and
// ReloadFormatFile depends on its absence here to get a fresh reading. The caller keeps its own
// use of file.
Status FmtFileCreate(FmtFile** formatFile, DataFile* file) {
  *formatFile = nullptr;
  Status status = LoadHeaderAndLayout(*file);
  if (status != kStatusOk) return status;
  if (file->header_.version < kLowestFormatFileVersion) return kStatusBadHeader;
  void* memory = PoolAlloc(&FmtFile::heapSlot_, sizeof(FmtFile));
  if (memory == nullptr) return kStatusOutOfMemory;
  FmtFile* made = new (memory) FmtFile();
  // The use is taken before the definitions are read, so destroy can release file_ after a failed
  // reading too.
  file->addRef();
  made->file_ = file;
  status = readDefinitions(*made);
  if (status != kStatusOk) {
    destroy(made);
    return status;
  }
  // Only a fully read object gets a use and enters the list, so a lookup cannot meet a half-filled
  // one.
  made->useCount_ = 1;
  made->next_ = g_first;
  g_first = made;
  ++g_count;
  *formatFile = made;
  return kStatusOk;
}

void FmtFileAddRef(FmtFile* formatFile) {
  if (formatFile != nullptr) ++formatFile->useCount_;
}

// The object leaves the list before destroy gives back its parts, so a walk from g_first cannot
// reach it by then.
void FmtFileRelease(FmtFile* formatFile) {
  if (formatFile == nullptr || --formatFile->useCount_ != 0) return;
  unlink(formatFile);
  destroy(formatFile);
}

Status OpenFormatFile(FmtFile** formatFile, const char* name, uint32_t nReqType,
                      bool createIfMissing) {
  *formatFile = nullptr;
  // Kept from the caller's request because the createIfMissing branch adds kOpenCreate too, and
  // deleteOnClose_ is cleared below only for an explicit creation.
  const bool explicitCreate = (nReqType & kOpenCreate) != 0;
  if (explicitCreate) {
    nReqType |= kOpenExclusive | kLayoutOne;
  } else if (createIfMissing && (nReqType & kOpenReadOnly) == 0) {
    nReqType |= kOpenCreate | kLayoutOne;
  }
  // A format file opens only with its first contents: it is named once
  // they are on disk.
  nReqType |= kOpenNamedByCaller;
  DataFile* file = nullptr;
  Status status = OpenDataFileByName(&file, name, kRoleFormatFile, nReqType, nullptr, 0, nullptr,
                                     nullptr, kStatusOk);
  if (status != kStatusOk) return status;
  // Asks the file and not the request: a create-if-missing opening may have found an existing
  // file, whose contents must stay.
  if ((file->fileFlags_ & kFileCreatedByOpening) != 0) status = giveFirstContents(*file);
  FmtFile* found = nullptr;
  if (status == kStatusOk) {
    // Compares the DataFile, not the name, and passes over objects marked by ReloadFormatFile,
    // which can stay listed beside the fresh object of the same file.
    for (FmtFile* f = g_first; f != nullptr && found == nullptr; f = f->next_) {
      if (f->file_ == file && (f->flags() & kFmtFileNotFound) == 0) found = f;
    }
    if (found != nullptr) {
      FmtFileAddRef(found);
    } else {
      status = FmtFileCreate(&found, file);
    }
  }
  if (status == kStatusOk && explicitCreate) file->deleteOnClose_ = false;
  // The object holds a use of its own.
  DataFile::release(file);
  if (status == kStatusOk) *formatFile = found;
  return status;
}

Status ReloadFormatFile(FmtFile* holder, FmtFile** formatFile) {
  Status status = FmtFileCreate(formatFile, holder->file_);
  // Marked only once the new object exists; after a failure, lookups still find the old one. The
  // holder's use is not given back here.
  if (status == kStatusOk) holder->definitions_.flags |= kFmtFileNotFound;
  return status;
}

Status SetFormatFileBlobs(FmtFile* formatFile, const uint8_t* blob, uint32_t blobLength,
                          const uint8_t* rulesText, uint32_t rulesLength) {
  DataFile& file = *formatFile->file_;
  // The blob goes first, and when it cannot be stored the rules text is not touched. Nothing is
  // flushed here, unlike in PurgeDeletedFieldDefinitions and WriteDefaultSequence.
  Status status = replaceSlotObject(file, kSlotFormatFileBlob, blob, blobLength);
  if (status != kStatusOk) return status;
  return replaceSlotObject(file, kSlotRulesText, rulesText, rulesLength);
}

Status PurgeDeletedFieldDefinitions(FmtFile* formatFile) {
  using format_file_blob::FieldTableItem;
  using format_file_blob::kAttributeDeleted;
  DataFile& file = *formatFile->file_;
  std::vector<uint8_t> blob;
  Status status = readSlotObject(file, kSlotFormatFileBlob, &blob);
  if (status != kStatusOk) return status;
  BlobItem table;
  status = FindBlobItem(blob.data(), blob.size(), format_file_blob::kFieldTableTag,
                        kStatusDamagedFormatFile, &table);
  if (status == kStatusAbsent) return kStatusNothingToDo;
  if (status != kStatusOk) return status;
  if (table.length < FieldTableItem::kHeadSize) return kStatusDamagedFormatFile;
  // The 16-bit count is read as signed: 0xFFFF becomes -1 and is refused as damage, not taken as
  // 65,535 fields.
  const int16_t count =
      static_cast<int16_t>(getLe16(table.bytes + FieldTableItem::kFieldCountOffset));
  // Each field has one attribute byte after kAttributesOffset, so all count of them must lie
  // inside the table; otherwise the loop below would write past it.
  if (count < 0 ||
      FieldTableItem::kAttributesOffset + static_cast<uint64_t>(count) > table.length) {
    return kStatusDamagedFormatFile;
  }
  // Points into blob itself, so clearing a byte edits the very copy that is stored again. Its
  // length and the places of the other items do not change.
  uint8_t* attributes = blob.data() + table.offset + FieldTableItem::kAttributesOffset;
  bool purged = false;
  for (int16_t f = 0; f < count; ++f) {
    if ((attributes[f] & kAttributeDeleted) == 0) continue;
    attributes[f] = 0;
    purged = true;
  }
  if (!purged) return kStatusNothingToDo;
  status =
      replaceSlotObject(file, kSlotFormatFileBlob, blob.data(), static_cast<uint32_t>(blob.size()));
  if (status != kStatusOk) return status;
  return DataFile::flush(&file);
}

uint32_t ReadDefaultSequence(FmtFile* formatFile, std::vector<uint16_t>* keys) {
  if (keys != nullptr) keys->clear();
  std::vector<uint8_t> item;
  // A failed read and an item too short for its count both give 0, just like a file without a
  // sequence; the error itself is not passed on.
  if (readSlotObject(*formatFile->file_, kSlotDefaultSequence, &item) != kStatusOk ||
      item.size() < 2)
    return 0;
  const uint32_t n = getLe16(item.data());
  // With n = 3 the item needs 2 + 2 * 3 = 8 bytes; extra bytes are ignored.
  if (item.size() < 2 + uint64_t{2} * n) return 0;
  if (keys != nullptr) {
    for (uint32_t i = 0; i < n; ++i) keys->push_back(getLe16(&item[2 + 2 * i]));
  }
  return n;
}

// Keys 5 and 9 with n = 2 make the six bytes 02 00 05 00 09 00. With n = 0 a two-byte item holding
// just the count is stored.
Status WriteDefaultSequence(FmtFile* formatFile, uint16_t n, const uint16_t* keys) {
  std::vector<uint8_t> item(2 + size_t{2} * n);
  putLe16(item.data(), n);
  for (uint32_t i = 0; i < n; ++i) putLe16(&item[2 + 2 * i], keys[i]);
  Status status = replaceSlotObject(*formatFile->file_, kSlotDefaultSequence, item.data(),
                                    static_cast<uint32_t>(item.size()));
  if (status != kStatusOk) return status;
  return DataFile::flush(formatFile->file_);
}

Status FormatFileBodyForClient(uint8_t* out, size_t capacity, size_t* length, DataFile* file,
                               bool newClient, const MacroFacts& macros) {
  *length = 0;
  Status status = LoadHeaderAndLayout(*file);
  if (status != kStatusOk) return status;
  if (file->header_.version < kLowestFormatFileVersion) return kStatusBadHeader;
  // Both slots are read anew from the file, so the client gets what is stored now and not what an
  // open FmtFile read earlier.
  std::vector<uint8_t> blob;
  std::vector<uint8_t> rules;
  status = readSlotObject(*file, kSlotFormatFileBlob, &blob);
  if (status == kStatusOk) status = readSlotObject(*file, kSlotRulesText, &rules);
  if (status != kStatusOk) return status;
  DatabaseSettings settings;
  settings.characterSet = file->header_.utf8Mark ? 0 : file->header_.charset;
  settings.hasNoMacros = macros.hasNoMacros;
  settings.hasStartupMacro = macros.hasStartupMacro;
  for (size_t i = 0; i < sizeof settings.macroFolderDigest; ++i)
    settings.macroFolderDigest[i] = macros.folderDigest[i];
  return WriteFormatFileBody(out, capacity, length, blob.data(), blob.size(), rules.data(),
                             rules.size(), newClient, settings);
}

}  // namespace norvane
