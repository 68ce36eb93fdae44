/*
 * Gives the image reader a sink that it calls back with each picture; the sink prints, counts and
 * releases them, and the verb turns the reader's result into an exit code.
 */
#include "tools/client-probe/ReadImageVerb.h"

#include <cstdio>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane::probe {
namespace {

class PrintingSink final : public PictureSink {
 public:
  void takePicture(RIMAGE* picture) override {
    DibLayout layout;
    // A picture whose layout cannot be read is still listed and counted, with 0 shown for its
    // bits.
    const bool readable = ReadDibLayout(picture->dib(), picture->dibSize(), &layout);
    std::printf("picture %d: source \"%s\", %d x %d, %u bits, resolution %d x %d\n", ++count,
                picture->sourceName(), picture->width(), picture->height(),
                readable ? layout.bits : 0u, picture->resolutionX(), picture->resolutionY());
    picture->release();
  }
  int count = 0;
};

}  // namespace

int RunReadImage(int argc, char** argv) {
  if (argc != 1) return 2;
  PrintingSink sink;
  const HRESULT result = ReadImageFile(argv[0], &sink);
  std::printf("result 0x%08x, %d pictures\n", static_cast<unsigned>(result), sink.count);
  // Another success code, such as S_FALSE, also gives 1.
  return result == S_OK ? 0 : 1;
}

}  // namespace norvane::probe
