/*
 * Prints by collecting each page's drawing and writing it as PDF through QPrinter, with printer
 * settings carried in DEVMODE byte blocks. A printer name is resolved to a PrinterModel, its
 * default block is merged with the caller's, and the resulting settings shape the device context.
 * EndPage replays the record's surface and printedRuns onto the PDF; EndDoc submits a temporary
 * file or leaves a named one in place. A job runs StartDoc, StartPage and EndPage per page, then
 * EndDoc or AbortDoc. Test printers, open handles and job numbers are process-wide and unlocked;
 * the last error is per thread.
 */
#include "Platform/ui/Printing.h"

#include <unistd.h>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QSpinBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/PrinterModels.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

using print_internal::Paper;
using print_internal::PrinterModel;

// Kept per thread, so a caller must read it on the thread whose call failed. Calls that succeed
// here do not clear it, so it means something only right after a failure.
thread_local uint32_t lastPrintingError = 0;

// The settings this layer reads out of a DEVMODE block.
struct PrintSettings {
  // Must stay a valid index: layoutOf, shapeDevice and writeSettings use it unchecked. settingsOf
  // ensures this by turning an unknown paper into 0, which is why a model needs at least one
  // paper.
  int paper = 0;  // index into the model's papers
  bool landscape = false;
  int copies = 1;
  int bin = kDmBinAuto;
  bool colour = true;
  std::string options;
};

// A page or context of a printer, kept with its drawing device.
struct PrinterContext {
  PrinterModel model;
  PrintSettings settings;
  QPageLayout layout;
  // Set for a context made by CreatePrinterIC: it gets real page geometry but only a 1 by 1
  // raster, and StartDoc refuses it.
  bool information = false;
  // The open document.
  std::unique_ptr<QPrinter> printer;
  // A non-null painter is the mark of an open document: StartPage, EndPage, EndDoc and AbortDoc
  // all test it, and StartDoc refuses to begin while it is set.
  std::unique_ptr<QPainter> painter;
  // The PDF being written. While it is non-empty, discard deletes that file, so it has to be
  // cleared once a finished document should survive.
  std::string file;
  // True when the document goes to the printer's queue through a temporary file, false when it is
  // written to a file the caller or user named.
  bool toQueue = false;
  std::string docName;
  bool inPage = false;
  // Pages completed by EndPage in the open document, so the page in progress has the number pages
  // + 1.
  int pages = 0;
  int jobId = 0;
  AbortProc abort;

  // Drops an unfinished document together with its partial file. The painter is ended and freed
  // before the printer because it paints on that printer. With no document open it changes nothing
  // that matters, so the destructor can call it unconditionally.
  void discard() {
    if (painter) painter->end();
    painter.reset();
    printer.reset();
    if (!file.empty()) std::remove(file.c_str());
    file.clear();
    inPage = false;
    pages = 0;
  }
  ~PrinterContext() { discard(); }
};

// While on is set, these printers replace the CUPS ones in every lookup, and the maps record what
// callers did, keyed by printer name, for tests to inspect.
struct TestPrinters {
  bool on = false;
  std::vector<TestPrinter> printers;
  std::string defaultName;
  std::map<std::string, std::vector<uint8_t>> lastInput;
  std::map<std::string, int> opens;
  std::string queueFolder;
  int submitted = 0;
};

// Allocated on first use and never deleted, so it remains usable while other static objects are
// being destroyed at exit.
TestPrinters& testPrinters() {
  static auto* printers = new TestPrinters();
  return *printers;
}

// Maps a handle to the printer's name only. The model is looked up again on each use, so a handle
// can outlive its printer, and GetPrinter and DocumentProperties then fail.
std::map<PrinterHandle, std::string>& openPrinters() {
  static auto* printers = new std::map<PrinterHandle, std::string>();
  return *printers;
}

int nextJobId() {
  static int id = 0;
  return ++id;
}

// DEVMODE fields are read and written byte by byte in little-endian order, which fixes the block's
// layout on any host and asks no alignment of the caller's pointer.
uint16_t get16(const uint8_t* p) {
  return ReadLittleEndian<uint16_t>(reinterpret_cast<const char*>(p));
}
uint32_t get32(const uint8_t* p) {
  return ReadLittleEndian<uint32_t>(reinterpret_cast<const char*>(p));
}
void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

PrinterModel modelOfTest(const TestPrinter& t) {
  PrinterModel model;
  model.info =
      PrinterInfo{t.name, t.port.empty() ? kFilePort : t.port, t.driver, t.comment, t.location};
  for (int id : t.papers) {
    model.papers.push_back(
        print_internal::PaperOf(QPageSize(static_cast<QPageSize::PageSizeId>(id))));
  }
  // A model must have at least one paper, since defaultBlock indexes papers with defaultPaper and
  // settingsOf falls back to index 0.
  if (model.papers.empty())
    model.papers.push_back(print_internal::PaperOf(QPageSize(QPageSize::A4)));
  model.bins = t.bins;
  model.dpi = t.dpi;
  model.marginLeftMm = t.marginLeftMm;
  model.marginTopMm = t.marginTopMm;
  model.marginRightMm = t.marginRightMm;
  model.marginBottomMm = t.marginBottomMm;
  model.colour = t.colour;
  model.planes = t.planes;
  model.bitsPixel = t.bitsPixel;
  // Cut here to what the private tail can hold, so the options in the model equal those read back
  // from a block.
  model.options = t.options.substr(0, kDevModeTailTextLimit);
  model.devModeSize = t.devModeSize;
  model.failingPage = t.failingPage;
  model.test = true;
  return model;
}

