// The "Preview printed output" dialog and its page canvas (PrintDialogs.h).

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/PrintCommands.h"
#include "Client/Program/Source/formats/PrinterDC.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/formats/RealPrintCommand.h"
#include "Client/Program/Source/formats/RecordLines.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/windows/PrintDialogs.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {

namespace {

// Has to match the class name that the dialog template gives control 122, or the canvas cannot be
// created.
constexpr const char* kPreviewClass = "NorvanePreview";
// The canvas hands the focus back to the dialog.
constexpr std::uint32_t kMsgPreviewFocusBack = 1098;

// The paper outside the printable area: a grey 8 x 8 dot pattern.
GdiHandle CreatePaperPattern() {
  // Rows of a monochrome bitmap are padded to 16 bits, so row y starts at byte 2 * y and the odd
  // bytes are padding. 0xAA and 0x55 are opposite bit patterns, and alternating them gives a
  // checkerboard.
  uint8_t bits[16] = {};
  for (int y = 0; y < 8; ++y) bits[2 * y] = y % 2 == 0 ? 0xAA : 0x55;
  const GdiHandle pattern = CreateBitmap(8, 8, 1, 1, bits, sizeof bits);
  const GdiHandle brush = CreatePatternBrush(pattern);
  // The brush keeps its own copy of the pattern, so the bitmap can go at once.
  DeleteObject(pattern);
  return brush;
}

class PreviewDialog;
PreviewDialog* g_preview = nullptr;  // the one preview shown (the dialog is modal)

LResult PreviewCanvasProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

// Draws one page of the job at a time into the canvas. begin() must succeed before the dialog is
// shown, as it fills the page metrics and makes the fonts, the record source and the renderer.
// paint() then draws page_ with the records at hand; when missing ones arrive, recordsCame()
// invalidates their places and the next paint fills them in. Drawing a page is also what makes the
// start of the next one known, and that enables "Next page".
class PreviewDialog final : public DialogObject {
 public:
  explicit PreviewDialog(PrintRun* run) : run_(run) {}
  ~PreviewDialog() override {
    // The renderer was given the fonts, the printer context and target_, so it goes first; the
    // context goes after the fonts that were created on it.
    renderer_.reset();
    source_.reset();
    FontSet::release(fonts_);
    if (context_ != nullptr) context_->release();
    if (paper_ != 0) DeleteObject(paper_);
  }

  // The job on the shared information context: 0, or its failure.
  int32_t begin() {
    PrintSpecification& spec = run_->spec;
    context_ = PrinterDC::getSharedPrinterIC(
        PrinterLibrary::nameOrDefault(spec.printerName.c_str()).c_str(), spec.devMode);
    // An early return may leave some members set; the destructor frees whatever was made so far.
    if (context_ == nullptr || context_->hdc() == 0) return formats::PrintingFailure();
    const DcHandle ic = context_->hdc();
    // Writes the printer's page metrics into the run's own specification, which the mapping,
    // painting and label code below read.
    computePageMetrics(ic, &run_->format->fontSet(), &spec, false);
    // Must come before the record source, because recordsPerPage measures lines with these fonts.
    fonts_ = CreatePrintFontSet(ic, &run_->format->fontSet(), spec);
    if (fonts_ == nullptr) return E_OUTOFMEMORY;
    // Works on a copy, so that the mode settled here does not replace the "chosen" mode in the
    // caller's run.
    formats::PrintRequest request = run_->request;
    if (request.printMode == formats::kPrintModeChosen) request.printMode = CurrentPrintMode();
    // The records of a whole page stay at hand, so that drawing it again
    // when a record comes finds the ones before it.
    source_ = std::make_unique<formats::RecordSetSource>(
        run_->format, request.recordSet, request.database, request.end(), recordsPerPage(spec) + 5);
    // Nothing waits: a record on the way is drawn when it comes, and with
    // it its pictures, which come whole before it is drawn.
    source_->setArrivalHandler([this] { recordsCame(); });
    source_->setLoadPictures(!request.suppressImages);
    // The renderer measures on the printer's information context; paint() lends its surface the
    // canvas's DC for the actual drawing.
    renderer_ = std::make_unique<formats::PageRenderer>(spec, request, fonts_, ic, &target_);
    return renderer_->begin();
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    // Stored on every message, since layout() and the other helpers find the controls through it.
    window = dialog;
    if (message == kMsgInitDialog) {
      Rect area;
      if (!GetWorkArea(&area)) {
        const int border = GetSystemMetrics(kSmCxBorder);
        // Without a work area the screen less a small margin is used: with a border of 1 on a 1920
        // x 1080 screen this is 2, 2 to 1918, 1078.
        area = {2 * border, 2 * border, GetSystemMetrics(kSmCxScreen) - 2 * border,
                GetSystemMetrics(kSmCyScreen) - 2 * border};
      }
      // The window manager's title bar comes on top of the dialog's height.
      const int caption = GetSystemMetrics(kSmCyCaption);
      MoveWindow(dialog, area.left, area.top, area.right - area.left,
                 area.bottom - area.top - caption, false);
      // The print button stays visible without the right to print, but cannot be pressed.
      EnableWindow(GetDlgItem(dialog, kIdOk), run_->mayPrint);
      layout();
      updateNextPage();
      return 1;
    }
    if (message == kMsgSize) {
      layout();
      return 0;
    }
    if (message == kMsgMouseMove) {
      hover(GetDlgItem(dialog, kPreviewCanvas), -1);  // the mouse is off the canvas
      return 0;
    }
    if (message == kMsgPreviewFocusBack) {
      const WindowHandle next = GetDlgItem(dialog, kPreviewNextPage);
      SetFocus(IsWindowEnabled(next) ? next : GetDlgItem(dialog, kIdCancel));
      return 1;
    }
    if (message != kMsgCommand || HighWord(wParam) != kBnClicked) return 0;
    switch (LowWord(wParam)) {
      case kIdOk:
        EndDialog(dialog, 1);
        return 1;
      case kIdCancel:
        EndDialog(dialog, 0);
        return 1;
      case kPreviewNextPage:
        nextPage();
        return 1;
      case kPreviewFullSize:
        fullSize_ = SendDlgItemMessage(dialog, kPreviewFullSize, kBmGetCheck, 0, 0) == 1;
        // mapPage subtracts the scroll offsets in both views, so old ones would shift a page that
        // has just been fitted to the window.
        scrollX_ = scrollY_ = 0;
        layout();
        return 1;
      default:
        return 0;
    }
  }

