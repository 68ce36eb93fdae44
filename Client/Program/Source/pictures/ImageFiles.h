#pragma once
// Reading pictures from the bytes of a file, whatever its format: every
// format is an ImageFormatHandler on one list, asked in turn whether it
// knows the first bytes; the first that does loads them and hands each
// picture it makes to a picture sink. A handler that needs a real file is
// given a private copy of the bytes, removed afterwards.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Platform/com/HResult.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

class RIMAGE;

// No handler knows the bytes.
inline constexpr HRESULT kUnknownImageFormat = hresultFrom(0x8004123eu);
// Fewer bytes written than asked: the disk is full.
inline constexpr HRESULT kImageDiskFull = hresultFrom(0x80070070u);

// Detect answers.
inline constexpr int kImageNotRecognised = 0;
inline constexpr int kImageFromMemory = 1;
inline constexpr int kImageNeedsFile = 2;

// What one file may yield, whatever its headers say: at most
// kMostFilePictures pictures (pages, frames) of at most kMostFilePixels
// pixels together, each within IsDibSizeAllowed.
inline constexpr int kMostFilePictures = 1000;
inline constexpr std::int64_t kMostFilePixels = std::int64_t{1} << 30;

// The pictures a handler has made of one file so far.
class FilePictureBudget {
 public:
  // True, and the picture counted, when one more of width x height fits.
  bool take(std::int64_t width, std::int64_t height);

 private:
  int pictures_ = 0;
  std::int64_t pixels_ = 0;
};

// A zeroed movable block holding the 40-byte header of an uncompressed
// DIB of width x height at bits a pixel with `colours` table entries (the
// table and rows the caller's); null when the size is not allowed
// (IsDibSizeAllowed) or memory runs out.
HGLOBAL NewFileDib(std::int64_t width, std::int64_t height, std::uint32_t bits,
                   std::uint32_t colours);

// Takes each new picture with the reference the handler made.
class PictureSink {
 public:
  virtual void takePicture(RIMAGE* picture) = 0;

 protected:
  ~PictureSink() = default;
};

class ImageFormatHandler {
 public:
  // kImageNotRecognised, kImageFromMemory or kImageNeedsFile. Reads no
  // more than count bytes.
  virtual int detect(const std::uint8_t* bytes, std::size_t count) = 0;
  // Reads the pictures of the bytes into the sink; fileName is the file
  // they came from (or the private copy), UTF-8. Bad data gives no picture.
  virtual void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
                    PictureSink* sink) = 0;

  ImageFormatHandler* nextHandler = nullptr;

 protected:
  ~ImageFormatHandler() = default;
};

// The first handler asked; the program's own handlers are on the list
// from the first call on.
ImageFormatHandler* FirstImageFormatHandler();
// Puts a handler at the head of the list (asked before the others).
void AddImageFormatHandler(ImageFormatHandler* handler);
// Takes a handler off the list (tests).
void RemoveImageFormatHandler(ImageFormatHandler* handler);

// Asks the handlers in turn (one that throws counts as not recognising);
// the first that knows the bytes loads them (an exception inside ends the
// load). A handler that needs a file, when fileExists is false, gets a
// copy in a private temporary folder that keeps only fileName's
// extension. S_OK once a handler was called, kUnknownImageFormat, or the
// copy's error (kImageDiskFull for a short write).
HRESULT OpenImageFromMemory(const std::uint8_t* bytes, std::size_t count, const char* fileName,
                            PictureSink* sink, bool fileExists);

// Reads a whole file (UTF-8 name) through a read-only view and
// OpenImageFromMemory: its result, the HRESULT of the system error when the
// file cannot be opened (devices and other files that are not disk files
// are refused), S_OK without reading when it cannot be mapped (an empty
// file).
HRESULT ReadImageFile(const char* fileName, PictureSink* sink);

// ReadImageFile for the command that inserts pictures from files: 1 when
// a handler read the file, and then, while a macro is recorded, the
// statement ActiveRecord.Images.ReadFromFile "fileName"; else 0, after
// message 26101 (the file cannot be opened) or 26102 (no handler knows it)
// under title 26100, and silently for a file that cannot be mapped.
int InsertImageFile(const char* fileName, PictureSink* sink);

}  // namespace norvane