// The printer that writes each document to a PDF file the user names.
PrinterModel pdfFileModel() {
  PrinterModel model;
  model.info = PrinterInfo{kPdfFilePrinter, kFilePort, "PDF", "", ""};
  for (QPageSize::PageSizeId id :
       {QPageSize::A4, QPageSize::Letter, QPageSize::A3, QPageSize::A5, QPageSize::Legal}) {
    model.papers.push_back(print_internal::PaperOf(QPageSize(id)));
  }
  model.dpi = 600;
  return model;
}

// The PDF printer's name is tested first and so wins over a test or CUPS printer of the same name.
// While test printers are installed an unknown name fails at once instead of falling through to
// CUPS.
bool findModel(const std::string& name, PrinterModel* model) {
  if (name == kPdfFilePrinter) {
    *model = pdfFileModel();
    return true;
  }
  const TestPrinters& tests = testPrinters();
  if (tests.on) {
    for (const TestPrinter& t : tests.printers) {
      if (t.name == name) {
        *model = modelOfTest(t);
        return true;
      }
    }
    return false;
  }
  return print_internal::CupsModel(name, model);
}

// A printer may claim a larger block than the layer needs, but never a smaller one, as the public
// part and the private tail must both fit. The surplus bytes stay zero in defaultBlock.
int devModeSize(const PrinterModel& model) {
  const int own = kDevModePublicSize + kDevModeTailSize;
  return std::max(own, model.devModeSize);
}

uint32_t supportedFields(const PrinterModel& model) {
  uint32_t fields = kDmOrientation | kDmPaperSize | kDmCopies | kDmPrintQuality | kDmYResolution |
                    kDmCollate | kDmColor;
  if (!model.bins.empty()) fields |= kDmDefaultSource;
  return fields;
}

// Public settings the layer keeps without reading them.
constexpr uint32_t kKeptFields =
    kDmPaperLength | kDmPaperWidth | kDmScale | kDmDuplex | 0x4000 | kDmFormName;

// The automatic slot is kDmBinAuto, the others are numbered in their order.
int binId(const PrinterModel& model, size_t index) {
  // With bins "upper", "auto", "lower", the ids are kDmBinFirstSlot, kDmBinAuto and
  // kDmBinFirstSlot + 1: the automatic slot uses up no number, wherever it stands in the list.
  if (model.bins[index] == "auto") return kDmBinAuto;
  const auto before = std::count_if(model.bins.begin(), model.bins.begin() + index,
                                    [](const std::string& bin) { return bin != "auto"; });
  return kDmBinFirstSlot + static_cast<int>(before);
}

bool knownBin(const PrinterModel& model, int id) {
  // The automatic slot is accepted even when the model does not list it, because defaultBlock
  // writes it for every printer.
  if (id == kDmBinAuto) return true;
  for (size_t i = 0; i < model.bins.size(); ++i) {
    if (binId(model, i) == id) return true;
  }
  return false;
}

int paperIndex(const PrinterModel& model, int id) {
  for (size_t i = 0; i < model.papers.size(); ++i) {
    if (model.papers[i].id == id) return static_cast<int>(i);
  }
  // Callers treat -1 differently: mergeBlock restores the earlier paper, settingsOf takes the
  // first one.
  return -1;
}

// Tail layout: a 4-byte tag, a 16-bit length at 4, the text from 6 on without a terminator. The
// whole tail is zeroed first so that no bytes of a longer earlier text remain behind a shorter
// one.
void writeTail(uint8_t* tail, const std::string& text) {
  std::memset(tail, 0, kDevModeTailSize);
  std::memcpy(tail, kDevModeTailTag, 4);
  const size_t length = std::min(text.size(), static_cast<size_t>(kDevModeTailTextLimit));
  put16(tail + 4, static_cast<int>(length));
  std::memcpy(tail + 6, text.data(), length);
}

// The option text of a tail, false when it is not this layer's.
bool readTail(const uint8_t* tail, std::string* text) {
  if (std::memcmp(tail, kDevModeTailTag, 4) != 0) return false;
  const int length = get16(tail + 4);
  // The length comes from a caller's block, so it is bounded before it is used to read the text.
  if (length > kDevModeTailTextLimit) return false;
  text->assign(reinterpret_cast<const char*>(tail + 6), static_cast<size_t>(length));
  return text->find('\0') == std::string::npos;
}

