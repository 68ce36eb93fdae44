#pragma once
// The client's copy of one record of an open database (RRecord): it asks
// the engine for the record's header (C_RECORD_HEADER, the fields the record
// has), then only for the data of the fields somebody wants
// (C_RECORD_DATA_FIELDS, or C_RECORD_DATA_ALL when the whole record is
// wanted), and keeps what arrived in one packed buffer. Readers declare
// interest through requesters (RecordRequester.h) or the want operations,
// then call requestData, which sends one request for everything wanted and
// not yet asked for.
//
// Field states (2 bits a field number): 0 exists, nobody wants it; 1 wanted;
// 2 requested; 3 present (arrived, not in the record, or its request could
// not go out). The effective state is the larger of a field's own state and
// the floor (1 whole record wanted, 2 whole record requested, 3 all present).
// A field whose entry holds a value counts as present for every reader.
//
// Stored field data: a leading separator byte (4 when the first run is
// marked, 5 otherwise), then the character bytes (UTF-8 for a Unicode
// database, else Windows-1252); bytes 2 to 7 separate runs, even marked.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/RecordFormat.h"
#include "Client/Program/Source/serverlink/TimerConversation.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/services/text/MergeText.h"
#include "Client/Program/Source/services/text/RunEnumerator.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"
#include "Platform/com/Stream.h"
#include "Platform/core/Event.h"

namespace norvane {

namespace wire {
struct RecordDataSpan;
}

class RRecord;
class RRECREQUEST;
class RRECSAVE;
class RecordEditRequest;
class RecordSaveListener;

// The leading byte of a field's stored form for a text whose first cell is
// first: 4 when that run is marked, else 5 (an empty text: 5).
inline std::uint8_t StoredLeadingByte(const TextCell* first) {
  return first != nullptr && (CellAttribute(*first) & 3) == 2 ? 4 : 5;
}

// What the owners of requesters (record windows and other readers) are told.
class RecordWatcher {
 public:
  virtual void recordStatusChanged(RRecord* record) = 0;
  virtual void headerSlow(RRecord* record) = 0;
  virtual void fieldsArrived(RRecord* record, const std::uint16_t* fields, std::int32_t count) = 0;
  virtual void dataSlow(RRecord* record) = 0;
  virtual void recordChanged(RRecord* record) = 0;

 protected:
  ~RecordWatcher() = default;
};

// A field's text read from the record: its value when it has one, else its
// stored data. Holds one reference on the record while in use.
class RecordFieldTextSource final : public TextSource {
 public:
  RecordFieldTextSource(RRecord* record, std::uint16_t field, bool embedded);

  std::int32_t addRef() override;
  std::int32_t release() override;
  std::int32_t length() override;
  [[nodiscard]] Status readChars(std::uint8_t* chars, std::uint8_t* attributes, std::int32_t start,
                                 std::int32_t count, std::int32_t* delivered,
                                 int foldMarks) override;
  [[nodiscard]] Status readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                 std::int32_t* delivered) override;
  [[nodiscard]] Status readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                std::int32_t count, std::int32_t* delivered) override;

  std::int32_t references() const { return references_; }
  void pointAt(std::uint16_t field) { field_ = field; }

 private:
  friend class RRecord;

  std::int32_t references_ = 0;
  RRecord* record_;
  std::uint16_t field_;
  bool embedded_;
};

class RRecord final : public TimerConversation {
 public:
  static constexpr std::int32_t kNewRecord = -2;
  static constexpr std::uint32_t kFlagSlowHeaderTold = 0x1;
  static constexpr std::uint32_t kFlagSlowDataTold = 0x2;
  static constexpr std::uint32_t kFlagNoneRequested = 0x4;
  static constexpr std::uint32_t kFlagEditGranted = 0x8;
  static constexpr std::uint32_t kFlagUnicode = 0x10;
  static constexpr std::uint32_t kSlowMs = 2500;

  struct FieldEntry {
    std::uint16_t field;
    std::uint16_t headerState;
    std::uint32_t length;  // stored bytes, the leading byte included; 0 until data arrives
    std::uint32_t offset;  // in the packed buffer
    AttributedText* value;
  };

