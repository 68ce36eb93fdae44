/*
 * Recognises PNG data by its signature and decodes it with libpng into a bottom-up DIB in a global
 * block, from which the handler makes a picture for its sink. DecodePng owns the resources and
 * does the clean-up, while DecodeWithLibpng makes the libpng calls that may jump out on an error;
 * the two share a PngDecoding that records what has been acquired so far. Transparency is resolved
 * during decoding, against the file's background colour or white, and 2-bit rows are widened to 4
 * bits afterwards.
 */
#include "Client/Program/Source/pictures/PngFiles.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

// Kept apart from kPictureDecodeFailed so that a caller of DecodePng can tell lack of memory from
// bad data; the handler's load treats them alike.
constexpr int kPngOutOfMemory = 255;
constexpr std::size_t kPngSignatureSize = 8;
// Deflate gives at most about 1,032 bytes for one byte of data: rows that
// would need a better ratio cannot be in the file.
constexpr std::uint64_t kMostDeflateRatio = 1032;

struct PngSource {
  const std::uint8_t* data;
  std::size_t length;
  std::size_t position;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  // position never exceeds length, so the subtraction cannot wrap, whereas adding count to
  // position might. png_error does not return.
  if (count > source->length - source->position) {
    png_error(png, "read error: unexpected end of file");
  }
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

// libpng requires that an error handler does not return; this one jumps back to the setjmp in
// DecodeWithLibpng.
[[noreturn]] void PngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void IgnorePngWarning(png_structp, png_const_charp) {}

// What the library's part leaves for the caller to free or finish.
struct PngDecoding {
  // Each resource is stored here as soon as it exists, so the caller finds it after a jump. Locals
  // changed after setjmp would have no dependable value by then.
  png_structp png = nullptr;
  png_infop info = nullptr;
  HGLOBAL dib = nullptr;
  bool locked = false;
  std::uint8_t* pixels = nullptr;
  png_bytep* rows = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::size_t stride = 0;
  // Set when libpng delivers 2-bit pixels: the DIB is made with 4 bits, and WidenTwoBitRows
  // spreads the pixels out later.
  bool widenTwoBits = false;
  int colourType = 0;
};

// White unless FileBackground finds a colour in the file.
struct Rgb {
  std::uint8_t red = 255, green = 255, blue = 255;
};

// The colour of the file's bKGD chunk as 8-bit components, when it has one.
bool FileBackground(png_structp png, png_infop info, int depth, bool grey, png_color_16p* colour,
                    Rgb* rgb) {
  if (png_get_bKGD(png, info, colour) == 0 || *colour == nullptr) return false;
  const png_color_16& c = **colour;
  if (grey && depth <= 7) {
    // Scales a short grey sample to 0..255: at depth 4, sample 5 becomes 5 * 255 / 15 = 85.
    const auto level = static_cast<std::uint8_t>(c.gray * 255 / ((1 << depth) - 1));
    rgb->red = rgb->green = rgb->blue = level;
  } else if (depth == 16) {
    rgb->red = static_cast<std::uint8_t>(c.red >> 8);
    rgb->green = static_cast<std::uint8_t>(c.green >> 8);
    rgb->blue = static_cast<std::uint8_t>(c.blue >> 8);
  } else {
    rgb->red = static_cast<std::uint8_t>(c.red);
    rgb->green = static_cast<std::uint8_t>(c.green);
    rgb->blue = static_cast<std::uint8_t>(c.blue);
  }
  return true;
}

// The library's part of the decoding, between one jump point and its
// end: no object with a destructor lives here.
int DecodeWithLibpng(PngDecoding* d, PngSource* source) {
  // An error in any libpng call below resumes here with 1, and DecodePng frees what was acquired.
  if (setjmp(png_jmpbuf(d->png)) != 0) return kPictureDecodeFailed;
  png_structp png = d->png;
  png_infop info = d->info;
  png_set_read_fn(png, source, ReadPngBytes);
  png_set_user_limits(png, static_cast<png_uint_32>(kDibMostSide),
                      static_cast<png_uint_32>(kDibMostSide));
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  d->colourType = type;
  // The rows as stored (a filter byte each) must be within what the data
  // can give.
  const std::uint64_t storedRow =
      (std::uint64_t{width} * png_get_channels(png, info) * static_cast<std::uint64_t>(depth) + 7) /
          8 +
      1;
  // Checked before memory is taken for the pixels. A 1000 x 1000 RGB file of depth 8 stores 3001
  // bytes a row; 3,001,000 / 1032 is 2907, so a shorter file is refused.
  if (!IsDibSizeAllowed(width, height) || storedRow * height / kMostDeflateRatio > source->length) {
    return kPictureDecodeFailed;
  }
  const bool grey = (type & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  const bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_color_16p fileColour = nullptr;
  Rgb background;
  const bool fileBackground = FileBackground(png, info, depth, grey, &fileColour, &background);
  int transparentGrey = -1;
  if (alpha || transparent) {
    // Transparency takes one of three ways. libpng blends over the file's background colour when
    // there is one; grey of up to 8 bits with a transparent level stays indexed, and only that
    // level's table entry changes; what remains is blended over white.
    if (fileBackground && (depth > 8 || !grey || alpha)) {
      png_set_background(png, fileColour, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else if (grey && depth <= 8 && transparent) {
      png_bytep alphas = nullptr;
      int count = 0;
      png_color_16p colour = nullptr;
      if (png_get_tRNS(png, info, &alphas, &count, &colour) != 0 && colour != nullptr) {
        // Grey samples of this depth serve as indexes into the DIB's table, so the transparent
        // level names the entry to recolour.
        transparentGrey = colour->gray;
      }
    } else {
      png_color_16 white{};
      const auto level = static_cast<png_uint_16>(depth == 16 ? 65535 : 255);
      white.red = white.green = white.blue = white.gray = level;
      // White at the file's own depth and gamma (no gamma correction is
      // done): taken at the reduced depth, 16-bit white would come out 254.
      png_set_background(png, &white, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    }
  }
  if (depth > 8) png_set_strip_16(png);
  // DIB pixels store blue first.
  png_set_bgr(png);
  png_set_interlace_handling(png);
  // Must follow the transformations above: the type, depth and row size read from here on describe
  // the rows libpng will deliver, not those in the file.
  png_read_update_info(png, info);

  const int finalType = png_get_color_type(png, info);
  const int finalDepth = png_get_bit_depth(png, info);
  const int channels = png_get_channels(png, info);
  std::uint32_t bits = 0;
  std::uint32_t colours = 0;
  if ((finalType == PNG_COLOR_TYPE_GRAY || finalType == PNG_COLOR_TYPE_PALETTE) && channels == 1 &&
      finalDepth <= 8) {
    bits = static_cast<std::uint32_t>(finalDepth);
    colours = 1u << bits;
    d->widenTwoBits = bits == 2;
    // The DIB is given 4 bits a pixel for these, but colours was worked out before the change and
    // stays at 4 entries.
    if (d->widenTwoBits) bits = 4;
  } else if (finalType == PNG_COLOR_TYPE_RGB && channels == 3 && finalDepth == 8) {
    bits = 24;
  } else {
    return kPictureDecodeFailed;
  }
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (finalType == PNG_COLOR_TYPE_PALETTE) {
    if (png_get_PLTE(png, info, &palette, &paletteCount) == 0 || palette == nullptr) {
      return kPictureDecodeFailed;
    }
    // A palette may be shorter than its depth allows: 5 colours at 4 bits make a table of 5, and
    // the loop below must not read beyond them.
    if (static_cast<std::uint32_t>(paletteCount) < colours) {
      colours = static_cast<std::uint32_t>(paletteCount);
    }
  }
  d->width = width;
  d->height = height;
  d->stride = static_cast<std::size_t>(DibStride(width, bits));
  // libpng fills this many bytes of each row, so they must fit the stride. Ten 2-bit pixels take 3
  // bytes, against a stride of 8 at 4 bits.
  if (png_get_rowbytes(png, info) > d->stride) return kPictureDecodeFailed;
  d->dib = NewFileDib(width, height, bits, colours);
  d->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (d->dib == nullptr || d->rows == nullptr) return kPngOutOfMemory;
  auto* dib = static_cast<std::uint8_t*>(GlobalLock(d->dib));
  d->locked = true;
  std::uint8_t* table = dib + kDibInfoHeaderSize;
  for (std::uint32_t i = 0; i < colours; ++i) {
    std::uint8_t* entry = table + kDibEntrySize * i;
    if (finalType == PNG_COLOR_TYPE_PALETTE) {
      entry[0] = palette[i].blue, entry[1] = palette[i].green, entry[2] = palette[i].red;
    } else if (static_cast<int>(i) == transparentGrey) {
      entry[0] = background.blue, entry[1] = background.green, entry[2] = background.red;
    } else {
      // Spreads the levels evenly: 4 colours give 0, 85, 170 and 255.
      const auto level = static_cast<std::uint8_t>(i * 255 / (colours - 1));
      entry[0] = entry[1] = entry[2] = level;
    }
  }
  png_uint_32 xDensity = 0, yDensity = 0;
  int unit = 0;
  // DIB headers also count pixels per metre, so the values are copied as they are; a density
  // without a unit is left out.
  if (png_get_pHYs(png, info, &xDensity, &yDensity, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    PutDibU32(dib + kDibXPixelsPerMetreAt, xDensity);
    PutDibU32(dib + kDibYPixelsPerMetreAt, yDensity);
  }
  // The pixels start right behind the table, so colours must be the count that NewFileDib was
  // given.
  d->pixels = table + kDibEntrySize * colours;
  // The first PNG row is the DIB's last.
  for (png_uint_32 y = 0; y < height; ++y) d->rows[y] = d->pixels + (height - 1 - y) * d->stride;
  // Reads all passes of an interlaced file into the same rows.
  png_read_image(png, d->rows);
  png_read_end(png, nullptr);
  return 0;
}

// Each 2-bit pixel of a row becomes one nibble, the left pixel high.
void WidenTwoBitRows(PngDecoding* d) {
  // The wider pixels overwrite the row they come from, so a copy is read instead. The vector can
  // live here because no libpng call, and so no jump, happens in this function.
  std::vector<std::uint8_t> packed(d->stride);
  for (std::int64_t y = 0; y < d->height; ++y) {
    std::uint8_t* row = d->pixels + static_cast<std::size_t>(y) * d->stride;
    std::memcpy(packed.data(), row, d->stride);
    // The nibbles are put in with OR, so the row must start at zero.
    std::memset(row, 0, d->stride);
    for (std::int64_t x = 0; x < d->width; ++x) {
      const auto at = static_cast<std::size_t>(x);
      // Four pixels share a byte, the leftmost in the top bits: 0x1B holds 0, 1, 2, 3 and becomes
      // the bytes 0x01 and 0x23.
      const int value = (packed[at / 4] >> (6 - 2 * (at % 4))) & 3;
      row[at / 2] |= static_cast<std::uint8_t>(value << (at % 2 == 0 ? 4 : 0));
    }
  }
}

}  // namespace

// On success the caller owns the unlocked block in *dib; after a failure *dib is null and the
// result gives the kind of error.
int DecodePng(const std::uint8_t* data, std::size_t length, HGLOBAL* dib, int* colourType) {
  *dib = nullptr;
  *colourType = 0;
  if (length < kPngSignatureSize || png_sig_cmp(data, 0, kPngSignatureSize) != 0) {
    return kPictureDecodeFailed;
  }
  PngDecoding d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, IgnorePngWarning);
  if (d.png != nullptr) d.info = png_create_info_struct(d.png);
  if (d.png == nullptr || d.info == nullptr) {
    // Accepts a null png, so it serves whichever of the two could not be made.
    png_destroy_read_struct(&d.png, nullptr, nullptr);
    return kPngOutOfMemory;
  }
  PngSource source{data, length, 0};
  int result = DecodeWithLibpng(&d, &source);
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  std::free(d.rows);
  // Must run before the unlock, since pixels points into the locked block.
  if (result == 0 && d.widenTwoBits) WidenTwoBitRows(&d);
  if (d.locked) GlobalUnlock(d.dib);
  if (result != 0) {
    if (d.dib != nullptr) GlobalFree(d.dib);
    return result;
  }
  *dib = d.dib;
  *colourType = d.colourType;
  return 0;
}

int PngFileHandler::detect(const std::uint8_t* bytes, std::size_t count) {
  return count >= kPngSignatureSize && png_sig_cmp(bytes, 0, kPngSignatureSize) == 0
             ? kImageFromMemory
             : kImageNotRecognised;
}

void PngFileHandler::load(const std::uint8_t* bytes, std::size_t count, const char*,
                          PictureSink* sink) {
  HGLOBAL dib = nullptr;
  int colourType = 0;
  // A failed decode is not reported: the sink simply gets no picture.
  if (DecodePng(bytes, count, &dib, &colourType) != 0) return;
  RIMAGE* picture = NewPictureFromDib(dib, "File\\PNG");
  if (picture == nullptr) return;
  // This is the type from the file's header, noted before any transformation was set.
  if (colourType == PNG_COLOR_TYPE_PALETTE) picture->setImageClass(0);
  sink->takePicture(picture);
}

}  // namespace norvane