std::vector<uint8_t> defaultBlock(const PrinterModel& model) {
  std::vector<uint8_t> block(static_cast<size_t>(devModeSize(model)), 0);
  uint8_t* b = block.data();
  // At most kDevModeNameLength - 1 bytes are copied into a zeroed block, so the name always ends
  // in a zero. mergeBlock cuts the printer's name the same way when it compares.
  std::memcpy(b, model.info.printerName.data(),
              std::min(model.info.printerName.size(), static_cast<size_t>(kDevModeNameLength - 1)));
  put16(b + kDmSpecVersionAt, 0x0401);
  put16(b + kDmDriverVersionAt, 1);
  put16(b + kDmSizeAt, kDevModePublicSize);
  // Everything past the public part counts as driver extra, including any surplus a printer
  // claimed through devModeSize.
  put16(b + kDmDriverExtraAt, static_cast<int>(block.size()) - kDevModePublicSize);
  put32(b + kDmFieldsAt, supportedFields(model));
  put16(b + kDmOrientationAt, kDmOrientPortrait);
  put16(b + kDmPaperSizeAt, model.papers[static_cast<size_t>(model.defaultPaper)].id);
  put16(b + kDmCopiesAt, 1);
  put16(b + kDmDefaultSourceAt, kDmBinAuto);
  put16(b + kDmPrintQualityAt, model.dpi);
  put16(b + kDmColorAt, model.colour ? kDmColorColor : kDmColorMonochrome);
  put16(b + kDmYResolutionAt, model.dpi);
  put16(b + kDmCollateAt, 1);
  writeTail(b + kDevModePublicSize, model.options);
  return block;
}

// Merges the settings of in into a block of the printer's defaults.
bool mergeBlock(const PrinterModel& model, const uint8_t* in, std::vector<uint8_t>* block) {
  const int inSize = get16(in + kDmSizeAt);
  // A block that ends before the orientation field holds no settings to merge. Returning here
  // leaves the output block untouched.
  if (inSize < kDmOrientationAt) return false;
  // The fallback for each refused field is whatever the block held on entry: the printer's
  // defaults in makeContext and DocumentProperties, but the context's current settings in ResetDC.
  const std::vector<uint8_t> defaults = *block;
  uint8_t* b = block->data();
  // Copies only the public bytes that the caller's block has and this layer knows, so a shorter or
  // longer public part is accepted. The fields are copied first and the unacceptable ones put back
  // afterwards.
  const int publicEnd = std::min(inSize, kDevModePublicSize);
  std::memcpy(b + kDmOrientationAt, in + kDmOrientationAt,
              static_cast<size_t>(publicEnd - kDmOrientationAt));
  const uint32_t fields = get32(in + kDmFieldsAt);
  auto restore = [&](int at, int bytes) {
    std::memcpy(b + at, defaults.data() + at, static_cast<size_t>(bytes));
  };
  // A 16-bit field survives only if its bit is set in the caller's fields, it lies wholly inside
  // the caller's public part, and its value is valid for this printer. Otherwise the earlier value
  // returns.
  auto check = [&](uint32_t bit, int at, bool valid) {
    if ((fields & bit) == 0 || at + 2 > publicEnd || !valid) restore(at, 2);
  };
  const int orientation = static_cast<int16_t>(get16(b + kDmOrientationAt));
  check(kDmOrientation, kDmOrientationAt,
        orientation == kDmOrientPortrait || orientation == kDmOrientLandscape);
  check(kDmPaperSize, kDmPaperSizeAt, paperIndex(model, get16(b + kDmPaperSizeAt)) >= 0);
  // Read as signed, so 0xFFFF is -1 and is refused rather than taken as 65535 copies. The accepted
  // range of 1 to 999 is the one the page-setup dialog offers.
  const int copies = static_cast<int16_t>(get16(b + kDmCopiesAt));
  check(kDmCopies, kDmCopiesAt, copies >= 1 && copies <= 999);
  check(kDmDefaultSource, kDmDefaultSourceAt,
        !model.bins.empty() && knownBin(model, get16(b + kDmDefaultSourceAt)));
  // The resolution is never taken from the caller, whatever its fields say: the page geometry is
  // computed from model.dpi, and a different value in the block would disagree with it.
  restore(kDmPrintQualityAt, 2);
  restore(kDmYResolutionAt, 2);
  const int colour = get16(b + kDmColorAt);
  check(kDmColor, kDmColorAt,
        colour == kDmColorMonochrome || (colour == kDmColorColor && model.colour));
  const int collate = get16(b + kDmCollateAt);
  check(kDmCollate, kDmCollateAt, collate == 0 || collate == 1);
  if ((fields & kDmFormName) == 0) {
    std::memset(b + kDmFormNameAt, 0, kDevModeNameLength);
  } else {
    // The form name was copied from the caller, so its last byte is forced to zero to keep it a
    // terminated string.
    b[kDmFormNameAt + kDevModeNameLength - 1] = 0;
  }
  // The result announces what this printer supports plus those passed-through fields the caller
  // had set; unknown bits are dropped.
  put32(b + kDmFieldsAt, supportedFields(model) | (fields & kKeptFields));
  // Its private tail only when the block is this printer's own.
  const int extra = get16(in + kDmDriverExtraAt);
  std::string text;
  const std::string device(reinterpret_cast<const char*>(in),
                           strnlen(reinterpret_cast<const char*>(in), kDevModeNameLength));
  // All conditions must hold before the tail is read: the sizes place it exactly behind the public
  // part, and the name ties its options to this printer. Otherwise the tail already in the block
  // stays.
  if (extra == kDevModeTailSize && inSize == kDevModePublicSize &&
      EqualsIgnoringAsciiCase(device, model.info.printerName.substr(0, kDevModeNameLength - 1)) &&
      readTail(in + kDevModePublicSize, &text)) {
    writeTail(b + kDevModePublicSize, text);
  }
  return true;
}

