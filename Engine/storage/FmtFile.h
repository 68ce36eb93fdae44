#pragma once
// The in-memory object of an open format file (a DataFile of role 1): the
// definitions read once from its FormatFile blob (slot 1), the index-term
// rules, and the generation of its default format. Objects are counted and
// kept in one list, newest first, so that all clients share one reading of
// the blob; a fresh object is made when the definitions change
// (ReloadFormatFile) while holders of the old one keep it.
//
// Slots of a format file: 0 the format directory (FormatDirectory.h), 1 the
// FormatFile blob, 2 named items, 3 password table, 5 the rules text (it
// overrides a 'c' item of the blob), 6 description, 7 the default sequence
// {16-bit n, n 16-bit sort keys}, 8 an empty address with sector 1.
// Blobs and texts are large objects (StoredObject.h).
//
// REQUIRES: the engine's window thread; the list is global and unguarded.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/PoolAlloc.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class TermRules;

// flags bits beside those of FormatFileDefinitions.
inline constexpr uint16_t kFmtFileNotFound = 0x10;  // never found again by a lookup

inline constexpr uint8_t kFormatFileVersion = 5;
inline constexpr uint8_t kLowestFormatFileVersion = 4;
inline constexpr uint32_t kSlotFormatFileMark = 8;
inline constexpr uint32_t kLastFormatFileSlot = 9;

// A use of an object of the engine service that a format file keeps (its
// spelling dictionaries); the format file's end gives it back.
class FmtFileUse {
 public:
  virtual void releaseUse() = 0;

 protected:
  ~FmtFileUse() = default;
};

// The places of FmtFile::spellingDictionaries_: the dictionary beside the
// format file and the one of the folder of per-language dictionaries.
inline constexpr int kSpellingBesideFormatFile = 0;
inline constexpr int kSpellingPerLanguage = 1;

class FmtFile {
 public:
  DataFile* file_ = nullptr;  // one use held
  // keyField, flags, fieldCount, attributes, the 'S' values and the 'w'
  // contents as read.
  FormatFileDefinitions definitions_;
  std::vector<uint8_t> rulesText_;  // the rules text in force (slot 5, else 'c')
  TermRules* rules_ = nullptr;      // one use held
  uint16_t unnamedGeneration_ = 0;
  uint32_t editing_ = 0;  // bit value 1 while a profile is being edited
  uint32_t useCount_ = 0;
  FmtFile* next_ = nullptr;
  // The spelling dictionaries first opened for this format file, each with
  // one use held.
  FmtFileUse* spellingDictionaries_[2] = {};

  uint16_t flags() const { return definitions_.flags; }
  int16_t keyField() const { return definitions_.keyField; }
  int16_t fieldCount() const { return definitions_.fieldCount; }
  bool hasPictureFields() const { return definitions_.hasPictureFields(); }
  bool hasListedFields() const { return definitions_.hasListedFields(); }

  static HeapSlot heapSlot_;
};

// The newest open format file object (then next_).
FmtFile* FirstFmtFile();
uint32_t OpenFmtFileCount();

// Opens the format file (role 1) and hands out its object with one use:
// an existing one of the file without kFmtFileNotFound, or a new one.
// nReqType with kOpenCreate creates the file exclusively (layout 1) and
// keeps it when closed; otherwise createIfMissing creates a missing file
// unless the request is read-only. A new file gets its first contents
// (format version 5, slots 0 to 9, the 13-byte FormatFile blob, the mark of
// slot 8, the default format's 36-byte blob). The opening's failure, or
// FmtFileCreate's, is the result.
Status OpenFormatFile(FmtFile** formatFile, const char* name, uint32_t nReqType,
                      bool createIfMissing);
// A new object for the open format file: 18 below format version 4, 33 for
// a damaged blob, 255 no memory; the read failures of slots 1 and 5.
Status FmtFileCreate(FmtFile** formatFile, DataFile* file);
void FmtFileAddRef(FmtFile* formatFile);
// The last release takes the object out of the list and gives back its
// rule set, its spelling dictionaries and its use of the DataFile.
void FmtFileRelease(FmtFile* formatFile);
// A fresh object for the same file (after the blob changed); the holder's
// object is marked kFmtFileNotFound so no lookup finds it again.
Status ReloadFormatFile(FmtFile* holder, FmtFile** formatFile);

// Stores the blob at slot 1 and the rules text at slot 5 as new objects
// (length 0: the empty address), freeing the ones they replace.
Status SetFormatFileBlobs(FmtFile* formatFile, const uint8_t* blob, uint32_t blobLength,
                          const uint8_t* rulesText, uint32_t rulesLength);

// Clears every field definition of the stored blob that is marked deleted
// (its attribute byte becomes 0; the field keeps its name) and stores the
// blob; the rules text stays. The holder's object keeps the old reading:
// ReloadFormatFile gives the new one. 0, 600 when no field was deleted,
// 33 for a damaged blob, or the read and store failures.
Status PurgeDeletedFieldDefinitions(FmtFile* formatFile);

// Slot 7. ReadDefaultSequence gives n (0 when there is none or the item
// is short) and, when keys is not null, the keys (the caller gives room for
// n). Writing flushes the file.
uint32_t ReadDefaultSequence(FmtFile* formatFile, std::vector<uint16_t>* keys);
Status WriteDefaultSequence(FmtFile* formatFile, uint16_t n, const uint16_t* keys);

// What the engine service knows of the database's macros (item 'x').
struct MacroFacts {
  bool hasNoMacros = false;
  bool hasStartupMacro = false;
  uint8_t folderDigest[format_file_blob::DatabaseSettingsItem::kDigestSize] = {};
};

// The body sent to a client for a format file: the stored blob, the rules
// text of slot 5 as 'c', and 'x'. With a null out only *length is
// computed. 18 below format version 4, 33 for a damaged blob, 29 when
// capacity is too small.
Status FormatFileBodyForClient(uint8_t* out, size_t capacity, size_t* length, DataFile* file,
                               bool newClient, const MacroFacts& macros);

}  // namespace norvane
