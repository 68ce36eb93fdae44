/*
 * Keeps one record on the client: the fields its header lists, a state for each field, the stored
 * text and the values made from it. A field's state runs from 0 (not wanted) over 1 (wanted) and 2
 * (requested) to 3 (present). open asks for the header, applyHeader builds the entries, wantFields
 * or wantWholeRecord mark what is needed, requestData sends for it, and applyData stores the reply
 * and tells the requesters. Readers then get the text as sources, cells, values or streams, where
 * a value goes before the stored bytes. A change reported by the engine starts the round again
 * through refresh.
 */
#include "Client/Program/Source/serverlink/RecordConversation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "Client/Program/Source/serverlink/RecordFieldStream.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Platform/core/TickCount.h"

namespace norvane {
namespace {

constexpr std::uint32_t kMaskGeneral = 0x1;

// Used when a new header comes in: present fields fall back to not wanted, as their text belongs
// to the former header, while wanted and requested ones keep their state.
std::uint32_t MapHeaderState(std::uint32_t state) { return state == 3 ? 0 : state; }

// The first separator (bytes 2 to 7) of text[from, n), or n: eight bytes
// at a time while none of them is below 8.
std::int32_t NextSeparator(const std::uint8_t* text, std::int32_t from, std::int32_t n) {
  std::int32_t i = from;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + i, 8);
    // The test sets the top bit of a byte below 8: 0x05 - 0x08 gives 0xFD, and 0xFD & 0xFA & 0x80
    // is 0x80. 0x41 gives 0x39 and 0xC3 fails on ~word, so neither stops the loop. Bytes 0 and 1
    // do stop it without being separators, which is why the loop below goes on byte by byte.
    if (((word - 0x0808080808080808ull) & ~word & 0x8080808080808080ull) != 0) break;
  }
  while (i < n && !IsSeparatorChar(text[i])) ++i;
  return i;
}

}  // namespace

// ---- RecordFieldTextSource

RecordFieldTextSource::RecordFieldTextSource(RRecord* record, std::uint16_t field, bool embedded)
    : record_(record), field_(field), embedded_(embedded) {}

std::int32_t RecordFieldTextSource::addRef() { return ++references_; }

std::int32_t RecordFieldTextSource::release() {
  const std::int32_t left = --references_;
  if (left == 0) {
    // Read before the delete, since the member is gone afterwards.
    RRecord* record = record_;
    if (!embedded_) {
      delete this;
    }
    // The source holds one reference on its record, however many it has itself. It goes last
    // because an embedded source is part of the record and may end with it.
    record->Release();
  }
  return left;
}

std::int32_t RecordFieldTextSource::length() { return record_->fieldDataLength(field_); }

Status RecordFieldTextSource::readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                        std::int32_t* delivered) {
  *delivered = 0;
  // Looked up on each read and not kept, because a new header replaces the entries and a value may
  // have been made since the last call.
  const RRecord::FieldEntry* entry = record_->findFieldEntry(field_);
  if (entry != nullptr && entry->value != nullptr) {
    return ReadCellArray(entry->value->cells(), entry->value->length(), cells, start, count,
                         delivered);
  }
  *delivered = record_->storedCells(entry, cells, start, count);
  return kStatusOk;
}

Status RecordFieldTextSource::readChars(std::uint8_t* chars, std::uint8_t* attributes,
                                        std::int32_t start, std::int32_t count,
                                        std::int32_t* delivered, int foldMarks) {
  const RRecord::FieldEntry* entry = record_->findFieldEntry(field_);
  if (entry != nullptr && entry->value != nullptr) {
    const AttributedText* value = entry->value;
    return ReadCellArrayChars(value->cells(), value->length(), value->marks(),
                              value->markCapacity(), chars, attributes, start, count, delivered,
                              foldMarks);
  }
  if (attributes == nullptr) {
    // Without their marks the characters are the stored bytes themselves.
    *delivered = record_->storedChars(entry, chars, start, count);
    return kStatusOk;
  }
  // Sized by the clamped range, so the count passed on never exceeds what the field has from start
  // on.
  std::vector<TextCell> cells(std::size_t(std::max(0, ClampCellRange(length(), start, count))));
  const Status status = readCells(cells.data(), start, std::int32_t(cells.size()), delivered);
  SplitCells(cells.data(), *delivered, chars, attributes);
  return status;
}

Status RecordFieldTextSource::readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                       std::int32_t count, std::int32_t* delivered) {
  // The whole field is read from its beginning even for a small range; start and count are applied
  // by ReadCellsWide, which also gets the record's character set.
  const std::int32_t total = length();
  std::vector<TextCell> cells(std::size_t(std::max(0, total)));
  std::int32_t read = 0;
  const Status status = readCells(cells.data(), 0, total, &read);
  if (status != kStatusOk) {
    *delivered = 0;
    return status;
  }
  return ReadCellsWide(cells.data(), read, record_->isUnicode(), wide, attributes, start, count,
                       delivered);
}

// ---- RRecord

RRecord::RRecord(IRServer* server, bool unicode)
    : TimerConversation(server, "RRECORD"), embeddedSource_(this, 0, true) {
  if (unicode) {
    recordFlags_ |= kFlagUnicode;
  }
}

