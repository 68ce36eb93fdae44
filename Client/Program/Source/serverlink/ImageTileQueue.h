#pragma once
// The pacing of a server's picture tile requests. Image conversations ask
// for tiles with C_IMAGE_GET_TILE; so that a screen full of pictures does
// not flood a slow link, requests wait in a fixed table of slots and go out
// only while the requests in flight times the measured average round trip
// of a tile stays below one second. The average starts at 250 ms (1000 ms
// over 4 samples) and follows roughly the last 8 to 15 tiles.
//
// UI thread only (the image conversations' reply handlers and code).

#include <cstdint>
#include <functional>
#include <utility>

namespace norvane {

class IRServer;

class ImageTileQueue {
 public:
  static constexpr int kSlots = 200;
  // The tick count in milliseconds (GetTickCount unless a test sets one).
  using TickSource = std::function<std::uint32_t()>;

  explicit ImageTileQueue(IRServer* server);
  ImageTileQueue(const ImageTileQueue&) = delete;
  ImageTileQueue& operator=(const ImageTileQueue&) = delete;

  // Queues the tile (once: a tile already queued or in flight for the
  // conversation is not queued again) and flushes; 1. A conversation
  // number of 0 or below, or a full table, sends the request at once
  // outside the queue and gives that send's result.
  int requestImageTile(std::int32_t conversation, std::int16_t tile, std::uint32_t extra);
  // Queues one C_IMAGE_GET_TILE (24 bytes: 18 the tile, 20 the 32-bit
  // value 1) at the tail of the send queue; 1 when queued, 0 when not.
  int sendTileRequest(std::int32_t conversation, std::int16_t tile, std::uint32_t extra);
  // An S_IMAGE_TILE arrived: frees its slot, measures a sent one; flushes.
  void onImageTileReceived(std::int32_t conversation, std::int16_t tile);
  // The conversation goes away: frees its slots, and each sent one leaves
  // the in-flight count.
  void forgetImageTileRequests(std::int32_t conversation);
  // Sends queued requests, lowest slot first, while the pace allows.
  void flushImageTileSendQueue();

  void setTickSource(TickSource source) { tick_ = std::move(source); }
  std::uint32_t tilesInFlight() const { return inFlight_; }
  std::uint32_t sampleCount() const { return sampleCount_; }
  std::uint32_t totalTime() const { return totalTime_; }
  // Slots that hold a request (queued or in flight).
  int usedSlots() const;

 private:
  struct Slot {
    std::int32_t conversation = 0;  // 0: free
    std::uint32_t extra = 0;
    std::int16_t tile = 0;
    std::uint32_t sent = 0;
    std::uint32_t stamp = 0;  // when queued, then when sent
  };

  // Whether more requests may go out now.
  bool paceAllows() const;
  Slot* find(std::int32_t conversation, std::int16_t tile);
  // The first queued slot whose conversation is still on the server;
  // slots of vanished conversations are freed on the way.
  Slot* nextToSend();

  IRServer* server_;
  TickSource tick_;
  Slot slots_[kSlots];
  std::uint32_t inFlight_ = 0;
  std::uint32_t sampleCount_ = 4;
  std::uint32_t totalTime_ = 1000;
};

}  // namespace norvane
