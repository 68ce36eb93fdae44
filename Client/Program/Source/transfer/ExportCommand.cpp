/*
 * Writes the records of a set, in set order, to a file or a text in one of five forms. start()
 * checks the request, opens the writer and enters runLoop(), which alternates between fill(),
 * asking for records ahead into a ring of slots, and drain(), writing the finished ones. When both
 * are stuck the loop returns, and a slot's status callback brings it back through resumeSoon().
 * The stored status steers everything: once it is a failure no further record is fetched or
 * written, and the loop closes the writer.
 */
#include "Client/Program/Source/transfer/ExportCommand.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/transfer/CsvRecordWriter.h"
#include "Client/Program/Source/transfer/ExternalRecordWriter.h"
#include "Client/Program/Source/transfer/FormattedRecordWriter.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/InternalRecordWriter.h"
#include "Client/Program/Source/transfer/TransferCommandSteps.h"
#include "Client/Program/Source/transfer/XmlRecordWriter.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr const char* kWrittenText = "Number of records written: %lu.";
constexpr const char* kExportCaption = "Export Data";
constexpr const char16_t* kWritingText = u"Writing records...";
// A slot's record is skipped.
constexpr HRESULT kSlotSkip = 1;
// Record statuses of a record that is deleted or has gone.
constexpr Status kRecordDeletedStatus{23};
constexpr Status kRecordGoneStatus{44};

// Field attribute tests of the default field list.
constexpr std::uint16_t kExportDefinedMask = 0x98;
// Under the mask 0x98 this asks for bit 0x80 set with 0x10 and 0x08 clear: 0x81 passes, 0x88 does
// not.
constexpr std::uint16_t kExportDefined = 0x80;
// Both bits of this value have to be set, as with the one below; 0x400 alone is not a match.
constexpr std::uint16_t kExportPictureBits = 0x480;
constexpr std::uint16_t kExportObjectBits = 0xa0;

// A missing header counts as deleted. Otherwise either the header's own flag or the status in the
// record copy decides, so a deletion known to just one of them is noticed.
bool IsDeletedRecord(const selection::RECHDR* record) {
  if (record == nullptr) return true;
  if ((record->flags & selection::RECHDR::kFlagDeleted) != 0) return true;
  const Status status =
      record->recordCopy != nullptr ? record->recordCopy->recordStatus() : kStatusOk;
  return status == kRecordDeletedStatus || status == kRecordGoneStatus;
}

}  // namespace

ExportCommand::ExportCommand(FormatFile* formatFile, selection::LFCB* database)
    : formatFile_(formatFile), database_(database) {
  // The command holds its own references to the format file and the database until it is
  // destroyed. Each slot points back to the command, because the status callback is given nothing
  // but the slot.
  if (formatFile_ != nullptr) formatFile_->addRef();
  selection::LFCB::safeAddRef(database_);
  settings_.formatFile = formatFile_;
  for (ExportRecordSlot& slot : slots_) slot.owner = this;
}

ExportCommand* ExportCommand::create(FormatFile* formatFile, selection::LFCB* database) {
  return new ExportCommand(formatFile, database);
}

ExportCommand::~ExportCommand() {
  // The slots go first: their callbacks lead back into this object. The writer goes before the
  // format, which the formatted writer was given.
  for (ExportRecordSlot& slot : slots_) releaseSlot(&slot);
  writer_.reset();
  if (format_ != nullptr) formats::Format::release(format_);
  selection::Scan::release(set_);
  selection::LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
}

HRESULT ExportCommand::setForm(int form) {
  // The number 4 lies inside the range but is no form, so it is refused on its own.
  if (form < kFormCsv || form == 4 || form > kFormXml) return E_INVALIDARG;
  form_ = form;
  return S_OK;
}

void ExportCommand::setFormatName(const char* name) {
  // A name that starts with an opening parenthesis is treated like no name at all.
  formatName_ = name != nullptr && name[0] != '(' ? name : "";
}

