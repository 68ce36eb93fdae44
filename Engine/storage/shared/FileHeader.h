#pragma once
// Sectors 0 and 1 of every block file, and the copy of the file header that
// a block file keeps while it is open.
//
// Sector 0: byte 0 the free-space map depth (0 to 3), bytes 1 to 255 the
// level-0 map bytes of sectors 1 to 255.
// Sector 1, the file header (numbers little-endian):
//     0    1  not used (0xFF in a new file)
//     1  194  group pointers of record-slot range 0
//   175   20  key check block of cipher mode 1 (overlaps the pointers)
//   195    1  format version, 2 to 7
//   196    1  layout number, 0 to 5
//   197    1  character set (valid when flag 8 is set); 5 = 3 in UTF-8
//   198    1  key check byte of cipher mode 0
//   199    1  flags (kHeaderFlag*)
//   200   16  highest slot entry, highest slot allocated, free-chain head
//             and tail (4 bytes each)
//   216   32  root sectors of slot ranges 0 to 7 (the first is always 1)
//   248    4  first sector of the second-level slot directory, 0 = none
//   252    1  status bits (kHeaderStatus*)
//   253    3  not used

#include <cstdint>

#include "Engine/storage/shared/FileLayout.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

inline constexpr uint32_t kSectorBytes = 256;
inline constexpr uint32_t kMapSector = 0;
inline constexpr uint32_t kHeaderSector = 1;
inline constexpr uint32_t kInitialSectors = 2;

// Sector 0.
inline constexpr uint32_t kMapDepthOffset = 0;
inline constexpr uint8_t kHighestMapDepth = 3;

// Sector 1.
inline constexpr uint32_t kHdrSlotGroupPointers = 1;
inline constexpr uint32_t kHdrKeyCheckBlock = 175;
inline constexpr uint32_t kKeyCheckBlockBytes = 20;
inline constexpr uint32_t kHdrVersion = 195;
inline constexpr uint32_t kHdrLayout = 196;
inline constexpr uint32_t kHdrCharset = 197;
inline constexpr uint32_t kHdrKeyCheckByte = 198;
inline constexpr uint32_t kHdrFlags = 199;
inline constexpr uint32_t kHdrHighestEntry = 200;
inline constexpr uint32_t kHdrHighestAllocated = 204;
inline constexpr uint32_t kHdrFreeHead = 208;
inline constexpr uint32_t kHdrFreeTail = 212;
inline constexpr uint32_t kHdrRangeRoots = 216;
inline constexpr uint32_t kRangeRootCount = 8;
inline constexpr uint32_t kHdrDirectory = 248;
inline constexpr uint32_t kHdrStatus = 252;

// The header's status byte as a file offset (the in-use mark lives there).
inline constexpr uint64_t kInUseByteFileOffset =
    uint64_t{kHeaderSector} * kSectorBytes + kHdrStatus;

inline constexpr uint8_t kHeaderFlagSlotZeroUsed = 4;
inline constexpr uint8_t kHeaderFlagCharsetValid = 8;
inline constexpr uint8_t kHeaderFlagEncrypted = 32;
inline constexpr uint8_t kHeaderFlagNewForm = 128;

inline constexpr uint8_t kHeaderStatusNeedsRebuild = 1;
inline constexpr uint8_t kHeaderStatusInUse = 2;
inline constexpr uint8_t kHeaderStatusCipherMode1 = 128;

inline constexpr uint8_t kLowestVersion = 2;
inline constexpr uint8_t kHighestVersion = 7;
inline constexpr uint8_t kNewFileVersion = 3;
inline constexpr uint8_t kNewFileFlags = kHeaderFlagCharsetValid;
inline constexpr uint8_t kCharsetUtf8Stored = 5;
inline constexpr uint8_t kCharsetUtf8Base = 3;
// The character set of a file whose header carries none.
inline constexpr uint8_t kCharsetDefault = 2;
inline constexpr uint32_t kSlotNone = 0xFFFFFFFF;

// The header copy, in the order of its fields.
struct FileHeaderCopy {
  uint8_t version = 0;
  uint8_t layout = 0;
  uint8_t charset = 0;
  uint8_t flags = 0;
  uint8_t status = 0;  // header byte 252
  uint32_t highestEntry = 0;
  uint32_t highestAllocated = 0;
  uint32_t freeHead = 0;
  uint32_t freeTail = 0;
  uint32_t rangeRoot[kRangeRootCount] = {};
  uint32_t directory = 0;
  LayoutValues values = {};  // all 0 until a valid layout is loaded
  bool layoutLoaded = false;

  bool headerLoaded = false;
  bool headerDirty = false;
  // A header that failed its check keeps its status here, so that every
  // later access fails the same way instead of using its values.
  Status headerFailure = kStatusOk;
  bool slotZeroUsed = false;
  bool slotZeroChanged = false;
  bool utf8Mark = false;
  uint8_t mapDepth = 0;
  bool mapDepthLoaded = false;
  bool mapDepthDirty = false;
};

// Loads the header copy once (18 for a version outside 2 to 7 or a layout
// above 5; the failure then sticks). Read failures of sector 1 are
// returned unchanged and leave the copy unloaded.
Status ReadFileHeader(BlockFile& file);
// ReadFileHeader, then LoadLayout.
Status LoadHeaderAndLayout(BlockFile& file);
// Copies the seven values of the copy's layout; a layout above 5 loads
// nothing (the values stay 0). Answers whether values were loaded.
bool LoadLayout(BlockFile& file);
// Writes the copy back into sector 1 when it is dirty; 600 when nothing was
// to be written or the file is null. Bytes 0 to 194 and 253 to 255 of the
// sector are never touched.
Status WriteFileHeader(BlockFile* file);
// Stores mapDepth in sector 0 byte 0 when it is dirty; 600 otherwise or for
// a null file.
Status WriteMapDepth(BlockFile* file);
// Gives an empty file its sectors 0 and 1 (in the cache; the flush writes
// them) and a header copy of version 3 with the given layout and charset.
// 18 for a layout above 5.
Status FormatNewFile(BlockFile& file, uint8_t layout, uint8_t charset);

// Cipher modes: -1 none, 0 the older cipher, 1 AES.
inline constexpr int kCipherModeNone = -1;

// Reads the encryption fields of sector 1: mode and the 20-byte key check
// block (mode 0: first and last bytes = the check byte).
Status ReadCipherHeader(BlockFile& file, int* mode, uint8_t block[kKeyCheckBlockBytes]);
// Changes the encryption fields of the header copy; false (nothing changed)
// for a mode other than -1, 0 and 1, or 1 on a layout-0 file. The caller
// marks the copy dirty.
bool SetCipherMode(BlockFile& file, int mode);
// The same on a raw sector-1 buffer, with the key check fields.
bool SetCipherHeaderFields(uint8_t* sector1, int mode, const uint8_t block[kKeyCheckBlockBytes]);
// Gives file the encryption fields of source when source has a current
// cipher, then lets file adopt source's keys (BlockFile::adoptCipherFrom).
Status CopyCipherSettings(BlockFile& file, BlockFile& source);

}  // namespace norvane
