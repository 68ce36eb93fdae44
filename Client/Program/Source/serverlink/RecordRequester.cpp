/*
 * Keeps one reader's set of wanted fields, as a bitmap or as a single all-fields flag, and follows
 * the record until they are present. The want methods only widen the set and may turn a done
 * requester back to pending; requestMissing then marks the absent fields in the record and lets it
 * ask for them. Arriving data comes back through onRecordData, which tells the owner and completes
 * the requester. From the constructor or attach until leaveRecord the requester holds a reference
 * on the record and is registered with it. Field states run from 0 (not asked for) over 1 (wanted)
 * and 2 (requested) to 3 (present).
 */
#include "Client/Program/Source/serverlink/RecordRequester.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordFormat.h"
#include "Client/Program/Source/services/text/MergeText.h"

namespace norvane {

// Nothing is wanted at this point, so a done record makes the requester done too; wanting an
// absent field later sets it back to pending.
RRECREQUEST::RRECREQUEST(RRecord* record, RecordWatcher* owner)
    : TimerConversation(nullptr, nullptr), owner_(owner) {
  if (record != nullptr) {
    record_ = record;
    record->addRef();
    record->addRequester(this);
    changeCount_ = record->changeCount();
    if (StatusState(record->status()) == kStateDone) {
      setStatus(kStateDone);
    }
  }
}

RRECREQUEST* RRECREQUEST::create(RRecord* record, RecordWatcher* owner) {
  return new RRECREQUEST(record, owner);
}

RRECREQUEST::~RRECREQUEST() {
  leaveRecord();
  if (words_ != inline_) {
    delete[] words_;
  }
}

// Words in use start at 0, though four inline words are there from the beginning. A count of 3
// just zeroes and uses inline words, while a count of 5 moves the bitmap to the heap.
bool RRECREQUEST::growBitmap(std::uint32_t count) {
  if (count <= wordCount_) {
    return true;
  }
  if (count > kInlineWords) {
    auto* words = new (std::nothrow) std::uint32_t[count];
    if (words == nullptr) {
      return false;
    }
    // The old words are copied before they are freed, and a failed allocation returns earlier, so
    // the bitmap stays whole either way.
    std::copy(words_, words_ + wordCount_, words);
    if (words_ != inline_) {
      delete[] words_;
    }
    words_ = words;
  }
  // A heap block comes uninitialised, and a stray set bit would count as a wanted field.
  std::fill(words_ + wordCount_, words_ + count, 0u);
  wordCount_ = count;
  return true;
}

void RRECREQUEST::leaveRecord() {
  if (record_ != nullptr) {
    RRecord* record = record_;
    // Cleared first, so that a call coming back here during the removal finds no record and does
    // nothing. The reference goes last because the record must outlive removeRequester.
    record_ = nullptr;
    record->removeRequester(this);
    record->Release();
  }
}

bool RRECREQUEST::fieldPresent(std::uint32_t field) const {
  return record_->fieldState(std::uint16_t(field)) == 3;
}

bool RRECREQUEST::anyWantedRequested() const {
  if (record_ == nullptr) {
    return false;
  }
  for (std::uint32_t f = 0; f < 32 * wordCount_; ++f) {
    if (wants(f) && record_->effectiveState(f) == 2) {
      return true;
    }
  }
  return false;
}

// Moves the requester to another record and keeps its wanted set; null just leaves the old one.
// Attaching to the record it already has changes nothing and asks for nothing.
void RRECREQUEST::attach(RRecord* record) {
  if (record == record_) {
    return;
  }
  leaveRecord();
  if (record == nullptr) {
    return;
  }
  record_ = record;
  record->addRef();
  record->addRequester(this);
  changeCount_ = record->changeCount();
  // Asking comes before the status is chosen, since it can change the field states that
  // anyWantedRequested looks at. A record that is itself done still leaves the requester pending
  // while a wanted field is in state 2.
  const Status result = requestMissing();
  if (result != kStatusOk) {
    setStatus(FailedStatus(result));
  } else if (StatusState(record->status()) == kStateDone && anyWantedRequested()) {
    setStatus(kStatePending);
  } else {
    setStatus(record->status());
  }
}

IRServer* RRECREQUEST::linkServer() const {
  return record_ != nullptr ? record_->server() : nullptr;
}

Status RRECREQUEST::recordStatus() const {
  return record_ != nullptr ? record_->recordStatus() : kStatusOk;
}

std::uint32_t RRECREQUEST::lowestWantedState() const {
  if (record_ == nullptr) {
    return (flags_ & kAllFields) != 0 ? 1 : 0;
  }
  if ((flags_ & kAllFields) != 0) {
    return record_->lowestFieldState();
  }
  return record_->fieldSetState(words_, std::int32_t(wordCount_));
}

// Without a record a wanted field reports 1 and others 0, which lets the merge text and format
// queries answer before attach.
std::uint32_t RRECREQUEST::fieldState(std::uint16_t field) const {
  if (record_ == nullptr) {
    return wants(field) ? 1 : 0;
  }
  return record_->fieldState(field);
}

std::uint32_t RRECREQUEST::mergeTextState(const std::uint8_t* text, std::size_t length) const {
  if (record_ != nullptr) {
    return record_->mergeTextState(text, length);
  }
  return LowestMergeTextState(text, length,
                              [this](std::uint16_t field) { return fieldState(field); });
}

std::uint32_t RRECREQUEST::formatState(RecordFormat* format) const {
  if (record_ != nullptr) {
    return record_->formatState(format);
  }
  return LowestFormatState(format, [this](std::uint16_t field) { return fieldState(field); });
}

// The flag overrides the bitmap, and later wantField calls return without touching it. No request
// is sent from here.
void RRECREQUEST::wantAll() {
  flags_ |= kAllFields;
  if (StatusState(status()) == kStateDone && record_ != nullptr &&
      record_->lowestFieldState() != 3) {
    setStatus(kStatePending);
  }
}

// Stops at the first failure; the fields before it stay wanted.
Status RRECREQUEST::wantFieldList(const std::uint16_t* fields, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const Status status = wantField(fields[i]);
    if (status != kStatusOk) {
      return status;
    }
  }
  return kStatusOk;
}

