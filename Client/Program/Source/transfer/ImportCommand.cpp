/*
 * Reads records from a source and saves them into the target database through a fixed ring of
 * slots. start() checks the settings and makes the source; pump() then repeats retire, saveInOrder
 * and fill until nothing moves. A slot goes from free through reading, read, saving and saved back
 * to free, and callbacks that change it ask for another pump with pumpSoon. oldest_ marks the slot
 * whose record comes first in the input, which keeps saves and results in input order. At the end
 * of input the command finishes, or waits for interact() to show the count.
 */
#include "Client/Program/Source/transfer/ImportCommand.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/requests/RecordEdit.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/transfer/DatabaseColumns.h"
#include "Client/Program/Source/transfer/DatabaseImportSource.h"
#include "Client/Program/Source/transfer/DelimitedImportSource.h"
#include "Client/Program/Source/transfer/ExternalImportSource.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportText.h"
#include "Client/Program/Source/transfer/InternalImportSource.h"
#include "Client/Program/Source/transfer/NewlyLoadedItem.h"
#include "Client/Program/Source/transfer/TransferCommandSteps.h"
#include "Client/Program/Source/transfer/WindowImportSource.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// The profile right to import.
constexpr std::uint32_t kRightImport = 0x02;
// The running index stays below this, which bounds the counter.
constexpr std::int32_t kIndexLimit = 0x7fffffec;
constexpr const char* kCountText = "Number of records read: %lu.";
constexpr const char* kCountCaption = "Import Data";
constexpr const char16_t* kReadingText = u"Reading...";

}  // namespace

// An existing value is looked up before a new one is made, so that a field that already has text
// is not given a second value. *out is null when the record has no copy.
Status ImportFieldText(selection::RECHDR* record, std::uint16_t field, AttributedText** out) {
  *out = nullptr;
  if (record == nullptr || record->recordCopy == nullptr) return kStatusObjectMissing;
  if (record->recordCopy->findFieldValue(out, field) == kStatusOk) return kStatusOk;
  return record->recordCopy->newFieldValue(out, field);
}

// Opens room for n cells by replacing the empty range at the end of the text, then copies the
// cells into it. False means that no room was given.
bool AppendCells(AttributedText* text, const TextCell* cells, std::int32_t n) {
  if (n == 0) return true;
  TextCell* gap = text->replaceRange(nullptr, -1, text->length(), text->length(), n);
  if (gap == nullptr) return false;
  std::memcpy(gap, cells, sizeof(TextCell) * static_cast<std::size_t>(n));
  return true;
}

// --- Slots ---------------------------------------------------------------------------

// The save's listener: the number the engine gave the record. The save may
// hold it after the slot was reset; the slot detaches it then.
class ImportRecordSlot::SaveListener final : public RecordSaveListener {
 public:
  explicit SaveListener(ImportRecordSlot* slot) : slot_(slot) {}
  void recordSaved(std::int64_t recordNumber) override {
    if (slot_ != nullptr) slot_->recordNumber_ = static_cast<std::int32_t>(recordNumber);
  }
  void detach() { slot_ = nullptr; }

 private:
  ImportRecordSlot* slot_;
};

ImportRecordSlot* ImportRecordSlot::create(ImportCommand* owner) {
  return new (std::nothrow) ImportRecordSlot(owner);
}

ImportRecordSlot::~ImportRecordSlot() { reset(); }

void ImportRecordSlot::release() {
  if (--references_ == 0) delete this;
}

// Makes the slot free for another record. save_ and items_ are updated before their conversations
// are released, so code reached from a release no longer finds the old pointer here.
void ImportRecordSlot::reset() {
  selection::RECHDR::release(record_);
  record_ = nullptr;
  if (save_ != nullptr) {
    IRConv* save = save_;
    save_ = nullptr;
    IRConv::releaseWithCallback(save, saveNode_);
    saveNode_ = nullptr;
  }
  if (listener_ != nullptr) {
    listener_->detach();
    listener_->release();
    listener_ = nullptr;
  }
  while (items_ != nullptr) {
    NewlyLoadedItem* item = items_;
    items_ = item->next;
    IRConv::releaseWithCallback(item, item->slotNode);
  }
  setWork(nullptr);
  state_ = kFree;
  recordNumber_ = -1;
}

