#pragma once
// PictureWatch: a picture as a record's picture holder keeps it
// (serverlink/RecordFieldBlocks.h). There is one watch for each picture
// that some holder shows; it holds one reference to the picture, observes
// it, and tells every holder that watches it when the picture's header or
// a tile arrives, so that the record window paints the field again. The
// watch goes with the last holder's reference.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/RecordFieldBlocks.h"

namespace norvane {

class PictureWatch final : public FieldPicture, public ImageObserver {
 public:
  // The picture's watch, made (with no reference yet) when it has none;
  // null for a null picture or when memory runs out. The caller hands it
  // to a holder (RecordFieldBlocks::setField), which takes the reference.
  static PictureWatch* of(RIMAGE* picture);
  // The watch of picture when it has one; never makes one.
  static PictureWatch* find(const RIMAGE* picture);

  void retain() override { ++references_; }
  void release() override;
  void addWatcher(RecordFieldBlocks* watcher) override;
  void removeWatcher(RecordFieldBlocks* watcher) override;

  void onHeader(RIMAGE*) override { tellWatchers(); }
  void onComplete(RIMAGE*) override { tellWatchers(); }
  void onTile(RIMAGE*, int) override { tellWatchers(); }

  RIMAGE* picture() const { return picture_; }

 private:
  explicit PictureWatch(RIMAGE* picture);
  ~PictureWatch();
  void tellWatchers();

  RIMAGE* picture_;
  std::int32_t references_ = 0;
  std::vector<RecordFieldBlocks*> watchers_;
};

}  // namespace norvane
