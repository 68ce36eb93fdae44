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

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Platform/com/HResult.h"

namespace norvane {

// The conversation both stores share: C_IMAGE_CREATE's answer, the tiles
// sent at once, their acknowledgements and the failures. The name the
// engine gave is kept aside until the last tile is acknowledged or the
// engine holds the picture already; a failure forgets it.
class ImageStoreConv : public IRConv {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  void onServerFailed(std::uint32_t status) override;

  // The engine's name while the tiles are in flight.
  const char* pendingName() const { return pendingName_; }
  std::uint32_t parentConversation() const { return parentConversation_; }
  // C_IMAGE_TILE messages sent by the last store.
  int tilesSent() const { return tilesSent_; }

 protected:
  explicit ImageStoreConv(const char* traceName) : IRConv(nullptr, traceName) {}
  ~ImageStoreConv() override = default;
  // Sends C_IMAGE_CREATE of digest (21 bytes) and blob through server for
  // the database's data-file conversation parent: 0, or 242 when it cannot
  // be sent (no server).
  Status sendCreate(IRServer* server, std::uint32_t parent, const std::uint8_t* digest,
                    const std::uint8_t* blob, std::size_t blobSize);
  // The tile count; false when the tiles cannot be sent (the picture gone).
  virtual bool tilesToSend(int* count) const = 0;
  // Tile index's bytes (kPreviewTile the preview); false to skip it.
  virtual bool tileBytes(int index, std::vector<std::uint8_t>* bytes) const = 0;
  virtual void takeName(const char* name) = 0;

 private:
  void onCreateReply(const wire::MessageReader& message);
  void sendTiles();
  void fail(Status error);
  void complete();

  std::uint32_t parentConversation_ = 0;
  int tilesSent_ = 0;
  int tileCount_ = 0;
  char pendingName_[kImageNameChars + 1] = {};
};

class RIMAGE_DEST final : public ImageStoreConv {
 public:
  explicit RIMAGE_DEST(RIMAGE* picture) : ImageStoreConv("RIMAGE_DEST"), picture_(picture) {}
  const char* name() const override { return "RIMAGE_DEST"; }

 protected:
  ~RIMAGE_DEST() override = default;
  bool tilesToSend(int* count) const override;
  bool tileBytes(int index, std::vector<std::uint8_t>* bytes) const override;
  void takeName(const char* name) override;

 private:
  friend class RIMAGE;
  RIMAGE* picture_;  // null once the picture is being destroyed
};

// The store of a picture an import read in stored form: the record is
// the 21-byte digest, then the serialized picture (its description up to
// the end byte, then per entry, preview first, a 32-bit count and the
// bytes). The record is the caller's and must outlive the conversation.
class OneNewlyLoadedImageINT final : public ImageStoreConv {
 public:
  OneNewlyLoadedImageINT(std::uint32_t dataFileConversation, const std::uint8_t* record,
                         std::size_t length)
      : ImageStoreConv("OneNewlyLoadedImageINT"),
        dataFileConversation_(dataFileConversation),
        record_(record),
        length_(length) {}
  const char* name() const override { return "OneNewlyLoadedImageINT"; }
  // Attaches to server and sends C_IMAGE_CREATE: S_OK; E_INVALIDARG for a
  // record whose description fails the header checks (nothing sent);
  // E_OUTOFMEMORY when it cannot be sent.
  HRESULT start(IRServer* server);
  // The stored name once the engine kept the picture, else empty.
  const char* storedName() const { return name_; }

 protected:
  ~OneNewlyLoadedImageINT() override = default;
  bool tilesToSend(int* count) const override;
  bool tileBytes(int index, std::vector<std::uint8_t>* bytes) const override;
  void takeName(const char* name) override;

 private:
  std::uint32_t dataFileConversation_;
  const std::uint8_t* record_;
  std::size_t length_;
  std::size_t blobEnd_ = 0;  // offset of the entries in the record
  int tileCount_ = 0;
  char name_[kImageNameChars + 1] = {};
};

}  // namespace norvane
