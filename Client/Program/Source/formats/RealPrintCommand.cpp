// The print job as a command (RealPrintCommand.h).

#include "Client/Program/Source/formats/RealPrintCommand.h"

#include <algorithm>
#include <cstdio>

#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/PrintCommands.h"
#include "Client/Program/Source/formats/PrinterDC.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/HandlePool.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::formats {

namespace {

// Supplies record positions to a page renderer and runs a whole print job around it. The job's
// start settles format, settings and print mode, opens the printer and enters the page loop, which
// asks the record source for one position after another. That loop can leave early in two ways:
// paused for the user, picked up again by interact, or short of data, picked up by recordsArrived
// from a posted task. Each time runPages simply runs the same renderer on. The live job list and
// the dialog pointer are plain globals without a lock, so all of this belongs on one thread.
constexpr HRESULT kJobFailed = static_cast<HRESULT>(0x80004005);
// The layout flag that forbids storing print settings in the format.
constexpr uint16_t kLayoutKeepsPrintSettings = 0x80;

SinglePageDialog g_singlePageDialog = nullptr;
// Head of a list linked through nextLive_. It owns nothing: a job enters in its constructor and
// must leave in its destructor, or findByContext would walk into freed memory.
RealPrintCommand* g_liveJobs = nullptr;

// Replaces what the vector held rather than appending, so after several calls the last block
// stands.
void CollectPrintData(void* user, const void* data, std::size_t length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(user);
  const auto* first = static_cast<const uint8_t*>(data);
  bytes->assign(first, first + length);
}

}  // namespace

void InstallSinglePageDialog(SinglePageDialog dialog) { g_singlePageDialog = dialog; }

// The ring never gets fewer than kSlots slots, whatever slotCount says. prefetch relies on this:
// its window of five positions then falls on five different slots.
RecordSetSource::RecordSetSource(Format* format, selection::Scan* records,
                                 selection::LFCB* database, int32_t end, int slotCount)
    : format_(format),
      records_(records),
      database_(database),
      end_(end),
      slots_(size_t(std::max(slotCount, int(kSlots)))) {}

// The flag is cleared before the slots go. A task already posted holds its own share of the flag,
// sees false and returns without touching the source.
RecordSetSource::~RecordSetSource() {
  *alive_ = false;
  for (Slot& slot : slots_) release(&slot);
}

void RecordSetSource::dataArrived(void* user, uint32_t) {
  // Told on every change of the request, first when the callback is added:
  // the loop looks again from the message loop, once for all that came
  // meanwhile, and finds what is still on the way.
  auto* source = static_cast<RecordSetSource*>(user);
  if (source->arrivalPosted_) return;
  // Set before posting, so that further notices add no second task while one is under way.
  source->arrivalPosted_ = true;
  const std::shared_ptr<bool> alive = source->alive_;
  if (MessageLoop::postTask(GetCurrentThreadId(), [source, alive] {
        if (!*alive) return;
        source->arrivalPosted_ = false;
        // The handler runs from a copy, because it may destroy the source and with it the member
        // arrived_. The posted mark is cleared beforehand, so data arriving during the handler can
        // post again.
        const std::function<void()> arrived = source->arrived_;
        if (arrived) arrived();  // may destroy the source
      }) != kPlatformOk) {
    // Without a task nothing else would clear the mark, and every later notice would be swallowed.
    source->arrivalPosted_ = false;
  }
}

// Finishes both holders before dropping the references to the conversations they were waiting on.
// The closing reset puts position back to -1 and empties the pointers, so releasing the slot again
// frees nothing twice.
void RecordSetSource::release(Slot* slot) {
  slot->holder.finish();
  slot->pictureHolder.finish();
  for (IRConv* load : slot->pictureLoads) IRConv::SafeRelease(load);
  if (slot->request) slot->request->Release();
  if (slot->header) selection::RECHDR::release(slot->header);
  *slot = Slot();
}