void ExportCommand::setFileName(const char* name) {
  settings_.fileName = name != nullptr ? name : "";
  // Naming a file also switches the output to it, even with a null name; getResult() then has no
  // text to return.
  settings_.toFile = true;
}

void ExportCommand::setFileName(const char16_t* name) {
  setFileName(name != nullptr ? Utf16ToUtf8(name).c_str() : nullptr);
}

void ExportCommand::setFormattedOptions(bool translateUnderlines, bool omitBlankLines,
                                        bool infiniteWidth) {
  settings_.translateUnderlines = translateUnderlines;
  settings_.omitBlankLines = omitBlankLines;
  settings_.infiniteWidth = infiniteWidth;
}

void ExportCommand::setCsvOptions(bool translateUnderlines, bool alwaysQuote) {
  settings_.translateUnderlines = translateUnderlines;
  settings_.alwaysQuote = alwaysQuote;
}

std::uint32_t* ExportCommand::setFieldList(int n, bool defaultList) {
  // The n entries start as 0 and the caller fills them through the returned pointer, which holds
  // only until the list is set again. A negative n gives an empty list.
  settings_.fields.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0);
  defaultList_ = defaultList;
  return settings_.fields.data();
}

void ExportCommand::setRecordSet(selection::Scan* set) {
  // Takes over the caller's reference without adding one, unlike setFormat(). A caller that wants
  // to keep the set adds a reference first.
  selection::Scan::release(set_);
  set_ = set;
}

void ExportCommand::setRange(std::int32_t first, std::int32_t end, bool fromCurrentRecord) {
  // Negative values are allowed and resolved in start(): the first becomes 0 and the end becomes
  // the size of the set.
  first_ = first;
  end_ = end;
  fromCurrentRecord_ = fromCurrentRecord;
}

void ExportCommand::setTransform(const char16_t* text) {
  settings_.transform = text != nullptr ? text : u"";
}

void ExportCommand::setFormat(formats::Format* format) {
  // The new reference is taken before the old one is given up, so passing the format already held
  // does not destroy it in between.
  if (format != nullptr) format->addRef();
  if (format_ != nullptr) formats::Format::release(format_);
  format_ = format;
}

HRESULT ExportCommand::loadFormat() {
  // A format set beforehand wins over the name. One loaded here is kept with its reference, which
  // the destructor releases.
  if (format_ != nullptr) return S_OK;
  auto* file = dynamic_cast<formats::FormatFile*>(formatFile_);
  if (file == nullptr) return E_INVALIDARG;
  formats::Format* format = nullptr;
  // A format that no window has open is read from the format file.
  const Status loaded = formats::LoadFormatOrTemplate(file, formatName_.c_str(), &format, false);
  if (loaded != kStatusOk) return ErrorToHResult(loaded);
  format_ = format;
  return S_OK;
}

HRESULT ExportCommand::makeWriter() {
  switch (form_) {
    case kFormCsv:
      writer_.reset(new (std::nothrow)
                        CsvRecordWriter(&settings_, &text_, settings_.byteOrderMark));
      break;
    case kFormInternal:
      writer_.reset(new (std::nothrow) InternalRecordWriter(&settings_, &text_));
      break;
    case kFormExternal:
      writer_.reset(new (std::nothrow)
                        ExternalRecordWriter(&settings_, &text_, settings_.byteOrderMark));
      break;
    case kFormFormatted:
      writer_.reset(new (std::nothrow) FormattedRecordWriter(&settings_, &text_,
                                                             settings_.byteOrderMark, format_));
      break;
    case kFormXml:
      writer_.reset(new (std::nothrow) XmlRecordWriter(&settings_, &text_));
      break;
    default:
      return E_INVALIDARG;
  }
  return writer_ != nullptr ? S_OK : E_INVALIDARG;
}