// Reads leniently, so any block gives usable settings: an unknown paper becomes the first, copies
// are at least 1, and colour is off on a printer without it, whatever the block says.
PrintSettings settingsOf(const PrinterModel& model, const std::vector<uint8_t>& block) {
  const uint8_t* b = block.data();
  PrintSettings s;
  s.paper = std::max(0, paperIndex(model, get16(b + kDmPaperSizeAt)));
  s.landscape = get16(b + kDmOrientationAt) == kDmOrientLandscape;
  s.copies = std::max(1, static_cast<int>(static_cast<int16_t>(get16(b + kDmCopiesAt))));
  s.bin = get16(b + kDmDefaultSourceAt);
  s.colour = model.colour && get16(b + kDmColorAt) != kDmColorMonochrome;
  readTail(b + kDevModePublicSize, &s.options);
  return s;
}

// Writes paper, orientation, copies and bin, the settings the dialog can change. Colour and
// options are not written, so a caller that must keep them has to carry them over itself, as
// ResetDC does.
void writeSettings(const PrinterModel& model, const PrintSettings& s, std::vector<uint8_t>* block) {
  uint8_t* b = block->data();
  put16(b + kDmPaperSizeAt, model.papers[static_cast<size_t>(s.paper)].id);
  put16(b + kDmOrientationAt, s.landscape ? kDmOrientLandscape : kDmOrientPortrait);
  put16(b + kDmCopiesAt, s.copies);
  if (!model.bins.empty()) put16(b + kDmDefaultSourceAt, s.bin);
}

// The unprintable edges in millimetres, of the page as it is printed.
QMarginsF edgesOf(const PrinterModel& model, bool landscape) {
  // QMarginsF takes left, top, right, bottom. In landscape the portrait top margin becomes the
  // left one, the right becomes the top, the bottom becomes the right and the left becomes the
  // bottom.
  if (landscape) {
    // The portrait page turned a quarter to the left: its left edge is on top.
    return QMarginsF(model.marginTopMm, model.marginRightMm, model.marginBottomMm,
                     model.marginLeftMm);
  }
  return QMarginsF(model.marginLeftMm, model.marginTopMm, model.marginRightMm,
                   model.marginBottomMm);
}

QPageLayout layoutOf(const PrinterModel& model, const PrintSettings& s) {
  return QPageLayout(model.papers[static_cast<size_t>(s.paper)].size,
                     s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     edgesOf(model, s.landscape), QPageLayout::Millimeter);
}

// 25.4 mm to the inch: A4's 210 mm at 600 dpi is 4960.6, rounded to 4961 pixels.
int pixelsOf(qreal millimetres, int dpi) { return qRound(millimetres * dpi / 25.4); }