bool RecordSetSource::fill(Slot* slot, int32_t position) {
  release(slot);
  // Noted before anything can fail. A position that cannot be filled thus stays in its slot
  // without a request, and recordAt skips it instead of trying again.
  slot->position = position;
  if (!records_ || !database_) return false;
  uint32_t number = selection::Scan::kNoRecord;
  if (selection::Scan::getRecordNumbers(records_, position, 1, &number) != kStatusOk ||
      number == selection::Scan::kNoRecord) {
    return false;
  }
  slot->header = selection::RECHDR::get(database_, static_cast<int32_t>(number));
  if (!slot->header || !slot->header->recordCopy) return false;
  slot->request = RRECREQUEST::create(slot->header->recordCopy, nullptr);
  if (!slot->request) return false;
  // A printed record wants every field; the request goes out now, so that
  // the server works on it while the records before it print.
  slot->request->wantAll();
  (void)slot->request->requestMissing();
  return true;
}

void RecordSetSource::prefetch(int32_t current) {
  // The slots of the positions after the one printing now, as far as the
  // ring reaches without coming round to its slot.
  for (int32_t p = current + 1; p < end_ && p < current + kSlots; ++p) {
    Slot& slot = slotOf(p);
    if (slot.position == p) continue;
    // Happens after a step back. If the slots hold 7 to 11 and 3 is asked for, position 4 finds 9
    // in its slot and the fetching ahead stops there.
    if (slot.position > current) break;  // busy with a record still to print
    (void)fill(&slot, p);
  }
}

void RecordSetSource::requestAhead(int32_t first, int32_t count) {
  // Limited to one round of the ring, since a longer run would overwrite its own first records: 12
  // positions from 0 on five slots ask for 0 to 4. Unlike prefetch, it takes over a slot whatever
  // position that holds.
  const int32_t end = std::min(end_, first + std::min(count, int32_t(slots_.size())));
  for (int32_t p = std::max(first, 0); p < end; ++p) {
    Slot& slot = slotOf(p);
    if (slot.position != p) (void)fill(&slot, p);
  }
}

// A null result has two meanings, told apart by status: kStatusDeferred means ask again for the
// same position later, kStatusSlotFree means pass over it. Asking again is cheap, as the slot
// keeps its request and its picture loads between calls.
TextGenerator* RecordSetSource::recordAt(int32_t position, Status* status) {
  *status = kStatusSlotFree;
  Slot& slot = slotOf(position);
  const bool filled = slot.position == position ? slot.request != nullptr : fill(&slot, position);
  // Comes before the wait for this record, so that the requests for the following ones are already
  // out meanwhile.
  prefetch(position);
  if (!filled) return nullptr;
  const Status arrived = complete(slot.request, &slot.holder);
  if (arrived == kStatusDeferred) {
    *status = kStatusDeferred;
    return nullptr;
  }
  if (arrived != kStatusOk || selection::RECHDR::isDeletedOrUnavailable(slot.header)) {
    return nullptr;  // skipped
  }
  const Status pictures = completePictures(&slot);
  if (pictures == kStatusDeferred) {
    *status = kStatusDeferred;
    return nullptr;
  }
  if (pictures != kStatusOk) return nullptr;  // a picture that cannot be had: skipped
  TextGenerator* generator = TextGenerator::create(format_, slot.header, false);
  *status = generator ? kStatusOk : kStatusOutOfMemory;
  return generator;
}

// Having a handler decides the mode: with one, the wait is deferred and dataArrived is told;
// without one, the call waits here. The holder is kept only while the answer is deferred.
Status RecordSetSource::complete(IRConv* conversation, DeferredConversation* holder) {
  const Status status =
      arrived_ ? WaitOrDeferConversation(conversation, holder, &RecordSetSource::dataArrived, this,
                                         kWaitDefer)
               : WaitOrDeferConversation(conversation, nullptr, nullptr, nullptr, 0);
  if (status != kStatusDeferred) holder->finish();
  return status;
}

