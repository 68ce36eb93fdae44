#pragma once
// The one in-memory object of an open database-family file, whatever number
// of clients, conversations and cursors use it. OpenDataFile finds an open
// object or opens (or creates) the file, admits an encrypted file only with
// the right key, and counts the uses; the holder of the last use destroys
// the object. The block layer does the sector work for it through the
// BlockFile hooks; its OS file comes and goes through the handle pool.
//
// Open files are identified by device and inode (or, before the file
// exists, by canonical path): names compare exactly, so "a.fil" and
// "A.fil" are two files, and a link to a file is that file.
//
// REQUIRES: the engine's window thread; no lock guards the list or counts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/storage/Baseset.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/AesCipher.h"
#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/HandlePool.h"
#include "Engine/storage/shared/ImageFile.h"
#include "Engine/storage/shared/IndexingErrorLog.h"
#include "Engine/storage/shared/OldCipher.h"
#include "Engine/storage/shared/PoolAlloc.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class LockBytesStore;
class StoredImage;

// OpenDataFile request bits (nReqType).
inline constexpr uint32_t kOpenReadOnly = 0x1;
inline constexpr uint32_t kOpenCreate = 0x8;
inline constexpr uint32_t kOpenExclusive = 0x20;  // with kOpenCreate: 39 when the file exists
inline constexpr uint32_t kOpenNoKeyCheck = 0x40;
inline constexpr uint32_t kOpenLayoutShift = 8;  // bits 8 to 10: layout of a new file
inline constexpr uint32_t kOpenLayoutMask = 0x700;
// With kOpenCreate: a created file stays nameless (BlockFile::nameless_)
// until the caller has given it its first contents, written them through
// and named it (NameCreatedBlockFile), for a file that would not open
// without them. Never sent by a client.
inline constexpr uint32_t kOpenNamedByCaller = 0x1000;
// The bits that the low-level open does not keep.
inline constexpr uint32_t kOpenNotForLowLevel =
    0x4 | 0x8 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | kOpenNamedByCaller;

// Roles.
inline constexpr int32_t kRoleDatabase = 0;
inline constexpr int32_t kRoleFormatFile = 1;
inline constexpr int32_t kRoleProbe = -1;  // only reads the description

// fileFlags_ bits.
inline constexpr uint32_t kFileImageUpgrade = 0x1;
inline constexpr uint32_t kFileCreatedByOpening = 0x2;
inline constexpr uint32_t kFileReencrypting = 0x4;
inline constexpr uint32_t kFileRebuilding = 0x8;
inline constexpr uint32_t kFileRebuildRenumbers = 0x10;
inline constexpr uint32_t kFileRebuildBlocked = 0x20;
inline constexpr uint32_t kFileFlushSuspended = 0x40;
inline constexpr uint32_t kFileRecordWritten = 0x80;
inline constexpr uint32_t kFileKeyNotVerified = 0x200;

// fileFlags2_ bits beside kIndexingErrorFlag and kFileFlags2DiskFull.
inline constexpr uint32_t kFileFlags2NoImageFile = 0x400;

// warningBits.
inline constexpr uint32_t kWarningNeedsRebuild = 1;
inline constexpr uint32_t kWarningWasInUse = 2;
inline constexpr uint32_t kWarningSavedChanges = 4;

// Reserved record slots of a database.
inline constexpr uint32_t kSlotSequenceCache = 0;
inline constexpr uint32_t kSlotBaseset = 1;
inline constexpr uint32_t kSlotInformation = 2;
inline constexpr uint32_t kSlotPasswordTable = 3;
inline constexpr uint32_t kSlotRebuildTree = 4;
inline constexpr uint32_t kSlotDescription = 6;
inline constexpr uint32_t kSlotImageIndex = 7;
inline constexpr uint32_t kSlotPendingChanges = 8;
inline constexpr uint32_t kSlotNamedItemsFromV4 = 9;
// ... and of a format file.
inline constexpr uint32_t kSlotFormatDirectory = 0;
inline constexpr uint32_t kSlotFormatFileBlob = 1;
inline constexpr uint32_t kSlotFormatNamedItems = 2;
inline constexpr uint32_t kSlotRulesText = 5;
inline constexpr uint32_t kSlotDefaultSequence = 7;

// The information item (slot 2 of a database), little-endian:
//     0  2  16-bit kept from the previous item (kInfoDefaultFirst when none)
//     2  5  word-index root (offset byte, sector in 4 bytes)
//     7  4  32-bit word-index term count
//    11  1  reserved, 0
//    12  5  stored sequence cache address; only in the 17-byte form
inline constexpr uint32_t kInfoFirst = 0;
inline constexpr uint32_t kInfoWordIndexRoot = 2;
inline constexpr uint32_t kInfoTermCount = 7;
inline constexpr uint32_t kInfoReserved = 11;
inline constexpr uint32_t kInfoCacheAddress = 12;
inline constexpr uint32_t kInfoBytes = 12;
inline constexpr uint32_t kInfoBytesWithCache = 17;
inline constexpr uint16_t kInfoDefaultFirst = 19200;

