#include "Engine/storage/Baseset.h"

#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotItems.h"

namespace norvane {

namespace {

constexpr uint32_t kLogMaskGeneral = 1;

bool hasObject(const DiskAddress& address) {
  return (address.offsetByte & kOffsetItemMask) != kOffsetNoItem;
}

}  // namespace

Baseset::Baseset(BlockFile* file) : file_(file) { reset(); }

void Baseset::reset() {
  loaded_ = false;
  dirty_ = false;
  liveCount_ = 0;
  storedAddress_.offsetByte = kOffsetNoItem;
}

Status Baseset::ensureLoaded() {
  if (loaded_) return kStatusOk;
  if (file_ == nullptr) return kStatusObjectMissing;
  Status status = LoadHeaderAndLayout(*file_);
  if (status != kStatusOk) return status;
  dirty_ = false;
  loaded_ = true;

  // The stored item only says where the stored bitmap lies; the bitmap and
  // count come from the slot table, so a failed read does not stop the walk.
  Status result = readStoredItem();
  const bool startFresh = dropUnsoundStoredBitmap();

  uint32_t count = 0;
  uint32_t last = kSlotNone;
  Status walk = BuildSlotBitmap(*file_, &bitmap_, &count, &last);
  if (walk != kStatusOk) {
    // Slots beyond the failure may hold live records: keep the highest-slot
    // fields where they are so that no new record is given their numbers.
    if (walk != kStatusOutOfMemory) markNeedsRebuild();
    if (result == kStatusOk) result = walk;
  }
  const uint32_t reservedTop = FirstRecordSlot(file_->header_.version) - 1;
  const bool found = last != kSlotNone;
  raiseHighestSlots(found && last > reservedTop ? last : reservedTop, found ? last : kSlotNone);
  liveCount_ = count;
  if (startFresh) writeFreshStoredBitmap();
  return result;
}

Status Baseset::readStoredItem() {
  storedAddress_.offsetByte = kOffsetNoItem;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  Status status = ReadSlotItem(*file_, baseset_layout::kSlot, &data, &length);
  // A file without the slot's table entry has no stored bitmap yet.
  if (status == kStatusSlotBeyondRange) return kStatusOk;
  if (status != kStatusOk) return status;
  if (length == 0) return kStatusOk;
  const uint32_t width = file_->header_.values.diskAddressWidth;
  if (length < baseset_layout::kItemBytes || width < kMinDiskAddressWidth ||
      width > kMaxDiskAddressWidth) {
    dirty_ = true;  // rewritten whole by the next save
    return kStatusOk;
  }
  UnpackDiskAddress(width, data + baseset_layout::kAddressOffset, &storedAddress_);
  liveCount_ = getLe32(data + baseset_layout::kCountOffset);
  return kStatusOk;
}

bool Baseset::dropUnsoundStoredBitmap() {
  if (!hasObject(storedAddress_)) return false;
  bool sound =
      MemHandleVerify(file_, storedAddress_.offsetByte, storedAddress_.sector) == kVerifyValid;
  if (sound) {
    MemHandle handle;
    MemHandleInit(&handle);
    uint32_t size = 0;
    sound = MemHandleOpen(&handle, file_, storedAddress_.offsetByte, storedAddress_.sector) ==
                kStatusOk &&
            MemHandleSize(&handle, &size) == kStatusOk && size != 0 &&
            size % baseset_layout::kStepBytes == 0;
  }
  if (sound) return false;
  // Not freed: what the address names may belong to something else.
  storedAddress_.offsetByte = kOffsetNoItem;
  dirty_ = true;
  return true;
}

void Baseset::writeFreshStoredBitmap() {
  uint32_t last = kSlotNone;
  const uint16_t* words = bitmap_.words();
  for (uint32_t i = bitmap_.wordCount(); i > 0 && last == kSlotNone; --i) {
    if (words[i - 1] != 0) last = (i - 1) * 16 + 15;
  }
  // With no live record the first set makes the object.
  if (last == kSlotNone) return;
  std::vector<uint8_t> bytes(baseset_layout::StoredBytesFor(last), 0);
  for (uint32_t i = 0; i < bitmap_.wordCount() && 2 * i + 1 < bytes.size(); ++i)
    putLe16(&bytes[2 * i], words[i]);
  MemHandle handle;
  MemHandleInit(&handle);
  DiskAddress top;
  if (MemHandleCreate(&handle, file_, static_cast<uint32_t>(bytes.size()), &top) != kStatusOk)
    return;
  if (MemHandleReadWrite(&handle, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), 0) !=
      kStatusOk) {
    (void)MemHandleFree(&handle);  // undoing a save that failed: nothing more to tell
    return;
  }
  storedAddress_ = top;
}