RRecord::~RRecord() {
  // The edit request may outlive the record, so it is told to let go of it first.
  if (editRequest_ != nullptr) {
    editRequest_->detach();
  }
  if (copyRequester_ != nullptr) {
    IRConv::releaseWithCallback(copyRequester_, copyNode_);
  }
  if (copySource_ != nullptr) {
    // The callback goes before the reference: otherwise the source could still call checkCopy on a
    // copy that no longer exists.
    copySource_->removeCallback(copySourceNode_);
    copySource_->Release();
  }
  // The list does not own its requesters. They are unlinked and their next pointers cleared, but
  // not released.
  while (requesters_ != nullptr) {
    RRECREQUEST* requester = requesters_;
    requesters_ = requester->nextRequester();
    requester->setNextRequester(nullptr);
  }
  // Each entry owns one reference on its value.
  for (FieldEntry& entry : entries_) {
    if (entry.value != nullptr) {
      entry.value->release();
    }
  }
}

Status RRecord::open(RRecord** out, ROpenDataFile* dataFile, std::int32_t recordNumber) {
  *out = nullptr;
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  RRecord* record = server != nullptr
                        ? new RRecord(server, (dataFile->flags() & ROpenDataFile::kUnicode) != 0)
                        : nullptr;
  Status code = kStatusOutOfMemory;
  if (record != nullptr) {
    // A new record has nothing to wait for: with default and floor at 3 every field reads as
    // present and empty, and the state is done at once. The header command still goes out, but as
    // recordStatus_ is no longer deferred, onMessage applies no header to it.
    if (recordNumber == kNewRecord) {
      record->recordStatus_ = kStatusOk;
      record->default_ = 3;
      record->floor_ = 3;
      record->setRecordState(kStateDone);
    }
    const std::vector<std::uint8_t> built = wire::BuildRecordHeaderCommand(
        {0, dataFile->convId(), static_cast<std::uint32_t>(recordNumber)});
    if (record->sendBlock(wire::C_RECORD_HEADER, built.data(), built.size(), 0) != 0) {
      // A new record must not fall back from done to pending.
      if (recordNumber != kNewRecord) {
        record->setRecordState(kStatePending);
      }
      *out = record;
      return kStatusOk;
    }
    code = kStatusBadRequest;
  }
  TraceLog(kMaskGeneral, 0, "RRecord: lprFIL=%X, lprs=%X, new RRecord=%X, retcode=%d",
           unsigned(dataFile != nullptr ? dataFile->serial() : 0),
           unsigned(server != nullptr ? server->serverId() : 0),
           unsigned(record != nullptr ? record->serial() : 0), int(code));
  // Released only after the trace line, which still reads its serial number.
  if (record != nullptr) {
    record->Release();
  }
  return code;
}

// Calls back for each requester that has an owner; the requester of a copy has none and is passed
// over. The record is held for the length of the walk, since an owner may drop its last reference
// in the call, and the next requester is read before the call because the current one may leave
// the list.
template <typename F>
void RRecord::forEachOwner(F call) {
  addRef();
  for (RRECREQUEST* requester = requesters_; requester != nullptr;) {
    RRECREQUEST* next = requester->nextRequester();
    if (requester->owner() != nullptr) {
      call(requester);
    }
    requester = next;
  }
  Release();
}

void RRecord::setRecordState(std::uint32_t status) {
  const std::uint32_t state = StatusState(status);
  if (state == kStatePending) {
    // Starts the wait that onTimer measures and allows one new notice about a slow header.
    pendingSince_ = GetTickCount();
    recordFlags_ &= ~kFlagSlowHeaderTold;
  } else if (state == kStateDone || state == kStateFailed) {
    // Owners are told while status() still gives the previous state, as setStatus comes last. They
    // find the outcome in recordStatus_, which callers set before they come here.
    forEachOwner([this](RRECREQUEST* requester) { requester->owner()->recordStatusChanged(this); });
    if (state == kStateFailed) {
      failRequesters(status);
    }
    if (completion_ != nullptr) {
      completion_->set();
    }
  }
  setStatus(status);
}

void RRecord::failRequesters(std::uint32_t status) {
  // A requester's callback may release it (a copy lets go of its
  // source): hold it and take the next one first.
  addRef();
  for (RRECREQUEST* requester = requesters_; requester != nullptr;) {
    RRECREQUEST* next = requester->nextRequester();
    // A requester that failed earlier keeps its first error.
    if (StatusState(requester->status()) != kStateFailed) {
      requester->addRef();
      requester->setStatus(status);
      requester->Release();
    }
    requester = next;
  }
  Release();
}

// Also waits for field data: the record's own status is already done while fields are on request.
bool RRecord::awaitsReply() { return IRConv::awaitsReply() || anyFieldRequested(); }

void RRecord::onServerFailed(std::uint32_t status) {
  // The requesters go first so that they end with kStatusNoServer. setRecordState then fails the
  // record with the given status and skips them, as they have failed already.
  failRequesters(FailedStatus(kStatusNoServer));
  setRecordState(status);
}

void RRecord::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  // Taken in any state of the record, because the edit runs beside the loading of header and data.
  if (code == wire::S_RECORD_EDIT_START) {
    onEditStartReply(message);
    return;
  }
  // Until the header is there only it or a failure counts. Data and change messages are dropped,
  // since there are no current entries to apply them to.
  if (recordStatus_ == kStatusDeferred) {
    if (code == wire::S_RECORD_HEADER) {
      applyHeader(message);
    } else if (code == wire::S_FAIL) {
      const std::optional<std::uint32_t> error = message.u32(14);
      if (!error) {
        failNotUnderstood();
        return;
      }
      // recordStatus_ takes the full code, the conversation's status only its low 16 bits, because
      // the error shares that word with the state.
      recordStatus_ = static_cast<Status>(*error);
      setRecordState(FailedStatus(static_cast<Status>(*error & 0xFFFF)));
    }
    return;
  }
  if (code == wire::S_RECORD_DATA) {
    applyData(message);
  } else if (code == wire::S_RECORD_CHANGED) {
    refresh();
  }
}

