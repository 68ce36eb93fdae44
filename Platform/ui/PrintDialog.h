#pragma once
// The common Print dialog: the printer (the spooler's printers and the PDF
// File printer), the range of pages (all, from-to, or the selection),
// and the copies, with the printer's settings kept in a DEVMODE block
// that its Properties button edits (DocumentProperties).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/DialogTemplate.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// Range flags, in and out.
inline constexpr uint32_t kPdAllPages = 0x0;
inline constexpr uint32_t kPdSelection = 0x1;
inline constexpr uint32_t kPdPageNums = 0x2;
inline constexpr uint32_t kPdNoSelection = 0x4;
inline constexpr uint32_t kPdNoPageNums = 0x8;
inline constexpr uint32_t kPdRangeMask = kPdSelection | kPdPageNums;
// The dialog is the caller's template (templateHandle), holding the
// standard controls below that it wants offered.
inline constexpr uint32_t kPdEnablePrintTemplateHandle = 0x00010000;
// The copies live in the printer's settings (its DEVMODE), not in copies.
inline constexpr uint32_t kPdUseDevModeCopies = 0x00040000;
inline constexpr uint32_t kPdHidePrintToFile = 0x00100000;

// Standard controls of a caller's template: the printer list, the
// print-to-file box and the copies.
inline constexpr int kPdPrinterList = 1136;
inline constexpr int kPdPrintToFileBox = 1040;
inline constexpr int kPdCopiesEdit = 1154;

struct PrintDialogRecord {
  WindowHandle owner = 0;
  uint32_t flags = kPdAllPages;
  int fromPage = 1;
  int toPage = 1;
  int minPage = 1;
  int maxPage = 1;
  int copies = 1;
  // In: the printer first chosen (empty: the default one); out: the one chosen.
  std::string printer;
  // In: its settings (empty: its defaults); out: the settings chosen.
  std::vector<uint8_t> devMode;
  std::u16string title;          // empty: "Print"
  std::u16string allText;        // empty: "&All"
  std::u16string selectionText;  // empty: "&Selection"
  uint32_t helpContext = 0;
  const DialogTemplate* templateHandle = nullptr;  // with kPdEnablePrintTemplateHandle
};

// True when the user pressed OK; the range, copies, printer and settings
// are then in the record. A from page above the to page is refused (the
// dialog stays). Over a caller's template only its standard controls are
// offered: the range stays all pages.
bool PrintDlg(PrintDialogRecord* record);

// Tests and tools, while the dialog runs: its window (0 when none), and
// choosing in it as the user would.
WindowHandle RunningPrintDialog();
bool PrintDialogPress(int button);  // kIdOk or kIdCancel
bool PrintDialogChoose(const std::string& printer, uint32_t range, int fromPage, int toPage);

}  // namespace norvane
