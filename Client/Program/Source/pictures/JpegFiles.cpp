/*
 * Moves pictures between JPEG data and DIBs with libjpeg, and finds or patches the EXIF data in a
 * JPEG's bytes. Decoding reads from memory through a custom source, turns each row by the EXIF
 * orientation and writes a bottom-up DIB, in 24 bits or as indices into given colours. Compressing
 * reads rows from a DIB and writes through a custom destination into a growing buffer. Fatal
 * library errors leave by longjmp, so the library calls sit in functions of their own, while their
 * callers hold the resources and free them on success and failure alike. The picture class keeps a
 * copy of the file beside the decoded DIB.
 */
#include "Client/Program/Source/pictures/JpegFiles.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibScaling.h"
#include "Client/Program/Source/pictures/ExifData.h"
#include "Client/Program/Source/pictures/HalvedRows.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

// The size of both the input pieces and the output steps; the output accounting below depends on
// each step being exactly this long.
constexpr std::size_t kSourceChunk = 4096;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// The library's fatal errors jump back to the call that set the point.
struct JumpingErrors {
  // Must stay the first member: the library knows just this part, and JumpBack casts its address
  // back to the whole structure.
  jpeg_error_mgr manager;
  std::jmp_buf point;
};

// The library requires that its error exit does not return. The function that called setjmp must
// still be running when this is called.
[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
  std::longjmp(errors->point, 1);
}

// The caller's bytes, handed over in pieces; past the end, an end of
// image marker.
struct MemorySource {
  // First for the same reason as in JumpingErrors: the callbacks cast info->src back to
  // MemorySource.
  jpeg_source_mgr manager;
  const JOCTET* data;
  std::size_t length;
  // Counts the bytes handed over so far, which may be ahead of what the library has read.
  std::size_t consumed;
};

void InitSource(j_decompress_ptr) {}

// Always returns TRUE, so the library never suspends to wait for more input. Cut-off data ends in
// a made-up end marker, which lets the library finish with what it has instead of asking again.
boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<MemorySource*>(info->src);
  const std::size_t left = source->length - source->consumed;
  if (left == 0) {
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  // With 10000 bytes the pieces are 4096, 4096 and 1808 long.
  const std::size_t piece = left < kSourceChunk ? left : kSourceChunk;
  source->manager.next_input_byte = source->data + source->consumed;
  source->manager.bytes_in_buffer = piece;
  source->consumed += piece;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<MemorySource*>(info->src);
  if (count <= 0) return;
  auto n = static_cast<std::size_t>(count);
  // A skip may cross several pieces, and may run past the end of the data; FillInput then supplies
  // the two-byte end marker each time, so the loop still comes to an end.
  while (n > source->manager.bytes_in_buffer) {
    n -= source->manager.bytes_in_buffer;
    FillInput(info);
  }
  source->manager.next_input_byte += n;
  source->manager.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

void UseMemorySource(j_decompress_ptr info, MemorySource* source, const std::uint8_t* data,
                     std::size_t length) {
  source->manager.init_source = InitSource;
  source->manager.fill_input_buffer = FillInput;
  source->manager.skip_input_data = SkipInput;
  // The library's own recovery at restart markers is enough, since it works through the callbacks
  // set here.
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermSource;
  // An empty buffer makes the library call FillInput for its first byte.
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = nullptr;
  source->data = data;
  source->length = length;
  source->consumed = 0;
  info->src = &source->manager;
}

bool ExifRotationAllowed() {
  return ReadIniInt("Debug", "Allow EXIF Rotation", 1, GetPrivateIniPath()) != 0;
}

// The orientation of the last APP1 marker that holds EXIF data (XMP and
// other APP1 data leave it).
int SavedOrientation(const jpeg_decompress_struct& info) {
  // 1 means stored upright. It is also the result when no markers were saved, as happens when
  // rotation is turned off.
  int orientation = 1;
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    // The length is tested first, so the comparison does not read past a short marker.
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
        std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
      orientation = ExifOrientation(marker->data, marker->data_length);
    }
  }
  return orientation;
}

std::int32_t PixelsPerMetre(int unit, int density) {
  switch (unit) {
    case 1:
      // Dots per inch to dots per metre, rounded: 72 gives 720127 / 254 = 2835, and 96 gives 3780.
      return (density * 10000 + 127) / 254;
    case 2:
      return density * 100;
    case 0:
      // A density without a unit is just an aspect ratio; the negative sign marks it as such, and
      // SetDensity turns it back when saving.
      return -density;
    default:
      return 0;
  }
}

