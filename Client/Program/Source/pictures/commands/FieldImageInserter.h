#pragma once
// The picture sink that puts new pictures at the end of a field's working
// object list. The record window's commands make one without overrides,
// so each picture gets the saved settings of its source; the object model
// makes one with overrides, which then replace those settings.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/ImageFiles.h"

namespace norvane {

// Kind overrides: make documents pictures, or pictures documents.
inline constexpr int kMakePicture = 1;
inline constexpr int kMakeDocument = 2;

class FieldImageInserter final : public PictureSink {
 public:
  FieldImageInserter(fieldobjects::FieldObjectList* list, selection::RECHDR* record, int field)
      : list_(list), record_(record), field_(static_cast<std::int16_t>(field)) {}

  // Zero kindOverride: no overrides at all; its low 4 bits say which kind
  // change is wanted (kMakePicture, kMakeDocument, other values none).
  int kindOverride = 0;
  int newWidth = 0;
  int newHeight = 0;
  int rotation = 0;
  int resolutionX = 0;
  int resolutionY = 0;
  bool compress = false;

  // Takes over the picture's reference: 1 to go on (also for null), 0 when
  // it could not be coded or put into the list (the picture released).
  int addImage(RIMAGE* picture);
  int count() const { return added_; }
  // True once a picture was refused; later ones are released unused.
  bool refused() const { return refused_; }

  void takePicture(RIMAGE* picture) override;

 private:
  void applyOverrides(RIMAGE* picture) const;

  fieldobjects::FieldObjectList* list_;
  selection::RECHDR* record_;
  std::int16_t field_;
  int added_ = 0;
  bool refused_ = false;
};

}  // namespace norvane
