#pragma once
// Off-screen drawing: the MemoryDC holder that gives a memory DC back with
// its original objects selected, the painting of packed DIBs and bitmaps
// into a rectangle (stretched or showing the image's top, optionally
// transparent), and DrawText that tolerates a trailing '&'.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string_view>

#include "Platform/ui/DrawingSurface.h"

namespace norvane {

// Owns a DC (normally of CreateCompatibleDC) and the pen, brush, font and
// bitmap that were selected into it when it was taken over; the destructor
// selects them back and deletes the DC. A null DC gives a holder that does
// nothing.
class MemoryDC {
 public:
  explicit MemoryDC(DcHandle dc);
  virtual ~MemoryDC();
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  DcHandle dc() const { return dc_; }
  operator DcHandle() const { return dc_; }
  void restore();

 private:
  DcHandle dc_;
  GdiHandle pen_ = 0;
  GdiHandle brush_ = 0;
  GdiHandle font_ = 0;
  GdiHandle bitmap_ = 0;
};

// Paints a packed DIB into the destination rectangle: stretched from its
// (0, 0, sourceWidth, sourceHeight), the source size first cut to the
// image's; or unstretched, the destination's size of the image's top.
// Transparent keeps the destination under white pixels and paints black
// ones in the DC's text colour. Returns the rows drawn, 0 on failure (also
// for a DIB whose header does not fit its bytes).
int StretchPaintDIB(DcHandle dc, int x, int y, int width, int height, std::string_view packedDib,
                    int sourceWidth, int sourceHeight, bool transparent, bool unstretched);
// The same for a bitmap object; false on failure.
bool StretchPaintBitmap(DcHandle dc, int x, int y, int width, int height, GdiHandle bitmap,
                        int sourceWidth, int sourceHeight, bool transparent, bool unstretched);

// DrawText, except that unless the format has kDtNoPrefix a text ending in
// an odd number of '&' is drawn without its last one. length -1: up to the
// terminating zero.
int DrawTextPrefixSafe(DcHandle dc, const char* text, int length, Rect* rect, uint32_t format);
int DrawTextPrefixSafeW(DcHandle dc, const char16_t* text, int length, Rect* rect, uint32_t format);

}  // namespace norvane
