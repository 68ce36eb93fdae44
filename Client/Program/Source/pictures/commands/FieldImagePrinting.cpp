/*
 * Prints a range of a field's pictures as one print job, and runs the dialog that chooses the
 * range and the printer. PrintImages turns the dialog's 1-based pages into 0-based positions and
 * passes them to PrintFieldImages, which owns the printer context from its creation to DeleteDC.
 * For each picture the loop compares the scales of both orientations, turns the page if needed,
 * then starts, draws and ends it. FitOnPage does the arithmetic for both the comparison and the
 * drawing, so the two agree.
 */
#include "Client/Program/Source/pictures/commands/FieldImagePrinting.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureDrawing.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/ImageRunProgress.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/PrintDialog.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {

namespace {

// The page-ending errors' messages are 4096 plus the (negative) code.
constexpr std::uint32_t kPageErrorTexts = 4096;
constexpr double kClearlyLarger = 1.05;
constexpr std::uint32_t kPrintingImagesCaption = 469;

// The printer the dialog chose last, kept for the process.
struct KeptPrinter {
  std::string name;
  std::vector<std::uint8_t> devMode;
};
// The function's static lives until the process ends, so the next dialog can start with this
// printer and its settings.
KeptPrinter& Kept() {
  static KeptPrinter kept;
  return kept;
}

// The scale is kept as a fraction of integers, so a picture that fits keeps exactly 1/1 and the
// drawn size is rounded just once.
struct PageFit {
  std::int64_t numerator = 1;
  std::int64_t denominator = 1;
  std::int64_t width = 0;  // the picture's physical size in device pixels
  std::int64_t height = 0;
  std::int64_t pageWidth = 0;
  std::int64_t pageHeight = 0;
};

// Resolutions are in quarter dots per inch, so 96 dpi is 384. A picture without a resolution takes
// that of the screen.
int ResolutionOr(int quarterDots, bool vertical) {
  return quarterDots > 0 ? quarterDots : RIMAGE::ScreenResolution(vertical);
}

// The scale of a picture on the page; false when it cannot be computed.
bool FitOnPage(const RIMAGE* picture, DcHandle dc, bool swapAxes, PageFit* fit) {
  if (picture == nullptr) return false;
  std::int64_t pageWidth = GetDeviceCaps(dc, kHorzRes);
  std::int64_t pageHeight = GetDeviceCaps(dc, kVertRes);
  std::int64_t dotsX = GetDeviceCaps(dc, kLogPixelsX);
  std::int64_t dotsY = GetDeviceCaps(dc, kLogPixelsY);
  // The dots per inch change places with the page's sides, since a turned page also exchanges the
  // printer's two resolutions.
  if (swapAxes) std::swap(pageWidth, pageHeight), std::swap(dotsX, dotsY);
  const std::int64_t resolutionX = ResolutionOr(picture->resolutionX(), false);
  const std::int64_t resolutionY = ResolutionOr(picture->resolutionY(), true);
  if (pageWidth <= 0 || pageHeight <= 0 || resolutionX <= 0 || resolutionY <= 0) return false;
  // The factor 4 cancels the quarter dots: 1920 pixels at 384 on a 100 dpi printer give 100 * 1920
  // * 4 / 384 = 2000 device pixels, or 20 inches.
  fit->width = dotsX * picture->width() * 4 / resolutionX;
  fit->height = dotsY * picture->height() * 4 / resolutionY;
  if (fit->width <= 0 || fit->height <= 0) return false;
  fit->pageWidth = pageWidth;
  fit->pageHeight = pageHeight;
  if (fit->width > pageWidth) fit->numerator = pageWidth, fit->denominator = fit->width;
  // The height is tested at the scale the width already asked for. If it is still too tall, the
  // height's ratio is the smaller one and the width fits too. A picture of 1000 x 3000 on a page
  // of 800 x 1100 first gets 800/1000, is then 2400 high, and ends with 1100/3000.
  if (fit->height * fit->numerator / fit->denominator > pageHeight) {
    fit->numerator = pageHeight;
    fit->denominator = fit->height;
  }
  return true;
}

// The printer settings decide when they are long enough and mark their orientation field as set;
// otherwise the physical width and height of the page do. The 16-bit fields are read low byte
// first.
bool IsLandscape(const std::vector<std::uint8_t>& devMode, DcHandle dc) {
  if (devMode.size() >= static_cast<std::size_t>(kDmOrientationAt + 2)) {
    const std::uint32_t fields = devMode[kDmFieldsAt] | (devMode[kDmFieldsAt + 1] << 8);
    if ((fields & kDmOrientation) != 0) {
      return (devMode[kDmOrientationAt] | (devMode[kDmOrientationAt + 1] << 8)) ==
             kDmOrientLandscape;
    }
  }
  return GetDeviceCaps(dc, kHorzSize) > GetDeviceCaps(dc, kVertSize);
}

// The settings block names the orientation as its one valid field, so no other printer setting is
// given in it.
bool TurnPage(DcHandle dc, bool landscape) {
  std::vector<std::uint8_t> block(kDevModePublicSize, 0);
  block[kDmSpecVersionAt] = 0x01;
  block[kDmSpecVersionAt + 1] = 0x04;
  block[kDmSizeAt] = static_cast<std::uint8_t>(kDevModePublicSize);
  block[kDmFieldsAt] = static_cast<std::uint8_t>(kDmOrientation);
  block[kDmOrientationAt] =
      static_cast<std::uint8_t>(landscape ? kDmOrientLandscape : kDmOrientPortrait);
  return ResetDC(dc, block.data()) != 0;
}

void ShowPageError(WindowHandle owner, int code) {
  // Codes from -5 to -1 have a message of their own, and 0 or anything else is shown as the
  // general error. The unsigned sum wraps to the right number: code -3 gives 4096 - 3 = 4093.
  if (code >= 0 || code < -5) code = kSpError;
  MessageBoxRes(owner, kPageErrorTexts + static_cast<std::uint32_t>(code), kPrintingRecordsCaption,
                kMbIconHand | kMbTaskModal);
}

}  // namespace