void RRecord::applyHeader(const wire::MessageReader& message) {
  const std::optional<wire::RecordHeaderReply> header =
      wire::ParseRecordHeaderReply(message.data(), message.size());
  if (!header) {
    failNotUnderstood();
    return;
  }
  // Values changed by the user move to the same field of the new header;
  // the others go.
  std::vector<FieldEntry> old;
  old.swap(entries_);
  recordStatus_ = kStatusOk;
  std::uint32_t largest = 0;
  entries_.reserve(header->fields.size());
  for (std::uint16_t field : header->fields) {
    // The state is taken now, under the old table, default and floor; the fill below overwrites
    // the table.
    entries_.push_back({field, std::uint16_t(effectiveState(field)), 0, 0, nullptr});
    largest = std::max<std::uint32_t>(largest, field);
  }
  for (FieldEntry& entry : old) {
    if (entry.value == nullptr) {
      continue;
    }
    // A value that is still untouched was only made for reading and is released, so the field
    // shows the new text. A changed value whose field is gone from the new header, or whose place
    // is already taken, is released too.
    FieldEntry* kept = entry.value->untouched() == 0 ? entryOf(entry.field) : nullptr;
    if (kept != nullptr && kept->value == nullptr) {
      kept->value = entry.value;
    } else {
      entry.value->release();
      ++valueChangeCount_;
    }
  }
  // Four fields share a byte: with 5 as the largest field, (5 + 4) / 4 gives 2 bytes, enough for
  // fields 0 to 7.
  if (!header->fields.empty() && !growTable((largest + 4) / 4)) {
    recordStatus_ = kStatusOutOfMemory;
    setRecordState(FailedStatus(kStatusOutOfMemory));
    return;
  }
  // Starts with every field present, so that a field the header does not list reads as empty
  // instead of being asked for. The listed ones then get their own state.
  std::fill(table_.begin(), table_.end(), std::uint8_t(0xFF));
  for (FieldEntry& entry : entries_) {
    const std::uint32_t state = MapHeaderState(entry.headerState);
    setFieldState(entry.field, state);
    // effectiveState never goes below the floor, so a floor left higher would hide the state just
    // set.
    lowerFloorTo(state);
    // The former text no longer counts; its bytes stay in packed_ until storeData builds the next
    // buffer.
    entry.length = 0;
  }
  default_ = 3;
  // A header without fields may carry a reason. The conversation still ends as done, and
  // recordStatus_ alone tells readers that the record is free or missing.
  if (header->fields.empty() && message.size() >= 18) {
    if (header->reason == wire::kRecordUnreadableSlotFree) {
      recordStatus_ = kStatusSlotFree;
    } else if (header->reason == wire::kRecordUnreadableOther) {
      recordStatus_ = kStatusItemMissing;
    }
  }
  setRecordState(kStateDone);
}

void RRecord::applyData(const wire::MessageReader& message) {
  // The texts are stored from where they lie in the message.
  std::vector<wire::RecordDataSpan> entries;
  if (!wire::ParseRecordDataSpans(message.data(), message.size(), &entries)) {
    failNotUnderstood();
    return;
  }
  std::vector<std::uint16_t> fields;
  fields.reserve(entries.size());
  for (const wire::RecordDataSpan& entry : entries) {
    setFieldState(entry.field, 3);
    fields.push_back(entry.field);
  }
  // Stored before the requesters are told, as they may read the fields from within the callback.
  storeData(entries);
  addRef();
  for (RRECREQUEST* requester = requesters_; requester != nullptr;) {
    RRECREQUEST* next = requester->nextRequester();
    // Held across the call, in which the requester may be released by its user.
    requester->addRef();
    requester->onRecordData(fields);
    requester->Release();
    requester = next;
  }
  Release();
}

void RRecord::storeData(const std::vector<wire::RecordDataSpan>& spans) {
  // Only fields the header listed have a place; the others are present
  // (state 3) with nothing stored. The new buffer is taken once, as large
  // as the texts that came and all that was stored before; an entry's old
  // place is read before its new one is written.
  std::size_t room = packed_.size();
  for (const wire::RecordDataSpan& span : spans) room += span.length;
  std::vector<std::uint8_t> packed;
  packed.reserve(room);
  for (FieldEntry& entry : entries_) {
    // The first span wins if a field came twice. A field that came empty is found as well and
    // loses its former text.
    const auto listed =
        std::find_if(spans.begin(), spans.end(),
                     [&](const wire::RecordDataSpan& span) { return span.field == entry.field; });
    const std::uint8_t* from = nullptr;
    std::uint32_t length = 0;
    if (listed != spans.end()) {
      from = listed->text;
      length = listed->length;
    } else if (entry.length != 0 && std::size_t(entry.offset) + entry.length <= packed_.size()) {
      from = packed_.data() + entry.offset;
      length = entry.length;
    }
    // Offsets are packed anew in entry order: with entries of 3 and 5 bytes, of which the second
    // now comes with 2, they end up at offset 0 with length 3 and offset 3 with length 2.
    entry.offset = std::uint32_t(packed.size());
    entry.length = length;
    if (length != 0) {
      packed.insert(packed.end(), from, from + length);
    }
  }
  packed_.swap(packed);
}

