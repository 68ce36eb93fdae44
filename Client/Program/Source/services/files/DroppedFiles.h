#pragma once
// Files that arrive by drag and drop or through the clipboard: a list of
// names (CF_HDROP) or virtual files, described by a file-group descriptor
// with their contents in streams ("FileContents"); each is handed to a
// visitor. And the matching of file names against pattern lists
// ("*.jpg;*.png"). REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Platform/com/DataObject.h"

namespace norvane {

// The registered formats of virtual files, registered on first use (the
// frame registers them at start-up).
struct VirtualFileFormats {
  std::uint32_t groupDescriptor;      // "FileGroupDescriptor"
  std::uint32_t groupDescriptorWide;  // "FileGroupDescriptorW"
  std::uint32_t contents;             // "FileContents"
};
const VirtualFileFormats& RegisterVirtualFileFormats();

class DroppedFileVisitor {
 public:
  // 0 goes on to the next name; anything else stops the walk.
  virtual int visitName(const char16_t* name) = 0;

 protected:
  ~DroppedFileVisitor() = default;
};

class VirtualFileVisitor {
 public:
  // contents null and count 0 when there is no data object. 0 goes on.
  virtual int visitFile(const char16_t* name, const void* contents, std::uint32_t count) = 0;

 protected:
  ~VirtualFileVisitor() = default;
};

// Every name of a DROPFILES block of size bytes, as UTF-16 (8-bit names
// read as Windows-1252). The first nonzero answer, else 0; E_INVALIDARG for
// a block whose offset or names run past its end (nothing after that point
// is visited).
[[nodiscard]] HRESULT ForEachDroppedFile(DroppedFileVisitor* visitor, const void* block,
                                         std::size_t size);

// Every descriptor of a file-group descriptor block of size bytes, with its
// contents read from the data object (index i, TYMED_ISTREAM). A file whose
// contents cannot be had is skipped; the size is the descriptor's when it
// has FD_FILESIZE, else the stream's. The first nonzero result (an answer
// or an error) stops the walk; E_INVALIDARG for a count that the block
// cannot hold.
[[nodiscard]] HRESULT ForEachGroupFile(VirtualFileVisitor* visitor, IDataObject* data,
                                       const void* descriptor, std::size_t size);
[[nodiscard]] HRESULT ForEachGroupFileW(VirtualFileVisitor* visitor, IDataObject* data,
                                        const void* descriptor, std::size_t size);

// 1 when the name matches one of the ';'-separated patterns: "*rest" when
// the name ends with rest, else the whole name or the part after a '\'
// (case ignored). 0 for a null name or list, or an empty list.
int MatchFileSpecList(const char16_t* fileName, const char16_t* patterns);

}  // namespace norvane
