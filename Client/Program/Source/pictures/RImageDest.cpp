/*
 * Sends a picture to the server as one conversation and records the outcome in the conversation's
 * status. sendCreate() announces the picture, the reply in onMessage() either completes the store
 * or makes sendTiles() push the tiles, and a later acknowledgement completes it. The base class
 * runs this exchange and asks its subclass for the tile count and bytes, then hands it the name;
 * one subclass reads a live RIMAGE, the other a flat imported record. RIMAGE::store() is the way
 * in for the former, OneNewlyLoadedImageINT::start() for the latter.
 */
#include "Client/Program/Source/pictures/RImageDest.h"

#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/ImageContent.h"

namespace norvane {
namespace {

// The conversation id and digest offsets belong to the outgoing message, the flags and name
// offsets to its reply, although the names share a prefix. The id takes four bytes, so the digest
// follows at 18 + 4 = 22.
constexpr std::size_t kCreateConversationAt = 18;
constexpr std::size_t kCreateDigestAt = 22;
constexpr std::size_t kCreateFlagsAt = 14;
constexpr std::size_t kCreateNameAt = 16;
constexpr std::size_t kReplyNameBytes = kImageNameChars + 1;
constexpr std::size_t kAckTileAt = 14;
constexpr std::size_t kFailCodeAt = 14;
constexpr Status kStoreSendFailed{242};

}  // namespace

// --- The conversation ----------------------------------------------------------

void ImageStoreConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_IMAGE_CREATE:
      onCreateReply(message);
      break;
    case wire::S_IMAGE_TILE_ACK: {
      const std::optional<std::uint16_t> tile = message.u16(kAckTileAt);
      if (!tile || StatusState(status()) != kStatePending) break;
      // The index is compared as a signed number. With tileCount_ 3, acknowledgements of tiles 0
      // and 1 change nothing and tile 2 completes the store, as 2 + 1 >= 3. The pending test above
      // keeps a late acknowledgement from completing a store that has already failed and lost its
      // name.
      if (static_cast<std::int16_t>(*tile) + 1 >= tileCount_) complete();
      break;
    }
    case wire::S_FAIL: {
      const std::optional<std::uint32_t> error = message.u32(kFailCodeAt);
      fail(error ? static_cast<Status>(*error & 0xFFFF) : kStoreSendFailed);
      break;
    }
    default:
      break;
  }
}

void ImageStoreConv::onServerFailed(std::uint32_t status) {
  pendingName_[0] = '\0';
  setStatus(status);
}

Status ImageStoreConv::sendCreate(IRServer* server, std::uint32_t parent,
                                  const std::uint8_t* digest, const std::uint8_t* blob,
                                  std::size_t blobSize) {
  if (server == nullptr) return kStoreSendFailed;
  attachServer(server);
  parentConversation_ = parent;
  std::vector<std::uint8_t> message(wire::kImageCreateBlobOffset + blobSize);
  for (int i = 0; i < 4; ++i) {
    // Low byte first: 0x01020304 goes out as 04 03 02 01.
    message[kCreateConversationAt + i] = static_cast<std::uint8_t>(parentConversation_ >> (8 * i));
  }
  std::memcpy(message.data() + kCreateDigestAt, digest, RIMAGE::kDigestBytes);
  if (blobSize > 0) std::memcpy(message.data() + wire::kImageCreateBlobOffset, blob, blobSize);
  pendingName_[0] = '\0';
  tilesSent_ = 0;
  // The status turns pending only once the block is out. RIMAGE::store() takes pending to mean a
  // store is in flight, and would wait for a reply to a message that was never sent.
  if (sendBlock(wire::C_IMAGE_CREATE, message.data(), message.size(), 0) == 0) {
    return kStoreSendFailed;
  }
  setStatus(kStatePending);
  return kStatusOk;
}

