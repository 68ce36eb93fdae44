#pragma once
// ProxyLOCKBYTES (type 13): the byte array behind an embedded object's
// structured storage, read block by block and written as a new version.
// C_LOCKBYTES_OPEN opens an existing object by its address (an "L" name,
// or in a database without the new-form flag a legacy entry number of the
// image file, read only); C_LOCKBYTES_CREATE makes a new version of a
// given size, optionally from an open conversation's object, whose
// unchanged bytes it copies on write. C_LOCKBYTES_READ answers runs of
// bytes, C_LOCKBYTES_WRITE takes them (no reply) and C_LOCKBYTES_SAVE
// commits the new version and answers its address.
//
// Reads are bounded by the object (at most 1 MiB a reply) whatever length
// is asked. A write whose bytes pass its message or the object's size is
// refused whole; the first refused or failed write is remembered, and the
// save then answers S_FAIL with it and commits nothing.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/Conversation.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/storage/LockBytesStore.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::engine {

class CommandEntry;

inline constexpr int32_t kConvTypeLockBytes = 13;
// The most bytes one S_LOCKBYTES_READ carries.
inline constexpr uint32_t kLockBytesReadLimit = wire::kLockBytesReadLimit;

class ProxyLOCKBYTES final : public ConvObject {
 public:
  ProxyLOCKBYTES(Client* client, uint32_t number);
  // Releases the store (an unsaved new version is freed) and the image-file
  // use of a legacy object.
  ~ProxyLOCKBYTES() override;
  const char* name() const override { return "ProxyLOCKBYTES"; }

  Status open(DataFile* file, const char* address);
  uint64_t size() const;
  uint32_t readAt(uint8_t* buffer, uint64_t position, uint32_t length);
  Status create(DataFile* file, uint64_t size, ProxyLOCKBYTES* source);
  Status writeRuns(uint64_t p, uint32_t a, uint8_t lead, uint32_t b, uint8_t trail, uint32_t m,
                   const uint8_t* bytes);
  Status commit(bool asNew);
  // The object's name (true), or an empty text for a legacy object or one
  // without a key.
  bool address(char out[kObjectNameBytes]) const;

  // The command bodies.
  bool runOpen(CommandEntry& entry);
  bool runCreate(CommandEntry& entry);
  void runRead(CommandEntry& entry);
  void runWrite(CommandEntry& entry);
  void runSave(CommandEntry& entry);

  LegacyLockBytes legacy_;
  LockBytesStore* store_ = nullptr;  // one use held
  bool legacyForm_ = false;
  // The first write that was refused or failed since the conversation
  // opened; a save answers it.
  Status writeFailure_ = kStatusOk;
};

// The database of the client's open data-file conversation of that
// number; null, with "**ERROR**: Invalid LFCB handle" logged under the mask,
// when there is none.
DataFile* DataFileOfConversation(Client* client, uint32_t number, uint32_t logMask);

// Registers the rows of the lockbytes conversations; once.
void RegisterLockBytesCommands();

}  // namespace norvane::engine
