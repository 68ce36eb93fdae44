#pragma once
// Printers and printing in the shape of a spooler and of printer device
// contexts. Printers are the CUPS destinations (the default is CUPS's), or,
// for tests, test printers of chosen papers, bins, resolution, edges and
// colour that need no CUPS at all.
//
// Settings travel as DEVMODE blocks: the public 156-byte layout, read and
// written byte for byte, then a private tail of this layer (a tag and the
// printer's options as text). A printer device context draws on a page of
// its own at the printer's resolution and makes a PDF of the pages: to an
// output path, to a file the user names (output or port "FILE:"), or to
// the printer's queue when the document ends. An information context only
// measures.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/ui/DeviceContext.h"

namespace norvane {

// A printer opened by OpenPrinter: 32 bits, 0 is none.
using PrinterHandle = uint32_t;

// The public part of a DEVMODE block: byte offsets and sizes.
inline constexpr int kDevModePublicSize = 156;
inline constexpr int kDevModeNameLength = 32;
inline constexpr int kDmDeviceNameAt = 0;
inline constexpr int kDmSpecVersionAt = 32;
inline constexpr int kDmDriverVersionAt = 34;
inline constexpr int kDmSizeAt = 36;
inline constexpr int kDmDriverExtraAt = 38;
inline constexpr int kDmFieldsAt = 40;
inline constexpr int kDmOrientationAt = 44;
inline constexpr int kDmPaperSizeAt = 46;
inline constexpr int kDmPaperLengthAt = 48;
inline constexpr int kDmPaperWidthAt = 50;
inline constexpr int kDmScaleAt = 52;
inline constexpr int kDmCopiesAt = 54;
inline constexpr int kDmDefaultSourceAt = 56;
inline constexpr int kDmPrintQualityAt = 58;
inline constexpr int kDmColorAt = 60;
inline constexpr int kDmDuplexAt = 62;
inline constexpr int kDmYResolutionAt = 64;
inline constexpr int kDmCollateAt = 68;
inline constexpr int kDmFormNameAt = 70;
// The private tail: its size, the tag it begins with, then the length of
// the option text (16 bits) and the text, NUL-padded.
inline constexpr int kDevModeTailSize = 512;
inline constexpr char kDevModeTailTag[5] = "NvPr";
inline constexpr int kDevModeTailTextLimit = kDevModeTailSize - 7;
// The longest DEVMODE block anyone should be asked to hold.
inline constexpr int kDevModeSizeLimit = 65536;

// dmFields bits.
inline constexpr uint32_t kDmOrientation = 0x1;
inline constexpr uint32_t kDmPaperSize = 0x2;
inline constexpr uint32_t kDmPaperLength = 0x4;
inline constexpr uint32_t kDmPaperWidth = 0x8;
inline constexpr uint32_t kDmScale = 0x10;
inline constexpr uint32_t kDmCopies = 0x100;
inline constexpr uint32_t kDmDefaultSource = 0x200;
inline constexpr uint32_t kDmPrintQuality = 0x400;
inline constexpr uint32_t kDmColor = 0x800;
inline constexpr uint32_t kDmDuplex = 0x1000;
inline constexpr uint32_t kDmYResolution = 0x2000;
inline constexpr uint32_t kDmCollate = 0x8000;
inline constexpr uint32_t kDmFormName = 0x10000;
inline constexpr int kDmOrientPortrait = 1;
inline constexpr int kDmOrientLandscape = 2;
inline constexpr int kDmColorMonochrome = 1;
inline constexpr int kDmColorColor = 2;
inline constexpr int kDmBinAuto = 7;
inline constexpr int kDmBinFirstSlot = 256;  // input slots are numbered from here

// DocumentProperties modes.
inline constexpr uint32_t kDmOutDefault = 1;
inline constexpr uint32_t kDmOutBuffer = 2;
inline constexpr uint32_t kDmInPrompt = 4;
inline constexpr uint32_t kDmInBuffer = 8;

// DeviceCapabilities.
inline constexpr int kDcPapers = 2;
inline constexpr int kDcBins = 6;
inline constexpr int kDcBinNames = 12;
inline constexpr int kDcPaperNames = 16;
inline constexpr int kDcColorDevice = 32;
inline constexpr int kPaperNameLength = 64;
inline constexpr int kBinNameLength = 24;

// Errors of this layer (the last error after a failure).
inline constexpr uint32_t kErrorPrinterOutOfMemory = 14;
inline constexpr uint32_t kErrorUnknownPrinterDriver = 1797;
inline constexpr uint32_t kErrorInvalidPrinterName = 1801;
inline constexpr uint32_t kErrorPrintCancelled = 1223;
inline constexpr uint32_t kErrorPrintFailed = 31;

// Results of the document calls that fail.
inline constexpr int kSpError = -1;
inline constexpr int kSpAppAbort = -2;

// The port of a printer that has no device.
inline constexpr const char* kFilePort = "FILE:";
// The printer that is always there (never listed by EnumPrinters): its
// documents go to a PDF file, the one DocInfo names or else one the user
// is asked for.
inline constexpr const char* kPdfFilePrinter = "PDF File";

uint32_t GetPrintingLastError();
void SetPrintingLastError(uint32_t error);

// A printer's description (the level-2 description of a spooler).
struct PrinterInfo {
  std::string printerName;
  std::string portName;  // the destination's device URI, kFilePort for none
  std::string driverName;
  std::string comment;
  std::string location;
};

// The default printer's name, "" when there is none.
std::string DefaultPrinterName();
// Every printer, in the order of their names.
std::vector<PrinterInfo> EnumPrinters();

// Opens a printer by its exact name (0 and kErrorInvalidPrinterName when
// there is none of that name).
PrinterHandle OpenPrinter(const std::string& name);
bool ClosePrinter(PrinterHandle printer);
bool GetPrinter(PrinterHandle printer, PrinterInfo* info);

// With mode 0 the size of the printer's DEVMODE blocks. Otherwise builds
// the printer's block in out (DM_OUT_BUFFER): its defaults, with the
// settings of in (DM_IN_BUFFER: every public setting after dmFields within
// in's dmSize; the interpreted ones where dmFields has their bit; the
// private tail when in carries this layer's tag), shown first in the
// layer's page-setup dialog with DM_IN_PROMPT. Returns 1 (OK), 2 when the
// dialog was cancelled, -1 for an unknown printer or a bad block.
int DocumentProperties(WindowHandle owner, PrinterHandle printer, const std::string& name,
                       uint8_t* out, const uint8_t* in, uint32_t mode);

// DC_PAPERS (16-bit ids through QPageSize's paper numbers), DC_PAPERNAMES
// (64-character names), DC_BINS (16-bit ids, automatic 7, slots from 256),
// DC_BINNAMES (24-character names), DC_COLORDEVICE (1 or 0): the count,
// the entries written to output when it is not null; -1 for an unknown
// printer or capability.
int DeviceCapabilities(const std::string& device, const std::string& port, int capability,
                       void* output, const uint8_t* devMode);

// A printer's device context (CreateDC) or information context (CreateIC)
// with the settings of devMode (null: the printer's defaults); 0 for an
// unknown printer. DeleteDC ends either; a document still open is
// discarded.
DcHandle CreatePrinterDC(const std::string& name, const uint8_t* devMode);
DcHandle CreatePrinterIC(const std::string& name, const uint8_t* devMode);
bool IsPrinterDc(DcHandle dc);

struct DocInfo {
  std::string docName;
  std::string output;  // a PDF file to write, kFilePort to ask for one, "" the queue
};
// Called before each page is ended and at the end of the document; false
// stops the document.
using AbortProc = std::function<bool(DcHandle dc, int error)>;

// StartDoc returns a job id above 0; the others a value above 0. Failures
// return kSpError (kSpAppAbort when the abort procedure stopped it) with
// the last error set.
int StartDoc(DcHandle dc, const DocInfo& info);
int StartPage(DcHandle dc);
int EndPage(DcHandle dc);
int EndDoc(DcHandle dc);
int AbortDoc(DcHandle dc);
int SetAbortProc(DcHandle dc, AbortProc proc);
// Takes the settings of devMode (those its dmFields name, as
// DocumentProperties merges them) for the pages that follow: the page's
// size and orientation change, and GetDeviceCaps answers for them. Not
// inside a page. 1, or 0 when it cannot be done.
int ResetDC(DcHandle dc, const uint8_t* devMode);

// Test printers: while installed they are the only printers there are.
struct TestPrinter {
  std::string name;
  std::string port = kFilePort;
  std::string driver = "Test driver";
  std::string comment;
  std::string location;
  std::vector<int> papers;        // QPageSize ids; the first is the default
  std::vector<std::string> bins;  // input slots; "auto" is the automatic one
  int dpi = 600;
  int marginLeftMm = 0;  // the unprintable edges of every paper
  int marginTopMm = 0;
  int marginRightMm = 0;
  int marginBottomMm = 0;
  bool colour = true;
  int planes = 1;
  int bitsPixel = 24;
  std::string options;  // the option text of its private tail
  int devModeSize = 0;  // the DEVMODE size it claims (0: the layer's own)
  int failingPage = 0;  // the page of each document whose EndPage fails (0: none)
};
void InstallTestPrinters(std::vector<TestPrinter> printers, const std::string& defaultName);
void RemoveTestPrinters();
// Tests: what a test printer's driver last received as input block (its
// bytes within the dmSize it was given), and how often it was opened.
std::vector<uint8_t> TestPrinterLastInput(const std::string& name);
int TestPrinterOpenCount(const std::string& name);
// Tests: where the PDFs submitted to a test printer's queue go (none:
// they are discarded when submitted).
void SetTestPrinterQueueFolder(const std::string& folder);

}  // namespace norvane