void ImageStoreConv::onCreateReply(const wire::MessageReader& message) {
  char name[kReplyNameBytes] = {};
  if (message.size() > kCreateNameAt) {
    // A short reply leaves the rest of the name zero, and the last byte is forced to zero below,
    // so the name is terminated whatever its length.
    const std::size_t n = std::min(kReplyNameBytes, message.size() - kCreateNameAt);
    std::memcpy(name, message.data() + kCreateNameAt, n);
  }
  name[kImageNameChars] = '\0';
  std::memcpy(pendingName_, name, sizeof pendingName_);
  // The count is asked for now, not at the announcement, because the picture may have been
  // destroyed while the reply was under way.
  if (!tilesToSend(&tileCount_)) {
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

void ImageStoreConv::sendTiles() {
  for (int i = kPreviewTile; i < tileCount_; ++i) {
    std::vector<std::uint8_t> bytes;
    if (!tileBytes(i, &bytes)) continue;
    // The flag goes by index, not by how many tiles were sent: with tileCount_ 3 it is tile 2 that
    // carries it, even if the preview was skipped.
    const std::uint8_t last = i == tileCount_ - 1 ? wire::kImageTileLast : 0;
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

void ImageStoreConv::fail(Status error) {
  pendingName_[0] = '\0';
  setStatus(FailedStatus(error));
}

void ImageStoreConv::complete() {
  // takeName() reads the pendingName_ buffer itself, so it must run before the clearing. The
  // status comes last, so that the name is in place once it reads done.
  takeName(pendingName_);
  pendingName_[0] = '\0';
  setStatus(kStateDone);
}

// --- A picture object's store ------------------------------------------------------

bool RIMAGE_DEST::tilesToSend(int* count) const {
  *count = picture_ != nullptr ? picture_->tileCount() : 0;
  return picture_ != nullptr;
}

bool RIMAGE_DEST::tileBytes(int index, std::vector<std::uint8_t>* bytes) const {
  HGLOBAL data = nullptr;
  std::uint32_t size = 0;
  if (index == kPreviewTile) {
    data = picture_->previewData(), size = picture_->previewSize();
    // A missing preview is skipped, whereas a numbered tile without data still goes out as one
    // byte.
    if (data == nullptr || size == 0) return false;
  } else {
    const PictureTile* t = picture_->tile(index);
    if (t == nullptr) return false;
    data = t->data, size = t->size;
    if (data == nullptr || size == 0) {
      // One colour: its palette index.
      bytes->assign(1, t->colour);
      return true;
    }
  }
  const auto* from = static_cast<const std::uint8_t*>(GlobalLock(data));
  // GlobalSize can exceed the size asked for at allocation, so the recorded size sets the length
  // and the block's size only caps it.
  bytes->assign(from, from + std::min<std::size_t>(size, GlobalSize(data)));
  GlobalUnlock(data);
  return true;
}

void RIMAGE_DEST::takeName(const char* name) {
  if (picture_ != nullptr) picture_->setName(name);
}

// --- An imported record's store --------------------------------------------------------

HRESULT OneNewlyLoadedImageINT::start(IRServer* server) {
  if (record_ == nullptr || length_ < RIMAGE::kDigestBytes) return E_INVALIDARG;
  const std::uint8_t* blob = record_ + RIMAGE::kDigestBytes;
  const std::size_t blobLength = length_ - RIMAGE::kDigestBytes;
  ImageDescription description;
  std::size_t end = 0;
  if (ReadImageDescription(blob, blobLength, &description, &end) != kStatusOk) {
    return E_INVALIDARG;
  }
  // end counts from the blob, blobEnd_ from the start of the record: with a 21-byte digest and end
  // 40, the entries begin at 61.
  blobEnd_ = RIMAGE::kDigestBytes + end;
  tileCount_ = static_cast<int>(description.tileCount);
  return sendCreate(server, dataFileConversation_, record_, blob, end) == kStatusOk ? S_OK
                                                                                    : E_OUTOFMEMORY;
}

bool OneNewlyLoadedImageINT::tilesToSend(int* count) const {
  *count = tileCount_;
  return true;
}

bool OneNewlyLoadedImageINT::tileBytes(int index, std::vector<std::uint8_t>* bytes) const {
  // Entries vary in length, so each call walks from the first. With blobEnd_ 61 and a 10-byte
  // preview, the next count is at 61 + 4 + 10 = 75. Subtracting in the length test avoids overflow
  // from a huge count.
  std::size_t at = blobEnd_;
  for (int entry = kPreviewTile;; ++entry) {
    if (at + 4 > length_) return false;
    const std::uint32_t n = getLe32(record_ + at);
    if (n > length_ - at - 4) return false;
    if (entry == index) {
      bytes->assign(record_ + at + 4, record_ + at + 4 + n);
      return true;
    }
    at += 4 + std::size_t{n};
  }
}

void OneNewlyLoadedImageINT::takeName(const char* name) {
  // Copies the full array size, so name must point to at least kImageNameChars + 1 bytes, as
  // pendingName_ does.
  std::memcpy(name_, name, sizeof name_);
  name_[kImageNameChars] = '\0';
}

// --- The picture's side ------------------------------------------------------------

Status RIMAGE::startStore(IRConv* dataFile) {
  if (dest_ == nullptr) return kStatusOutOfMemory;
  std::vector<std::uint8_t> blob(headerBlobSize(false));
  std::uint8_t digest[kDigestBytes] = {};
  writeHeaderBlob(digest, blob.data(), false);
  if (dataFile == nullptr) return kStoreSendFailed;
  return dest_->sendCreate(dataFile->server(), dataFile->convId(), digest, blob.data(),
                           blob.size());
}

Status RIMAGE::store(IRConv* dataFile, bool wait, ProgressDisplay* progress) {
  // A new picture goes out coded; one whose DIB cannot be coded is not
  // sent at all.
  if (kind_ == kImageNew && (isChanged() || !tilesBuilt_) && applyChanges() == 0) {
    return Status{kPictureDecodeFailed};
  }
  if (countsAsStored()) return kStatusOk;
  if (dest_ == nullptr) return kStatusOutOfMemory;
  // A store already in flight is not sent again: the caller waits on it.
  if (StatusState(dest_->status()) != kStatePending) {
    const Status started = startStore(dataFile);
    if (started != kStatusOk) return started;
  }
  // Without wait, success means only that the announcement is out or already in flight; the result
  // comes through storeStatus() or a callback.
  if (!wait) return kStatusOk;
  return WaitForConversation(dest_, progress);
}

bool RIMAGE::countsAsStored() const {
  return kind_ == kImageStored || (kind_ == kImageNew && name_[0] != '\0');
}

std::uint32_t RIMAGE::storeStatus() const {
  // A picture without a dest_ also reads as done, so done alone does not prove that a name was
  // received.
  if (countsAsStored() || dest_ == nullptr) return kStateDone;
  return dest_->status();
}

void RIMAGE::addStoreCallback(ConvCallbackNode** node, ConvCallback function, void* user) {
  *node = nullptr;
  // Here function is not registered and *node stays null, which removeStoreCallback() accepts.
  if (countsAsStored() || dest_ == nullptr) return;
  IRConv::addCallback(dest_, node, function, user);
}

void RIMAGE::removeStoreCallback(ConvCallbackNode* node) {
  if (node != nullptr && dest_ != nullptr) dest_->removeCallback(node);
}

}  // namespace norvane