// The item goes to the tail, so the list keeps the order of adding. Its callback node is stored in
// the item, where reset() finds it for the release.
void ImportRecordSlot::addItem(NewlyLoadedItem* item) {
  item->next = nullptr;
  NewlyLoadedItem** tail = &items_;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = item;
  IRConv::addCallback(item, &item->slotNode, &ImportRecordSlot::onItemStatus, this);
}

// The slot owns its work: the old one is deleted when another takes its place, and null just
// deletes it. The caller must not pass the work already held, since it would be deleted.
void ImportRecordSlot::setWork(ImportSlotWork* work) {
  ImportSlotWork* old = work_;
  work_ = work;
  delete old;
}

// An item that ends successfully makes the slot try FinishRecord, which may answer COMMAND_PENDING
// to go on waiting. While reading_ is set the source is still inside readRecord, so the state is
// left for startRead to settle.
void ImportRecordSlot::onItemStatus(void* user, std::uint32_t status) {
  auto* slot = static_cast<ImportRecordSlot*>(user);
  const std::uint32_t state = StatusState(status);
  if (state == kStateFailed) {
    // While the record is still being read the reader's result gives way
    // to this final status.
    if (slot->status_ == COMMAND_PENDING) slot->status_ = ConvStatusToHResult(status);
    if (slot->state_ != kReading || slot->reading_) return;
    slot->state_ = kFailed;
  } else if (state == kStateDone) {
    if (slot->state_ != kReading || slot->reading_) return;
    const HRESULT finished = FinishRecord(slot);
    if (finished == COMMAND_PENDING) return;
    slot->status_ = finished;
    slot->state_ = FAILED(finished) ? kFailed : kRead;
  } else {
    return;
  }
  if (slot->owner_ != nullptr) slot->owner_->pumpSoon();
}

// Lets a source report a result later than its readRecord call. A slot that is no longer reading
// ignores it, so a late report cannot disturb a save.
void ImportRecordSlot::complete(HRESULT status) {
  if (state_ != kReading) return;
  status_ = status;
  takeReadResult(status);
  if (owner_ != nullptr) owner_->pumpSoon();
}

// A failed read and the end of input both leave nothing to save, so the record is released at
// once; a pending status keeps it, because the read is still going on.
void ImportRecordSlot::takeReadResult(HRESULT status) {
  if (FAILED(status) || status == kImportNoMoreRecords) {
    state_ = FAILED(status) ? kFailed : kNoMoreRecords;
    selection::RECHDR::release(record_);
    record_ = nullptr;
  } else {
    state_ = status == COMMAND_PENDING ? kReading : kRead;
  }
}

// Intermediate statuses are passed over, and so is one that arrives when the slot is no longer
// saving. Without an owner the slot keeps the outcome in its own state.
void ImportRecordSlot::onSaveStatus(void* user, std::uint32_t status) {
  auto* slot = static_cast<ImportRecordSlot*>(user);
  const std::uint32_t state = StatusState(status);
  if (slot->state_ != kSaving || (state != kStateDone && state != kStateFailed)) return;
  if (slot->owner_ != nullptr) {
    slot->owner_->saveEnded(slot, status);
  } else {
    slot->state_ = state == kStateDone ? kSaved : kFailed;
  }
}

// --- Sources -------------------------------------------------------------------------

ImportSource::ImportSource(FormatFile* formatFile, selection::LFCB* database)
    : formatFile_(formatFile),
      database_(database),
      targetTextKind_(StoresUnicodeText(database) ? kTextKindUtf8 : kTextKindWindows) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  selection::LFCB::safeAddRef(database_);
}

ImportSource::~ImportSource() {
  selection::LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
}

// --- The command ---------------------------------------------------------------------

ImportCommand::ImportCommand(FormatFile* formatFile, selection::LFCB* database,
                             void* automationContext)
    : formatFile_(formatFile), database_(database), automationContext_(automationContext) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  selection::LFCB::safeAddRef(database_);
}