// Where pixel j of stored row r lands in a picture of w x h (from the
// top-left).
void Place(int orientation, std::int64_t j, std::int64_t r, std::int64_t w, std::int64_t h,
           std::int64_t* x, std::int64_t* y) {
  // w and h are the sizes after turning. For orientation 6, a stored picture of 4 x 3 becomes 3 x
  // 4, and its first pixel (j 0, r 0) lands at x 2, y 0, the top right corner. Values outside 2 to
  // 8 place the pixel where it was stored.
  switch (orientation) {
    case 2:
      *x = w - 1 - j, *y = r;
      break;
    case 3:
      *x = w - 1 - j, *y = h - 1 - r;
      break;
    case 4:
      *x = j, *y = h - 1 - r;
      break;
    case 5:
      *x = r, *y = j;
      break;
    case 6:
      *x = w - 1 - r, *y = j;
      break;
    case 7:
      *x = w - 1 - r, *y = h - 1 - j;
      break;
    case 8:
      *x = r, *y = h - 1 - j;
      break;
    default:
      *x = j, *y = r;
      break;
  }
}

// The library's part of the decoding, between one jump point and its
// end: no object with a destructor lives here.
// The colours a decoding maps its rows onto, and the DIB's bits (4 or 8).
struct JpegColours {
  const PaletteColour* colours;
  int count;
  int bits;
};

// Pixel x of a row of indices at bits 4 or 8.
void PutIndex(std::uint8_t* row, std::int64_t x, int bits, std::uint8_t index) {
  if (bits == 8) {
    row[x] = index;
    return;
  }
  std::uint8_t& pair = row[x / 2];
  // At 4 bits the even pixel is the high half of the byte. The other half is kept, because turned
  // pictures do not fill a row from left to right.
  pair = x % 2 == 0 ? static_cast<std::uint8_t>((pair & 0x0F) | (index << 4))
                    : static_cast<std::uint8_t>((pair & 0xF0) | (index & 0x0F));
}