  // The page's size on the screen as it is shown now.
  formats::PreviewSize pageSize() const {
    DcHandle screen = GetDC(0);
    const int dpiX = GetDeviceCaps(screen, kLogPixelsX);
    const int dpiY = GetDeviceCaps(screen, kLogPixelsY);
    ReleaseDC(0, screen);
    return formats::PreviewFullSize(run_->spec, dpiX, dpiY);
  }

  // How many records a page may hold, as far as its layout tells.
  int recordsPerPage(const PrintSpecification& spec) const {
    // The counts may be negative or zero: the sign is dropped and zero counts as one. Three by
    // seven labels give 21.
    const int labels = std::max(1, std::abs(spec.across)) * std::max(1, std::abs(spec.down));
    int perLabel = 1;
    if (!spec.onePerPage) {
      const int line =
          std::max(1, formats::RecordLineHeight(fonts_)) * std::max(1, spec.formatLines);
      perLabel = std::clamp(labelTextHeight(spec) / line + 1, 1, 100);
    }
    // The cap keeps the ring of records to a bounded size however small the labels are; begin()
    // adds five to it.
    return std::min(labels * perLabel, 2000);
  }

  // Records the page waited for have come: their places are drawn again.
  void recordsCame() {
    const WindowHandle canvas = GetDlgItem(window, kPreviewCanvas);
    if (canvas == 0) return;
    std::vector<Rect> rects = target_.invalidRegion();
    // With no places noted there is nothing to narrow the redraw to, so the whole canvas is drawn
    // again.
    if (rects.empty()) {
      InvalidateRect(canvas, nullptr, false);
      return;
    }
    onMappedCanvas(canvas, [&](DcHandle dc) {
      // The places are in printer pixels and InvalidateRect wants canvas pixels. Scaling down
      // rounds, so right and bottom grow by one pixel to keep the edge of a place inside.
      for (Rect& rect : rects) {
        Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
        LPtoDP(dc, corners, 2);
        rect = {corners[0].x, corners[0].y, corners[1].x + 1, corners[1].y + 1};
      }
    });
    // Done one place at a time, without erasing the background, so the rest of the page is not
    // redrawn and does not flicker.
    for (const Rect& rect : rects) InvalidateRect(canvas, &rect, false);
  }