// Picture loads start when the record itself is asked for and its fields have come; prefetch
// requests only the record data.
Status RecordSetSource::completePictures(Slot* slot) {
  if (!loadPictures_ || !format_) return kStatusOk;
  ::norvane::FormatFile* file = format_->formatFile();
  if (!slot->picturesAsked && file) {
    // recordAt comes back here after each deferral, and the mark keeps it from starting the same
    // loads twice.
    slot->picturesAsked = true;
    for (int field = 1; field < file->getFieldCount(); ++field) {
      if (field != file->pictureField() && !IsPictureField(file->fieldAttributes(field))) continue;
      if (!format_->isFieldVisible(field)) continue;
      IRConv* load = nullptr;
      const Status started = StartFieldImageLoad(slot->header, field, &load);
      if (load) slot->pictureLoads.push_back(load);
      // One failure settles the whole record. Loads still in the list are then no longer waited
      // for; release drops their references.
      if (started != kStatusOk && started != kStatusDeferred) slot->picturesFailed = true;
    }
  }
  while (!slot->picturesFailed && !slot->pictureLoads.empty()) {
    // Taken from the back and removed only once it is done, so a deferred load is still there at
    // the next call, which goes on with it.
    IRConv* load = slot->pictureLoads.back();
    if (!arrived_) NORVANE_PRINT_JOB_TRACE("Waiting for whole image to arrive...");
    const Status loaded = complete(load, &slot->pictureHolder);
    if (loaded == kStatusDeferred) return kStatusDeferred;
    if (!arrived_) NORVANE_PRINT_JOB_TRACE("... finished waiting.");
    IRConv::SafeRelease(load);
    slot->pictureLoads.pop_back();
    if (loaded != kStatusOk) slot->picturesFailed = true;
  }
  return slot->picturesFailed ? kStatusFailed : kStatusOk;
}

// Takes its own references to the format and the font set, both given back in the destructor, and
// enters the job in the live list.
RealPrintCommand::RealPrintCommand(const PrintSpecification* spec, const PrintRequest& request,
                                   bool askToStore, bool pause, FontSet* fontSet)
    : spec_(spec ? *spec : PrintSpecification()),
      haveSpec_(spec != nullptr),
      request_(request),
      askToStore_(askToStore),
      pause_(pause),
      fontSet_(fontSet) {
  if (fontSet_) ++fontSet_->refCount;
  if (request_.format) request_.format->addRef();
  nextLive_ = g_liveJobs;
  g_liveJobs = this;
}

// The order matters: the renderer holds plain pointers to the target and uses the fonts and the
// device context, so it goes first. An unfinished print is closed with finish(false). The job
// leaves the live list before its printer is released, so no lookup by context meets a dead one.
RealPrintCommand::~RealPrintCommand() {
  if (renderer_ && !finished_) (void)renderer_->finish(false);
  renderer_.reset();
  target_.reset();
  ownSource_.reset();
  for (RealPrintCommand** link = &g_liveJobs; *link; link = &(*link)->nextLive_) {
    if (*link == this) {
      *link = nextLive_;
      break;
    }
  }
  FontSet::release(printFonts_);
  FontSet::release(fontSet_);
  if (printer_) {
    // The procedure is taken off while the context still exists, before the printer is released.
    if (printer_->hdc()) (void)SetAbortProc(printer_->hdc(), nullptr);
    printer_->release();
  }
  if (request_.format) Format::release(request_.format);
}

RealPrintCommand* RealPrintCommand::findByContext(DcHandle dc) {
  for (RealPrintCommand* job = g_liveJobs; job; job = job->nextLive_) {
    // A job that has not reached beginJob has no printer yet and is passed over.
    if (job->printer_ && job->printer_->hdc() == dc) return job;
  }
  return nullptr;
}

int RealPrintCommand::abortProcedure(DcHandle dc) {
  RealPrintCommand* job = findByContext(dc);
  if (!job) return 1;
  NORVANE_PRINT_JOB_TRACE("RealPrintCommand::AbortProc called");
  job->sinkYield();
  return 1;
}

void RealPrintCommand::record(MacroRecorder* recorder) {
  if (recorder) recorder->recordStatement(PrintStatement(request_).c_str());
}

