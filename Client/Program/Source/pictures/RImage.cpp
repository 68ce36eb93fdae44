/*
 * Keeps one picture object alive and consistent: its reference count, its place on the global
 * list, its tiles and preview, its events and observers, and its pending edits. A stored picture
 * passes its loading questions and requests to its RIMAGE_SOURCE; arrivals come back through
 * notifyHeader and notifyTile, which tell the observers first and then set the events. Pictures of
 * other kinds count as loaded from the start. FindImage walks the list, so that opening the same
 * name of the same data file again shares one picture. List, counts and observer array are
 * unguarded and rely on a single thread.
 */
#include "Client/Program/Source/pictures/RImage.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Client/Program/Source/pictures/ImageDrawCache.h"
#include "Client/Program/Source/pictures/RImageDest.h"
#include "Client/Program/Source/pictures/RImageSource.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

constexpr std::uint32_t kMaskPictures = 1;
// "Retrieving Image"
constexpr std::uint32_t kRetrievingImageText = 432;

// The head of the list of live pictures (frame thread only).
RIMAGE* gPictures = nullptr;

// The target needs most + 1 bytes, since the terminator is written in every case. A null source
// gives an empty string and a longer one is cut without notice.
void CopyCut(char* to, const char* from, std::size_t most) {
  std::size_t n = 0;
  if (from != nullptr) {
    while (n < most && from[n] != '\0') {
      to[n] = from[n];
      ++n;
    }
  }
  to[n] = '\0';
}

// Gives quarter dots per inch, so 96 dots become 384. Without a device context, or with a value of
// 0 or less, 96 dots are assumed.
int ReadScreenResolution(int index) {
  const DcHandle dc = GetDC(0);
  const int dots = dc != 0 ? GetDeviceCaps(dc, index) : 0;
  if (dc != 0) ReleaseDC(0, dc);
  return 4 * (dots > 0 ? dots : 96);
}

}  // namespace

// The object sits in a private-heap block through placement new, so it must never be deleted;
// release undoes both steps.
RIMAGE* RIMAGE::create(const char* sourceName) {
  void* block = PrivateHeapAlloc(sizeof(RIMAGE));
  return block != nullptr ? new (block) RIMAGE(sourceName) : nullptr;
}

RIMAGE::RIMAGE(const char* sourceName) {
  source_ = new RIMAGE_SOURCE(this);
  dest_ = new RIMAGE_DEST(this);
  CopyCut(sourceName_, sourceName, kImageSourceNameChars);
  // The built-in tile serves any one-tile picture, so tiles_ is never null and such a grid needs
  // no allocation.
  tiles_ = &innerTile_;
  grid_.tileCount = 1;
  grid_.across = 1;
  grid_.down = 1;
  // New pictures go to the head of the list, so FindImage meets the newest first.
  next_ = gPictures;
  gPictures = this;
}

RIMAGE::~RIMAGE() { destroy(); }

