/*
 * Gives the record code small finder functions that return the address of a member inside the
 * DataFile itself, so look-ups work on its live state; removal installs empty finders instead.
 */
#include "Engine/storage/DataFileHooks.h"

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/ObjectReferences.h"
#include "Engine/storage/RecordIndexing.h"

namespace norvane {

void InstallDataFileHooks() {
  SetRecordBasesetFinder([](DataFile& file) { return &file.baseset_; });
  SetRecordIndexingOrderCacheFinder([](DataFile& file) { return &file.orderCache_; });
  InstallObjectReferenceHooks();
}

void RemoveDataFileHooks() {
  SetRecordBasesetFinder({});
  SetRecordIndexingOrderCacheFinder({});
  RemoveObjectReferenceHooks();
}

}  // namespace norvane
