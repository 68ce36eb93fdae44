#include "Engine/service/PendingIndexWork.h"

#include "Engine/service/Poller.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/PendingIndexChanges.h"

namespace norvane::engine {

void RegisterPendingIndexWork(Poller& poller) {
  poller.setIdleWork(
      IdleWork{[] { return HasPendingIndexWork() != 0; }, [] { PendingIndexIdleStep(); }});
  poller.setBusyFlush(
      BusyFlush{[] { return WrittenDatabasePending(); }, [] { return BusyFlushStep(); }});
  // Files that no conversation closed (the links are not run again at the
  // end) still hold saved records in the cache: all of them go to disk.
  poller.addShutdownStep([] {
    ApplyAllPendingChanges();
    DataFile::flushAllToDisk();
  });
}

}  // namespace norvane::engine
