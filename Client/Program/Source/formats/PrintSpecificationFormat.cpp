// The print specification of a format or a window: fetched from the
// format's print data on its server, made valid for its printer, measured
// and laid out; and saved back as the format's print data.

#include <cstring>
#include <memory>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Platform/ui/Printing.h"

namespace norvane {

namespace {

// A failure value as an HRESULT, since its top bit is set. It is kept apart from other open errors
// so that a caller can tell an unknown printer name from, say, a refused one.
constexpr HRESULT kMissingOverridePrinter = hresultFrom(0x80041245u);

// The flag stands beside the dimensions because zero columns or lines are values a preset may
// hold. Clearing the preset drops the flag and leaves the old dimensions in place, so check set
// before reading them.
struct PresetState {
  bool set = false;
  PresetFormatDimensions dimensions;
};

PresetState& Preset() {
  static PresetState preset;
  return preset;
}

// Owns the block while the save request reads it. The destination given to write must have room
// for size() bytes.
class PrintDataPart final : public FormatPart {
 public:
  explicit PrintDataPart(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t size() const override { return bytes_.size(); }
  void write(std::uint8_t* destination) const override {
    std::memcpy(destination, bytes_.data(), bytes_.size());
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The user pointer must be the vector that fetchPrintData passed along with this callback.
// Assigning replaces the contents, so a second call would not append to the first.
void CollectBytes(void* user, const void* data, std::size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(user);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->assign(bytes, bytes + length);
}

// The buffer starts zeroed, so a null format gives an empty string; the result is used in trace
// lines.
std::string FormatNameOf(formats::Format* format) {
  char name[256] = {};
  if (format != nullptr) format->getName(name);
  return name;
}

// "name, on port" for an override printer, its port list cut at the first
// comma; the layer's error as an HRESULT when it cannot be opened.
HRESULT OverridePrinterName(const char* printer, std::string* out) {
  PrinterHandle handle = OpenPrinter(printer);
  if (handle == 0) {
    // The error is read straight after the failed open, before another printing call can replace
    // it.
    std::uint32_t error = GetPrintingLastError();
    if (error == kErrorInvalidPrinterName) return kMissingOverridePrinter;
    // A code with its top bit set is taken as an HRESULT already and passes unchanged; a positive
    // one is wrapped, so error 5 becomes 0x80070005.
    return static_cast<std::int32_t>(error) <= 0 ? static_cast<HRESULT>(error)
                                                 : hresultFrom(0x80070000u | (error & 0xFFFFu));
  }
  *out = DisplayNameOfOpenPrinter(printer, handle);
  ClosePrinter(handle);
  return S_OK;
}

}  // namespace

namespace formats {

// Clearing first means that a format without a request leaves no old bytes in the vector.
Status Format::fetchPrintData(std::vector<std::uint8_t>* out) {
  out->clear();
  if (request_ == nullptr) return kStatusObjectMissing;
  return RequestPrintDataSync(request_, CollectBytes, out, nullptr);
}

}  // namespace formats

// printMode, formatWidth and formatLines from the designer's preset, else
// from the owner format.
void TakeFormatDimensions(PrintSpecification* spec, formats::Format* format) {
  bool hasExtraText;
  int width;
  int lines;
  // The preset wins even when a format is given. The last branch returns before the three locals
  // are read, which is why they need no starting values.
  if (Preset().set) {
    hasExtraText = Preset().dimensions.hasExtraText;
    width = Preset().dimensions.width;
    lines = Preset().dimensions.lines;
  } else if (format != nullptr) {
    hasExtraText = format->idFieldState() != 0;
    width = format->header().width;
    lines = format->header().height;
  } else {
    return;
  }
  if (hasExtraText) {
    spec->printMode = CurrentPrintMode();
  } else {
    spec->printMode = 0;
    // This changes the shared mode as well as the spec: after a format without extra text, the
    // next one with it starts from mode 0.
    SetCurrentPrintMode(0);
  }
  spec->formatWidth = width;
  spec->formatLines = lines;
}

void SetPresetFormatDimensions(const PresetFormatDimensions* preset) {
  Preset().set = preset != nullptr;
  if (preset != nullptr) Preset().dimensions = *preset;
}

// The order matters: the source settings come first so that the overrides win, the printer name
// must be final before the library loads it, and the DEVMODE is fitted to that printer before the
// page is measured. When the override fails, spec already holds the copied or read settings but
// has not been fitted or measured.
HRESULT getPrintSpecification(PrintSpecification* spec, formats::Format* format,
                              PrinterLibrary* library, int measureFlag, const char* printerOverride,
                              const std::vector<std::uint8_t>* printData,
                              const char* outputOverride, const PrintSpecification* windowSpec) {
  std::string formatName = FormatNameOf(format);
  // A window's own settings skip both printData and the fetch, and its owner is copied too.
  if (windowSpec != nullptr) {
    *spec = *windowSpec;
  } else {
    spec->reset();
    spec->owner = format;
    if (printData != nullptr) {
      ApplyPrintData(spec, printData->data(), printData->size());
    } else if (format != nullptr) {
      std::vector<std::uint8_t> fetched;
      // A failed fetch is not an error here; the defaults stay and the work goes on.
      if (format->fetchPrintData(&fetched) == kStatusOk) {
        ApplyPrintData(spec, fetched.data(), fetched.size());
      }
    }
  }
  NORVANE_PRINTER_TRACE("getPrintSpecification(%s) starts with orientation=%d", formatName.c_str(),
                        printSpecOrientation(*spec));
  if (printerOverride != nullptr && *printerOverride != '\0') {
    std::string name;
    HRESULT hr = OverridePrinterName(printerOverride, &name);
    if (FAILED(hr)) return hr;
    spec->printerName = name.substr(0, kPrinterNameSize - 1);
  }
  // Unlike the printer override, an empty string counts here: it replaces a stored output name,
  // while null keeps it.
  if (outputOverride != nullptr) spec->outputName = outputOverride;
  library->load(spec->printerName.c_str());
  // A stored DEVMODE may belong to another printer, above all after an override, so it is
  // revalidated; an empty one is loaded from the printer.
  if (!spec->devMode.empty()) {
    library->revalidateDevMode(&spec->devMode, false);
  } else {
    library->loadDevMode(&spec->devMode);
  }
  NORVANE_PRINTER_TRACE("getPrintSpecification(%s) revalidates to orientation=%d",
                        formatName.c_str(), printSpecOrientation(*spec));
  TakeFormatDimensions(spec, format);
  const FontSetDescription* fontSet = format != nullptr && format->hasOwnFontSet()
                                          ? &format->fontSet()
                                          : &DefaultFontSetDescription();
  computePageMetrics(0, fontSet, spec, measureFlag != 0);
  return S_OK;
}

PrintSpecification* CreatePrintSpecification(formats::Format* format,
                                             const FontSetDescription* fontSet,
                                             const PrintSpecification* windowSpec) {
  auto spec = std::make_unique<PrintSpecification>();
  if (FAILED(getPrintSpecification(spec.get(), format, &SharedPrinterLibrary(), 1, nullptr, nullptr,
                                   nullptr, windowSpec))) {
    return nullptr;
  }
  // The first measuring used the format's or the default font set; this one replaces its results
  // with those for the caller's.
  if (fontSet != nullptr) computePageMetrics(0, fontSet, spec.get(), false);
  return spec.release();
}

// The save's status is dropped, so spec is freed whether or not the save worked. The shared
// printer is closed even when spec is null.
void FreePrintSpecification(PrintSpecification* spec, formats::Format* saveToFormat) {
  if (spec != nullptr && saveToFormat != nullptr) {
    (void)savePrintSpecification(saveToFormat, *spec);
  }
  delete spec;
  SharedPrinterLibrary().closePrinter();
}

Status savePrintSpecification(formats::Format* format, const PrintSpecification& spec) {
  if (format == nullptr || format->request() == nullptr) return kStatusObjectMissing;
  std::vector<std::uint8_t> block = BuildPrintData(spec);
  if (block.empty()) return kStatusNothingToDo;
  NORVANE_PRINTER_TRACE("Saving printspec(%s): orientation=%d", FormatNameOf(format).c_str(),
                        printSpecOrientation(spec));
  const PrintDataPart part(std::move(block));
  return format->request()->save(nullptr, nullptr, 0, nullptr, &part, nullptr, nullptr);
}

}  // namespace norvane
