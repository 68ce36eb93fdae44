/*
 * Draws the sample of the style being edited and, from the same layout, finds which font's sample
 * lies under a click. DrawStylePreview makes one Painter for the pass, drawKind picks the layout
 * for the style's kind, and the Painter's methods place the texts and frames. A null hit point
 * means draw; otherwise the same rectangles are only compared with the point, so a change to the
 * layout keeps both uses in step. The window procedure reads the editor from window slot 0 at each
 * message and reports a hit to the parent window.
 */
#include "Client/Program/Source/ui/StylePreview.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/ui/ColourGrid.h"
#include "Client/Program/Source/ui/DeviceUnits.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr uint32_t kFixedText = IDS_PREVIEW_FIXED_TEXT;
constexpr uint32_t kFieldText = IDS_PREVIEW_FIELD_TEXT;
constexpr uint32_t kExtraText = IDS_PREVIEW_EXTRA_TEXT;
constexpr uint32_t kMergeText = IDS_PREVIEW_MERGE_TEXT;
constexpr uint32_t kImageFieldText = IDS_PREVIEW_IMAGE_FIELDS;

// The right and bottom edges do not belong to the rectangle, so two samples that touch never both
// claim a point. A null point is in no rectangle.
bool contains(const Rect& r, const Point* p) {
  return p != nullptr && p->x >= r.left && p->x < r.right && p->y >= r.top && p->y < r.bottom;
}

// One drawing pass: fonts are made from the edited description on the
// screen's resolution and given back at the end.
class Painter {
 public:
  Painter(DcHandle dc, const TextStyleEditor& ed, const Point* hit) : dc_(dc), ed_(ed), hit_(hit) {}
  // The dc's first font goes back before the fonts are returned, so that none is given up while
  // still selected.
  ~Painter() {
    SelectObject(dc_, oldFont_);
    for (GdiHandle font : fonts_) {
      if (font != 0) DeleteFontCached(font);
    }
  }

  // A style's font is made when first needed and kept in fonts_ for the rest of the pass, so
  // running() can change style at each word without making fonts again.
  void use(int style) {
    const FontSetDescription& d = ed_.edited;
    if (fonts_[style] == 0) {
      LogFont font;
      UnpackLogFont(d.fonts[style], &font);
      // The stored sizes are in twips, while the font must be asked for in pixels.
      font.height = TwipsToPixelsY(font.height, 0);
      font.width = TwipsToPixelsX(font.width, 0);
      fonts_[style] = CreateFontIndirectCached(font);
    }
    const GdiHandle old = SelectObject(dc_, fonts_[style]);
    // Only the first call gets the dc's own font back; later calls get one of this painter's
    // fonts, which must not be restored at the end.
    if (oldFont_ == 0) oldFont_ = old;
    SetTextColor(dc_, d.textColours[style]);
    SetBkColor(dc_, d.backgrounds[style] == kNoOwnBackground ? 0xFFFFFF : d.backgrounds[style]);
    SetBkMode(dc_, kOpaque);
  }

  // Draws text in style inside area (centred); returns whether a hit test
  // found it.
  bool centred(int style, const std::u16string& text, Rect area) {
    use(style);
    Rect measured = area;
    // This call draws nothing; it only sets measured to the size of the text in the font just
    // selected.
    DrawText(dc_, text, &measured, kDtCalcRect | kDtSingleLine | kDtNoPrefix);
    const int w = measured.width();
    const int h = measured.height();
    // In an area 100 wide, a text 40 wide starts 30 from the left. A text 140 wide starts at -20
    // and so sticks out equally on both sides.
    Rect placed{area.left + (area.width() - w) / 2, area.top + (area.height() - h) / 2, 0, 0};
    placed.right = placed.left + w;
    placed.bottom = placed.top + h;
    if (hit_ != nullptr) return contains(placed, hit_);
    DrawText(dc_, text, &placed, kDtSingleLine | kDtNoPrefix);
    return false;
  }

