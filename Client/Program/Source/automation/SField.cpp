/*
 * Gives automation callers the text of one or more fields of a record and takes new text for them.
 * The object asks for its fields as soon as it is made, and status_ stays COMMAND_PENDING until
 * they are here or have failed. Reads go through textIn: fillValues follows the record's present
 * conversation and collects a text source for each field, then the texts are joined with NUL.
 * Writes bypass the request: putTextIn splits its text at the same NULs and sets the cells in the
 * record. StartWait spares the caller polling by setting an event when the request ends.
 */
#include "Client/Program/Source/automation/SFields.h"

#include <memory>
#include <new>
#include <string>

#include "Client/Program/Source/automation/FieldOrder.h"
#include "Client/Program/Source/automation/FieldTextForms.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SFieldDefinitions.h"
#include "Client/Program/Source/automation/SImages.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/automation/Waiters.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::automation {
namespace {

using selection::RECHDR;

ClassTypeInfo gFieldType{IID_field};

// To the frame, which passes it to the record windows: a field of the
// record changed (the record's header and the field number).
constexpr std::uint32_t kFrameFieldChanged = 1120;
// The attribute bit of a field that no edit may change.
constexpr std::uint16_t kFieldReadOnly = 0x40;

// The field's index mode: the low two bits of a defined field's attributes.
std::int32_t IndexModeOf(FormatFile* file, std::uint16_t field) {
  // An undefined field counts as mode 0 here, whereas SFieldDefinition::get_IndexMode answers -1
  // for it.
  const std::uint16_t attributes = file->fieldAttributes(field);
  return IsDefinedField(attributes) ? attributes & 3 : 0;
}

// The length is passed explicitly because the text of several fields has NULs inside it. An empty
// text still yields an allocated string, so null can only mean that memory ran out.
HRESULT FieldTextResult(std::u16string_view text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// values_ takes its size from fields_, so the class must declare fields_ first: members are
// initialised in order of declaration.
SField::SField(SFields* owner, FieldList list, std::int32_t form)
    : CountedFrameDispatch(&gFieldType),
      owner_(owner),
      record_(owner->record()),
      fields_(std::move(list.fields)),
      values_(fields_.size(), nullptr),
      form_(form),
      status_(COMMAND_PENDING) {
  // The collection passes AddRef on to its record, so this reference keeps the record alive as
  // long as the field object.
  owner_->AddRef();
  followConversation(conversation());
}

SField::~SField() {
  // The request goes first: releasing the owner may end the record that record_ points at.
  dropRequest();
  owner_->Release();
}

SField* SField::create(SFields* owner, FieldList list, std::int32_t form) {
  return new (std::nothrow) SField(owner, std::move(list), form);
}

// Looked up afresh on each use and not cached, since the record can lose its live header or get
// another conversation between two calls.
RRecord* SField::conversation() {
  RECHDR* header = record_->liveHeader();
  return header != nullptr ? header->recordCopy : nullptr;
}

void SField::followConversation(RRecord* conversation) {
  // Calling this again for the same conversation costs nothing and keeps the texts already
  // collected; a different one starts over with a new request.
  if (request_ != nullptr && conversation == requestRecord_) return;
  dropRequest();
  if (conversation == nullptr) return;
  // request_ stays null here; fillValues reports that as out of memory while status_ is still
  // pending.
  if (conversation->newRequester(&request_, nullptr) != kStatusOk) return;
  requestRecord_ = conversation;
  status_ = COMMAND_PENDING;
  if (request_->wantFieldList(fields_.data(), static_cast<std::int32_t>(fields_.size())) !=
      kStatusOk) {
    // The request is kept together with the error, so later calls for this conversation return
    // early above and go on reporting it.
    status_ = E_OUTOFMEMORY;
    return;
  }
  // Nothing to ask for when the fields are here already.
  if (request_->lowestWantedState() == 3) return;
  // The request goes out from the frame's queue, so that making the
  // object returns at once and the fields of the objects made one after
  // the other go out in one request; the task holds a reference of its
  // own, which goes with the task whether it runs or not.
  request_->addRef();
  std::shared_ptr<RRECREQUEST> queued(request_, [](RRECREQUEST* request) { request->Release(); });
  // If the task cannot be queued, the request is sent directly, as no later step in this object
  // would send it.
  if (!PostToFrameThread([queued] { (void)queued->requestMissing(); })) {
    (void)request_->requestMissing();
  }
}

void SField::dropRequest() {
  // The sources came from the conversation being left. The vector keeps its size, because
  // fillValues fills it by the same index as fields_.
  for (TextSource*& value : values_) {
    if (value != nullptr) value->release();
    value = nullptr;
  }
  // The callback was registered with a bare pointer to this object, so it has to be withdrawn
  // along with the request before the object goes.
  if (request_ != nullptr) IRConv::releaseWithCallback(request_, node_);
  request_ = nullptr;
  requestRecord_ = nullptr;
  node_ = nullptr;
}

void SField::onRequestStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<SField*>(user);
  const std::uint32_t state = StatusState(status);
  // Steps in between are passed over; only the end of the request, good or bad, changes status_
  // and wakes the waiter.
  if (state != kStateDone && state != kStateFailed) return;
  self->status_ = ConvStatusToHResult(status);
  // Set after status_, so that a caller woken by the event finds the final result.
  if (self->event_ != nullptr) self->event_->set();
}

// Brings values_ up to date and returns S_OK only when every field has its text source.
// COMMAND_PENDING tells the caller to try again later.
HRESULT SField::fillValues() {
  RRecord* record = conversation();
  if (record == nullptr) return DISP_E_MEMBERNOTFOUND;
  followConversation(record);
  if (request_ == nullptr) return status_ == COMMAND_PENDING ? E_OUTOFMEMORY : status_;
  // The callback is registered only by StartWait. Without it nothing moves status_ on, so the
  // request is asked directly here.
  if (status_ == COMMAND_PENDING) {
    if (StatusState(request_->status()) == kStateFailed) {
      status_ = ConvStatusToHResult(request_->status());
    } else if (fields_.empty() || request_->lowestWantedState() == 3) {
      status_ = S_OK;
    }
  }
  if (status_ != S_OK) return status_;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Sources from an earlier call that stopped half way are kept, so a repeated call goes on
    // where that one ended.
    if (values_[i] != nullptr) continue;
    const Status got = record->fieldTextSource(&values_[i], fields_[i]);
    if (got == kStatusDeferred) {
      // Back to pending, so that the next call looks at the request's state again before it asks
      // for this text.
      status_ = COMMAND_PENDING;
      return status_;
    }
    if (got != kStatusOk) return ErrorToHResult(got);
  }
  return S_OK;
}

