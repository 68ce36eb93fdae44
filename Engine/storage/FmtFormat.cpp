/*
 * Keeps the objects of open formats on one global list and reads and writes the formats' items in
 * the data file. OpenFormat checks the rights, looks for an object already open and only then
 * loads the blob into a new one; FmtFormatRelease ends an object with its last use and, if it is
 * marked for deletion, first removes the format from the profiles and the file. The writing
 * functions find the entry by the object's name, store a new item and, for layout changes, raise
 * the generation. They leave the flags and layout items of open objects as they were; ReloadFormat
 * is the way to get an object with the stored state.
 */
#include "Engine/storage/FmtFormat.h"

#include <cstring>
#include <new>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/DatabaseDescription.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FormatBlob.h"

namespace norvane {

// Allocation and release must both name this slot, as newFormat and unlinkAndFree do.
HeapSlot FmtFormat::heapSlot_ = kHeapSlotUnset;

namespace {

constexpr uint32_t kLogMaskGeneral = 1;

// Being on the list is not a use: an object stays linked while its holders have uses and is taken
// off by unlinkAndFree.
FmtFormat* g_first = nullptr;

bool sameName(const char* a, const char* b) {
  return CompareCaseless(reinterpret_cast<const uint8_t*>(a), static_cast<uint32_t>(std::strlen(a)),
                         reinterpret_cast<const uint8_t*>(b),
                         static_cast<uint32_t>(std::strlen(b))) == 0;
}

// Rights with every option: no profile restriction applies.
class UnrestrictedRights : public FormatRights {
 public:
  explicit UnrestrictedRights(FmtFile* formatFile) : formatFile_(formatFile) {}
  FmtFile* formatFile() const override { return formatFile_; }
  bool mayNotOpen(const char*) const override { return false; }

