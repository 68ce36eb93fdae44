// The saved form of pending index changes: read when a database is opened,
// queued, then cleared. The engine never writes it.
#include <cstring>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/SlotItems.h"

namespace norvane {

namespace {

constexpr uint32_t kLogErrors = 1;

// The saved-changes address that slot 8 names; false when there is none.
bool savedAddress(DataFile& file, uint8_t* offsetByte, uint32_t* sector) {
  if (LoadHeaderAndLayout(file) != kStatusOk) return false;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (ReadSlotItem(file, kSlotPendingChanges, &bytes, &length) != kStatusOk) return false;
  if (length < kSavedChangesSlotItemBytes || bytes[kSavedChangesOffsetByte] == 0) return false;
  *offsetByte = bytes[kSavedChangesOffsetByte];
  *sector = getLe32(bytes + kSavedChangesSector);
  return true;
}

// Queues the entries of the object. A wrong key or data length would put
// keys of the wrong size into the word index's fixed-key trees; such an
// entry, and the rest after it (whose boundaries it no longer gives), is
// logged and skipped.
Status queueSaved(PendingIndexChanges& changes, MemHandle& object, uint32_t size) {
  DataFile& file = *changes.file_;
  const uint32_t recordKeyBytes = uint32_t{file.header_.values.recordNumberWidth} + 1;
  std::vector<uint8_t> piece(kSavedReadPiece);
  uint32_t pieceStart = 0;  // object offset of piece[0]
  uint32_t pieceLength = 0;
  uint32_t position = 0;  // object offset of the next entry
  while (position < size) {
    if (pieceStart + pieceLength - position < kSavedRefillBelow &&
        pieceStart + pieceLength < size) {
      pieceStart = position;
      pieceLength = std::min(kSavedReadPiece, size - position);
      const Status status = MemHandleReadWrite(&object, pieceStart, piece.data(), pieceLength, 1);
      if (status != kStatusOk) return status;
    }
    const uint8_t* entry = piece.data() + (position - pieceStart);
    const uint32_t available = pieceStart + pieceLength - position;
    const uint32_t keyLength = entry[0];
    if (keyLength == 0) break;
    const uint32_t dataLength = available >= kSavedEntryHead ? (entry[1] & kChangeDataMask) : 0;
    if (available < kSavedEntryHead || keyLength > kSavedMaxKeyBytes ||
        dataLength != recordKeyBytes || kSavedEntryHead + keyLength + dataLength > available) {
      EngineLogPrintf(
          kLogErrors, 0,
          "LoadSavedChanges(\"%s\"): damaged entry at %u (key %u, data %u bytes); the rest skipped",
          file.path_.c_str(), position, keyLength, dataLength);
      break;
    }
    const uint8_t flagBits = static_cast<uint8_t>(entry[1] & (kChangeAdd | kChangeCarried));
    (void)AddPendingChange(&changes, entry + kSavedEntryHead, keyLength,
                           entry + kSavedEntryHead + keyLength, dataLength, flagBits);
    position += kSavedEntryHead + keyLength + dataLength;
  }
  return kStatusOk;
}

}  // namespace

int HasSavedChanges(PendingIndexChanges* changes) {
  uint8_t offsetByte = 0;
  uint32_t sector = 0;
  return changes != nullptr && savedAddress(*changes->file_, &offsetByte, &sector) ? 1 : 0;
}

Status LoadSavedChanges(PendingIndexChanges* changes) {
  if (changes == nullptr) return kStatusObjectMissing;
  DataFile& file = *changes->file_;
  uint8_t offsetByte = 0;
  uint32_t sector = 0;
  if (!savedAddress(file, &offsetByte, &sector)) return kStatusNothingToDo;
  if (file.readOnly()) return kStatusReadOnly;

  MemHandle object;
  MemHandleInit(&object);
  Status status = MemHandleOpen(&object, &file, offsetByte, sector);
  if (status != kStatusOk) return status;
  uint32_t size = 0;
  status = MemHandleSize(&object, &size);
  changes->loading_ = true;
  if (status == kStatusOk) status = queueSaved(*changes, object, size);
  changes->loading_ = false;
  (void)MemHandleFree(&object);
  (void)WriteSlotItem(file, kSlotPendingChanges, nullptr, 0);
  return status;
}

}  // namespace norvane