  // Opens the record on the database's server and asks for its header
  // (record number -2: a new record, available at once). 0, else 255 (no
  // server or memory) or 243 (not sent) with *out null.
  [[nodiscard]] static Status open(RRecord** out, ROpenDataFile* dataFile,
                                   std::int32_t recordNumber);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RRECORD"; }
  void onTimer(std::uint32_t tick) override;
  // Also while fields are asked for and not in.
  bool awaitsReply() override;
  // The requesters fail with 245 (no answer can come any more), the
  // record with the server's status.
  void onServerFailed(std::uint32_t status) override;

  // Asks the header again (also on S_RECORD_CHANGED): present fields drop
  // to not wanted when the new header comes; requested ones are asked again.
  void refresh();
  std::uint32_t lowestFieldState() const;
  // Lowest effective state over the fields whose bits are set.
  std::uint32_t fieldSetState(const std::uint32_t* words, std::int32_t wordCount) const;
  [[nodiscard]] Status recordStatus() const { return recordStatus_; }
  bool anyFieldRequested();
  bool isUnicode() const { return (recordFlags_ & kFlagUnicode) != 0; }
  void wantWholeRecord();
  [[nodiscard]] Status wantFields(const std::uint16_t* fields, std::int32_t count);
  [[nodiscard]] Status requestData();
  // Cells of the field (value, else stored data); 0 while not available.
  std::int32_t fieldDataLength(std::uint16_t field) const;
  // The field's editable value, kept by the record (no reference for the
  // caller); created from the field's cells on first use. An empty field
  // of a field the format's file holds several values in starts marked
  // (null format: not such a field). 3 for merge items, 238 when the field
  // is neither present nor valued, 255.
  [[nodiscard]] Status getFieldValue(AttributedText** out, std::uint16_t field,
                                     RecordFormat* format = nullptr);
  [[nodiscard]] Status findFieldValue(AttributedText** out, std::uint16_t field) const;
  void dropAllFieldValues();
  // Rebuilds the stored data of every valued field from its value (the
  // leading byte 4 when the first cell is marked, else 5; an empty value
  // stores nothing). Values stay. 0, or 255 when out of memory.
  [[nodiscard]] Status absorbValues();
  void dropFieldValue(std::uint16_t field);
  // The field's cells, valid until the next call on this record; null
  // while the record is not available or the field is absent.
  const TextCell* fieldCells(std::uint16_t field, std::int32_t* count);
  // A source over the field (one reference for the caller): the record
  // status when not 0, 238 when the field is neither present nor valued.
  [[nodiscard]] Status fieldTextSource(TextSource** out, std::uint16_t field);
  // A requester on this record reporting to owner (may be null).
  [[nodiscard]] Status newRequester(RRECREQUEST** out, RecordWatcher* owner);
  // The field's source behind its lead text (see LeadTextSource).
  [[nodiscard]] Status leadTextSource(TextSource** out, std::uint16_t field,
                                      const std::uint8_t* leadBytes, std::int32_t leadByteLength,
                                      const char16_t* leadWide, std::int32_t leadWideLength);

  // The field's source behind the lead text of the format's entry for
  // it (UTF-8 or Windows-1252 as the database keeps text); without lead
  // text the source has none. As leadTextSource above.
  [[nodiscard]] Status leadTextSource(TextSource** out, std::uint16_t field, RecordFormat* format);

  // ---- the fields a format shows (RecordFormatFields.cpp)
  // Lowest state (values count as present) over the fields a merge text
  // names, or that a format shows; 3 when there are none.
  std::uint32_t mergeTextState(const std::uint8_t* text, std::size_t length) const;
  std::uint32_t formatState(RecordFormat* format) const;
  // Only while nothing is wanted of the whole record: grows the table to
  // the format file's fields, then wants (0 -> 1) the fields a merge
  // text names or a format shows. 255 when the table cannot grow.
  [[nodiscard]] Status wantMergeTextFields(RecordFormatFile* formatFile, const std::uint8_t* text,
                                           std::size_t length);
  [[nodiscard]] Status wantFormatFields(RecordFormat* format);
  // The state a record window reads: 3 for a null record or a negative
  // field; a field's own state below 0x4000; for a merge item the state
  // over the fields its text names (3 when the format or item is missing).
  static std::uint32_t fieldState(const RRecord* record, RecordFormat* format, std::int32_t field);
  // A source over merge item `item` of the format filled with this
  // record's fields: a record status other than 0 and 238; 238 until the
  // fields it names are present; 255 when it cannot be made.
  [[nodiscard]] Status mergeItemSource(TextSource** out, std::uint16_t item, RecordFormat* format,
                                       GeneratedTextProvider* provider);
  // All cells of mergeItemSource, valid until the next call on this
  // record; null when the source cannot be made.
  const TextCell* formattedFieldCells(RecordFormat* format, std::uint16_t item,
                                      GeneratedTextProvider* provider, std::int32_t* count);
  // The field's value emptied, created when missing (no reference for
  // the caller). 3 for merge items, 255.
  [[nodiscard]] Status newFieldValue(AttributedText** out, std::uint16_t field);
  // Empties the values of the fields the format file fills from field
  // lists (list sources of kind 14).
  void clearListFields(RecordFormat* format);
  // Of those fields, every text field of the format file that holds no
  // data loses its value and is read again when wanted; the requesters'
  // owners hear of the change when one was reset.
  void resetListFields(RecordFormat* format);

