/*
 * Gives a picture its settings, codes it and appends it to the list. A picture comes in through
 * takePicture, which hands it to addImage. The first failure sets refused_, and from then on
 * pictures are released without being tried.
 */
#include "Client/Program/Source/pictures/commands/FieldImageInserter.h"

#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {

namespace {

constexpr int kDocumentClass = 1;
constexpr int kPictureClass = 2;

}  // namespace

void FieldImageInserter::applyOverrides(RIMAGE* picture) const {
  if (picture->newImageState() == 0) picture->setCompress(compress);
  const int kind = kindOverride & 0xF;
  if (kind == kMakePicture && picture->imageClass() == kDocumentClass) {
    picture->setImageClass(kPictureClass);
  } else if (kind == kMakeDocument && picture->imageClass() == kPictureClass) {
    picture->setImageClass(kDocumentClass);
  }
  int width = 0;
  int height = 0;
  picture->getSize(&width, &height);
  // A new width wins over a new height, which is passed as a negative number: 600 becomes -600. A
  // size the picture already has is passed as 0.
  if (newWidth > 0) {
    picture->setNewSize(newWidth == width ? 0 : newWidth);
  } else if (newHeight > 0) {
    picture->setNewSize(newHeight == height ? 0 : -newHeight);
  }
  // Brings the angle into 0 to 359, negative ones too: -90 gives 270 and 450 gives 90.
  picture->setRotation((rotation % 360 + 360) % 360);
  int x = 0;
  int y = 0;
  picture->getResolution(&x, &y);
  picture->setResolution(resolutionX != 0 ? resolutionX : x, resolutionY != 0 ? resolutionY : y);
}

int FieldImageInserter::addImage(RIMAGE* picture) {
  if (picture == nullptr) return 1;
  if (kindOverride != 0) {
    applyOverrides(picture);
  } else {
    picture->applySourceSettings(false);
  }
  if (picture->applyChanges() == 0 || list_ == nullptr ||
      !fieldobjects::AppendFieldPicture(list_, picture)) {
    picture->release();
    return 0;
  }
  ++added_;
  return 1;
}

void FieldImageInserter::takePicture(RIMAGE* picture) {
  if (refused_) {
    RIMAGE::releaseIfAny(picture);
    return;
  }
  if (addImage(picture) == 0) refused_ = true;
}

}  // namespace norvane
