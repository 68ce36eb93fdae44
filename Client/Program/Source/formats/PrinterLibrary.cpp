/*
 * Opens one printer at a time and brings DEVMODE blocks into the form its driver accepts. load
 * picks the printer and forgets what was validated for the one before; revalidateDevMode then
 * replaces a foreign block's private data, passes the block through the driver and remembers the
 * result. The list getters revalidate first and answer from caches that last as long as the same
 * block comes back. Calls that hand a block to the driver go through documentProperties, which
 * sizes and corrects it, while driverSize guards against drivers that ask for too much.
 */
#include "Client/Program/Source/formats/PrinterLibrary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/ByteOrder.h"

namespace norvane {
namespace {

constexpr uint32_t kPrinterTraceMask = 0x20000;
constexpr int kDefaultNameLength = 260;
constexpr int kLongestKeptDmSize = 101;  // up to here a form name would be cut
constexpr int kShortDmSize = 70;

// Allocated once and never destroyed, so the sink can still be reached while other static objects
// are being destroyed.
std::function<void(const std::string&)>& noticeSink() {
  static auto* sink = new std::function<void(const std::string&)>();
  return *sink;
}

// Reads two bytes, low byte first; block must hold at least at + 2 bytes.
int fieldAt(const DevModeBlock& block, int at) {
  return ReadLittleEndian<uint16_t>(reinterpret_cast<const char*>(block.data() + at));
}
uint32_t fieldsOf(const DevModeBlock& block) {
  return ReadLittleEndian<uint32_t>(reinterpret_cast<const char*>(block.data() + kDmFieldsAt));
}
// Stores the low 16 bits, low byte first: 0x0401 becomes 01 04.
void setFieldAt(DevModeBlock* block, int at, int value) {
  (*block)[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
  (*block)[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(value >> 8);
}

// A name that fills the whole field has no closing zero, so the search stops at the field's width.
std::string deviceNameOf(const DevModeBlock& block) {
  const char* name = reinterpret_cast<const char*>(block.data());
  return std::string(name, strnlen(name, kDevModeNameLength));
}

// Empties dmFormName when it lies inside dmSize and dmFields lacks it.
void dropUnclaimedFormName(DevModeBlock* block) {
  if (block->size() < static_cast<size_t>(kDevModePublicSize)) return;
  // The form name is touched only when dmSize covers all of it; with a smaller dmSize those bytes
  // are not part of the public fields.
  if (fieldAt(*block, kDmSizeAt) >= kDmFormNameAt + kDevModeNameLength &&
      (fieldsOf(*block) & kDmFormName) == 0) {
    std::memset(block->data() + kDmFormNameAt, 0, kDevModeNameLength);
  }
}

std::string modeNames(uint32_t mode) {
  std::string names;
  if ((mode & kDmInBuffer) != 0) names += "DM_IN_BUFFER ";
  if ((mode & kDmInPrompt) != 0) names += "DM_IN_PROMPT ";
  if ((mode & kDmOutBuffer) != 0) names += "DM_OUT_BUFFER ";
  if ((mode & kDmOutDefault) != 0) names += "DM_OUT_DEFAULT ";
  return names;
}

}  // namespace

namespace {

// The message is formatted first and then passed on as an argument, so a percent sign in a printer
// name is not read as a format.
void TraceModuleLine(const char* module, int line, const char* format, va_list args) {
  SimpleString text;
  text.vformat(format, args);
  TraceLog(kPrinterTraceMask, 0, "%s(%d): %s", module, line, text.c_str());
}

}  // namespace

void TracePrinterLine(int line, const char* format, ...) {
  if ((LogMask0.load() & kPrinterTraceMask) == 0) return;
  va_list args;
  va_start(args, format);
  TraceModuleLine("Krelmode", line, format, args);
  va_end(args);
}

void TracePrintJobLine(int line, const char* format, ...) {
  if ((LogMask0.load() & kPrinterTraceMask) == 0) return;
  va_list args;
  va_start(args, format);
  TraceModuleLine("Krelprt", line, format, args);
  va_end(args);
}

PrinterLibrary::~PrinterLibrary() { closePrinter(); }

PrinterLibrary& SharedPrinterLibrary() {
  static PrinterLibrary library;
  return library;
}

// Each call overwrites the same buffer, so a caller that keeps the name must copy it. snprintf
// cuts the name to 259 characters and a closing zero.
const char* PrinterLibrary::defaultPrinterName() {
  static char name[kDefaultNameLength];
  const std::string found = DefaultPrinterName();
  std::snprintf(name, sizeof name, "%s", found.substr(0, found.find(',')).c_str());
  return name;
}

std::string PrinterLibrary::nameOrDefault(const char* name) {
  return name != nullptr && name[0] != '\0' ? std::string(name) : std::string(defaultPrinterName());
}

void PrinterLibrary::setNoticeSink(std::function<void(const std::string& text)> sink) {
  noticeSink() = std::move(sink);
}

int PrinterLibrary::load(const char* requested, PrinterOrigin origin) {
  std::string asked = requested != nullptr ? requested : "";
  // Runs at most twice. "Gone" fails in the first round and asked is emptied; the second round
  // resolves the empty name to the default printer and returns whether or not that opens.
  for (;;) {
    std::string name = nameOrDefault(asked.c_str());
    name = name.substr(0, name.find(','));
    NORVANE_PRINTER_TRACE("PrinterLibrary::load(%s = %s)", asked.c_str(), name.c_str());
    // printerName_ is set before the printer is opened and survives a failed open, so the name
    // alone does not prove that a printer is open.
    if (printer_ != 0 && name == printerName_.c_str()) return 1;
    closePrinter();
    // A block validated for the printer before is not valid for this one,
    // nor are the lists cached for it.
    validatedDevMode_.clear();
    haveInfo2_ = false;
    info2_ = PrinterInfo();
    infoPort_.clear();
    printerName_ = name.c_str();
    NORVANE_PRINTER_TRACE("OpenPrinter(%s)...", name.c_str());
    printer_ = OpenPrinter(name);
    NORVANE_PRINTER_TRACE("...completed (%d).", printer_ != 0 ? 1 : 0);
    if (printer_ != 0) return 1;
    if (asked.empty()) return 0;
    NORVANE_PRINTER_TRACE("PrinterLibrary::load(\"%s\"): printer not found, using default.",
                          asked.c_str());
    if (origin == PrinterOrigin::kChosenThisSession && noticeSink()) {
      const std::string fallback = defaultPrinterName();
      noticeSink()("The printer \"" + asked.substr(0, asked.find(',')) + "\" is not available; " +
                   (fallback.empty() ? std::string("there is no default printer.")
                                     : "printing goes to \"" + fallback + "\"."));
    }
    asked.clear();
  }
}

int PrinterLibrary::closePrinter() {
  if (printer_ == 0) return 0;
  ClosePrinter(printer_);
  printer_ = 0;
  haveInfo2_ = false;
  infoPort_.clear();
  return 1;
}

bool PrinterLibrary::readInfo() {
  if (haveInfo2_) return true;
  if (printer_ == 0) return false;
  if (GetPrinter(printer_, &info2_)) {
    haveInfo2_ = true;
    return true;
  }
  // Only success is remembered, so a printer that gives no description is looked up again on each
  // call. The list then supplies the port alone, which is why the result is still false.
  for (const PrinterInfo& listed : EnumPrinters()) {
    if (listed.printerName == printerName_.c_str()) infoPort_ = listed.portName;
  }
  return false;
}

// readInfo must run first, since it fills infoPort_ when it fails.
std::string PrinterLibrary::port() { return readInfo() ? info2_.portName : infoPort_; }
std::string PrinterLibrary::driverName() { return readInfo() ? info2_.driverName : ""; }
std::string PrinterLibrary::comment() { return readInfo() ? info2_.comment : ""; }
std::string PrinterLibrary::location() { return readInfo() ? info2_.location : ""; }

int PrinterLibrary::deviceCapabilities(int capability, void* output, const uint8_t* devMode) {
  return DeviceCapabilities(printerName_.c_str(), port(), capability, output, devMode);
}

namespace {

// Fills a cache by asking for the count, then the entries.
template <typename Entry>
int fillCache(PrinterLibrary* library, int capability, std::vector<Entry>* cache,
              const DevModeBlock& block) {
  if (cache->empty()) {
    const uint8_t* devMode = block.empty() ? nullptr : block.data();
    const int count = library->deviceCapabilities(capability, nullptr, devMode);
    // The count comes from the driver and sizes an allocation, so anything outside 1 to 4096 is
    // taken as no list.
    if (count <= 0 || count > 4096) return 0;
    std::vector<Entry> entries(static_cast<size_t>(count));
    // The cache is set only when both answers agree; otherwise it stays empty and the next call
    // asks again.
    if (library->deviceCapabilities(capability, entries.data(), devMode) != count) return 0;
    *cache = std::move(entries);
  }
  return static_cast<int>(cache->size());
}

}  // namespace

// Revalidation comes first because it may empty the caches. The pointer given in out leads into
// the cache itself, so it holds only until a later revalidation clears that cache; the other three
// getters work the same way.
int PrinterLibrary::getBinIDs(const uint16_t** out, DevModeBlock* block) {
  revalidateDevMode(block, false);
  NORVANE_PRINTER_TRACE("PrinterLibrary::getBinIDs()");
  const int count = fillCache(this, kDcBins, &binIds_, *block);
  *out = binIds_.data();
  return count;
}

int PrinterLibrary::getPaperIDs(const uint16_t** out, DevModeBlock* block) {
  revalidateDevMode(block, false);
  NORVANE_PRINTER_TRACE("PrinterLibrary::getPaperIDs()");
  const int count = fillCache(this, kDcPapers, &paperIds_, *block);
  *out = paperIds_.data();
  return count;
}

int PrinterLibrary::getBinNames(const std::array<char, kBinNameLength>** out, DevModeBlock* block) {
  revalidateDevMode(block, false);
  NORVANE_PRINTER_TRACE("PrinterLibrary::getBinNames()");
  const int count = fillCache(this, kDcBinNames, &binNames_, *block);
  *out = binNames_.data();
  return count;
}

int PrinterLibrary::getPaperNames(const std::array<char, kPaperNameLength>** out,
                                  DevModeBlock* block) {
  revalidateDevMode(block, false);
  NORVANE_PRINTER_TRACE("PrinterLibrary::getPaperNames()");
  const int count = fillCache(this, kDcPaperNames, &paperNames_, *block);
  *out = paperNames_.data();
  return count;
}

int PrinterLibrary::driverSize() {
  // With no buffers and mode 0 the driver returns the size it needs, private data included.
  const int size = DocumentProperties(0, printer_, printerName_.c_str(), nullptr, nullptr, 0);
  if (size > kDevModeSizeLimit) {
    NORVANE_PRINTER_TRACE("PrinterLibrary: the driver's DEVMODE size %d is refused", size);
    return 0;
  }
  return std::max(size, 0);
}

int PrinterLibrary::documentProperties(WindowHandle window, DevModeBlock* out, DevModeBlock* in,
                                       uint32_t mode) {
  if (printer_ == 0) return -1;
  if (mode != 0) {
    NORVANE_PRINTER_TRACE("DocumentProperties(%s,%X->%X,%s)", printerName_.c_str(),
                          TraceAddress(in != nullptr ? in->data() : nullptr),
                          TraceAddress(out != nullptr ? out->data() : nullptr),
                          modeNames(mode).c_str());
  }
  const int size = driverSize();
  if (size <= 0) return -1;
  // What the driver reads: in, never shorter than its own header claims.
  DevModeBlock input;
  if (in != nullptr) {
    if (in->size() < static_cast<size_t>(kDevModePublicSize)) in->resize(kDevModePublicSize, 0);
    NORVANE_PRINTER_TRACE(" Input length = %d bytes, paper source = %d", fieldAt(*in, kDmSizeAt),
                          fieldAt(*in, kDmDefaultSourceAt));
    const int dmSize = fieldAt(*in, kDmSizeAt);
    // The 32 bytes of the form name start at 70 and end at 102, so a dmSize of 90 would cut the
    // name in two. Lowering it to 70 leaves the form name out altogether.
    if (dmSize > kShortDmSize && dmSize <= kLongestKeptDmSize) {
      setFieldAt(in, kDmSizeAt, kShortDmSize);
    }
    dropUnclaimedFormName(in);
    // in and out may be the same block. The copy lets the driver read one buffer while it writes
    // another, and it must be taken before out is resized, which can move the bytes.
    input = *in;
    // Both sizes come from the block: a 156-byte block that claims 156 + 100 is padded with zeros
    // to 256, so the driver does not read past its end.
    const size_t claimed =
        static_cast<size_t>(fieldAt(input, kDmSizeAt) + fieldAt(input, kDmDriverExtraAt));
    if (input.size() < claimed) input.resize(claimed, 0);
  } else if (out != nullptr && out->size() >= static_cast<size_t>(kDmFieldsAt + 4)) {
    // Without input, out may still hold old settings; clearing dmFields makes it claim none of
    // them.
    std::memset(out->data() + kDmFieldsAt, 0, 4);
  }
  if (out != nullptr && out->size() < static_cast<size_t>(size)) {
    out->resize(static_cast<size_t>(size), 0);
  }
  const int result = DocumentProperties(window, printer_, printerName_.c_str(),
                                        out != nullptr ? out->data() : nullptr,
                                        in != nullptr ? input.data() : nullptr, mode);
  if (mode != 0) NORVANE_PRINTER_TRACE(" Result = %d", result);
  if (out != nullptr) {
    NORVANE_PRINTER_TRACE(" Output length = %d bytes, paper source = %d", fieldAt(*out, kDmSizeAt),
                          fieldAt(*out, kDmDefaultSourceAt));
  }
  return result;
}

void PrinterLibrary::publicDefaults(DevModeBlock* block) const {
  block->assign(kDevModePublicSize, 0);
  // At most 31 characters are copied; the zeros from assign close the name and leave dmFields and
  // dmDriverExtra at 0.
  std::memcpy(block->data(), printerName_.c_str(),
              std::min(std::strlen(printerName_.c_str()), size_t{kDevModeNameLength - 1}));
  setFieldAt(block, kDmSpecVersionAt, 0x0401);
  setFieldAt(block, kDmSizeAt, kDevModePublicSize);
}

void PrinterLibrary::loadDevMode(DevModeBlock* block) {
  NORVANE_PRINTER_TRACE("PrinterLibrary::loadDevMode()");
  // Asks for the size directly because driverSize returns 0 both for no answer and for a refused
  // size. No answer leaves block as it was; a refused size gets the public defaults.
  const int raw = printer_ != 0
                      ? DocumentProperties(0, printer_, printerName_.c_str(), nullptr, nullptr, 0)
                      : 0;
  if (raw <= 0) return;
  if (driverSize() == 0) {
    // A driver that wants more than any settings need: its defaults apply
    // through a block of public settings that claims none.
    publicDefaults(block);
    return;
  }
  if (block->size() < static_cast<size_t>(raw)) block->resize(static_cast<size_t>(raw), 0);
  documentProperties(0, block, nullptr, kDmOutBuffer);
}

void PrinterLibrary::freeCaches() {
  binIds_.clear();
  binNames_.clear();
  paperIds_.clear();
  paperNames_.clear();
}

void PrinterLibrary::revalidateDevMode(DevModeBlock* block, bool force) {
  // load empties validatedDevMode_, so after a change of printer even an unchanged block fails
  // this test and the old printer's lists are freed.
  if (!force && *block == validatedDevMode_ && !block->empty()) return;
  NORVANE_PRINTER_TRACE("PrinterLibrary::revalidateDevMode()");
  freeCaches();
  if (block->empty()) {
    NORVANE_PRINTER_TRACE("PrinterLibrary::revalidateDevMode() - empty, calling loadDevMode()");
    loadDevMode(block);
    validatedDevMode_ = *block;
    return;
  }
  if (block->size() < static_cast<size_t>(kDevModePublicSize)) {
    block->resize(kDevModePublicSize, 0);
  }
  const std::string device = deviceNameOf(*block);
  // The block's name field holds 31 characters and a zero, so the printer's name is cut to 31
  // before comparing; a longer one would otherwise never match.
  if (force || !EqualsIgnoringAsciiCase(
                   device, std::string(printerName_.c_str()).substr(0, kDevModeNameLength - 1))) {
    NORVANE_PRINTER_TRACE(
        "PrinterLibrary::revalidateDevMode() - \"%s\" != \"%s\", removing private data",
        device.c_str(), printerName_.c_str());
    // The public part is saved before loadDevMode overwrites the block with this driver's
    // defaults.
    const DevModeBlock kept(block->begin(), block->begin() + kDevModePublicSize);
    loadDevMode(block);
    if (block->size() < static_cast<size_t>(kDevModePublicSize)) {
      block->resize(kDevModePublicSize, 0);
    }
    // Only dmFields and what follows it come back. The name, the versions, dmSize and
    // dmDriverExtra before it stay the new driver's, so they still describe its private data.
    std::copy(kept.begin() + kDmFieldsAt, kept.end(), block->begin() + kDmFieldsAt);
    dropUnclaimedFormName(block);
  }
  const int size = driverSize();
  if (size <= 0) {
    // A refused size reduces the block to its public part and remembers it. When the driver gives
    // no size at all, the block is not remembered, so the next call tries again.
    if (printer_ != 0 &&
        DocumentProperties(0, printer_, printerName_.c_str(), nullptr, nullptr, 0) > 0) {
      // Refused as too long: public settings only.
      DevModeBlock settings = *block;
      publicDefaults(block);
      std::copy(settings.begin() + kDmFieldsAt, settings.begin() + kDevModePublicSize,
                block->begin() + kDmFieldsAt);
      validatedDevMode_ = *block;
    }
    return;
  }
  if (block->size() < static_cast<size_t>(size)) block->resize(static_cast<size_t>(size), 0);
  const int dmSize = fieldAt(*block, kDmSizeAt);
  // For this one device name, bytes past dmSize that the block does not claim are claimed and
  // zeroed: 1000 bytes with a dmSize of 156 give a dmDriverExtra of 844.
  if (fieldAt(*block, kDmDriverExtraAt) == 0 &&
      EqualsIgnoringAsciiCase(deviceNameOf(*block), "Adobe PDF") &&
      block->size() > static_cast<size_t>(dmSize)) {
    setFieldAt(block, kDmDriverExtraAt, static_cast<int>(block->size()) - dmSize);
    std::fill(block->begin() + dmSize, block->end(), 0);
  }
  // The driver merges the block into its own settings and writes the result back. If it refuses,
  // its defaults replace the block, and the settings kept above are lost.
  if (documentProperties(0, block, block, kDmInBuffer | kDmOutBuffer) < 0) {
    NORVANE_PRINTER_TRACE(
        "PrinterLibrary::revalidateDevMode() - callExtDeviceMode() failed, calling with "
        "DM_OUT_BUFFER");
    documentProperties(0, block, nullptr, kDmOutBuffer);
  }
  // Remembers what the driver returned, not what came in, so passing the same block back takes the
  // early return.
  validatedDevMode_ = *block;
}

int PrinterLibrary::propertiesDialog(WindowHandle owner, DevModeBlock* block) {
  const int size = driverSize();
  if (size <= 0) return 2;
  if (block->size() < static_cast<size_t>(size)) block->resize(static_cast<size_t>(size), 0);
  int result = documentProperties(owner, block, block, kDmInBuffer | kDmInPrompt | kDmOutBuffer);
  // A driver that rejects the block still shows its dialog, starting from its own defaults.
  if (result < 0) result = documentProperties(owner, block, nullptr, kDmInPrompt | kDmOutBuffer);
  return result;
}

}  // namespace norvane