  // ---- copies, streams, waiting
  // A new record that takes a copy of this one's header and data once all
  // of it is here (values are not copied); 255 when out of memory.
  [[nodiscard]] Status makeCopy(RRecord** out);
  // A stream over the field's stored form (leading byte, then the
  // character bytes); the statuses of fieldTextSource, 255.
  [[nodiscard]] Status openFieldStream(IStream** out, std::uint16_t field);
  // The field's stored form as the picture and object fields read it:
  // -1 without record, while the record is not available or when a read
  // fails; 0 for a field without data; with a null buffer the bytes the
  // stream holds; else the bytes copied into buffer (at most capacity).
  static std::int32_t readFieldBytes(RRecord* record, std::uint16_t field, std::uint8_t* buffer,
                                     std::size_t capacity);
  // Set whenever the status becomes done or failed (manual reset);
  // created on first call, set already when the record has finished.
  // Null when out of memory.
  platform::Event* completionEvent();

  // The effective state of one field (3 when it has a value).
  std::uint32_t fieldState(std::uint16_t field) const;
  // Own state without values (the table, the default beyond it, the floor).
  std::uint32_t effectiveState(std::uint32_t field) const;
  // Sets a field's own state, growing the table; false when out of memory.
  bool setFieldState(std::uint32_t field, std::uint32_t state);
  void lowerFloorTo(std::uint32_t state) {
    if (floor_ > state) floor_ = state;
  }
  std::uint32_t floorState() const { return floor_; }
  const FieldEntry* findFieldEntry(std::uint16_t field) const;
  // The entries of the fields the header listed, in header order.
  const std::vector<FieldEntry>& fieldEntries() const { return entries_; }
  // ---- saving, the edit lock and the deleted mark (RecordSave.cpp)
  // Edit states: none, asked (C_RECORD_EDIT_START sent), granted, refused.
  static constexpr std::uint32_t kEditNone = 0;
  static constexpr std::uint32_t kEditAsked = 1;
  static constexpr std::uint32_t kEditGranted = 2;
  static constexpr std::uint32_t kEditRefused = 3;
  // The record's edit lock (one reference for the caller): COMMAND_PENDING
  // while asked, S_OK once held, E_FAIL after a refusal while that request
  // lives, the HRESULT of 242 when the request cannot be sent,
  // E_OUTOFMEMORY. A second call shares the request and sends nothing.
  [[nodiscard]] HRESULT requestEdit(RecordEditRequest** out);
  std::uint32_t editState() const { return editState_; }
  RecordEditRequest* editRequest() const { return editRequest_; }
  // C_RECORD_SAVE of the changed fields (values edited since they were
  // filled), on the data-file conversation with the format-file
  // conversation `second` (required: 245). save stores them in record
  // recordNumber and always sends; saveChanged sends nothing (0, *out
  // null) when nothing changed; saveAsNew stores every field with data
  // under a new number. 0 with the pending request, 255 when out of memory
  // or a field to copy cannot be read (nothing sent), 242 not queued.
  [[nodiscard]] Status save(RRECSAVE** out, IRConv* dataFile, RecordSaveListener* listener,
                            IRConv* second, std::int32_t recordNumber);
  [[nodiscard]] Status saveAsNew(RRECSAVE** out, IRConv* dataFile, RecordSaveListener* listener,
                                 IRConv* second);
  [[nodiscard]] Status saveChanged(RRECSAVE** out, IRConv* dataFile, std::int32_t recordNumber,
                                   IRConv* second);
  // C_RECORD_MARK_DELETED with the value (1 delete, 0 undelete); 0, or 243.
  [[nodiscard]] Status markDeleted(std::uint16_t value);
  // Called by the record's edit request.
  void editGranted();
  void editRefused();
  void giveBackEdit(RecordEditRequest* request);

