/*
 * Copies lockbytes and images from one database to another, or turns legacy ones into stored
 * objects, and rewrites the field texts that name them. The record functions walk the object
 * fields and hand each text on to copyAddresses, which calls a copier for each address and puts
 * the new name into a slot. A lockbytes copy gets a new key, while an image is named by a digest
 * of its content and shared if the target has it. A name handed out carries a reference in the
 * target, which the caller must give back once the written record counts its own.
 */
#include "Engine/storage/ObjectCopying.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/LegacyImage.h"
#include "Engine/storage/LockBytesStore.h"
#include "Engine/storage/ObjectReferences.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/StoredImage.h"
#include "Engine/storage/shared/Base32.h"
#include "Engine/storage/shared/BlobItemLayouts.h"

namespace norvane {

namespace {

constexpr uint32_t kLegacyCopyPiece = 1u << 20;
constexpr uint8_t kUpgradeSeparator = 2;
// Attribute bit of a field whose words are indexed: its object names are
// kept between indexed separators.
constexpr uint16_t kIndexedSeparatorBit = 2;

bool isSeparator(uint8_t byte) { return byte >= 2 && byte <= 7; }

void copyName(const char* name, char outName[kObjectNameBytes]) {
  // strncpy writes no terminator when name has kObjectNameChars characters or more, so the last
  // byte is set by hand.
  std::strncpy(outName, name, kObjectNameChars);
  outName[kObjectNameChars] = 0;
}

// Hands out the stores' new name with one reference; releases the store.
Status finishLockBytesCopy(LockBytesStore* store, DataFile* target,
                           char outName[kObjectNameBytes]) {
  store->writable_ = false;
  // The content is complete by now. The key has to exist before the name can be read from the
  // store, and the name is read before the store is released.
  Status status = NewLockBytesKey(store);
  if (status == kStatusOk) {
    StoredObjectName(store, outName);
    AddObjectReference(target, outName);
  }
  StoredObject::release(store);
  return status;
}

struct Sha1Deleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Writes the legacy image's tiles into the new image and its SHA-1.
Status convertTiles(LegacyImage* legacy, const ImageHeader& header, StoredImage* image,
                    uint8_t digest[kObjectIdentifierBytes]) {
  std::unique_ptr<EVP_MD_CTX, Sha1Deleter> sha1(EVP_MD_CTX_new());
  if (!sha1 || EVP_DigestInit_ex(sha1.get(), EVP_sha1(), nullptr) != 1) return kStatusOutOfMemory;
  // The header goes into the digest first, so equal tiles under different headers give different
  // identifiers.
  if (!HashImageHeader(sha1.get(), header)) return kStatusOutOfMemory;
  std::vector<uint8_t> bytes;
  // Starts at tile -1: a tileCount of 3 reads -1, 0, 1 and 2. The order shapes the digest, so
  // changing it would give the same picture another identifier.
  for (int32_t t = -1; t < static_cast<int32_t>(header.tileCount); ++t) {
    uint32_t length = 0;
    if (!legacy->readTile(t, nullptr, &length, true)) return kStatusDamagedFormat;
    bytes.resize(length);
    if (!legacy->readTile(t, bytes.data(), &length, true)) return kStatusDamagedFormat;
    if (EVP_DigestUpdate(sha1.get(), bytes.data(), length) != 1) return kStatusOutOfMemory;
    Status status = image->writeTile(t, bytes.data(), length, false);
    if (status != kStatusOk) return status;
  }
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(sha1.get(), digest, &size) != 1 || size != kObjectIdentifierBytes)
    return kStatusOutOfMemory;
  return kStatusOk;
}

// Builds a new image from the legacy one: its identifier in identifier.
Status convertNewImage(DataFile* source, DataFile* target, const char* address, uint64_t p,
                       uint8_t identifier[kObjectIdentifierBytes]) {
  LegacyImage legacy;
  ImageHeader header;
  if (OpenLegacyImage(&legacy, source, address) != kStatusOk || !legacy.readHeader(&header)) {
    return kStatusDamagedFormat;
  }
  StoredImage* image = nullptr;
  Status status = CreateImageFromHeader(&image, target, header);
  if (status != kStatusOk) return status;
  status = convertTiles(&legacy, header, image, identifier);
  if (status == kStatusOk) {
    status = InsertStoredObjectKey(image, kObjectKindImage, identifier, false);
    // An address that parsed to 0 is not remembered, as ConvertLegacyImage does not look up 0
    // either.
    if (status == kStatusOk && p != 0) {
      std::array<uint8_t, kObjectIdentifierBytes> kept;
      std::memcpy(kept.data(), identifier, kObjectIdentifierBytes);
      target->convertedImages_[p] = kept;
    }
    // An identical picture is stored already: this copy goes, that one is
    // used (a created image is deleted when released).
    if (status == kStatusExists) status = kStatusOk;
  }
  if (status == kStatusOk) {
    char name[kObjectNameBytes];
    name[0] = static_cast<char>(kObjectKindImage);
    // The 20 digest bytes are 160 bits, or 32 characters of 5 bits each; with the kind in front
    // that makes the 33 of a name.
    DigestToBase32(name + 1, identifier);
    name[kObjectNameChars] = 0;
    // Covers the duplicate case as well, where the name is that of the image already stored.
    AddObjectReference(target, name);
  }
  StoredObject::release(image);
  return status;
}

using ObjectCopier = Status (*)(DataFile* source, DataFile* target, const char* name,
                                char outName[kObjectNameBytes]);

// Copies every address of the text into slots of out. advanceOn34: an
// unreadable object counts as missing and its slot goes to the next one.
Status copyAddresses(DataFile* source, DataFile* target, const uint8_t* text, uint32_t length,
                     std::vector<uint8_t>* out, ObjectCopier copy, uint8_t separator,
                     uint32_t* missing) {
  const uint32_t n = CountObjectAddresses(text, length);
  if (n == 0) return kStatusNothingToDo;
  // Every byte starts as a separator, so a slot's first byte and an unused slot need no further
  // writing. Two addresses take 2 * 34 = 68 bytes, with the names at 1 to 33 and 35 to 67.
  // CountObjectAddresses splits the text by the same rule as the loop below, so slot cannot run
  // past the end.
  out->assign(size_t{n} * kObjectNameBytes, separator);
  uint32_t slot = 0;
  for (uint32_t i = 0; i < length;) {
    if (isSeparator(text[i])) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j < length && !isSeparator(text[j])) ++j;
    const std::string address(reinterpret_cast<const char*>(text + i), j - i);
    i = j;
    char name[kObjectNameBytes] = {};
    const Status status = copy(source, target, address.c_str(), name);
    if (status == kStatusOk) {
      std::memcpy(out->data() + size_t{slot} * kObjectNameBytes + 1, name, kObjectNameChars);
      ++slot;
    } else if (status == kStatusDamagedFormat && missing != nullptr) {
      // slot stays, so the next readable object moves up: if the first of two is unreadable, the
      // second name goes to bytes 1 to 33 and bytes 34 to 67 stay separators.
      ++*missing;
    } else if (status == kStatusNothingToDo && missing == nullptr) {
      // Without a missing counter the slot is passed over and stays blank, so later names keep
      // their positions.
      ++slot;
    } else if (status != kStatusNothingToDo) {
      // out keeps the names copied so far. Their references exist already, so the record functions
      // need these names to have them given back.
      return status;
    }
  }
  return kStatusOk;
}