inline constexpr uint32_t kGenerationBytes = 20;
inline constexpr uint32_t kKeyCheckValueBytes = 20;

// The engine log mask of the opening lines.
inline constexpr uint32_t kDataFileLogMask = 512;

class DataFile final : public PooledBlockFile, public IndexingErrorFile {
 public:
  DataFile();
  ~DataFile() override;

  // Block-layer hooks. Unsaved state includes a dirty information item, a
  // dirty baseset and a flush that failed; a reset also drops the baseset,
  // which the next use rebuilds from the slot table.
  bool hasUnsavedState() override;
  int pendingIndexState() override;
  void resetBlockState() override;
  void adoptCipherFrom(BlockFile& source) override;

  // IndexingErrorFile.
  uint32_t openNumber() const override { return openNumber_; }
  const char* fileName() const override { return path_.c_str(); }
  uint32_t indexErrorCount() const override { return indexErrorCount_; }
  void setIndexErrorCount(uint32_t count) override { indexErrorCount_ = count; }
  void markIndexingError() override { fileFlags2_ |= kIndexingErrorFlag; }

  // One more use.
  void addRef() { ++useCount_; }
  // Drops a use; the last one destroys the object. Null-safe.
  static void release(DataFile* file);

  // Ends the object: unlinks it from the list of open files, flushes, drops
  // its cached sectors, closes (and, when still marked, deletes) the file
  // and frees the object. A failed flush is logged and leaves the in-use
  // mark set on disk, so that the next opening warns of it.
  static void destroy(DataFile* file);
  // Writes everything pending, in this order: information item, baseset
  // (not in a format file, whose slot 1 is its FormatFile blob), header,
  // map depth into the cache; then the dirty cached sectors, the header and
  // the map's root last (writeInOrder). 0 or the first failure; later steps
  // still run.
  static Status flush(DataFile* file, bool durable = false);
  // Writes the file's dirty sectors other than the header and the map's
  // root, then those two, so that the file on disk never has a header that
  // points past what was written. A failed write leaves the header unwritten.
  // With durable the data is synced to disk before the header is written
  // (what a machine that stops needs; a killed process loses no write).
  static Status writeInOrder(DataFile* file, bool durable);
  // One slice of a flush made while work goes on: writes up to about
  // sectors of the file's dirty sectors other than the header (whole runs,
  // lowest first); true when none is left. The header follows with the
  // flush that ends the round.
  static bool flushSlice(DataFile* file, uint32_t sectors);
  static bool needsFlush(DataFile* file);
  // Sets kFileRecordWritten and raises recordsWrittenSeen(): the one way
  // the bit is set, so that a look for written files can stop at once
  // when none was marked since the last look found none.
  static void markRecordWritten(DataFile* file);
  // True when some file may carry kFileRecordWritten; cleared by
  // clearRecordsWrittenSeen() once a walk of the open files found none.
  static bool recordsWrittenSeen() { return recordsWrittenSeen_; }
  static void clearRecordsWrittenSeen() { recordsWrittenSeen_ = false; }
  // When a record has been written since the last call: flushToDisk; true.
  static bool flushIfWritten(DataFile* file, bool syncToDisk = true);
  // Flushes, pushes the OS buffers out and clears the in-use mark when
  // nothing is left unsaved or unapplied (the block layer puts the data on
  // disk before the cleared mark). Without syncToDisk the OS buffers are
  // left to the poller's flush rounds, which sync every written file soon
  // after it falls quiet; a cleared mark still follows a sync.
  static void flushToDisk(DataFile* file, bool syncToDisk = true);
  // Flushes and syncs the file's data to disk, then clears the in-use mark
  // when nothing is left unsaved: what a creation does before it is
  // acknowledged. 0 or the first failure (5 a failed sync).
  static Status writeThrough(DataFile* file);
  // What a creation does before it names a file made without a name: the
  // file is written as flush writes it and its in-use mark cleared as
  // writeThrough does, without syncs. No crash can show the file before
  // NameCreatedBlockFile, which syncs it first and only then gives it its
  // name. A file created under its name after all is written through.
  static Status writeBeforeNaming(DataFile* file);
  // flushToDisk for every open database-family file; what the engine does
  // last before it ends.
  static void flushAllToDisk();
  static void suspendFlushing(DataFile* file);
  static bool takeIndexingErrorFlag(DataFile* file, bool clear);
  static uint32_t warningBits(DataFile* file);
  static bool slotZeroUnmarked(DataFile* file);
  // Kind 0 or 1 makes that cipher current with key (its length is the
  // kind's); any other kind, or a refused key, leaves no current cipher.
  static void selectCipher(DataFile* file, int kind, const uint8_t* key);
  // Apply the cipher to the part of data that lies at file offsets from
  // plainLimit on (whole 128-byte units). 0, or the cipher's status.
  static Status encryptRange(DatabaseCipher* cipher, uint8_t* data, uint32_t length,
                             uint64_t fileOffset, uint64_t plainLimit);
  static Status decryptRange(DatabaseCipher* cipher, uint8_t* data, uint32_t length,
                             uint64_t fileOffset, uint64_t plainLimit);
  // Sets sectorCount_ from the OS file length: 0, or -1.
  static int measureLength(DataFile* file);
  static Status loadInfo(DataFile* file);
  // 0, 600 when nothing was dirty (also for a format file: 0).
  static Status saveInfo(DataFile* file);
  // True when the generation is set (not all zero); out may be null.
  static bool readGeneration(DataFile* file, uint8_t* out20);
  static bool writeGeneration(DataFile* file, const uint8_t* generation20);
  static bool newGeneration(DataFile* file);

