// The ways into a print job beside its dialogs (PrintCommands.h).

#include "Client/Program/Source/formats/PrintCommands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/contexts/CommandContexts.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/RealPrintCommand.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"

namespace norvane::formats {

namespace {

// Bit of AutomationPrint::flags; the two bits below it are the print mode.
constexpr uint32_t kAutomationNoImages = 0x4;
constexpr uint32_t kSuppressGraphicsBit = 0x1;
constexpr uint32_t kSuppressImagesBit = 0x2;

// A screen resolution as the preview counts it.
int PreviewDpi(int dpi) {
  // Only a reported 96 counts as 100; an unknown resolution stays at 96, and others such as 120
  // pass unchanged.
  if (dpi <= 0) return 96;
  return dpi == 96 ? 100 : dpi;
}

// Rounds to the nearest: 500 from 300 to 100 dpi gives (50000 + 150) / 300 = 167. The product is
// formed in 64 bits because it can exceed an int.
int ScaleLength(int length, int to, int from) {
  if (from <= 0) return 0;
  return static_cast<int>((static_cast<int64_t>(length) * to + from / 2) / from);
}

}  // namespace

// Builds the macro statement that repeats the request. Main record, id a"b and fromCurrent give:
// Print qvxPrintMainRecord,"a""b",RecordPosition
std::string PrintStatement(const PrintRequest& request) {
  std::string options;
  auto add = [&](const char* option) {
    if (!options.empty()) options += "+";
    options += option;
  };
  if (request.printMode & kPrintMainRecord) add("qvxPrintMainRecord");
  if (request.printMode & kPrintExtraText) add("qvxPrintExtraText");
  if (request.suppressImages) add("qvxPrintSuppressImages");
  if (request.suppressGraphics) add("qvxPrintSuppressGraphics");
  std::string statement = "Print " + options;
  if (request.idText && *request.idText) {
    statement += ",\"";
    for (const char* c = request.idText; *c; ++c) {
      if (*c == '"') statement += '"';
      statement += *c;
    }
    statement += "\"";
  } else if (request.fromCurrent) {
    // Without an id its place stays empty, so RecordPosition is still the third argument.
    statement += ",";
  }
  if (request.fromCurrent) {
    statement += ",RecordPosition";
    if (request.oneRecord) statement += ",RecordPosition";
  }
  return statement;
}

// A split window prints everything, whatever extraTextOnly says.
int WindowPrintMode(int32_t splitY, bool extraTextOnly) {
  if (splitY != 0) return kPrintEverything;
  return extraTextOnly ? kPrintExtraText : kPrintMainRecord;
}

// "Office,FILE:" sets both names, "Office" only the printer, and ",FILE:" only the output; a name
// not given keeps its earlier value. The first comma splits, so later ones belong to the output.
void SplitPrinterArgument(const char* argument, SimpleString* printer, SimpleString* output) {
  if (!argument || !*argument) return;
  const char* comma = std::strchr(argument, ',');
  if (!comma) {
    *printer = argument;
    return;
  }
  if (comma > argument) *printer = std::string(argument, size_t(comma - argument)).c_str();
  *output = comma + 1;
}

// Turns records counted from 1, last included, into a range from 0 with its end excluded: 3 to 5
// becomes 2 to 5. request->count must be set before, as a negative last means up to the end. False
// means the range is empty.
bool ApplyAutomationPrint(const AutomationPrint& print, PrintRequest* request) {
  request->last = print.last < 0 ? request->count : print.last;
  request->first = print.first >= 2 ? print.first - 1 : 0;
  request->idText = print.idText;
  request->suppressImages = (print.flags & kAutomationNoImages) != 0;
  request->printMode = static_cast<int>(print.flags & 3);
  SplitPrinterArgument(print.printer, &request->printerName, &request->outputName);
  return request->first < request->last;
}

// Returns kPrintPending only when *out holds a waiter, which the caller then has to release. In
// all other cases *out, if given, is null: an empty range and a job started without out both give
// S_OK.
HRESULT StartAutomationPrint(const PrintRequest& request, const PrintSpecification* spec,
                             platform::Event* event, WaitContext** out) {
  if (out) *out = nullptr;
  if (request.first >= request.end()) return S_OK;
  auto* job = new RealPrintCommand(spec, request, false, false, nullptr);
  if (!job) return E_OUTOFMEMORY;
  auto* waiter = new CommandWaitContext(job, event);
  const HRESULT status = job->run();
  // Gives up the reference that came with new; job is not used after this.
  job->Release();
  if (FAILED(status) || !out) {
    waiter->Release();
    return FAILED(status) ? status : S_OK;
  }
  *out = waiter;
  return kPrintPending;
}

HRESULT PrintRecordSetRecords(::norvane::FormatFile* formatFile, selection::Scan* records,
                              selection::LFCB* database, int32_t count,
                              const AutomationPrint& print, platform::Event* event,
                              WaitContext** out) {
  if (out) *out = nullptr;
  PrintRequest request;
  request.formatFile = formatFile;
  request.formatName = print.formatOrId ? print.formatOrId : "";
  request.recordSet = records;
  request.database = database;
  request.count = count;
  // An empty range is not an error: S_OK with nothing to wait for.
  if (!ApplyAutomationPrint(print, &request)) return S_OK;
  return StartAutomationPrint(request, nullptr, event, out);
}

PrintUserSettings ReadPrintUserSettings() {
  PrintUserSettings settings;
  // Zeroed, so id is a terminated empty string even if the read writes nothing.
  char id[256] = {};
  GetRegistryString(kPrintSettingsKey, "ID", "", id, sizeof id);
  settings.id = id;
  settings.idProtected = GetRegistryDword(kPrintSettingsKey, "ID Protected", 0) != 0;
  settings.suppressOutput = GetRegistryDword(kPrintSettingsKey, "Suppress Output", 0);
  return settings;
}

void StorePrintUserSettings(const PrintUserSettings& stored, const PrintRequest& request) {
  // A protected id is written back as it was read, so the request's id cannot replace it.
  const char* id = stored.idProtected ? stored.id.c_str() : request.idText;
  (void)SetRegistryString(kPrintSettingsKey, "ID", id && *id ? id : nullptr, nullptr);
  // Both bits are rebuilt from the request, so earlier choices do not linger: images alone store
  // 2, both store 3.
  const uint32_t suppress = (request.suppressGraphics ? kSuppressGraphicsBit : 0) |
                            (request.suppressImages ? kSuppressImagesBit : 0);
  (void)SetRegistryDword(kPrintSettingsKey, "Suppress Output", suppress, 0xFFFFFFFFu);
}

// Converts the paper from printer dots to screen pixels: 2550 dots at 300 dpi on a 96 dpi screen,
// counted as 100, give 850. A printer resolution of 0 gives size 0, for which PreviewFitPlace
// returns an empty place.
PreviewSize PreviewFullSize(const PrintSpecification& spec, int screenDpiX, int screenDpiY) {
  return {ScaleLength(spec.physicalWidth, PreviewDpi(screenDpiX), spec.dpiX),
          ScaleLength(spec.physicalHeight, PreviewDpi(screenDpiY), spec.dpiY)};
}

// Fits the width first and falls back to the height if the page is then too tall. A page of 850 x
// 1100 in 400 x 400 would be 518 high, so it becomes 309 x 400, placed at 45,0.
PreviewPlace PreviewFitPlace(PreviewSize fullSize, int areaWidth, int areaHeight) {
  if (fullSize.width <= 0 || fullSize.height <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
  int width = areaWidth;
  int height = ScaleLength(fullSize.height, areaWidth, fullSize.width);
  if (height > areaHeight) {
    height = areaHeight;
    width = ScaleLength(fullSize.width, areaHeight, fullSize.height);
  }
  return {(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

// Rounds up to a multiple of 8 and never below 8, so scrolling always moves: 17 gives 24, 0 gives
// 8.
int PreviewScrollLine(int metric) { return std::max(1, (metric + 7) / 8) * 8; }

int PreviewLabelAt(const PrintSpecification& spec, int x, int y) {
  const int labels = std::max(1, std::abs(spec.across)) * std::max(1, std::abs(spec.down));
  // The raw mode outlives this call, so it has to be switched off on every way out; the loop
  // therefore ends through found instead of returning from inside.
  SetRawLabelRects(true);
  int found = -1;
  for (int n = 0; n < labels && found < 0; ++n) {
    const LabelRect box = labelTextRect(spec, n);
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) found = n;
  }
  SetRawLabelRects(false);
  return found;
}

}  // namespace norvane::formats
