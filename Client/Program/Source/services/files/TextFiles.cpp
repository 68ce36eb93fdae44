/*
 * Turns the bytes of a text file into one allocated block of UTF-16 or ANSI text. The file readers
 * map the file and pass its bytes to the matching TextBytes function, which detects the encoding,
 * converts, and ends in CopyOut, where the text is cut at Ctrl-Z and terminated. The one state
 * kept between calls is the RTF converter, which must be set before RTF can be read as wide text.
 */
#include "Client/Program/Source/services/files/TextFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/StoredText.h"
#include "Platform/core/SystemError.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr char16_t kCtrlZ = 26;

RtfToText rtfToText = nullptr;

// ENOENT, for example, becomes system error 2 and so 0x80070002.
HRESULT HresultFromErrno(int error) {
  return hresultFrom(0x80070000u | (platform::systemErrorFromErrno(error) & 0xFFFF));
}

// A file mapped read-only for the length of one read; unmapped and closed
// on every path.
class MappedTextFile {
 public:
  ~MappedTextFile() {
    // open stores mmap's result before testing it, so view_ can hold MAP_FAILED as well as null.
    if (view_ && view_ != MAP_FAILED) munmap(view_, size_);
    if (fd_ >= 0) close(fd_);
  }
  HRESULT open(const char* path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the
    // regular-file test below then turns it away.
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return HresultFromErrno(errno);
    struct stat info {};
    if (fstat(fd_, &info) != 0) return HresultFromErrno(errno);
    if (!S_ISREG(info.st_mode)) return HresultFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    size_ = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of 0, so an empty file succeeds without a view.
    if (size_ == 0) return S_OK;
    view_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (view_ == MAP_FAILED) return HresultFromErrno(errno);
    return S_OK;
  }
  // Call after a successful open. The view points into the mapping and ends with this object.
  std::string_view bytes() const {
    return size_ == 0 ? std::string_view()
                      : std::string_view(static_cast<const char*>(view_), size_);
  }

 private:
  int fd_ = -1;
  void* view_ = nullptr;
  std::size_t size_ = 0;
};

// Works on converted units, not raw file bytes, so in UTF-16 the byte 1A inside U+011A does not
// end the text. For "ab", Ctrl-Z, "cd" the count is 2 and the block holds three units. Empty text
// still gets a block with its terminator, so success never leaves a null pointer.
template <typename Char>
HRESULT CopyOut(const Char* units, std::size_t count, Char** text, std::size_t* length) {
  *text = nullptr;
  *length = 0;
  std::size_t end = 0;
  while (end < count && units[end] != static_cast<Char>(kCtrlZ)) ++end;
  Char* block = static_cast<Char*>(std::malloc((end + 1) * sizeof(Char)));
  if (!block) return E_OUTOFMEMORY;
  // Empty input may come with a null pointer, which memcpy must not be given.
  if (end) std::memcpy(block, units, end * sizeof(Char));
  block[end] = 0;
  *text = block;
  *length = end;
  return S_OK;
}

// UTF-16 of the given byte order from the bytes; an odd last byte is dropped.
std::u16string Utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The bytes 42 01 in little-endian order give lo 42 and hi 01, hence U+0142. The unsigned
    // casts keep bytes from 80 up from spreading their sign into the other half.
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
    units[i] = static_cast<char16_t>(lo | hi << 8);
  }
  return units;
}

}  // namespace

TextEncoding DetectTextEncoding(std::string_view bytes, std::size_t* start) {
  *start = 0;
  const std::size_t size = bytes.size();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The tests below read two bytes, so shorter input has to leave here.
  if (size <= 1) return TextEncoding::kAnsi;
  if (size > 9 && bytes.substr(0, 6) == "{\\rtf1") return TextEncoding::kRtf;
  if (size > 2 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    *start = 3;
    return TextEncoding::kUtf8;
  }
  // Read as a little-endian number, the bytes FF FE give FEFF and FE FF give FFFE.
  const unsigned first = byte(0) | byte(1) << 8;
  if (first == 0xFEFF || first == 0xFFFE) {
    *start = 2;
    return first == 0xFEFF ? TextEncoding::kUtf16Little : TextEncoding::kUtf16Big;
  }
  // Comes after the marks, so a marked file of odd length still counts as UTF-16. Without a mark,
  // the first two bytes alone decide: "h" followed by 0 is little-endian, 0 followed by "h"
  // big-endian, and two zeros little-endian. UTF-8 without a mark ends up as ANSI.
  if (size % 2) return TextEncoding::kAnsi;
  if (byte(1) == 0) return TextEncoding::kUtf16Little;
  if (byte(0) == 0) return TextEncoding::kUtf16Big;
  return TextEncoding::kAnsi;
}

