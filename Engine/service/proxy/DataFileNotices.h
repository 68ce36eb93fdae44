#pragma once
// The unsolicited notices of a data-file conversation: records added to
// the database since the client last heard (S_RECORDS_ADDED) and the
// upgrade of its image format (S_IMAGE_FORMAT_UPGRADED); and to the linked
// format-file conversations, a change of the custom sequence. S_RECORDS_ADDED
// is sent at most once until the client acknowledges it
// (C_RECORDS_ADDED_ACK), and the acknowledgement sends what was added in
// between at once. A notice whose message cannot be made is not sent and
// changes no state, so the next trigger tries again.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <vector>

#include "Engine/service/proxy/ProxyConversations.h"

namespace norvane {
class DataFile;
}

namespace norvane::engine {

// Calls fn for every live data-file conversation on the file (found first,
// so fn may send).
template <typename Fn>
void ForEachDataFileConversation(DataFile* file, Fn fn) {
  if (file == nullptr) return;
  std::vector<ProxyLFCB*> found;
  ForEachConversation([&](ConvObject& o) {
    if (o.type() == kConvTypeDataFile && o.isOpen() && !o.isFinishedAtAll() &&
        static_cast<ProxyLFCB&>(o).dataFile_ == file) {
      found.push_back(static_cast<ProxyLFCB*>(&o));
    }
  });
  for (ProxyLFCB* database : found) fn(*database);
}

// The highest live record number of the database (0 when it holds none);
// loads the baseset. False when the baseset cannot be loaded.
bool HighestRecordNumber(DataFile* file, uint32_t* highest);

// Sends the records added above the highest number told to the client,
// unless an S_RECORDS_ADDED is unacknowledged.
void NewRecordsToClient(ProxyLFCB& database);
// NewRecordsToClient for every live data-file conversation on the file.
void NotifyRecordsAdded(DataFile* file);
// C_RECORDS_ADDED_ACK.
void AcknowledgeRecordsAdded(ProxyLFCB& database);

// S_IMAGE_FORMAT_UPGRADED to every live data-file conversation on the file.
void NotifyImageFormatUpgraded(DataFile* file);

// S_SEQUENCE_CUSTOM_CHANGED to every format-file conversation linked to a
// live data-file conversation on the file that asked for it; each must ask
// again (C_SEQUENCE_CUSTOM_GET) to hear of the next change. Clears the
// sequence cache's changed mark.
void NotifyCustomSequenceChanged(DataFile* file);

}  // namespace norvane::engine