Status RRecord::requestData() {
  // From floor 2 on the whole record is on request or present, so no single field can still be
  // wanted.
  if (floor_ >= 2) {
    return kStatusOk;
  }
  const std::uint16_t flags = isUnicode() ? 1 : 0;
  bool sent = false;
  // One command fetches the whole record, and raising the floor marks all fields as requested
  // without touching the table. If it cannot be sent, the wanted fields in the table are asked for
  // one by one below.
  if (floor_ == 1) {
    const std::vector<std::uint8_t> built = wire::BuildRecordDataAllCommand(0, isUnicode());
    if (sendBlock(wire::C_RECORD_DATA_ALL, built.data(), built.size(), flags) != 0) {
      floor_ = 2;
      sent = true;
    }
  }
  if (!sent) {
    std::vector<std::uint16_t> fields;
    for (std::uint32_t f = 0; f < 4 * table_.size() && f <= wire::kRecordDataFieldLimit; ++f) {
      if (effectiveState(f) == 1) {
        fields.push_back(std::uint16_t(f));
      }
    }
    // Nothing wanted is a success, not an error.
    if (fields.empty()) {
      return kStatusOk;
    }
    for (std::uint16_t f : fields) {
      setFieldState(f, 2);
    }
    lowerFloorTo(2);
    const std::vector<std::uint8_t> built =
        wire::BuildRecordDataFieldsCommand(0, fields, isUnicode());
    if (sendBlock(wire::C_RECORD_DATA_FIELDS, built.data(), built.size(), flags) == 0) {
      // Fields whose request cannot go out read as present and empty.
      for (std::uint16_t f : fields) {
        setFieldState(f, 3);
      }
      return kStatusFailed;
    }
  }
  // Fields are now on request, so the cached answer of anyFieldRequested no longer holds, and
  // onTimer may tell once more about slow data.
  recordFlags_ &= ~(kFlagSlowDataTold | kFlagNoneRequested);
  lastDataRequest_ = GetTickCount();
  return kStatusOk;
}

void RRecord::refresh() {
  ++changeCount_;
  // The header is asked for before the data, because onMessage takes no data while the record is
  // deferred.
  if (sendEmpty(wire::C_RECORD_HEADER_REFRESH) != 0) {
    recordStatus_ = kStatusDeferred;
    setRecordState(kStatePending);
  } else {
    recordStatus_ = kStatusBadRequest;
    setRecordState(FailedStatus(kStatusBadRequest));
  }
  // A whole record that was requested (2) or present (3) becomes wanted again, so requestData
  // below fetches all of it. With floor 0 only the fields in the table are looked at.
  if (floor_ != 0) {
    floor_ = 1;
  }
  default_ = 0;
  if (floor_ == 0) {
    // Requests still out are asked again; present fields keep state 3
    // until the new header drops them to not wanted.
    for (std::uint32_t f = 0; f < 4 * table_.size(); ++f) {
      if (effectiveState(f) == 2) {
        setFieldState(f, 1);
      }
    }
  }
  // A request that cannot go out marks its fields present and empty itself.
  (void)requestData();
  tellRecordChanged();
}

void RRecord::tellRecordChanged() {
  forEachOwner([this](RRECREQUEST* requester) { requester->owner()->recordChanged(this); });
}

void RRecord::onTimer(std::uint32_t tick) {
  const std::uint32_t state = StatusState(status());
  if (state == kStatePending) {
    // The flag limits this to one notice per wait; setRecordState clears it when a new wait
    // begins.
    if ((recordFlags_ & kFlagSlowHeaderTold) == 0 && tick - pendingSince_ >= kSlowMs) {
      recordFlags_ |= kFlagSlowHeaderTold;
      forEachOwner([this](RRECREQUEST* requester) { requester->owner()->headerSlow(this); });
    }
  } else if (state == kStateDone) {
    if ((recordFlags_ & kFlagSlowDataTold) == 0 && anyFieldRequested() &&
        tick - lastDataRequest_ >= kSlowMs) {
      recordFlags_ |= kFlagSlowDataTold;
      forEachOwner([this](RRECREQUEST* requester) {
        // Only requesters whose own fields are still out hear of the delay.
        if (requester->anyWantedRequested()) {
          requester->owner()->dataSlow(this);
        }
      });
    }
  }
}

// Each byte holds four fields of two bits, the lowest field in the lowest bits. Field 6 is in byte
// 1 at shift 4: with 0x24 there, its state is 2. A field beyond the table has the default, and the
// floor lifts any lower result, so with floor 3 field 6 reads as 3.
std::uint32_t RRecord::effectiveState(std::uint32_t field) const {
  const std::uint32_t own =
      field / 4 < table_.size() ? (table_[field / 4] >> (2 * (field & 3))) & 3u : default_;
  return std::max(own, floor_);
}

bool RRecord::growTable(std::uint32_t bytes) {
  if (bytes > table_.size()) {
    // Multiplying by 0x55 repeats the floor in all four places of a byte: floor 2 gives 0xAA.
    table_.resize(bytes, std::uint8_t(floor_ * 0x55));
  }
  return true;
}

