#pragma once
// JPEG files as pictures, through the library's version 6b interface:
// pixels decoded as blue, green, red (the DIB's order), the EXIF
// orientation of an APP1 marker applied while the rows are placed (unless
// [Debug] "Allow EXIF Rotation" is 0), the density as pixels per metre.
// Data that ends early decodes as if an end-of-image marker followed.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/PicturePalette.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/com/Stream.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {

inline constexpr int kJpegOutOfMemory = 255;

// A 24-bit DIB (movable memory, handed over) of the JPEG data, turned as
// its EXIF orientation says: 0, 34 when there is no data, the library
// refuses it or its size lies outside IsDibSizeAllowed (checked before
// any row is made), 255 when memory runs out.
int DecodeJpeg(const std::uint8_t* data, std::size_t length, HGLOBAL* dib);
// DecodeJpeg with the rows mapped onto the count colours given (1 to 2^bits,
// bits 4 or 8): a DIB of that depth whose colour table is those colours
// (34 for other counts or depths).
int DecodeJpegToColours(const std::uint8_t* data, std::size_t length, const PaletteColour* colours,
                        int count, int bits, HGLOBAL* dib);

// Compresses the rectangle [left, right) x [top, bottom) of the DIB (any
// depth, read through ReadRgbRow with halvings f and g) into out, whose
// used length goes to *length. quality -1 keeps the library's default;
// the density follows the DIB's pixels per metre (negative ones an aspect
// ratio). 1, or 0 when the rectangle is empty or wider or taller than a
// JPEG may be, the library fails or memory runs out.
int CompressJpegRegion(ByteBuffer* out, std::size_t* length, const std::uint8_t* dib,
                       std::size_t size, std::int64_t left, std::int64_t top, std::int64_t right,
                       std::int64_t bottom, int quality, int f, int g);

// The picture written to the stream as JPEG at width x height (its own
// size when either is 0 or both equal it): a 24-bit DIB of it, resampled
// when the size differs, compressed at quality (below 0: [Image
// Compression] "JPEG High Quality", default 80). E_INVALIDARG without a
// picture or stream or for a quality outside 0 to 100, E_FAIL when no DIB
// could be made, resampled or compressed, else the stream's Write result.
// options is taken for the callers' sake: stored JPEG tiles are always
// decoded and compressed again.
HRESULT WriteJpegToStream(RIMAGE* picture, IStream* stream, int options, int width, int height,
                          int quality);

// The TIFF part of the first APP1 segment whose data begins "Exif", 0, 0
// among the markers of JPEG bytes before the scan data: its offset from
// the start and its size. False for bytes that do not begin with the
// start-of-image marker FF D8 or hold no such segment (a segment length
// past the end ends the walk).
bool FindJpegExif(const std::uint8_t* jpeg, std::size_t length, std::size_t* tiff,
                  std::size_t* size);

// Sets an integer EXIF tag in the APP1 "Exif" block of JPEG bytes (the
// markers before the scan data), in place: ExifReader::setInt's result,
// DISP_E_BADINDEX when there is no such block.
HRESULT SetJpegExifInt(std::uint8_t* jpeg, std::size_t length, std::uint16_t tag,
                       std::int64_t value);

// While set, the JPEG handler reads files as if their EXIF orientation were
// 1 (the bytes kept are changed too); off at start.
void SetJpegResetOrientation(bool reset);

class JpegFileHandler final : public ImageFormatHandler {
 public:
  // Data beginning FF D8 FF.
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  // One picture of source "File\JPEG" keeping the file's bytes.
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
};

}  // namespace norvane