// The layer's own page-setup dialog over the settings.
bool pageSetupDialog(WindowHandle owner, const PrinterModel& model, PrintSettings* s) {
  QDialog dialog(WidgetOfWindow(owner));
  dialog.setWindowTitle(QString::fromStdString(model.info.printerName));
  dialog.setObjectName("PageSetup");
  auto* form = new QFormLayout(&dialog);
  auto* paper = new QComboBox(&dialog);
  paper->setObjectName("paper");
  for (const Paper& p : model.papers) paper->addItem(QString::fromStdString(p.name));
  paper->setCurrentIndex(s->paper);
  form->addRow("Paper:", paper);
  auto* orientation = new QComboBox(&dialog);
  orientation->setObjectName("orientation");
  orientation->addItems({"Portrait", "Landscape"});
  orientation->setCurrentIndex(s->landscape ? 1 : 0);
  form->addRow("Orientation:", orientation);
  auto* copies = new QSpinBox(&dialog);
  copies->setObjectName("copies");
  copies->setRange(1, 999);
  copies->setValue(s->copies);
  form->addRow("Copies:", copies);
  QComboBox* source = nullptr;
  if (!model.bins.empty()) {
    source = new QComboBox(&dialog);
    source->setObjectName("source");
    for (size_t i = 0; i < model.bins.size(); ++i) {
      // The bin's id travels as the item's data, so the choice is read back as an id and not as a
      // list position. If the current bin is not in the list, the first entry stays selected.
      source->addItem(QString::fromStdString(model.bins[i]), binId(model, i));
      if (binId(model, i) == s->bin) source->setCurrentIndex(static_cast<int>(i));
    }
    form->addRow("Source:", source);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // The settings are written only after OK; cancelling leaves them exactly as they came in.
  if (ui_internal::ExecQtDialog(dialog) != QDialog::Accepted) return false;
  s->paper = paper->currentIndex();
  s->landscape = orientation->currentIndex() == 1;
  s->copies = copies->value();
  if (source != nullptr) s->bin = source->currentData().toInt();
  return true;
}

// Returns null for any handle that is not a printer's own context, and the public calls rely on
// this as their check. The record is filled in only on success. The pointer is borrowed: the
// device owns the context.
PrinterContext* contextOf(DcHandle dc, draw_internal::DcRecord** record = nullptr) {
  draw_internal::DcRecord* r = draw_internal::Dc(dc);
  // A memory DC made compatible with a printer's shares its device, not
  // its documents.
  if (r == nullptr || r->device->kind != draw_internal::DeviceKind::kPrinter ||
      r->defaultBitmap != 0) {
    return nullptr;
  }
  if (record != nullptr) *record = r;
  return static_cast<PrinterContext*>(r->device->printing.get());
}

// The device's page geometry from the context's settings; false when the
// page's raster cannot be made.
bool shapeDevice(PrinterContext* context, draw_internal::Device* device, QImage* page) {
  const PrinterModel& model = context->model;
  QSizeF paper =
      model.papers[static_cast<size_t>(context->settings.paper)].size.size(QPageSize::Millimeter);
  // Paper sizes are stored in portrait, so landscape swaps width and height here; edgesOf turns
  // the margins to match.
  if (context->settings.landscape) paper.transpose();
  const QMarginsF edges = edgesOf(model, context->settings.landscape);
  const QRect full(0, 0, pixelsOf(paper.width(), model.dpi), pixelsOf(paper.height(), model.dpi));
  // QRect's second corner is inclusive, hence the - 1. With 4 mm edges at 600 dpi (94 pixels) on a
  // width of 4961, it runs from 94 to 4866, which is 4773 pixels, or 4961 - 188.
  const QRect printable(QPoint(pixelsOf(edges.left(), model.dpi), pixelsOf(edges.top(), model.dpi)),
                        QPoint(full.width() - pixelsOf(edges.right(), model.dpi) - 1,
                               full.height() - pixelsOf(edges.bottom(), model.dpi) - 1));
  device->physicalWidth = full.width();
  device->physicalHeight = full.height();
  device->offsetX = printable.left();
  device->offsetY = printable.top();
  device->printableWidth = printable.width();
  device->printableHeight = printable.height();
  QImage made(1, 1, QImage::Format_RGB32);
  if (!context->information) {
    // The page's raster: at most 300 dpi, whatever the printer's, as its
    // text is kept as text.
    const qreal ratio = std::min(1.0, 300.0 / model.dpi);
    // At 600 dpi the ratio is 0.5, so 4773 printable pixels need 2386.5, rounded up to 2387.
    // Rounding up keeps the last printer pixel covered, and the minimum of 1 keeps a tiny area
    // from giving an empty image.
    made = QImage(std::max(1, static_cast<int>(std::ceil(printable.width() * ratio))),
                  std::max(1, static_cast<int>(std::ceil(printable.height() * ratio))),
                  QImage::Format_RGB32);
    if (made.isNull()) {
      SetPrintingLastError(kErrorPrinterOutOfMemory);
      return false;
    }
    // With this ratio, painting on the image keeps using printer pixels as coordinates although
    // the image holds fewer, so the raster and the text runs share one coordinate system.
    made.setDevicePixelRatio(ratio);
  }
  made.fill(Qt::white);
  *page = std::move(made);
  return true;
}

DcHandle makeContext(const std::string& name, const uint8_t* devMode, bool information) {
  auto context = std::make_shared<PrinterContext>();
  if (!findModel(name, &context->model)) return 0;
  const PrinterModel& model = context->model;
  std::vector<uint8_t> block = defaultBlock(model);
  // The result is ignored on purpose of the flow: a block too short to merge leaves the defaults
  // in place, and the context is made with them.
  if (devMode != nullptr) mergeBlock(model, devMode, &block);
  context->settings = settingsOf(model, block);
  context->layout = layoutOf(model, context->settings);
  context->information = information;
  auto device = std::make_shared<draw_internal::Device>();
  device->kind = draw_internal::DeviceKind::kPrinter;
  device->dpiX = device->dpiY = model.dpi;
  device->technology = kDtRasPrinter;
  // Without colour the device reports one bit and one plane, and the black and white palette below
  // goes with any one-bit device.
  device->bitsPixel = context->settings.colour ? model.bitsPixel : 1;
  device->planes = context->settings.colour ? model.planes : 1;
  if (device->bitsPixel == 1) device->palette = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
  // The device shares ownership of the context, so the context lives as long as the device. When
  // it goes, its destructor discards a document still open.
  device->printing = context;
  QImage page;
  if (!shapeDevice(context.get(), device.get(), &page)) return 0;
  return draw_internal::MakeOwnedDc(std::move(device), std::move(page));
}

// The top byte is masked off because an RGB32 pixel's colour is only in the lower 24 bits. One
// differing pixel ends the scan, so only a blank page costs a full pass.
bool pageIsBlank(const QImage& page) {
  for (int y = 0; y < page.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x) {
      if ((line[x] & 0xFFFFFF) != 0xFFFFFF) return false;
    }
  }
  return true;
}

void paintPage(PrinterContext* context, draw_internal::DcRecord* record) {
  QPainter& painter = *context->painter;
  const draw_internal::Device& device = *record->device;
  // A page with text only leaves the raster white, and skipping it keeps a full-page image out of
  // the PDF.
  if (!pageIsBlank(record->surface)) {
    // Dividing by the pixel ratio gives the size in printer pixels: 2387 image pixels at 0.5 cover
    // 4774 units, so the image is scaled back up to the printable area.
    const QRectF area(0, 0, record->surface.width() / record->surface.devicePixelRatio(),
                      record->surface.height() / record->surface.devicePixelRatio());
    painter.drawImage(area, record->surface);
  }
  for (const draw_internal::PrintedRun& run : device.printedRuns) {
    painter.save();
    painter.setClipRegion(run.clip);
    painter.setFont(run.font);
    painter.setPen(run.colour);
    if (run.advances.empty()) {
      painter.drawText(run.baseline, run.text);
    } else {
      int x = run.baseline.x();
      // Each UTF-16 unit is drawn at its own position: from baseline 100 with advances 10 and 12,
      // the first two land at 100 and 110. The loop stops at the shorter of text and advances.
      for (qsizetype i = 0; i < run.text.size() && static_cast<size_t>(i) < run.advances.size();
           ++i) {
        painter.drawText(QPoint(x, run.baseline.y()), run.text.mid(i, 1));
        x += run.advances[static_cast<size_t>(i)];
      }
    }
    painter.restore();
  }
}

