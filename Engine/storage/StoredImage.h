#pragma once
// Stored images: stored objects of kind "H" (StoredObjects.h) whose
// identifier is the SHA-1 digest of the picture. The content is the
// picture's tagged description (ImageContent.h) with a tile directory "T"
// of n + 1 entries {offset byte, 32-bit sector}; entry k is the top
// address of tile k - 1's own large object (tile -1, the picture's common
// part, comes first). A sector of 0 holds the tile in the entry: tile -1 is
// then empty, any other tile the single byte in the offset byte; {0,
// 0x80000000} marks a tile never written. A stored tile of a palette image
// begins with a 16-bit length L: its first L + 2 bytes are the main part,
// the rest is handed out only on "full" reads. The engine never reads
// pixels.
//
// A new image (CreateImageFromBlob, CreateImageFromHeader) is deleted when
// its last holder releases it unless a reference was added meanwhile
// (AddObjectReference clears deleteOnDestroy_). Its directory reaches the
// content when a tile is written with writeDirectory and when the object
// ends. An opened image is read-only in practice: writeTile changes only
// its in-memory table.
//
// REQUIRES: the engine's window thread.

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "Engine/storage/StoredObjects.h"
#include "Engine/storage/shared/ImageContent.h"

namespace norvane {

inline constexpr uint32_t kTileNeverWritten = 0x80000000;

struct TileEntry {
  uint32_t offsetByte = 0;  // or the tile's one byte when sector is 0
  uint32_t sector = kTileNeverWritten;
};

class StoredImage final : public StoredObject {
 public:
  explicit StoredImage(DataFile* file);
  // Leaves the file's list; a deleted image frees its tiles, a new one
  // writes its directory.
  ~StoredImage() override;

  // 0; 17 not an "H" name, no key or a damaged entry; 34 content without
  // items, without a 92-byte "H" item, with more than 65,535 tiles or a
  // short directory; 255; the content's failures.
  Status open(const char* name);
  // Fills the fields of the items present (header may be null: only
  // palette_ is set). False when the content cannot be walked.
  bool readHeader(ImageHeader* header);
  // The content without its "T" item and with the end byte; its length
  // (buffer null: only the length). 0 when the content cannot be read.
  uint32_t blob(std::vector<uint8_t>* buffer);
  // Tile -1 … tileCount_ - 1: true with *length bytes (written to buffer,
  // which holds what a call without buffer answered); false with length 0
  // for tiles out of range, never written or unreadable.
  bool readTile(int32_t tile, uint8_t* buffer, uint32_t* length, bool full);
  // Stores the tile as its own object (one byte or none in the entry); a
  // tile out of range is ignored (0).
  Status writeTile(int32_t tile, const uint8_t* bytes, uint32_t length, bool writeDirectory);
  // Writes the table into the content's "T" item (a new image only).
  void writeDirectory();

  std::vector<TileEntry> tiles_;  // indexed by tile + 1
  uint32_t tileCount_ = 0;
  bool writable_ = false;
  bool palette_ = false;
  uint32_t directoryOffset_ = 0;
  StoredImage* next_ = nullptr;
};

// The open image of the file holding the name's key, or null.
StoredImage* FindOpenImage(DataFile* file, const char* name);
// That image with one more use, or a new one opened (StoredImage::open).
Status OpenStoredImage(StoredImage** out, DataFile* file, const char* name);
// A new object opened by name with its header read; null on failure.
StoredImage* OpenImageByName(DataFile* file, const char* name);

// A new image from the client's blob: every item but "T" kept in order,
// then a directory for the "H" item's tiles. With a name, it takes the
// name's key (36 when that exists). 0; 34 an item passing the blob's end,
// an "H" item not of 92 bytes or of more than 65,535 tiles; 29; 255; the
// creation's failures. A failure leaves nothing.
Status CreateImageFromBlob(StoredImage** out, DataFile* file, const char* name, const uint8_t* blob,
                           uint32_t length);
// A new image without a key from a header ("H", "t", "C" as the flags say,
// and a directory of its tile count).
Status CreateImageFromHeader(StoredImage** out, DataFile* file, const ImageHeader& header);

// A new image without a key in target holding a copy of source's content
// and of every tile object its directory names (an entry of offset byte 0
// or sector 0 is copied as it is; a tile that cannot be copied becomes a
// tile never written).
Status CopyImageContent(StoredImage** out, DataFile* target, StoredImage* source);

// Adds the header's "H" values, its 48 bytes, the table and the palette (as
// the flags say) to a SHA-1 computation: the start of a converted image's
// identifier, which goes on with the bytes of tiles -1, 0, 1, ...
bool HashImageHeader(EVP_MD_CTX* sha1, const ImageHeader& header);

}  // namespace norvane
