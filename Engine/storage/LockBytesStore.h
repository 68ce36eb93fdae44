#pragma once
// Lockbytes stores: the byte arrays behind embedded objects' storage, kept
// as stored objects of kind "L" (StoredObjects.h) and written copy-on-write.
// A new version is a writable store of a given size made from a source
// store: the writer sends its changed runs in ascending order of position
// (writeRuns), and every byte below a run that was not sent is copied from
// the source first; commit copies the rest and gives the new version a new
// key (asNew) or the source's key, whose old content is then freed when the
// source's last holder releases it.
//
// Legacy lockbytes of an older database are byte ranges of its image file,
// found through the image file's lockbytes directory: at offset 268 a
// 12-byte header {32-bit directory position, 32-bit directory length in
// bytes, 32-bit not used}; entry n of the directory, 8 bytes {32-bit start,
// 32-bit length}, is the object of legacy address n.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/StoredObjects.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

struct ImageFile;

class LockBytesStore final : public StoredObject {
 public:
  explicit LockBytesStore(DataFile* file);
  // Leaves the file's list; an uncommitted new version frees its content;
  // the source is released.
  ~LockBytesStore() override;

  // Bytes from position, cut at the size; 0 at or beyond it or when the
  // read fails.
  uint32_t read(uint8_t* buffer, uint64_t position, uint32_t n);
  // Writes a leading bytes of lead, m bytes and b trailing bytes of trail
  // from position p, after copying the source's bytes between the copy mark
  // and p. 0; 4 not writable; 24 a run past the size; otherwise the first
  // failure of the copy, fill or write steps (the mark then stays).
  Status writeRuns(uint64_t p, uint32_t a, uint8_t lead, uint32_t b, uint8_t trail, uint32_t m,
                   const uint8_t* bytes);
  // Finishes a new version (nothing for a store that is not writable):
  // copies the source's remaining bytes, then takes a new key (asNew, or
  // always without a source that has a name) or the source's key. 0, or the first failure
  // (the store then stays writable).
  Status commit(bool asNew);

  uint64_t size_ = 0;
  bool writable_ = false;
  LockBytesStore* next_ = nullptr;
  uint64_t copyMark_ = 0;             // below it the new version holds its final bytes
  LockBytesStore* source_ = nullptr;  // one use held
};

// The open store of the file holding the name's key, or null.
LockBytesStore* FindOpenLockBytes(DataFile* file, const char* name);
// The open store of that name with one more use, or a new one opened: 0;
// 17 a name not beginning with "L", no key or a damaged entry; 255; the
// content's failures.
Status OpenStoredLockBytes(LockBytesStore** out, DataFile* file, const char* name);
// A new writable store of size bytes without a key, a new version of
// source when given (one use taken): 0; 6 a size of 2^32 or more; 29 above
// the largest large object; 255; the creation's failures.
Status CreateLockBytesStore(LockBytesStore** out, DataFile* file, uint64_t size,
                            LockBytesStore* source);
// Gives the store the next lockbytes key: the largest "L" identifier of
// the index plus 1 (as a 160-bit big-endian number), or 19 zero bytes and
// a 1 for the first.
Status NewLockBytesKey(LockBytesStore* store);

struct LegacyLockBytes {
  ImageFile* imageFile_ = nullptr;  // one use held while open
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  uint64_t size() const { return end_ - start_; }
};

inline constexpr uint64_t kLockBytesDirectoryHeader = 268;

// Opens the object of the legacy address in the database's image file: 0;
// 10 no image file (logged); 17 a bad address, directory or entry. A
// failed open leaves nothing to close.
Status OpenLegacyLockBytes(LegacyLockBytes* reader, DataFile* file, const char* address);
// Bytes from position, cut at the object's end (bytes a short read did
// not give are zeros); 0 without an OS file.
uint32_t LegacyLockBytesRead(LegacyLockBytes* reader, uint8_t* buffer, uint64_t position,
                             uint32_t n);
// Drops the image-file use.
void CloseLegacyLockBytes(LegacyLockBytes* reader);

}  // namespace norvane