// Without an abort procedure the job goes on. When the procedure returns false the whole document
// is discarded here, so callers must only return and not touch the painter again.
bool stillWanted(DcHandle dc, PrinterContext* context) {
  if (!context->abort || context->abort(dc, 0)) return true;
  context->discard();
  SetPrintingLastError(kErrorPrintCancelled);
  return false;
}

bool submit(PrinterContext* context) {
  const PrinterModel& model = context->model;
  if (model.test) {
    TestPrinters& tests = testPrinters();
    // With no queue folder set, a test submission succeeds without keeping the PDF. Otherwise each
    // one gets a new number, counted across all test printers, so files are not overwritten within
    // a run.
    if (tests.queueFolder.empty()) return true;
    const std::string target = tests.queueFolder + "/" + model.info.printerName + "-" +
                               std::to_string(++tests.submitted) + ".pdf";
    std::error_code error;
    std::filesystem::copy_file(context->file, target,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
  }
  return print_internal::CupsSubmit(model.info.printerName, context->file, context->docName,
                                    context->settings.options, context->settings.copies);
}

}  // namespace

namespace print_internal {

Paper PaperOf(const QPageSize& size) {
  Paper paper;
  paper.id = size.windowsId();
  paper.name = size.name().toStdString();
  paper.size = size;
  return paper;
}

}  // namespace print_internal

uint32_t GetPrintingLastError() { return lastPrintingError; }
// Also called by the rest of the printing code to record a failure's cause.
void SetPrintingLastError(uint32_t error) { lastPrintingError = error; }

std::string DefaultPrinterName() {
  const TestPrinters& tests = testPrinters();
  if (tests.on) return tests.defaultName;
  return print_internal::CupsDefaultName();
}

std::vector<PrinterInfo> EnumPrinters() {
  const TestPrinters& tests = testPrinters();
  if (!tests.on) return print_internal::CupsPrinters();
  std::vector<PrinterInfo> printers;
  for (const TestPrinter& t : tests.printers) printers.push_back(modelOfTest(t).info);
  // Sorted by name in byte order, so the listing does not depend on the order in which tests
  // installed the printers.
  std::sort(printers.begin(), printers.end(), [](const PrinterInfo& a, const PrinterInfo& b) {
    return a.printerName < b.printerName;
  });
  return printers;
}

PrinterHandle OpenPrinter(const std::string& name) {
  PrinterModel model;
  if (!findModel(name, &model)) {
    SetPrintingLastError(kErrorInvalidPrinterName);
    return 0;
  }
  if (model.test) ++testPrinters().opens[name];
  static PrinterHandle next = 0;
  PrinterHandle handle = ++next;
  // Zero is the failure result, so it is never handed out as a handle.
  if (handle == 0) handle = ++next;
  openPrinters()[handle] = name;
  return handle;
}

bool ClosePrinter(PrinterHandle printer) { return openPrinters().erase(printer) != 0; }

bool GetPrinter(PrinterHandle printer, PrinterInfo* info) {
  auto it = openPrinters().find(printer);
  PrinterModel model;
  if (it == openPrinters().end() || !findModel(it->second, &model)) {
    SetPrintingLastError(kErrorInvalidPrinterName);
    return false;
  }
  *info = model.info;
  return true;
}

int DocumentProperties(WindowHandle owner, PrinterHandle printer, const std::string& name,
                       uint8_t* out, const uint8_t* in, uint32_t mode) {
  auto it = openPrinters().find(printer);
  PrinterModel model;
  // A non-empty name takes precedence over the handle's printer, but the handle must be open in
  // either case.
  if (it == openPrinters().end() || !findModel(name.empty() ? it->second : name, &model)) {
    return -1;
  }
  // Mode 0 asks only for the size. Callers need it first, because the output copy below writes
  // that many bytes without knowing the buffer's length.
  if (mode == 0) return devModeSize(model);
  std::vector<uint8_t> block = defaultBlock(model);
  if ((mode & kDmInBuffer) != 0 && in != nullptr) {
    if (model.test) {
      const uint16_t inSize = get16(in + kDmSizeAt);
      // Recorded before the merge, so a test sees the block as the caller passed it, even if it is
      // then refused.
      testPrinters().lastInput[model.info.printerName].assign(in, in + std::max<int>(inSize, 40));
    }
    if (!mergeBlock(model, in, &block)) return -1;
  }
  if ((mode & kDmInPrompt) != 0) {
    PrintSettings settings = settingsOf(model, block);
    // 2 means the user cancelled; the output buffer is then left unwritten. 1 is success and -1 a
    // failure.
    if (!pageSetupDialog(owner, model, &settings)) return 2;
    writeSettings(model, settings, &block);
  }
  if ((mode & (kDmOutBuffer | kDmOutDefault)) != 0 && out != nullptr) {
    std::memcpy(out, block.data(), block.size());
  }
  return 1;
}

