// Fuzz target: any bytes read as a picture file through the handler list
// (BMP files, sketch databases, JPEG files with their EXIF data, TIFF
// pages, GIF animations, PNG files): every picture made must be a DIB the
// readers accept, no file may give more than kMostFilePictures of them,
// and nothing is read outside the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace {

class CheckedSink final : public norvane::PictureSink {
 public:
  void takePicture(norvane::RIMAGE* picture) override {
    norvane::DibLayout layout;
    if (!norvane::ReadDibLayout(picture->dib(), picture->dibSize(), &layout) ||
        layout.width != picture->width() || layout.height != picture->height()) {
      std::abort();
    }
    picture->release();
    if (++pictures > norvane::kMostFilePictures) std::abort();
  }
  int pictures = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the given length, so that a read past it is seen.
  std::vector<std::uint8_t> bytes(data, data + size);
  CheckedSink sink;
  norvane::OpenImageFromMemory(bytes.data(), bytes.size(), "fuzz.bin", &sink, true);
  return 0;
}