  void paint(WindowHandle canvas) {
    PaintInfo info;
    // BeginPaint clips to the invalid area, so drawing the whole page below changes only the
    // places that were invalidated.
    const DcHandle dc = BeginPaint(canvas, &info);
    Rect client;
    GetClientRect(canvas, &client);
    FillRect(dc, client, GetStockObject(kGrayBrush));
    const PrintSpecification& spec = run_->spec;
    const formats::PreviewPlace place = placeIn(client);
    hovered_ = -1;
    if (place.width > 0 && renderer_) {
      SaveDC(dc);
      mapPage(dc, place);
      // The pattern keeps its 8-pixel cells in step with the page as it scrolls.
      SetBrushOrgEx(dc, (place.left - scrollX_) & 7, (place.top - scrollY_) & 7, nullptr);
      // Made at the first paint and kept for the dialog's life. If it cannot be made, the fill
      // below uses plain light grey.
      if (paper_ == 0) paper_ = CreatePaperPattern();
      // The paper outside the printable area, then the printable area.
      const ColorRef text = SetTextColor(dc, Rgb(128, 128, 128));
      // A monochrome pattern brush takes its two colours from the DC's text and background
      // colours, so they are set for this one fill and then put back.
      const ColorRef back = SetBkColor(dc, Rgb(255, 255, 255));
      // The origin is the corner of the printable area, so the paper starts at minus the offsets:
      // with an offset of 50 and a width of 2480 it runs from -50 to 2430.
      FillRect(dc,
               {-spec.offsetX, -spec.offsetY, spec.physicalWidth - spec.offsetX,
                spec.physicalHeight - spec.offsetY},
               paper_ != 0 ? paper_ : GetStockObject(kLtGrayBrush));
      SetTextColor(dc, text);
      SetBkColor(dc, back);
      // Millimetres become printer pixels as mm * dpi / 25.4, kept in integers: 200 mm at 300 dpi
      // is 600000 / 254 = 2362.
      FillRect(
          dc,
          {0, 0, spec.horzSizeMm * spec.dpiX * 10 / 254, spec.vertSizeMm * spec.dpiY * 10 / 254},
          GetStockObject(kWhiteBrush));
      // The surface has this DC on loan only; it is set back to 0 below, because the DC is no
      // longer valid after EndPaint.
      renderer_->surface()->setOutputDC(dc);
      renderer_->surface()->resetStyle();
      // Clears the places noted by the last drawing. It has to precede drawPage, which notes the
      // ones still missing; clearing afterwards would lose them.
      target_.validate();
      // requested_ starts at 0 and pages at 1, so the first paint of page 1 asks for its records
      // and later paints of the same page do not ask again.
      if (requested_ < page_) {
        // A page drawn the first time asks for the records it may hold at once.
        requested_ = page_;
        source_->requestAhead(renderer_->pageStartRecord(page_), recordsPerPage(spec));
      }
      (void)renderer_->drawPage(page_, source_.get());
      renderer_->surface()->setOutputDC(0);
      renderer_->surface()->resetStyle();
      RestoreDC(dc, -1);
    }
    EndPaint(canvas, &info);
    // Comes after the drawing, since only then may the start of the next page have become known.
    updateNextPage();
  }

  uint32_t page() const { return page_; }

  // The mouse at (x, y) of the canvas: with two or more labels a page, the
  // label under it is shown inverted while the preview is active.
  void mouseAt(WindowHandle canvas, int x, int y) {
    const PrintSpecification& spec = run_->spec;
    const int labels = std::abs(spec.across) * std::abs(spec.down);
    if (labels < 2 || GetActiveWindow() != window) {
      hover(canvas, -1);
      return;
    }
    // The same mapping as in paint(), run backwards, turns the mouse position into printer pixels,
    // the unit of the label boxes.
    Point point{x, y};
    onMappedCanvas(canvas, [&](DcHandle dc) { DPtoLP(dc, &point, 1); });
    hover(canvas, formats::PreviewLabelAt(spec, point.x, point.y));
  }