HRESULT ExportCommand::start() {
  if (formatFile_ == nullptr || (formatFile_->getRights() & kRightExport) == 0) {
    return kHresultNoImportRight;
  }
  // The size of the set is taken once, here; records added to it later are not part of the export.
  if (end_ < 0) end_ = static_cast<std::int32_t>(selection::Scan::count(set_));
  if (first_ < 0) first_ = 0;
  // An empty range is a success without a writer, so no output is opened at all. First 5 with end
  // 5 ends here.
  if (first_ >= end_) {
    setStatus(S_OK);
    return S_OK;
  }
  nextFetch_ = nextWrite_ = first_;
  if (form_ == kFormFormatted) {
    // The format has to be there before makeWriter(), which passes it to the formatted writer.
    const HRESULT loaded = loadFormat();
    if (FAILED(loaded)) return loaded;
  }
  const HRESULT made = makeWriter();
  if (FAILED(made)) return made;
  writer_->setRange(first_, end_);
  setStatus(COMMAND_PENDING);
  const HRESULT opened = writer_->open();
  if (FAILED(opened)) {
    // Marks the writer as finished, so that neither runLoop() nor a later cancel() finishes it a
    // second time.
    finished_ = true;
    (void)writer_->finish();
    setStatus(opened);
    return opened;
  }
  runLoop();
  return status();
}

void ExportCommand::resumeSoon() {
  // The callbacks use this instead of calling runLoop() directly: the loop releases slots, and
  // would so remove the callback that is just being called.
  RunOutsideLinkMessages(this, [this] { runLoop(); });
}

void ExportCommand::runLoop() {
  // The depth stops a second loop from starting inside the first, for instance when the sink
  // handles messages during a progress report.
  if (finished_ || depth_ > 0) return;
  ++depth_;
  // The sink may give up its reference while it is being told of progress or of the end; this one
  // keeps the object alive until the last line.
  AddRef();
  while (nextWrite_ < end_ && !FAILED(storedStatus())) {
    const bool filled = fill();
    const bool drained = drain();
    // Nothing could be asked for and nothing written, so the next slot in order is still waiting.
    // The command stays pending until a callback resumes it.
    if (!filled && !drained) break;
  }
  if (!finished_ && (nextWrite_ >= end_ || FAILED(storedStatus()))) {
    finished_ = true;
    // The writer is finished after a failure too, and its result matters only if nothing failed
    // before. The first error is thus the one reported.
    const HRESULT finish = writer_->finish();
    for (ExportRecordSlot& slot : slots_) releaseSlot(&slot);
    if (!FAILED(storedStatus())) {
      if (FAILED(finish)) {
        setStatus(finish);
      } else if (sinkCanInteract()) {
        // The stored status stays pending here; interact() shows the count and sets the success
        // afterwards.
        needsInteraction_ = true;
      } else {
        setStatus(S_OK);
      }
    }
    sinkYield();
  }
  --depth_;
  complete();
  Release();
}

bool ExportCommand::fill() {
  bool changed = false;
  // Fetching runs at most kSlotCount positions ahead of writing. Position kSlotCount shares slot 0
  // with position 0, so it has to wait until nextWrite_ has reached 1.
  while (nextFetch_ < end_ && nextFetch_ < nextWrite_ + kSlotCount && !FAILED(storedStatus())) {
    ExportRecordSlot* slot = &slots_[nextFetch_ % kSlotCount];
    if (slot->used) break;
    std::uint32_t number = selection::Scan::kNoRecord;
    // A position without a record number leaves its slot unused, and drain() steps over it. The
    // position still counts for the progress.
    if (selection::Scan::getRecordNumbers(set_, nextFetch_, 1, &number) == kStatusOk &&
        number != selection::Scan::kNoRecord) {
      startSlot(slot, number);
    }
    ++nextFetch_;
    changed = true;
  }
  return changed;
}