ImportCommand* ImportCommand::create(FormatFile* formatFile, selection::LFCB* database,
                                     void* automationContext) {
  auto* command = new ImportCommand(formatFile, database, automationContext);
  if (command == nullptr) return nullptr;
  for (ImportRecordSlot*& slot : command->slots_) {
    slot = ImportRecordSlot::create(command);
    if (slot == nullptr) {
      // One slot that cannot be allocated abandons the whole command; the destructor passes over
      // empty entries of the ring.
      command->Release();
      return nullptr;
    }
  }
  return command;
}

ImportCommand::~ImportCommand() {
  for (ImportRecordSlot* slot : slots_) {
    if (slot == nullptr) continue;
    // A slot is counted and may outlive the command. Its callbacks test owner_ before they call
    // the command, so it is cleared before anything is released.
    slot->owner_ = nullptr;
    slot->reset();
    slot->release();
  }
  delete source_;
  selection::Scan::release(window_.set);
  selection::LFCB::safeRelease(window_.database);
  if (window_.formatFile != nullptr) window_.formatFile->release();
  if (mapping_ != nullptr) mapping_->release();
  if (columnSource_ != nullptr) columnSource_->release();
  if (targetWindow_ != nullptr) targetWindow_->release();
  selection::LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
}

HRESULT ImportCommand::setTargetWindow(PerWindow* window) {
  // The new reference is taken before the old one is dropped, so setting the same window again
  // cannot destroy it in between.
  if (window != nullptr) window->addRef();
  if (targetWindow_ != nullptr) targetWindow_->release();
  targetWindow_ = window;
  return S_OK;
}

HRESULT ImportCommand::setFile(const char* name, int sourceKind) {
  fileName_ = name != nullptr ? name : "";
  sourceKind_ = sourceKind;
  return S_OK;
}

HRESULT ImportCommand::setFile(const char16_t* name, int sourceKind) {
  const std::string narrow = name != nullptr ? Utf16ToUtf8(name) : std::string();
  return setFile(narrow.c_str(), sourceKind);
}

HRESULT ImportCommand::setFileFormat(int format) {
  if (format != kFormatDelimited && format != kFormatInternal && format != kFormatExternal) {
    return E_INVALIDARG;
  }
  fileFormat_ = format;
  return S_OK;
}

HRESULT ImportCommand::setCharacterSet(int option) {
  if (option < 0 || option > 2) return E_INVALIDARG;
  characterSet_ = option;
  return S_OK;
}

HRESULT ImportCommand::setFieldMapping(FieldMapping* mapping) {
  if (mapping != nullptr) mapping->addRef();
  if (mapping_ != nullptr) mapping_->release();
  mapping_ = mapping;
  return S_OK;
}

HRESULT ImportCommand::setColumnSource(DatabaseColumns* columns) {
  if (columns != nullptr) columns->addRef();
  if (columnSource_ != nullptr) columnSource_->release();
  columnSource_ = columns;
  return S_OK;
}

HRESULT ImportCommand::setWindowSource(const WindowSourceDescription& source) {
  if (source.formatFile == nullptr || source.database == nullptr) return E_INVALIDARG;
  // New references come before the old ones are released, as the description may name the same
  // objects. The plain copy below brings only raw pointers; window_ owns them through the
  // references taken here.
  source.formatFile->addRef();
  selection::LFCB::safeAddRef(source.database);
  selection::Scan* set = selection::Scan::addRef(source.set);
  selection::Scan::release(window_.set);
  selection::LFCB::safeRelease(window_.database);
  if (window_.formatFile != nullptr) window_.formatFile->release();
  window_ = source;
  window_.set = set;
  sourceKind_ = kSourceWindow;
  return S_OK;
}

HRESULT ImportCommand::setWindowSourceByName(const char16_t* name, bool fromCurrent) {
  HRESULT found = E_FAIL;
  const auto context =
      static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(automationContext_));
  PerWindow* window = RecordWindows().findWindowByName(context, name, &found);
  if (window == nullptr) return FAILED(found) ? found : kHresultSourceWindowGone;
  WindowSourceDescription source;
  source.formatFile = window->getFormatFile();
  source.database = window->getDatabase();
  source.set = window->getScan();
  source.end = static_cast<std::int32_t>(selection::Scan::count(source.set));
  source.start = fromCurrent ? window->getBrowsePosition() : 0;
  source.windowSerial = window->getSerialNumber();
  return setWindowSource(source);
}

