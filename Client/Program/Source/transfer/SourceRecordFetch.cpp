/*
 * Fetches one record over two conversations, one for the record's copy with its header and one for
 * the wanted fields. start first undoes any earlier fetch through stop, then takes the record,
 * makes the request and registers onStatus on both. state merges the two statuses into one result,
 * and hasField builds on it. The two free functions at the end stand apart from the fetch: one
 * reads an object name from a field's cells, the other lists a format file's fields.
 */
#include "Client/Program/Source/transfer/SourceRecordFetch.h"

#include <algorithm>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"

namespace norvane {
namespace {

// A field whose data are here.
constexpr std::uint32_t kFieldPresent = 3;

}  // namespace

SourceRecordFetch::~SourceRecordFetch() { stop(); }

void SourceRecordFetch::stop() {
  // The callback comes off while record_ is still held, because the copy is reached through it;
  // the record itself is released last.
  if (recordNode_ != nullptr && record_ != nullptr && record_->recordCopy != nullptr) {
    record_->recordCopy->removeCallback(recordNode_);
  }
  recordNode_ = nullptr;
  if (request_ != nullptr) IRConv::releaseWithCallback(request_, requestNode_);
  request_ = nullptr;
  requestNode_ = nullptr;
  selection::RECHDR::release(record_);
  record_ = nullptr;
}

HRESULT SourceRecordFetch::start(selection::LFCB* database, std::uint32_t record,
                                 const std::vector<std::uint16_t>& fields,
                                 std::function<void()> changed) {
  stop();
  changed_ = std::move(changed);
  record_ = selection::RECHDR::get(database, static_cast<std::int32_t>(record));
  // A missing record, copy or request all end as a null request_, so one check covers the three.
  // Whatever was already taken stays held until the next start or the destructor calls stop.
  RRecord* copy = record_ != nullptr ? record_->recordCopy : nullptr;
  request_ = copy != nullptr ? RRECREQUEST::create(copy, nullptr) : nullptr;
  if (request_ == nullptr) return E_OUTOFMEMORY;
  if (fields.empty()) {
    request_->wantAll();
  } else if (request_->wantFieldList(fields.data(), static_cast<std::int32_t>(fields.size())) !=
             kStatusOk) {
    return E_OUTOFMEMORY;
  }
  (void)request_->requestMissing();
  // Both callbacks are told the current status at once; the owner hears
  // only of what comes later.
  starting_ = true;
  // Both nodes carry this as their user pointer, so they must be removed before the object goes
  // away; the destructor does that through stop.
  IRConv::addCallback(copy, &recordNode_, &SourceRecordFetch::onStatus, this);
  IRConv::addCallback(request_, &requestNode_, &SourceRecordFetch::onStatus, this);
  starting_ = false;
  return S_OK;
}

void SourceRecordFetch::onStatus(void* user, std::uint32_t) {
  auto* self = static_cast<SourceRecordFetch*>(user);
  if (!self->starting_ && self->changed_) self->changed_();
}

HRESULT SourceRecordFetch::state() const {
  if (record_ == nullptr || record_->recordCopy == nullptr || request_ == nullptr) {
    return E_OUTOFMEMORY;
  }
  RRecord* copy = record_->recordCopy;
  const std::uint32_t header = copy->status();
  // A deleted or unavailable record is settled by its header alone, whatever the field request is
  // still doing.
  if (StatusState(header) == kStateDone &&
      ((record_->flags & selection::RECHDR::kFlagDeleted) != 0 ||
       selection::RECHDR::isUnavailable(record_))) {
    return S_OK;
  }
  if (StatusState(header) == kStateFailed) {
    // A record gone from the database is read with what it has.
    return selection::RECHDR::isDeletedOrUnavailable(record_) ? S_OK : ConvStatusToHResult(header);
  }
  const std::uint32_t data = request_->status();
  // A failed field request is reported even while the header is still pending, so the caller does
  // not wait on for it.
  if (StatusState(data) == kStateFailed) return ConvStatusToHResult(data);
  if (StatusState(header) != kStateDone || StatusState(data) != kStateDone) return COMMAND_PENDING;
  return S_OK;
}

bool SourceRecordFetch::hasField(std::uint16_t field) const {
  if (request_ == nullptr) return false;
  // Once state is anything but pending, a failure included, the answer is true for any field; the
  // request's own field state counts only during the wait.
  return state() != COMMAND_PENDING || request_->fieldState(field) >= kFieldPresent;
}

std::string FieldObjectName(selection::RECHDR* record, std::uint16_t field) {
  RRecord* copy = record != nullptr ? record->recordCopy : nullptr;
  std::int32_t count = 0;
  const TextCell* cells = copy != nullptr ? copy->fieldCells(field, &count) : nullptr;
  std::string name;
  for (std::int32_t i = 0; cells != nullptr && i < count; ++i) {
    const std::uint8_t c = CellChar(cells[i]);
    if (IsSeparatorChar(c) || c == ' ') {
      // A break before the last cell starts a new word, so "Big Report" gives "Report"; a break in
      // the last cell leaves the name as it is.
      if (i + 1 < count) name.clear();
      continue;
    }
    name.push_back(static_cast<char>(c));
  }
  return name;
}

std::vector<std::uint16_t> SourceFieldOrder(FormatFile* formatFile) {
  std::vector<std::uint16_t> order;
  if (formatFile == nullptr) return order;
  const int count = formatFile->getFieldCount();
  for (int field = formatFile->nextFieldInOrder(-1);
       field >= 0 && static_cast<int>(order.size()) < count;
       field = formatFile->nextFieldInOrder(field)) {
    const auto number = static_cast<std::uint16_t>(field);
    // A repeated field means the order loops: 3, 1, 3 gives {3, 1}. The count limit alone would
    // let the repeat in.
    if (std::find(order.begin(), order.end(), number) != order.end()) break;
    order.push_back(number);
  }
  return order;
}

}  // namespace norvane
