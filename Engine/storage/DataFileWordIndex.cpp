/*
 * Ties the word index, the sequence cache and automatic numbers to one open DataFile. A binding
 * points the index state straight at the file's root, numeric fields and term watchers, while the
 * record-number width and slot-0 flag are copies taken when the information is loaded. commit
 * hands back only dirty marks and the slot-0 flag. The sequence cache functions call loadInfo
 * before they trust cacheAddress_, and note a new address in infoDirty_.
 */
#include "Engine/storage/DataFileWordIndex.h"

#include <vector>

#include "Engine/storage/AutoNumber.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

DataFileWordIndex::DataFileWordIndex(DataFile* file) : file_(file), items_(*file) {
  index_.items = &items_;
  index_.loadInformation = &DataFileWordIndex::loadInformation;
  index_.loadContext = this;
  index_.numericFields = &file->numericFields_;
  index_.termWatchers = &file->termWatchers_;
  index_.root = &file->wordIndexRoot_;
}

// The context is the binding set as loadContext, which leads back to the data file. loadInfo has
// to succeed before the header values are copied.
Status DataFileWordIndex::loadInformation(WordIndexFile* index, void* context) {
  DataFile* file = static_cast<DataFileWordIndex*>(context)->file_;
  const Status st = DataFile::loadInfo(file);
  if (st != kStatusOk) return st;
  index->recordWidth = file->header_.values.recordNumberWidth;
  index->slotZeroUsed = file->header_.slotZeroUsed;
  return kStatusOk;
}

Status DataFileWordIndex::attach() {
  index_.informationLoaded = false;
  return index_.ensureInformation();
}

void DataFileWordIndex::commit() {
  // Without a load, slotZeroUsed was not taken from the header and must not be copied back over
  // it.
  if (!index_.informationLoaded) return;
  if (index_.informationDirty) {
    file_->infoDirty_ = true;
    index_.informationDirty = false;
  }
  if (index_.slotZeroChanged) {
    file_->header_.slotZeroUsed = index_.slotZeroUsed;
    file_->header_.slotZeroChanged = true;
    index_.slotZeroChanged = false;
  }
}

Status LoadOrderCache(DataFile* file, OrderCache* cache) {
  // Emptied before anything can fail, so a failing loadInfo does not leave older entries in the
  // cache.
  cache->words_.clear();
  const Status st = DataFile::loadInfo(file);
  if (st != kStatusOk) return st;
  return cache->load(file, file->cacheAddress_);
}

void EnsureOrderCacheLoaded(DataFile* file) {
  if (file->orderCacheLoaded_) return;
  // A cache that cannot be read is empty: the orders it would have kept are
  // built again when they are asked for.
  (void)LoadOrderCache(file, &file->orderCache_);
  // Set after a failed load too, so an unreadable cache is not read again on each call.
  file->orderCacheLoaded_ = true;
}

Status StoreOrderCache(DataFile* file, OrderCache* cache) {
  Status st = DataFile::loadInfo(file);
  if (st != kStatusOk) return st;
  DiskAddress address = file->cacheAddress_;
  st = cache->store(file, &address);
  // The address is compared and recorded before the status of store is looked at, so the file
  // names the address store left even when it failed.
  const bool moved = address.offsetByte != file->cacheAddress_.offsetByte ||
                     address.sector != file->cacheAddress_.sector;
  if (moved) {
    file->cacheAddress_ = address;
    file->infoDirty_ = true;
  }
  if (st != kStatusOk) return st;
  if (address.offsetByte != kOffsetNoItem)
    st = SetSlotAddress(*file, kSlotSequenceCache, 0, 0, true);
  return st;
}

Status CustomOrderFromFormatFile(DataFile* file, FmtFile* formatFile, OrderCache* cache) {
  Status st = LoadHeaderAndLayout(*file);
  if (st != kStatusOk) return st;
  DiskAddress slotZero;
  // A failed lookup counts as no tree; the sequence itself is still taken over.
  if (GetSlotAddress(*file, kSlotSequenceCache, &slotZero, true) != kStatusOk)
    slotZero = DiskAddress{};
  std::vector<uint16_t> keys;
  const uint32_t n = ReadDefaultSequence(formatFile, &keys);
  // No sequence, or a count that disagrees with the keys read, leaves the cache as it was and
  // still answers kStatusOk.
  if (n == 0 || n != keys.size()) return kStatusOk;
  cache->customFromFormatFile(static_cast<uint16_t>(n), keys.data(), slotZero,
                              file->header_.slotZeroUsed);
  return kStatusOk;
}

Status StoreCustomOrderInFormatFile(const OrderCache& cache, FmtFile* formatFile) {
  const std::vector<uint16_t> keys = cache.customKeys();
  // Without a custom entry the format file keeps the sequence it has.
  if (keys.empty()) return kStatusOk;
  return WriteDefaultSequence(formatFile, static_cast<uint16_t>(keys.size()), keys.data());
}

// The binding lasts for this one call; a failing attach returns before out is passed on.
Status NextAutoNumberOf(TermRules* rules, DataFile* file, uint16_t field, std::string* out) {
  DataFileWordIndex index(file);
  Status st = index.attach();
  if (st != kStatusOk) return st;
  DataFileNamedItems items(file);
  return NextAutoNumber(rules, index.index(), items, field, DataFileType(file), out);
}

}  // namespace norvane