bool ExportCommand::drain() {
  bool changed = false;
  while (nextWrite_ < nextFetch_ && !FAILED(storedStatus())) {
    ExportRecordSlot* slot = &slots_[nextWrite_ % kSlotCount];
    if (slot->used) {
      // Output follows the order of the set: a slot that is ready waits behind an earlier one that
      // is still pending.
      if (slot->status == COMMAND_PENDING) break;
      if (FAILED(slot->status)) {
        setStatus(slot->status);
        break;
      }
      // A skipped slot holds 1, which is neither a failure nor S_OK, so it falls through to the
      // release without being written. Deletion is tested again because the record may have gone
      // since its data arrived.
      if (slot->status == S_OK && !selection::RECHDR::isDeletedOrUnavailable(slot->record)) {
        // The writer is told the position each time, since skipped records leave gaps in the
        // sequence.
        writer_->setPosition(nextWrite_);
        const HRESULT wrote = writer_->writeRecord(slot->record);
        if (FAILED(wrote)) {
          setStatus(wrote);
          break;
        }
        ++written_;
        reportProgress();
      }
      // The slot has to be free before the position moves on, or fill() would find it in use and
      // stop.
      releaseSlot(slot);
    }
    ++nextWrite_;
    changed = true;
  }
  return changed;
}

void ExportCommand::startSlot(ExportRecordSlot* slot, std::uint32_t recordNumber) {
  // Marked as used first, so that releaseSlot() also cleans up a slot that fails halfway through
  // this method.
  slot->used = true;
  slot->record = selection::RECHDR::get(database_, static_cast<std::int32_t>(recordNumber));
  RRecord* copy = slot->record != nullptr ? slot->record->recordCopy : nullptr;
  slot->request = copy != nullptr ? RRECREQUEST::create(copy, nullptr) : nullptr;
  if (slot->request == nullptr) {
    slot->status = E_OUTOFMEMORY;
    return;
  }
  // Pending has to be set before the callbacks are added: they report at once, and slotChanged()
  // ignores a slot that is not pending.
  slot->status = COMMAND_PENDING;
  const std::vector<std::uint32_t>& fields = settings_.fields;
  // The formatted form wants what its format shows: the whole record.
  if (form_ == kFormFormatted) {
    slot->request->wantAll();
  } else if (slot->request->wantFieldEntries(
                 fields.data(), static_cast<std::int32_t>(fields.size())) != kStatusOk) {
    slot->status = E_OUTOFMEMORY;
    return;
  }
  (void)slot->request->requestMissing();
  // Both callbacks are told the current status at once.
  IRConv::addCallback(copy, &slot->recordNode, &ExportCommand::onSlotStatus, slot);
  // The first callback may already have settled the slot, since slotChanged() looks at the record
  // and the request together. The second is then not needed.
  if (slot->status == COMMAND_PENDING) {
    IRConv::addCallback(slot->request, &slot->requestNode, &ExportCommand::onSlotStatus, slot);
  }
}

void ExportCommand::onSlotStatus(void* user, std::uint32_t) {
  auto* slot = static_cast<ExportRecordSlot*>(user);
  if (slot->owner != nullptr) slot->owner->slotChanged(slot);
}