// What has to be released goes out through the caller's pointers as soon as it is allocated. After
// a jump back, or an early return, the caller can therefore still free the block and the row and
// destroy the decompressor; nothing is cleaned up here.
int DecodeWithLibrary(jpeg_decompress_struct* info, JumpingErrors* errors, MemorySource* source,
                      const std::uint8_t* data, std::size_t length, const JpegColours* mapped,
                      HGLOBAL* out, JSAMPLE** row) {
  // Set before the first library call, since creating the decompressor can already fail.
  if (setjmp(errors->point) != 0) return kPictureDecodeFailed;
  jpeg_create_decompress(info);
  // Has to come before the header is read, because that is when markers are kept or dropped. The
  // limit of 0xFFFF covers the longest marker a 16-bit length allows.
  if (ExifRotationAllowed()) jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
  UseMemorySource(info, source, data, length);
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return kPictureDecodeFailed;
  const int orientation = SavedOrientation(*info);
  // Blue, green, red is the byte order of a 24-bit DIB, so pixels can be copied without swapping.
  info->out_color_space = JCS_EXT_BGR;
  const std::int64_t stored = info->image_width, storedRows = info->image_height;
  // Orientations 5 to 8 exchange rows and columns, so the DIB's width is the number of stored
  // rows.
  const bool swapped = orientation >= 5 && orientation <= 8;
  const std::int64_t width = swapped ? storedRows : stored;
  const std::int64_t height = swapped ? stored : storedRows;
  // The header's sizes come from the data, so they are checked before they go into the stride and
  // the allocation.
  if (!IsDibSizeAllowed(width, height)) return kPictureDecodeFailed;
  const int bits = mapped != nullptr ? mapped->bits : 24;
  const std::size_t entries = mapped != nullptr ? static_cast<std::size_t>(mapped->count) : 0;
  const std::size_t stride = static_cast<std::size_t>(
      DibStride(static_cast<std::uint64_t>(width), static_cast<std::uint32_t>(bits)));
  *out = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDibInfoHeaderSize + kDibEntrySize * entries +
                                                        stride * static_cast<std::size_t>(height));
  *row = static_cast<JSAMPLE*>(std::malloc(static_cast<std::size_t>(stored) * 3 + 1));
  if (*out == nullptr || *row == nullptr) return kJpegOutOfMemory;
  if (mapped != nullptr) {
    // The colours in the output's own order: blue, green, red.
    info->quantize_colors = TRUE;
    info->two_pass_quantize = FALSE;
    info->dither_mode = JDITHER_ORDERED;
    // Allocated from the library's image pool, so it goes away with the decompressor and needs no
    // free of its own.
    info->colormap = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(entries), 3);
    info->actual_number_of_colors = mapped->count;
    for (std::size_t i = 0; i < entries; ++i) {
      info->colormap[0][i] = mapped->colours[i].blue;
      info->colormap[1][i] = mapped->colours[i].green;
      info->colormap[2][i] = mapped->colours[i].red;
    }
  }
  auto* dib = static_cast<std::uint8_t*>(GlobalLock(*out));
  WriteDibInfoHeader(dib, width, height, static_cast<std::uint32_t>(bits),
                     static_cast<std::uint32_t>(entries));
  for (std::size_t i = 0; i < entries; ++i) {
    std::uint8_t* entry = dib + kDibInfoHeaderSize + kDibEntrySize * i;
    entry[0] = mapped->colours[i].blue;
    entry[1] = mapped->colours[i].green;
    // The fourth byte of the entry stays zero from GMEM_ZEROINIT, as does the padding at the end
    // of each row.
    entry[2] = mapped->colours[i].red;
  }
  PutDibU32(dib + kDibXPixelsPerMetreAt,
            static_cast<std::uint32_t>(PixelsPerMetre(info->density_unit, info->X_density)));
  PutDibU32(dib + kDibYPixelsPerMetreAt,
            static_cast<std::uint32_t>(PixelsPerMetre(info->density_unit, info->Y_density)));
  // The pixels follow the header and the colour table; with 24 bits there are no entries and they
  // start right after the header.
  std::uint8_t* pixels = dib + kDibInfoHeaderSize + kDibEntrySize * entries;
  jpeg_start_decompress(info);
  while (info->output_scanline < info->output_height) {
    const std::int64_t r = info->output_scanline;
    JSAMPROW rows[1] = {*row};
    if (jpeg_read_scanlines(info, rows, 1) != 1) break;
    // The loop runs over stored columns, not the DIB's width: for a turned picture one stored row
    // becomes a column of the DIB.
    for (std::int64_t j = 0; j < stored; ++j) {
      std::int64_t x = 0, y = 0;
      Place(orientation, j, r, width, height, &x, &y);
      // Place counts y from the top while the DIB starts with its bottom row, so y 0 of a picture
      // 4 high goes to row 3.
      std::uint8_t* to = pixels + static_cast<std::size_t>(height - 1 - y) * stride;
      if (mapped != nullptr) {
        PutIndex(to, x, bits, (*row)[j]);
      } else {
        std::memcpy(to + 3 * x, *row + 3 * j, 3);
      }
    }
  }
  GlobalUnlock(*out);
  jpeg_finish_decompress(info);
  return 0;
}

// The widest and tallest region CompressJpegRegion accepts; larger ones are refused before the
// library is set up.
constexpr std::int64_t kMostJpegSide = 65500;

// The caller's growing buffer, handed to the library in pieces.
struct GrowingDestination {
  // First, so that the callbacks can cast info->dest back to GrowingDestination.
  jpeg_destination_mgr manager;
  ByteBuffer* buffer;
  std::size_t used;
};

void InitDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<GrowingDestination*>(info->dest);
  std::uint8_t* block = destination->buffer->reserve(kSourceChunk);
  // ERREXIT1 ends in JumpBack, so the null block is not used and the compression returns 0.
  if (block == nullptr) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  destination->used = 0;
  destination->manager.next_output_byte = block;
  destination->manager.free_in_buffer = kSourceChunk;
}

// The library calls this when the step is full and expects the whole of it to be taken, so a full
// chunk is counted whatever free_in_buffer says.
boolean EmptyOutput(j_compress_ptr info) {
  auto* destination = reinterpret_cast<GrowingDestination*>(info->dest);
  destination->used += kSourceChunk;
  std::uint8_t* block =
      destination->buffer->reserve(static_cast<std::int64_t>(destination->used + kSourceChunk));
  if (block == nullptr) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
  // The address is built from the pointer just returned by reserve, not from the old one, which
  // may no longer be valid after the buffer has grown.
  destination->manager.next_output_byte = block + destination->used;
  destination->manager.free_in_buffer = kSourceChunk;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<GrowingDestination*>(info->dest);
  // Adds the part of the last step that was used. For 10000 bytes, two full steps give 8192, the
  // last has 2288 free, and 4096 - 2288 = 1808 completes the count.
  destination->used += kSourceChunk - destination->manager.free_in_buffer;
}