bool RRecord::setFieldState(std::uint32_t field, std::uint32_t state) {
  if (!growTable(field / 4 + 1)) {
    return false;
  }
  const unsigned shift = 2 * (field & 3);
  // Clears the two bits, then sets them: field 5 to state 2 in a byte 0x55 gives 0x51, then 0x59.
  // The state must be 0 to 3, or it would spill into the neighbouring field.
  table_[field / 4] = std::uint8_t((table_[field / 4] & ~(3u << shift)) | (state << shift));
  return true;
}

std::uint32_t RRecord::fieldState(std::uint16_t field) const {
  const FieldEntry* entry = findFieldEntry(field);
  // A value makes its field present whatever the table says, for example after a refresh.
  return entry != nullptr && entry->value != nullptr ? 3 : effectiveState(field);
}

std::uint32_t RRecord::lowestFieldState() const {
  // Without a finished header the table says nothing reliable about the record's fields, so only
  // the floor counts.
  if (StatusState(status()) != kStateDone) {
    return floor_;
  }
  std::uint32_t lowest = 3;
  for (std::uint32_t f = 0; f < 4 * table_.size(); ++f) {
    lowest = std::min(lowest, effectiveState(f));
  }
  return lowest;
}

// The set is a bit mask with field w * 32 + bit: bit 3 of word 1 is field 35. An empty set gives
// 3, so there is nothing to wait for. Values are not considered, only the state of the stored
// data.
std::uint32_t RRecord::fieldSetState(const std::uint32_t* words, std::int32_t wordCount) const {
  std::uint32_t lowest = 3;
  for (std::int32_t w = 0; w < wordCount; ++w) {
    for (std::uint32_t bit = 0; bit < 32; ++bit) {
      if ((words[w] >> bit & 1) != 0) {
        lowest = std::min(lowest, effectiveState(std::uint32_t(w) * 32 + bit));
      }
    }
  }
  return lowest;
}

bool RRecord::anyFieldRequested() {
  if (StatusState(status()) != kStateDone) {
    return floor_ == 2;
  }
  // A negative answer is remembered, which saves the walk over the table on every timer tick.
  // requestData clears the flag when it sends something.
  if ((recordFlags_ & kFlagNoneRequested) != 0) {
    return false;
  }
  for (std::uint32_t f = 0; f < 4 * table_.size(); ++f) {
    if (effectiveState(f) == 2) {
      return true;
    }
  }
  recordFlags_ |= kFlagNoneRequested;
  return false;
}

void RRecord::wantWholeRecord() {
  // Only raised from 0: a floor of 2 or 3 means the record is already on its way or here.
  if (floor_ == 0) {
    floor_ = 1;
  }
}

Status RRecord::wantFields(const std::uint16_t* fields, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // Fields that are wanted, requested, present or have a value stay as they are. Nothing is sent
    // here; requestData does that.
    if (fieldState(fields[i]) == 0 && setFieldState(fields[i], 1)) {
      lowerFloorTo(1);
    }
  }
  return kStatusOk;
}

const RRecord::FieldEntry* RRecord::findFieldEntry(std::uint16_t field) const {
  for (const FieldEntry& entry : entries_) {
    if (entry.field == field) {
      return &entry;
    }
  }
  return nullptr;
}

RRecord::FieldEntry* RRecord::entryOf(std::uint16_t field) {
  return const_cast<FieldEntry*>(findFieldEntry(field));
}

// Adding may move the entries, so entry pointers taken before are no longer valid afterwards. A
// new entry has no stored text and serves as the place for a value.
RRecord::FieldEntry* RRecord::addEntry(std::uint16_t field) {
  FieldEntry* entry = entryOf(field);
  if (entry == nullptr) {
    entries_.push_back({field, 0, 0, 0, nullptr});
    entry = &entries_.back();
  }
  return entry;
}

const std::uint8_t* RRecord::storedData(const FieldEntry* entry) const {
  // An empty entry and one that does not lie fully within packed_ both read as no data.
  if (entry == nullptr || entry->length == 0 ||
      std::size_t(entry->offset) + entry->length > packed_.size()) {
    return nullptr;
  }
  return packed_.data() + entry->offset;
}

bool RRecord::fieldAvailable(std::uint16_t field) const { return fieldState(field) == 3; }

std::int32_t RRecord::fieldDataLength(std::uint16_t field) const {
  if (recordStatus_ != kStatusOk) {
    return 0;
  }
  const FieldEntry* entry = findFieldEntry(field);
  if (entry == nullptr) {
    return 0;
  }
  if (entry->value != nullptr) {
    return entry->value->length();
  }
  // The stored text begins with a byte for the mark state, which is no character: 6 stored bytes
  // are 5 characters, and 1 is an empty field.
  return entry->length > 1 ? std::int32_t(entry->length) - 1 : 0;
}

Status RRecord::fieldTextSource(TextSource** out, std::uint16_t field) {
  *out = nullptr;
  if (recordStatus_ != kStatusOk) {
    return recordStatus_;
  }
  if (!fieldAvailable(field)) {
    return kStatusDeferred;
  }
  const FieldEntry* entry = findFieldEntry(field);
  if (entry != nullptr && entry->value != nullptr) {
    return AttributedTextSource::create(entry->value, out);
  }
  RecordFieldTextSource* source = &embeddedSource_;
  // The source inside the record saves an allocation while nobody uses it; a second reader at the
  // same time gets one of its own.
  if (embeddedSource_.references() != 0) {
    source = new RecordFieldTextSource(this, field, false);
    if (source == nullptr) {
      return kStatusOutOfMemory;
    }
  }
  source->pointAt(field);
  source->addRef();
  // Given back by the source's release when its own count reaches 0.
  addRef();
  *out = source;
  return kStatusOk;
}