Status upgradeImage(DataFile* file, DataFile*, const char* name, char outName[kObjectNameBytes]) {
  return ConvertLegacyImage(file, file, name, outName);
}

Status upgradeLockBytes(DataFile* file, DataFile*, const char* name,
                        char outName[kObjectNameBytes]) {
  return CopyLegacyLockBytes(file, file, name, outName);
}

}  // namespace

Status CopyLockBytes(DataFile* source, DataFile* target, const char* name,
                     char outName[kObjectNameBytes]) {
  if (static_cast<uint8_t>(name[0]) == kObjectKindLockBytes)
    return CopyStoredLockBytes(source, target, name, outName);
  return CopyLegacyLockBytes(source, target, name, outName);
}

Status CopyLegacyLockBytes(DataFile* source, DataFile* target, const char* name,
                           char outName[kObjectNameBytes]) {
  // Keeping the name is right only if the target already holds the object. That is so for
  // upgradeLockBytes, where source and target are one file; CopyLockBytes sends stored names to
  // CopyStoredLockBytes instead.
  if (static_cast<uint8_t>(name[0]) == kObjectKindLockBytes) {
    copyName(name, outName);
    AddObjectReference(target, outName);
    return kStatusOk;
  }
  LegacyLockBytes legacy;
  if (OpenLegacyLockBytes(&legacy, source, name) != kStatusOk) return kStatusDamagedFormat;
  LockBytesStore* store = nullptr;
  Status status = CreateLockBytesStore(&store, target, legacy.size(), nullptr);
  if (status == kStatusOk) {
    // Sized to the smaller of object and limit: 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB. An
    // empty object gives an empty buffer, and the loop is skipped.
    std::vector<uint8_t> piece(
        static_cast<size_t>(std::min<uint64_t>(legacy.size(), kLegacyCopyPiece)));
    for (uint64_t done = 0; done < legacy.size() && status == kStatusOk;) {
      const uint32_t take =
          static_cast<uint32_t>(std::min<uint64_t>(legacy.size() - done, piece.size()));
      const uint32_t got = LegacyLockBytesRead(&legacy, piece.data(), done, take);
      // A short read counts as damage and ends the loop. The final 0 writes piece into the store;
      // ForEachObjectField passes 1 to read.
      status = got == take ? MemHandleReadWrite(&store->data_, static_cast<uint32_t>(done),
                                                piece.data(), take, 0)
                           : kStatusDamagedFormat;
      done += take;
    }
  }
  // Closed before the status is looked at, so both outcomes pass here.
  CloseLegacyLockBytes(&legacy);
  if (status != kStatusOk) {
    StoredObject::release(store);
    return status;
  }
  return finishLockBytesCopy(store, target, outName);
}