// The density of a DIB's pixels per metre: unit 1 (dots per inch) for
// positive ones, unit 0 (an aspect ratio) for negative ones, 1 : 1 without.
void SetDensity(jpeg_compress_struct* info, std::int32_t across, std::int32_t down) {
  if (across < 0 || down < 0) {
    info->density_unit = 0;
    // A resolution missing on one axis counts as 1 in the ratio.
    info->X_density = static_cast<UINT16>(across < 0 ? -across : 1);
    info->Y_density = static_cast<UINT16>(down < 0 ? -down : 1);
  } else if (across > 0) {
    info->density_unit = 1;
    // The reverse of PixelsPerMetre for inches, rounded: 3780 gives (960120 + 5000) / 10000 = 96.
    info->X_density = static_cast<UINT16>((std::int64_t{across} * 254 + 5000) / 10000);
    info->Y_density = static_cast<UINT16>((std::int64_t{down} * 254 + 5000) / 10000);
  } else {
    info->density_unit = 0;
    info->X_density = 1;
    info->Y_density = 1;
  }
}

// The library's part of the compression (no object with a destructor).
int CompressWithLibrary(jpeg_compress_struct* info, JumpingErrors* errors,
                        GrowingDestination* destination, const std::uint8_t* dib, std::size_t size,
                        std::int64_t left, std::int64_t top, std::int64_t width,
                        std::int64_t height, int quality, int f, int g, std::uint8_t* row) {
  // Reached a second time when the library reports a fatal error; the caller then destroys the
  // compressor and reports a length of 0.
  if (setjmp(errors->point) != 0) return 0;
  jpeg_create_compress(info);
  info->dest = &destination->manager;
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = 3;
  info->in_color_space = JCS_EXT_BGR;
  // Needs the input colour space set above, and must come before the quality and the density,
  // because it resets both to the library's defaults.
  jpeg_set_defaults(info);
  // A quality of -1 leaves the library's default in place.
  if (quality != -1) jpeg_set_quality(info, quality, FALSE);
  SetDensity(info, static_cast<std::int32_t>(DibU32(dib + kDibXPixelsPerMetreAt)),
             static_cast<std::int32_t>(DibU32(dib + kDibYPixelsPerMetreAt)));
  jpeg_start_compress(info, TRUE);
  // The DIB row is named from the top of the picture, starting at the region's top; the JPEG gets
  // height rows from there.
  for (std::int64_t y = top; y < top + height; ++y) {
    ReadRgbRow(row, dib, size, left, y, width, f, g);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(info, rows, 1);
  }
  jpeg_finish_compress(info);
  return 1;
}

// DecodeJpeg, onto the colours given when mapped is set.
int DecodeJpegData(const std::uint8_t* data, std::size_t length, const JpegColours* mapped,
                   HGLOBAL* dib) {
  // The result is cleared before anything can fail, so a caller sees null unless 0 is returned.
  if (dib == nullptr) return kPictureDecodeFailed;
  *dib = nullptr;
  if (data == nullptr || length == 0) return kPictureDecodeFailed;
  jpeg_decompress_struct info;
  JumpingErrors errors;
  // The error manager is installed before the decompressor is created, since creation reports its
  // own failures through it. JumpBack then replaces the standard exit, which would end the
  // process.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpBack;
  MemorySource source;
  // These live here rather than in DecodeWithLibrary, so their values are still good after a jump
  // back into that function.
  HGLOBAL out = nullptr;
  JSAMPLE* row = nullptr;
  const int result = DecodeWithLibrary(&info, &errors, &source, data, length, mapped, &out, &row);
  // Runs on both outcomes and also frees the colour map. The source needs no release, because it
  // just points into the caller's data.
  jpeg_destroy_decompress(&info);
  std::free(row);
  if (result != 0) {
    if (out != nullptr) GlobalFree(out);
    return result;
  }
  *dib = out;
  return 0;
}

}  // namespace

int DecodeJpeg(const std::uint8_t* data, std::size_t length, HGLOBAL* dib) {
  return DecodeJpegData(data, length, nullptr, dib);
}