 private:
  // A plain pointer without a use of its own, enough for the single OpenFormat call it is made
  // for.
  FmtFile* formatFile_;
};

// Returns the object linked at the head of the list, with one use for the caller and one use of
// the format file taken, or nullptr with nothing changed when the pool has no memory.
FmtFormat* newFormat(FmtFile* formatFile, const char* name) {
  void* memory = PoolAlloc(&FmtFormat::heapSlot_, sizeof(FmtFormat));
  if (memory == nullptr) return nullptr;
  FmtFormat* format = new (memory) FmtFormat();
  // At most kMaxNameBytes are copied into an array one byte longer that starts as zeros, so the
  // name is always terminated.
  std::strncpy(format->name_, name, format_directory::kMaxNameBytes);
  format->formatFile_ = formatFile;
  FmtFileAddRef(formatFile);
  format->useCount_ = 1;
  format->next_ = g_first;
  g_first = format;
  return format;
}

void unlinkAndFree(FmtFormat* format) {
  // Walks the links themselves rather than the objects, so the head and a later element are
  // unlinked in the same way.
  for (FmtFormat** at = &g_first; *at != nullptr; at = &(*at)->next_) {
    if (*at == format) {
      *at = format->next_;
      break;
    }
  }
  // The format file is read from the object, so its use has to go before the destructor runs. The
  // memory came from the pool through placement new, hence the explicit destructor call, which
  // frees the layout items.
  FmtFileRelease(format->formatFile_);
  format->~FmtFormat();
  PoolFree(&FmtFormat::heapSlot_, format);
}

// Adds no use; a caller that keeps the result must add one. The same name in another format file
// does not match.
FmtFormat* findOpen(FmtFile* formatFile, const char* name) {
  for (FmtFormat* f = g_first; f != nullptr; f = f->next_) {
    if (f->formatFile_ == formatFile &&
        (f->flags_ & (kFmtFormatNotFound | kFmtFormatReloading)) == 0 && sameName(f->name_, name)) {
      return f;
    }
  }
  return nullptr;
}

// Item k of the name; entry (may be null) receives the directory entry.
Status readItem(FmtFile* formatFile, const char* name, int k, std::vector<uint8_t>* out,
                FormatEntry* entry = nullptr) {
  out->clear();
  FormatEntry found;
  Status status = FindFormatEntry(*formatFile->file_, name, &found);
  if (status != kStatusOk) return status;
  // Copied before the object is read, so the caller has the entry even if that read fails.
  if (entry != nullptr) *entry = found;
  return ReadWholeObject(*formatFile->file_, found.item[k], out);
}

// Reads and checks item 0 of the name.
Status readLayout(FmtFile* formatFile, const char* name, FormatLayout* layout) {
  std::vector<uint8_t> blob;
  Status status = readItem(formatFile, name, kFormatItemBlob, &blob);
  if (status != kStatusOk) return status;
  status = ReadFormatLayout(blob.data(), blob.size(), layout);
  if (status != kStatusOk) return status;
  // The shown bits are set in the copy in memory; the stored blob is not touched.
  return MarkShownFields(layout->items.data(), layout->items.size(), formatFile->definitions_);
}

// Stores bytes as a new item k of the name; the new object is freed when
// the directory refuses it.
Status storeItem(FmtFile* formatFile, const char* name, int k, const uint8_t* data, uint32_t length,
                 bool* entryChanged) {
  DataFile& file = *formatFile->file_;
  DiskAddress address;
  // The object is stored before the directory refers to it, so when storing fails the entry still
  // has its former item.
  Status status = StoreNewObject(file, data, length, &address);
  if (status != kStatusOk) return status;
  status = SetFormatItem(file, name, k, address, entryChanged);
  if (status != kStatusOk) (void)FreeObject(file, address);  // the write's failure is reported
  return status;
}

Status raiseGeneration(FmtFile* formatFile, const char* name) {
  FormatEntry entry;
  Status status = FindFormatEntry(*formatFile->file_, name, &entry);
  if (status != kStatusOk) return status;
  // The generation is 16 bits wide and wraps: 65535 is followed by 0.
  return SetFormatGeneration(*formatFile->file_, name, static_cast<uint16_t>(entry.generation + 1));
}

}  // namespace

FmtFormat* FirstFmtFormat() { return g_first; }

Status OpenFormat(const FormatRights& rights, const char* name, FmtFormat** format,
                  bool cachedOnly) {
  if (format != nullptr) *format = nullptr;
  if (!format_directory::NameFits(name)) return kStatusAbsent;
  FmtFile* formatFile = rights.formatFile();
  if (formatFile == nullptr) return kStatusObjectMissing;
  // Asked before the list is searched, so a client without the right is refused even when another
  // client already has the format open.
  if (rights.mayNotOpen(name)) return kStatusRefusedByRights;
  if (FmtFormat* open = findOpen(formatFile, name)) {
    if (format != nullptr) {
      FmtFormatAddRef(open);
      *format = open;
    }
    return kStatusOk;
  }
  if (cachedOnly) return kStatusAbsent;
  FormatLayout layout;
  Status status = readLayout(formatFile, name, &layout);
  if (status != kStatusOk) return status;
  // The object takes the name as the caller spelled it; later lookups ignore case.
  FmtFormat* made = newFormat(formatFile, name);
  if (made == nullptr) return kStatusOutOfMemory;
  made->flags_ = layout.flags;
  made->items_ = std::move(layout.items);
  // The new object already has one use. It passes to the caller, or, when only a test was wanted,
  // is given back at once, which frees the object again.
  if (format != nullptr) {
    *format = made;
  } else {
    FmtFormatRelease(made);
  }
  return kStatusOk;
}

void FmtFormatAddRef(FmtFormat* format) {
  if (format != nullptr) ++format->useCount_;
}

void FmtFormatRelease(FmtFormat* format) {
  if (format == nullptr || --format->useCount_ != 0) return;
  // The use count is 0 here but the object is still linked and whole, because the deletion needs
  // its name and format file. Freeing it therefore comes last.
  if (format->deletePending_) {
    EngineLogPrintf(kLogMaskGeneral, 0, "Deleting format \"%s\"", format->name_);
    // No profile keeps an entry for a format that is gone.
    if (format->formatFile_ != nullptr && format->formatFile_->file_ != nullptr) {
      DataFileNamedItems items(format->formatFile_->file_);
      RemoveFormatFromProfiles(items, format->name_);
    }
    // Unlinked either way: items not freed are unreachable space, which the
    // next compaction takes back.
    (void)DeleteFormatItems(format);
  }
  unlinkAndFree(format);
}

// Neither the directory nor the list is searched for the name. The new object has no flags set, so
// OpenFormat finds it from now on, even before anything is stored under that name.
Status FmtFormatCreate(FmtFile* formatFile, const char* name, FmtFormat** format) {
  *format = nullptr;
  if (!format_directory::NameFits(name)) return kStatusAbsent;
  *format = newFormat(formatFile, name);
  return *format != nullptr ? kStatusOk : kStatusOutOfMemory;
}

Status ReloadFormat(FmtFormat* format, FmtFormat** newFormat, FmtFile* from) {
  // Remembers whether the bit was already set, so that restoring it below does not make an object
  // findable that was passed over before this call.
  const uint32_t mark = format->flags_ & kFmtFormatReloading;
  format->flags_ |= kFmtFormatReloading;
  // On success the caller holds one use of the new object; the old one keeps its uses and stays on
  // the list. New objects go to the head, so a freshly loaded one is found before the old one once
  // the bit is cleared.
  Status status = OpenFormat(UnrestrictedRights(from != nullptr ? from : format->formatFile_),
                             format->name_, newFormat, false);
  format->flags_ = (format->flags_ & ~kFmtFormatReloading) | mark;
  return status;
}

Status SaveFormatLayout(FmtFormat* format, const uint8_t* blob, uint32_t length, uint16_t listFlags,
                        bool* directoryChanged) {
  if (directoryChanged != nullptr) *directoryChanged = false;
  // The blob is checked before anything is written, so a damaged one leaves the file as it was.
  Status status = CheckFormatBlob(blob, length);
  if (status != kStatusOk) return status;
  status = storeItem(format->formatFile_, format->name_, kFormatItemBlob, blob, length,
                     directoryChanged);
  if (status != kStatusOk) return status;
  // Has to follow the storing, which makes the entry for a new format; before that there is no
  // generation to raise. A failure from here on does not take back the stored blob.
  status = raiseGeneration(format->formatFile_, format->name_);
  if (status != kStatusOk) return status;
  return SetFormatFlags(*format->formatFile_->file_, format->name_, listFlags);
}

Status ReplaceFormatBlock(FmtFormat* format, const uint8_t* block, uint32_t length) {
  std::vector<uint8_t> blob;
  Status status = readItem(format->formatFile_, format->name_, kFormatItemBlob, &blob);
  if (status != kStatusOk) return status;
  size_t needed = 0;
  // The first call has no output and only yields the size; the second fills a buffer of exactly
  // that size.
  status = ReplaceFontSet(nullptr, 0, &needed, blob.data(), blob.size(), block, length);
  if (status != kStatusOk) return status;
  // Object lengths are 32-bit, and without this check the cast below would cut off a larger size.
  if (needed > UINT32_MAX) return kStatusObjectTooLarge;
  std::vector<uint8_t> replaced(needed);
  status = ReplaceFontSet(replaced.data(), replaced.size(), &needed, blob.data(), blob.size(),
                          block, length);
  if (status != kStatusOk) return status;
  status = storeItem(format->formatFile_, format->name_, kFormatItemBlob, replaced.data(),
                     static_cast<uint32_t>(needed), nullptr);
  if (status != kStatusOk) return status;
  return raiseGeneration(format->formatFile_, format->name_);
}

Status SetFormatDescription(FmtFile* formatFile, const char* name, const uint8_t* text,
                            uint32_t length) {
  // An empty address takes the item out of the entry, so an empty text is not stored as a bare
  // length.
  if (text == nullptr || length == 0)
    return SetFormatItem(*formatFile->file_, name, kFormatItemDescription, {}, nullptr);
  // Leaves room for the length prefix, so the item's total still fits in 32 bits. A text of 5
  // bytes becomes 05 00 00 00 and the text, 9 bytes in all.
  if (length > UINT32_MAX - kDescriptionLengthBytes) return kStatusObjectTooLarge;
  std::vector<uint8_t> item(kDescriptionLengthBytes + size_t{length});
  putLe32(item.data(), length);
  std::memcpy(item.data() + kDescriptionLengthBytes, text, length);
  return storeItem(formatFile, name, kFormatItemDescription, item.data(),
                   static_cast<uint32_t>(item.size()), nullptr);
}

Status ReadFormatDescription(FmtFile* formatFile, const char* name, std::vector<uint8_t>* text) {
  std::vector<uint8_t> item;
  Status status = readItem(formatFile, name, kFormatItemDescription, &item);
  text->clear();
  // An item too short for its length prefix gives an empty text and kStatusOk; a failed read gives
  // an empty text and its own status.
  if (status != kStatusOk || item.size() < kDescriptionLengthBytes) return status;
  const uint32_t length = getLe32(item.data());
  // Subtracting is sound because the size was checked just above. A 10-byte item that claims 7
  // bytes of text has only 6, so the text stays empty.
  if (length > item.size() - kDescriptionLengthBytes) return kStatusOk;
  text->assign(item.begin() + kDescriptionLengthBytes,
               item.begin() + kDescriptionLengthBytes + length);
  return kStatusOk;
}

Status SetFormatDefinitions(FmtFormat* format, const uint8_t* data, uint32_t length) {
  // A null pointer overrides whatever length came with it. The generation is not raised here,
  // unlike after a layout change.
  if (data == nullptr) length = 0;
  return storeItem(format->formatFile_, format->name_, kFormatItemDefinitions, data, length,
                   nullptr);
}

Status ReadFormatDefinitions(FmtFormat* format, std::vector<uint8_t>* data) {
  return readItem(format->formatFile_, format->name_, kFormatItemDefinitions, data);
}

Status CopyFormatDefinitions(FmtFormat* to, FmtFormat* from) {
  std::vector<uint8_t> data;
  Status status = ReadFormatDefinitions(from, &data);
  // The source is read completely first, so a failed read leaves the target's definitions alone. A
  // source without definitions passes null and so removes the target's.
  if (status != kStatusOk) return status;
  return SetFormatDefinitions(to, data.empty() ? nullptr : data.data(),
                              static_cast<uint32_t>(data.size()));
}

uint16_t FormatGeneration(FmtFormat* format) {
  // The generation is read from the directory on each call, not kept in the object. A lookup that
  // fails for another reason than absence also gives 0.
  FormatEntry entry;
  return FindFormatEntry(*format->formatFile_->file_, format->name_, &entry) == kStatusOk
             ? entry.generation
             : 0;
}

Status DeleteFormatItems(FmtFormat* format) {
  DataFile& file = *format->formatFile_->file_;
  Status result = kStatusOk;
  // The blob goes last because removing it removes the entry, which the other two items are still
  // reached through.
  for (int k : {kFormatItemDefinitions, kFormatItemDescription, kFormatItemBlob}) {
    Status status = SetFormatItem(file, format->name_, k, {}, nullptr);
    // An item that is already absent is no failure. The first real error is kept while the
    // remaining items are still tried, and the flush below runs in either case.
    if (status != kStatusOk && status != kStatusAbsent && result == kStatusOk) result = status;
  }
  Status status = DataFile::flush(&file);
  return result != kStatusOk ? result : status;
}

bool FormatShowsField(FmtFormat* format, int field) {
  return FormatShowsField(format->items_.data(), format->items_.size(), field);
}

Status FormatBodyForClient(uint8_t* out, size_t capacity, size_t* length, FmtFile* formatFile,
                           const char* name) {
  *length = 0;
  FormatEntry entry;
  std::vector<uint8_t> blob;
  // Blob and generation come from the same directory lookup, so the number sent belongs to the
  // body sent.
  Status status = readItem(formatFile, name, kFormatItemBlob, &blob, &entry);
  if (status != kStatusOk) return status;
  return WriteFormatBody(out, capacity, length, blob.data(), blob.size(), entry.generation);
}

Status EnumFormats(const FormatRights& rights, int mode,
                   const std::function<bool(const char* name)>& visit) {
  FmtFile* formatFile = rights.formatFile();
  if (formatFile == nullptr) return kStatusObjectMissing;
  // Both conditions are needed to skip the check: profile 0 in another mode, or profile 3 in mode
  // 2, still has its rights asked for each name.
  const bool checkRights = !(mode == kListMode2 && rights.profile() == 0);
  return ForEachFormatEntry(
      *formatFile->file_, [&](const std::string& stored, const FormatEntry& entry) {
        // Answering true goes on to the next entry, so a skipped format does not end the listing;
        // only the visitor's false does.
        if ((entry.flags & kFormatNeverListed) != 0) return true;
        if (mode == kListMode1 && (entry.flags & kFormatListedInModes0And2) != 0) return true;
        // Cut to the longest name OpenFormat accepts, and the rights check and the visitor both
        // get this same form.
        const std::string name = stored.substr(0, format_directory::kMaxNameBytes);
        if (checkRights && rights.mayNotOpen(name.c_str())) return true;
        return visit(name.c_str());
      });
}

}  // namespace norvane