// source_ is set before open() is called, so the command owns the source even when opening fails.
// start() relies on this: a null source_ means no memory, any other failure came from open().
HRESULT ImportCommand::openFileSource() {
  delete source_;
  source_ = nullptr;
  const char* path = fileName_.c_str();
  if (fileFormat_ == kFormatInternal) {
    auto* internal = new (std::nothrow) InternalImportSource(formatFile_, database_);
    source_ = internal;
    return internal != nullptr ? internal->open(path, characterSet_) : E_OUTOFMEMORY;
  }
  if (fileFormat_ == kFormatExternal) {
    auto* external = new (std::nothrow) ExternalImportSource(formatFile_, database_);
    source_ = external;
    return external != nullptr ? external->open(path, characterSet_) : E_OUTOFMEMORY;
  }
  auto* delimited = new (std::nothrow) DelimitedImportSource(formatFile_, database_, mapping_);
  source_ = delimited;
  return delimited != nullptr ? delimited->open(path, characterSet_) : E_OUTOFMEMORY;
}

// Refusals before a source is made return straight away and leave the stored status alone.
// COMMAND_PENDING must be stored before pump() runs, because pump turns just that status into S_OK
// at the end of input.
HRESULT ImportCommand::start() {
  if (formatFile_ == nullptr || (formatFile_->getRights() & kRightImport) == 0) {
    return kHresultNoImportRight;
  }
  if (sourceKind_ == kSourceWindow) {
    // Without a mapping every record would arrive empty.
    if (mapping_ == nullptr || window_.database == nullptr) return E_INVALIDARG;
    delete source_;
    source_ = new (std::nothrow) WindowImportSource(formatFile_, database_, mapping_, window_);
    if (source_ == nullptr) return E_OUTOFMEMORY;
    setStatus(COMMAND_PENDING);
    (void)pump();
    return storedStatus();
  }
  if (sourceKind_ == kSourceExternalDatabase) {
    // The wizard opened the table; without it or a mapping there is
    // nothing to read.
    if (mapping_ == nullptr || columnSource_ == nullptr || !columnSource_->isOpen()) {
      return E_INVALIDARG;
    }
    delete source_;
    source_ =
        new (std::nothrow) DatabaseImportSource(formatFile_, database_, columnSource_, mapping_);
    if (source_ == nullptr) return E_OUTOFMEMORY;
    setStatus(COMMAND_PENDING);
    (void)pump();
    return storedStatus();
  }
  if (sourceKind_ != kSourceFile) return E_NOTIMPL;
  const HRESULT opened = openFileSource();
  if (source_ == nullptr) return E_OUTOFMEMORY;
  if (FAILED(opened)) {
    setStatus(opened);
    return opened;
  }
  setStatus(COMMAND_PENDING);
  (void)pump();
  return storedStatus();
}

void ImportCommand::pumpSoon() {
  RunOutsideLinkMessages(this, [this] { (void)pump(); });
}

HRESULT ImportCommand::pump() {
  if (FAILED(storedStatus()) || completed()) return storedStatus();
  // A yield can lead back here. The nested call returns, because the outer loop is still walking
  // the same slots; reportProgressAndYield lets that loop notice what changed meanwhile.
  if (depth_ > 0) return storedStatus();
  ++depth_;
  // Holds the command until the end of this call, since a sink reached from here may drop its last
  // outside reference.
  AddRef();
  for (bool changed = true; changed && !FAILED(storedStatus()) && !endOfInput_;) {
    changed = retire();
    if (FAILED(storedStatus()) || endOfInput_) break;
    // Each step stands left of ||, so it runs even when an earlier one has already reported a
    // change.
    changed = saveInOrder() || changed;
    changed = fill() || changed;
    // Yields when there is nothing else to do. If that changes nothing either, the loop ends and a
    // later callback starts it again through pumpSoon.
    if (!changed) changed = reportProgressAndYield();
  }
  if (endOfInput_ && storedStatus() == COMMAND_PENDING) {
    // With a sink that can interact the status stays pending until interact() has shown the count;
    // otherwise the command succeeds here.
    if (sinkCanInteract()) {
      needsInteraction_ = true;
    } else {
      setStatus(S_OK);
    }
    sinkYield();
  }
  --depth_;
  complete();
  const HRESULT result = storedStatus();
  Release();
  return result;
}