int DecodeJpegToColours(const std::uint8_t* data, std::size_t length, const PaletteColour* colours,
                        int count, int bits, HGLOBAL* dib) {
  // Cleared here as well because the check below can return before DecodeJpegData is reached.
  if (dib != nullptr) *dib = nullptr;
  // The colours must fit the index: at 4 bits up to 16 are accepted and 17 are refused.
  if (colours == nullptr || count < 1 || (bits != 4 && bits != 8) || count > (1 << bits)) {
    return kPictureDecodeFailed;
  }
  // Holds the caller's colour pointer without copying, which is enough because it is used just
  // during this call.
  const JpegColours mapped{colours, count, bits};
  return DecodeJpegData(data, length, &mapped, dib);
}

int CompressJpegRegion(ByteBuffer* out, std::size_t* length, const std::uint8_t* dib,
                       std::size_t size, std::int64_t left, std::int64_t top, std::int64_t right,
                       std::int64_t bottom, int quality, int f, int g) {
  static ByteBuffer rows;
  const std::int64_t width = right - left;
  const std::int64_t height = bottom - top;
  DibLayout layout;
  // Also rejects an empty or inverted region, and a DIB whose layout cannot be read, before its
  // header is used for the density.
  if (out == nullptr || length == nullptr || width < 1 || height < 1 || width > kMostJpegSide ||
      height > kMostJpegSide || quality < -1 || quality > 100 ||
      !ReadDibLayout(dib, size, &layout)) {
    return 0;
  }
  // Room for one row of three bytes per pixel; the picture is passed to the library row by row.
  std::uint8_t* row = rows.reserve(width * 3);
  if (row == nullptr) return 0;
  jpeg_compress_struct info;
  JumpingErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpBack;
  GrowingDestination destination;
  destination.manager.init_destination = InitDestination;
  destination.manager.empty_output_buffer = EmptyOutput;
  destination.manager.term_destination = TermDestination;
  // The compressed bytes stay in the caller's buffer, which may be larger than the data, so the
  // length has to be used along with it.
  destination.buffer = out;
  destination.used = 0;
  const int done = CompressWithLibrary(&info, &errors, &destination, dib, size, left, top, width,
                                       height, quality, f, g, row);
  jpeg_destroy_compress(&info);
  *length = done != 0 ? destination.used : 0;
  return done;
}

namespace {
// Read when a file is loaded through JpegFileHandler; a direct call of DecodeJpeg follows the
// stored orientation regardless.
bool resetOrientation = false;
}  // namespace

void SetJpegResetOrientation(bool reset) { resetOrientation = reset; }

// Walks the segments from the start of the file and gives the offset and size of the TIFF data
// behind the EXIF name. The outputs are written just when it returns true.
bool FindJpegExif(const std::uint8_t* jpeg, std::size_t length, std::size_t* tiff,
                  std::size_t* size) {
  static constexpr std::uint8_t kExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The minimum of 4 also keeps length - 4 in the loop from wrapping round.
  if (jpeg == nullptr || length < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
  std::size_t at = 2;  // after the start-of-image marker
  while (at <= length - 4 && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == JPEG_EOI || marker == 0xDA) break;  // the scan data begins
    // The length is big-endian and counts its own two bytes, so less than 2 is malformed. A
    // segment that claims to run past the end stops the search.
    const std::size_t segment = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (segment < 2 || segment > length - at - 2) break;
    // Other kinds of data use the same marker, so the name decides. The size test makes sure that
    // the six name bytes lie inside the segment.
    if (marker == JPEG_APP0 + 1 && segment >= 2 + sizeof kExifName &&
        std::memcmp(jpeg + at + 4, kExifName, sizeof kExifName) == 0) {
      *tiff = at + 4 + sizeof kExifName;
      *size = segment - 2 - sizeof kExifName;
      return true;
    }
    // Two marker bytes plus the segment: one at offset 2 with length 16 is followed by the next
    // marker at 20.
    at += 2 + segment;
  }
  return false;
}

// Changes the value in the caller's bytes, which keep their length. Missing or unreadable EXIF
// data gives the same result, DISP_E_BADINDEX.
HRESULT SetJpegExifInt(std::uint8_t* jpeg, std::size_t length, std::uint16_t tag,
                       std::int64_t value) {
  std::size_t tiff = 0;
  std::size_t size = 0;
  if (!FindJpegExif(jpeg, length, &tiff, &size)) return DISP_E_BADINDEX;
  ExifReader reader;
  if (!reader.open(jpeg + tiff, size)) return DISP_E_BADINDEX;
  return reader.setInt(jpeg + tiff, tag, value);
}

int JpegFileHandler::detect(const std::uint8_t* bytes, std::size_t count) {
  // Tests the start-of-image marker and the first byte of the marker that must follow it.
  return count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF
             ? kImageFromMemory
             : kImageNotRecognised;
}

