#pragma once
// ImportCommand: every import, whatever its origin, as one asynchronous
// command. It owns one record source (an ImportSource), makes a new record
// in the target database for every record the source yields, lets the
// source fill it (storing any pictures and objects that come with it),
// saves it and announces it to the record windows.
//
// Records move through a ring of 20 slots, so that reading the next
// records overlaps with the round trips that save the earlier ones; they
// are counted and retired strictly in input order. The first slot that
// fails, in input order, stops the import with its status: the records
// before it stay saved and counted.
//
// REQUIRES: the frame thread. Conversation callbacks come from the link's
// dispatch there; the pump's depth counter turns a nested call into a
// no-op, and a save that completes inside the local link's own message
// handling runs the pump later through the frame's task queue.

#include <cstdint>
#include <string>

#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/text/AttributedText.h"

namespace norvane {

class DatabaseColumns;
class FieldMapping;
class FormatFile;
class ImportCommand;
class NewlyLoadedItem;
class PerWindow;
class RRECSAVE;
namespace selection {
class Scan;
}  // namespace selection

// Program codes of the import.
inline constexpr HRESULT kHresultNoImportRight = hresultFrom(0x80041215u);
inline constexpr HRESULT kHresultImportInvalid = hresultFrom(0x80041226u);
inline constexpr HRESULT kHresultImportTruncated = hresultFrom(0x80041227u);
// readRecord's "no further record".
inline constexpr HRESULT kImportNoMoreRecords = 1;

// The field's text in the new record (kept by the record; no reference for
// the caller), made empty when it has none: 0, or a record status.
[[nodiscard]] Status ImportFieldText(selection::RECHDR* record, std::uint16_t field,
                                     AttributedText** out);
// Appends n cells; false (nothing changed) when out of memory.
bool AppendCells(AttributedText* text, const TextCell* cells, std::int32_t n);

// A source's own state for the record a slot is reading (the window
// source's fetch of the source record); the slot deletes it when reset.
class ImportSlotWork {
 public:
  virtual ~ImportSlotWork() = default;
};

// One stage of the pipeline. Counted; the owning command is a back
// pointer that the command clears when it goes.
class ImportRecordSlot {
 public:
  enum State : int {
    kFree = 0,
    kReading = 1,  // waiting for its pictures or objects to be stored
    kRead = 2,     // waiting to be saved
    kSaving = 3,
    kSaved = 4,  // waiting to be retired
    kNoMoreRecords = 5,
    kFailed = 6,
  };

  static ImportRecordSlot* create(ImportCommand* owner);
  void addRef() { ++references_; }
  void release();

  State state() const { return state_; }
  HRESULT status() const { return status_; }
  std::int32_t recordNumber() const { return recordNumber_; }
  selection::RECHDR* record() const { return record_; }
  // The items being stored for the record, in the order they started.
  NewlyLoadedItem* items() const { return items_; }

  // Appends a started item (the slot takes its reference) and follows it.
  void addItem(NewlyLoadedItem* item);
  // The source's work for the record being read (the slot owns it).
  ImportSlotWork* work() const { return work_; }
  void setWork(ImportSlotWork* work);
  ImportCommand* owner() const { return owner_; }
  // A source that finishes a read it left waiting: negative fails the
  // slot, COMMAND_PENDING keeps it waiting, 1 ends the input, anything
  // else makes the record ready to save. Runs the pump.
  void complete(HRESULT status);

 private:
  friend class ImportCommand;
  class SaveListener;

  explicit ImportRecordSlot(ImportCommand* owner) : owner_(owner) {}
  ~ImportRecordSlot();
  static void onItemStatus(void* user, std::uint32_t status);
  static void onSaveStatus(void* user, std::uint32_t status);
  // The state a read's result gives; the record goes with 1 and failures.
  void takeReadResult(HRESULT status);
  void reset();

  ImportCommand* owner_;
  std::int32_t references_ = 1;
  State state_ = kFree;
  selection::RECHDR* record_ = nullptr;
  RRECSAVE* save_ = nullptr;
  ConvCallbackNode* saveNode_ = nullptr;
  SaveListener* listener_ = nullptr;
  NewlyLoadedItem* items_ = nullptr;
  ImportSlotWork* work_ = nullptr;
  HRESULT status_ = 0;
  std::int32_t recordNumber_ = -1;
  bool reading_ = false;
};

// The record sources' base: the target's format file and database, and
// the text kind the target keeps (0 UTF-8 for a database that stores
// Unicode, 3 Windows-1252 otherwise).
class ImportSource {
 public:
  ImportSource(FormatFile* formatFile, selection::LFCB* database);
  virtual ~ImportSource();
  ImportSource(const ImportSource&) = delete;
  ImportSource& operator=(const ImportSource&) = delete;

  // Fills the new record from the next source record: 0 complete,
  // COMMAND_PENDING while its pictures or objects are stored, 1 when there
  // is no further record (the record is discarded), or a failure.
  [[nodiscard]] virtual HRESULT readRecord(selection::RECHDR* record, ImportRecordSlot* slot) = 0;
  virtual void progress(std::int32_t* done, std::int32_t* total) = 0;