void ExportCommand::slotChanged(ExportRecordSlot* slot) {
  // A settled slot ignores late reports. Reports that come while picture loads are still being
  // started are ignored too, because the list of loads is not complete yet.
  if (!slot->used || slot->status != COMMAND_PENDING || slot->startingLoads) return;
  if (slot->loading) {
    // A load that fails leaves its picture as it is; the record is still
    // written.
    for (IRConv* load : slot->loads) {
      // Each load reports here, and only the call that finds none unfinished settles the slot.
      if (StatusState(load->status()) < kStateDone) return;
    }
    slot->status = S_OK;
    resumeSoon();
    return;
  }
  RRecord* copy = slot->record->recordCopy;
  const std::uint32_t recordState = StatusState(copy->status());
  if (recordState == kStateFailed) {
    // A record deleted while it was being fetched is skipped; any other failure is stored in the
    // slot and ends the export when drain() reaches it.
    slot->status = IsDeletedRecord(slot->record) ? kSlotSkip : ConvStatusToHResult(copy->status());
  } else if (recordState == kStateDone && IsDeletedRecord(slot->record)) {
    slot->status = kSlotSkip;
  } else if (recordState == kStateDone && selection::RECHDR::isUnavailable(slot->record)) {
    // The header says why the record cannot be read: no data will come.
    slot->status = ErrorToHResult(copy->recordStatus());
  } else if (slot->request != nullptr) {
    const std::uint32_t requestState = StatusState(slot->request->status());
    // The request is looked at only when the record's own state has not decided the matter. While
    // neither has finished, the slot stays pending and the next callback comes back here.
    if (requestState == kStateFailed) {
      slot->status =
          IsDeletedRecord(slot->record) ? kSlotSkip : ConvStatusToHResult(slot->request->status());
    } else if (requestState == kStateDone) {
      if (writer_ != nullptr && writer_->wantsRecordObjects() && startPictureLoads(slot)) {
        // Loads that were complete at once reported while they were being ignored, so the slot is
        // checked again now. With the loading mark set, this call goes into the branch for loads
        // above and cannot start them twice.
        slotChanged(slot);
        return;
      }
      slot->status = S_OK;
    }
  }
  if (slot->status != COMMAND_PENDING) resumeSoon();
}

bool ExportCommand::startPictureLoads(ExportRecordSlot* slot) {
  if (formatFile_ == nullptr || !writer_->wantsImages()) return false;
  slot->startingLoads = true;
  for (const std::uint32_t entry : settings_.fields) {
    const std::uint16_t field = EntryField(entry);
    const std::uint16_t bits = formatFile_->fieldAttributes(field);
    // A field counts as a picture field if it is the format file's own or if both picture bits are
    // set.
    if (field != formatFile_->pictureField() && (bits & kExportPictureBits) != kExportPictureBits) {
      continue;
    }
    const std::int32_t count = fieldobjects::CountFieldObjects(slot->record, field);
    for (std::int32_t j = 0; j < count; ++j) {
      RIMAGE* picture = fieldobjects::GetFieldImage(slot->record, field, j);
      // A stored picture that was never fetched counts as present too:
      // every stored one is asked for, and a whole one answers at once.
      if (picture == nullptr || picture->kind() != kImageStored) continue;
      IRConv* load = nullptr;
      if (picture->startLoad(&load, false) != kStatusOk || load == nullptr) continue;
      slot->loads.push_back(load);
      // The nodes run parallel to the loads, index by index, so that releaseSlot() can give back
      // each load with its own callback.
      slot->loadNodes.push_back(nullptr);
      IRConv::addCallback(load, &slot->loadNodes.back(), &ExportCommand::onSlotStatus, slot);
    }
  }
  slot->startingLoads = false;
  slot->loading = !slot->loads.empty();
  // True only if at least one load was started; otherwise the caller settles the slot right away.
  return slot->loading;
}

void ExportCommand::releaseSlot(ExportRecordSlot* slot) {
  // An unused slot returns at once, so releasing one twice does nothing, for example in drain() if
  // cancel() has emptied the slots during a progress report.
  if (!slot->used) return;
  if (slot->recordNode != nullptr && slot->record != nullptr &&
      slot->record->recordCopy != nullptr) {
    // The callback comes off the record copy before the header is released, as the copy is reached
    // through the header.
    slot->record->recordCopy->removeCallback(slot->recordNode);
  }
  if (slot->request != nullptr) {
    IRConv::releaseWithCallback(slot->request, slot->requestNode);
  }
  for (std::size_t i = 0; i < slot->loads.size(); ++i) {
    IRConv::releaseWithCallback(slot->loads[i], slot->loadNodes[i]);
  }
  selection::RECHDR::release(slot->record);
  // Resetting the slot clears every member, so the pointer back to the command is carried over for
  // its next use.
  ExportCommand* owner = slot->owner;
  *slot = ExportRecordSlot{};
  slot->owner = owner;
}

