/*
 * Reads TIFF files from memory through libtiff and hands each full page to the sink as a DIB
 * picture. The library gets its bytes by callbacks over a small reader that holds data, size and
 * position. Simple grey and palette pages keep their depth: a put routine of our own replaces the
 * library's and copies samples straight into the DIB. Other pages go through a 32-bit raster and
 * become 24-bit. A page that fails is traced and left out, and reading goes on with the next
 * directory.
 */
#include "Client/Program/Source/pictures/TiffFiles.h"

#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTiffTraceMask = 1;
// The most libtiff may take in one allocation for a page (strips, tiles,
// tables), whatever the file says.
constexpr tmsize_t kTiffMostAllocation = tmsize_t{256} << 20;
// Also the message when the budget refuses a page, so in the trace it need not mean that an
// allocation failed.
constexpr const char* kNoMemory = "Could not allocate enough memory";

TiffMemoryReader* ReaderOf(thandle_t handle) { return static_cast<TiffMemoryReader*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  return static_cast<tmsize_t>(TiffMemoryRead(ReaderOf(handle), buffer, count));
}

// Files are opened with mode "r", so there is nothing to write, and 0 says that no byte was taken.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  return TiffMemorySeek(ReaderOf(handle), offset, whence);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return ReaderOf(handle)->size; }

// Returning 1 tells libtiff that the file is mapped. It then reads the caller's bytes in place, so
// they must stay valid until TIFFClose, and UnmapProc has nothing to release.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  // libtiff only reads what it maps in read mode.
  *base = const_cast<std::uint8_t*>(ReaderOf(handle)->data);
  *size = ReaderOf(handle)->size;
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

void TiffWarningToTrace(const char*, const char* format, va_list arguments) {
  char message[2048];
  std::vsnprintf(message, sizeof message, format, arguments);
  TraceLog(kTiffTraceMask, 0, "TIFF warning message: %s", message);
}

// A palette page's rows written straight into the DIB by the library's
// put routine: the image first, so that the routine finds the rest.
struct PaletteRows {
  // Must stay the first member: PutSampleRows is given only the address of the image and casts it
  // back to the whole struct.
  TIFFRGBAImage image;
  std::uint8_t* pixels;
  std::int64_t height;
  std::uint64_t stride;
  std::uint32_t depth;
};

// Copies h rows of w samples unchanged to the DIB rows from y on (the
// library counts rows from the bottom, as the DIB does), never outside
// the DIB.
void PutSampleRows(TIFFRGBAImage* image, std::uint32_t*, std::uint32_t x, std::uint32_t y,
                   std::uint32_t w, std::uint32_t h, std::int32_t fromSkew, std::int32_t toSkew,
                   unsigned char* source) {
  auto* rows = reinterpret_cast<PaletteRows*>(image);
  const std::uint64_t rowBytes = (std::uint64_t{w} * rows->depth + 7) / 8;
  const std::uint64_t offset = std::uint64_t{x} * rows->depth / 8;
  // toSkew is what the library adds to its raster pointer after a row of w pixels. When it fills
  // from the top row down, the sum is negative: w 100 with toSkew -200 gives -100, so each row
  // goes one lower in the DIB.
  const bool downwards = std::int64_t{w} + toSkew < 0;
  // fromSkew counts the samples to skip after each source row. For a tile 256 wide of which 200
  // are used at 4 bits, the step is 100 + 56 x 4 / 8 = 128 bytes.
  const std::int64_t sourceStep =
      static_cast<std::int64_t>(rowBytes) +
      std::int64_t{fromSkew} * static_cast<std::int64_t>(rows->depth) / 8;
  std::int64_t row = y;
  for (std::uint32_t i = 0; i < h; ++i) {
    // row is signed because it becomes -1 after the bottom row when going down. A row that does
    // not fit is left out whole, while source still moves on.
    if (row >= 0 && row < rows->height && offset + rowBytes <= rows->stride) {
      std::memcpy(rows->pixels + static_cast<std::uint64_t>(row) * rows->stride + offset, source,
                  static_cast<std::size_t>(rowBytes));
    }
    row += downwards ? -1 : 1;
    source += sourceStep;
  }
}

