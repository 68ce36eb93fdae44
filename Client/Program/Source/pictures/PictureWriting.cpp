// Writing a picture to a stream: JPEG or GIF when a compressed format is
// asked for, else (and when those fail) a BMP file.

#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibScaling.h"
#include "Client/Program/Source/pictures/GifFiles.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/storage/shared/OsError.h"
#include "Platform/com/FileStream.h"
#include "Platform/com/Stream.h"

namespace norvane {
namespace {

// Bits of the flags argument. kWriteReplace decides how writeToFile opens its file; the other
// three choose the format in writeToStream.
constexpr int kWriteReplace = 0x01;
constexpr int kWriteTrueColour = 0x04;
constexpr int kWriteCompressed = 0x08;
constexpr int kWriteJpeg = 0x10;
constexpr std::size_t kBmpFileHeaderSize = 14;

// The other side of a size given by one side, keeping the proportions: at
// least 1.
int ProportionalSide(int given, int along, int across) {
  // Adding half the divisor rounds to the nearest, and 64 bits hold the product: width 300 for a
  // 600 x 401 picture gives (300 * 401 + 300) / 600 = 201.
  const std::int64_t side =
      (static_cast<std::int64_t>(given) * along + across / 2) / (across > 0 ? across : 1);
  return side < 1 ? 1 : static_cast<int>(side > 0x7FFFFFFF ? 0x7FFFFFFF : side);
}

// The picture's DIB for a BMP file (a global block, handed over): a new
// picture's own, else made from its tiles.
HGLOBAL BmpSourceDib(RIMAGE* picture, bool trueColour) {
  if (picture->dib() == nullptr) return picture->makeDib(trueColour ? kDepth24 : kDepthAutomatic);
  // Both calls give a block apart from the picture's own DIB, so the caller can free the result
  // and leave the picture intact.
  return trueColour ? DibToRgb24(picture->dib(), picture->dibSize(), -1, -1, 0xFFFFFF)
                    : CopyDibToGlobal(picture->dib(), picture->dibSize());
}

// The DIB as a BMP file, written with one Write call.
HRESULT WriteBmpFile(IStream* stream, const std::uint8_t* dib, std::size_t size) {
  DibLayout layout;
  if (!ReadDibLayout(dib, size, &layout)) return E_FAIL;
  // The size the DIB's header calls for must lie within the block, or the copy below would read
  // past it. Only that many bytes are copied, so slack at the block's end stays out of the file.
  // The sum must also fit the 32-bit size field.
  const std::uint64_t total = DibTotalSize(dib, size);
  if (total == 0 || total > size || total + kBmpFileHeaderSize > 0xFFFFFFFFu) return E_FAIL;
  std::vector<std::uint8_t> file(kBmpFileHeaderSize + total, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutDibU32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  // Counted from the start of the file: 14 + 40 = 54 for a 24-bit DIB without a colour table.
  PutDibU32(file.data() + 10, static_cast<std::uint32_t>(kBmpFileHeaderSize + layout.pixelOffset));
  std::memcpy(file.data() + kBmpFileHeaderSize, dib, total);
  return stream->Write(file.data(), static_cast<ULONG>(file.size()), nullptr);
}

// A BMP file of the picture at width x height.
HRESULT WriteBmpOfPicture(RIMAGE* picture, IStream* stream, bool trueColour, int width,
                          int height) {
  // A changed size takes a 24-bit source even when true colour was not asked for, so a 16-colour
  // picture written at half its width becomes a 24-bit file.
  const bool resized = width != picture->width() || height != picture->height();
  HGLOBAL dib = BmpSourceDib(picture, trueColour || resized);
  if (dib == nullptr) return E_FAIL;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  std::size_t size = GlobalSize(dib);
  std::uint8_t* resampled = nullptr;
  if (bytes != nullptr && resized) {
    // The size now describes the resampled block. A null result ends as E_FAIL below, after the
    // source block has been unlocked and freed.
    resampled = ResampleDib(bytes, size, width, height, &size);
    bytes = resampled;
  }
  const HRESULT hr = bytes == nullptr ? E_FAIL : WriteBmpFile(stream, bytes, size);
  if (resampled != nullptr) FreeLargeBlock(&resampled);
  GlobalUnlock(dib);
  GlobalFree(dib);
  return hr;
}

}  // namespace

// Settles the size before choosing a format: two zeros mean the picture's own size, one zero is
// worked out from the other side, and a negative side is refused.
HRESULT RIMAGE::writeToStream(IStream* stream, int flags, int width, int height, int quality) {
  if (stream == nullptr || width < 0 || height < 0) return E_INVALIDARG;
  if (width == 0 && height == 0) {
    width = width_;
    height = height_;
  } else if (width == 0) {
    width = ProportionalSide(height, width_, height_);
  } else if (height == 0) {
    height = ProportionalSide(width, height_, width_);
  }
  const bool resized = width != width_ || height != height_;
  if ((flags & (kWriteCompressed | kWriteJpeg)) != 0) {
    // WriteGifToStream takes no size, so GIF is left to pictures that are not photographic, keep
    // their size and have no kWriteJpeg flag.
    const HRESULT hr = isPhotographic() || resized || (flags & kWriteJpeg) != 0
                           ? WriteJpegToStream(this, stream, flags, width, height, quality)
                           : WriteGifToStream(this, stream);
    if (SUCCEEDED(hr)) return hr;
  }
  return WriteBmpOfPicture(this, stream, (flags & kWriteTrueColour) != 0, width, height);
}

HRESULT RIMAGE::writeToMemoryStream(int flags, int width, int height, int quality,
                                    IStream** stream) {
  if (stream == nullptr) return E_POINTER;
  *stream = nullptr;
  IStream* created = nullptr;
  HRESULT hr = CreateMemoryStream({}, &created);
  if (FAILED(hr)) return hr;
  hr = writeToStream(created, flags, width, height, quality);
  // Writing leaves the position behind the last byte; the caller is to read from the first.
  if (SUCCEEDED(hr)) hr = created->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) {
    created->Release();
    return hr;
  }
  *stream = created;
  return S_OK;
}

HRESULT RIMAGE::writeToFile(const char* fileName, int flags, int width, int height, int quality) {
  if (fileName == nullptr) return E_POINTER;
  const OsCreation creation =
      (flags & kWriteReplace) != 0 ? OsCreation::kCreateAlways : OsCreation::kCreateNew;
  const int file = CreateDiskFile(fileName, kOsAccessReadWrite, kOsShareNone, creation, 0);
  // Returning here passes by the unlink below, so an existing file refused by kCreateNew is kept.
  if (file < 0) return SystemErrorToHResult(OsLastError());
  auto* stream = new (std::nothrow) FileStream(file);
  HRESULT hr = E_OUTOFMEMORY;
  // Without a stream nothing else would close the descriptor.
  if (stream == nullptr) {
    ::close(file);
  } else {
    hr = writeToStream(stream, flags, width, height, quality);
    // Closing can fail too, and that must count as a failed write; an earlier error keeps its
    // place in hr.
    const HRESULT closed = stream->close();
    if (SUCCEEDED(hr)) hr = closed;
    stream->Release();
  }
  // No partial file is left behind. With kWriteReplace the old contents went when the file was
  // opened, so after a failure neither old nor new remains.
  if (FAILED(hr)) ::unlink(fileName);
  return hr;
}

int SaveImageToFile(RIMAGE* picture, const char* fileName, bool compressed) {
  if (picture == nullptr) return 0;
  // Waiting comes before the file is opened, so a picture that does not load leaves an existing
  // file untouched.
  if (picture->waitUntilLoaded() == 0) return 0;
  const int flags = compressed ? kWriteReplace | kWriteCompressed : kWriteReplace;
  return SUCCEEDED(picture->writeToFile(fileName, flags, 0, 0, -1)) ? 1 : 0;
}

}  // namespace norvane