// Works from the oldest slot and stops at the first that is not saved, so results come out in
// input order. With saved, saving, failed, the first is freed and the failure is not reported
// until the second has been saved.
bool ImportCommand::retire() {
  bool changed = false;
  for (int n = 0; n < kSlotCount; ++n) {
    ImportRecordSlot* slot = slots_[oldest_ % kSlotCount];
    if (slot->state_ == ImportRecordSlot::kNoMoreRecords) {
      endOfInput_ = true;
      return changed;
    }
    if (slot->state_ == ImportRecordSlot::kFailed) {
      setStatus(FAILED(slot->status_) ? slot->status_ : E_FAIL);
      return changed;
    }
    if (slot->state_ != ImportRecordSlot::kSaved) return changed;
    ++recordsWritten_;
    slot->reset();
    // Advancing past the bound wraps to the same ring position.
    oldest_ = oldest_ + 1 < kIndexLimit ? oldest_ + 1 : (oldest_ + 1) % kSlotCount;
    changed = true;
  }
  return changed;
}

// Starts saves in input order even when reads finish out of order. With saving, read, reading,
// read, the second slot is saved and the walk stops at the third, so the fourth waits for it.
bool ImportCommand::saveInOrder() {
  bool changed = false;
  for (int n = 0; n < kSlotCount; ++n) {
    ImportRecordSlot* slot = slots_[(oldest_ + n) % kSlotCount];
    const int state = slot->state_;
    if (state == ImportRecordSlot::kSaving || state == ImportRecordSlot::kSaved) continue;
    if (state != ImportRecordSlot::kRead) return changed;
    if (selection::RECHDR::isDeletedOrUnavailable(slot->record_)) continue;
    ++recordsRead_;
    startSave(slot);
    changed = true;
    if (FAILED(storedStatus())) return changed;
  }
  return changed;
}

// Gives each free slot a read, going round from the oldest so that reads are asked for in input
// order. It stops at the end of input or at a failure, so that no read is started beyond it.
bool ImportCommand::fill() {
  bool changed = false;
  for (int n = 0; n < kSlotCount; ++n) {
    ImportRecordSlot* slot = slots_[(oldest_ + n) % kSlotCount];
    if (slot->state_ != ImportRecordSlot::kFree) {
      // A slot past the end of the input or past a failure ends the reading.
      if (slot->state_ == ImportRecordSlot::kNoMoreRecords ||
          slot->state_ == ImportRecordSlot::kFailed) {
        return changed;
      }
      continue;
    }
    startRead(slot);
    changed = true;
    if (slot->state_ == ImportRecordSlot::kNoMoreRecords ||
        slot->state_ == ImportRecordSlot::kFailed) {
      return changed;
    }
  }
  return changed;
}

void ImportCommand::startRead(ImportRecordSlot* slot) {
  slot->record_ = selection::RECHDR::get(database_, selection::RECHDR::kNewRecord);
  if (slot->record_ == nullptr) {
    slot->status_ = E_OUTOFMEMORY;
    slot->state_ = ImportRecordSlot::kFailed;
    return;
  }
  // All three are set before readRecord, which may call complete() or raise item statuses before
  // it returns.
  slot->status_ = COMMAND_PENDING;
  slot->reading_ = true;
  slot->state_ = ImportRecordSlot::kReading;
  const HRESULT read = source_->readRecord(slot->record_, slot);
  slot->reading_ = false;
  // A result reported during the call wins over the return value; readRecord's own answer counts
  // only while status_ is still pending.
  if (slot->status_ == COMMAND_PENDING) slot->status_ = read;
  slot->takeReadResult(slot->status_);
}

