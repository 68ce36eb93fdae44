#pragma once
// The "Printer Settings" sheet: five pages (printer and paper, text
// margins, records, appearance, page width) over the printer settings
// session's working copy and the shared printer library. Pages are made
// when first shown and fill their controls from the working copy each time
// they become current; what a control changes goes into the working copy
// at once, so that leaving a page never loses an edit. The caller copies
// the working copy back on OK.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr std::uint32_t kPrinterPaperPage = 10259;
inline constexpr std::uint32_t kTextMarginsPage = 10260;
inline constexpr std::uint32_t kRecordsPage = 10232;
inline constexpr std::uint32_t kPrintAppearancePage = 10233;
inline constexpr std::uint32_t kPageWidthPage = 28813;

// Controls every measuring page has.
inline constexpr int kSheetUnitList = 22;
inline constexpr int kSheetErrorList = 111;
inline constexpr int kSheetErrorLabel = 1111;

// Page "Printer and Paper".
inline constexpr int kUseDefaultPrinter = 1012;
inline constexpr int kResetAllButton = 1023;
inline constexpr int kManageLabelTypes = 1176;
inline constexpr int kPrinterList = 1220;
inline constexpr int kPaperText = 1222;
inline constexpr int kPrinterProperties = 1223;
inline constexpr int kPaperList = 1224;
inline constexpr int kPortraitRadio = 1229;
inline constexpr int kLandscapeRadio = 1230;
inline constexpr int kSourceList = 1231;
inline constexpr int kPrinterType = 1389;
inline constexpr int kPrinterConnection = 1391;
inline constexpr int kPrinterComment = 1392;
inline constexpr int kPrinterLocation = 1393;

// Page "Text Margins".
inline constexpr int kTopMarginEdit = 1320;
inline constexpr int kBottomMarginEdit = 1321;
inline constexpr int kLeftMarginEdit = 1322;
inline constexpr int kRightMarginEdit = 1323;
inline constexpr int kLaserMarginNote = 1324;
inline constexpr int kMarginsPaperText = 1325;

// Page "Records".
inline constexpr int kKeepTogetherBox = 1340;
inline constexpr int kTruncateBox = 1341;
inline constexpr int kOmitBlankLinesBox = 1342;
inline constexpr int kFormatSizeText = 1343;
inline constexpr int kOnePerPageBox = 1344;
inline constexpr int kRecordGapEdit = 1345;
inline constexpr int kCopiesEdit = 1346;
inline constexpr int kVariableWidthGroup = 1347;
inline constexpr int kSameWidthRadio = 1348;
inline constexpr int kWidestRadio = 1349;
inline constexpr int kUnderlinesBox = 1350;
inline constexpr int kAcrossThenDownBox = 1351;
inline constexpr int kRecordGapLabel = 29731;
inline constexpr int kCopiesLabel = 29732;

// Page "Page width".
inline constexpr int kPageWidthReport = 1009;
inline constexpr int kCopyReportButton = 1013;
inline constexpr int kSpaceRequiredText = 1046;
inline constexpr int kSpaceAvailableText = 1049;

// Shows the sheet over the session's working copy, starting on "Printer
// and Paper"; "&Reset All" is shown only when offered. A
// PrinterSettingsResult.
int RunPrinterSettingsPages(WindowHandle owner, bool offerResetAll);

// Makes the sheet the one the printer settings session runs.
void InstallPrinterSettingsPages();

}  // namespace norvane