Status CopyStoredLockBytes(DataFile* source, DataFile* target, const char* name,
                           char outName[kObjectNameBytes]) {
  LockBytesStore* from = nullptr;
  if (OpenStoredLockBytes(&from, source, name) != kStatusOk) return kStatusDamagedFormat;
  LockBytesStore* store = nullptr;
  Status status = CreateLockBytesStore(&store, target, from->size_, nullptr);
  if (status == kStatusOk) {
    status = MemHandleCopy(&store->data_, 0, &from->data_, 0, static_cast<uint32_t>(from->size_));
  }
  StoredObject::release(from);
  if (status != kStatusOk) {
    StoredObject::release(store);
    return status;
  }
  return finishLockBytesCopy(store, target, outName);
}

Status CopyImage(DataFile* source, DataFile* target, const char* name,
                 char outName[kObjectNameBytes]) {
  if (static_cast<uint8_t>(name[0]) == kObjectKindImage)
    return CopyStoredImage(source, target, name, outName);
  return ConvertLegacyImage(source, target, name, outName);
}

Status CopyStoredImage(DataFile* source, DataFile* target, const char* name,
                       char outName[kObjectNameBytes]) {
  int32_t count = 0;
  // Success means that the target has this image and now counts one more reference to it. The name
  // stands for the content, so nothing is copied.
  if (countImage(target, &count, name, 1) == kStatusOk) {
    copyName(name, outName);
    return kStatusOk;
  }
  StoredImage* from = nullptr;
  if (OpenStoredImage(&from, source, name) != kStatusOk) return kStatusDamagedFormat;
  StoredImage* copy = nullptr;
  Status status = CopyImageContent(&copy, target, from);
  StoredObject::release(from);
  if (status != kStatusOk) return status;
  uint8_t key[kObjectKeyBytes];
  ObjectKeyFromName(name, key);
  // The copy is entered under the source's own kind and identifier, so its name stays the same in
  // both databases and no digest is computed.
  status = InsertStoredObjectKey(copy, key[0], key + 1, false);
  if (status == kStatusOk) {
    copyName(name, outName);
    AddObjectReference(target, outName);
  }
  StoredObject::release(copy);
  return status;
}