 private:
  formats::PreviewPlace placeIn(const Rect& client) const {
    const formats::PreviewSize full = pageSize();
    // At full size the page starts at the canvas's corner without a margin, and the scroll offsets
    // move it.
    if (fullSize_) return {0, 0, full.width, full.height};
    // The page is fitted into the canvas less a margin on each side and then moved in by that
    // margin: with a border of 1 and a client 604 wide, 600 are available and the page shifts by
    // 2.
    const int border = 2 * GetSystemMetrics(kSmCxBorder);
    formats::PreviewPlace place = formats::PreviewFitPlace(
        full, client.right - client.left - 2 * border, client.bottom - client.top - 2 * border);
    place.left += border;
    place.top += border;
    return place;
  }
  // The printer pixels of the printable area onto the page's place.
  void mapPage(DcHandle dc, const formats::PreviewPlace& place) const {
    const PrintSpecification& spec = run_->spec;
    SetMapMode(dc, kMmAnisotropic);
    // The whole paper is stretched over the place on the canvas: 2480 printer pixels on 620 screen
    // pixels make four to one. The lower limit of 1 keeps an extent from being zero.
    SetWindowExtEx(dc, std::max(1, spec.physicalWidth), std::max(1, spec.physicalHeight), nullptr);
    SetViewportExtEx(dc, std::max(1, place.width), std::max(1, place.height), nullptr);
    // Ties the paper's corner, at minus the offsets, to the corner of the place, which leaves
    // logical 0, 0 at the printable area.
    SetWindowOrgEx(dc, -spec.offsetX, -spec.offsetY, nullptr);
    SetViewportOrgEx(dc, place.left - scrollX_, place.top - scrollY_, nullptr);
  }
  // Runs use on the canvas's DC mapped as its page is painted.
  template <typename Use>
  void onMappedCanvas(WindowHandle canvas, Use use) const {
    Rect client;
    GetClientRect(canvas, &client);
    const DcHandle dc = GetDC(canvas);
    SaveDC(dc);
    mapPage(dc, placeIn(client));
    use(dc);
    RestoreDC(dc, -1);
    ReleaseDC(canvas, dc);
  }
  // Inverts label (its whole box) in place of the one inverted now.
  void hover(WindowHandle canvas, int label) {
    // Moving within one label must not invert it again, as that would switch the highlight off.
    if (label == hovered_) return;
    onMappedCanvas(canvas, [&](DcHandle dc) {
      // While this switch is on, labelTextRect gives the whole box of a label. It is shared state
      // that other label code reads too, so it is switched off again at once.
      SetRawLabelRects(true);
      // Inverting twice restores the pixels, so the old label is inverted back and the new one
      // inverted. A -1 on either side is skipped.
      for (int n : {hovered_, label}) {
        if (n < 0) continue;
        const LabelRect box = labelTextRect(run_->spec, n);
        InvertRect(dc, {box.left, box.top, box.right, box.bottom});
      }
      SetRawLabelRects(false);
    });
    hovered_ = label;
  }
  void layout() {
    Rect client;
    GetClientRect(window, &client);
    Rect button;
    // The print button's size serves all four buttons, stacked at the right edge. In a client 800
    // wide with a button of 90 and a frame of 3, the column starts at 707 and the canvas runs from
    // 3 to 704.
    GetWindowRect(GetDlgItem(window, kIdOk), &button);
    const int width = button.right - button.left;
    const int height = button.bottom - button.top;
    const int frame = GetSystemMetrics(kSmCxDlgFrame);
    const int left = client.right - width - frame;
    int y = frame;
    for (int id : {int(kIdOk), kPreviewNextPage, int(kIdCancel), kPreviewFullSize}) {
      MoveWindow(GetDlgItem(window, id), left, y, width, height, true);
      y += height + frame;
    }
    const WindowHandle canvas = GetDlgItem(window, kPreviewCanvas);
    MoveWindow(canvas, frame, frame, std::max(1, left - 2 * frame),
               std::max(1, client.bottom - 2 * frame), true);
    const formats::PreviewSize full = pageSize();
    Rect area;
    GetClientRect(canvas, &area);
    // The range is what the page exceeds the canvas by: a page 800 wide in an area of 600 scrolls
    // from 0 to 200. A range of 0 to 0, as in the fitted view, hides the bar. The canvas must have
    // its new size before this.
    SetScrollRange(canvas, kSbHorz, 0,
                   fullSize_ ? std::max(0, full.width - (area.right - area.left)) : 0, false);
    SetScrollRange(canvas, kSbVert, 0,
                   fullSize_ ? std::max(0, full.height - (area.bottom - area.top)) : 0, false);
    InvalidateRect(canvas, nullptr, true);
  }
  void updateNextPage() {
    const bool more = renderer_ && renderer_->pageStartKnown(page_ + 1);
    const WindowHandle next = GetDlgItem(window, kPreviewNextPage);
    // The focus moves before the button is disabled, since a disabled window that keeps the focus
    // swallows the keys.
    if (!more && GetFocus() == next) SetFocus(GetDlgItem(window, kIdCancel));
    EnableWindow(next, more);
  }
  void nextPage() {
    // Checked again here and not left to the button's state: page_ must not go past a page whose
    // start is known.
    if (!renderer_ || !renderer_->pageStartKnown(page_ + 1)) return;
    ++page_;
    scrollX_ = scrollY_ = 0;
    InvalidateRect(GetDlgItem(window, kPreviewCanvas), nullptr, true);
    updateNextPage();
  }