// Lets go of everything the picture owns and nulls the pointers as it goes. The order matters for
// the two conversations: each one's back pointer is cleared before its reference is dropped, so a
// conversation that lives on does not reach into the freed picture.
void RIMAGE::destroy() {
  // The draw cache is keyed by this pointer, which a later picture could get again, so its entries
  // go first.
  ImageDrawCache::instance().purge(this);
  // The conversation may outlive this (a reply being dispatched holds it).
  if (source_ != nullptr) source_->picture_ = nullptr;
  IRConv::SafeRelease(source_);
  source_ = nullptr;
  if (dest_ != nullptr) dest_->picture_ = nullptr;
  IRConv::SafeRelease(dest_);
  dest_ = nullptr;
  freePreview();
  freeTiles();
  freeDib();
  std::free(fileData_);
  fileData_ = nullptr;
  fileDataSize_ = 0;
  // Walking the links rather than the pictures lets the head be unlinked like any other entry.
  for (RIMAGE** link = &gPictures; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  std::free(observers_);
  observers_ = nullptr;
  observerCount_ = 0;
}

// After a result of 0 the object is gone and the caller must not touch it. The destructor runs by
// hand because the block goes back to the private heap and not to operator delete.
std::int32_t RIMAGE::release() {
  const std::int32_t left = --refCount_;
  if (left <= 0) {
    this->~RIMAGE();
    PrivateHeapFree(this);
    return 0;
  }
  return left;
}

RIMAGE* RIMAGE::retainIfAny(RIMAGE* picture) {
  if (picture != nullptr) picture->retain();
  return picture;
}

std::int32_t RIMAGE::releaseIfAny(RIMAGE* picture) {
  return picture != nullptr ? picture->release() : 0;
}

// --- Tiles ----------------------------------------------------------------

bool RIMAGE::setTileGrid(int across, int down) {
  // The product is taken in 64 bits: 65536 x 65536 would overflow an int before it could be
  // compared with the limit.
  const std::int64_t count = std::int64_t{across} * down;
  if (across < 1 || down < 1 || count > kMaxImageTiles) return false;
  // The new array is complete before the old one is dropped, so running out of memory leaves the
  // grid as it was. A 1 x 1 grid uses the built-in tile.
  PictureTile* tiles = &innerTile_;
  if (count > 1) {
    tiles = static_cast<PictureTile*>(std::calloc(static_cast<std::size_t>(count), sizeof *tiles));
    if (tiles == nullptr) return false;
    for (std::int64_t i = 0; i < count; ++i) new (&tiles[i]) PictureTile();
  }
  // Must come before the new values are set, as it frees by the old tile count and then resets the
  // pointer and the grid.
  freeTiles();
  tiles_ = tiles;
  grid_.tileCount = static_cast<int>(count);
  grid_.across = across;
  grid_.down = down;
  return true;
}

void RIMAGE::freeTiles() {
  for (int i = 0; i < grid_.tileCount; ++i) {
    if (tiles_[i].data != nullptr) GlobalFree(tiles_[i].data);
  }
  // Only an array from setTileGrid came from calloc; the built-in tile is part of the object.
  if (tiles_ != &innerTile_) std::free(tiles_);
  innerTile_ = PictureTile();
  tiles_ = &innerTile_;
  grid_.tileCount = 1;
  grid_.across = 1;
  grid_.down = 1;
}

void RIMAGE::freePreview() {
  if (previewData_ != nullptr) GlobalFree(previewData_);
  previewData_ = nullptr;
  previewSize_ = 0;
}

// The preview's index gives null here too, because the preview is kept outside the grid.
PictureTile* RIMAGE::tileAt(int index) {
  return index >= 0 && index < grid_.tileCount ? &tiles_[index] : nullptr;
}

const PictureTile* RIMAGE::tile(int index) const {
  return index >= 0 && index < grid_.tileCount ? &tiles_[index] : nullptr;
}

// Ownership of data passes in whatever the index, so the caller must not free it afterwards. The
// block held before is freed, so the same handle must not be passed twice. The tile's state is
// left alone.
void RIMAGE::setTileData(int index, HGLOBAL data, std::uint32_t size, std::uint8_t colour) {
  if (index == kPreviewTile) {
    freePreview();
    previewData_ = data;
    previewSize_ = size;
    previewColour_ = colour;
    return;
  }
  PictureTile* entry = tileAt(index);
  if (entry == nullptr) {
    if (data != nullptr) GlobalFree(data);
    return;
  }
  if (entry->data != nullptr) GlobalFree(entry->data);
  entry->data = data;
  entry->size = size;
  entry->colour = colour;
}

// --- Loading ----------------------------------------------------------------

bool RIMAGE::headerKnown() const {
  // Only a stored picture has to wait for a header; the others have their geometry already.
  if (kind_ != kImageStored) return true;
  return source_ != nullptr && source_->headerArrived();
}

// Without a source there is nothing to fetch, so the answer is present, although headerKnown says
// false for a stored picture in that case.
int RIMAGE::loadState() const {
  if (kind_ != kImageStored || source_ == nullptr) return kTilePresent;
  return source_->loadState();
}

int RIMAGE::tileState(int index) const {
  if (kind_ != kImageStored || source_ == nullptr) return kTilePresent;
  return source_->tileState(index);
}

void RIMAGE::requestTile(int index) {
  if (kind_ != kImageStored || source_ == nullptr) return;
  // An index above 0 is tested so that tile 0 is not asked for twice and a preview request does
  // not bring it along.
  if (backgroundNeeded_ && index > 0) source_->requestTile(0);
  source_->requestTile(index);
}

// A good status with a null request means that there is nothing to wait for, so callers must look
// at the pointer as well.
Status RIMAGE::startLoad(IRConv** request, bool alsoPreview) {
  if (request == nullptr || kind_ != kImageStored) {
    if (request != nullptr) *request = nullptr;
    return kStatusOk;
  }
  *request = nullptr;
  if (source_ == nullptr) return kStatusOutOfMemory;
  return source_->startLoad(request, alsoPreview);
}

namespace {

// The static sits in a function and comes back by reference, so the installer can overwrite the
// pair in place.
RetrievingImageProgress& RetrievingProgress() {
  static RetrievingImageProgress factory;
  return factory;
}

}  // namespace

void InstallRetrievingImageProgress(RetrievingImageProgress factory) {
  RetrievingProgress() = factory;
}

// Starts a load only if something is still to come, then waits for it. The result of the wait is
// dropped on purpose: cancelled, failed or done, the tile states at the end decide the answer.
int RIMAGE::waitUntilLoaded(ProgressDisplay* progress) {
  IRConv* load = nullptr;
  if (kind_ == kImageStored && loadState() != kTilePresent) {
    if (startLoad(&load, false) != kStatusOk) return 0;
  }
  if (load != nullptr) {
    // A copy, so that the window is destroyed by the partner of the function that made it even if
    // another pair is installed during the wait.
    const RetrievingImageProgress factory = RetrievingProgress();
    ProgressDisplay* made = nullptr;
    if (progress == nullptr && factory.make != nullptr && factory.destroy != nullptr) {
      // made stays null for a progress display the caller passed in, which is therefore never
      // destroyed here.
      progress = made = factory.make();
    }
    if (progress != nullptr) progress->begin(kRetrievingImageText);
    (void)WaitForConversation(load, progress);
    if (progress != nullptr) progress->end();
    if (made != nullptr) factory.destroy(made);
    IRConv::SafeRelease(load);
  }
  return loadState() == kTilePresent ? 1 : 0;
}

// Each event is made on first request and starts in the state reached by then; otherwise someone
// asking after the arrival would wait for a signal already past. A null result means that memory
// ran out. The picture keeps ownership, so a caller that may outlive it needs shareEvents.
void RIMAGE::getEvents(platform::Event** headerEvent, platform::Event** completeEvent) {
  const bool known = headerKnown();
  if (headerEvent != nullptr) {
    if (!headerEvent_) {
      headerEvent_.reset(new (std::nothrow)
                             platform::Event(platform::Event::Reset::kManual, known));
    }
    *headerEvent = headerEvent_.get();
  }
  if (completeEvent != nullptr) {
    if (!completeEvent_) {
      // The header is tested as well, because loadState also reports present for a stored picture
      // without a source.
      completeEvent_.reset(new (std::nothrow) platform::Event(
          platform::Event::Reset::kManual, known && loadState() == kTilePresent));
    }
    *completeEvent = completeEvent_.get();
  }
}

void RIMAGE::shareEvents(std::shared_ptr<platform::Event>* headerEvent,
                         std::shared_ptr<platform::Event>* completeEvent) {
  platform::Event* header = nullptr;
  platform::Event* complete = nullptr;
  // Passing null for an event that is not wanted keeps it from being made.
  getEvents(headerEvent != nullptr ? &header : nullptr,
            completeEvent != nullptr ? &complete : nullptr);
  if (headerEvent != nullptr) *headerEvent = headerEvent_;
  if (completeEvent != nullptr) *completeEvent = completeEvent_;
}

// --- Observers ----------------------------------------------------------------

void RIMAGE::addObserver(ImageObserver* observer, std::uint32_t flags) {
  // Slots blanked by removeObserver are used again before the array grows. An observer added twice
  // has two entries and is told twice. If the array cannot grow, the observer is not added.
  for (int i = 0; i < observerCount_; ++i) {
    if (observers_[i].observer == nullptr) {
      observers_[i] = ObserverEntry{observer, flags};
      return;
    }
  }
  void* grown = std::realloc(observers_, sizeof(ObserverEntry) * (observerCount_ + 1));
  if (grown == nullptr) return;
  observers_ = static_cast<ObserverEntry*>(grown);
  observers_[observerCount_++] = ObserverEntry{observer, flags};
}

// Entries are blanked and not closed up, so an observer may take itself off while a notify loop
// runs without shifting the ones still to be told.
void RIMAGE::removeObserver(ImageObserver* observer) {
  for (int i = 0; i < observerCount_; ++i) {
    if (observers_[i].observer == observer) observers_[i] = ObserverEntry{};
  }
}

bool RIMAGE::findObserver(const ImageObserver* observer) const {
  for (int i = 0; i < observerCount_; ++i) {
    if (observers_[i].observer == observer) return true;
  }
  return false;
}

void RIMAGE::notifyHeader() {
  // An observer may drop the last other reference while it is told.
  retain();
  for (int i = 0; i < observerCount_; ++i) {
    // The array is indexed afresh at each step, since a callback may add an observer and so move
    // it.
    if (observers_[i].observer != nullptr) observers_[i].observer->onHeader(this);
  }
  if (headerEvent_) headerEvent_->set();
  release();
}

// The source must have marked the tile present before this call, because the loadState test below
// decides whether it was the last one. The preview takes its own branch and never sets the
// complete event.
void RIMAGE::notifyTile(int index) {
  retain();
  if (index == kPreviewTile) {
    for (int i = 0; i < observerCount_; ++i) {
      ImageObserver* observer = observers_[i].observer;
      if (observer == nullptr) continue;
      if ((observers_[i].flags & kObserveCompleteOnPreview) != 0) observer->onComplete(this);
      // The flags are read again after onComplete: an observer that took itself off there has
      // flags 0 and gets no onTile.
      if ((observers_[i].flags & kObservePreview) != 0) observer->onTile(this, kPreviewTile);
    }
  } else {
    for (int i = 0; i < observerCount_; ++i) {
      // Ordinary tiles go to all observers, whatever their flags.
      if (observers_[i].observer != nullptr) observers_[i].observer->onTile(this, index);
    }
    if (loadState() == kTilePresent) {
      for (int i = 0; i < observerCount_; ++i) {
        if (observers_[i].observer != nullptr && (observers_[i].flags & kObserveComplete) != 0) {
          observers_[i].observer->onComplete(this);
        }
      }
      if (completeEvent_) completeEvent_->set();
    }
  }
  release();
}

// The flags are ignored here, so even observers that never asked for completion hear of the end;
// loadFailed tells them that it was a failure. The events are failLoad's part.
void RIMAGE::notifyLoadFailed() {
  retain();
  for (int i = 0; i < observerCount_; ++i) {
    if (observers_[i].observer != nullptr) observers_[i].observer->onComplete(this);
  }
  release();
}

bool RIMAGE::loadFailed() const {
  return kind_ == kImageStored && source_ != nullptr &&
         StatusState(source_->status()) == kStateFailed;
}

// A waiter woken by these events cannot tell arrival from failure, so it has to check the
// picture's state afterwards.
void RIMAGE::failLoad() {
  if (headerEvent_) headerEvent_->set();
  if (completeEvent_) {
    TraceLog(kMaskPictures, 0, "ERROR, so setting hevWholeImageArrived");
    completeEvent_->set();
  }
}

// --- Values ---------------------------------------------------------------------

void RIMAGE::getSize(int* width, int* height) const {
  if (width != nullptr) *width = width_;
  if (height != nullptr) *height = height_;
}

// The JPEG flag wins if both codec flags are set. The byte count is a sum of fixed parts, preview
// and tiles: a JPEG picture with at most 16 colours, no preview and one tile of 5000 bytes gives
// 88 + 5004 + 8 = 5100.
void RIMAGE::storedSize(std::uint32_t* bytes, int* codec) const {
  const int kindOfCodec = (formatFlags_ & kPictureJpegTiles) != 0      ? 1
                          : (formatFlags_ & kPictureFractalTiles) != 0 ? 2
                                                                       : 0;
  if (codec != nullptr) *codec = kindOfCodec;
  if (bytes == nullptr) return;
  *bytes = 0;
  if (loadState() != kTilePresent) return;
  std::uint64_t total = paletteCount_ > kGroupColours ? 808 : 88;
  if (kindOfCodec == 0) total += 128;
  total += previewSize_;
  // A one-colour tile has size 0 but still counts its 4 bytes.
  for (int i = 0; i < grid_.tileCount; ++i) total += tiles_[i].size + 4;
  total += 8;
  *bytes = static_cast<std::uint32_t>(total);
}

// With a null buffer only the length is returned. The buffer needs twice that many bytes and gets
// no terminator: "AB" with a high byte of 0 becomes 41 00 42 00 in hex.
std::size_t RIMAGE::writeImageName(std::uint8_t* buffer, std::uint8_t highByte) const {
  const std::size_t length = std::strlen(name_);
  if (buffer != nullptr) {
    for (std::size_t i = 0; i < length; ++i) {
      buffer[2 * i] = static_cast<std::uint8_t>(name_[i]);
      buffer[2 * i + 1] = highByte;
    }
  }
  return length;
}

// Only the pending pair changes; resolutionX and resolutionY keep their values. Setting the same
// pair again does not mark the picture as changed.
int RIMAGE::setResolution(int x, int y) {
  if (x == pendingResolutionX_ && y == pendingResolutionY_) return 0;
  pendingResolutionX_ = x;
  pendingResolutionY_ = y;
  editFlags_ |= kEditChanged;
  return 1;
}

void RIMAGE::getResolution(int* x, int* y) const {
  if (x != nullptr) *x = pendingResolutionX_;
  if (y != nullptr) *y = pendingResolutionY_;
}

void RIMAGE::setPalette(const PaletteColour* colours, int count) {
  // A negative count becomes 0 and 300 becomes 256. Colours are read only below the clamped count,
  // so the array must hold at least that many.
  paletteCount_ = count < 0 ? 0 : (count > kPaletteEntries ? kPaletteEntries : count);
  for (int i = 0; i < kPaletteEntries; ++i) {
    palette_[i] = i < paletteCount_ ? colours[i] : PaletteColour{};
  }
}

int RIMAGE::setNewSize(int size) {
  if (size == pendingNewSize_) return 0;
  pendingNewSize_ = size;
  editFlags_ |= kEditChanged;
  return 1;
}

// Decides the flag for good: setCompress refuses any later change. Unlike setCompress, this does
// not mark the picture as changed.
void RIMAGE::setCompressFixed(bool compress) {
  editFlags_ |= kEditCompressFixed;
  editFlags_ = compress ? editFlags_ | kEditCompress : editFlags_ & ~kEditCompress;
}

int RIMAGE::setCompress(bool compress) {
  if ((editFlags_ & kEditCompressFixed) != 0 || compressFlag() == compress) return 0;
  editFlags_ = compress ? editFlags_ | kEditCompress : editFlags_ & ~kEditCompress;
  editFlags_ |= kEditChanged;
  return 1;
}

// 2 for a stored picture, 1 when the compress decision is fixed, 0 while it is still open.
int RIMAGE::newImageState() const {
  if (kind_ == kImageStored) return 2;
  return (editFlags_ & kEditCompressFixed) != 0 ? 1 : 0;
}

void RIMAGE::setName(const char* name) { CopyCut(name_, name, kImageNameChars); }

int RIMAGE::openStored(IRConv* dataFile, const char* name) {
  // Set before the source opens, so that headerKnown and loadState go by the source from then on.
  kind_ = kImageStored;
  return source_ != nullptr ? source_->open(dataFile, name) : 0;
}

int RIMAGE::ScreenResolution(bool vertical) {
  // Both values are read at the first call and kept, so a later change of the screen's resolution
  // is not followed.
  static const int across = ReadScreenResolution(kLogPixelsX);
  static const int down = ReadScreenResolution(kLogPixelsY);
  return vertical ? down : across;
}

int RIMAGE::ResolutionOrScreen(std::uint32_t value, bool vertical) {
  // Read as signed, so 0 and values with the top bit set, such as 0xFFFFFFFF, fall back to the
  // screen's resolution.
  const auto resolution = static_cast<std::int32_t>(value);
  return resolution > 0 ? resolution : ScreenResolution(vertical);
}

bool RIMAGE::DegradeSwitch() {
  // Off unless the setting turns it on; a change in the file counts only after a restart.
  static const bool on =
      ReadIniInt("Debug", "Degrade Image Performance For Pelkand", 0, GetPrivateIniPath()) != 0;
  return on;
}

bool RIMAGE::ForceWhiteSwitch() {
  // On unless the setting turns it off, the reverse of the switch above.
  static const bool on =
      ReadIniInt("Debug", "Force Image Background White", 1, GetPrivateIniPath()) != 0;
  return on;
}

// --- Finding ----------------------------------------------------------------------

RIMAGE* FindImage(IRConv* dataFile, const char* name) {
  if (dataFile == nullptr || name == nullptr || dataFile->server() == nullptr) return nullptr;
  // A source remembers the id of the data-file conversation it was opened under, so the same name
  // in another database does not match.
  const std::uint32_t parent = dataFile->drawnId();
  for (RIMAGE* picture = gPictures; picture != nullptr; picture = picture->next_) {
    const RIMAGE_SOURCE* source = picture->source_;
    // New and serialized pictures are on the list too but are never shared by name.
    if (picture->kind_ != kImageStored || source == nullptr) continue;
    if (source->server() != dataFile->server() || source->parentConversation() != parent) {
      continue;
    }
    if (std::strcmp(picture->name_, name) == 0) return picture;
  }
  return nullptr;
}

RIMAGE* OpenStoredImage(IRConv* dataFile, const char* name) {
  RIMAGE* found = FindImage(dataFile, name);
  if (found != nullptr) {
    // The caller owes one release whichever way the picture was obtained.
    found->retain();
    return found;
  }
  return CreateStoredImage(dataFile, name);
}

RIMAGE* CreateStoredImage(IRConv* dataFile, const char* name) {
  if (name == nullptr) return nullptr;
  // Starts on the list under an empty name and gets its real one only once the open request has
  // succeeded.
  RIMAGE* picture = RIMAGE::create("");
  if (picture == nullptr) return nullptr;
  if (picture->source() == nullptr || picture->openStored(dataFile, name) == 0) {
    // Drops the only reference, which destroys the picture and takes it off the list.
    picture->release();
    return nullptr;
  }
  picture->setName(name);
  return picture;
}

}  // namespace norvane