double PrintScale(const RIMAGE* picture, DcHandle dc, bool swapAxes) {
  PageFit fit;
  if (!FitOnPage(picture, dc, swapAxes, &fit)) return 0;
  return static_cast<double>(fit.numerator) / static_cast<double>(fit.denominator);
}

int DrawImageOnPage(DcHandle dc, RIMAGE* picture) {
  PageFit fit;
  if (picture == nullptr) return 0;
  // Without a computable scale nothing is drawn, but the result is still 1 because there was a
  // picture.
  if (!FitOnPage(picture, dc, false, &fit)) return 1;
  const std::int64_t width = fit.width * fit.numerator / fit.denominator;
  const std::int64_t height = fit.height * fit.numerator / fit.denominator;
  // The scaled picture is no larger than the page, so the margins are not negative. A width of 400
  // on a page of 826 leaves 213 on the left.
  const int left = static_cast<int>((fit.pageWidth - width) / 2);
  const int top = static_cast<int>((fit.pageHeight - height) / 2);
  const Rect rect{left, top, left + static_cast<int>(width), top + static_cast<int>(height)};
  DrawPicture(picture, dc, rect, kDepth24, Rgb(0, 0, 0), Rgb(255, 255, 255));
  return 1;
}

bool PrefersOtherOrientation(double preferredScale, double otherScale) {
  return preferredScale < 1.0 && kClearlyLarger * preferredScale < otherScale;
}