HRESULT RealPrintCommand::start() {
  ::norvane::FormatFile* file = request_.formatFile
                                    ? request_.formatFile
                                    : (request_.format ? request_.format->formatFile() : nullptr);
  if (!file || (file->getRights() & kRightPrint) == 0) return kHresultNoPrintRight;
  // An empty range, such as first 4 and end 4, succeeds without opening a printer. The right is
  // tested earlier, so lacking it is reported even then.
  if (request_.first >= request_.end()) return S_OK;
  if (!request_.format) {
    Format* format = nullptr;
    auto* own = dynamic_cast<FormatFile*>(file);
    if (!own) return E_INVALIDARG;
    const Status loaded = LoadExistingFormat(own, request_.formatName.c_str(), &format);
    if (loaded != kStatusOk) return ErrorToHResult(loaded);
    // Stored in the request, so the destructor releases the loaded format like one that was passed
    // in.
    request_.format = format;
  }
  if (!haveSpec_) {
    // The format's own print data, measured on a printer of its own.
    std::vector<uint8_t> printData;
    if (request_.format->request()) {
      const Status fetched =
          RequestPrintDataSync(request_.format->request(), &CollectPrintData, &printData, nullptr);
      if (fetched != kStatusOk) return ErrorToHResult(fetched);
    }
    PrinterLibrary library;
    const HRESULT built = getPrintSpecification(
        &spec_, request_.format, &library, 0,
        request_.printerName.empty() ? nullptr : request_.printerName.c_str(), &printData,
        request_.outputName.empty() ? nullptr : request_.outputName.c_str());
    if (FAILED(built)) return built;
    haveSpec_ = true;
  }
  if (request_.printMode == kPrintModeChosen) {
    const Format* format = request_.format;
    // Everything is printed only if field 0 is visible and layout flag 0x04 is set; otherwise just
    // the main record. The choice goes into both request_ and spec_, because the renderer is given
    // both.
    request_.printMode = format->isFieldVisible(0) && (format->header().layoutFlags & 0x04)
                             ? kPrintEverything
                             : kPrintMainRecord;
    spec_.printMode = request_.printMode;
  }
  const HRESULT begun = beginJob();
  if (FAILED(begun)) return begun;
  return runPages();
}

HRESULT RealPrintCommand::beginJob() {
  const std::string name = PrinterLibrary::nameOrDefault(spec_.printerName.c_str());
  printer_ = PrinterDC::createPrinterDC(name.c_str(), spec_.devMode);
  if (!printer_ || printer_->hdc() == 0) return PrintingFailure();
  const DcHandle dc = printer_->hdc();
  // Gets spec_ by pointer, ahead of the font set and the renderer, which are built from the same
  // spec_. Keep this order.
  computePageMetrics(dc, &request_.format->fontSet(), &spec_, false);
  printFonts_ = CreatePrintFontSet(dc, &request_.format->fontSet(), spec_);
  // The set made for the printer is preferred; the caller's set steps in only when none could be
  // made.
  FontSet* fonts = printFonts_ ? printFonts_ : fontSet_;
  if (!fonts) return E_OUTOFMEMORY;
  (void)SetAbortProc(dc, [](DcHandle context, int) { return abortProcedure(context) != 0; });
  // An idle open file is closed so that the spooler has one to spare.
  (void)FreeOneHandle();
  const bool toFile = (spec_.flags & kPrintToFile) != 0;
  target_ = std::make_unique<PrinterPageTarget>(
      dc, toFile, std::string(spec_.outputName.c_str() ? spec_.outputName.c_str() : ""));
  renderer_ = std::make_unique<PageRenderer>(spec_, request_, fonts, dc, target_.get());
  renderer_->setPausing(pause_);
  // A source given through setRecordSource is kept and gets no arrival handler here.
  if (!source_) {
    ownSource_ = std::make_unique<RecordSetSource>(request_.format, request_.recordSet,
                                                   request_.database, request_.end());
    // The loop waits for no record: it goes on when the record comes.
    ownSource_->setArrivalHandler([this] { recordsArrived(); });
    ownSource_->setLoadPictures(!request_.suppressImages);
    source_ = ownSource_.get();
  }
  const int32_t status = renderer_->begin();
  // Marks a job that never began, so the destructor does not call finish on it.
  if (status < 0) finished_ = true;
  return status < 0 ? status : S_OK;
}