const TextCell* RRecord::fieldCells(std::uint16_t field, std::int32_t* count) {
  *count = 0;
  if (recordStatus_ != kStatusOk) {
    return nullptr;
  }
  // The entry is looked up once: a value makes the field present.
  const FieldEntry* entry = findFieldEntry(field);
  if (entry != nullptr && entry->value != nullptr) {
    *count = entry->value->length();
    return entry->value->cells();
  }
  if (effectiveState(field) != 3) {
    return nullptr;
  }
  const std::int32_t length =
      entry != nullptr && entry->length > 1 ? std::int32_t(entry->length) - 1 : 0;
  // One buffer serves all fields, so the cells returned for stored text last only until the next
  // call that reads stored text.
  cellBuffer_.resize(std::size_t(length));
  *count = storedCells(entry, cellBuffer_.data(), 0, length);
  return cellBuffer_.data();
}

std::int32_t RRecord::storedChars(const FieldEntry* entry, std::uint8_t* chars, std::int32_t start,
                                  std::int32_t count) const {
  const std::uint8_t* data = storedData(entry);
  if (data == nullptr) {
    return 0;
  }
  const std::int32_t n = ClampCellRange(std::int32_t(entry->length) - 1, start, count);
  // With no buffer the call just tells how many characters the range has.
  if (n > 0 && chars != nullptr) {
    std::memcpy(chars, data + 1 + start, std::size_t(n));
  }
  return n;
}

std::int32_t RRecord::storedCells(const FieldEntry* entry, TextCell* cells, std::int32_t start,
                                  std::int32_t count) const {
  const std::uint8_t* data = storedData(entry);
  if (data == nullptr) {
    return 0;
  }
  const std::int32_t n = ClampCellRange(std::int32_t(entry->length) - 1, start, count);
  if (n == 0 || cells == nullptr) {
    return n;
  }
  // The mark state in force: from the leading byte, changed by every
  // separator up to the cell; field 0 always reads as not settled (3).
  const std::uint8_t* text = data + 1;
  const auto markAfter = [](std::uint8_t mark, std::uint8_t byte) -> std::uint8_t {
    return IsSeparatorChar(byte) ? ((byte & 1) == 0 ? 2 : 1) : mark;
  };
  // An even leading byte or separator sets mark 2, an odd one mark 1. The stored bytes 1, A, 2, B
  // start with mark 1: A gets 1, the separator 2 and B get 2.
  std::uint8_t mark = (data[0] & 1) == 0 ? 2 : 1;
  // A range that starts later still needs the separators before it: in that example a read from B
  // alone passes A and the separator first and so arrives at mark 2.
  for (std::int32_t i = 0; i < start; ++i) mark = markAfter(mark, text[i]);
  text += start;
  if (entry->field == 0) {
    for (std::int32_t i = 0; i < n; ++i) cells[i] = MakeCell(text[i], 3);
  } else {
    // Run by run: the bytes up to the next separator take the mark in
    // force, the separator the mark it sets.
    for (std::int32_t i = 0; i < n;) {
      const std::int32_t end = NextSeparator(text, i, n);
      for (std::int32_t k = i; k < end; ++k) cells[k] = MakeCell(text[k], mark);
      if (end == n) break;
      mark = markAfter(mark, text[end]);
      cells[end] = MakeCell(text[end], mark);
      i = end + 1;
    }
  }
  return n;
}

Status RRecord::getFieldValue(AttributedText** out, std::uint16_t field, RecordFormat* format) {
  *out = nullptr;
  // Field numbers end at 0x3FFF, which is 16383.
  if (field > 0x3FFF) {
    return kStatusReadBeyondEnd;
  }
  if (!fieldAvailable(field)) {
    return kStatusDeferred;
  }
  FieldEntry* entry = entryOf(field);
  if (entry != nullptr && entry->value != nullptr) {
    *out = entry->value;
    return kStatusOk;
  }
  AttributedText* value = AttributedText::create(isUnicode() ? 1 : 0);
  if (value == nullptr) {
    return kStatusOutOfMemory;
  }
  std::int32_t count = 0;
  const TextCell* cells = fieldCells(field, &count);
  if (count > 0 && value->setCells(cells, count) == 0) {
    value->release();
    return kStatusOutOfMemory;
  }
  // An empty field has no cell that could carry a mark, so the format decides which one typed text
  // starts with.
  if (count <= 0) {
    RecordFormatFile* file = format != nullptr ? format->getFormatFile() : nullptr;
    value->setDefaultMark(file != nullptr && file->isFieldMultiValued(field) ? 1 : 0);
  }
  // Lets applyHeader tell this value, made from stored text, from one the user changed.
  value->markUntouched();
  entry = addEntry(field);
  entry->value = value;
  *out = value;
  return kStatusOk;
}

// Only looks: unlike getFieldValue it makes no value, and the one it returns is borrowed as well.
Status RRecord::findFieldValue(AttributedText** out, std::uint16_t field) const {
  const FieldEntry* entry = findFieldEntry(field);
  *out = entry != nullptr ? entry->value : nullptr;
  return *out != nullptr ? kStatusOk : kStatusAbsent;
}