int DeviceCapabilities(const std::string& device, const std::string& /*port*/, int capability,
                       void* output, const uint8_t* /*devMode*/) {
  PrinterModel model;
  if (!findModel(device, &model)) return -1;
  auto* bytes = static_cast<uint8_t*>(output);
  switch (capability) {
    case kDcPapers:
      // A null output asks for the count only, so a caller can size its buffer: two bytes per
      // paper here, kPaperNameLength per paper for the names. Ids and names come in the same order
      // and match by index.
      if (bytes != nullptr) {
        for (size_t i = 0; i < model.papers.size(); ++i) put16(bytes + 2 * i, model.papers[i].id);
      }
      return static_cast<int>(model.papers.size());
    case kDcPaperNames:
      if (bytes != nullptr) {
        for (size_t i = 0; i < model.papers.size(); ++i) {
          char* name = reinterpret_cast<char*>(bytes + kPaperNameLength * i);
          std::memset(name, 0, kPaperNameLength);
          // Copies one byte less than the slot into zeroed memory, so a longer name is cut but
          // still ends in a zero.
          std::strncpy(name, model.papers[i].name.c_str(), kPaperNameLength - 1);
        }
      }
      return static_cast<int>(model.papers.size());
    case kDcBins:
      if (bytes != nullptr) {
        for (size_t i = 0; i < model.bins.size(); ++i) put16(bytes + 2 * i, binId(model, i));
      }
      return static_cast<int>(model.bins.size());
    case kDcBinNames:
      if (bytes != nullptr) {
        for (size_t i = 0; i < model.bins.size(); ++i) {
          char* name = reinterpret_cast<char*>(bytes + kBinNameLength * i);
          std::memset(name, 0, kBinNameLength);
          std::strncpy(name, model.bins[i].c_str(), kBinNameLength - 1);
        }
      }
      return static_cast<int>(model.bins.size());
    case kDcColorDevice:
      return model.colour ? 1 : 0;
    default:
      return -1;
  }
}

DcHandle CreatePrinterDC(const std::string& name, const uint8_t* devMode) {
  return makeContext(name, devMode, false);
}

DcHandle CreatePrinterIC(const std::string& name, const uint8_t* devMode) {
  return makeContext(name, devMode, true);
}

bool IsPrinterDc(DcHandle dc) { return contextOf(dc) != nullptr; }

int StartDoc(DcHandle dc, const DocInfo& info) {
  PrinterContext* context = contextOf(dc);
  if (context == nullptr || context->information || context->painter) {
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  std::string file = info.output;
  // Only the PDF printer turns a missing output into the file prompt; for other printers an empty
  // output means the queue.
  if (file.empty() && context->model.info.printerName == kPdfFilePrinter) file = kFilePort;
  context->toQueue = file.empty();
  if (file == kFilePort) {
    // The document's name is the name proposed.
    std::u16string name =
        QString::fromStdString(info.docName + ".pdf").replace('/', '_').left(200).toStdU16String();
    // The buffer serves as both input and output: it proposes the document's name and receives the
    // chosen path, so it is widened with zeros to 260 units, and the path is read back up to the
    // first zero.
    name.resize(260, u'\0');
    OpenFileNameW ask;
    ask.filter = u"PDF (*.pdf)\0*.pdf\0\0";
    ask.file = name.data();
    ask.maxFile = static_cast<uint32_t>(name.size());
    ask.defExt = u"pdf";
    ask.flags = kOfnOverwritePrompt;
    if (!GetSaveFileName(&ask)) {
      SetPrintingLastError(kErrorPrintCancelled);
      return kSpError;
    }
    file = QString::fromStdU16String(std::u16string(name.c_str())).toStdString();
  } else if (file.empty()) {
    std::string pattern = QDir::tempPath().toStdString() + "/norvane-print-XXXXXX";
    // mkstemp creates the file and fills in the unique name in pattern. The descriptor is closed
    // at once because QPrinter opens the file by its path.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      SetPrintingLastError(kErrorPrintFailed);
      return kSpError;
    }
    close(fd);
    file = pattern;
  }
  context->file = file;
  context->docName = info.docName;
  context->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrinter& printer = *context->printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file));
  printer.setResolution(context->model.dpi);
  printer.setPageLayout(context->layout);
  // With full page off, the painter's origin is the corner of the printable area, the same origin
  // the raster and the text runs use.
  printer.setFullPage(false);
  printer.setDocName(QString::fromStdString(info.docName));
  printer.setCreator("Norvane");
  if (!context->settings.colour) printer.setColorMode(QPrinter::GrayScale);
  context->painter = std::make_unique<QPainter>();
  if (!context->painter->begin(&printer)) {
    context->discard();
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  context->jobId = nextJobId();
  return context->jobId;
}