  // Running text: words wrapped at the right edge; '!' switches to style
  // 0, '*' to style 2, and other characters to style 1. The hit word's
  // style, or -1.
  int running(const std::u16string& text, Rect area) {
    int x = area.left;
    int y = area.top;
    int lineHeight = 0;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && text[i] == u' ') ++i;
      if (i >= text.size()) break;
      int style = kStyleNormal;
      // The mark is skipped, not drawn, and holds for one word only, since style starts as normal
      // again at the next word.
      if (text[i] == u'!' || text[i] == u'*') {
        style = text[i] == u'!' ? kStyleCaptions : kStyleIndexed;
        ++i;
      }
      // After the last word find gives npos, which min turns into the length of the text.
      const size_t end = std::min(text.find(u' ', i), text.size());
      // The blank is measured and drawn with its word, so the gap has the word's background and a
      // click in it counts as a hit on that word.
      const std::u16string word = text.substr(i, end - i) + u" ";
      i = end;
      use(style);
      Size size;
      GetTextExtentPoint32(dc_, word, &size);
      // With an area from 0 to 100 and x at 70, a word 40 wide would end at 110 and moves to the
      // next line; one ending exactly at 100 stays. A word already at the left edge is not moved,
      // however wide it is.
      if (x > area.left && x + size.cx > area.right) {
        x = area.left;
        y += lineHeight;
        lineHeight = 0;
      }
      Rect placed{x, y, x + size.cx, y + size.cy};
      if (hit_ != nullptr) {
        if (contains(placed, hit_)) return style;
      } else {
        DrawText(dc_, word, &placed, kDtSingleLine | kDtNoPrefix);
      }
      x += size.cx;
      // The tallest word sets the step to the next line, because the styles in one line can differ
      // in size.
      lineHeight = std::max(lineHeight, size.cy);
    }
    return -1;
  }

  void frame(const Rect& r, int pixels, ColorRef colour, ColorRef fill) {
    if (hit_ != nullptr) return;
    GdiHandle inside = CreateSolidBrush(fill == kNoOwnBackground ? 0xFFFFFF : fill);
    FillRect(dc_, r, inside);
    DeleteObject(inside);
    GdiHandle edge = CreateSolidBrush(colour);
    // The border grows inward: with 3 pixels, a side from 0 to 50 is framed at 0 to 50, 1 to 49
    // and 2 to 48.
    for (int i = 0; i < pixels; ++i) {
      FrameRect(dc_, Rect{r.left + i, r.top + i, r.right - i, r.bottom - i}, edge);
    }
    DeleteObject(edge);
  }

 private:
  DcHandle dc_;
  const TextStyleEditor& ed_;
  const Point* hit_;
  GdiHandle fonts_[kFontSetStyles] = {};
  GdiHandle oldFont_ = 0;
};

// When drawing, no part reports a hit, so all three are reached; in a hit test the first part that
// holds the point ends the search.
int drawFieldItem(Painter& p, const TextStyleEditor& ed, Rect area) {
  const FontSetDescription& d = ed.edited;
  // An area 90 high gives the caption 0 to 30, the box 30 to 75 and the extra text 75 to 90.
  const int third = area.height() / 3;
  if (p.centred(kStyleCaptions, StyleUiText(kFixedText),
                Rect{area.left, area.top, area.right, area.top + third})) {
    return kStyleCaptions;
  }
  // A line that rounds to 0 pixels is still shown 1 pixel wide.
  const int line = std::max(1, TwipsToPixelsY(d.lineWidth, 0));
  Rect box{area.left + 8, area.top + third, area.right - 8, area.bottom - third / 2};
  p.frame(box, line, d.textColours[kStyleCaptions], d.backgrounds[kStyleNormal]);
  const int found =
      p.running(StyleUiText(ed.imageFields ? kImageFieldText : kFieldText),
                Rect{box.left + line + 2, box.top + line + 1, box.right - line - 2, box.bottom});
  if (found >= 0) return found;
  if (p.centred(kStyleExtraText, StyleUiText(kExtraText),
                Rect{area.left, box.bottom, area.right, area.bottom})) {
    return kStyleExtraText;
  }
  return -1;
}

