#pragma once
// The ways into a print job beside its dialogs: the statement the macro
// recorder writes for a print, the automation callers' print of a record
// set (the Database side) or of a window's selection (the Window side),
// the print mode a record window starts with, and the preview's page size
// on the screen.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/formats/PrintRequest.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Engine/storage/shared/SimpleString.h"
#include "Platform/com/HResult.h"

namespace norvane {
class FormatFile;
class WaitContext;
namespace platform {
class Event;
}
}  // namespace norvane

namespace norvane::formats {

// The statement that repeats a print: "Print " and the options joined
// with "+", then the ID as a quoted string (or a lone comma when printing
// from the current record), then ",RecordPosition" once from the current
// record and once more for one record.
std::string PrintStatement(const PrintRequest& request);

// The print mode a record window starts with: everything when it is
// split, the extra text when it shows only that, else the main record.
int WindowPrintMode(int32_t splitY, bool extraTextOnly);

// An automation caller's printer argument: before the first comma the
// printer (when not empty), after it the output; no comma: the printer.
void SplitPrinterArgument(const char* argument, SimpleString* printer, SimpleString* output);

// What an automation caller asks to print: flags bits 0-1 the print
// mode, bit 2 no images; first and last count from 1, a negative last is
// the last record.
struct AutomationPrint {
  uint32_t flags = 0;
  const char* formatOrId = nullptr;  // the Database side's format name, the Window side's ID
  const char* idText = nullptr;
  int32_t first = 1;
  int32_t last = -1;
  const char* printer = nullptr;
};
// The request's range, mode, images and printer names from the caller's
// arguments (request.count given): false when there is nothing to print.
bool ApplyAutomationPrint(const AutomationPrint& print, PrintRequest* request);

// Starts the job of request (spec null: the format's own print data is
// fetched): 0 when there was nothing to print, else 0x41200 with a wait
// context on the running job in *out, or the job's failure.
HRESULT StartAutomationPrint(const PrintRequest& request, const PrintSpecification* spec,
                             platform::Event* event, WaitContext** out);

// The user's print settings under the program key's subkey "Print": the
// last ID ("ID"), whether it is protected ("ID Protected": the ID field is
// read-only and the stored ID is used as it is) and what was left out of
// the last print ("Suppress Output": bit 0 graphic elements, bit 1 images).
inline constexpr const char* kPrintSettingsKey = "Print";
struct PrintUserSettings {
  std::string id;
  bool idProtected = false;
  uint32_t suppressOutput = 0;
};
PrintUserSettings ReadPrintUserSettings();
// After a print from the dialog: "ID" takes the request's ID text (the
// stored one when protected; an empty text deletes the value) and
// "Suppress Output" what the request leaves out.
void StorePrintUserSettings(const PrintUserSettings& stored, const PrintRequest& request);

// The Database side: the records of a record set through the format of
// that name (its print data fetched from the server).
HRESULT PrintRecordSetRecords(::norvane::FormatFile* formatFile, selection::Scan* records,
                              selection::LFCB* database, int32_t count,
                              const AutomationPrint& print, platform::Event* event,
                              WaitContext** out);

// The preview's page on a screen of screenDpiX by screenDpiY at full
// size: the paper's physical size in printer pixels at the printer's
// resolution, shown at the screen's (96 counts as 100; a screen that
// reports no resolution counts as 96).
struct PreviewSize {
  int width = 0;
  int height = 0;
};
PreviewSize PreviewFullSize(const PrintSpecification& spec, int screenDpiX, int screenDpiY);
// The page fitted into area (width by height) keeping the paper's aspect
// ratio at full size, centred: its left, top, width and height.
struct PreviewPlace {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
PreviewPlace PreviewFitPlace(PreviewSize fullSize, int areaWidth, int areaHeight);
// The preview's line step for a scroll bar whose system metric is
// metric: rounded up to a whole number of 8-pixel pattern cells, so the
// paper's pattern stays in step with the page (at least one cell).
int PreviewScrollLine(int metric);
// The label of the page whose whole box (without margins or printer
// corrections) holds the point of the printable area, -1 for none.
int PreviewLabelAt(const PrintSpecification& spec, int x, int y);

}  // namespace norvane::formats
