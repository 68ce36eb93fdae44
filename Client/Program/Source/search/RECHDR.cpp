/*
 * Keeps the live record objects in one global list and shares them by database and record number.
 * get finds or creates an object, and each get or addRef must be matched by a release; the last
 * release ends any edit, drops the record copy and the database use, and takes the object off the
 * list. Editing, deletion and status queries go through the record copy, which is null for the
 * null record, so they test for it first.
 */
#include "Client/Program/Source/search/RECHDR.h"

#include <new>
#include <string>

#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"

namespace norvane::selection {

namespace {
// Newest first. The list holds no use of its own, so an entry must be unlinked before it is
// deleted.
RECHDR* g_firstRecordHeader = nullptr;

void Unlink(RECHDR* record) {
  // Walks the links rather than the objects, so removing the head needs no separate case.
  for (RECHDR** link = &g_firstRecordHeader; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

// A new object at the head of the list, holding a use of the database.
RECHDR* Link(LFCB* database, std::int32_t recordNumber, RRecord* copy) {
  // The object starts with a use count of 1, which belongs to the caller. It takes over the
  // caller's reference to copy only on success; on null the caller still has to release copy.
  auto* record = new (std::nothrow) RECHDR();
  if (record == nullptr) return nullptr;
  record->database = database;
  database->addRef();
  record->recordCopy = copy;
  record->recordNumber = recordNumber;
  record->unicode = database->conversation != nullptr &&
                    (database->conversation->flags() & ROpenDataFile::kUnicode) != 0;
  record->next = g_firstRecordHeader;
  g_firstRecordHeader = record;
  return record;
}
}  // namespace

RECHDR* RECHDR::first() { return g_firstRecordHeader; }

RECHDR* RECHDR::get(LFCB* database, std::int32_t recordNumber) {
  if (database == nullptr) return nullptr;
  // New records all carry the number -2, so a search would wrongly merge unrelated unsaved
  // records; each request makes its own object.
  if (recordNumber != kNewRecord) {
    for (RECHDR* r = g_firstRecordHeader; r != nullptr; r = r->next) {
      if (r->database == database && r->recordNumber == recordNumber &&
          (r->flags & kFlagNotShared) == 0) {
        ++r->useCount;
        return r;
      }
    }
  }
  RRecord* copy = nullptr;
  // For -1 the open is skipped and copy stays null, which is how the other methods recognise the
  // null record.
  if (recordNumber != kNullRecord &&
      RRecord::open(&copy, database->conversation, recordNumber) != kStatusOk) {
    return nullptr;
  }
  RECHDR* record = Link(database, recordNumber, copy);
  if (record == nullptr && copy != nullptr) copy->Release();
  return record;
}

RECHDR* RECHDR::newCopy(LFCB* database, std::int32_t recordNumber) {
  if (database == nullptr) return nullptr;
  RECHDR* source = get(database, recordNumber);
  if (source == nullptr) return nullptr;
  RRecord* copy = nullptr;
  const Status made =
      source->recordCopy != nullptr ? source->recordCopy->makeCopy(&copy) : kStatusNoRecord;
  // The source was needed only to make the copy, so its use is given back whether or not that
  // worked. A null record has no copy to duplicate and ends in a null result.
  release(source);
  if (made != kStatusOk) return nullptr;
  RECHDR* record = Link(database, kNewRecord, copy);
  if (record == nullptr) copy->Release();
  return record;
}

void RECHDR::addRef(RECHDR* record) {
  if (record != nullptr) ++record->useCount;
}

void RECHDR::release(RECHDR* record) {
  // Only the last use goes further. The picture services are called first, while the record still
  // has its copy and database, and the edit request is dropped before the copy it came from.
  // Unlinking comes before the delete so that later walks of the list do not reach freed memory.
  if (record == nullptr || --record->useCount != 0) return;
  Pictures().releaseFieldObjects(record);
  Pictures().releaseFieldObjectTable(record, false);
  endEdit(record);
  IRConv::SafeRelease(record->recordCopy);
  Unlink(record);
  LFCB::safeRelease(record->database);
  delete record;
}

Status RECHDR::markDeleted(RECHDR* record, bool deleted) {
  if (record == nullptr || record->recordCopy == nullptr) return kStatusNoServer;
  const Status sent = record->recordCopy->markDeleted(deleted ? 1 : 0);
  ROpenDataFile* file = record->database->conversation;
  const auto number = static_cast<std::uint32_t>(record->recordNumber);
  Status tagged = kStatusOk;
  if (deleted) {
    record->flags |= kFlagDeleted;
    // The mask must be read before the tags are cleared, or undeleting would have nothing to put
    // back. A record with mask 3 saves 3, goes to 0, and returns to 3 when undeleted.
    record->savedTagMask = file->tagMask(number);
    tagged = file->restoreTagMask(number, 0);
  } else {
    record->flags &= ~kFlagDeleted;
    tagged = file->restoreTagMask(number, record->savedTagMask);
  }
  // A failure to send the mark takes precedence over a failure to change the tags.
  return sent != kStatusOk ? sent : tagged;
}

std::uint32_t RECHDR::setFlag0(RECHDR* record, bool on) {
  const std::uint32_t before = record->flags;
  // Other flags are kept: with flags 0x2, turning this on stores 0x3 and returns 0x2.
  record->flags = on ? before | kFlagDisplay : before & ~kFlagDisplay;
  return before;
}

bool RECHDR::isBeingEdited(const RECHDR* record) {
  // A refused lock does not count as editing, although its request may still be held in
  // editRequest.
  return record != nullptr && record->recordCopy != nullptr &&
         record->recordCopy->editState() != RRecord::kEditNone &&
         record->recordCopy->editState() != RRecord::kEditRefused;
}

bool RECHDR::isEditingOrNew(const RECHDR* record) {
  return record != nullptr &&
         (record->editRequest != nullptr || record->recordNumber == kNewRecord);
}

bool RECHDR::isUnavailable(const RECHDR* record) {
  if (record == nullptr) return true;
  // Without a copy the null record's status, 44, is used, so the null record is unavailable. A
  // deferred status still counts as available.
  const Status status = record->recordCopy != nullptr ? record->recordCopy->recordStatus()
                                                      : NullRecord::instance().recordStatus();
  return status != kStatusOk && status != kStatusDeferred;
}

bool RECHDR::isDeletedOrUnavailable(const RECHDR* record) {
  return record == nullptr || (record->flags & kFlagDeleted) != 0 || isUnavailable(record);
}

bool RECHDR::canChangeField(const RECHDR* record, std::uint16_t field) {
  constexpr std::uint32_t kFieldPresent = 3;
  if (record == nullptr || record->recordCopy == nullptr) return false;
  const RRecord* copy = record->recordCopy;
  if (copy->recordStatus() != kStatusOk) return false;
  if (copy->effectiveState(field) == kFieldPresent) return false;
  const RRecord::FieldEntry* entry = copy->findFieldEntry(field);
  // An entry without a value does not pin the field; only a held value does.
  return entry == nullptr || entry->value == nullptr;
}

bool RECHDR::anyBeingEdited(const LFCB* database) {
  for (RECHDR* r = g_firstRecordHeader; r != nullptr; r = r->next) {
    if (r->database == database && isBeingEdited(r)) return true;
  }
  return false;
}

void RECHDR::refreshAll(const LFCB* database) {
  for (RECHDR* r = g_firstRecordHeader; r != nullptr; r = r->next) {
    if (r->database == database && r->recordCopy != nullptr) r->recordCopy->refresh();
  }
}

HRESULT RECHDR::beginEdit(RECHDR* record, RecordEditRequest** out) {
  if (out == nullptr || record == nullptr) return E_POINTER;
  *out = nullptr;
  // The first test catches a request held by this object, even a refused one, so endEdit must come
  // before another try. The second catches an edit known only to the copy.
  if (record->editRequest != nullptr || isBeingEdited(record)) return kHresultRecordBeingEdited;
  if (record->recordCopy == nullptr) return E_FAIL;
  RecordEditRequest* request = nullptr;
  const HRESULT asked = record->recordCopy->requestEdit(&request);
  if (FAILED(asked)) {
    // A failed call may still have filled in a request, which is released here and not handed out.
    IRConv::SafeRelease(request);
    return asked;
  }
  // The record keeps the only reference and out receives a borrowed pointer: endEdit releases it,
  // so the caller must not.
  record->editRequest = request;
  *out = request;
  // Success codes other than S_OK are all reported as pending.
  return asked == S_OK ? S_OK : COMMAND_PENDING;
}

HRESULT RECHDR::editMessage(const RECHDR* record, BSTR* out) {
  if (out == nullptr || record == nullptr) return E_POINTER;
  *out = nullptr;
  if (record->recordCopy == nullptr) return E_FAIL;
  const char* text = record->editRequest != nullptr ? record->editRequest->refusalText() : nullptr;
  if (text == nullptr) return S_OK;
  std::u16string wide;
  // Each byte becomes one UTF-16 unit. The unsigned cast stops sign extension: byte 0xE9 gives
  // 0x00E9, not 0xFFE9.
  for (const char* c = text; *c != '\0'; ++c) wide.push_back(static_cast<unsigned char>(*c));
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return kHresultEditRefusedText;
}

void RECHDR::endEdit(RECHDR* record) {
  if (record == nullptr || record->editRequest == nullptr) return;
  RecordEditRequest* request = record->editRequest;
  // The field is cleared before the release, so code run by the release finds no request, and a
  // second endEdit does nothing.
  record->editRequest = nullptr;
  request->Release();
}

}  // namespace norvane::selection