// A failure here marks the slot and nothing more: retire() turns it into the command's status once
// the slot is the oldest. start() has already refused a null formatFile_.
void ImportCommand::startSave(ImportRecordSlot* slot) {
  slot->state_ = ImportRecordSlot::kSaving;
  // -1 stands for no number yet; the listener replaces it, and saveEnded sends the notice only if
  // it did.
  slot->recordNumber_ = -1;
  if (slot->listener_ == nullptr) slot->listener_ = new ImportRecordSlot::SaveListener(slot);
  if (slot->listener_ == nullptr) {
    slot->status_ = E_OUTOFMEMORY;
    slot->state_ = ImportRecordSlot::kFailed;
    return;
  }
  IRConv* database = database_ != nullptr ? database_->conversation : nullptr;
  IRConv* format = formatFile_->conversation();
  RecordEdit edit(slot->record_);
  const Status sent = edit.add(&slot->save_, database, slot->listener_, format);
  if (sent != kStatusOk) {
    slot->status_ = E_FAIL;
    slot->state_ = ImportRecordSlot::kFailed;
    return;
  }
  if (slot->save_ == nullptr) {
    slot->status_ = E_OUTOFMEMORY;
    slot->state_ = ImportRecordSlot::kFailed;
    return;
  }
  IRConv::addCallback(slot->save_, &slot->saveNode_, &ImportRecordSlot::onSaveStatus, slot);
}

void ImportCommand::saveEnded(ImportRecordSlot* slot, std::uint32_t status) {
  if (StatusState(status) == kStateDone) {
    if (slot->recordNumber_ != -1) {
      RecordWindows().notifyImportedRecord(targetWindow_, database_, slot->recordNumber_);
    }
    slot->state_ = ImportRecordSlot::kSaved;
  } else {
    slot->status_ = ConvStatusToHResult(status);
    slot->state_ = ImportRecordSlot::kFailed;
  }
  pumpSoon();
}

// Returns true when the yield let callbacks change a slot, which keeps pump() looping. Within
// kYieldIntervalMs of the last yield it returns false without yielding.
bool ImportCommand::reportProgressAndYield() {
  const std::uint64_t now = MonotonicMilliseconds();
  if (lastProgress_ != 0 && now - lastProgress_ < kYieldIntervalMs) return false;
  lastProgress_ = now;
  const std::int32_t before = recordsWritten_;
  const std::int32_t oldest = oldest_;
  int states[kSlotCount];
  for (int i = 0; i < kSlotCount; ++i) states[i] = slots_[i]->state_;
  sinkYield();
  if (recordsWritten_ != before || oldest_ != oldest) return true;
  for (int i = 0; i < kSlotCount; ++i) {
    if (states[i] != slots_[i]->state_) return true;
  }
  return false;
}

// Second half of an import whose sink can interact: pump() left it pending, and success is stored
// only after the count was shown.
void ImportCommand::interact(WindowHandle owner) {
  ShowRecordCount(owner, kCountText, kCountCaption, recordsWritten_);
  needsInteraction_ = false;
  setStatus(S_OK);
  complete();
}

// Also ends an import that is waiting for interact(). Nothing here takes back records already
// saved.
void ImportCommand::cancel() {
  setStatus(kHresultCancelled);
  needsInteraction_ = false;
  complete();
}

HRESULT ImportCommand::status() { return TransferStatus(this, storedStatus(), needsInteraction_); }

void ImportCommand::statusText(BSTR* out) {
  char count[24];
  // The count is of records handed to saving, so after 12 the text is "Reading... (12)". Digits
  // and brackets are ASCII, so widening each char is enough.
  std::snprintf(count, sizeof count, " (%d)", static_cast<int>(recordsRead_));
  std::u16string text = kReadingText;
  for (const char* c = count; *c != '\0'; ++c) text.push_back(static_cast<char16_t>(*c));
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void ImportCommand::progress(std::int32_t* done, std::int32_t* total) {
  *done = 0, *total = 0;
  if (source_ != nullptr) source_->progress(done, total);
  // Once the source is used up, progress changes to records written out of records read: with 40
  // read and 37 saved it gives 37 of 40. A total of 0 is passed on as it is.
  if (*total != 0 && *done == *total) {
    *done = recordsWritten_;
    *total = recordsRead_;
  }
}

}  // namespace norvane
