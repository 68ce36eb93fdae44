// The members of the Window automation object that work on the record
// being edited: insert mode, the caret position, the field that has the
// caret and moving it, with a waiter that signals the caller's event once
// the field's data are there.

#include <memory>
#include <new>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/Event.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kWaitedFieldPresent = 3;

// Waits for one field of a record (or the whole record): asks the record
// conversation for it and sets the event when the data are there or the
// record failed; then it goes, once the notice that ended it has returned.
class FieldWaiter final : public RecordWatcher {
 public:
  static constexpr int kWholeRecord = -1;

  explicit FieldWaiter(std::shared_ptr<platform::Event> done) : done_(std::move(done)) {}
  ~FieldWaiter() {
    if (request_ != nullptr) request_->Release();
  }

  Status start(RRecord* record, int field) {
    record_ = record;
    field_ = field;
    Status status = record->newRequester(&request_, this);
    if (status != kStatusOk) return status;
    if (field == kWholeRecord) {
      request_->wantAll();
    } else {
      status = request_->wantField(static_cast<std::uint16_t>(field));
    }
    return status == kStatusOk ? request_->requestMissing() : status;
  }

  void recordStatusChanged(RRecord* record) override {
    if (record->recordStatus() != kStatusOk) finish();
  }
  void headerSlow(RRecord*) override {}
  void fieldsArrived(RRecord* record, const std::uint16_t* fields, std::int32_t count) override {
    if (field_ == kWholeRecord) {
      if (record->lowestFieldState() >= kWaitedFieldPresent) finish();
      return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      if (fields[i] == field_) finish();
    }
  }
  void dataSlow(RRecord*) override {}
  void recordChanged(RRecord*) override {}

 private:
  void finish() {
    if (finished_) return;
    finished_ = true;
    done_->set();
    if (MessageLoop::postTask(GetCurrentThreadId(), [this] { delete this; }) != kPlatformOk) {
      // Without a loop to run it later the waiter stays; it is small.
      return;
    }
  }

  std::shared_ptr<platform::Event> done_;
  RRecord* record_ = nullptr;
  RRECREQUEST* request_ = nullptr;
  int field_ = 0;
  bool finished_ = false;
};

PerWindow* EditingOwner(PerWindow* owner) {
  return owner != nullptr && owner->inEditMode() ? owner : nullptr;
}

// The live field delta steps from field (forward, or backward for a
// negative delta); -1 when the walk leaves the fields.
int StepFields(const formats::Format* layout, int field, std::int32_t delta) {
  while (delta != 0 && field != -1) {
    field = delta > 0 ? layout->nextField(field) : layout->previousField(field);
    delta += delta > 0 ? -1 : 1;
  }
  return field;
}

}  // namespace

HRESULT SWindow::getInsertMode(bool* out) {
  PerWindow* window = EditingOwner(owner_);
  if (window == nullptr) return kHresultNotEditing;
  if (out == nullptr) return E_POINTER;
  *out = (window->edit.flags & kEditOverwrite) == 0;
  return 0;
}

HRESULT SWindow::putInsertMode(bool insert) {
  PerWindow* window = EditingOwner(owner_);
  if (window == nullptr) return kHresultNotEditing;
  window->edit.flags =
      insert ? window->edit.flags & ~kEditOverwrite : window->edit.flags | kEditOverwrite;
  PerWindow::showInsertMode(window);
  return 0;
}

HRESULT SWindow::getCursorPosition(std::int32_t* out) {
  PerWindow* window = EditingOwner(owner_);
  if (window == nullptr) return kHresultNotEditing;
  if (out == nullptr) return E_POINTER;
  *out = window->edit.caretPosition;
  return 0;
}

HRESULT SWindow::putCursorPosition(std::int32_t position) {
  (void)position;
  return EditingOwner(owner_) == nullptr ? kHresultNotEditing : E_NOTIMPL;
}

HRESULT SWindow::getActiveFieldName(BSTR* out) {
  PerWindow* window = EditingOwner(owner_);
  if (window == nullptr) return kHresultNotEditing;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const formats::FormatFile* file = FormatFileOf(window);
  const char* name = file != nullptr ? file->getFieldName(window->caretField()) : nullptr;
  if (name == nullptr || *name == '\0') return 0;
  ByteBuffer buffer;
  *out = SysAllocString(TextToWide(name, -1, &buffer));
  return *out != nullptr ? 0 : E_OUTOFMEMORY;
}

HRESULT SWindow::setActiveField(std::int32_t delta, std::u16string_view fieldName,
                                std::shared_ptr<platform::Event> done) {
  PerWindow* window = EditingOwner(owner_);
  if (window == nullptr) return kHresultNotEditing;
  RECHDR* record = window->edit.recordCopy;
  RRecord* copy = record != nullptr ? record->record() : nullptr;
  int field = FieldWaiter::kWholeRecord;
  if (delta == kWaitForRecordData) {
    if (copy == nullptr || copy->lowestFieldState() >= kWaitedFieldPresent) return 0;
  } else {
    if (delta != 0 && !fieldName.empty()) return E_INVALIDARG;
    const formats::Format* layout = LayoutOf(window);
    const formats::FormatFile* file = FormatFileOf(window);
    if (layout == nullptr || file == nullptr) return kHresultNoSuchField;
    if (delta != 0) {
      if (window->caretField() == 0) return kHresultNoSuchField;
      field = StepFields(layout, window->caretField(), delta);
    } else {
      ByteBuffer buffer;
      std::int32_t bytes = 0;
      const char* name = WideToTextInto(
          fieldName.data(), static_cast<std::int64_t>(fieldName.size()), &buffer, &bytes);
      const std::uint16_t found = file->findField(name, false);
      field = found < file->getFieldCount() ? found : -1;
    }
    if (field < 0 || !layout->isFieldVisible(field)) return kHresultNoSuchField;
    SendMessage(window->window, kMsgCommand, kCommandGoToFieldIn, field);
    window->noteEditField(true);
    if (copy == nullptr ||
        copy->fieldState(static_cast<std::uint16_t>(field)) >= kWaitedFieldPresent) {
      return 0;
    }
  }
  if (!done) return kHresultNoSuchField;
  auto* waiter = new (std::nothrow) FieldWaiter(std::move(done));
  if (waiter == nullptr) return E_OUTOFMEMORY;
  if (waiter->start(copy, field) != kStatusOk) {
    delete waiter;
    return E_OUTOFMEMORY;
  }
  return COMMAND_PENDING;
}

}  // namespace norvane::windows