  std::uint32_t changeCount() const { return changeCount_; }
  std::uint32_t valueChangeCount() const { return valueChangeCount_; }
  std::uint32_t recordFlags() const { return recordFlags_; }
  // The stored bytes of a field (leading byte first), null when none.
  const std::uint8_t* storedData(const FieldEntry* entry) const;
  // Cells [start, start + count) of the entry's stored text, clamped to
  // it, into cells (may be null): how many there are; 0 without data.
  std::int32_t storedCells(const FieldEntry* entry, TextCell* cells, std::int32_t start,
                           std::int32_t count) const;
  // The same characters without their marks (the stored bytes) into chars.
  std::int32_t storedChars(const FieldEntry* entry, std::uint8_t* chars, std::int32_t start,
                           std::int32_t count) const;

  void addRequester(RRECREQUEST* requester);
  void removeRequester(RRECREQUEST* requester);

 protected:
  ~RRecord() override;

 private:
  RRecord(IRServer* server, bool unicode);

  enum class SaveKind { kWhole, kAsNew, kChanged };
  [[nodiscard]] Status sendSave(RRECSAVE** out, IRConv* dataFile, RecordSaveListener* listener,
                                IRConv* second, std::int32_t recordNumber, SaveKind kind);
  [[nodiscard]] Status collectSaveEntries(bool copyAll,
                                          std::vector<wire::RecordSaveEntry>* entries);
  void onEditStartReply(const wire::MessageReader& message);

  // The status setter: tells the requesters' owners, fails the requesters.
  void setRecordState(std::uint32_t status);
  // Fails every requester that has not failed yet.
  void failRequesters(std::uint32_t status);
  void applyHeader(const wire::MessageReader& message);
  void applyData(const wire::MessageReader& message);
  void storeData(const std::vector<wire::RecordDataSpan>& spans);
  bool growTable(std::uint32_t bytes);
  FieldEntry* entryOf(std::uint16_t field);
  FieldEntry* addEntry(std::uint16_t field);
  bool fieldAvailable(std::uint16_t field) const;
  template <typename F>
  void forEachOwner(F call);
  // Every requester's owner hears that the record changed.
  void tellRecordChanged();
  // A copy's callback on its requester and on the source record.
  static void onCopySourceStatus(void* user, std::uint32_t status);
  void checkCopy();
  // Takes the source's header and data (failure 0), or fails the copy.
  void endCopy(Status failure);

  std::uint32_t changeCount_ = 0;
  RRECREQUEST* requesters_ = nullptr;
  std::uint32_t valueChangeCount_ = 0;
  std::uint32_t default_ = 0;
  std::uint32_t floor_ = 0;
  std::vector<std::uint8_t> table_;
  std::vector<FieldEntry> entries_;
  std::uint32_t pendingSince_ = 0;
  std::uint32_t lastDataRequest_ = 0;
  std::uint32_t recordFlags_ = 0;
  RecordFieldTextSource embeddedSource_;
  Status recordStatus_ = kStatusDeferred;
  std::vector<std::uint8_t> packed_;
  std::vector<TextCell> cellBuffer_;
  std::unique_ptr<platform::Event> completion_;
  // A copy: the record it copies from, the requester that fetches all of
  // it and the callbacks on both (armed once they are registered).
  RRecord* copySource_ = nullptr;
  RRECREQUEST* copyRequester_ = nullptr;
  ConvCallbackNode* copyNode_ = nullptr;
  ConvCallbackNode* copySourceNode_ = nullptr;
  bool copyArmed_ = false;
  RecordEditRequest* editRequest_ = nullptr;
  std::uint32_t editState_ = kEditNone;
};

// The runs of a record's field for search (marked, unmarked or both);
// null when neither kind is wanted or the record has no source for it.
RunEnumerator* CreateRunEnumerator(RRecord* record, std::uint16_t field, bool includeUnmarked,
                                   bool includeMarked);

}  // namespace norvane
