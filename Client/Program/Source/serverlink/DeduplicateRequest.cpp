/*
 * Starts a duplicate search on the server and routes the replies until it ends. start turns the
 * selector into sort keys and the field specifications into their wire form, sends one command and
 * hands the pending request to the caller. From then on onMessage drives everything: progress goes
 * to the display, bitmaps go through deliver to one of two sinks, and the status moves to done or
 * failed. Once failed, it stays so.
 */
#include "Client/Program/Source/serverlink/DeduplicateRequest.h"

#include <vector>

#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Engine/service/shared/DeduplicateMessages.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {
namespace {

// The sort keys of the selector as they go on the wire.
std::vector<std::uint16_t> SelectorItems(const SelectionDescriptor& selector) {
  switch (selector.kind()) {
    case SelectionDescriptor::kSingle:
      // The value is cut to 15 bits and bit 15 carries the flag alone: value 3 with the flag set
      // goes out as 0x8003, and 0x8003 without it as 3.
      return {
          static_cast<std::uint16_t>((selector.value() & 0x7FFF) | (selector.flag() ? 0x8000 : 0))};
    case SelectionDescriptor::kList:
      return selector.items();
    default:
      return {};
  }
}

}  // namespace

// Bits are picked from v and placed in w one group at a time, so moved bits cannot collide with
// their sources. For 0x00801005, the low 12 bits give 0x005, bit 12 adds 0x8000 and bit 23 adds
// 0x01000000, which makes 0x01008005.
std::uint32_t DeduplicateCriterionWireForm(std::uint32_t v) {
  std::uint32_t w = v & 0xFFF;
  w |= (v & (1u << 12)) != 0 ? wire::kCriterionPunctuation : 0;
  w |= v & (0x7Fu << 16);
  w |= (v & (1u << 13)) != 0 ? wire::kCriterionCase : 0;
  w |= (v & (0x7Fu << 23)) != 0 ? 1u << 24 : 0;
  w |= (v & (1u << 14)) != 0 ? wire::kCriterionAccents : 0;
  return w;
}

RDEDUP::RDEDUP(IRServer* server, ServerSink* finalBitmap, ServerSink* bitmapData,
               ProgressDisplay* progress)
    : IRConv(server, "RDEDUP"),
      progress_(progress),
      finalBitmap_(finalBitmap),
      bitmapData_(bitmapData) {}

RDEDUP::~RDEDUP() = default;

Status RDEDUP::start(RDEDUP** out, ServerSink* finalBitmap, ServerSink* bitmapData,
                     ROpenDataFile* dataFile, IRConv* second, const SelectionDescriptor& selector,
                     std::uint32_t option, std::uint32_t count, const std::uint32_t* specifications,
                     ProgressDisplay* progress) {
  *out = nullptr;
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  // A null specification array is accepted only when the count is 0.
  if (server == nullptr || (count != 0 && specifications == nullptr)) {
    return kStatusOutOfMemory;
  }
  wire::DeduplicateCommand command;
  command.keys = SelectorItems(selector);
  // The count of sort keys is 16-bit on the wire.
  if (command.keys.size() > 0xFFFF) {
    return kStatusNotQueued;
  }
  command.dataFile = dataFile->convId();
  command.bitmap = second != nullptr ? second->convId() : 0;
  const std::size_t m = command.keys.size();
  const int kind = selector.kind();
  // The key count alone does not decide: a list holding one key gets 0, while a single selector
  // with one key gets the flag.
  command.flags = (m == 0 && kind == SelectionDescriptor::kCustomSequence) ||
                          (m == 1 && kind == SelectionDescriptor::kSingle)
                      ? wire::kDeduplicateFreshOrder
                      : 0;
  command.window = static_cast<std::int32_t>(option);
  command.criteria.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    command.criteria.push_back(DeduplicateCriterionWireForm(specifications[i]));
  }
  auto* request = new RDEDUP(server, finalBitmap, bitmapData, progress);
  if (request == nullptr) {
    return kStatusOutOfMemory;
  }
  const std::vector<std::uint8_t> built = wire::BuildDeduplicateCommand(command);
  if (request->sendBlock(wire::C_DEDUPLICATE, built.data(), built.size(), 0) == 0) {
    // Nobody else holds the request yet, so it is released here and *out stays null.
    request->Release();
    return kStatusNotQueued;
  }
  request->setStatus(kStatePending);
  *out = request;
  return kStatusOk;
}

// An interim bitmap that its sink accepts leaves the request pending; a non-zero sink result ends
// it at once, and the final bitmap ends it either way.
void RDEDUP::deliver(ServerSink* sink, const wire::MessageReader& message, bool final) {
  const std::optional<int> result = DeliverBitmapReply(this, sink, message);
  if (result && (*result != 0 || final)) {
    setStatus(StatusOfSinkResult(*result));
  }
}

void RDEDUP::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // A failed search (a cancel among them) ignores what the server still sends.
  if (StatusState(status()) == kStateFailed) {
    return;
  }
  if (code == wire::S_PROGRESS) {
    progress_.show(this, message,
                   ProgressReports::kWithPosition | ProgressReports::kSkipEmptyAfterFirst);
  } else if (code == wire::S_BITMAP_DATA) {
    // Without a sink an interim bitmap is skipped before its body is examined, so it cannot affect
    // the status.
    if (bitmapData_) {
      deliver(bitmapData_.get(), message, false);
    }
  } else if (code == wire::S_FINAL_BITMAP_DATA) {
    deliver(finalBitmap_.get(), message, true);
  } else if (code == wire::S_END) {
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    setStatus(FailedStatusOf(message));
  }
}

}  // namespace norvane
