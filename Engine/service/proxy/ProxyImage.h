#pragma once
// ProxyIMAGE (type 14): one picture of an open database, read tile by tile
// or stored as a new one. C_IMAGE_GET_HEADER (a legacy address as a
// number) and C_IMAGE_OPEN (an "H" name or a legacy address text) open a
// picture for reading, from the stored images or, in a database without
// the new-form flag, from its image file; C_IMAGE_CREATE stores a new
// picture under its digest (or finds it stored already) and C_IMAGE_TILE
// writes its tiles, the last with the directory and an acknowledgement.
// A new picture survives only when a saved record names it; otherwise it
// is deleted when the conversation ends.
//
// A tile whose length passes its message is refused with S_FAIL 34; once a
// tile was refused or its write failed, the last tile is answered with
// S_FAIL instead of S_IMAGE_TILE_ACK and the picture stays marked for
// deletion.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <vector>

#include "Engine/service/Conversation.h"
#include "Engine/storage/LegacyImage.h"
#include "Engine/storage/StoredImage.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::engine {

class CommandEntry;

inline constexpr int32_t kConvTypeImage = 14;

class ProxyIMAGE final : public ConvObject {
 public:
  ProxyIMAGE(Client* client, uint32_t number);
  // Releases the image (a new one that no record names is deleted) and
  // closes the legacy reader.
  ~ProxyIMAGE() override;
  const char* name() const override { return "ProxyIMAGE"; }

  Status open(DataFile* file, const char* name);
  Status create(DataFile* file, const char* name, const std::vector<uint8_t>& blob);
  bool header(ImageHeader* out);
  uint32_t blob(std::vector<uint8_t>* buffer);
  bool readTile(int32_t tile, uint8_t* buffer, uint32_t* length, bool full);
  Status writeTile(int32_t tile, const uint8_t* bytes, uint32_t length, bool writeDirectory);

  // The command bodies; the opening ones answer true when the conversation
  // opened.
  bool runGetHeader(CommandEntry& entry);
  bool runOpen(CommandEntry& entry);
  bool runCreate(CommandEntry& entry);
  void runGetTile(CommandEntry& entry);
  void runTile(CommandEntry& entry);

  LegacyImage legacy_;
  StoredImage* image_ = nullptr;  // one use held
  bool legacyForm_ = false;
  // The first tile of this conversation that was refused or not written.
  Status tileFailure_ = kStatusOk;
};

// Registers the rows of the image conversations; once.
void RegisterImageCommands();

}  // namespace norvane::engine