Status ConvertLegacyImage(DataFile* source, DataFile* target, const char* address,
                          char outName[kObjectNameBytes]) {
  if (static_cast<uint8_t>(address[0]) == kObjectKindImage) {
    copyName(address, outName);
    AddObjectReference(target, outName);
    return kStatusOk;
  }
  const uint64_t p = ParseLegacyAddress(address);
  uint8_t identifier[kObjectIdentifierBytes];
  auto done = p != 0 ? target->convertedImages_.find(p) : target->convertedImages_.end();
  // A found entry means that this address was converted into target before; the name is rebuilt
  // from the identifier without opening the legacy image. With p 0 the search is skipped.
  if (done != target->convertedImages_.end()) {
    std::memcpy(identifier, done->second.data(), kObjectIdentifierBytes);
    outName[0] = static_cast<char>(kObjectKindImage);
    DigestToBase32(outName + 1, identifier);
    outName[kObjectNameChars] = 0;
    AddObjectReference(target, outName);
    return kStatusOk;
  }
  Status status = convertNewImage(source, target, address, p, identifier);
  if (status != kStatusOk) return status;
  // No reference is added here, since convertNewImage has done it; another would be one too many.
  outName[0] = static_cast<char>(kObjectKindImage);
  DigestToBase32(outName + 1, identifier);
  outName[kObjectNameChars] = 0;
  return kStatusOk;
}

uint32_t CountObjectAddresses(const uint8_t* text, uint32_t length) {
  uint32_t n = 0;
  bool inAddress = false;
  for (uint32_t i = 0; i < length; ++i) {
    const bool separator = isSeparator(text[i]);
    if (!separator && !inAddress) ++n;
    inAddress = !separator;
  }
  return n;
}

Status CopyFieldObjects(DataFile* source, DataFile* target, const uint8_t* text, uint32_t length,
                        std::vector<uint8_t>* out, bool images, uint8_t separator,
                        uint32_t* missing) {
  // Stands in when the caller wants no count. A null pointer would switch copyAddresses to the
  // mode UpgradeFieldObjects uses, where an unreadable object ends the copy.
  uint32_t counted = 0;
  return copyAddresses(source, target, text, length, out, images ? CopyImage : CopyLockBytes,
                       separator, missing != nullptr ? missing : &counted);
}

Status UpgradeFieldObjects(DataFile* file, const uint8_t* text, uint32_t length,
                           std::vector<uint8_t>* out, bool images) {
  return copyAddresses(file, file, text, length, out, images ? upgradeImage : upgradeLockBytes,
                       kUpgradeSeparator, nullptr);
}

