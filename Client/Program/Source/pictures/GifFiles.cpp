/*
 * Encodes a palette DIB as a GIF in memory with giflib and passes the finished bytes to a stream.
 * WriteGifToStream picks the DIB, the picture's own or one made for the call; WriteGif has
 * EncodeGif build the file and then writes it; EncodeGif checks the layout before PutGifImage
 * relies on it. The output vector travels through giflib as its user data. Encoding ends before
 * the stream is touched, so a refused DIB leaves the stream as it was.
 */
#include "Client/Program/Source/pictures/GifFiles.h"

#include <gif_lib.h>

#include <cstring>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
namespace {

// giflib's output function: appends to the vector its user data points to.
int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* file = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  file->insert(file->end(), bytes, bytes + count);
  // giflib compares this with the count it asked for; a smaller number would count as a write
  // error.
  return count;
}

// The smallest b >= 1 with 2^b >= colours.
int GifTableBits(std::uint32_t colours) {
  // Starts at 1 because a GIF table has at least 2 entries: 1 or 2 colours give 1, 3 give 2, 16
  // give 4, 17 give 5.
  int bits = 1;
  while (bits < 8 && (std::uint32_t{1} << bits) < colours) ++bits;
  return bits;
}

// Writes screen, table, descriptor and rows; true when giflib took them all.
bool PutGifImage(GifFileType* gif, const std::uint8_t* dib, const DibLayout& layout) {
  const int bits = GifTableBits(layout.colours);
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  if (map == nullptr) return false;
  // The entries past the DIB's colours go into the file too: with 3 colours the table has 4
  // entries and the last must be black, not leftover memory.
  std::memset(map->Colors, 0, sizeof(GifColorType) * static_cast<std::size_t>(1 << bits));
  // Capped at the map's size, so a colour count above 256 cannot write past it.
  const std::uint32_t used = layout.colours < (1u << bits) ? layout.colours : (1u << bits);
  for (std::uint32_t i = 0; i < used; ++i) {
    const std::uint8_t* entry = dib + layout.tableOffset + kDibEntrySize * i;
    map->Colors[i].Blue = entry[0];
    map->Colors[i].Green = entry[1];
    map->Colors[i].Red = entry[2];
  }
  const int width = static_cast<int>(layout.width);
  const int height = static_cast<int>(layout.height);
  // Has to come before the screen descriptor, since the version stamp is written with it.
  EGifSetGifVersion(gif, false);
  const bool described = EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK &&
                         EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  // giflib keeps its own copy of the map, so ours goes on success and failure alike.
  GifFreeMapObject(map);
  if (!described) return false;
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  // DIB rows are stored bottom up, so the last one in memory is the top row that GIF wants first.
  for (int y = height - 1; y >= 0; --y) {
    const std::uint8_t* pixels =
        dib + layout.pixelOffset + layout.stride * static_cast<std::size_t>(y);
    if (layout.bits == 8) {
      // Copies width bytes and leaves out the padding of the stride: 5 of 8 for a width of 5.
      std::memcpy(row.data(), pixels, row.size());
    } else {
      for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(DibPixelAt(layout, pixels, x));
      }
    }
    // giflib may mask the pixels in the buffer it is given, which is why even 8-bit rows go
    // through a copy.
    if (EGifPutLine(gif, row.data(), width) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

int EncodeGif(const std::uint8_t* dib, std::size_t size, std::vector<std::uint8_t>* file) {
  file->clear();
  DibLayout layout;
  // The layout's fields are read only after ReadDibLayout succeeds, and the side limits make the
  // casts to int in PutGifImage lossless.
  if (dib == nullptr || !ReadDibLayout(dib, size, &layout) ||
      (layout.bits != 1 && layout.bits != 4 && layout.bits != 8) ||
      layout.compression != kDibUncompressed || layout.width > kGifMostSide ||
      layout.height > kGifMostSide || layout.width < 1 || layout.height < 1) {
    return 0;
  }
  int error = 0;
  GifFileType* gif = EGifOpen(file, AppendGifBytes, &error);
  if (gif == nullptr) return 0;
  const bool written = PutGifImage(gif, dib, layout);
  // Closing writes the trailer and frees the encoder whatever happened.
  const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
  // Closing writes the last bytes and can fail after the rows went well, so either failure
  // discards the partial file.
  if (!written || !closed) {
    file->clear();
    return 0;
  }
  return 1;
}

int WriteGif(IStream* stream, const std::uint8_t* dib, std::size_t size) {
  std::vector<std::uint8_t> file;
  if (stream == nullptr || EncodeGif(dib, size, &file) == 0) return 0;
  // Write takes a 32-bit count; a larger size would be cut short by the cast.
  if (file.size() > 0xFFFFFFFFu) return 0;
  ULONG done = 0;
  const HRESULT hr = stream->Write(file.data(), static_cast<ULONG>(file.size()), &done);
  // A short write counts as a failure, though the bytes already in the stream stay there.
  return SUCCEEDED(hr) && done == file.size() ? 1 : 0;
}

HRESULT WriteGifToStream(RIMAGE* picture, IStream* stream) {
  if (picture == nullptr || stream == nullptr) return E_INVALIDARG;
  // A new picture still holds the DIB it was made from: written when it
  // has 8 bits.
  if (picture->dib() != nullptr) {
    // A 24-bit DIB fails in EncodeGif and ends as E_FAIL; it is not reduced to a palette here.
    return WriteGif(stream, picture->dib(), picture->dibSize()) ? S_OK : E_FAIL;
  }
  HGLOBAL dib = picture->makeDib(-1);
  if (dib == nullptr) return E_FAIL;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  const int written = bytes == nullptr ? 0 : WriteGif(stream, bytes, GlobalSize(dib));
  GlobalUnlock(dib);
  // The block made above belongs to this function and is freed once the write, which reads from
  // it, is over.
  GlobalFree(dib);
  return written ? S_OK : E_FAIL;
}

}  // namespace norvane
