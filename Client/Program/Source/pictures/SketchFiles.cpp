/*
 * Turns a sketch database held in memory into 1-bit pictures. The chain of record lists is walked
 * to its end first, noting where each sketch's code begins and ends, so a damaged structure is
 * found before any picture leaves. Each noted range is then expanded into one shared buffer of
 * rows, wrapped in a DIB and handed to the sink. A failure in that second stage only stops the
 * loop, and the pictures already handed over stand.
 */
#include "Client/Program/Source/pictures/SketchFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
namespace {

constexpr std::uint32_t kMaskSketchTrace = 1;
constexpr std::size_t kTypeAt = 60;
constexpr std::size_t kFirstListAt = 72;
constexpr std::size_t kListHeader = 6;  // next list, record count
constexpr std::size_t kRecordEntry = 8;
constexpr std::size_t kLengthAt = 8;
// The code starts 107 bytes into a record, but the stored length is counted from byte 26. A length
// of 81 therefore means no code at all (26 + 81 = 107), and 85 means four bytes of it.
constexpr std::size_t kSketchDataAt = 107;
constexpr std::size_t kSketchEndBase = 26;
constexpr std::size_t kSketchRowBytes = 20;
// About 72 pixels per inch: 2835 x 0.0254 = 72.009.
constexpr std::uint32_t kSketchPixelsPerMetre = 2835;

std::uint32_t BigU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}
std::uint16_t BigU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

struct SketchRecord {
  std::size_t at = 0;     // the record
  std::size_t begin = 0;  // its sketch data
  std::size_t end = 0;
};

// Every record of every list, checked; false for a damaged file.
bool CollectRecords(const std::uint8_t* bytes, std::size_t count,
                    std::vector<SketchRecord>* records) {
  // Offsets are summed in 64 bits: a 32-bit value from the file plus these small additions cannot
  // wrap round and slip under count.
  std::uint64_t list = kFirstListAt;
  while (count >= 4 && list < count - 4) {
    if (list + kListHeader > count) return false;
    const std::uint64_t next = BigU32(bytes + list);
    const std::uint64_t entries = BigU16(bytes + list + 4);
    if (list + kListHeader + entries * kRecordEntry > count) return false;
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint64_t at = BigU32(bytes + list + kListHeader + i * kRecordEntry);
      // The two length bytes at 8 and 9 must lie in the file before they are read on the next
      // line.
      if (at + kLengthAt + 2 > count) return false;
      const std::uint64_t end = at + kSketchEndBase + BigU16(bytes + at + kLengthAt);
      if (end < at + kSketchDataAt || end > count) return false;
      records->push_back(SketchRecord{static_cast<std::size_t>(at),
                                      static_cast<std::size_t>(at + kSketchDataAt),
                                      static_cast<std::size_t>(end)});
    }
    if (next == 0) break;
    if (next <= list) return false;  // lists run forwards: no loop
    list = next;
  }
  return true;
}

// The 1-bit DIB of a sketch, white on colour 0, black on 1, rows bottom-up.
HGLOBAL SketchDib(const std::uint8_t* rows) {
  constexpr std::size_t kTable = 2 * kDibEntrySize;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, kDibInfoHeaderSize + kTable + kSketchBytes);
  if (dib == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(GlobalLock(dib));
  std::memset(out, 0, kDibInfoHeaderSize + kTable);
  PutDibU32(out + kDibHeaderSizeAt, kDibInfoHeaderSize);
  PutDibU32(out + kDibWidthAt, kSketchSide);
  PutDibU32(out + kDibHeightAt, kSketchSide);
  PutDibU16(out + kDibPlanesAt, 1);
  PutDibU16(out + kDibBitCountAt, 1);
  PutDibU32(out + kDibImageSizeAt, kSketchBytes);
  PutDibU32(out + kDibXPixelsPerMetreAt, kSketchPixelsPerMetre);
  PutDibU32(out + kDibYPixelsPerMetreAt, kSketchPixelsPerMetre);
  PutDibU32(out + kDibColoursUsedAt, 2);
  PutDibU32(out + kDibColoursImportantAt, 2);
  std::memset(out + kDibInfoHeaderSize, 0xFF, 3);  // colour 0 white, colour 1 black
  std::uint8_t* pixels = out + kDibInfoHeaderSize + kTable;
  // The top row goes last, 159 x 20 = 3,180 bytes in. Twenty bytes is already a multiple of four,
  // as DIB rows must be, so no padding is written.
  for (int y = 0; y < kSketchSide; ++y) {
    std::memcpy(pixels + (kSketchSide - 1 - y) * kSketchRowBytes, rows + y * kSketchRowBytes,
                kSketchRowBytes);
  }
  GlobalUnlock(dib);
  return dib;
}

}  // namespace

// The first byte of each run gives its kind and its length less one: 00 to 7F is 1 to 128 zero
// bytes, 80 to BF is 1 to 64 bytes of FF, C0 to FF is 1 to 64 bytes copied from the code. So C1 AA
// 55 80 gives AA 55 FF.
bool DecodeSketch(const std::uint8_t* data, std::size_t count, std::uint8_t* rows) {
  std::size_t out = 0;
  for (std::size_t at = 0; at < count;) {
    const std::uint8_t b = data[at++];
    const std::size_t run = (b < 0x80 ? (b & 0x7F) : (b & 0x3F)) + std::size_t{1};
    if (out + run > kSketchBytes) return false;
    if (b < 0x80) {
      std::memset(rows + out, 0x00, run);
    } else if (b < 0xC0) {
      std::memset(rows + out, 0xFF, run);
    } else {
      // at never exceeds count here, so the subtraction cannot wrap below zero.
      if (run > count - at) return false;
      std::memcpy(rows + out, data + at, run);
      at += run;
    }
    out += run;
  }
  return true;
}

int ReadSketchFile(const std::uint8_t* bytes, std::size_t count, PictureSink* sink) {
  std::vector<SketchRecord> records;
  if (!CollectRecords(bytes, count, &records)) return kPictureDecodeFailed;
  std::vector<std::uint8_t> rows(kSketchBytes);
  for (const SketchRecord& record : records) {
    std::fill(rows.begin(), rows.end(), std::uint8_t{0});
    TraceLog(kMaskSketchTrace, 0, "Record at %x", static_cast<unsigned>(record.at));
    if (!DecodeSketch(bytes + record.begin, record.end - record.begin, rows.data())) break;
    HGLOBAL dib = SketchDib(rows.data());
    if (dib == nullptr) break;
    RIMAGE* picture = NewPictureFromDib(dib, "File\\DiddleBug");
    if (picture == nullptr) break;
    sink->takePicture(picture);
  }
  return 0;
}

int SketchFileHandler::detect(const std::uint8_t* bytes, std::size_t count) {
  // The size is tested first, so the comparison reads bytes 60 to 67 only when they exist.
  if (count < kTypeAt + 8 || std::memcmp(bytes + kTypeAt, "DataDIDB", 8) != 0) {
    return kImageNotRecognised;
  }
  return kImageFromMemory;
}

void SketchFileHandler::load(const std::uint8_t* bytes, std::size_t count, const char*,
                             PictureSink* sink) {
  ReadSketchFile(bytes, count, sink);
}

}  // namespace norvane
