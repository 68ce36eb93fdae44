#pragma once
// ExportCommand: writes the records of a range of positions of a record
// set, in one of the export forms, to a file or into a text the caller
// takes with getResult. Records are fetched in a ring of 80 slots, so the
// server works on later records while the earlier ones are written; they
// are written strictly in set order by one RecordWriter.
//
// A record that is deleted is skipped and not counted; a record whose
// fetch fails ends the export with that failure, the records before it
// written and counted. The first output failure ends it as well; the
// writer's finish still runs, so the file is closed.
//
// REQUIRES: the frame thread. Conversation callbacks come from the link's
// dispatch there; the loop's depth counter turns a nested call into a
// no-op, and a completion inside the local link's own message handling
// runs the loop later through the frame's task queue.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {

class FormatFile;
class IRConv;
class RRECREQUEST;
struct ConvCallbackNode;
namespace formats {
class Format;
}
namespace selection {
class LFCB;
class Scan;
struct RECHDR;
}  // namespace selection

class ExportCommand;

// One record of the ring.
struct ExportRecordSlot {
  ExportCommand* owner = nullptr;
  selection::RECHDR* record = nullptr;
  RRECREQUEST* request = nullptr;
  ConvCallbackNode* recordNode = nullptr;
  ConvCallbackNode* requestNode = nullptr;
  // COMMAND_PENDING while fetched, 0 when ready, 1 for a record to skip,
  // or the fetch's failure.
  HRESULT status = 0;
  bool used = false;
  // The loads of the record's pictures that are not whole yet, each with
  // its callback; set while they start, so their first calls wait.
  std::vector<IRConv*> loads;
  std::vector<ConvCallbackNode*> loadNodes;
  bool loading = false;
  bool startingLoads = false;
};

class ExportCommand final : public Command {
 public:
  static constexpr int kSlotCount = 80;
  // The export forms.
  static constexpr int kFormCsv = 0;
  static constexpr int kFormFormatted = 1;
  static constexpr int kFormInternal = 2;
  static constexpr int kFormExternal = 3;
  static constexpr int kFormXml = 5;
  // Progress reports and yields: at most one in this time.
  static constexpr std::uint64_t kProgressIntervalMs = 550;
  // The profile right to export.
  static constexpr std::uint32_t kRightExport = 0x200;

  // One reference for the caller; null when out of memory.
  static ExportCommand* create(FormatFile* formatFile, selection::LFCB* database);

  [[nodiscard]] HRESULT setForm(int form);
  void setFormatName(const char* name);
  // The format of the formatted form when the caller has it loaded
  // already (one reference taken); else it is loaded by its name.
  void setFormat(formats::Format* format);
  void setFileName(const char* name);
  void setFileName(const char16_t* name);
  void setToText() { settings_.toFile = false; }
  void setFieldHeading(bool on) { settings_.fieldHeading = on; }
  void setFormattedOptions(bool translateUnderlines, bool omitBlankLines, bool infiniteWidth);
  void setCsvOptions(bool translateUnderlines, bool alwaysQuote);
  void setUtf8(bool on) { settings_.utf8 = on; }
  void setByteOrderMark(bool on) { settings_.byteOrderMark = on; }
  void setAppend(bool on) { settings_.append = on; }
  // Room for n entries, for the caller to fill.
  std::uint32_t* setFieldList(int n, bool defaultList);
  // Takes one use of the set.
  void setRecordSet(selection::Scan* set);
  // end -1: up to the set's count at start.
  void setRange(std::int32_t first, std::int32_t end, bool fromCurrentRecord);
  void setTransform(const char16_t* text);
  // The XML form's stylesheet may read files other than itself (a macro
  // below level 4 may not).
  void setStylesheetMayReadFiles(bool on) { settings_.stylesheetMayReadFiles = on; }