Status RRECREQUEST::wantFieldEntries(const std::uint32_t* entries, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const Status status = wantField(std::uint16_t(entries[i] & 0xFFFF));
    if (status != kStatusOk) {
      return status;
    }
  }
  return kStatusOk;
}

Status RRECREQUEST::wantMergeTextFields(const std::uint8_t* text, std::size_t length) {
  Status result = kStatusOk;
  ForEachFieldInMergeText(text, length, [&](std::uint16_t field) {
    result = wantField(field);
    return result == kStatusOk;
  });
  return result;
}

Status RRECREQUEST::wantFormatFields(RecordFormat* format) {
  if (format == nullptr) {
    return kStatusOk;
  }
  RecordFormatFile* formatFile = format->getFormatFile();
  const std::int32_t fields = formatFile != nullptr ? formatFile->getFieldCount() : 0;
  // Growing once here spares wantField repeated reallocations for large formats. The count rounds
  // up to whole words: 33 fields give (33 + 31) / 32 = 2 words, and a negative count gives none.
  if ((flags_ & kAllFields) == 0 && !growBitmap(std::uint32_t(std::max(0, fields) + 31) / 32)) {
    return kStatusOutOfMemory;
  }
  Status result = kStatusOk;
  format->forEachField([&](std::uint16_t field) {
    result = wantField(field);
    return result == kStatusOk;
  });
  return result;
}

// Numbers with the top bit set are accepted but not recorded. Field 37 needs (37 + 32) / 32 = 2
// words and is bit 5 of word 1.
Status RRECREQUEST::wantField(std::uint16_t field) {
  if ((flags_ & kAllFields) != 0 || (field & 0x8000) != 0) {
    return kStatusOk;
  }
  if (!growBitmap((field + 32u) / 32)) {
    return kStatusOutOfMemory;
  }
  words_[field / 32] |= 1u << (field % 32);
  // A done requester has to wait again when the new field is not there yet.
  if (record_ != nullptr && StatusState(status()) == kStateDone && !fieldPresent(field)) {
    setStatus(kStatePending);
  }
  return kStatusOk;
}

Status RRECREQUEST::requestMissing() {
  if (record_ == nullptr) {
    return kStatusObjectMissing;
  }
  if ((flags_ & kAllFields) != 0) {
    record_->wantWholeRecord();
    return record_->requestData();
  }
  // Walks down from the highest bit; with no words in use the loop does not run. Only fields in
  // state 0 are raised to 1, so those already requested or present are not marked again.
  for (std::uint32_t f = std::uint32_t(32 * wordCount_); f-- > 0;) {
    if (!wants(f) || record_->fieldState(std::uint16_t(f)) != 0) {
      continue;
    }
    if (record_->setFieldState(f, 1)) {
      record_->lowerFloorTo(1);
    }
  }
  return record_->requestData();
}

// An empty wanted set counts as complete.
bool RRECREQUEST::complete() const {
  if ((flags_ & kAllFields) != 0) {
    return record_->lowestFieldState() == 3;
  }
  for (std::uint32_t f = 0; f < 32 * wordCount_; ++f) {
    if (wants(f) && !fieldPresent(f)) {
      return false;
    }
  }
  return true;
}

void RRECREQUEST::onRecordData(const std::vector<std::uint16_t>& fields) {
  if (record_ == nullptr) {
    return;
  }
  // With all fields wanted every field that came is wanted, and every
  // message counts, even one that lists no field (a record without
  // fields). Otherwise the wanted ones are gathered only for an owner.
  const std::uint16_t* arrived = fields.data();
  std::size_t count = fields.size();
  std::vector<std::uint16_t> wanted;
  if ((flags_ & kAllFields) == 0) {
    if (owner_ == nullptr) {
      count = std::size_t(std::count_if(fields.begin(), fields.end(),
                                        [this](std::uint16_t field) { return wants(field); }));
    } else {
      std::copy_if(fields.begin(), fields.end(), std::back_inserter(wanted),
                   [this](std::uint16_t field) { return wants(field); });
      arrived = wanted.data();
      count = wanted.size();
    }
    if (count == 0) {
      return;
    }
  }
  if (owner_ != nullptr && count != 0) {
    // The owner may attach the requester elsewhere or to nothing during this call, hence the
    // second look at record_ below.
    owner_->fieldsArrived(record_, arrived, std::int32_t(count));
  }
  if (record_ != nullptr && complete()) {
    // Whoever reacts to the done status may drop the last outside reference, so one is held across
    // the call.
    addRef();
    setStatus(kStateDone);
    Release();
  }
}

Status RRECREQUEST::fieldTextSource(TextSource** out, std::uint16_t field) {
  *out = nullptr;
  return record_ != nullptr ? record_->fieldTextSource(out, field) : kStatusObjectMissing;
}

// The count was taken when the requester joined the record, so a record changed since then no
// longer matches.
bool RRECREQUEST::isCurrentFor(const RRecord* record) const {
  return record != nullptr && record_ == record && changeCount_ == record->changeCount();
}

}  // namespace norvane
