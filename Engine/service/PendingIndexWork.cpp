#include "Engine/service/PendingIndexWork.h"

#include "Engine/service/Poller.h"
#include "Engine/storage/PendingIndexChanges.h"

namespace norvane::engine {

void RegisterPendingIndexWork(Poller& poller) {
  poller.setIdleWork(IdleWork{[] { return HasPendingIndexWork() != 0; }, [] { PendingIndexIdleStep(); }});
  poller.addShutdownStep([] { ApplyAllPendingChanges(); });
}

}  // namespace norvane::engine