void ExportCommand::reportProgress() {
  const std::uint64_t now = MonotonicMilliseconds();
  // The first record reports at once, because the last time is still 0; after that a report comes
  // at most once per interval.
  if (lastProgress_ != 0 && now - lastProgress_ < kProgressIntervalMs) return;
  lastProgress_ = now;
  complete();
  sinkYield();
}

HRESULT ExportCommand::getResult(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // An export to a file succeeds with a null text.
  if (settings_.toFile) return S_OK;
  const std::string bytes(text_.bytes.chars() != nullptr ? text_.bytes.chars() : "", text_.used);
  const std::u16string text = Utf8ToUtf16(bytes);
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // A null string is a failure only if there was text to copy.
  return *out != nullptr || text.empty() ? S_OK : E_OUTOFMEMORY;
}

void ExportCommand::interact(WindowHandle owner) {
  ShowRecordCount(owner, kWrittenText, kExportCaption, written_);
  needsInteraction_ = false;
  setStatus(S_OK);
  complete();
}

void ExportCommand::cancel() {
  // The failure is stored before anything is closed, so a loop that is still active sees it and
  // stops fetching and writing. A writer that has already finished is left alone.
  setStatus(kHresultCancelled);
  needsInteraction_ = false;
  if (writer_ != nullptr && !finished_) {
    finished_ = true;
    (void)writer_->finish();
  }
  for (ExportRecordSlot& slot : slots_) releaseSlot(&slot);
  complete();
}

HRESULT ExportCommand::status() { return TransferStatus(this, storedStatus(), needsInteraction_); }

void ExportCommand::statusText(BSTR* out) { *out = SysAllocString(kWritingText); }

void ExportCommand::progress(std::int32_t* done, std::int32_t* total) {
  *done = nextWrite_ - first_;
  *total = end_ - first_;
}

HRESULT ParseExportFields(FormatFile* formatFile, const char16_t* text,
                          std::vector<std::uint32_t>* out) {
  out->clear();
  if (formatFile == nullptr) return E_INVALIDARG;
  const std::string list = text != nullptr ? Utf16ToUtf8(text) : std::string();
  // Without a list every defined field is taken with one line each, except picture and object
  // fields.
  if (list.empty()) {
    for (int field = 0; field < formatFile->getFieldCount(); ++field) {
      const std::uint16_t bits = formatFile->fieldAttributes(field);
      if ((bits & kExportDefinedMask) != kExportDefined) continue;
      if (field == formatFile->pictureField()) continue;
      if ((bits & kExportPictureBits) == kExportPictureBits) continue;
      if ((bits & kExportObjectBits) == kExportObjectBits) continue;
      out->push_back(MakeFieldEntry(static_cast<std::uint16_t>(field), 1));
    }
    return S_OK;
  }
  std::size_t at = 0;
  for (;;) {
    // The last item has no comma after it, so the search result is cut down to the length of the
    // list; that also ends the loop below.
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, comma - at);
    const std::size_t equals = item.find('=');
    // Without an equals sign this takes the whole item. From price=3,name come the field price
    // with 3 lines and then name with 1.
    const std::string name = item.substr(0, equals);
    int lines = 1;
    if (equals != std::string::npos) {
      const std::string width = item.substr(equals + 1);
      // Digits only and at most four of them, so the number is 9999 or less and the conversion
      // cannot fail or overflow.
      if (width.empty() || width.size() > 4 ||
          width.find_first_not_of("0123456789") != std::string::npos) {
        return E_INVALIDARG;
      }
      lines = std::stoi(width);
    }
    const std::uint16_t field = formatFile->findFieldByName(name.c_str());
    // Empty items are refused, so a list that ends in a comma fails as a whole. Fields found
    // before the bad item remain in the output, which counts only if S_OK is returned.
    if (name.empty() || field == kNoSuchField || field == kEmptyFieldName ||
        static_cast<int>(field) >= formatFile->getFieldCount()) {
      return E_INVALIDARG;
    }
    out->push_back(MakeFieldEntry(field, lines));
    if (comma >= list.size()) return S_OK;
    at = comma + 1;
  }
}

