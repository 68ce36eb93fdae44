#pragma once
// The printed history of selections: the window's title at the top of each
// page, then the list's lines (level lines in italics two lines high,
// entries one line, an entry's own terms smaller and indented), and
// "Continued..." at the foot of every page but the last.
//
// REQUIRES: the frame thread.

#include <string>
#include <vector>

#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::windows {

struct HistoryPrintItem {
  std::u16string text;
  bool level = false;
  std::vector<std::u16string> terms;
};

// The font the history prints in on a device: a sixth of an inch high,
// normal weight, a variable-pitch sans-serif face.
LogFont HistoryPrintFont(DcHandle dc);

// The job calls of a printer DC (Platform/ui's by default); a test puts a
// spooler of its own in their place.
struct HistoryPrintCalls {
  int (*startPage)(DcHandle dc);
  int (*endPage)(DcHandle dc);
  int (*endDoc)(DcHandle dc);
  int (*abortDoc)(DcHandle dc);
};
const HistoryPrintCalls& DefaultHistoryPrintCalls();

// Prints the document "Norvane history of selections" on the printer DC
// (to output: a PDF file, or "" for the printer's queue). True when every
// page was printed and the document ended; a page that fails abandons the
// job (nothing is left queued or half written) and gives false.
bool PrintHistoryPages(DcHandle dc, const std::u16string& title,
                       const std::vector<HistoryPrintItem>& items, const LogFont& font,
                       const std::string& output,
                       const HistoryPrintCalls& calls = DefaultHistoryPrintCalls());

}  // namespace norvane::windows
