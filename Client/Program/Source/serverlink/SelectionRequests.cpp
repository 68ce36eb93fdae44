/*
 * Turns a search into a C_BITMAP_SELECT command, sends it on a new conversation and handles the
 * replies until the search ends. RSELECTION::start checks the arguments, has BuildSelectionCommand
 * lay out the bytes and hands the pending request to the caller. Replies then arrive in onMessage,
 * which feeds preview items to the callback, progress to the display and the final bitmap to the
 * result sink. A cancel from the callback or the display sets a failed status, and from then on
 * onMessage drops whatever else comes in.
 */
#include "Client/Program/Source/serverlink/SelectionRequests.h"

#include <optional>

#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ProgressMessages.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

std::vector<std::uint8_t> BuildSelectionCommand(int kind, const SelectionSearch& search,
                                                std::uint32_t dataFile, std::uint32_t setA,
                                                std::uint32_t setB, std::uint32_t setC) {
  wire::SelectCommand command;
  command.database = dataFile;
  command.format = setA;
  command.hb1 = setB;
  command.hb2 = setC;
  // Kinds other than 1 and 2 set no mode and no record limit.
  command.selectFlags = kind == 1   ? wire::kSelectLimit200 | wire::kSelectResultMode1
                        : kind == 2 ? wire::kSelectLimit200 | wire::kSelectResultMode2
                                    : 0;
  wire::SelectTerm first;
  first.field = search.valueA();
  first.flags = search.flags();
  first.option1 = search.valueB();
  first.option2 = search.valueC();
  const bool termList = search.isTermList();
  if (termList) {
    // Single-term mode: the one key travels as term 0's first text, which
    // the engine reads as it stands; no node list follows.
    command.selectFlags |= wire::kSelectSingleTerm;
    std::string key;
    if (search.term(0, &key)) first.first = std::move(key);
  } else {
    first.first = search.searchText();
    // Bit 0 overrules the extra-text flag: flags 0x40 send the extra text, 0x41 do not.
    if ((search.flags() & SelectionSearch::kFlagExtraText) != 0 && (search.flags() & 1) == 0) {
      first.second = search.extraText();
    }
  }
  command.terms.push_back(std::move(first));
  std::vector<std::uint8_t> built = wire::BuildSelectCommand(command);
  if (!termList) {
    // Asked twice: the null call only gives the size, so the buffer can grow before the block is
    // written into it.
    const std::size_t options = search.writeOptionBlock(nullptr);
    const std::size_t at = built.size();
    built.resize(at + options);
    if (options != 0) {
      search.writeOptionBlock(built.data() + at);
    }
    // The builder set the total length before the option block was added, so it has to be written
    // again for the full size.
    putLe32(built.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(built.size()));
  }
  return built;
}

// preview and user are kept as plain pointers; what user points to must stay valid for as long as
// preview items can arrive.
RSELECTION::RSELECTION(IRServer* server, ServerSink* result, PreviewCallback preview, void* user,
                       ProgressDisplay* progress)
    : IRConv(server, "RSELECTION"),
      progress_(progress),
      result_(result),
      preview_(preview),
      user_(user) {}

RSELECTION::~RSELECTION() = default;

Status RSELECTION::start(RSELECTION** out, ServerSink* result, int kind,
                         const SelectionSearch& search, ROpenDataFile* dataFile, IRConv* setA,
                         RBITMAP* setB, RBITMAP* setC, PreviewCallback preview, void* user,
                         ProgressDisplay* progress) {
  *out = nullptr;
  // The checks run in a fixed order and the first that fails decides the status; until the command
  // is queued the caller's pointer stays null.
  if ((search.flags() & SelectionSearch::kFlagNotSent) != 0) {
    return kStatusNotQueued;
  }
  if (result == nullptr) {
    return kStatusObjectMissing;
  }
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr) {
    return kStatusOutOfMemory;
  }
  // The command names the sets only by conversation id, and such an id means nothing on another
  // server.
  if ((setB != nullptr && setB->server() != server) ||
      (setC != nullptr && setC->server() != server)) {
    return kStatusNotQueued;
  }
  // Kinds 1 and 2 may run without a set; kind 0 needs at least one.
  if (setB == nullptr && setC == nullptr && kind == 0) {
    return kStatusNothingToDo;
  }
  auto* request = new RSELECTION(server, result, preview, user, progress);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  // dataFile cannot be null here, since the server was taken from it. An absent set travels as id
  // 0.
  const std::vector<std::uint8_t> built = BuildSelectionCommand(
      kind, search, dataFile->convId(), setA != nullptr ? setA->convId() : 0,
      setB != nullptr ? setB->convId() : 0, setC != nullptr ? setC->convId() : 0);
  if (request->sendBlock(wire::C_BITMAP_SELECT, built.data(), built.size(), 0) == 0) {
    // The caller never sees this request, so its use is given up here.
    request->Release();
    return kStatusFailed;
  }
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

void RSELECTION::onProgress(const wire::MessageReader& message) {
  const std::optional<wire::ProgressReply> report = progress_.accept(this, message);
  if (!report) {
    return;
  }
  // Not null: onMessage calls this only when there is a display.
  ProgressDisplay* display = progress_.display();
  if (!report->text.empty()) {
    display->setText(report->text.c_str());
  }
  // One accepted report leads to at most one report(1), whether the count, the text or both are
  // new.
  if (report->value != lastCount_) {
    lastCount_ = report->value;
    display->setDone(static_cast<std::int32_t>(report->value));
    display->report(1);
  } else if (!report->text.empty()) {
    display->report(1);
  }
  progress_.shown(*report);
  // Polled for every accepted report, even one that changed nothing on the display, so a cancel is
  // not held up by a count that stands still.
  if (ProgressPollCancelled(display)) {
    setStatus(FailedStatus(kStatusCancelled));
  }
}

void RSELECTION::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // A failed search (a cancel among them) ignores what the server still sends.
  if (StatusState(status()) == kStateFailed) {
    return;
  }
  if (code == wire::S_PREVIEW_ITEM) {
    if (preview_ == nullptr) {
      return;
    }
    const std::optional<wire::PreviewItem> item = wire::ParsePreviewItem(
        std::vector<std::uint8_t>(message.data(), message.data() + message.size()));
    if (!item) {
      failNotUnderstood();
      return;
    }
    if (preview_(item->kind, reinterpret_cast<const std::uint8_t*>(item->text.data()),
                 item->text.size(), item->value, user_) == 0) {
      setStatus(FailedStatus(kStatusCancelled));
    }
  } else if (code == wire::S_PROGRESS) {
    if (progress_.display() != nullptr) {
      onProgress(message);
    }
  } else if (code == wire::S_FINAL_BITMAP_DATA) {
    // Without a result the status is left alone here; with one, the sink's answer decides how the
    // search ends, and no S_END is needed.
    if (const std::optional<int> result = DeliverBitmapReply(this, result_.get(), message)) {
      setStatus(StatusOfSinkResult(*result));
    }
  } else if (code == wire::S_END) {
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(FailedStatusOf(message));
  }
}

}  // namespace norvane