  // Replaces the file by its rebuilt copy, the file named like it with the
  // extension "tmp": closes *tempFile (and clears it), exchanges the files
  // (ExchangeFiles: the old contents stay as "bak", the main name never
  // goes missing), selects the cipher kind and key and reopens the file;
  // then opens the "bak" file for reading and writing into *tempFile for
  // the caller to copy from and remove. 0; 49 when the exchange failed (the
  // file stands as before; the object stays closed and reopens on next
  // need); 5 when the copy could not be synced; 255; the reopening's status.
  static Status replaceByRebuilt(DataFile* file, OsFile** tempFile, int cipherKind,
                                 const uint8_t* key);

  // The open data file that is the file path names, or null.
  static DataFile* findOpen(const std::string& path);

  uint32_t useCount_ = 0;

  // Information item.
  bool infoLoaded_ = false;
  bool infoDirty_ = false;
  // The word index's term-tree root and term count: their one place, which
  // the bound word index (DataFileWordIndex) reads and changes.
  WordIndexRoot wordIndexRoot_;
  // The stored sequence cache's address, carried over as found.
  DiskAddress cacheAddress_;

  OldCipher oldCipher_;
  AesCipher aesCipher_;

  uint32_t openNumber_ = 0;
  uint32_t indexErrorCount_ = 0;
  uint32_t fileFlags_ = 0;
  bool flushFailed_ = false;  // the last flush failed; the mark stays

  // The live records; loaded on first use, stored in slot 1 by flush.
  Baseset baseset_{this};
  // Which fields hold numbers only; the term writer keeps the kinds.
  NumericFieldState numericFields_;
  // The validation conversations bound to the file, newest first; the term
  // writer marks those of a field whose terms come or go.
  std::vector<TermWatcher*> termWatchers_;

  bool generationLoaded_ = false;
  uint8_t generation_[kGenerationBytes] = {};

  // The sequence cache, read from its stored form when a format file is
  // first attached (orderCacheLoaded_); flush stores it while dirty.
  OrderCache orderCache_;
  bool orderCacheLoaded_ = false;
  // A client asked for the file's size and waits to hear of a change.
  bool sizeWatched_ = false;

  // Stored objects (StoredObjects.h): the open images and lockbytes stores,
  // newest first, each holding a use of the file; whether the reference
  // counts were checked once in this opening (LoadImageCounts); the legacy
  // image addresses already converted into this file, with the identifier
  // of the image each became.
  StoredImage* openImages_ = nullptr;
  LockBytesStore* openLockBytes_ = nullptr;
  bool imageCountsLoaded_ = false;
  std::unordered_map<uint64_t, std::array<uint8_t, 20>> convertedImages_;

  // The private heap of the class.
  static HeapSlot heapSlot_;
  static inline bool recordsWrittenSeen_ = false;
};

// The only way to get a DataFile (see above). key: null, or keyLength bytes
// (16 for cipher kind 0, 32 for kind 1). keyKind and keyCheck (20 bytes; each
// may be null) receive the file's cipher kind and key check value when the
// result is 48. missingResult: when non-zero, the result for a missing file
// instead of creating it. 0 (*file holds one use); 10, 11, 13, 15, 18, 39,
// 40, 48, 255.
Status OpenDataFile(DataFile** file, const char* name, int32_t role, uint32_t nReqType,
                    const uint8_t* key, size_t keyLength, int* keyKind, uint8_t* keyCheck,
                    Status missingResult);
// The same after making the name a full path (unchanged when that fails).
Status OpenDataFileByName(DataFile** file, const char* name, int32_t role, uint32_t nReqType,
                          const uint8_t* key, size_t keyLength, int* keyKind, uint8_t* keyCheck,
                          Status missingResult);

// The database's image file, opened or created on the first call (one use
// held by the file); null when it cannot be opened, and then never tried
// again for this object.
ImageFile* ImageFileOf(DataFile* file);

// The character set of the file's stored text (1 to 4); 2 for null.
uint8_t DataFileType(const DataFile* file);
// With the extension replaced by "fil": the read-only state of that
// database (open, or opened for the test); false when it cannot be opened.
bool IsDatabaseReadOnly(const char* name);

}  // namespace norvane