namespace {

// The fields of a record that name stored objects, with their text: visit
// answers 0 to go on.
template <typename Visit>
Status ForEachObjectField(FmtFile* formatFile, DbRecord* record, Visit visit) {
  using format_file_blob::kAttributeExists;
  using format_file_blob::kAttributePicture;
  using format_file_blob::kFieldKey;
  const FormatFileDefinitions& d = formatFile->definitions_;
  // Field 0 is not visited. Both limits apply, so attributes is not read past its end when
  // fieldCount is larger.
  for (int f = 1; f < d.fieldCount && f < static_cast<int>(d.attributes.size()); ++f) {
    const uint16_t attributes = d.attributes[static_cast<size_t>(f)];
    const bool images = (attributes & kFieldKey) != 0;
    // Lockbytes need both bits, and a field with the key bit is treated as images whatever else is
    // set.
    const bool lockBytes = (attributes & (kAttributeExists | kAttributePicture)) ==
                           (kAttributeExists | kAttributePicture);
    if (!images && !lockBytes) continue;
    RecordFieldRef ref;
    if (!RecordGetField(record, static_cast<uint16_t>(f), &ref) || ref.length == 0) continue;
    // visit works on a copy, because it puts a new text into the same record.
    std::vector<uint8_t> text(ref.length);
    Status status = MemHandleReadWrite(ref.handle, ref.offset, text.data(), ref.length, 1);
    if (status != kStatusOk) return status;
    status = visit(static_cast<uint16_t>(f), attributes, images, text);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

}  // namespace

Status UpgradeRecordObjects(FmtFile* formatFile, DataFile* file, DbRecord* record) {
  Status status = RecordReadHeader(record);
  if (status != kStatusOk) return status;
  if (RecordFlags(record) & kRecordLastReadFailed) return kStatusOk;
  return ForEachObjectField(
      formatFile, record,
      [&](uint16_t f, uint16_t, bool images, const std::vector<uint8_t>& text) -> Status {
        std::vector<uint8_t> updated;
        Status result = UpgradeFieldObjects(file, text.data(), static_cast<uint32_t>(text.size()),
                                            &updated, images);
        if (result == kStatusNothingToDo) return kStatusOk;
        // updated is moved into the record below, but its names are needed afterwards to give the
        // references back. That happens after a failure as well, for the names copied before it.
        std::vector<uint8_t> written = updated;
        if (result == kStatusOk) {
          result = RecordPrepareEdit(record);
          if (result == kStatusOk && !SetPendingField(record, f, std::move(updated)))
            result = kStatusOutOfMemory;
          if (result == kStatusOk) result = WriteRecord(record, 0, formatFile, false);
        }
        // Writing the record counted the new text's references itself; the
        // ones the conversion added are given back.
        written.push_back(0);
        (void)ReleaseTextReferences(file, written.data());
        return result;
      });
}

Status CarryRecordObjects(FmtFile* formatFile, DataFile* source, DataFile* target, DbRecord* record,
                          std::vector<uint8_t>* references, uint32_t* missing) {
  return ForEachObjectField(
      formatFile, record,
      [&](uint16_t f, uint16_t attributes, bool images,
          const std::vector<uint8_t>& text) -> Status {
        // Stored text is searched for addresses up to its zero byte.
        std::vector<uint8_t> terminated = text;
        terminated.push_back(0);
        const uint8_t separator = (attributes & kIndexedSeparatorBit) != 0 ? 2 : 3;
        std::vector<uint8_t> updated;
        Status result =
            CopyFieldObjects(source, target, terminated.data(), static_cast<uint32_t>(text.size()),
                             &updated, images, separator, missing);
        if (result == kStatusNothingToDo) return kStatusOk;
        // Done before the status check and before updated is moved away, so the caller also learns
        // of copies made ahead of a failure and can release them.
        if (!updated.empty()) {
          references->push_back(' ');
          references->insert(references->end(), updated.begin(), updated.end());
        }
        if (result != kStatusOk) return result;
        // The edit is only left pending; unlike in UpgradeRecordObjects, writing the record is the
        // caller's part.
        result = RecordPrepareEdit(record);
        if (result == kStatusOk && !SetPendingField(record, f, std::move(updated)))
          result = kStatusOutOfMemory;
        return result;
      });
}

}  // namespace norvane
