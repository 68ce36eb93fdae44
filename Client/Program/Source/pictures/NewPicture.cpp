// The DIB a new picture holds until it is coded for storage, and its
// quarter turns.

#include <cstring>
#include <utility>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibRotation.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

// Pixels per metre as quarter dots per inch, rounded.
int QuarterDotsPerInch(std::int64_t pixelsPerMetre) {
  // An inch is 0.0254 m, and four times that is 0.1016 = 127/1250. Adding 625, half the divisor,
  // rounds positive values: 2835 gives 360,670 / 1250 = 288, which is 72 dpi.
  return static_cast<int>((pixelsPerMetre * 127 + 625) / 1250);
}

}  // namespace

// dibMemory_ decides how the DIB is released: when set, the header points into a locked global
// block; when null, the header is a large block. Clearing all three fields makes a repeated call
// do nothing.
void RIMAGE::freeDib() {
  if (dibMemory_ != nullptr) {
    GlobalUnlock(dibMemory_);
    GlobalFree(dibMemory_);
  } else if (dibHeader_ != nullptr) {
    FreeLargeBlock(&dibHeader_);
  }
  dibMemory_ = nullptr;
  dibHeader_ = nullptr;
  dibSize_ = 0;
}

void RIMAGE::takeStoredResolution(const std::uint8_t* dib) {
  // The cast restores the sign of the stored value, which the branches below depend on.
  const std::int64_t across = static_cast<std::int32_t>(DibU32(dib + kDibXPixelsPerMetreAt));
  const std::int64_t down = static_cast<std::int32_t>(DibU32(dib + kDibYPixelsPerMetreAt));
  const int screenAcross = ScreenResolution(false);
  const int screenDown = ScreenResolution(true);
  if (across > 0) {
    resolutionX_ = QuarterDotsPerInch(across);
    resolutionY_ = QuarterDotsPerInch(down);
    // A small positive value can also round to zero: 4 gives 1133 / 1250 = 0.
    if (resolutionX_ <= 0) resolutionX_ = screenAcross;
    if (resolutionY_ <= 0) resolutionY_ = screenDown;
  } else if (across < 0) {
    // Only the aspect ratio is known: the screen's resolution across.
    resolutionX_ = screenAcross;
    // With both values negative the signs cancel: -1 across and -2 down on a screen of 384 across
    // give 768 down.
    resolutionY_ = static_cast<int>(down * screenAcross / across);
  } else {
    resolutionX_ = screenAcross;
    resolutionY_ = screenDown;
  }
}

// Takes over the global block and keeps it locked until freeDib unlocks and frees it, so the
// caller must not free it.
void RIMAGE::setDib(HGLOBAL memory) {
  freeDib();
  if (memory == nullptr) return;
  dibMemory_ = memory;
  dibHeader_ = static_cast<std::uint8_t*>(GlobalLock(memory));
  dibSize_ = GlobalSize(memory);
  takeDibGeometry();
}

// The block must come from AllocLargeBlock, because freeDib later reads the tag in front of it.
void RIMAGE::setDibBlock(std::uint8_t* block, std::size_t size) {
  freeDib();
  if (block == nullptr) return;
  dibHeader_ = block;
  dibSize_ = size;
  takeDibGeometry();
}

void RIMAGE::takeDibGeometry() {
  kind_ = kImageNew;
  setTileGrid(1, 1);
  DibLayout layout;
  if (!ReadDibLayout(dibHeader_, dibSize_, &layout)) return;
  if (layout.bits <= 8 && DibU32(dibHeader_ + kDibColoursUsedAt) == 0) {
    // Writes the implied full table size into the held DIB itself: 2 for 1 bit, 256 for 8 bits.
    PutDibU32(dibHeader_ + kDibColoursUsedAt, std::uint32_t{1} << layout.bits);
  }
  width_ = static_cast<int>(layout.width);
  height_ = static_cast<int>(layout.height);
  takeStoredResolution(dibHeader_);
  // Kept apart from the current values because setRotation swaps those and leaves these as loaded.
  sourceWidth_ = width_;
  sourceHeight_ = height_;
  sourceResolutionX_ = resolutionX_;
  sourceResolutionY_ = resolutionY_;
}

void RIMAGE::getSourceSize(int* width, int* height) const {
  if (width != nullptr) *width = sourceWidth_;
  if (height != nullptr) *height = sourceHeight_;
}

void RIMAGE::getSourceResolution(int* across, int* down) const {
  if (across != nullptr) *across = sourceResolutionX_;
  if (down != nullptr) *down = sourceResolutionY_;
}

// The angle is absolute, not a further turn. Returns 1 only when the DIB was turned; an unchanged
// angle, one that is no multiple of 90 or a failed turn gives 0 and leaves the picture as it was.
int RIMAGE::setRotation(int angle) {
  if (kind_ != kImageNew || dibHeader_ == nullptr) return 0;
  // Brings negative and large angles into 0 to 359: -90 gives 270, 450 gives 90.
  const int wanted = ((angle % 360) + 360) % 360;
  if (wanted == rotation_ || wanted % 90 != 0) return 0;
  std::size_t size = 0;
  // The held DIB is already turned by rotation_, so only the difference is applied: going from 270
  // to 90 passes -180.
  std::uint8_t* turned = RotateDib(dibHeader_, dibSize_, wanted - rotation_, &size);
  if (turned == nullptr) return 0;
  // A different address means a quarter turn, so the sides and resolutions swap; a half turn comes
  // back in the same memory. After freeDib has cleared dibMemory_, the new DIB counts as a large
  // block.
  if (turned != dibHeader_) {
    freeDib();
    dibHeader_ = turned;
    dibSize_ = size;
    std::swap(width_, height_);
    std::swap(resolutionX_, resolutionY_);
  }
  rotation_ = wanted;
  editFlags_ |= kEditChanged;
  return 1;
}

}  // namespace norvane