void JpegFileHandler::load(const std::uint8_t* bytes, std::size_t count, const char*,
                           PictureSink* sink) {
  // Declared outside the block because bytes may point into it until setJpegData has made its own
  // copy.
  std::vector<std::uint8_t> unturned;
  if (resetOrientation) {
    unturned.assign(bytes, bytes + count);
    // The result is ignored on purpose of the flow: a file without an orientation to change is
    // loaded as it is. The caller's bytes stay unchanged, and the picture keeps the patched copy
    // as its file data.
    SetJpegExifInt(unturned.data(), unturned.size(), kExifOrientationTag, 1);
    bytes = unturned.data();
  }
  RIMAGE* picture = RIMAGE::create("File\\JPEG");
  if (picture == nullptr) return;
  // On failure the new picture is released here and the sink hears nothing; on success it is
  // passed on without a release.
  if (picture->setJpegData(bytes, count) == 0) {
    picture->release();
    return;
  }
  sink->takePicture(picture);
}

int RIMAGE::setJpegData(const std::uint8_t* bytes, std::size_t length) {
  // Asking for at least one byte keeps a null result meaning out of memory; DecodeJpeg then
  // refuses the empty data.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1));
  if (copy == nullptr) return 0;
  std::memcpy(copy, bytes, length);
  HGLOBAL dib = nullptr;
  // The old file data and DIB are replaced after the decoding has succeeded, so a bad file leaves
  // the picture as it was.
  if (DecodeJpeg(copy, length, &dib) != 0) {
    std::free(copy);
    return 0;
  }
  std::free(fileData_);
  fileData_ = copy;
  fileDataSize_ = length;
  setDib(dib);
  imageClass_ = 3;
  return 1;
}

// Patches the stored file bytes without decoding them again, so the DIB does not change. The
// picture is marked as changed just when the result is exactly S_OK.
HRESULT RIMAGE::setFileExifInt(std::uint16_t tag, std::int64_t value) {
  if (fileData_ == nullptr) return DISP_E_BADINDEX;
  const HRESULT hr = SetJpegExifInt(fileData_, fileDataSize_, tag, value);
  if (hr == S_OK) markChanged();
  return hr;
}

HRESULT WriteJpegToStream(RIMAGE* picture, IStream* stream, int options, int width, int height,
                          int quality) {
  (void)options;
  if (picture == nullptr || stream == nullptr) return E_INVALIDARG;
  if (quality < 0) {
    quality = ReadIniInt("Image Compression", "JPEG High Quality", 80, GetPrivateIniPath());
  }
  // Checked after the settings file has been read, because the value there may be out of range
  // too.
  if (quality < 0 || quality > 100) return E_INVALIDARG;
  // If either size is missing both come from the picture: 200 x 0 saves at its own size, not at
  // 200 wide.
  if (width <= 0 || height <= 0) {
    width = picture->width();
    height = picture->height();
  }
  // A new picture still holds the DIB it was made from; a stored one is
  // drawn from its tiles.
  HGLOBAL dib = picture->dib() != nullptr
                    ? DibToRgb24(picture->dib(), picture->dibSize(), -1, -1, 0xFFFFFF)
                    : picture->makeDib(kDepth24);
  if (dib == nullptr) return E_FAIL;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  std::size_t size = GlobalSize(dib);
  std::uint8_t* resampled = nullptr;
  if (bytes != nullptr && (width != picture->width() || height != picture->height())) {
    // On failure bytes becomes null, which skips the compression but still runs the releases
    // below, and the result is E_FAIL.
    resampled = ResampleDib(bytes, size, width, height, &size);
    bytes = resampled;
  }
  ByteBuffer buffer;
  std::size_t length = 0;
  const int compressed = bytes == nullptr ? 0
                                          : CompressJpegRegion(&buffer, &length, bytes, size, 0, 0,
                                                               width, height, quality, 0, 0);
  // The resampled block and the locked DIB are what bytes points to, so they are released after
  // the compression; the result lives in buffer.
  if (resampled != nullptr) FreeLargeBlock(&resampled);
  GlobalUnlock(dib);
  GlobalFree(dib);
  // The stream takes a 32-bit count, so a longer result is refused rather than cut by the cast.
  if (compressed == 0 || length > 0xFFFFFFFFu) return E_FAIL;
  return stream->Write(buffer.data(), static_cast<ULONG>(length), nullptr);
}

}  // namespace norvane