int PrintFieldImages(WindowHandle owner, selection::RECHDR* record, int field, int first, int last,
                     const std::string& printer, const std::vector<std::uint8_t>& devMode,
                     const std::string& output) {
  const DcHandle dc = CreatePrinterDC(printer, devMode.empty() ? nullptr : devMode.data());
  if (dc == 0) {
    MessageBoxRes(owner, kPrintImagesFailedText, kPrintImagesTitle, kMbIconHand | kMbTaskModal);
    return kPrintNoPicture;
  }
  // The preferred orientation stays fixed for the run, while landscape follows how the page lies
  // now.
  const bool preferLandscape = IsLandscape(devMode, dc);
  bool landscape = preferLandscape;
  WaitCursorScope wait;
  int outcome = kPrintNoPicture;
  const bool started = StartDoc(dc, DocInfo{kPrintImagesDocument, output}) > 0;
  if (started) {
    outcome = kPrintDone;
    ImageRunProgress progress(owner, last - first + 1, kPrintingImagesCaption, 0);
    for (int p = first; p <= last && outcome == kPrintDone; ++p) {
      if (!progress.step(p - first)) {
        outcome = kPrintCancelled;
        break;
      }
      RIMAGE* picture = fieldobjects::GetFieldImage(record, field, p);
      // A missing or unloadable picture ends the run instead of being skipped.
      if (picture == nullptr || picture->waitUntilLoaded() == 0) {
        outcome = kPrintNoPicture;
        break;
      }
      const double current = PrintScale(picture, dc, false);
      const double turned = PrintScale(picture, dc, true);
      // PrintScale measures against the page as it lies now, so after a turn the two scales change
      // roles. With portrait preferred and the page now landscape, the portrait scale is the one
      // with swapped axes.
      const double preferred = landscape == preferLandscape ? current : turned;
      const double other = landscape == preferLandscape ? turned : current;
      const bool wanted =
          PrefersOtherOrientation(preferred, other) ? !preferLandscape : preferLandscape;
      // The turn comes before StartPage, since a page already begun cannot change its orientation.
      // If it fails, landscape keeps its value and the picture is fitted to the page as it is.
      if (wanted != landscape && TurnPage(dc, wanted)) landscape = wanted;
      const int startedPage = StartPage(dc);
      if (startedPage <= 0) {
        ShowPageError(owner, startedPage);
        outcome = kPrintPageFailed;
        break;
      }
      DrawImageOnPage(dc, picture);
      const int ended = EndPage(dc);
      if (ended <= 0) {
        ShowPageError(owner, ended);
        outcome = kPrintPageFailed;
      }
    }
    bool ended = false;
    // Pages printed before a missing picture still go out with EndDoc, while a cancelled run is
    // aborted like a failed page.
    if (outcome == kPrintNoPicture || outcome == kPrintDone) {
      ended = EndDoc(dc) > 0;
    } else {
      // A failed page leaves no half job queued.
      AbortDoc(dc);
    }
    // A job that could not be closed counts as not printed, which brings up the message below.
    if (outcome == kPrintDone && !ended) outcome = kPrintNoPicture;
  }
  DeleteDC(dc);
  // Cancelling needs no message, and a failed page has already shown its own.
  if (!started || outcome == kPrintNoPicture) {
    MessageBoxRes(owner, kPrintImagesFailedText, kPrintImagesTitle, kMbIconHand | kMbTaskModal);
  }
  return outcome;
}

void PrintImages(WindowHandle owner, selection::RECHDR* record, int field, std::int32_t position,
                 bool thisOneOnly) {
  (void)thisOneOnly;
  const int n = fieldobjects::CountFieldObjects(record, field);
  if (n <= 0) return;
  // A position outside the list is moved to its nearest end.
  const int at = std::clamp(position, 0, n - 1);
  PrintDialogRecord dialog;
  dialog.owner = owner;
  // Without the image window nothing is selected: the current picture is
  // the range first offered.
  dialog.flags =
      n == 1 ? kPdAllPages | kPdNoSelection | kPdNoPageNums : kPdPageNums | kPdNoSelection;
  dialog.fromPage = dialog.toPage = at + 1;
  dialog.minPage = 1;
  dialog.maxPage = n;
  dialog.printer = Kept().name;
  dialog.devMode = Kept().devMode;
  char16_t title[64] = {};
  LoadInstalledUiStringW(kPrintImagesTitle, title, 64);
  dialog.title = title;
  const std::string count = std::to_string(n);
  dialog.allText = u"&All (" + std::u16string(count.begin(), count.end()) + u")";
  dialog.selectionText = u"&Selection (0)";
  bool ok = false;
  {
    // The help context holds just while the dialog is open.
    HelpContextScope help(kPrintImagesHelp);
    ok = PrintDlg(&dialog);
  }
  if (!ok) return;
  // Kept after OK alone, so a cancelled dialog leaves the earlier printer in place.
  Kept().name = dialog.printer;
  Kept().devMode = dialog.devMode;
  int first = 0;
  int last = n - 1;
  if ((dialog.flags & kPdRangeMask) == kPdPageNums) {
    first = std::clamp(dialog.fromPage, 1, n) - 1;
    last = std::clamp(dialog.toPage, 1, n) - 1;
    // A start beyond the last picture counts as the first: with 3 pictures, 7 to 9 prints 1 to 3.
    if (dialog.fromPage > n) first = 0;
  }
  PrintFieldImages(owner, record, field, first, last, dialog.printer, dialog.devMode, "");
}

}  // namespace norvane
