/*
 * Converts a print specification to and from two byte forms, and derives a printer's display name
 * and the paper's orientation. The print data block is a chain of tagged records that
 * BuildPrintData writes and ApplyPrintData lays over an existing specification. The stream form is
 * a presence word, a block of fixed size, the DEVMODE bytes and the label type name, written and
 * read in that order. Both forms store numbers in little-endian order and take the order of their
 * options and metrics from the same two pointer lists, so a change to a list changes both formats.
 */
#include "Client/Program/Source/formats/PrintSpecification.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/ui/Printing.h"

namespace norvane {

namespace {

constexpr std::uint32_t kOnString = 29746;
constexpr HRESULT kStreamReadFault = hresultFrom(0x8003001Eu);
// Bounds the allocation that a name length read from a stream can cause.
constexpr std::int32_t kStreamNameLimit = 65536;
// A record's length field has 16 bits and counts its own 3-byte header, so a body holds at most
// 65532 bytes.
constexpr std::size_t kRecordLengthLimit = 0xFFFF;

// Offsets in the fixed record.
constexpr int kFixedNameAt = 3;
// The offsets leave no gaps around the arrays: the six 2-byte options run from 146 to 158, where
// the text style starts. In the stream block the eighteen 4-byte metrics run from 604 to 676,
// where the label flag starts. A longer list would overwrite its neighbour.
constexpr int kFixedMeasuresAt = 66;
constexpr int kFixedCopiesAt = 130;
constexpr int kFixedUnitAt = 132;
constexpr int kFixedAcrossAt = 136;
constexpr int kFixedDownAt = 138;
constexpr int kFixedOptionsAt = 146;
constexpr int kFixedTextStyleAt = 158;
constexpr int kFixedMetricsAt = 394;

// Offsets in the stream block.
constexpr int kStreamMeasuresAt = 260;
constexpr int kStreamCopiesAt = 324;
constexpr int kStreamDevModeLengthAt = 332;
constexpr int kStreamTextStyleAt = 368;
constexpr int kStreamReservedAt = 604;
constexpr int kStreamLabelValidAt = 676;
constexpr int kStreamLabelRecordAt = 680;

// There is no bounds check here: the caller must make sure that sizeof(T) bytes are present.
template <typename T>
T Get(const std::uint8_t* data) {
  return ReadLittleEndian<T>(reinterpret_cast<const char*>(data));
}

// Widening to 64 bits first keeps the two's complement bytes of a negative value: -2 as a 16-bit
// value is stored as FE FF.
template <typename T>
void Put(std::uint8_t* data, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    data[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
}

// The six per-record options in their stored order.
std::array<int*, 6> Options(PrintSpecification* spec) {
  // Pointers let one list serve both reading and writing. WriteFixedRecord relies on flags being
  // the last entry, index 5.
  return {&spec->onePerPage,   &spec->omitBlankLines, &spec->truncateAtEnd,
          &spec->keepTogether, &spec->acrossThenDown, &spec->flags};
}

// The eighteen metrics after the text style, in their stored order.
std::array<int*, 18> Metrics(PrintSpecification* spec) {
  // ApplyFixedRecord picks signed or unsigned by index, so moving an entry changes how its 16 bits
  // are read as well as where they are stored.
  return {&spec->reserved,      &spec->printMode,      &spec->formatWidth,  &spec->formatLines,
          &spec->physicalWidth, &spec->physicalHeight, &spec->horzSizeMm,   &spec->vertSizeMm,
          &spec->dpiX,          &spec->dpiY,           &spec->offsetX,      &spec->offsetY,
          &spec->hFlags,        &spec->vFlags,         &spec->headingLines, &spec->footingLines,
          &spec->headingNeeded, &spec->footingNeeded};
}

// The text ends at the first zero byte or at size, so a stored field that fills its space without
// a terminator is read no further.
std::string TextOf(const std::uint8_t* data, std::size_t size) {
  const auto* text = reinterpret_cast<const char*>(data);
  return std::string(text, strnlen(text, size));
}

// The cut leaves one byte for the terminator when the name goes into the stream block's field of
// kPrinterNameSize bytes.
void SetPrinterName(PrintSpecification* spec, std::string name) {
  if (name.size() >= kPrinterNameSize) name.resize(kPrinterNameSize - 1);
  spec->printerName = std::move(name);
}

// Reads at fixed offsets without looking at the record's stored length, so the caller must have
// checked that kFixedPrintRecordSize bytes are there.
void ApplyFixedRecord(PrintSpecification* spec, const std::uint8_t* record) {
  Format* owner = spec->owner;
  SetPrinterName(spec, TextOf(record + kFixedNameAt, kFixedRecordNameLength + 1));
  for (int i = 0; i < kPrintMeasureCount; ++i) {
    spec->measures[i] = Get<std::uint32_t>(record + kFixedMeasuresAt + 4 * i);
  }
  spec->copiesPerRecord = Get<std::uint16_t>(record + kFixedCopiesAt);
  spec->unit = Get<std::uint16_t>(record + kFixedUnitAt);
  spec->across = Get<std::int16_t>(record + kFixedAcrossAt);
  spec->down = Get<std::int16_t>(record + kFixedDownAt);
  std::array<int*, 6> options = Options(spec);
  for (int i = 0; i < 6; ++i) *options[i] = Get<std::uint16_t>(record + kFixedOptionsAt + 2 * i);
  std::memcpy(spec->textStyle.data(), record + kFixedTextStyleAt, kPrintTextStyleSize);
  std::array<int*, 18> metrics = Metrics(spec);
  for (int i = 0; i < 18; ++i) {
    // The same two bytes FE FF mean -2 for offsetX (index 10) but 65534 for headingLines (index
    // 14).
    const std::uint8_t* at = record + kFixedMetricsAt + 2 * i;
    // reserved, printMode and the four line counts are unsigned.
    bool isSigned = i >= 2 && i <= 13;
    *metrics[i] = isSigned ? Get<std::int16_t>(at) : Get<std::uint16_t>(at);
  }
  // The DEVMODE and the label type name travel in records of their own. Clearing them here keeps
  // old values from surviving a block that lacks those records, and means that 'P' has to come
  // before 'D' and 'L'.
  spec->devMode.clear();
  spec->labelTypeName = "";
  spec->owner = owner;
}

// The record must arrive filled with zeros: the name is copied without its terminator, and the
// bytes between the fields are not written.
void WriteFixedRecord(const PrintSpecification& spec, const std::string& displayName,
                      std::uint8_t* record) {
  // The cast only lets Options and Metrics take the specification; nothing is written through
  // their pointers here.
  PrintSpecification& copy = const_cast<PrintSpecification&>(spec);
  record[0] = 'P';
  Put<std::uint16_t>(record + 1, kFixedPrintRecordSize);
  std::memcpy(record + kFixedNameAt, displayName.data(),
              std::min<std::size_t>(displayName.size(), kFixedRecordNameLength));
  for (int i = 0; i < kPrintMeasureCount; ++i) {
    Put<std::uint32_t>(record + kFixedMeasuresAt + 4 * i, spec.measures[i]);
  }
  Put<std::uint16_t>(record + kFixedCopiesAt, static_cast<std::uint16_t>(spec.copiesPerRecord));
  Put<std::uint16_t>(record + kFixedUnitAt, static_cast<std::uint16_t>(spec.unit));
  Put<std::int16_t>(record + kFixedAcrossAt, static_cast<std::int16_t>(spec.across));
  Put<std::int16_t>(record + kFixedDownAt, static_cast<std::int16_t>(spec.down));
  std::array<int*, 6> options = Options(&copy);
  for (int i = 0; i < 6; ++i) {
    int value = *options[i];
    if (i == 5) value &= ~kPrintToFile;  // print to file is never stored
    Put<std::uint16_t>(record + kFixedOptionsAt + 2 * i, static_cast<std::uint16_t>(value));
  }
  std::memcpy(record + kFixedTextStyleAt, spec.textStyle.data(), kPrintTextStyleSize);
  std::array<int*, 18> metrics = Metrics(&copy);
  for (int i = 0; i < 18; ++i) {
    Put<std::uint16_t>(record + kFixedMetricsAt + 2 * i, static_cast<std::uint16_t>(*metrics[i]));
  }
}

// Appends the tag, the 16-bit length including the 3 header bytes, and the body, so a body of 10
// bytes stores 13. A size above kRecordLengthLimit - 3 would wrap the length, so callers keep
// below that.
void AppendRecord(std::vector<std::uint8_t>* block, char tag, const void* data, std::size_t size) {
  std::size_t at = block->size();
  block->resize(at + 3 + size);
  (*block)[at] = static_cast<std::uint8_t>(tag);
  Put<std::uint16_t>(block->data() + at + 1, static_cast<std::uint16_t>(size + 3));
  if (size > 0) std::memcpy(block->data() + at + 3, data, size);
}

// The DEVMODE stored for a specification without one: the public part
// with the version, the size and the orientation.
std::vector<std::uint8_t> DefaultDevMode(bool landscape) {
  std::vector<std::uint8_t> devMode(kDevModePublicSize, 0);
  Put<std::uint16_t>(devMode.data() + kDmSpecVersionAt, 0x030A);
  Put<std::uint16_t>(devMode.data() + kDmSizeAt, kDevModePublicSize);
  // Only the orientation is declared as set, which is the bit printSpecOrientation looks for
  // before it trusts the field.
  Put<std::uint32_t>(devMode.data() + kDmFieldsAt, kDmOrientation);
  Put<std::int16_t>(devMode.data() + kDmOrientationAt,
                    static_cast<std::int16_t>(landscape ? kDmOrientLandscape : kDmOrientPortrait));
  return devMode;
}

HRESULT WriteAll(IStream* stream, const void* data, std::size_t size) {
  ULONG done = 0;
  HRESULT hr = stream->Write(data, static_cast<ULONG>(size), &done);
  if (FAILED(hr)) return hr;
  // A stream may report success for fewer bytes than asked, so the count decides too.
  return done == size ? S_OK : STG_E_MEDIUMFULL;
}

// Reaching the end of the stream early need not be a failure code from Read, so a short count is
// turned into one; callers can then use the buffer as complete after S_OK.
HRESULT ReadAll(IStream* stream, void* data, std::size_t size) {
  ULONG done = 0;
  HRESULT hr = stream->Read(data, static_cast<ULONG>(size), &done);
  if (FAILED(hr)) return hr;
  return done == size ? S_OK : kStreamReadFault;
}

// Expects a zeroed block, which supplies the printer name's terminator. The DEVMODE bytes are not
// part of it, only their length.
void WriteStreamBlock(const PrintSpecification& spec, std::uint8_t* block) {
  PrintSpecification& copy = const_cast<PrintSpecification&>(spec);
  std::memcpy(block, spec.printerName.data(),
              std::min<std::size_t>(spec.printerName.size(), kPrinterNameSize - 1));
  for (int i = 0; i < kPrintMeasureCount; ++i) {
    Put<std::uint32_t>(block + kStreamMeasuresAt + 4 * i, spec.measures[i]);
  }
  // The order gives the offsets: the DEVMODE size is the third value and lands at 324 + 8 = 332,
  // which is kStreamDevModeLengthAt.
  int head[] = {spec.copiesPerRecord, spec.unit, static_cast<int>(spec.devMode.size()), spec.across,
                spec.down};
  for (int i = 0; i < 5; ++i) Put<std::int32_t>(block + kStreamCopiesAt + 4 * i, head[i]);
  std::array<int*, 6> options = Options(&copy);
  // The options start behind the five values above, at 324 + 20 = 344. Unlike the fixed record,
  // this form stores flags whole, print to file included.
  for (int i = 0; i < 6; ++i) Put<std::int32_t>(block + kStreamCopiesAt + 20 + 4 * i, *options[i]);
  std::memcpy(block + kStreamTextStyleAt, spec.textStyle.data(), kPrintTextStyleSize);
  std::array<int*, 18> metrics = Metrics(&copy);
  for (int i = 0; i < 18; ++i) Put<std::int32_t>(block + kStreamReservedAt + 4 * i, *metrics[i]);
  Put<std::int32_t>(block + kStreamLabelValidAt, spec.labelRecordValid);
  std::memcpy(block + kStreamLabelRecordAt, spec.labelRecord.data(), kLabelRecordSize);
}

// The block's fields; the DEVMODE length it names in *devModeLength.
void ReadStreamBlock(const std::uint8_t* block, PrintSpecification* spec,
                     std::int32_t* devModeLength) {
  // The DEVMODE length goes back unchecked; ReadPrintSpecification tests its range before
  // allocating.
  SetPrinterName(spec, TextOf(block, kPrinterNameSize));
  for (int i = 0; i < kPrintMeasureCount; ++i) {
    spec->measures[i] = Get<std::uint32_t>(block + kStreamMeasuresAt + 4 * i);
  }
  spec->copiesPerRecord = Get<std::int32_t>(block + kStreamCopiesAt);
  spec->unit = Get<std::int32_t>(block + kStreamCopiesAt + 4);
  *devModeLength = Get<std::int32_t>(block + kStreamDevModeLengthAt);
  spec->across = Get<std::int32_t>(block + kStreamCopiesAt + 12);
  spec->down = Get<std::int32_t>(block + kStreamCopiesAt + 16);
  std::array<int*, 6> options = Options(spec);
  for (int i = 0; i < 6; ++i) *options[i] = Get<std::int32_t>(block + kStreamCopiesAt + 20 + 4 * i);
  std::memcpy(spec->textStyle.data(), block + kStreamTextStyleAt, kPrintTextStyleSize);
  std::array<int*, 18> metrics = Metrics(spec);
  for (int i = 0; i < 18; ++i) *metrics[i] = Get<std::int32_t>(block + kStreamReservedAt + 4 * i);
  spec->labelRecordValid = Get<std::int32_t>(block + kStreamLabelValidAt);
  std::memcpy(spec->labelRecord.data(), block + kStreamLabelRecordAt, kLabelRecordSize);
}

}  // namespace

// The unit comes from the user's setting at the time of construction, so two default
// specifications can differ in it. Heading and footing start at 0 with the automatic mark.
PrintSpecification::PrintSpecification() {
  unit = UserMeasurementUnit();
  measures[kHeadingPosition] = MeasureOf(0, kUnitVertical) | kMeasureAuto;
  measures[kFootingPosition] = MeasureOf(0, kUnitVertical) | kMeasureAuto;
}

// Copies other, or gives the defaults when other is null.
PrintSpecification::PrintSpecification(const PrintSpecification* other) : PrintSpecification() {
  if (other != nullptr) *this = *other;
}

// Goes through the constructor, so the user's unit is looked up again.
void PrintSpecification::reset() { *this = PrintSpecification(); }

// Returns 0 when no orientation is stored, either because the DEVMODE is shorter than its public
// part or because its fields mask does not name the orientation.
int printSpecOrientation(const PrintSpecification& spec) {
  if (spec.devMode.size() < kDevModePublicSize) return 0;
  if ((Get<std::uint32_t>(spec.devMode.data() + kDmFieldsAt) & kDmOrientation) == 0) return 0;
  return Get<std::int16_t>(spec.devMode.data() + kDmOrientationAt);
}

// A stored orientation wins over the paper's size. Without one the paper must be wider than tall:
// 297 by 210 mm is landscape, 210 by 297 is not, and neither is a square or a size still at 0 by
// 0.
bool IsLandscape(const PrintSpecification& spec) {
  bool hasOrientation = spec.devMode.size() >= kDevModePublicSize &&
                        (Get<std::uint32_t>(spec.devMode.data() + kDmFieldsAt) & kDmOrientation);
  if (hasOrientation) return printSpecOrientation(spec) == kDmOrientLandscape;
  return spec.vertSizeMm < spec.horzSizeMm;
}

// Builds a text such as "Office, on LPT1:". Only the first of several ports separated by commas is
// used, and "Unknown" stands in when the handle is 0 or names no port. The handle stays the
// caller's to close.
std::string DisplayNameOfOpenPrinter(const std::string& name, PrinterHandle printer) {
  std::string port = "Unknown";
  PrinterInfo info;
  if (printer != 0 && GetPrinter(printer, &info) && !info.portName.empty()) {
    port = info.portName.substr(0, info.portName.find(','));
  }
  char on[32];
  int length = LoadInstalledUiString(kOnString, on, sizeof on);
  return name + ", " + (length > 0 ? std::string(on, static_cast<size_t>(length)) : "on") + " " +
         port;
}

std::string PrinterDisplayName(const std::string& printerName) {
  if (printerName.empty()) return "";
  // The name may already be a display name, as read back from a print data block. Cutting at the
  // comma turns "Office, on LPT1:" into "Office", so the port is not appended twice and the
  // printer can be opened by name.
  std::string name = printerName.substr(0, printerName.find(','));
  PrinterHandle printer = OpenPrinter(name);
  std::string display = DisplayNameOfOpenPrinter(name, printer);
  if (printer != 0) ClosePrinter(printer);
  return display;
}

// Lays the records over spec in the order they are stored. There is no failure result: at a zero
// tag or a length that does not fit, reading stops and what was applied before stays.
void ApplyPrintData(PrintSpecification* spec, const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  // A record is accepted only if it fits in the rest, so at never passes size and the subtraction
  // cannot wrap. Three bytes are the least that holds a header.
  while (data != nullptr && size - at >= 3) {
    std::uint8_t tag = data[at];
    if (tag == 0) break;
    std::size_t length = Get<std::uint16_t>(data + at + 1);
    // A length below 3 would not even cover the header, and a length of 0 would keep the loop in
    // place forever.
    if (length < 3 || length > size - at) break;
    const std::uint8_t* body = data + at + 3;
    std::size_t bodySize = length - 3;
    switch (tag) {
      case 'P':
        if (size - at < kFixedPrintRecordSize) return;
        ApplyFixedRecord(spec, data + at);
        break;
      case 'N':
        // Follows 'P' and replaces the shortened name from there. A body longer than the name
        // field is skipped, which leaves the name from 'P' in force.
        if (bodySize <= kPrinterNameSize) SetPrinterName(spec, TextOf(body, bodySize));
        break;
      case 'D':
        spec->devMode.assign(body, body + bodySize);
        // Padding with zeros lets later code read the public fields by offset; a fields mask that
        // was cut off then reads as no orientation.
        if (spec->devMode.size() < kDevModePublicSize) spec->devMode.resize(kDevModePublicSize, 0);
        break;
      case 'L':
        // The body has no terminator, so the string is built from its size; c_str() then ends it
        // at any zero byte inside.
        spec->labelTypeName = std::string(reinterpret_cast<const char*>(body), bodySize).c_str();
        break;
      case 'l':
        if (length >= 35) {
          // The first two bytes of the body are skipped; BuildPrintData writes them as zeros.
          std::memcpy(spec->labelRecord.data(), body + 2, kLabelRecordSize);
          spec->labelRecordValid = 1;
        }
        break;
      // An unknown tag is stepped over by its length, so the records behind it still apply.
      default:
        break;
    }
    at += length;
  }
}

// Writes 'P' first, because reading it clears what 'D' and 'L' set. The printer is opened to find
// its port, so the same specification can give different bytes when the printer's port changes.
std::vector<std::uint8_t> BuildPrintData(const PrintSpecification& spec) {
  std::string displayName = PrinterDisplayName(spec.printerName);
  std::vector<std::uint8_t> block(kFixedPrintRecordSize, 0);
  WriteFixedRecord(spec, displayName, block.data());
  // The fixed record holds only the first kFixedRecordNameLength characters, so a longer name is
  // added in full, with its terminator.
  if (displayName.size() + 1 > kFixedRecordNameLength + 1) {
    AppendRecord(&block, 'N', displayName.c_str(), displayName.size() + 1);
  }
  if (spec.devMode.empty()) {
    std::vector<std::uint8_t> devMode = DefaultDevMode(IsLandscape(spec));
    AppendRecord(&block, 'D', devMode.data(), devMode.size());
  } else {
    // A block too long for a record keeps its public part.
    std::size_t size =
        spec.devMode.size() <= kRecordLengthLimit - 3 ? spec.devMode.size() : kDevModePublicSize;
    AppendRecord(&block, 'D', spec.devMode.data(), size);
    if (size == kDevModePublicSize && spec.devMode.size() > size) {
      // The driver's private bytes were dropped, so the count of them must become 0, or the
      // DEVMODE would claim bytes that are not there. The 'D' record is the last so far, so its
      // body starts size bytes before the end of the block.
      Put<std::uint16_t>(block.data() + block.size() - size + kDmDriverExtraAt, 0);
    }
  }
  std::size_t nameLength = std::strlen(spec.labelTypeName.c_str());
  if (nameLength > 0 && nameLength <= kRecordLengthLimit - 3) {
    AppendRecord(&block, 'L', spec.labelTypeName.c_str(), nameLength);
  }
  if (spec.labelRecordValid) {
    std::uint8_t label[2 + kLabelRecordSize] = {};
    std::memcpy(label + 2, spec.labelRecord.data(), kLabelRecordSize);
    AppendRecord(&block, 'l', label, sizeof label);
  }
  return block;
}

// A null spec is valid and stores only the presence word 0. After a failure the bytes already
// written stay in the stream.
HRESULT WritePrintSpecification(IStream* stream, const PrintSpecification* spec) {
  if (stream == nullptr) return E_POINTER;
  std::uint8_t presence[4] = {};
  Put<std::uint32_t>(presence, spec != nullptr ? 1 : 0);
  HRESULT hr = WriteAll(stream, presence, sizeof presence);
  if (FAILED(hr) || spec == nullptr) return hr;
  std::vector<std::uint8_t> block(kPrintStreamBlockSize, 0);
  WriteStreamBlock(*spec, block.data());
  hr = WriteAll(stream, block.data(), block.size());
  if (SUCCEEDED(hr) && !spec->devMode.empty()) {
    hr = WriteAll(stream, spec->devMode.data(), spec->devMode.size());
  }
  if (FAILED(hr)) return hr;
  std::size_t nameLength = std::strlen(spec->labelTypeName.c_str());
  std::uint8_t length[4];
  // The length -1 marks a missing name; the reader takes 0 the same way.
  Put<std::int32_t>(length, nameLength > 0 ? static_cast<std::int32_t>(nameLength) : -1);
  hr = WriteAll(stream, length, sizeof length);
  if (SUCCEEDED(hr) && nameLength > 0)
    hr = WriteAll(stream, spec->labelTypeName.c_str(), nameLength);
  return hr;
}

// On S_OK the caller owns *out and must delete it, but it is null when the stream recorded no
// specification. On a failure past the pointer check *out is null and the partly read object is
// freed.
HRESULT ReadPrintSpecification(IStream* stream, PrintSpecification** out) {
  if (stream == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  std::uint8_t word[4];
  HRESULT hr = ReadAll(stream, word, sizeof word);
  if (FAILED(hr)) return hr;
  if (Get<std::uint32_t>(word) == 0) return S_OK;
  auto spec = std::make_unique<PrintSpecification>();
  std::vector<std::uint8_t> block(kPrintStreamBlockSize);
  hr = ReadAll(stream, block.data(), block.size());
  if (FAILED(hr)) return hr;
  std::int32_t devModeLength = 0;
  ReadStreamBlock(block.data(), spec.get(), &devModeLength);
  // The length comes from the stream, so it is checked before the resize: a negative one would
  // turn into a huge size.
  if (devModeLength < 0 || devModeLength > kStreamDevModeLimit) return E_INVALIDARG;
  spec->devMode.resize(static_cast<std::size_t>(devModeLength));
  if (devModeLength > 0) {
    hr = ReadAll(stream, spec->devMode.data(), spec->devMode.size());
    if (FAILED(hr)) return hr;
  }
  hr = ReadAll(stream, word, sizeof word);
  if (FAILED(hr)) return hr;
  std::int32_t nameLength = Get<std::int32_t>(word);
  if (nameLength > kStreamNameLimit) return E_INVALIDARG;
  if (nameLength > 0) {
    std::string name(static_cast<std::size_t>(nameLength), '\0');
    hr = ReadAll(stream, name.data(), name.size());
    if (FAILED(hr)) return hr;
    // Assigning through c_str() ends the name at the first zero byte, though all nameLength bytes
    // have been consumed from the stream.
    spec->labelTypeName = name.c_str();
  }
  *out = spec.release();
  return S_OK;
}

}  // namespace norvane