  [[nodiscard]] HRESULT start() override;
  // The written text (null for a file).
  [[nodiscard]] HRESULT getResult(BSTR* out) override;
  // The count message, then the command completes with 0.
  void interact(WindowHandle owner) override;
  void cancel() override;
  bool needsInteraction() override { return needsInteraction_; }
  [[nodiscard]] HRESULT status() override;
  // "Writing records...".
  void statusText(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

  std::int32_t recordsWritten() const { return written_; }
  const ExportSettings& settings() const { return settings_; }

  // Runs the record loop, or, while the local link handles its messages,
  // has the frame run it later (in place when there is no frame to ask).
  void resumeSoon();

 private:
  ExportCommand(FormatFile* formatFile, selection::LFCB* database);
  ~ExportCommand() override;

  [[nodiscard]] HRESULT makeWriter();
  [[nodiscard]] HRESULT loadFormat();
  void runLoop();
  bool fill();
  bool drain();
  void startSlot(ExportRecordSlot* slot, std::uint32_t recordNumber);
  void releaseSlot(ExportRecordSlot* slot);
  void reportProgress();
  static void onSlotStatus(void* user, std::uint32_t status);
  void slotChanged(ExportRecordSlot* slot);
  // Starts loading every listed picture of the slot's record that is not
  // whole; false when none needs it.
  bool startPictureLoads(ExportRecordSlot* slot);

  FormatFile* formatFile_;
  selection::LFCB* database_;
  selection::Scan* set_ = nullptr;
  int form_ = kFormCsv;
  std::string formatName_;
  formats::Format* format_ = nullptr;
  ExportSettings settings_;
  ExportText text_;
  bool defaultList_ = false;
  bool fromCurrentRecord_ = false;
  std::int32_t first_ = 0;
  std::int32_t end_ = -1;
  std::int32_t nextWrite_ = 0;
  std::int32_t nextFetch_ = 0;
  std::int32_t written_ = 0;
  int depth_ = 0;
  std::uint64_t lastProgress_ = 0;
  bool needsInteraction_ = false;
  bool finished_ = false;
  std::unique_ptr<RecordWriter> writer_;
  ExportRecordSlot slots_[kSlotCount];
};

// An export as the automation members ask for it: the option bits (the
// form in bits 0-2: comma-separated, formatted, Internal, External, XML),
// the file (null: a text), the fields ("name[=lines],..." or, for the
// formatted form, the format's name), the range of positions and the
// transform.
struct ExportRequest {
  std::int32_t options = 0;
  const char16_t* fileName = nullptr;
  const char16_t* fields = nullptr;
  std::int32_t first = 0;
  std::int32_t end = 0;
  const char16_t* transform = nullptr;
  // The safety level of the macro that asks (5 outside any macro).
  int safetyLevel = 5;
};
// The option bits of an automation export.
inline constexpr std::int32_t kWriteOptionFieldHeading = 0x10;
inline constexpr std::int32_t kWriteOptionTranslateUnderlines = 0x20;
inline constexpr std::int32_t kWriteOptionAlwaysQuote = 0x40;
inline constexpr std::int32_t kWriteOptionOmitBlank = 0x80;
inline constexpr std::int32_t kWriteOptionInfiniteWidth = 0x100;
inline constexpr std::int32_t kWriteOptionUtf8 = 0x200;
inline constexpr std::int32_t kWriteOptionUtf8NoPrefix = 0x400;
inline constexpr std::int32_t kWriteAppend = 0x800;

// The field list of a "name[=lines],..." text: E_INVALIDARG for a name no
// field has or lines that are not a whole number. An empty text gives
// every defined text field in field order, one line each.
[[nodiscard]] HRESULT ParseExportFields(FormatFile* formatFile, const char16_t* text,
                                        std::vector<std::uint32_t>* out);

// The command of an automation export over positions of the set (one use
// of the set taken), ready to run; one reference for the caller.
[[nodiscard]] HRESULT MakeRecordsExport(FormatFile* formatFile, selection::LFCB* database,
                                        selection::Scan* set, const ExportRequest& request,
                                        ExportCommand** out);

}  // namespace norvane
