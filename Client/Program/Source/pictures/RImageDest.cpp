#include "Client/Program/Source/pictures/RImageDest.h"

#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

constexpr std::size_t kCreateConversationAt = 18;
constexpr std::size_t kCreateDigestAt = 22;
constexpr std::size_t kCreateFlagsAt = 14;
constexpr std::size_t kCreateNameAt = 16;
constexpr std::size_t kReplyNameBytes = kImageNameChars + 1;
constexpr std::size_t kAckTileAt = 14;
constexpr std::size_t kFailCodeAt = 14;
constexpr Status kStoreSendFailed = 242;

}  // namespace

// --- The conversation ----------------------------------------------------------

void RIMAGE_DEST::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_IMAGE_CREATE:
      onCreateReply(message);
      break;
    case wire::S_IMAGE_TILE_ACK: {
      const std::optional<std::uint16_t> tile = message.u16(kAckTileAt);
      if (!tile || picture_ == nullptr || StatusState(status()) != kStatePending) break;
      if (static_cast<std::int16_t>(*tile) + 1 >= picture_->tileCount()) complete();
      break;
    }
    case wire::S_FAIL: {
      const std::optional<std::uint32_t> error = message.u32(kFailCodeAt);
      fail(static_cast<Status>(error ? (*error & 0xFFFF) : kStoreSendFailed));
      break;
    }
    default:
      break;
  }
}

void RIMAGE_DEST::onServerFailed(std::uint32_t status) {
  pendingName_[0] = '\0';
  setStatus(status);
}

void RIMAGE_DEST::onCreateReply(const wire::MessageReader& message) {
  char name[kReplyNameBytes] = {};
  if (message.size() > kCreateNameAt) {
    const std::size_t n = std::min(kReplyNameBytes, message.size() - kCreateNameAt);
    std::memcpy(name, message.data() + kCreateNameAt, n);
  }
  name[kImageNameChars] = '\0';
  std::memcpy(pendingName_, name, sizeof pendingName_);
  if (picture_ == nullptr) {
    fail(kStoreSendFailed);
    return;
  }
  const std::optional<std::uint8_t> flags = message.u8(kCreateFlagsAt);
  if (flags && (*flags & 1) != 0) {
    complete();
    return;
  }
  sendTiles();
}

void RIMAGE_DEST::sendTiles() {
  const RIMAGE& p = *picture_;
  const int count = p.tileCount();
  for (int i = kPreviewTile; i < count; ++i) {
    std::vector<std::uint8_t> bytes;
    HGLOBAL data = nullptr;
    std::uint32_t size = 0;
    if (i == kPreviewTile) {
      data = p.previewData(), size = p.previewSize();
      if (data == nullptr || size == 0) continue;
    } else {
      const PictureTile* t = p.tile(i);
      data = t->data, size = t->size;
      if (data == nullptr || size == 0) bytes.push_back(t->colour), data = nullptr;
    }
    if (data != nullptr) {
      const auto* from = static_cast<const std::uint8_t*>(GlobalLock(data));
      bytes.assign(from, from + std::min<std::size_t>(size, GlobalSize(data)));
      GlobalUnlock(data);
    }
    const std::uint8_t last = i == count - 1 ? wire::kImageTileLast : 0;
    const std::vector<std::uint8_t> command =
        wire::BuildImageTileCommand(convId(), static_cast<std::int16_t>(i), last, bytes);
    if (command.empty()) {
      fail(kStatusOutOfMemory);
      return;
    }
    if (sendBlock(wire::C_IMAGE_TILE, command.data(), command.size(), 0) == 0) {
      fail(kStoreSendFailed);
      return;
    }
    ++tilesSent_;
  }
}

void RIMAGE_DEST::fail(Status error) {
  pendingName_[0] = '\0';
  setStatus(FailedStatus(error));
}

void RIMAGE_DEST::complete() {
  if (picture_ != nullptr) picture_->setName(pendingName_);
  pendingName_[0] = '\0';
  setStatus(kStateDone);
}

// --- The picture's side ------------------------------------------------------------

Status RIMAGE::startStore(IRConv* dataFile) {
  if (dest_ == nullptr) return kStatusOutOfMemory;
  std::vector<std::uint8_t> message;
  const std::size_t size = wire::kImageCreateBlobOffset + headerBlobSize(false);
  message.resize(size);
  writeHeaderBlob(message.data() + kCreateDigestAt, message.data() + wire::kImageCreateBlobOffset,
                  false);
  if (dataFile == nullptr || dataFile->server() == nullptr) return kStoreSendFailed;
  dest_->attachServer(dataFile->server());
  dest_->parentConversation_ = dataFile->convId();
  const std::uint32_t parent = dest_->parentConversation_;
  for (int i = 0; i < 4; ++i) {
    message[kCreateConversationAt + i] = static_cast<std::uint8_t>(parent >> (8 * i));
  }
  dest_->pendingName_[0] = '\0';
  dest_->tilesSent_ = 0;
  if (dest_->sendBlock(wire::C_IMAGE_CREATE, message.data(), message.size(), 0) == 0) {
    return kStoreSendFailed;
  }
  dest_->setStatus(kStatePending);
  return kStatusOk;
}

Status RIMAGE::store(IRConv* dataFile, bool wait, ProgressDisplay* progress) {
  // A new picture goes out coded; one whose DIB cannot be coded is not
  // sent at all.
  if (kind_ == kImageNew && (isChanged() || !tilesBuilt_) && applyChanges() == 0) {
    return kPictureDecodeFailed;
  }
  if (kind_ == kImageStored || (kind_ == kImageNew && name_[0] != '\0')) return kStatusOk;
  if (dest_ == nullptr) return kStatusOutOfMemory;
  // A store already in flight is not sent again: the caller waits on it.
  if (StatusState(dest_->status()) != kStatePending) {
    const Status started = startStore(dataFile);
    if (started != kStatusOk) return started;
  }
  if (!wait) return kStatusOk;
  return WaitForConversation(dest_, progress);
}

std::uint32_t RIMAGE::storeStatus() const {
  if (kind_ == kImageStored || dest_ == nullptr) return kStateDone;
  return dest_->status();
}

}  // namespace norvane