// Joins the texts of the fields in list order with one NUL between neighbours: fields holding A
// and B give A, NUL, B. Nothing is appended unless all the values are ready.
HRESULT SField::textIn(std::int32_t form, std::u16string* out) {
  out->clear();
  if (HRESULT hr = fillValues(); hr != S_OK) return hr;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (i > 0) out->push_back(u'\0');
    TextSource* value = values_[i];
    const std::int32_t length = value->wideLength();
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    std::vector<std::uint8_t> attributes(units.size());
    std::int32_t delivered = 0;
    if (length > 0 &&
        value->readWide(units.data(), attributes.data(), 0, length, &delivered) != kStatusOk) {
      return E_OUTOFMEMORY;
    }
    // wideLength only sizes the buffers; the count that readWide reports decides how much of them
    // is text.
    units.resize(static_cast<std::size_t>(delivered));
    // The low two bits of the first unit's attribute decide: 6 has 2 there and counts as marked, 7
    // has 3 and does not.
    const bool firstMarked = delivered > 0 && (attributes[0] & 3) == 2;
    AppendFieldText(form, units, firstMarked, out);
  }
  return S_OK;
}

// The result is null on every failure, a pending request included, whose COMMAND_PENDING goes to
// the caller unchanged.
HRESULT SField::returnTextIn(std::int32_t form, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::u16string text;
  if (HRESULT hr = textIn(form, &text); hr != S_OK) return hr;
  return FieldTextResult(text, out);
}