int drawKind(Painter& p, const TextStyleEditor& ed, Rect area) {
  const FontSetDescription& d = ed.edited;
  switch (ed.kind) {
    case kStyleKindFieldItem:
      return drawFieldItem(p, ed, area);
    case kStyleKindText:
      return p.centred(0, StyleUiText(kFixedText),
                       Rect{area.left, area.top, area.right, area.top + area.height() / 3})
                 ? 0
                 : -1;
    // This sample has no text, so a click on it never selects a font. In an area of 200 by 100 the
    // frame runs from 50 to 150 and from 25 to 75.
    case kStyleKindLine: {
      const int line = std::max(1, TwipsToPixelsY(d.lineWidth, 0));
      p.frame(Rect{area.left + area.width() / 4, area.top + area.height() / 4,
                   area.right - area.width() / 4, area.bottom - area.height() / 4},
              line, d.textColours[0], d.backgrounds[0]);
      return -1;
    }
    case kStyleKindCaptioned: {
      Rect box{area.left + 8, area.top + area.height() / 4, area.right - 8, area.bottom - 4};
      p.frame(box, 1, d.textColours[0], d.backgrounds[1]);
      return p.running(StyleUiText(kFieldText),
                       Rect{box.left + 3, box.top + 2, box.right - 3, box.bottom});
    }
    case kStyleKindMergeBlock:
      return p.running(StyleUiText(kMergeText), Rect{area.left + 8, area.top + area.height() / 4,
                                                     area.right - 8, area.bottom});
    default:
      return -1;
  }
}

LResult previewProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  auto* ed = reinterpret_cast<TextStyleEditor*>(GetWindowData(window, 0));
  switch (message) {
    case kMsgNcCreate:
      // The tab stop is removed whatever style the window was made with. The message must still
      // reach the default procedure, whose answer lets the creation go on.
      SetWindowLongPtr(window, kGwlStyle,
                       GetWindowLongPtr(window, kGwlStyle) & ~static_cast<intptr_t>(kWsTabStop));
      break;
    case kMsgPaint: {
      PaintInfo info;
      DcHandle dc = BeginPaint(window, &info);
      if (dc == 0) return 0;
      Rect client;
      GetClientRect(window, &client);
      if (ed != nullptr) {
        DrawStylePreview(dc, client, *ed, nullptr);
      } else {
        FillRect(dc, client, GetSysColorBrush(kColorWindow));
      }
      EndPaint(window, &info);
      return 0;
    }
    case kMsgLButtonDown: {
      if (ed == nullptr) return 0;
      Rect client;
      GetClientRect(window, &client);
      // The halves are signed 16-bit values: 0xFFFF must become -1, not 65535.
      const Point at{static_cast<int16_t>(LowWord(lParam)), static_cast<int16_t>(HighWord(lParam))};
      // A hit test needs a dc as well, because the places of the words depend on text measured in
      // it.
      DcHandle dc = GetDC(window);
      const int font = DrawStylePreview(dc, client, *ed, &at);
      ReleaseDC(window, dc);
      if (font >= 0) SendMessage(GetParent(window), kMsgPreviewHit, static_cast<WParam>(font), 0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

int DrawStylePreview(DcHandle dc, const Rect& area, const TextStyleEditor& ed, const Point* hit) {
  Painter painter(dc, ed, hit);
  const FontSetDescription& d = ed.edited;
  // The outermost pixel is left to the window frame, which is drawn last.
  const Rect inside{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
  if (hit == nullptr) {
    GdiHandle back =
        CreateSolidBrush(d.backgrounds[0] == kNoOwnBackground ? 0xFFFFFF : d.backgrounds[0]);
    FillRect(dc, inside, back);
    DeleteObject(back);
  }
  const int found = drawKind(painter, ed, inside);
  if (hit == nullptr) FrameRect(dc, area, GetSysColorBrush(kColorWindowFrame));
  return found;
}

int RegisterStylePreviewClass() {
  static bool done = false;
  return RegisterControlClassOnce(&done, kStylePreviewClass, previewProc);
}

}  // namespace norvane