 public:
  void scroll(WindowHandle canvas, int bar, int code, int position) {
    int minimum = 0, maximum = 0;
    GetScrollRange(canvas, bar, &minimum, &maximum);
    // A reference to the offset of the bar in use, so the steps below serve both directions.
    int& value = bar == kSbHorz ? scrollX_ : scrollY_;
    Rect area;
    GetClientRect(canvas, &area);
    const int pageStep = bar == kSbHorz ? area.right - area.left : area.bottom - area.top;
    const int lineStep =
        formats::PreviewScrollLine(GetSystemMetrics(bar == kSbHorz ? kSmCyHScroll : kSmCxVScroll));
    // The horizontal and vertical codes share the same values (line left is line up, and so on),
    // so one switch is enough.
    switch (static_cast<std::uint32_t>(code)) {
      case kSbLineLeft:
        value -= lineStep;
        break;
      case kSbLineRight:
        value += lineStep;
        break;
      case kSbPageLeft:
        value -= pageStep;
        break;
      case kSbPageRight:
        value += pageStep;
        break;
      case kSbThumbTrack:
      case kSbThumbPosition:
        value = position;
        break;
      case kSbLeft:
        value = minimum;
        break;
      case kSbRight:
        value = maximum;
        break;
      default:
        // Other codes, such as the end of a scroll, change nothing and cause no redraw.
        return;
    }
    // Holds the offset within the bar's range; in the fitted view that range is 0 to 0, which pins
    // it at 0.
    value = std::clamp(value, minimum, maximum);
    SetScrollPos(canvas, bar, value, true);
    InvalidateRect(canvas, nullptr, true);
  }

 private:
  // Borrowed from the caller, who must keep it until the preview has closed.
  PrintRun* run_;
  PrinterDC* context_ = nullptr;
  FontSet* fonts_ = nullptr;
  GdiHandle paper_ = 0;
  // Declared before renderer_, which holds a pointer to it, so that it is destroyed later.
  formats::PreviewPageTarget target_;
  std::unique_ptr<formats::RecordSetSource> source_;
  std::unique_ptr<formats::PageRenderer> renderer_;
  uint32_t page_ = 1;
  uint32_t requested_ = 0;  // the last page whose records were asked for together
  bool fullSize_ = false;
  int scrollX_ = 0;
  int scrollY_ = 0;
  int hovered_ = -1;  // the label shown inverted, -1 for none
};

// The canvas keeps no state of its own and passes its messages on to the preview in g_preview.
// With no preview, painting falls to DefWindowProc, which validates the area; otherwise the paint
// message would keep coming back.
LResult PreviewCanvasProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  switch (message) {
    case kMsgPaint:
      if (g_preview != nullptr) {
        g_preview->paint(window);
        return 0;
      }
      break;
    case kMsgMouseMove:
      if (g_preview != nullptr) {
        // The coordinates are signed 16-bit halves of lParam, so the casts keep a negative one
        // negative.
        g_preview->mouseAt(window, static_cast<int16_t>(LowWord(static_cast<WParam>(lParam))),
                           static_cast<int16_t>(HighWord(static_cast<WParam>(lParam))));
      }
      return 0;
    case kMsgSetFocus:
      // Posted and not sent, so that this change of focus is finished before the dialog moves the
      // focus on.
      PostLocalMessage(GetParent(window), kMsgPreviewFocusBack, 0, 0);
      return 0;
    case kMsgHScroll:
    case kMsgVScroll:
      if (g_preview != nullptr) {
        g_preview->scroll(window, message == kMsgHScroll ? kSbHorz : kSbVert, LowWord(wParam),
                          static_cast<int16_t>(HighWord(wParam)));
      }
      return 0;
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void RegisterPreviewCanvas() {
  // A static local is initialised once, so later previews do not register the class again.
  static const bool registered = [] {
    (void)RegisterClass(WindowClass{kPreviewClass, PreviewCanvasProc, 1});
    return true;
  }();
  (void)registered;
}

}  // namespace

int RunPreview(PrintRun* run, WindowHandle owner) {
  RegisterPreviewCanvas();
  HelpContextScope help(kPreviewHelpContext);
  PreviewDialog dialog(run);
  // A failed start returns before g_preview is set and before a window is shown; the destructor
  // cleans up.
  if (dialog.begin() < 0) return -1;
  // The previous pointer is put back afterwards, so that g_preview does not keep pointing at this
  // local dialog.
  PreviewDialog* outer = g_preview;
  g_preview = &dialog;
  const intptr_t answer = DoModalDialogObjectW(kPreviewDialogId, owner, &dialog);
  g_preview = outer;
  // Any answer but 1 becomes 0, so that -1 keeps its one meaning: the job could not begin.
  return answer == 1 ? 1 : 0;
}

}  // namespace norvane::windows
