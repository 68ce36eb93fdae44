/*
 * Walks the names in a drop block and the entries of a file-group descriptor, handing each to a
 * visitor as UTF-16, and tests file names against pattern lists. Both walks are templates over the
 * character type: the public functions pick char or char16_t, and wideName brings the names to one
 * form. Blocks are read with memcpy after size checks, so they need no alignment. A nonzero
 * visitor answer ends a walk and goes back to the caller unchanged, in the same HRESULT that
 * carries errors.
 */
#include "Client/Program/Source/services/files/DroppedFiles.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Fonts.h"

namespace norvane {
namespace {

template <typename Char>
std::u16string wideName(const Char* name, std::size_t length) {
  if constexpr (sizeof(Char) == 1) {
    return Windows1252ToUtf16(std::string_view(name, length));
  } else {
    return std::u16string(name, length);
  }
}

// The names of a DROPFILES block in units of Char from at.
template <typename Char>
HRESULT visitNames(DroppedFileVisitor* visitor, const unsigned char* bytes, std::size_t size,
                   std::size_t at) {
  // Each pass gathers one name up to its zero, and an empty name is the end mark: "a\0b\0\0"
  // visits a, then b, then returns 0. Names completed before the block runs out have already been
  // visited when E_INVALIDARG comes back.
  while (true) {
    std::basic_string<Char> name;
    while (true) {
      if (at + sizeof(Char) > size) return E_INVALIDARG;
      Char c;
      std::memcpy(&c, bytes + at, sizeof c);
      at += sizeof c;
      if (c == 0) break;
      name.push_back(c);
    }
    if (name.empty()) return 0;
    const std::u16string wide = wideName(name.data(), name.size());
    const int answer = visitor->visitName(wide.c_str());
    if (answer != 0) return answer;
  }
}

// The contents of virtual file i, handed to the visitor.
template <typename Char>
HRESULT visitContents(VirtualFileVisitor* visitor, IDataObject* data,
                      const FileDescriptorT<Char>& file, std::int32_t index,
                      const std::u16string& name) {
  // The index tells the files of one data object apart, so it must be the position of this
  // descriptor in the group.
  FORMATETC format{static_cast<CLIPFORMAT>(RegisterVirtualFileFormats().contents), nullptr,
                   DVASPECT_CONTENT, index, TYMED_ISTREAM};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return S_OK;  // skipped
  // GetData has succeeded, so the medium must be released even when it is of the wrong kind.
  if (medium.tymed != TYMED_ISTREAM || medium.pstm == nullptr) {
    ReleaseStgMedium(&medium);
    return S_OK;
  }
  HRESULT result = S_OK;
  std::uint64_t size = file.nFileSizeLow;
  if ((file.dwFlags & FD_FILESIZE) == 0) {
    result = StreamTotalSize(medium.pstm, &size);
    // Read takes a 32-bit count, so only the low half of the stream's size is kept.
    size &= 0xFFFFFFFFu;
  }
  if (SUCCEEDED(result)) {
    // malloc(0) may return null, which would pass for a lack of memory, so an empty file asks for
    // one byte.
    void* buffer = std::malloc(size > 0 ? size : 1);
    if (buffer == nullptr) {
      result = E_OUTOFMEMORY;
    } else {
      ULONG read = 0;
      result = medium.pstm->Read(buffer, static_cast<ULONG>(size), &read);
      if (SUCCEEDED(result)) {
        // Back by what was read, so that the stream stays usable.
        medium.pstm->Seek(-static_cast<std::int64_t>(read), STREAM_SEEK_CUR, nullptr);
        // The visitor gets the count actually read, which can be below size. The buffer is freed
        // right after the call, so a visitor must copy what it keeps.
        result = visitor->visitFile(name.c_str(), buffer, read);
      }
      std::free(buffer);
    }
  }
  ReleaseStgMedium(&medium);
  return result;
}

template <typename Char>
HRESULT forEachGroupFile(VirtualFileVisitor* visitor, IDataObject* data, const void* descriptor,
                         std::size_t size) {
  if (visitor == nullptr || descriptor == nullptr) return E_POINTER;
  const auto* bytes = static_cast<const unsigned char*>(descriptor);
  UINT count = 0;
  if (size < sizeof count) return E_INVALIDARG;
  std::memcpy(&count, bytes, sizeof count);
  const std::size_t first = offsetof(FileGroupDescriptorT<Char>, fgd);
  // The product is taken in 64 bits, so a huge count cannot wrap around and pass the test.
  if (static_cast<std::uint64_t>(count) * sizeof(FileDescriptorT<Char>) > size - first)
    return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    FileDescriptorT<Char> file;
    std::memcpy(&file, bytes + first + i * sizeof file, sizeof file);
    // A name that fills the whole array has no terminator, so the array's length bounds the scan
    // as well.
    std::size_t length = 0;
    while (length < kFileDescriptorNameChars && file.cFileName[length] != 0) ++length;
    const std::u16string name = wideName(file.cFileName, length);
    const HRESULT result =
        data == nullptr ? visitor->visitFile(name.c_str(), nullptr, 0)
                        : visitContents(visitor, data, file, static_cast<std::int32_t>(i), name);
    if (result != 0) return result;
  }
  return 0;
}

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  UErrorCode error = U_ZERO_ERROR;
  return u_strCaseCompare(reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                          reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()),
                          U_FOLD_CASE_DEFAULT, &error) == 0;
}