HRESULT SField::putTextIn(std::int32_t form, BSTR text) {
  if (!record_->isEditing()) return kHresultNotEditing;
  RECHDR* header = record_->liveHeader();
  SDatabase* database = record_->databaseObject();
  FormatFile* file = database->formatFile();
  if (database->readOnly()) return kHresultReadOnlyDatabase;
  // All the fields are checked, even those the text has no piece for, so one read-only or
  // undefined field refuses the whole write.
  for (const std::uint16_t field : fields_) {
    const std::uint16_t attributes = file->fieldAttributes(field);
    if (!IsDefinedField(attributes) || (attributes & kFieldReadOnly) != 0) {
      return kHresultReadOnlyDatabase;
    }
  }
  RRecord* record = header != nullptr ? header->recordCopy : nullptr;
  if (record == nullptr) return E_UNEXPECTED;
  // Every piece is read before any field changes: a text that its form
  // refuses changes nothing.
  std::vector<std::vector<TextCell>> pieces;
  std::u16string_view rest =
      text != nullptr ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
  // Pieces go to fields by position. With three fields, the text A, NUL, B sets the first two and
  // leaves the third alone; pieces beyond the last field are ignored. A null or empty text is one
  // empty piece, for the first field.
  while (pieces.size() < fields_.size()) {
    const std::size_t end = rest.find(u'\0');
    const std::u16string_view piece = rest.substr(0, end);
    // The parser works on bytes in the record's own encoding, UTF-8 or ANSI.
    const std::string bytes = record->isUnicode() ? Utf16ToUtf8(piece) : Utf16ToAnsiText(piece);
    pieces.emplace_back();
    if (!ParseFieldText(form, IndexModeOf(file, fields_[pieces.size() - 1]), bytes,
                        record->isUnicode(), &pieces.back())) {
      return E_INVALIDARG;
    }
    if (end == std::u16string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  const WindowHandle frame = TheFrame().frameWindow;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    AttributedText* value = nullptr;
    if (record->newFieldValue(&value, fields_[i]) != kStatusOk) return E_UNEXPECTED;
    if (value->setCells(pieces[i].data(), static_cast<std::int32_t>(pieces[i].size())) == 0) {
      return E_OUTOFMEMORY;
    }
    if (frame != 0) {
      // SendMessage returns only after the frame has handled the message, so the windows learn of
      // each field before the next one is set.
      SendMessage(frame, kFrameFieldChanged, reinterpret_cast<WParam>(header),
                  static_cast<LParam>(fields_[i]));
    }
  }
  return S_OK;
}

// ---- the field interface.

HRESULT SField::get_Application(_Application** pVal) { return SApplication::applicationFace(pVal); }

HRESULT SField::get_TextFormat(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = form_;
  return S_OK;
}

HRESULT SField::put_TextFormat(std::int32_t newValue) {
  if (!IsTextForm(newValue)) return E_INVALIDARG;
  // The collected texts stay usable, because textIn applies the form anew on each read.
  form_ = newValue;
  return S_OK;
}

// Counts UTF-16 units of the joined text, separators included: ab and cde, in a form that adds
// nothing, give 2 + 1 + 3 = 6.
HRESULT SField::get_TextLength(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  std::u16string text;
  if (HRESULT hr = textIn(form_, &text); hr != S_OK) return hr;
  *pVal = static_cast<std::int32_t>(text.size());
  return S_OK;
}

HRESULT SField::get_Text(BSTR* pVal) { return returnTextIn(form_, pVal); }

HRESULT SField::put_Text(BSTR newValue) { return putTextIn(form_, newValue); }

// This pair and the next fix the form themselves and ignore form_.
HRESULT SField::get_TextWithIndex(BSTR* pVal) { return returnTextIn(qvxTextIndex, pVal); }

HRESULT SField::put_TextWithIndex(BSTR newValue) { return putTextIn(qvxTextIndex, newValue); }

HRESULT SField::get_TextNoIndex(BSTR* pVal) { return returnTextIn(qvxTextNormal, pVal); }

HRESULT SField::put_TextNoIndex(BSTR newValue) { return putTextIn(qvxTextNormal, newValue); }

HRESULT SField::get_Definition(FieldDefinition** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // With several fields, the first one stands for the object. The null layout makes the
  // definition's Index count in the format file's order.
  if (fields_.empty()) return kHresultInvalidField;
  *pVal = SFieldDefinition::create(record_->databaseObject()->formatFile(), nullptr, fields_[0]);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

// S_OK means the fields are here, S_FALSE that the event will be set when the request ends;
// anything else is an error and sets no event.
HRESULT SField::StartWait(std::int32_t evid) {
  if (RRecord* record = conversation(); record != nullptr) followConversation(record);
  if (status_ != COMMAND_PENDING) return status_;
  if (request_ == nullptr) return E_FAIL;
  if (fields_.empty() || request_->lowestWantedState() == 3) {
    status_ = S_OK;
    return S_OK;
  }
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  event_ = std::move(event);
  // One callback serves all waits on a request. A second StartWait only replaces the event, so the
  // earlier event is no longer set.
  if (node_ == nullptr) IRConv::addCallback(request_, &node_, &SField::onRequestStatus, this);
  return S_FALSE;
}

// Meant to be called twice when the text is not here yet: the first call returns S_FALSE with a
// null text, and the call after the event returns the text. An unknown format falls back to form_.
HRESULT SField::StartGetText(std::int32_t evid, std::int32_t format, BSTR* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  bool filled = true;
  for (const TextSource* value : values_) filled = filled && value != nullptr;
  if (!filled) {
    if (HRESULT hr = StartWait(evid); hr != S_OK) return hr;
  }
  return returnTextIn(IsTextForm(format) ? format : form_, pRet);
}

HRESULT SField::get_Images(Images** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = SImages::create(this);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SField::get_Name(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Only an object for exactly one field has a name; any other gives an empty text.
  const char* name = fields_.size() == 1
                         ? record_->databaseObject()->formatFile()->getFieldName(fields_[0])
                         : nullptr;
  return FieldTextResult(AnsiToUtf16Text(name != nullptr ? name : ""), pVal);
}

}  // namespace norvane::automation
