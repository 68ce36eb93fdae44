/*
 * Answers whether a data object holds something that can be pasted as pictures, and pastes it. The
 * query looks for a DIB first, then for picture names in a drop list, then in the two file group
 * formats; the paste instead follows the order in which the object offers its formats. Both fetch
 * memory through a holder that unlocks and releases it on leaving scope. Visitors walk the names
 * or files, and the pictures go to the caller's sink. The clipboard entry points obtain the data
 * object, run one of these two paths and release the object afterwards.
 */
#include "Client/Program/Source/pictures/PastedPictures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Client/Program/Source/pictures/ImageFileFilter.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/DroppedFiles.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr std::uint32_t kClipboardTrace = 1u << 28;
// Size of the batch array and also the highest count accepted from one Next call.
constexpr ULONG kFormatsAtATime = 20;

// The picture file patterns: the first entry's patterns of the Open
// dialog's filter.
const char16_t* PicturePatterns() {
  const char16_t* filter = nullptr;
  GetImageFileFilterW(&filter, nullptr);
  // An empty pattern list stands in when there is no filter.
  if (filter == nullptr) return u"";
  while (*filter != u'\0') ++filter;
  // A filter is a run of null-terminated strings, description before patterns. For one that starts
  // with "Pictures", a null and "*.bmp", this returns the address of "*.bmp", inside the filter's
  // own text.
  return filter + 1;
}

bool IsPictureName(const char16_t* name) { return MatchFileSpecList(name, PicturePatterns()) != 0; }

// The block of the format as global memory, released with the object.
class FetchedBlock {
 public:
  // Leaves bytes_ null when the object refuses, answers with another kind of medium or the lock
  // fails, so callers need to test only bytes().
  FetchedBlock(IDataObject* data, std::uint32_t format) {
    FORMATETC request{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                      TYMED_HGLOBAL};
    // A failed call may leave the medium half filled; resetting it gives the destructor an empty
    // one, for which ReleaseStgMedium does nothing.
    if (FAILED(data->GetData(&request, &medium_))) medium_ = STGMEDIUM{};
    if (medium_.tymed != TYMED_HGLOBAL || medium_.hGlobal == nullptr) return;
    size_ = GlobalSize(medium_.hGlobal);
    bytes_ = GlobalLock(medium_.hGlobal);
  }
  ~FetchedBlock() {
    // The lock has to go before the medium is released, because the release may free the memory.
    if (bytes_ != nullptr) GlobalUnlock(medium_.hGlobal);
    ReleaseStgMedium(&medium_);
  }
  FetchedBlock(const FetchedBlock&) = delete;
  FetchedBlock& operator=(const FetchedBlock&) = delete;

  const void* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }
  // Gives the handle only when the lock worked, the same condition as bytes(). The handle stays
  // owned by this object and must not be used after it is gone.
  HGLOBAL block() const { return bytes_ != nullptr ? medium_.hGlobal : nullptr; }

 private:
  STGMEDIUM medium_{};
  const void* bytes_ = nullptr;
  std::size_t size_ = 0;
};

class PictureNameFinder final : public DroppedFileVisitor {
 public:
  // A result of 1 ends the walk at the first picture name, and DropListHasPictureFile looks for
  // that 1.
  int visitName(const char16_t* name) override { return IsPictureName(name) ? 1 : 0; }
};

class DroppedPictureReader final : public DroppedFileVisitor {
 public:
  explicit DroppedPictureReader(PictureSink* sink) : sink_(sink) {}
  int visitName(const char16_t* name) override {
    // Names that match no picture pattern are skipped without opening the file.
    if (IsPictureName(name)) read_ += InsertImageFile(Utf16ToUtf8(name).c_str(), sink_);
    // Keeps the walk going, so a drop of several pictures reads them all.
    return 0;
  }
  int read() const { return read_; }

 private:
  PictureSink* sink_;
  int read_ = 0;
};

// Each virtual file through the handler list; the first that gives no
// picture reading ends the walk.
class GroupPictureReader final : public VirtualFileVisitor {
 public:
  explicit GroupPictureReader(PictureSink* sink) : sink_(sink) {}
  int visitFile(const char16_t* name, const void* contents, std::uint32_t count) override {
    // A file without contents ends the walk as well, so later files of the group are not tried.
    if (contents == nullptr) return 1;
    const HRESULT result = OpenImageFromMemory(static_cast<const std::uint8_t*>(contents), count,
                                               Utf16ToUtf8(name).c_str(), sink_, false);
    // Compares with S_OK exactly: another success code, such as S_FALSE, also ends the walk.
    return result == S_OK ? 0 : 1;
  }