HRESULT MakeRecordsExport(FormatFile* formatFile, selection::LFCB* database, selection::Scan* set,
                          const ExportRequest& request, ExportCommand** out) {
  *out = nullptr;
  // The options number the forms in another order than the command does: option 1 is the formatted
  // form here. The table is indexed by the option, so its order must not change.
  static constexpr int kFormOfOption[] = {ExportCommand::kFormCsv, ExportCommand::kFormFormatted,
                                          ExportCommand::kFormInternal,
                                          ExportCommand::kFormExternal, ExportCommand::kFormXml};
  const std::int32_t option = request.options & 0x7;
  // Three bits can hold 5 to 7 as well, which would read past the end of the table.
  if (option > 4) return E_INVALIDARG;
  const int form = kFormOfOption[option];
  std::vector<std::uint32_t> fields;
  if (form != ExportCommand::kFormFormatted) {
    // The fields are parsed before the command exists, so a bad list returns with nothing to
    // release.
    const HRESULT parsed = ParseExportFields(formatFile, request.fields, &fields);
    if (FAILED(parsed)) return parsed;
  }
  ExportCommand* command = ExportCommand::create(formatFile, database);
  if (command == nullptr) return E_OUTOFMEMORY;
  (void)command->setForm(form);
  if (form == ExportCommand::kFormFormatted) {
    // For the formatted form the field text holds the name of the format and is not parsed as a
    // list.
    command->setFormatName(request.fields != nullptr ? Utf16ToUtf8(request.fields).c_str() : "");
  } else {
    std::uint32_t* entries = command->setFieldList(
        static_cast<int>(fields.size()), request.fields == nullptr || request.fields[0] == u'\0');
    std::copy(fields.begin(), fields.end(), entries);
  }
  // The command takes over a reference, so one is added here and the caller keeps its own.
  command->setRecordSet(selection::Scan::addRef(set));
  command->setRange(request.first, request.end, false);
  if (request.fileName != nullptr) {
    command->setFileName(request.fileName);
  } else {
    command->setToText();
  }
  command->setTransform(request.transform);
  // At level 4 a macro may read files; below it a stylesheet reads only
  // itself.
  command->setStylesheetMayReadFiles(request.safetyLevel >= 4);
  const std::int32_t o = request.options;
  if (form == ExportCommand::kFormCsv) {
    command->setFieldHeading((o & kWriteOptionFieldHeading) != 0);
    command->setCsvOptions((o & kWriteOptionTranslateUnderlines) != 0,
                           (o & kWriteOptionAlwaysQuote) != 0);
  } else if (form == ExportCommand::kFormFormatted) {
    command->setFormattedOptions((o & kWriteOptionTranslateUnderlines) != 0,
                                 (o & kWriteOptionOmitBlank) != 0,
                                 (o & kWriteOptionInfiniteWidth) != 0);
  }
  // Either option chooses UTF-8; the second one also turns off the byte-order mark.
  command->setUtf8((o & (kWriteOptionUtf8 | kWriteOptionUtf8NoPrefix)) != 0);
  if ((o & kWriteOptionUtf8NoPrefix) != 0) command->setByteOrderMark(false);
  command->setAppend((o & kWriteAppend) != 0);
  *out = command;
  return S_OK;
}

}  // namespace norvane
