#pragma once
// The in-memory object of one open format (a screen or print layout) of a
// format file: the flags of its blob's 'H' item and a copy of its layout
// items ('I') with the "shown" bit of every field item set from the field
// table. Formats are counted and shared between clients through one list,
// newest first. A format marked deletePending_ keeps working for its
// holders and leaves the file with the last release.
//
// REQUIRES: the engine's window thread; the list is global and unguarded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/shared/PoolAlloc.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class FmtFile;

// flags bits that keep a format from being found again.
inline constexpr uint32_t kFmtFormatNotFound = 0x10;
inline constexpr uint32_t kFmtFormatReloading = 0x200;

// What a profile allows: the format file it belongs to and whether it may
// not open a format of a given name. The profiles of the format file
// implement it; nullptr for formatFile means the rights have none.
class FormatRights {
 public:
  virtual ~FormatRights() = default;
  virtual FmtFile* formatFile() const = 0;
  virtual bool mayNotOpen(const char* name) const = 0;
  // The profile number (0: the default profile).
  virtual int profile() const { return 0; }
};

class FmtFormat {
 public:
  FmtFile* formatFile_ = nullptr;  // one use held
  uint32_t flags_ = 0;             // the 32-bit at offset 11 of 'H'
  std::vector<uint8_t> items_;     // body of 'I'
  bool deletePending_ = false;
  char name_[format_directory::kMaxNameBytes + 1] = {};
  FmtFormat* next_ = nullptr;
  uint32_t useCount_ = 0;

  static HeapSlot heapSlot_;
};

FmtFormat* FirstFmtFormat();

// The format of the name: 17 for a name longer than 63 bytes, an absent
// format, or with cachedOnly one not open yet; 35 when the rights may not
// open it; 245 when the rights have no format file; 34 for a damaged blob;
// 255 no memory. An open one is found without regard to case. format may
// be null (only tests whether it opens).
Status OpenFormat(const FormatRights& rights, const char* name, FmtFormat** format,
                  bool cachedOnly);
void FmtFormatAddRef(FmtFormat* format);
// The last release of a deletePending_ format deletes its items (logged as
// "Deleting format \"%s\""); then the object ends.
void FmtFormatRelease(FmtFormat* format);
// An empty format object with one use, for a format the client is making.
// 17 for a name longer than 63 bytes, 255 no memory.
Status FmtFormatCreate(FmtFile* formatFile, const char* name, FmtFormat** format);
// Opens the format again by name with no profile restriction; the old
// object is passed over by the lookup meanwhile. With from: the format of
// that name in that format file (a rebuilt one) instead of its own.
Status ReloadFormat(FmtFormat* format, FmtFormat** newFormat, FmtFile* from = nullptr);

// Stores the blob as item 0 (making the directory entry when needed),
// raises the generation by 1 and stores listFlags. *directoryChanged tells
// whether an entry was added. 34 for a blob that is not a valid Format blob.
Status SaveFormatLayout(FmtFormat* format, const uint8_t* blob, uint32_t length, uint16_t listFlags,
                        bool* directoryChanged);
// Rewrites item 0 without its 'A' items and with the block appended, then
// a 0 byte; raises the generation.
Status ReplaceFormatBlock(FmtFormat* format, const uint8_t* block, uint32_t length);

// Item 1 as {32-bit length, text}; 17 for an absent format. Reading gives
// the text (empty when there is none, or the item is damaged).
Status SetFormatDescription(FmtFile* formatFile, const char* name, const uint8_t* text,
                            uint32_t length);
Status ReadFormatDescription(FmtFile* formatFile, const char* name, std::vector<uint8_t>* text);
// Item 2; null data removes it.
Status SetFormatDefinitions(FmtFormat* format, const uint8_t* data, uint32_t length);
Status ReadFormatDefinitions(FmtFormat* format, std::vector<uint8_t>* data);
Status CopyFormatDefinitions(FmtFormat* to, FmtFormat* from);

// The generation field; 0 when the format has no entry.
uint16_t FormatGeneration(FmtFormat* format);
// Deletes items 2, 1 and 0 (the last removes the entry) and flushes.
Status DeleteFormatItems(FmtFormat* format);
bool FormatShowsField(FmtFormat* format, int field);

// The body sent for a format: item 0 unchanged, then 'y' with the
// generation. With a null out only *length is computed. 17 absent, 34 a
// damaged blob, 29 capacity too small.
Status FormatBodyForClient(uint8_t* out, size_t capacity, size_t* length, FmtFile* formatFile,
                           const char* name);

// List modes of EnumFormats.
inline constexpr int kListAll = 0;
inline constexpr int kListMode1 = 1;  // also skips kFormatListedInModes0And2
inline constexpr int kListMode2 = 2;  // with profile 0: no rights check

// Calls visit(name) for each listed format in name order until it answers
// false. 245 when the rights have no format file.
Status EnumFormats(const FormatRights& rights, int mode,
                   const std::function<bool(const char* name)>& visit);

}  // namespace norvane