 private:
  PictureSink* sink_;
};

// Looks only at the names in the descriptor block and fetches no file contents. One template
// serves both formats, whose descriptors differ in size because of the character type.
template <typename Char>
int GroupHasPictureName(const void* block, std::size_t size) {
  using Descriptor = FileDescriptorT<Char>;
  const std::size_t head = offsetof(FileGroupDescriptorT<Char>, fgd);
  if (block == nullptr || size < head) return 0;
  const auto* group = static_cast<const FileGroupDescriptorT<Char>*>(block);
  const std::uint64_t count = group->cItems;
  // The count comes from the block itself, so it is checked against the bytes present before any
  // descriptor is read. Dividing the room left avoids a product that could overflow.
  if (count > (size - head) / sizeof(Descriptor)) return 0;
  const auto* descriptors =
      reinterpret_cast<const Descriptor*>(static_cast<const std::uint8_t*>(block) + head);
  for (std::uint64_t i = 0; i < count; ++i) {
    const Char* name = descriptors[i].cFileName;
    std::u16string text;
    // The name field may be full with no terminating null, so the field length bounds the loop
    // too.
    for (int c = 0; c < kFileDescriptorNameChars && name[c] != 0; ++c) {
      // Going through the unsigned type stops sign extension: where char is signed, byte 0xE9
      // would otherwise become 0xFFE9 instead of 0x00E9.
      text += static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(name[c]));
    }
    if (IsPictureName(text.c_str())) return 1;
  }
  return 0;
}

bool Offers(IDataObject* data, std::uint32_t format) {
  FORMATETC request{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // QueryGetData can say no with S_FALSE, which SUCCEEDED would accept, so only S_OK counts.
  return data->QueryGetData(&request) == S_OK;
}

// The formats the object offers, in its order.
std::vector<FORMATETC> OfferedFormats(IDataObject* data) {
  std::vector<FORMATETC> formats;
  IEnumFORMATETC* enumerator = nullptr;
  if (FAILED(data->EnumFormatEtc(DATADIR_GET, &enumerator)) || enumerator == nullptr) {
    return formats;
  }
  FORMATETC batch[kFormatsAtATime];
  while (true) {
    ULONG fetched = 0;
    // A short last batch returns S_FALSE, which is no failure, so the loop ends on an empty batch:
    // 25 formats arrive as 20, 5 and 0. A count above the array size would make the insert read
    // past the batch.
    if (FAILED(enumerator->Next(kFormatsAtATime, batch, &fetched)) || fetched == 0 ||
        fetched > kFormatsAtATime) {
      break;
    }
    formats.insert(formats.end(), batch, batch + fetched);
  }
  enumerator->Release();
  return formats;
}

}  // namespace

int DropListHasPictureFile(const void* block, std::size_t size) {
  PictureNameFinder finder;
  return ForEachDroppedFile(&finder, block, size) == 1 ? 1 : 0;
}

int FileGroupHasPictureFile(const void* block, std::size_t size, bool wide) {
  return wide ? GroupHasPictureName<char16_t>(block, size) : GroupHasPictureName<char>(block, size);
}

// For a DIB the offer alone is enough; for files the names decide. Nothing is decoded, so a 1 does
// not promise that a later paste gives a picture.
int QueryExtractImage(IDataObject* data) {
  if (data == nullptr) return 0;
  if (Offers(data, CF_DIB)) {
    TraceLog(kClipboardTrace, 0, "QueryExtractImage: DIB format found.");
    return 1;
  }
  {
    // The inner scope releases the drop list before the file group formats are fetched.
    const FetchedBlock drop(data, CF_HDROP);
    if (drop.bytes() != nullptr && DropListHasPictureFile(drop.bytes(), drop.size()) != 0) {
      TraceLog(kClipboardTrace, 0, "QueryExtractImage: CF_HDROP found.");
      return 1;
    }
  }
  const VirtualFileFormats& virtualFiles = RegisterVirtualFileFormats();
  const struct {
    std::uint32_t format;
    bool wide;
    const char* line;
  } groups[] = {
      {virtualFiles.groupDescriptor, false, "QueryExtractImage: FILEGROUPDESCRIPTORA found."},
      {virtualFiles.groupDescriptorWide, true, "QueryExtractImage: FILEGROUPDESCRIPTORW found."},
  };
  for (const auto& group : groups) {
    const FetchedBlock block(data, group.format);
    if (block.bytes() != nullptr &&
        FileGroupHasPictureFile(block.bytes(), block.size(), group.wide) != 0) {
      TraceLog(kClipboardTrace, 0, "%s", group.line);
      return 1;
    }
  }
  TraceLog(kClipboardTrace, 0, "QueryExtractImage: nothing found.");
  return 0;
}