// Pixels per metre of a resolution in the unit: -1 for an unknown unit or
// a value too large to hold.
std::uint32_t PixelsPerMetre(std::uint16_t unit, float resolution) {
  const double scaled = static_cast<double>(resolution) * 10000.0;
  // Rejects NaN and infinity too. Below this limit the casts are defined and every result fits 32
  // signed bits.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 2147483647.0) return 0xFFFFFFFFu;
  const auto truncated = static_cast<std::int64_t>(scaled);
  std::int64_t value = -1;
  switch (unit) {
    case RESUNIT_NONE:
      // Without a unit the value is only a ratio, and it is stored negated in thousandths: 1.0
      // becomes -1000.
      value = -static_cast<std::int64_t>(static_cast<double>(resolution) * 1000.0);
      break;
    case RESUNIT_INCH:
      // Adding half the divisor rounds to the nearest: 72 per inch gives (127 + 720,000) / 254 =
      // 2835. The centimetre case works alike, with 28.35 giving 283,550 / 100 = 2835.
      value = (127 + truncated) / 254;
      break;
    case RESUNIT_CENTIMETER:
      value = (50 + truncated) / 100;
      break;
    default:
      break;
  }
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

void WriteResolution(TIFF* tiff, std::uint8_t* dib) {
  std::uint16_t unit = 0;
  float x = 0, y = 0;
  std::uint32_t across = 0xFFFFFFFFu, down = 0xFFFFFFFFu;
  // TIFFGetField succeeds only for tags the file really holds, so if one of the three is absent
  // both directions stay at -1.
  if (TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit) == 1 &&
      TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 &&
      TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 1) {
    across = PixelsPerMetre(unit, x);
    down = PixelsPerMetre(unit, y);
  }
  PutDibU32(dib + kDibXPixelsPerMetreAt, across);
  PutDibU32(dib + kDibYPixelsPerMetreAt, down);
}

// The depth a page keeps (1, 4 or 8 with a table) or 24.
std::uint32_t PageDepth(const TIFFRGBAImage& image) {
  const bool grey =
      image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK;
  const bool palette = image.photometric == PHOTOMETRIC_PALETTE && image.redcmap != nullptr &&
                       image.greencmap != nullptr && image.bluecmap != nullptr;
  // Orientations the library flips only from top to bottom: the put
  // routine gets every row, and nothing is done to a raster afterwards.
  const bool upright =
      image.orientation == ORIENTATION_TOPLEFT || image.orientation == ORIENTATION_BOTLEFT ||
      image.orientation == ORIENTATION_LEFTTOP || image.orientation == ORIENTATION_LEFTBOT;
  const std::uint32_t bits = image.bitspersample;
  if (image.samplesperpixel == 1 && (grey || palette) && upright &&
      (bits == 1 || bits == 4 || bits == 8)) {
    return bits;
  }
  return 24;
}

void WriteColourTable(const TIFFRGBAImage& image, std::uint32_t entries, std::uint8_t* table) {
  // With no entries, as for 24 bits, the loop does not run, so entries - 1 is never zero as a
  // divisor.
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t* entry = table + kDibEntrySize * i;
    if (image.photometric == PHOTOMETRIC_PALETTE) {
      entry[0] = static_cast<std::uint8_t>(image.bluecmap[i]);
      entry[1] = static_cast<std::uint8_t>(image.greencmap[i]);
      entry[2] = static_cast<std::uint8_t>(image.redcmap[i]);
    } else {
      // Spreads the levels evenly over 0 to 255. Of 16 entries, number 5 is 255 x 5 / 15 = 85, or
      // 170 when 0 means white.
      const std::uint32_t level = image.photometric == PHOTOMETRIC_MINISWHITE
                                      ? 255 * (entries - 1 - i) / (entries - 1)
                                      : 255 * i / (entries - 1);
      entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(level);
    }
  }
}

// The 24-bit rows of the page through a raster of the whole page: each
// value A B G R becomes B, G, R; raster row 0 is the bottom row, as in the
// DIB.
bool ReadRgbRows(TIFFRGBAImage* image, std::uint8_t* pixels, std::uint64_t stride,
                 const char** message) {
  const std::uint64_t width = image->width, height = image->height;
  // The product is formed in 64 bits, since width times height times four can pass 32 bits.
  auto* raster = static_cast<std::uint32_t*>(
      _TIFFmalloc(static_cast<tmsize_t>(width * height * sizeof(std::uint32_t))));
  if (raster == nullptr) {
    *message = kNoMemory;
    return false;
  }
  const bool read = TIFFRGBAImageGet(image, raster, image->width, image->height) != 0;
  if (read) {
    for (std::uint64_t y = 0; y < height; ++y) {
      const std::uint32_t* from = raster + y * width;
      std::uint8_t* to = pixels + y * stride;
      for (std::uint64_t x = 0; x < width; ++x) {
        to[3 * x] = static_cast<std::uint8_t>(TIFFGetB(from[x]));
        to[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(from[x]));
        to[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(from[x]));
      }
    }
  }
  _TIFFfree(raster);
  return read;
}