  FormatFile* formatFile() const { return formatFile_; }
  selection::LFCB* database() const { return database_; }
  int targetTextKind() const { return targetTextKind_; }

 private:
  FormatFile* formatFile_;
  selection::LFCB* database_;
  int targetTextKind_;
};

// The records another database window gives an import: its format file,
// database and record set, and the positions [start, end) of the set.
struct WindowSourceDescription {
  FormatFile* formatFile = nullptr;
  selection::LFCB* database = nullptr;
  selection::Scan* set = nullptr;
  std::int32_t start = 0;
  std::int32_t end = 0;
  // The serial number of the record window followed (0: none); the import
  // ends once that window has closed.
  std::uint32_t windowSerial = 0;
};

// The program code of a source window that is not (or no longer) open.
inline constexpr HRESULT kHresultSourceWindowGone = hresultFrom(0x8004124Eu);

class ImportCommand final : public Command {
 public:
  static constexpr int kSlotCount = 20;
  // Source kinds and file formats.
  static constexpr int kSourceFile = 0;
  static constexpr int kSourceWindow = 1;
  static constexpr int kSourceExternalDatabase = 2;
  static constexpr int kFormatDelimited = 0;
  static constexpr int kFormatInternal = 2;
  static constexpr int kFormatExternal = 3;
  // Progress reports and yields: at most one in this time.
  static constexpr std::uint64_t kYieldIntervalMs = 550;

  // The command with its slots (one reference for the caller); null when
  // any part cannot be made.
  static ImportCommand* create(FormatFile* formatFile, selection::LFCB* database,
                               void* automationContext);

  HRESULT setTargetWindow(PerWindow* window);
  HRESULT setFile(const char* name, int sourceKind);
  HRESULT setFile(const char16_t* name, int sourceKind);
  HRESULT setFileFormat(int format);
  HRESULT setCharacterSet(int option);
  // Keeps a reference; the comma-separated source reads its columns by it.
  HRESULT setFieldMapping(FieldMapping* mapping);
  // The records come from another database window (references taken on
  // the format file, the database and the set): the positions [start, end).
  // Such an import needs it and a field mapping (else start gives
  // E_INVALIDARG).
  HRESULT setWindowSource(const WindowSourceDescription& source);
  // The same for the open record window of that name among those the
  // command's automation context sees: from its current record when
  // fromCurrent is set, else from its first, up to its last. The lookup's
  // failure otherwise.
  HRESULT setWindowSourceByName(const char16_t* name, bool fromCurrent);
  const WindowSourceDescription& windowSource() const { return window_; }
  // The records come from a table of an external database: the table's
  // name (the source kind becomes 2) and its opened columns (a reference
  // kept). Such an import needs both and a field mapping (else start gives
  // E_INVALIDARG).
  HRESULT setTableName(const char* name) { return setFile(name, kSourceExternalDatabase); }
  HRESULT setColumnSource(DatabaseColumns* columns);

  [[nodiscard]] HRESULT start() override;
  // The count message, then the command completes with 0.
  void interact(WindowHandle owner) override;
  void cancel() override;
  bool needsInteraction() override { return needsInteraction_; }
  [[nodiscard]] HRESULT status() override;
  // "Reading... (n)".
  void statusText(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

  std::int32_t recordsRead() const { return recordsRead_; }
  std::int32_t recordsWritten() const { return recordsWritten_; }
  const ImportRecordSlot* slot(int index) const { return slots_[index % kSlotCount]; }
  std::int32_t oldestIndex() const { return oldest_; }

  // Runs the pump, or, while the local link handles its messages, has the
  // frame run it later (in place when there is no frame to ask).
  void pumpSoon();
  // The pump itself: retire, save, fill, until nothing changes.
  HRESULT pump();

 private:
  friend class ImportRecordSlot;

  ImportCommand(FormatFile* formatFile, selection::LFCB* database, void* automationContext);
  ~ImportCommand() override;

  bool retire();
  bool saveInOrder();
  bool fill();
  // The file source of the format, opened: 0 or its failure.
  HRESULT openFileSource();
  void startRead(ImportRecordSlot* slot);
  void startSave(ImportRecordSlot* slot);
  void saveEnded(ImportRecordSlot* slot, std::uint32_t status);
  bool reportProgressAndYield();

  FormatFile* formatFile_;
  selection::LFCB* database_;
  int sourceKind_ = kSourceFile;
  std::string fileName_;
  int fileFormat_ = kFormatInternal;
  int characterSet_ = 0;
  void* automationContext_;
  WindowSourceDescription window_;
  PerWindow* targetWindow_ = nullptr;
  FieldMapping* mapping_ = nullptr;
  DatabaseColumns* columnSource_ = nullptr;
  ImportSource* source_ = nullptr;
  ImportRecordSlot* slots_[kSlotCount] = {};
  std::int32_t oldest_ = 0;
  std::int32_t recordsRead_ = 0;
  std::int32_t recordsWritten_ = 0;
  int depth_ = 0;
  std::uint64_t lastProgress_ = 0;
  bool endOfInput_ = false;
  bool needsInteraction_ = false;
};

}  // namespace norvane
