#pragma once
// Printing the pictures of a field, one page each, at their physical size
// or shrunk to fit the page and centred; a page turns to the other
// orientation when the picture does not fit at full size and fits clearly
// larger (by more than 5 %) that way.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/search/RECHDR.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane {

class RIMAGE;

inline constexpr std::uint32_t kPrintImagesTitle = 6099;
inline constexpr std::uint32_t kPrintImagesFailedText = 6100;
inline constexpr std::uint32_t kPrintImagesHelp = 10080;
inline constexpr std::uint32_t kPrintingRecordsCaption = 4080;
inline constexpr const char* kPrintImagesDocument = "Norvane Images";

// Device pixels a picture pixel when it is printed on the page of dc
// (the page's axes exchanged with swapAxes): 1 when it fits at its
// physical size, less when it must shrink; 0 when it cannot be computed.
double PrintScale(const RIMAGE* picture, DcHandle dc, bool swapAxes);
// Draws the picture at that scale, centred on the page: 1, 0 for none.
int DrawImageOnPage(DcHandle dc, RIMAGE* picture);
// True when the page should take the other orientation: the preferred one
// shrinks the picture and the other shows it more than 5 % larger.
bool PrefersOtherOrientation(double preferredScale, double otherScale);

// How a print run ended.
inline constexpr int kPrintNoPicture = 0;
inline constexpr int kPrintDone = 1;
inline constexpr int kPrintCancelled = 2;
inline constexpr int kPrintPageFailed = 3;

// Prints pictures first..last (0-based) of the field on the printer with
// the settings given, to the PDF file output ("" the printer's queue).
// A page that cannot be started or ended aborts the job, so no half job is
// left queued. The outcome; failures are reported to the user.
int PrintFieldImages(WindowHandle owner, selection::RECHDR* record, int field, int first, int last,
                     const std::string& printer, const std::vector<std::uint8_t>& devMode,
                     const std::string& output);

// The Print dialog for the field's pictures (the one at position first
// chosen), then the pages printed. The printer chosen is kept for the
// process.
void PrintImages(WindowHandle owner, selection::RECHDR* record, int field, std::int32_t position,
                 bool thisOneOnly);

}  // namespace norvane
