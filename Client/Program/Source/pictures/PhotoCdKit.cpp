/*
 * Keeps the file's raw bytes from open until close and leaves decoding to the read call, which
 * hands those bytes to MagickCore and copies the pixels out as a 24-bit DIB. A picture can
 * therefore open with kPcdOk and still fail as kPcdCannotRead. The PcdImage is the only state
 * passed between the calls, and reading does not change it. Each image opened must be given to
 * PcdCloseImage once.
 */
#include "Client/Program/Source/pictures/PhotoCdKit.h"

#include <magick/MagickCore.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/ImageFiles.h"

namespace norvane {

struct PcdImage {
  std::vector<char> bytes;
};

namespace {

void StartMagickCore() {
  // The static initializer runs Genesis at the first read only; later calls find it done.
  static const bool started = [] {
    MagickCoreGenesis(nullptr, MagickFalse);
    return true;
  }();
  (void)started;
}

}  // namespace

PcdStatus PcdOpenImage(const char* fileName, PcdImage** image) {
  if (image == nullptr) return kPcdCannotOpen;
  *image = nullptr;
  if (fileName == nullptr) return kPcdCannotOpen;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return kPcdCannotOpen;
  auto* opened = new (std::nothrow) PcdImage;
  if (opened == nullptr) return kPcdNoMemory;
  opened->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An empty file counts as one that cannot be opened, so an image handed out has at least one
  // byte.
  if (in.bad() || opened->bytes.empty()) {
    delete opened;
    return kPcdCannotOpen;
  }
  *image = opened;
  return kPcdOk;
}

PcdStatus PcdReadImage(PcdImage* image, HGLOBAL* dib) {
  if (dib == nullptr) return kPcdCannotRead;
  *dib = nullptr;
  if (image == nullptr) return kPcdCannotRead;
  StartMagickCore();
  ExceptionInfo* exception = AcquireExceptionInfo();
  ImageInfo* info = AcquireImageInfo();
  CopyMagickString(info->magick, "PCD", MaxTextExtent);
  // Both fields name the PCD coder; the file name is the bare prefix, with no path after it.
  CopyMagickString(info->filename, "pcd:", MaxTextExtent);
  Image* read = BlobToImage(info, image->bytes.data(), image->bytes.size(), exception);
  PcdStatus status = kPcdCannotRead;
  if (read != nullptr) {
    const std::int64_t width = static_cast<std::int64_t>(read->columns);
    const std::int64_t height = static_cast<std::int64_t>(read->rows);
    HGLOBAL block = NewFileDib(width, height, 24, 0);
    if (block == nullptr) {
      status = kPcdNoMemory;
    } else {
      auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
      const std::uint64_t stride = DibStride(static_cast<std::uint64_t>(width), 24);
      bool whole = true;
      for (std::int64_t y = 0; y < height && whole; ++y) {
        // DIB rows run bottom up: with a height of 3, source row 0 goes to slot 2 and row 2 to
        // slot 0.
        std::uint8_t* row =
            bytes + kDibInfoHeaderSize +
            static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1 - y);
        whole = ExportImagePixels(read, 0, static_cast<ssize_t>(y), read->columns, 1, "BGR",
                                  CharPixel, row, exception) == MagickTrue;
      }
      GlobalUnlock(block);
      // The block is handed over only when each row was exported; otherwise it is freed and *dib
      // stays null.
      if (whole) {
        *dib = block;
        status = kPcdOk;
      } else {
        GlobalFree(block);
      }
    }
    DestroyImage(read);
  }
  DestroyImageInfo(info);
  DestroyExceptionInfo(exception);
  return status;
}

void PcdCloseImage(PcdImage* image) { delete image; }

}  // namespace norvane
