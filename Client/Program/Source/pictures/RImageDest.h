#pragma once
// RIMAGE_DEST: the conversation that stores one new picture. It announces
// the picture (C_IMAGE_CREATE: its digest and header blob); the engine
// answers with the stored name and whether it holds the same picture
// already. Otherwise every present tile follows at once, the preview
// first, the last tile flagged; the engine keeps the picture only with its
// last tile, so the name given to the picture (which makes it count as
// stored) waits until that tile is acknowledged. A failure forgets the
// name, so that the next store sends again.
//
// REQUIRES: the frame thread (replies are dispatched there).

#include <cstdint>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/Conversation.h"

namespace norvane {

class RIMAGE_DEST final : public IRConv {
 public:
  explicit RIMAGE_DEST(RIMAGE* picture) : IRConv(nullptr, "RIMAGE_DEST"), picture_(picture) {}

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RIMAGE_DEST"; }
  void onServerFailed(std::uint32_t status) override;

  // The engine's name while the tiles are in flight.
  const char* pendingName() const { return pendingName_; }
  std::uint32_t parentConversation() const { return parentConversation_; }
  // C_IMAGE_TILE messages sent by the last store.
  int tilesSent() const { return tilesSent_; }

 protected:
  ~RIMAGE_DEST() override = default;

 private:
  friend class RIMAGE;
  void onCreateReply(const wire::MessageReader& message);
  void sendTiles();
  void fail(Status error);
  void complete();

  RIMAGE* picture_;  // null once the picture is being destroyed
  std::uint32_t parentConversation_ = 0;
  int tilesSent_ = 0;
  char pendingName_[kImageNameChars + 1] = {};
};

}  // namespace norvane
