#pragma once
// File > Print (104) and File > Print Preview (108) of a record window:
// the "Print" dialog (10040) that chooses what to print, the "Preview
// printed output" dialog (10041) with its page canvas ("NorvanePreview",
// 122), and the "Single-page printing" dialog (10042) a pausing job asks.
// The command handler gives the frame the print job to run.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/PageRenderer.h"
#include "Client/Program/Source/formats/PrintCommands.h"
#include "Client/Program/Source/formats/PrintRequest.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

inline constexpr std::uint32_t kCommandPrint = 104;
inline constexpr std::uint32_t kCommandPrintPreview = 108;
inline constexpr std::uint32_t kPrintDialogId = 10040;
inline constexpr std::uint32_t kPreviewDialogId = 10041;
inline constexpr std::uint32_t kPrintHelpContext = 27103;
inline constexpr std::uint32_t kPreviewHelpContext = 482;

// Controls of the Print dialog.
inline constexpr int kPrintOneRecord = 101;
inline constexpr int kPrintWholeSelection = 102;
inline constexpr int kPrintFromCurrent = 103;
inline constexpr int kPrintPrinterLine = 105;
inline constexpr int kPrintPreviewButton = 107;
inline constexpr int kPrintIdField = 109;
inline constexpr int kPrintSettingsButton = 110;
inline constexpr int kPrintErrorList = 111;
inline constexpr int kPrintModeGroup = 112;
inline constexpr int kPrintMainRecordRadio = 113;
inline constexpr int kPrintExtraTextRadio = 114;
inline constexpr int kPrintEverythingRadio = 115;
inline constexpr int kPrintRangeGroup = 117;
inline constexpr int kPrintNoImages = 1014;
inline constexpr int kPrintNoGraphics = 1015;
inline constexpr int kPrintPause = 1017;
// Controls of the preview.
inline constexpr int kPreviewNextPage = 120;
inline constexpr int kPreviewFullSize = 121;
inline constexpr int kPreviewCanvas = 122;

// What the Print dialog answers: cancelled, one record, the range, the
// range pausing after each page.
enum PrintDialogResult {
  kPrintCancelled = 0,
  kPrintOneRecordChosen = 1,
  kPrintRangeChosen = 2,
  kPrintRangePausing = 3,
};

// One run of the Print dialog over a record window.
struct PrintRun {
  PerWindow* window = nullptr;
  formats::Format* format = nullptr;
  PrintSpecification spec;
  formats::PrintRequest request;
  std::string idText;  // what request.idText points at
  formats::PrintUserSettings stored;
  int32_t position = 0;  // the window's current record, from 0
  int32_t count = 0;
  bool mayPrint = true;
  bool recording = false;
  bool settingsChanged = false;
  bool previewAtOnce = false;
};

// The dialogs; tests may put their own in place of the Print dialog.
using PrintDialogRunner = int (*)(PrintRun* run, WindowHandle owner);
void InstallPrintDialogRunner(PrintDialogRunner runner);
int RunPrintDialog(PrintRun* run, WindowHandle owner);
// The preview of the run: 1 when the user chose "&Print...", 0 for
// Cancel, -1 when the job could not begin.
int RunPreview(PrintRun* run, WindowHandle owner);
// The "Single-page printing" dialog after page pagePrinted.
formats::PageRenderer::PauseAnswer RunSinglePageDialog(WindowHandle owner, uint32_t pagePrinted);

// The menu command for the window: 0x80041215 without the printing right
// (nothing shown), S_FALSE when the user cancelled, else S_OK with the
// job in *out.
HRESULT CreatePrintCommand(PerWindow* window, std::uint32_t commandId, Command** out);

// The Window side of an automation print: the window's selection through
// its format, with the window's own print settings unless a printer is
// named (else the format's print data). 0 when there is nothing to print,
// else pending with a wait context on the job, or the failure.
HRESULT PrintWindowRecords(PerWindow* window, const formats::AutomationPrint& print,
                           platform::Event* event, WaitContext** out);

// Registers the handler of 104 and 108 and the single-page dialog (once;
// they stay for the life of the program).
void RegisterPrintCommandHandler();

}  // namespace norvane::windows