void RRecord::dropFieldValue(std::uint16_t field) {
  FieldEntry* entry = field < 0x4000 ? entryOf(field) : nullptr;
  if (entry != nullptr && entry->value != nullptr) {
    entry->value->release();
    // The entry stays, so the field reads as its stored text again.
    entry->value = nullptr;
    ++valueChangeCount_;
  }
}

void RRecord::dropAllFieldValues() {
  for (FieldEntry& entry : entries_) {
    if (entry.value != nullptr) {
      entry.value->release();
      entry.value = nullptr;
      ++valueChangeCount_;
    }
  }
}

// Writes the values into the stored form, each as a leading byte and its characters, and copies
// the text of fields without one. An empty value ends with length 0. The values stay attached to
// their entries.
Status RRecord::absorbValues() {
  std::vector<std::uint8_t> packed;
  for (FieldEntry& entry : entries_) {
    const std::uint32_t offset = std::uint32_t(packed.size());
    if (entry.value != nullptr) {
      const AttributedText& value = *entry.value;
      if (value.length() > 0) {
        packed.push_back(StoredLeadingByte(value.cells()));
        for (std::int32_t i = 0; i < value.length(); ++i) {
          packed.push_back(CellChar(value.cells()[i]));
        }
      }
    } else if (const std::uint8_t* data = storedData(&entry)) {
      packed.insert(packed.end(), data, data + entry.length);
    }
    // Changed only now, because storedData above still needs the entry's old place in packed_.
    entry.offset = offset;
    entry.length = std::uint32_t(packed.size()) - offset;
  }
  packed_.swap(packed);
  return kStatusOk;
}

