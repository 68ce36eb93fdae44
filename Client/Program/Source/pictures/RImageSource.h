#pragma once
// RIMAGE_SOURCE: the conversation that fetches one stored picture. It
// opens the picture (C_IMAGE_OPEN from protocol level 9, else
// C_IMAGE_GET_HEADER with the name's hexadecimal address), takes the header
// (S_IMAGE_OPEN's description, or S_IMAGE_HEADER's fixed body), keeps the
// tiles' states in the picture, asks the server's tile queue for tiles and
// files each S_IMAGE_TILE into the picture, telling its observers. A
// header that fails the checks of ReadImageDescription fails the
// conversation with 34 and nothing is requested.
//
// The load request (a DummyConv) is what callers wait on until the
// picture is whole; it fails with the server's code on S_FAIL.
//
// REQUIRES: the frame thread (replies are dispatched there).

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"

namespace norvane {

class RIMAGE;

// A conversation without server or messages whose status others set.
class DummyConv final : public IRConv {
 public:
  DummyConv() : IRConv(nullptr, "DummyConv") {}
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override {
    (void)code, (void)message;
  }
  const char* name() const override { return "DummyConv"; }

 protected:
  ~DummyConv() override = default;
};

class RIMAGE_SOURCE final : public IRConv {
 public:
  static constexpr std::uint32_t kLoadAllTiles = 1;
  static constexpr std::uint32_t kLoadPreview = 2;

  explicit RIMAGE_SOURCE(RIMAGE* picture);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RIMAGE_SOURCE"; }
  // The server failed: the load request fails alike, so that no wait for
  // the picture stays.
  void onServerFailed(std::uint32_t status) override;

  // Attaches to dataFile's server and sends the open; the send's result,
  // 0 without a server or for a legacy name that is not hexadecimal.
  int open(IRConv* dataFile, const char* name);
  Status startLoad(IRConv** request, bool alsoPreview);
  int tileState(int index) const;
  int loadState() const;
  void requestTile(int index);
  void requestAllTiles();

  bool headerArrived() const { return (headerFlags_ & 1) != 0; }
  std::uint32_t parentConversation() const { return parentConversation_; }
  std::uint32_t loadFlags() const { return loadFlags_; }
  int previewState() const { return previewState_; }
  IRConv* loadRequest() const { return loadRequest_; }

 protected:
  ~RIMAGE_SOURCE() override;

 private:
  void onHeaderReply(const wire::MessageReader& message);
  void onOpenReply(const wire::MessageReader& message);
  void onTileReply(const wire::MessageReader& message);
  void onFail(const wire::MessageReader& message);
  // The header is in (either form): marks it, status done.
  void headerArrivedNow();
  // A header that cannot be taken: failed with 34.
  void refuseHeader();
  // The conversation, the load request while pending and the picture's
  // events end with the failed status.
  void failLoading(std::uint32_t failed);
  void fileTile(int index, const std::uint8_t* bytes, std::uint32_t n);
  // Step after a tile: observers, and the load request when whole.
  void tileArrived(int index);
  // The load request is done once every tile (and the preview when asked)
  // is present.
  void tileArrivedAll();
  std::uint8_t emptyTileColour(int index);

  friend class RIMAGE;
  RIMAGE* picture_;  // null once the picture is being destroyed
  std::uint32_t loadFlags_ = 0;
  int previewState_ = 0;
  IRConv* loadRequest_ = nullptr;
  std::uint32_t parentConversation_ = 0;
  std::uint32_t headerFlags_ = 0;
};

}  // namespace norvane
