/*
 * Holds picture tile requests in a slot table and lets them out at a rate set by the measured
 * round trip. A request enters as an unsent slot, the flush sends and stamps it, and the reply
 * frees it, feeds the average and flushes again, so replies keep the queue moving. inFlight_ has
 * to equal the number of slots with sent set, so whatever clears a sent slot must also lower it.
 */
#include "Client/Program/Source/serverlink/ImageTileQueue.h"

#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Platform/core/TickCount.h"

namespace norvane {
namespace {

constexpr std::uint32_t kMaskTileRequests = 0x20;
constexpr std::uint32_t kMaskTileQueue = 0x1000000;
// The pace: the requests in flight may take up to this long in all.
constexpr std::uint32_t kPaceMilliseconds = 1000;
// Past this many samples count and total are halved.
constexpr std::uint32_t kSampleLimit = 15;

}  // namespace

ImageTileQueue::ImageTileQueue(IRServer* server)
    : server_(server), tick_([] { return GetTickCount(); }) {}

int ImageTileQueue::usedSlots() const {
  int used = 0;
  for (const Slot& slot : slots_) {
    used += slot.conversation != 0 ? 1 : 0;
  }
  return used;
}

bool ImageTileQueue::paceAllows() const {
  // Compares average times inFlight_ with one second without dividing. At the start 1000 * 3 < 4 *
  // 1000 lets a fourth request out, and 1000 * 4 stops the fifth. With nothing in flight the left
  // side is 0, so one request may go however slow the link is.
  return totalTime_ * inFlight_ < sampleCount_ * kPaceMilliseconds;
}

ImageTileQueue::Slot* ImageTileQueue::find(std::int32_t conversation, std::int16_t tile) {
  for (Slot& slot : slots_) {
    if (slot.conversation == conversation && slot.tile == tile) {
      return &slot;
    }
  }
  return nullptr;
}

int ImageTileQueue::requestImageTile(std::int32_t conversation, std::int16_t tile,
                                     std::uint32_t extra) {
  // Number 0 marks a free slot, so only positive numbers are queued.
  if (conversation > 0) {
    if (find(conversation, tile) != nullptr) {
      return 1;
    }
    for (Slot& slot : slots_) {
      if (slot.conversation == 0) {
        slot = Slot{conversation, extra, tile, 0, tick_()};
        flushImageTileSendQueue();
        return 1;
      }
    }
  }
  // Sent this way the request has no slot, so its reply is not measured and does not touch
  // inFlight_.
  return sendTileRequest(conversation, tile, extra);
}

int ImageTileQueue::sendTileRequest(std::int32_t conversation, std::int16_t tile,
                                    std::uint32_t extra) {
  (void)extra;
  TraceLog(kMaskTileRequests, 0, "Send C_IMAGE_GET_TILE(%d,%d)", static_cast<int>(conversation),
           static_cast<int>(tile));
  const std::vector<std::uint8_t> message = wire::BuildImageGetTileCommand(
      static_cast<std::uint32_t>(conversation), tile, wire::kImageTileFull);
  return server_->queueGlobal(message, QueuePosition::kTail);
}

ImageTileQueue::Slot* ImageTileQueue::nextToSend() {
  for (Slot& slot : slots_) {
    if (slot.conversation == 0 || slot.sent != 0) {
      continue;
    }
    IRConv* owner = server_->findConversation(static_cast<ConversationNumber>(slot.conversation));
    if (owner == nullptr) {
      slot = Slot{};
      continue;
    }
    // Only the conversation's existence matters here, so the reference from the lookup is given
    // back at once.
    owner->Release();
    return &slot;
  }
  return nullptr;
}

void ImageTileQueue::flushImageTileSendQueue() {
  TraceLog(kMaskTileQueue, 0,
           "flushImageTileSendQueue: nTilesInQueue=%u, dwTotalTileTime=%u, dwTotalTileCount=%u",
           inFlight_, totalTime_, sampleCount_);
  while (paceAllows()) {
    Slot* slot = nextToSend();
    // A failed send leaves the slot unsent, and the next flush tries it again.
    if (slot == nullptr || sendTileRequest(slot->conversation, slot->tile, slot->extra) == 0) {
      return;
    }
    slot->sent = 1;
    // Stamped anew so that the measured time leaves out the wait in the table.
    slot->stamp = tick_();
    TraceLog(kMaskTileQueue, 0, "flushImageTileSendQueue: nTilesInQueue: %u -> %u", inFlight_,
             inFlight_ + 1);
    ++inFlight_;
  }
}

void ImageTileQueue::onImageTileReceived(std::int32_t conversation, std::int16_t tile) {
  Slot* slot = conversation != 0 ? find(conversation, tile) : nullptr;
  if (slot != nullptr) {
    const Slot was = *slot;
    *slot = Slot{};
    // A reply that matches a slot not yet sent frees it but gives no sample, as it was never
    // counted in flight.
    if (was.sent != 0) {
      TraceLog(kMaskTileQueue, 0, "onImageTileReceived(%d,%d): nTilesInQueue: %u -> %u",
               static_cast<int>(conversation), static_cast<int>(tile), inFlight_, inFlight_ - 1);
      --inFlight_;
      ++sampleCount_;
      // Unsigned subtraction stays right when the tick count wraps: 0x10 - 0xFFFFFFF0 gives 32.
      totalTime_ += tick_() - was.stamp;
      // Halving both keeps the average and gives newer tiles more weight: 16 samples of 7000 ms
      // become 8 of 3500 ms, still 437 ms each.
      if (sampleCount_ > kSampleLimit) {
        sampleCount_ /= 2;
        totalTime_ /= 2;
      }
      TraceLog(kMaskTileQueue, 0, "onImageTileReceived(%d,%d): dt=%d (n=%d)",
               static_cast<int>(conversation), static_cast<int>(tile),
               static_cast<int>(totalTime_ / sampleCount_), static_cast<int>(sampleCount_));
    }
  }
  flushImageTileSendQueue();
}

void ImageTileQueue::forgetImageTileRequests(std::int32_t conversation) {
  if (conversation == 0) {
    return;
  }
  const std::uint32_t before = inFlight_;
  for (Slot& slot : slots_) {
    if (slot.conversation == conversation) {
      // Queued slots were never counted, so only sent ones are taken off. No flush follows here;
      // the room gained is used by the next request, reply or flush.
      inFlight_ -= slot.sent != 0 ? 1 : 0;
      slot = Slot{};
    }
  }
  if (inFlight_ != before) {
    TraceLog(kMaskTileQueue, 0, "forgetImageTileRequests(%d): nTilesInQueue: %u -> %u",
             static_cast<int>(conversation), before, inFlight_);
  }
}

}  // namespace norvane
