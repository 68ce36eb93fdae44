/*
 * Makes printer device and information contexts, trying the named printer first, then the default
 * printer with the same settings, then the default printer with its own. createDC and createIC
 * hand out bare handles; a PrinterDC owns one such handle, starts with one reference and stays in
 * a list linked through next_ until its last release deletes it. Through that list
 * getSharedPrinterIC finds a living information context. Neither the list nor the counters have a
 * lock, so calls must stay on one thread.
 */
#include "Client/Program/Source/formats/PrinterDC.h"

#include <cstring>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

PrinterDC*& firstPrinterDC() {
  static PrinterDC* first = nullptr;
  return first;
}

// Guards against the fallbacks falling back in turn.
int dcFallbacks = 0;
int icFallbacks = 0;

using Creator = DcHandle (*)(const std::string& name, const uint8_t* devMode);

DcHandle createWithFallbacks(const char* name, const uint8_t* devMode, bool information) {
  const std::string cut = std::string(name != nullptr ? name : "")
                              .substr(0, std::string(name != nullptr ? name : "").find(','));
  const Creator create = information ? &CreatePrinterIC : &CreatePrinterDC;
  // Clears an older error, so that the value read after create belongs to this attempt.
  SetPrintingLastError(0);
  DcHandle dc = create(cut, devMode);
  uint32_t error = GetPrintingLastError();
  if (error == 0) error = kErrorUnknownPrinterDriver;
  int& guard = information ? icFallbacks : dcFallbacks;
  if (dc == 0 && guard == 0) {
    ++guard;
    // Points into a static buffer, which stays unchanged for both attempts because a nested call
    // does not ask for the default name again.
    const char* fallback = PrinterLibrary::defaultPrinterName();
    if (information) {
      NORVANE_PRINTER_TRACE("CreateIC(%s)=0x%x", cut.c_str(), error);
      dc = createWithFallbacks(fallback, devMode, true);
      if (dc == 0) dc = createWithFallbacks(fallback, nullptr, true);
    } else {
      NORVANE_PRINTER_TRACE("CreateDC(%s)=0x%x, falling back to default printer.", cut.c_str(),
                            error);
      dc = createWithFallbacks(fallback, devMode, false);
      if (dc == 0) {
        NORVANE_PRINTER_TRACE("Default printer DC not created, falling back to full defaults.");
        dc = createWithFallbacks(fallback, nullptr, false);
        if (dc == 0) {
          NORVANE_PRINTER_TRACE(
              "Default printer DC with full defaults - creation failed, error=0x%x",
              GetPrintingLastError());
        }
      }
    }
    // Lowered after success too, or later contexts would get no fallback.
    --guard;
  }
  // The nested attempts set errors of their own; the caller gets the one for the name it asked
  // for.
  if (dc == 0) SetPrintingLastError(error);
  return dc;
}

}  // namespace

DcHandle PrinterDC::createDC(const char* name, const uint8_t* devMode) {
  return createWithFallbacks(name, devMode, false);
}

DcHandle PrinterDC::createIC(const char* name, const uint8_t* devMode) {
  return createWithFallbacks(name, devMode, true);
}

PrinterDC::PrinterDC(bool informationContext, const char* name, const DevModeBlock& devMode)
    : printerName_(name != nullptr ? name : ""),
      devMode_(devMode),
      isInformationContext_(informationContext) {
  const char kind = informationContext ? 'I' : 'D';
  NORVANE_PRINTER_TRACE("%X::PrinterDC(%cC,%s)", TraceAddress(this), kind, printerName_.c_str());
  const uint8_t* bytes = devMode_.empty() ? nullptr : devMode_.data();
  hdc_ = informationContext ? createIC(printerName_.c_str(), bytes)
                            : createDC(printerName_.c_str(), bytes);
  NORVANE_PRINTER_TRACE("%X::PrinterDC(%cC,%s) = 0x%08X", TraceAddress(this), kind,
                        printerName_.c_str(), hdc_);
  next_ = firstPrinterDC();
  firstPrinterDC() = this;
}

PrinterDC::~PrinterDC() {
  for (PrinterDC** at = &firstPrinterDC(); *at != nullptr; at = &(*at)->next_) {
    // at points to the link itself, so the head and a middle entry are unlinked the same way.
    if (*at == this) {
      *at = next_;
      break;
    }
  }
  NORVANE_PRINTER_TRACE("%X::~PrinterDC() - deleting DC(0x%08X)", TraceAddress(this), hdc_);
  if (hdc_ != 0) DeleteDC(hdc_);
  NORVANE_PRINTER_TRACE("%X::~PrinterDC() - deleted DC(0x%08X)", TraceAddress(this), hdc_);
}

PrinterDC* PrinterDC::createPrinterDC(const char* name, const DevModeBlock& devMode) {
  return new PrinterDC(false, name, devMode);
}

PrinterDC* PrinterDC::getSharedPrinterIC(const char* name, const DevModeBlock& devMode) {
  const char* wanted = name != nullptr ? name : "";
  for (PrinterDC* dc = firstPrinterDC(); dc != nullptr; dc = dc->next_) {
    // The name counts whole, with any text after a comma, although createIC cuts it there.
    if (dc->isInformationContext_ && std::strcmp(dc->printerName_.c_str(), wanted) == 0 &&
        dc->devMode_ == devMode) {
      dc->addRef();
      return dc;
    }
  }
  return new PrinterDC(true, name, devMode);
}

void PrinterDC::release() {
  if (--refCount_ == 0) delete this;
}

int PrinterDC::isColour() const {
  if (hdc_ == 0) return 0;
  if (GetDeviceCaps(hdc_, kPlanes) > 1) return 1;
  if (GetDeviceCaps(hdc_, kBitsPixel) > 1) {
    const ColorRef red = GetNearestColor(hdc_, Rgb(255, 0, 0));
    // The nearest colour to red has three equal bytes on a grey device: 0x4C4C4C gives grey,
    // 0x0000FF does not.
    const bool grey = (red & 0xFF) == ((red >> 8) & 0xFF) && (red & 0xFF) == ((red >> 16) & 0xFF);
    return grey ? 0 : 1;
  }
  const uint8_t* bytes = devMode_.empty() ? nullptr : devMode_.data();
  if (DeviceCapabilities(printerName_.c_str(), "", kDcColorDevice, nullptr, bytes) == 0) return 0;
  if (devMode_.size() >= static_cast<size_t>(kDevModePublicSize)) {
    const auto* raw = reinterpret_cast<const char*>(devMode_.data());
    // A one-bit context on a colour device counts as colour unless the settings claim dmColor and
    // ask for something else.
    if ((ReadLittleEndian<uint32_t>(raw + kDmFieldsAt) & kDmColor) != 0 &&
        ReadLittleEndian<uint16_t>(raw + kDmColorAt) != kDmColorColor) {
      return 0;
    }
  }
  return 1;
}

}  // namespace norvane