int StartPage(DcHandle dc) {
  draw_internal::DcRecord* record = nullptr;
  PrinterContext* context = contextOf(dc, &record);
  if (context == nullptr || !context->painter || context->inPage) {
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  // Anything drawn between pages is dropped here, so each page starts white and without text runs.
  record->surface.fill(Qt::white);
  record->device->printedRuns.clear();
  context->inPage = true;
  return 1;
}

int EndPage(DcHandle dc) {
  draw_internal::DcRecord* record = nullptr;
  PrinterContext* context = contextOf(dc, &record);
  if (context == nullptr || !context->painter || !context->inPage) {
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  if (!stillWanted(dc, context)) return kSpAppAbort;
  // pages + 1 is the page being ended, so 2 fails the second page and the default 0 fails none.
  // The document stays open and in its page, leaving the caller to abort it.
  if (context->model.failingPage == context->pages + 1) {
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  // The first page exists as soon as the painter begins, so a new one is asked for only from the
  // second on. This is also where a layout set by ResetDC between pages takes effect.
  if (context->pages > 0 && !context->printer->newPage()) {
    context->discard();
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  paintPage(context, record);
  record->device->printedRuns.clear();
  context->inPage = false;
  ++context->pages;
  return 1;
}

int EndDoc(DcHandle dc) {
  PrinterContext* context = contextOf(dc);
  if (context == nullptr || !context->painter) {
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  // A page still open is finished first, so its drawing is not lost.
  if (context->inPage && EndPage(dc) <= 0) return kSpError;
  if (!stillWanted(dc, context)) return kSpAppAbort;
  // The PDF is complete only once the painter has ended, so this has to come before the submission
  // reads the file.
  const bool written = context->painter->end();
  context->painter.reset();
  context->printer.reset();
  bool done = written;
  if (done && context->toQueue) {
    done = submit(context);
    std::remove(context->file.c_str());
  }
  // Forgetting the path keeps a later discard, the destructor's included, from deleting a finished
  // PDF the user named.
  context->file.clear();
  context->pages = 0;
  if (!done) {
    SetPrintingLastError(kErrorPrintFailed);
    return kSpError;
  }
  return context->jobId;
}

int AbortDoc(DcHandle dc) {
  PrinterContext* context = contextOf(dc);
  if (context == nullptr || !context->painter) return kSpError;
  context->discard();
  return 1;
}

int ResetDC(DcHandle dc, const uint8_t* devMode) {
  draw_internal::DcRecord* record = nullptr;
  PrinterContext* context = contextOf(dc, &record);
  // Refused inside a page, since the raster the page is being drawn on is replaced below.
  if (context == nullptr || devMode == nullptr || context->inPage) {
    SetPrintingLastError(kErrorPrintFailed);
    return 0;
  }
  const PrinterModel& model = context->model;
  std::vector<uint8_t> block = defaultBlock(model);
  // Puts the current settings into the block first, so fields the caller leaves out keep their
  // present values instead of returning to the printer's defaults.
  writeSettings(model, context->settings, &block);
  if (!mergeBlock(model, devMode, &block)) {
    SetPrintingLastError(kErrorPrintFailed);
    return 0;
  }
  const PrintSettings kept = context->settings;
  PrintSettings settings = settingsOf(model, block);
  // What the block cannot carry of the settings so far stays.
  if ((get32(devMode + kDmFieldsAt) & kDmColor) == 0) settings.colour = kept.colour;
  // An empty option text counts as not given, so a reset cannot clear options already in force.
  if (settings.options.empty()) settings.options = kept.options;
  context->settings = settings;
  QImage page;
  if (!shapeDevice(context, record->device.get(), &page)) {
    context->settings = kept;
    return 0;
  }
  context->layout = layoutOf(model, settings);
  record->surface = std::move(page);
  if (context->printer) {
    if (context->pages == 0) {
      // Nothing is on the first page yet: it begins again in the new
      // layout, as the writer gives the first page the layout it began with.
      context->painter->end();
      context->printer->setPageLayout(context->layout);
      if (!context->painter->begin(context->printer.get())) {
        context->discard();
        SetPrintingLastError(kErrorPrintFailed);
        return 0;
      }
    } else {
      // Pages already written keep their layout; the new one applies from the next newPage call.
      context->printer->setPageLayout(context->layout);
    }
  }
  return 1;
}

int SetAbortProc(DcHandle dc, AbortProc proc) {
  PrinterContext* context = contextOf(dc);
  if (context == nullptr) return kSpError;
  // The procedure stays with the context across documents until it is replaced; an empty one
  // removes the check.
  context->abort = std::move(proc);
  return 1;
}

void InstallTestPrinters(std::vector<TestPrinter> printers, const std::string& defaultName) {
  TestPrinters& tests = testPrinters();
  tests.on = true;
  tests.printers = std::move(printers);
  tests.defaultName = defaultName;
  // Records from an earlier installation are cleared, but the queue folder and the submission
  // counter stay; RemoveTestPrinters resets those too.
  tests.lastInput.clear();
  tests.opens.clear();
}

void RemoveTestPrinters() {
  TestPrinters& tests = testPrinters();
  tests = TestPrinters();
}

std::vector<uint8_t> TestPrinterLastInput(const std::string& name) {
  auto it = testPrinters().lastInput.find(name);
  return it == testPrinters().lastInput.end() ? std::vector<uint8_t>{} : it->second;
}

// Counts successful OpenPrinter calls on a test printer; closing a handle does not lower it.
int TestPrinterOpenCount(const std::string& name) {
  auto it = testPrinters().opens.find(name);
  return it == testPrinters().opens.end() ? 0 : it->second;
}

void SetTestPrinterQueueFolder(const std::string& folder) { testPrinters().queueFolder = folder; }

}  // namespace norvane
