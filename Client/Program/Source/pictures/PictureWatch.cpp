#include "Client/Program/Source/pictures/PictureWatch.h"

#include <algorithm>
#include <new>

namespace norvane {
namespace {

// The watches alive, one per picture.
std::vector<PictureWatch*>& Watches() {
  static std::vector<PictureWatch*> watches;
  return watches;
}

}  // namespace

PictureWatch* PictureWatch::find(const RIMAGE* picture) {
  for (PictureWatch* watch : Watches()) {
    if (watch->picture_ == picture) return watch;
  }
  return nullptr;
}

PictureWatch* PictureWatch::of(RIMAGE* picture) {
  if (picture == nullptr) return nullptr;
  if (PictureWatch* watch = find(picture)) return watch;
  auto* watch = new (std::nothrow) PictureWatch(picture);
  if (watch == nullptr) return nullptr;
  try {
    Watches().push_back(watch);
  } catch (const std::bad_alloc&) {
    delete watch;
    return nullptr;
  }
  return watch;
}

PictureWatch::PictureWatch(RIMAGE* picture) : picture_(picture) {
  picture_->retain();
  picture_->addObserver(this, kObservePreview);
}

PictureWatch::~PictureWatch() {
  picture_->removeObserver(this);
  picture_->release();
}

void PictureWatch::release() {
  if (--references_ > 0) return;
  auto& watches = Watches();
  watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
  delete this;
}

// A holder watches once for each of its fields that shows the picture, so
// that one field letting go leaves the others watching.
void PictureWatch::addWatcher(RecordFieldBlocks* watcher) { watchers_.push_back(watcher); }

void PictureWatch::removeWatcher(RecordFieldBlocks* watcher) {
  const auto at = std::find(watchers_.begin(), watchers_.end(), watcher);
  if (at != watchers_.end()) watchers_.erase(at);
}

void PictureWatch::tellWatchers() {
  // Each holder once (it tells its owner of all its fields that show the
  // picture); a holder told may change the list, so a copy is walked.
  std::vector<RecordFieldBlocks*> told = watchers_;
  std::sort(told.begin(), told.end());
  told.erase(std::unique(told.begin(), told.end()), told.end());
  for (RecordFieldBlocks* watcher : told) watcher->pictureArrived(this);
}

}  // namespace norvane
