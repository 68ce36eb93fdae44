#pragma once
// Inside the printing layer: what one printer offers, read from CUPS or
// from a test printer, and the CUPS calls behind it.

#include <QPageSize>
#include <string>
#include <vector>

#include "Platform/ui/Printing.h"

namespace norvane::print_internal {

struct Paper {
  int id = 0;  // QPageSize's paper number
  std::string name;
  QPageSize size;
};

struct PrinterModel {
  PrinterInfo info;
  std::vector<Paper> papers;
  int defaultPaper = 0;           // index into papers
  std::vector<std::string> bins;  // input slots, "auto" the automatic one
  int dpi = 600;
  double marginLeftMm = 0;  // unprintable edges of portrait paper
  double marginTopMm = 0;
  double marginRightMm = 0;
  double marginBottomMm = 0;
  bool colour = true;
  int planes = 1;
  int bitsPixel = 24;
  std::string options;  // the option text of a fresh private tail
  int devModeSize = 0;  // the DEVMODE size claimed, 0 the layer's own
  bool test = false;
  int failingPage = 0;  // a test printer's page whose ending fails
};

// The paper of a QPageSize number (a custom size keeps its own measure).
Paper PaperOf(const QPageSize& size);

// CUPS: the destinations, the default one, one destination's offer, and
// the submission of a PDF to a queue (false when CUPS refused it).
std::vector<PrinterInfo> CupsPrinters();
std::string CupsDefaultName();
bool CupsModel(const std::string& name, PrinterModel* model);
bool CupsSubmit(const std::string& name, const std::string& file, const std::string& title,
                const std::string& options, int copies);

}  // namespace norvane::print_internal