void Baseset::raiseHighestSlots(uint32_t highest, uint32_t lastVisited) {
  FileHeaderCopy& h = file_->header_;
  if (IsSlotNone(h.values, h.highestAllocated) || h.highestAllocated < highest)
    h.highestAllocated = highest;
  // Only a visited slot is known to have its table entry.
  if (lastVisited != kSlotNone &&
      (IsSlotNone(h.values, h.highestEntry) || h.highestEntry < lastVisited)) {
    h.highestEntry = lastVisited;
  }
}

void Baseset::markNeedsRebuild() { file_->markNeedsRebuild(); }

Status Baseset::updateStoredBit(uint32_t record, bool live) {
  DiskAddress address = storedAddress_;
  bool changed = false;
  const Status status = live ? SetStoredBasesetBit(*file_, record, &address, &changed)
                             : ClearStoredBasesetBit(*file_, record, &address, &changed);
  const bool moved =
      address.offsetByte != storedAddress_.offsetByte || address.sector != storedAddress_.sector;
  storedAddress_ = address;
  if (changed || moved) dirty_ = true;
  // A record beyond the stored end has no stored bit to clear.
  if (!live && status == kStatusSlotBeyondRange) return kStatusOk;
  return status;
}

Status Baseset::setLive(uint32_t record) {
  int state = 1;
  Status status = RecordBitmap::set(&bitmap_, record, &state);
  if (status != kStatusOk) return status;
  if (state == 0) ++liveCount_;
  // The bit in memory stays set: a stored copy that could not follow it is
  // the caller's failure to report.
  return updateStoredBit(record, true);
}

Status Baseset::addNewRecord(uint32_t* record) {
  Status status = ensureLoaded();
  if (status != kStatusOk) return status;
  uint32_t slot = 0;
  status = AllocateSlot(*file_, &slot, false);
  if (status != kStatusOk) return status;
  *record = slot;
  return setLive(slot);
}

Status Baseset::addRecord(uint32_t record) {
  Status status = ensureLoaded();
  if (status != kStatusOk) return status;
  return setLive(record);
}

Status Baseset::removeRecord(uint32_t record) {
  Status status = ensureLoaded();
  if (status != kStatusOk) return status;
  int state = 0;
  status = RecordBitmap::set(&bitmap_, record, &state);
  if (status != kStatusOk) return status;
  if (state != 0) --liveCount_;
  return updateStoredBit(record, false);
}

Status Baseset::save() {
  if (file_ == nullptr || !dirty_) return kStatusNothingToDo;
  uint8_t item[baseset_layout::kItemBytes];
  PackDiskAddress(baseset_layout::kAddressBytes, item + baseset_layout::kAddressOffset,
                  storedAddress_.offsetByte, storedAddress_.sector);
  putLe32(item + baseset_layout::kCountOffset, liveCount_);
  Status status = WriteSlotItem(*file_, baseset_layout::kSlot, item, baseset_layout::kItemBytes);
  if (status == kStatusOk) dirty_ = false;
  return status;
}

Status Baseset::copyWindow(uint8_t* output, uint32_t first, uint32_t count) {
  Status status = ensureLoaded();
  if (status != kStatusOk) return status;
  for (uint64_t i = 0; i < count && first + i <= RecordBitmap::kNoRecord; ++i) {
    if (RecordBitmap::test(&bitmap_, static_cast<uint32_t>(first + i)) != 0) {
      output[i >> 3] = static_cast<uint8_t>(output[i >> 3] | (1u << (i & 7)));
    }
  }
  return kStatusOk;
}

Status CopyOfBaseset(Baseset* baseset, RecordBitmap** out) {
  *out = RecordBitmap::create();
  if (*out == nullptr) return kStatusOutOfMemory;
  return BasesetLoad(baseset, *out);
}

Status BasesetLoad(Baseset* baseset, RecordBitmap* destination) {
  Status status = baseset->ensureLoaded();
  if (status == kStatusOk) status = RecordBitmap::copyFrom(destination, baseset->bitmap());
  if (status != kStatusOk)
    EngineLogPrintf(kLogMaskGeneral, 0, "BasesetLoad returned %d", StatusCode(status));
  return status;
}

}  // namespace norvane