// Called for the first run and for each continuation. The two pending results differ in
// waitingForUser_, which tells whether interact or recordsArrived has to go on. The question about
// storing settings comes only after a run that ended without an error.
HRESULT RealPrintCommand::runPages() {
  const int32_t status = renderer_->run(source_);
  if (status == kPrintPaused) {
    waitingForUser_ = true;
    return COMMAND_PENDING;
  }
  if (status == kPrintPending) return COMMAND_PENDING;
  finished_ = true;
  if (status >= 0) askToStoreSettings();
  return status < 0 ? status : S_OK;
}

void RealPrintCommand::recordsArrived() {
  // A late arrival after the end or a cancel is dropped. During a pause nothing is lost either:
  // the run after interact asks the source for the record again.
  if (completed() || finished_ || waitingForUser_ || !renderer_) return;
  // Holds the job through complete, which may lead to the last other reference being given up.
  AddRef();
  setStatus(runPages());
  complete();
  Release();
}

void RealPrintCommand::interact(WindowHandle owner) {
  if (!waitingForUser_) return;
  waitingForUser_ = false;
  const PageRenderer::PauseAnswer answer = g_singlePageDialog
                                               ? g_singlePageDialog(owner, renderer_->pageNumber())
                                               : PageRenderer::PauseAnswer::kAllRemaining;
  const int32_t resumed = renderer_->resume(answer);
  if (resumed < 0) {
    finished_ = true;
    setStatus(resumed);
    return;
  }
  // The job may pause again after the next page, which sets waitingForUser_ anew.
  setStatus(runPages());
}

void RealPrintCommand::cancel() {
  if (completed()) return;
  if (renderer_ && !finished_) {
    (void)renderer_->resume(PageRenderer::PauseAnswer::kCancel);
    // Keeps the destructor from finishing the renderer a second time and stops recordsArrived from
    // going on.
    finished_ = true;
  }
  waitingForUser_ = false;
  setStatus(kPrintCancelled);
  complete();
}

void RealPrintCommand::askToStoreSettings() {
  if (!askToStore_ || !request_.format) return;
  if ((request_.format->header().layoutFlags & kLayoutKeepsPrintSettings) != 0) return;
  if (MessageBoxRes(request_.window, kTextStoreChangedSettings, kTextPrintCaption,
                    kMbYesNo | kMbIconQuestion) == kIdYes) {
    (void)savePrintSpecification(request_.format, spec_);
  }
}

void RealPrintCommand::statusText(BSTR* out) {
  if (!out) return;
  const uint32_t page = pageNumber();
  if (page == 0) {
    statusTextFromString(kTextPrintingStarts, out);
    return;
  }
  char format[128] = {};
  if (LoadInstalledUiFormat(kTextPrintingPage, format, sizeof format) <= 0) {
    // The doubled percent sign leaves "Printing page %d" in the buffer for FormatOneNumber to
    // fill, so page 3 gives "Printing page 3".
    std::snprintf(format, sizeof format, "Printing page %%d");
  }
  char text[160];
  FormatOneNumber(text, sizeof text, format, page);
  *out = SysAllocString(Utf8ToUtf16(text).c_str());
}

void RealPrintCommand::progress(int32_t* done, int32_t* total) {
  const int32_t first = renderer_ ? renderer_->first() : request_.first;
  const int32_t next = renderer_ ? renderer_->next() : first;
  const int32_t end = renderer_ ? renderer_->end() : request_.end();
  if (done) *done = next - first;
  // The extra one keeps done below total while pages run: with first 10 and end 15 the total is 6,
  // and done is 5 when next reaches 15.
  if (total) *total = end - first + 1;
}

}  // namespace norvane::formats
