/*
 * Sends the commands of a database or format-file rebuild and turns the engine's replies into each
 * request's status and results. The start functions share one pattern: take the server from the
 * conversation they build on, create the request, send its command and hand the request out. A
 * database rebuild needs RRebuildConv first, since both passes name its conversation id and leave
 * their progress to it. The format-file rebuild stands alone and follows its own progress.
 */
#include "Client/Program/Source/serverlink/RebuildRequests.h"

#include <optional>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RebuildMessages.h"

namespace norvane {
namespace {

// Sends the built command as the new request's own: 0 with it in *out,
// else 243 with it released.
template <class Request>
Status SendAndHandOut(Request* request, Request** out, std::uint16_t code,
                      const std::vector<std::uint8_t>& built) {
  return HandOut(request, out, SendPending(request, code, built));
}

}  // namespace

// --- RRebuildConv -----------------------------------------------------------

RRebuildConv::RRebuildConv(IRServer* server, ROpenDataFile* dataFile)
    : IRConv(server, "RRebuildConv"), dataFile_(dataFile) {}

// Defined here, where ROpenDataFile is a complete type; the header only declares it, which is not
// enough to let go of the Ref member.
RRebuildConv::~RRebuildConv() = default;

Status RRebuildConv::start(ROpenDataFile* dataFile, RRebuildConv** out) {
  *out = nullptr;
  // A null data file and one without a server take the same way out, with 255.
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr) return kStatusOutOfMemory;
  auto* request = new RRebuildConv(server, dataFile);
  if (request == nullptr) return kStatusOutOfMemory;
  return SendAndHandOut(
      request, out, wire::C_REBUILDFIL_START,
      wire::BuildRebuildCommand({wire::C_REBUILDFIL_START, 0, dataFile->convId(), 0}));
}

void RRebuildConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_REBUILDFIL_START:
      // Done means only that the rebuild is open. The conversation has to live on through both
      // passes, which send its id and rely on it for progress.
      setStatus(kStateDone);
      break;
    case wire::S_SEARCH_PROGRESS:
      // Reports of both passes arrive here, as the pass requests do not handle this code. The
      // follower is given this conversation, not that of the running pass.
      progress_.follow(this, message);
      break;
    case wire::S_FAIL:
      setStatus(StatusOfFail(message));
      break;
    default:
      break;
  }
}

// --- RRebuildPass1 ----------------------------------------------------------

RRebuildPass1::RRebuildPass1(IRServer* server) : IRConv(server, "RRebuildPass1") {}

Status RRebuildPass1::start(RRebuildConv* rebuild, RRebuildPass1** out, std::uint32_t options,
                            ProgressDisplay* progress) {
  *out = nullptr;
  IRServer* server = rebuild != nullptr ? rebuild->server() : nullptr;
  if (server == nullptr) return kStatusOutOfMemory;
  auto* request = new RRebuildPass1(server);
  if (request == nullptr) return kStatusOutOfMemory;
  // Set before the command goes out, so that the first report finds this pass's display. It
  // replaces the display of an earlier pass, and null leaves the rebuild without one.
  rebuild->setProgress(progress);
  return SendAndHandOut(
      request, out, wire::C_REBUILDFIL_STARTPASS1,
      wire::BuildRebuildCommand({wire::C_REBUILDFIL_STARTPASS1, 0, rebuild->convId(), options}));
}

void RRebuildPass1::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_REBUILDFIL_ENDPASS1) {
    // A count the message is too short for is 0.
    const std::size_t offsets[4] = {wire::kRebuildIntactOffset, wire::kRebuildRepairedOffset,
                                    wire::kRebuildDamagedOffset,
                                    wire::kRebuildMissingObjectsOffset};
    // The order of the offsets is that of the Result enum, which result() uses as the index: the
    // repaired count lands in kRecordsDamaged, the damaged count in kRecordsInvalid. Change both
    // together.
    for (int i = 0; i < 4; ++i) results_[i] = message.u32(offsets[i]).value_or(0);
    // Set after the counts are stored, so whoever reacts to the done status reads the final
    // numbers.
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  }
}

// --- RRebuildPass2 ----------------------------------------------------------

RRebuildPass2::RRebuildPass2(IRServer* server) : IRConv(server, "RRebuildPass2") {}

Status RRebuildPass2::start(RRebuildConv* rebuild, RRebuildPass2** out, ProgressDisplay* progress) {
  *out = nullptr;
  IRServer* server = rebuild != nullptr ? rebuild->server() : nullptr;
  if (server == nullptr) return kStatusOutOfMemory;
  auto* request = new RRebuildPass2(server);
  if (request == nullptr) return kStatusOutOfMemory;
  rebuild->setProgress(progress);
  // The display may still show where the checking pass ended, so position and total go back to 0
  // before the first report of this pass.
  if (progress != nullptr) {
    progress->setDone(0);
    progress->setTotal(0);
    progress->report(1);
  }
  return SendAndHandOut(
      request, out, wire::C_REBUILDFIL_STARTPASS2,
      wire::BuildRebuildCommand({wire::C_REBUILDFIL_STARTPASS2, 0, rebuild->convId(), 0}));
}

void RRebuildPass2::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // This pass brings no results of its own; the end message alone completes it.
  if (code == wire::S_END) {
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  }
}

// --- RRebuildFormatFile -----------------------------------------------------

RRebuildFormatFile::RRebuildFormatFile(IRServer* server, RFORMATFILE* formatFile,
                                       ProgressDisplay* progress)
    : IRConv(server, "RRebuildFormatFile"), formatFile_(formatFile) {
  progress_.setDisplay(progress);
}

RRebuildFormatFile::~RRebuildFormatFile() = default;

HRESULT RRebuildFormatFile::start(RFORMATFILE* formatFile, RRebuildFormatFile** out,
                                  ROpenDataFile* dataFile, ProgressDisplay* progress) {
  *out = nullptr;
  IRServer* server = formatFile != nullptr ? formatFile->server() : nullptr;
  if (server == nullptr) return E_OUTOFMEMORY;
  auto* request = new RRebuildFormatFile(server, formatFile, progress);
  if (request == nullptr) return E_OUTOFMEMORY;
  // Conversation id 0 stands for no data file.
  const std::vector<std::uint8_t> built = wire::BuildFormatFileRebuildCommand(
      {0, formatFile->convId(), dataFile != nullptr ? dataFile->convId() : 0});
  // Callers of this request work with HRESULTs, so the status of the send is mapped: 0 to
  // COMMAND_PENDING, anything else to E_FAIL.
  return SendAndHandOut(request, out, wire::C_REBUILDFRM, built) == kStatusOk ? COMMAND_PENDING
                                                                              : E_FAIL;
}

void RRebuildFormatFile::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_SEARCH_PROGRESS:
      progress_.follow(this, message);
      break;
    case wire::S_REBUILDFRM: {
      // Unlike the counts of the checking pass, a missing flag is not read as 0 but fails the
      // request.
      const std::optional<std::uint32_t> flag = message.u32(wire::kFormatFileRebuildScanOffset);
      if (!flag) {
        failNotUnderstood();
        return;
      }
      // Only bit 0 counts: 7 gives 1, 6 gives 0.
      resultFlag_ = *flag & 1;
      setStatus(kStateDone);
      break;
    }
    case wire::S_FAIL:
      setStatus(StatusOfFail(message));
      break;
    default:
      break;
  }
}

}  // namespace norvane
