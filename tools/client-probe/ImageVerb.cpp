/*
 * Loads one stored picture from a database, prints what the picture object reports about it and
 * can save its pixels as a BMP. RunImage checks the arguments and passes fetch to
 * WithOpenDatabase, which calls it only after the open has completed successfully and releases the
 * database afterwards. fetch waits for the load before it reads the picture, and BmpFileOf turns
 * the DIB made from it into file bytes.
 */
#include "tools/client-probe/ImageVerb.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::probe {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr int kAutomaticDepth = -4;

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Fetches the picture of the open database and prints it; 0 or 1.
int fetch(ROpenDataFile* database, const char* name, const char* bmpPath) {
  RIMAGE* picture = OpenStoredImage(database, name);
  if (picture == nullptr) {
    std::printf("picture failed: no picture %s\n", name);
    return 1;
  }
  IRConv* load = nullptr;
  Status status = picture->startLoad(&load, false);
  // A load that did not start is not waited for, and its status goes straight to the failure
  // message below.
  if (status == kStatusOk) status = WaitForConversation(load, nullptr);
  IRConv::SafeRelease(load);
  int code = 0;
  if (status != kStatusOk || !picture->headerKnown()) {
    std::printf("picture failed: %d\n", static_cast<int>(status));
    code = 1;
  } else {
    std::printf("size: %d x %d\ngrid: %d x %d\nflags: 0x%X\nload state: %d\n", picture->width(),
                picture->height(), picture->tilesAcross(), picture->tilesDown(),
                static_cast<unsigned>(picture->formatFlags()), picture->loadState());
    if (bmpPath != nullptr) {
      const HGLOBAL dib = picture->makeDib(kAutomaticDepth);
      // BmpFileOf copies the bytes, so the DIB can be freed right after. It returns an empty
      // vector for a null DIB, which sends a failed makeDib into the "bmp failed" branch.
      const std::vector<std::uint8_t> file = BmpFileOf(dib);
      if (dib != nullptr) GlobalFree(dib);
      if (file.empty() || !writeFile(bmpPath, file)) {
        std::printf("bmp failed: %s\n", bmpPath);
        code = 1;
      } else {
        std::printf("bmp: %zu bytes\n", file.size());
      }
    }
  }
  picture->release();
  return code;
}

}  // namespace

std::vector<std::uint8_t> BmpFileOf(HGLOBAL dib) {
  if (dib == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  const std::size_t size = GlobalSize(dib);
  // The vector starts zeroed, which leaves the header's reserved bytes 6 to 9 at zero as the BMP
  // format wants.
  std::vector<std::uint8_t> file(kFileHeaderBytes + size);
  const std::uint32_t colours = getLe32(bytes + kDibColoursUsedAt);
  file[0] = 'B';
  file[1] = 'M';
  putLe32(file.data() + 2, static_cast<std::uint32_t>(file.size()));
  // Offset of the pixels from the start of the file, past both headers and the palette: 16 colours
  // with a 40-byte info header and 4-byte entries give 14 + 40 + 64 = 118.
  putLe32(file.data() + 10, static_cast<std::uint32_t>(kFileHeaderBytes + kDibInfoHeaderSize +
                                                       kDibEntrySize * colours));
  std::memcpy(file.data() + kFileHeaderBytes, bytes, size);
  GlobalUnlock(dib);
  return file;
}

int WithOpenDatabase(const char* file, const std::function<int(ROpenDataFile*)>& use) {
  ROpenDataFile* database = nullptr;
  Status status = ROpenDataFile::open(&database, file, 0, 0, nullptr, DatabaseKey(), nullptr);
  if (status == kStatusOk) status = WaitForConversation(database, nullptr);
  int code = 1;
  if (status != kStatusOk) {
    std::printf("open failed: %d\n", static_cast<int>(status));
  } else {
    code = use(database);
  }
  // Released outside the branches because a failed open or wait can still leave a conversation
  // here. The callback must not keep the bare pointer past its return.
  if (database != nullptr) database->Release();
  return code;
}

int RunImage(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--bmp") == 0)) return 2;
  return WithOpenDatabase(argv[0], [&](ROpenDataFile* database) {
    return fetch(database, argv[1], argc == 4 ? argv[3] : nullptr);
  });
}

}  // namespace norvane::probe
