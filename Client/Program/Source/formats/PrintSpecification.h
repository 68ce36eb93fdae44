#pragma once
// How records are printed: the printer and its DEVMODE, the paper and the
// label grid, margins, per-record options, the text style used on paper,
// and what the last layout computed (printer metrics, error and warning
// bits, counts). Every format carries one in its print data; a record
// window may carry its own, which then wins; workspace files and
// format-definition streams carry copies in the stream form.
//
// Two stored forms: the print data block (records of a tag byte and a
// 16-bit length that counts the 3-byte header: 'P' the fixed 432-byte
// record, 'N' a long printer name, 'D' the DEVMODE, 'L' the label type's
// name, 'l' the label record), and the stream form (a presence word, a
// 712-byte block, the DEVMODE, the label type's name).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Measure.h"
#include "Engine/storage/shared/SimpleString.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/Stream.h"

namespace norvane {

class Format;
class PrinterLibrary;
struct FontSetDescription;
namespace formats {
class Format;
}

inline constexpr int kPrinterNameSize = 260;
inline constexpr int kPrintTextStyleSize = 236;
inline constexpr int kLabelRecordSize = 30;
inline constexpr int kPrintMeasureCount = 16;
inline constexpr int kFixedPrintRecordSize = 432;
inline constexpr int kPrintStreamBlockSize = 712;
// The longest display name the fixed record holds, its zero excluded.
inline constexpr int kFixedRecordNameLength = 62;
// The most DEVMODE bytes a stream may carry.
inline constexpr std::int32_t kStreamDevModeLimit = 65536;

// Measures by index.
enum PrintMeasure {
  kLeftMargin = 0,
  kTopMargin = 1,
  kRightMargin = 2,
  kBottomMargin = 3,
  kHeadingPosition = 5,
  kFootingPosition = 7,
  kLabelWidth = 8,
  kLabelHeight = 9,
  kLeftOffset = 10,
  kTopOffset = 11,
  kGapAcross = 12,
  kGapDown = 13,
  kRecordGap = 15,
};

// flags bits.
inline constexpr int kPrintFormatStyle = 0x1;
inline constexpr int kPrintToFile = 0x2;
inline constexpr int kPrintFormatWidth = 0x4;
inline constexpr int kPrintTranslateUnderlines = 0x8;

struct PrintSpecification {
  PrintSpecification();
  // The defaults, then a copy of every field of other (none: the defaults).
  explicit PrintSpecification(const PrintSpecification* other);
  PrintSpecification(const PrintSpecification& other) = default;
  PrintSpecification& operator=(const PrintSpecification& other) = default;

  // Empties the DEVMODE and the label type name; the defaults again.
  void reset();

  // "name, on port"; only the text before the first comma names the
  // printer; empty: the default printer. At most 259 characters.
  std::string printerName;
  SimpleString outputName;  // StartDoc's output; empty: the printer's own
  std::array<Measure, kPrintMeasureCount> measures{};
  int copiesPerRecord = 1;
  int unit = 0;
  std::vector<std::uint8_t> devMode;  // empty, or at least 156 bytes
  int across = -1;                    // negative: a count the layout computed
  int down = -1;
  SimpleString labelTypeName;  // a blank and the label type's name, or empty
  int onePerPage = 0;
  int omitBlankLines = 1;
  int truncateAtEnd = 0;
  int keepTogether = 1;
  int acrossThenDown = 1;
  int flags = kPrintFormatStyle;
  std::array<std::uint8_t, kPrintTextStyleSize> textStyle{};
  int reserved = 0;
  int printMode = 0;
  int formatWidth = 0;
  int formatLines = 0;
  int physicalWidth = 0;
  int physicalHeight = 0;
  int horzSizeMm = 0;
  int vertSizeMm = 0;
  int dpiX = 0;
  int dpiY = 0;
  int offsetX = 0;
  int offsetY = 0;
  int hFlags = 0;
  int vFlags = 0;
  int headingLines = 0;
  int footingLines = 0;
  int headingNeeded = 0;
  int footingNeeded = 0;
  Format* owner = nullptr;  // not stored
  int labelRecordValid = 0;
  std::array<std::uint8_t, kLabelRecordSize> labelRecord{};
};

// The DEVMODE's dmOrientation when its dmFields has DM_ORIENTATION, else 0.
int printSpecOrientation(const PrintSpecification& spec);
bool IsLandscape(const PrintSpecification& spec);

// The printer of spec in display form: its name up to the first comma,
// ", on " and its first port ("Unknown" when the printer cannot be opened
// or has none); "" for the default printer.
std::string PrinterDisplayName(const std::string& printerName);
// The same for a printer opened already (0: the port is "Unknown").
std::string DisplayNameOfOpenPrinter(const std::string& name, std::uint32_t printer);

// Applies a print data block to spec. Reading stops at a tag 0, a record
// that runs past the block or a short fixed record; what was read before
// stays applied. Never fails.
void ApplyPrintData(PrintSpecification* spec, const std::uint8_t* data, std::size_t size);
// The print data block of spec (print to file never stored).
std::vector<std::uint8_t> BuildPrintData(const PrintSpecification& spec);

// The stream form. Writing a null spec writes presence 0; reading presence
// 0 gives S_OK and a null *out. A stored DEVMODE length below 0 or above
// kStreamDevModeLimit gives E_INVALIDARG.
HRESULT WritePrintSpecification(IStream* stream, const PrintSpecification* spec);
HRESULT ReadPrintSpecification(IStream* stream, PrintSpecification** out);

// Format dimensions the designer's printer settings give in place of the
// format's own (null clears them).
struct PresetFormatDimensions {
  bool hasExtraText = false;
  int width = 0;  // character columns
  int lines = 0;  // lines of the main part
};
void SetPresetFormatDimensions(const PresetFormatDimensions* preset);
// printMode, formatWidth and formatLines from the preset, else from format
// (neither: unchanged).
void TakeFormatDimensions(PrintSpecification* spec, formats::Format* format);

// Builds the settings of a window or a format: a copy of the window's own, or
// the defaults with the format's print data (printData when given, else
// fetched from the server); then the printer override ("name, on port":
// 0x80041245 when it does not exist), the output override, the printer
// loaded and the DEVMODE made valid for it, the format's dimensions, and
// the page measured and laid out. 0 or a negative HRESULT.
HRESULT getPrintSpecification(PrintSpecification* spec, formats::Format* format,
                              PrinterLibrary* library, int measureFlag,
                              const char* printerOverride = nullptr,
                              const std::vector<std::uint8_t>* printData = nullptr,
                              const char* outputOverride = nullptr,
                              const PrintSpecification* windowSpec = nullptr);
// A new specification of format (or windowSpec) measured with fontSet, for
// the designer; null when memory runs out.
PrintSpecification* CreatePrintSpecification(formats::Format* format,
                                             const FontSetDescription* fontSet,
                                             const PrintSpecification* windowSpec);
// Stores spec as saveToFormat's print data when one is given, frees spec
// and closes the shared printer.
void FreePrintSpecification(PrintSpecification* spec, formats::Format* saveToFormat);
// Sends spec's print data block as the format's only saved part (not
// waited for): 0, 245 without a format or its conversation, 600 for an
// empty block, or the send's status.
Status savePrintSpecification(formats::Format* format, const PrintSpecification& spec);

}  // namespace norvane