// Passing null brings back the state in which RTF gives E_FAIL.
void SetRtfToText(RtfToText converter) { rtfToText = converter; }

HRESULT TextBytesToWide(std::string_view bytes, char16_t** text, std::size_t* length) {
  *text = nullptr;
  *length = 0;
  std::size_t start = 0;
  const TextEncoding kind = DetectTextEncoding(bytes, &start);
  const std::string_view body = bytes.substr(start);
  std::u16string units;
  switch (kind) {
    case TextEncoding::kUtf8:
      units = Utf8ToUtf16(body);
      break;
    case TextEncoding::kUtf16Little:
    case TextEncoding::kUtf16Big:
      units = Utf16FromBytes(body, kind == TextEncoding::kUtf16Big);
      break;
    case TextEncoding::kRtf: {
      if (!rtfToText) return E_FAIL;
      char16_t* plain = nullptr;
      std::size_t count = 0;
      const HRESULT hr = rtfToText(body, &plain, &count);
      // A converter that reports success without a block counts as failed.
      if (FAILED(hr) || !plain) return FAILED(hr) ? hr : E_FAIL;
      // The converter's block is copied rather than handed on, so that RTF text is also cut at
      // Ctrl-Z; the original is then freed here.
      const HRESULT copied = CopyOut(plain, count, text, length);
      std::free(plain);
      return copied;
    }
    case TextEncoding::kAnsi:
      // Every byte through the code page: a leading EF BB BF of a file too
      // short for the mark is text here.
      units.resize(body.size());
      AnsiBytesToWide(reinterpret_cast<const std::uint8_t*>(body.data()), units.data(),
                      static_cast<std::int64_t>(body.size()));
      break;
  }
  return CopyOut(units.data(), units.size(), text, length);
}

HRESULT TextBytesToAnsi(std::string_view bytes, char** text, std::size_t* length) {
  *text = nullptr;
  *length = 0;
  std::size_t start = 0;
  const TextEncoding kind = DetectTextEncoding(bytes, &start);
  // Both kinds start at offset 0, so the whole input is copied, RTF markup included, and no
  // converter is needed.
  if (kind == TextEncoding::kAnsi || kind == TextEncoding::kRtf) {
    return CopyOut(bytes.data(), bytes.size(), text, length);
  }
  const std::string_view body = bytes.substr(start);
  std::u16string units = kind == TextEncoding::kUtf8
                             ? Utf8ToUtf16(body)
                             : Utf16FromBytes(body, kind == TextEncoding::kUtf16Big);
  // Holds one byte for each UTF-16 unit.
  std::string ansi(units.size(), '\0');
  WideToWindows1252(units.data(), reinterpret_cast<std::uint8_t*>(ansi.data()),
                    static_cast<std::int64_t>(units.size()));
  return CopyOut(ansi.data(), ansi.size(), text, length);
}

HRESULT ReadTextFileW(const char* path, char16_t** text, std::size_t* length) {
  *text = nullptr;
  *length = 0;
  // Must outlive the conversion, which reads straight from the mapping; the block returned is a
  // copy and does not depend on it.
  MappedTextFile file;
  const HRESULT opened = file.open(path);
  if (FAILED(opened)) return opened;
  return TextBytesToWide(file.bytes(), text, length);
}

HRESULT ReadTextFileA(const char* path, char** text, std::size_t* length) {
  *text = nullptr;
  *length = 0;
  MappedTextFile file;
  const HRESULT opened = file.open(path);
  if (FAILED(opened)) return opened;
  return TextBytesToAnsi(file.bytes(), text, length);
}

}  // namespace norvane