// Any failure to get the clipboard's object reads as nothing to paste.
int ZorvQueryPaste() {
  IDataObject* data = nullptr;
  if (FAILED(OleGetClipboardChecked(&data, "ZorvQueryPaste")) || data == nullptr) return 0;
  const int found = QueryExtractImage(data);
  data->Release();
  return found;
}

// The first drop list or file group reached settles the result, whatever it gave; only a DIB that
// fails lets the walk go on. The return value is 1 for a DIB, the sum of the InsertImageFile
// results for a drop list, and 0 otherwise.
int PasteImagesFromDataObject(IDataObject* data, PictureSink* sink) {
  if (data == nullptr || sink == nullptr) return 0;
  const VirtualFileFormats& virtualFiles = RegisterVirtualFileFormats();
  for (const FORMATETC& offered : OfferedFormats(data)) {
    // Takes only whole content (lindex -1) available as global memory, which is what FetchedBlock
    // asks for. Aspect and medium are bit masks, so an offer that names several still passes.
    if ((offered.dwAspect & DVASPECT_CONTENT) == 0 || offered.lindex != -1 ||
        (offered.tymed & TYMED_HGLOBAL) == 0) {
      continue;
    }
    const std::uint32_t format = offered.cfFormat;
    if (format == CF_DIB) {
      const FetchedBlock dib(data, CF_DIB);
      RIMAGE* picture =
          dib.block() != nullptr ? NewPictureFromDibCopy(dib.block(), "Paste") : nullptr;
      // A DIB that cannot be fetched or made into a picture is passed over, and the next offered
      // format gets its turn.
      if (picture == nullptr) continue;
      sink->takePicture(picture);
      return 1;
    }
    if (format == CF_HDROP) {
      const FetchedBlock drop(data, CF_HDROP);
      DroppedPictureReader reader(sink);
      if (drop.bytes() != nullptr) (void)ForEachDroppedFile(&reader, drop.bytes(), drop.size());
      // Returns even when no picture was read, so formats offered after the drop list are not
      // tried.
      return reader.read();
    }
    if (format == virtualFiles.groupDescriptor || format == virtualFiles.groupDescriptorWide) {
      // Unlike the drop list, the files of a group are not filtered by name; each goes to
      // OpenImageFromMemory until one fails.
      const FetchedBlock group(data, format);
      GroupPictureReader reader(sink);
      if (group.bytes() != nullptr) {
        (void)(format == virtualFiles.groupDescriptorWide
                   ? ForEachGroupFileW(&reader, data, group.bytes(), group.size())
                   : ForEachGroupFile(&reader, data, group.bytes(), group.size()));
      }
      return 0;
    }
  }
  return 0;
}

namespace {

// Passes the pictures on and counts them.
class CountingSink final : public PictureSink {
 public:
  // Keeps only the pointer, so the wrapped sink must outlive this object.
  explicit CountingSink(PictureSink* sink) : sink_(sink) {}
  void takePicture(RIMAGE* picture) override {
    ++count_;
    sink_->takePicture(picture);
  }
  int count() const { return count_; }

 private:
  PictureSink* sink_;
  int count_ = 0;
};

}  // namespace

// Fails with E_POINTER without a sink, passes on the clipboard's own error, and gives E_FAIL when
// no picture came out.
HRESULT RIMAGE::paste(PictureSink* sink) {
  if (sink == nullptr) return E_POINTER;
  IDataObject* data = nullptr;
  const HRESULT opened = OleGetClipboardChecked(&data, "RIMAGE::paste");
  if (FAILED(opened)) return opened;
  if (data == nullptr) return E_FAIL;
  // A file group answers 0 whatever it gave: what reached the sink counts.
  CountingSink counting(sink);
  const int result = PasteImagesFromDataObject(data, &counting);
  data->Release();
  // Either sign is enough: a group of three pictures returns 0 but leaves the counter at 3, which
  // gives S_OK.
  return result != 0 || counting.count() > 0 ? S_OK : E_FAIL;
}

}  // namespace norvane