// The current directory as a DIB (movable, unlocked, the caller's), or
// null with the reason in the trace log.
HGLOBAL ReadTiffPage(TIFF* tiff, FilePictureBudget* budget) {
  // libtiff expects room for 1,024 characters in this buffer.
  char libraryMessage[1024] = "";
  PaletteRows rows{};
  if (TIFFRGBAImageOK(tiff, libraryMessage) == 0 ||
      TIFFRGBAImageBegin(&rows.image, tiff, 1, libraryMessage) == 0) {
    TraceLog(kTiffTraceMask, 0, "%s", libraryMessage);
    return nullptr;
  }
  const char* message = nullptr;
  TIFFRGBAImage& image = rows.image;
  const std::uint32_t depth = PageDepth(image);
  const std::uint32_t entries = depth == 24 ? 0 : 1u << depth;
  // The budget is asked first, so a page it refuses allocates no DIB.
  HGLOBAL dib = budget->take(image.width, image.height)
                    ? NewFileDib(image.width, image.height, depth, entries)
                    : nullptr;
  if (dib == nullptr) {
    message = kNoMemory;
  } else {
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(dib));
    WriteResolution(tiff, bytes);
    WriteColourTable(image, entries, bytes + kDibInfoHeaderSize);
    std::uint8_t* pixels = bytes + kDibInfoHeaderSize + kDibEntrySize * entries;
    const std::uint64_t stride = DibStride(image.width, depth);
    bool read = false;
    if (depth == 24) {
      read = ReadRgbRows(&image, pixels, stride, &message);
    } else {
      rows.pixels = pixels;
      rows.height = image.height;
      rows.stride = stride;
      rows.depth = depth;
      // Set after TIFFRGBAImageBegin, which picks a routine of its own. With one sample per pixel
      // libtiff takes its contiguous path, so this is the pointer it calls. The raster can be null
      // because PutSampleRows never touches it.
      image.put.contig = PutSampleRows;
      read = TIFFRGBAImageGet(&image, nullptr, image.width, image.height) != 0;
    }
    // ReadRgbRows may already have set a more exact reason, which is kept.
    if (!read && message == nullptr) message = "Could not read this file format.";
    GlobalUnlock(dib);
  }
  // Frees the colour maps held in image, so it has to come after WriteColourTable, and it runs on
  // failure as well.
  TIFFRGBAImageEnd(&image);
  if (message == nullptr) return dib;
  if (dib != nullptr) GlobalFree(dib);
  TraceLog(kTiffTraceMask, 0, "%s", message);
  return nullptr;
}

}  // namespace

std::int64_t TiffMemoryRead(TiffMemoryReader* reader, void* buffer, std::int64_t count) {
  // A seek may leave the position past the end. Testing that first keeps size - position from
  // wrapping. Near the end a read is cut short: size 100, position 90, count 20 gives 10 bytes.
  if (count <= 0 || reader->position >= reader->size) return 0;
  const std::uint64_t left = reader->size - reader->position;
  const std::uint64_t n =
      static_cast<std::uint64_t>(count) < left ? static_cast<std::uint64_t>(count) : left;
  std::memcpy(buffer, reader->data + reader->position, static_cast<std::size_t>(n));
  reader->position += n;
  return static_cast<std::int64_t>(n);
}

// Offsets are unsigned, so a step back arrives as a huge number and works by wrapping: from the
// end of 100 bytes, 2^64 - 8 lands on 92. An offset of all ones is handed back and the position
// stays.
std::uint64_t TiffMemorySeek(TiffMemoryReader* reader, std::uint64_t offset, int whence) {
  if (offset == ~std::uint64_t{0}) return offset;
  switch (whence) {
    case SEEK_CUR:
      reader->position += offset;
      break;
    case SEEK_END:
      reader->position = reader->size + offset;
      break;
    default:
      reader->position = offset;
      break;
  }
  return reader->position;
}

// Beyond the byte order mark and the number 42, the offset of the first directory must be even.
// Its lowest byte is byte 4 in little-endian files and byte 7 in big-endian ones.
int TiffFileHandler::detect(const std::uint8_t* bytes, std::size_t count) {
  if (count < 8) return kImageNotRecognised;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 0x2A && bytes[3] == 0 &&
                      (bytes[4] & 1) == 0;
  const bool big = bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 0x2A &&
                   (bytes[7] & 1) == 0;
  return little || big ? kImageFromMemory : kImageNotRecognised;
}

void TiffFileHandler::load(const std::uint8_t* bytes, std::size_t count, const char*,
                           PictureSink* sink) {
  TiffMemoryReader reader;
  reader.data = bytes;
  reader.size = count;
  // The handler is global to libtiff, and it is set before opening so that warnings about the
  // header reach the trace too.
  TIFFSetWarningHandler(TiffWarningToTrace);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffMostAllocation);
  TIFF* tiff = TIFFClientOpenExt("TIFF File", "r", &reader, ReadProc, WriteProc, SeekProc,
                                 CloseProc, SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) return;
  // One budget serves all pages of the file, so it is made outside the loop.
  FilePictureBudget budget;
  int directories = 0;
  do {
    std::uint32_t subfileType = 0;
    if (TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfileType) == 1 &&
        (subfileType & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) != 0) {
      // In a do-while loop, continue jumps to the condition: a thumbnail or mask still counts as a
      // directory, and the next one is still read.
      continue;
    }
    HGLOBAL dib = ReadTiffPage(tiff, &budget);
    RIMAGE* picture = dib != nullptr ? NewPictureFromDib(dib, "File\\TIFF") : nullptr;
    if (picture != nullptr) sink->takePicture(picture);
  } while (++directories < kMostFilePictures && TIFFReadDirectory(tiff) != 0);
  // Has to happen before returning, since libtiff holds a pointer to reader, a local variable.
  TIFFClose(tiff);
}

}  // namespace norvane