bool matchesPattern(std::u16string_view name, std::u16string_view pattern) {
  if (!pattern.empty() && pattern[0] == u'*') {
    const std::u16string_view rest = pattern.substr(1);
    // The length test keeps the subtraction from wrapping. For "photo.JPG" and "*.jpg", 9 - 4 = 5,
    // and the tail ".JPG" equals ".jpg" without case. A lone "*" leaves an empty rest and matches
    // every name.
    return name.size() >= rest.size() &&
           equalIgnoringCase(name.substr(name.size() - rest.size()), rest);
  }
  if (equalIgnoringCase(name, pattern)) return true;
  const std::size_t slash = name.find_last_of(u'\\');
  return slash != std::u16string_view::npos && equalIgnoringCase(name.substr(slash + 1), pattern);
}

}  // namespace

const VirtualFileFormats& RegisterVirtualFileFormats() {
  static const VirtualFileFormats formats{RegisterClipboardFormatA("FileGroupDescriptor"),
                                          RegisterClipboardFormatA("FileGroupDescriptorW"),
                                          RegisterClipboardFormatA("FileContents")};
  return formats;
}

HRESULT ForEachDroppedFile(DroppedFileVisitor* visitor, const void* block, std::size_t size) {
  if (visitor == nullptr || block == nullptr) return E_POINTER;
  DROPFILES header{};
  if (size < sizeof header) return E_INVALIDARG;
  std::memcpy(&header, block, sizeof header);
  const auto* bytes = static_cast<const unsigned char*>(block);
  // pFiles is an offset in bytes from the start of the block, for wide names too.
  return header.fWide != 0 ? visitNames<char16_t>(visitor, bytes, size, header.pFiles)
                           : visitNames<char>(visitor, bytes, size, header.pFiles);
}

HRESULT ForEachGroupFile(VirtualFileVisitor* visitor, IDataObject* data, const void* descriptor,
                         std::size_t size) {
  return forEachGroupFile<char>(visitor, data, descriptor, size);
}

HRESULT ForEachGroupFileW(VirtualFileVisitor* visitor, IDataObject* data, const void* descriptor,
                          std::size_t size) {
  return forEachGroupFile<char16_t>(visitor, data, descriptor, size);
}

int MatchFileSpecList(const char16_t* fileName, const char16_t* patterns) {
  if (fileName == nullptr || patterns == nullptr || patterns[0] == u'\0') return 0;
  const std::u16string_view name(fileName);
  std::u16string_view list(patterns);
  while (true) {
    // With "photo.png" and "*.jpg;*.PNG", end is 5 and "*.jpg" fails; six characters are dropped,
    // and "*.PNG" is then the last pattern, since no ';' is left, and matches.
    const std::size_t end = list.find(u';');
    if (matchesPattern(name, list.substr(0, end))) return 1;
    if (end == std::u16string_view::npos) return 0;
    list.remove_prefix(end + 1);
  }
}

}  // namespace norvane
