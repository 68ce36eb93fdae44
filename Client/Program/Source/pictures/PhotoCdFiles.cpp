/*
 * Recognises a Photo CD file from its leading bytes, then has the kit read the image from the
 * named file and passes it to the sink as a photograph.
 */
#include "Client/Program/Source/pictures/PhotoCdFiles.h"

#include <cstring>

#include "Client/Program/Source/pictures/PhotoCdKit.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

constexpr std::size_t kPcdSignatureAt = 2048;
constexpr std::size_t kPcdVersionAt = 2055;
constexpr unsigned kLeastPcdVersion = 5;
constexpr int kPhotographicClass = 3;

}  // namespace

int PhotoCdFileHandler::detect(const std::uint8_t* bytes, std::size_t count) {
  // The version's two bytes are at 2055 and 2056, so at least 2057 bytes are needed before either
  // is read.
  if (count < kPcdVersionAt + 2 || std::memcmp(bytes + kPcdSignatureAt, "PCD_IPI", 7) != 0) {
    return kImageNotRecognised;
  }
  // High byte first: the bytes 1 and 0 give 256, not 1.
  const unsigned version = (unsigned{bytes[kPcdVersionAt]} << 8) | bytes[kPcdVersionAt + 1];
  return version >= kLeastPcdVersion ? kImageNeedsFile : kImageNotRecognised;
}

void PhotoCdFileHandler::load(const std::uint8_t*, std::size_t, const char* fileName,
                              PictureSink* sink) {
  PcdImage* image = nullptr;
  if (PcdOpenImage(fileName, &image) != kPcdOk) return;
  HGLOBAL dib = nullptr;
  const PcdStatus status = PcdReadImage(image, &dib);
  // Closed before the status is looked at, so that a failed read closes the image too.
  PcdCloseImage(image);
  if (status != kPcdOk) return;
  RIMAGE* picture = NewPictureFromDib(dib, "File\\PhotoCD");
  if (picture == nullptr) return;
  picture->setImageClass(kPhotographicClass);
  sink->takePicture(picture);
}

}  // namespace norvane