Status RRecord::newRequester(RRECREQUEST** out, RecordWatcher* owner) {
  *out = RRECREQUEST::create(this, owner);
  return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

Status RRecord::leadTextSource(TextSource** out, std::uint16_t field, const std::uint8_t* leadBytes,
                               std::int32_t leadByteLength, const char16_t* leadWide,
                               std::int32_t leadWideLength) {
  *out = nullptr;
  if (recordStatus_ != kStatusOk && recordStatus_ != kStatusDeferred) {
    return recordStatus_;
  }
  TextSource* inner = nullptr;
  const Status status = fieldTextSource(&inner, field);
  // Whatever kept the text from being had is reported as deferred, so the caller may ask again
  // later.
  if (status != kStatusOk) {
    return kStatusDeferred;
  }
  *out = LeadTextSource::create(field, inner, leadBytes, leadByteLength, leadWide, leadWideLength);
  // The reference from fieldTextSource is given up whether or not the lead source could be made.
  inner->release();
  return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

Status RRecord::leadTextSource(TextSource** out, std::uint16_t field, RecordFormat* format) {
  FieldLeadText lead;
  // Without a format or a lead text the source gets an empty lead.
  if (format == nullptr || !format->fieldLeadText(field, &lead)) {
    lead = FieldLeadText{};
  }
  return isUnicode()
             ? leadTextSource(out, field, lead.utf8, lead.utf8Length, lead.wide, lead.wideLength)
             : leadTextSource(out, field, lead.ansi, lead.ansiLength, lead.wide, lead.wideLength);
}

Status RRecord::newFieldValue(AttributedText** out, std::uint16_t field) {
  *out = nullptr;
  if (field > 0x3FFF) {
    return kStatusReadBeyondEnd;
  }
  FieldEntry* entry = entryOf(field);
  AttributedText* value = entry != nullptr ? entry->value : nullptr;
  // An existing value is emptied in place, so pointers handed out before stay valid. The field
  // need not be present, as its stored text is not read.
  if (value == nullptr) {
    value = AttributedText::create(isUnicode() ? 1 : 0);
    if (value == nullptr) {
      return kStatusOutOfMemory;
    }
    addEntry(field)->value = value;
  }
  TextCell* cells = nullptr;
  value->setLength(0, &cells);
  *out = value;
  return kStatusOk;
}

// ---- copies, streams, waiting

Status RRecord::makeCopy(RRecord** out) {
  *out = nullptr;
  RRecord* copy = new RRecord(server(), isUnicode());
  if (copy == nullptr) {
    return kStatusOutOfMemory;
  }
  // The copy holds its source until its own destructor runs.
  addRef();
  copy->copySource_ = this;
  if (newRequester(&copy->copyRequester_, nullptr) != kStatusOk) {
    copy->Release();
    return kStatusOutOfMemory;
  }
  // The copy counts as requested in full, so it never sends for data itself.
  copy->floor_ = 2;
  copy->setRecordState(kStatePending);
  copy->copyRequester_->wantAll();
  const Status missing = copy->copyRequester_->requestMissing();
  // The requester completes when data arrives; the record's own status
  // tells of a header without fields, which no data follows.
  if (IRConv::addCallback(copy->copyRequester_, &copy->copyNode_, &RRecord::onCopySourceStatus,
                          copy) == nullptr ||
      IRConv::addCallback(this, &copy->copySourceNode_, &RRecord::onCopySourceStatus, copy) ==
          nullptr) {
    copy->Release();
    return kStatusOutOfMemory;
  }
  // Armed only once both callbacks are in place: a status change during the set-up must not end
  // the copy half built.
  copy->copyArmed_ = true;
  if (missing != kStatusOk) {
    // Nothing will arrive for the requester: the copy cannot finish.
    copy->endCopy(missing);
  } else {
    // The source may be complete already, in which case no further status change would bring the
    // copy to its end.
    copy->checkCopy();
  }
  *out = copy;
  return kStatusOk;
}

void RRecord::onCopySourceStatus(void* user, std::uint32_t) {
  static_cast<RRecord*>(user)->checkCopy();
}

void RRecord::checkCopy() {
  // After endCopy the requester is null, so a later callback does nothing.
  if (!copyArmed_ || copyRequester_ == nullptr) {
    return;
  }
  const std::uint32_t requester = copyRequester_->status();
  const std::uint32_t source = copySource_->status();
  const auto errorOf = [](std::uint32_t status) {
    // A failed status without an error code still has to give the copy a failure.
    return StatusError(status) != 0 ? Status(StatusError(status)) : kStatusFailed;
  };
  if (StatusState(requester) == kStateFailed) {
    endCopy(errorOf(requester));
  } else if (StatusState(source) == kStateFailed) {
    endCopy(errorOf(source));
  } else if (StatusState(requester) == kStateDone ||
             (StatusState(source) == kStateDone && copySource_->lowestFieldState() == 3)) {
    endCopy(kStatusOk);
  }
}

void RRecord::endCopy(Status failure) {
  RRECREQUEST* requester = copyRequester_;
  // Cleared before anything else is called, so a nested checkCopy cannot end the copy twice.
  copyRequester_ = nullptr;
  copySource_->removeCallback(copySourceNode_);
  copySourceNode_ = nullptr;
  // Keeps the copy alive through the callbacks that the release and the new state set off.
  addRef();
  if (failure == kStatusOk) {
    const RRecord& source = *copySource_;
    recordStatus_ = source.recordStatus_;
    entries_ = source.entries_;
    for (FieldEntry& entry : entries_) {
      // The values belong to the source, and no reference was taken on them. The copy thus has the
      // stored text and not the values; entry offsets stay right because packed_ is copied with
      // them.
      entry.value = nullptr;
    }
    packed_ = source.packed_;
    default_ = 3;
    floor_ = 3;
  } else {
    recordStatus_ = failure;
  }
  IRConv::releaseWithCallback(requester, copyNode_);
  copyNode_ = nullptr;
  setRecordState(failure == kStatusOk ? kStateDone : FailedStatus(failure));
  Release();
}

Status RRecord::openFieldStream(IStream** out, std::uint16_t field) {
  *out = nullptr;
  TextSource* source = nullptr;
  const Status status = fieldTextSource(&source, field);
  if (status != kStatusOk) {
    return status;
  }
  *out = RecordFieldStream::create(source);
  source->release();
  return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

// Gives -1 on failure and 0 for an empty field. Without a buffer it tells the room needed, the
// leading byte included: 6 for 5 characters. With a buffer it reads at most its capacity.
std::int32_t RRecord::readFieldBytes(RRecord* record, std::uint16_t field, std::uint8_t* buffer,
                                     std::size_t capacity) {
  if (record == nullptr || record->recordStatus() != kStatusOk) {
    return -1;
  }
  const std::int32_t length = record->fieldDataLength(field);
  if (length == 0) {
    return 0;
  }
  if (buffer == nullptr) {
    return length + 1;
  }
  IStream* stream = nullptr;
  if (record->openFieldStream(&stream, field) != kStatusOk) {
    return -1;
  }
  const ULONG wanted = ULONG(std::min<std::size_t>(capacity, std::size_t(length) + 1));
  ULONG read = 0;
  const HRESULT hr = stream->Read(buffer, wanted, &read);
  stream->Release();
  return FAILED(hr) ? -1 : std::int32_t(read);
}

platform::Event* RRecord::completionEvent() {
  if (completion_ == nullptr) {
    const std::uint32_t state = StatusState(status());
    // Made on first use, and already set if the record has finished, since setRecordState sets
    // only an event that exists. Null when there is no memory.
    completion_.reset(new (std::nothrow) platform::Event(
        platform::Event::Reset::kManual, state == kStateDone || state == kStateFailed));
  }
  return completion_.get();
}

void RRecord::addRequester(RRECREQUEST* requester) {
  // New requesters go to the head, so a walk already under way does not meet them.
  requester->setNextRequester(requesters_);
  requesters_ = requester;
}

void RRecord::removeRequester(RRECREQUEST* requester) {
  RRECREQUEST* previous = nullptr;
  for (RRECREQUEST* current = requesters_; current != nullptr; current = current->nextRequester()) {
    if (current == requester) {
      if (previous == nullptr) {
        requesters_ = requester->nextRequester();
      } else {
        previous->setNextRequester(requester->nextRequester());
      }
      // The walks read the next pointer before they call out, so clearing it here does not cut
      // them short.
      requester->setNextRequester(nullptr);
      return;
    }
    previous = current;
  }
}

RunEnumerator* CreateRunEnumerator(RRecord* record, std::uint16_t field, bool includeUnmarked,
                                   bool includeMarked) {
  TextSource* source = nullptr;
  // With neither kind of run wanted there is nothing to enumerate, and no source is taken.
  if (record == nullptr || (!includeUnmarked && !includeMarked) ||
      record->fieldTextSource(&source, field) != kStatusOk) {
    return nullptr;
  }
  RunEnumerator* runs = RunEnumerator::create(source, includeUnmarked, includeMarked);
  source->release();
  return runs;
}

}  // namespace norvane
