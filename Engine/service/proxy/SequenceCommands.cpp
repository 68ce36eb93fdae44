/*
 * Turns a bitmap's records into an ordered list of record numbers for the client, and builds the
 * order of the database's custom sequence. A command's prepare finds the conversations it names,
 * takes uses of their objects and picks a progress reporter; its step then does the sorting
 * through BuildSequenceStep or a SequenceBuilder. Both report to owner_, which passes on the
 * client's time slice and gathers the progress. Record numbers are written straight into the
 * prepared reply, which is cut to the written count before it is sent. The two commands that use
 * the custom order cache promote the order there and then send the freshness notices.
 */
#include "Engine/service/proxy/SequenceCommands.h"

#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/ProgressMessage.h"
#include "Engine/service/SearchProgressMessage.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SequenceMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/SequenceBuilder.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {

namespace {

// Stands in for a record count once the ordering is done; the commands set it and report it
// directly afterwards.
constexpr uint32_t kProgressFinished = 0xFFFFFFFF;
constexpr uint32_t kLogMaskSequence = 20;
// A phase of 0 means prepare has not chosen yet, and onDataFileReplaced relies on that, so neither
// phase may be numbered 0.
constexpr int kPhaseBuild = 1;
constexpr int kPhaseWrite = 2;

// The numbers C_SEQUENCE_BUILD_CUSTOM addresses besides its own.
constexpr size_t kCustomAddressed[] = {18, 22};

// True when at least one of the given flags is set, so a caller passing two flags refuses on
// either.
bool RebuildRuns(const DataFile* file, uint32_t flags) { return (file->fileFlags_ & flags) != 0; }

// A number the reader cannot deliver comes back as 0, which refersTo treats as no conversation.
uint32_t NumberAt(const MessageBytes& message, size_t offset) {
  return wire::MessageReader(message.data(), MessageTotal(message)).u32(offset).value_or(0);
}

}  // namespace

bool SequenceOwner::sliceUsedUp() { return TimeSliceExpired(command_->client()); }

SequenceCommandBase::SequenceCommandBase(Client* client, const TableDescriptor* descriptor,
                                         MessageBytes message)
    : LongQueuedCommand(client, descriptor, std::move(message)) {}

// Prepare can fail before it has taken these, and an OrderDatabaseCommand never takes the two
// bitmaps, so the pointers may still be null here.
SequenceCommandBase::~SequenceCommandBase() {
  RecordBitmap::release(work_);
  RecordBitmap::release(records_);
  DataFile::release(file_);
}

// Stores every use in its member as soon as it is taken. A failure further down therefore needs no
// undoing here: the destructor gives back what was taken.
Status SequenceCommandBase::attach(DataFile* file, RecordBitmap* records) {
  file->addRef();
  file_ = file;
  EnsureOrderCacheLoaded(file);
  owner_.file_ = file;
  records_ = RecordBitmap::addRef(records);
  work_ = RecordBitmap::create();
  if (work_ == nullptr) return kStatusOutOfMemory;
  // Counting up to kNoRecord counts the whole set, so the reply has room for every record before
  // the first one is placed.
  const uint32_t count = RecordBitmap::countUpTo(records_, RecordBitmap::kNoRecord);
  try {
    reply_ =
        wire::BuildSequenceDataReply(conversation(), file->header_.values.recordNumberWidth, count);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

// The count must be set before the size is read for sending: the reply was made for the full
// bitmap, and the ordering may have written fewer records.
void SequenceCommandBase::sendSequence(uint32_t written) {
  wire::SetSequenceDataCount(&reply_, written);
  ClientLog(client()->logTag(), kLogMaskSequence, 0, "S_FINAL_SEQUENCE_DATA(%d)=%d",
            static_cast<int>(conversation()), 0);
  SendCopy(client(), reply_.data(), reply_.size());
}

// --- C_SEQUENCE_BUILD, C_SEQUENCE_BUILD_ONEFIELD ----------------------------

SequenceBuildCommand::~SequenceBuildCommand() {
  // Members are destroyed after this body has run, so without the reset the scan would outlive the
  // use of the format file given back on the next line.
  request_.scan.reset();
  if (formatFile_ != nullptr) FmtFileRelease(formatFile_);
}

// The request holds the old file, its output position and its scan, and nothing here moves them to
// a new file, so the build stops instead of following as the custom build does.
bool SequenceBuildCommand::onDataFileReplaced(DataFile*, int32_t, ConvObject*) {
  return stopForReplacedDatabase();
}

Status SequenceBuildCommand::prepare() {
  const std::optional<wire::SequenceBuildCommand> request =
      wire::ParseSequenceBuildCommand(message().data(), MessageTotal(message()));
  if (!request) return kStatusBadRequest;
  ProxyBITMAP* bitmap = FindBitmapConversation(client(), request->bitmap);
  if (bitmap == nullptr || bitmap->bitmap() == nullptr) return kStatusObjectMissing;
  const ProxyLFCB* database = FindDataFileConversation(client(), request->database);
  if (database == nullptr || database->dataFile_ == nullptr) return kStatusObjectMissing;
  // Tested before attach, while no use has been taken. A rebuild that keeps the record numbers
  // does not stop this command, unlike the custom builds, which also refuse on kFileRebuilding.
  if (RebuildRuns(database->dataFile_, kFileRebuildRenumbers)) return kStatusRebuildRunning;
  const Status attached = attach(database->dataFile_, bitmap->bitmap());
  if (attached != kStatusOk) return attached;
  if (request->formatFile != 0) {
    // For C_SEQUENCE_BUILD the number in the request merely says that a format file is wanted, and
    // the one of the database conversation is used. C_SEQUENCE_BUILD_ONEFIELD looks up the
    // conversation the number names.
    const ProxyFMTFILE* formats = request->number == wire::C_SEQUENCE_BUILD
                                      ? database->formatFile_
                                      : FindFormatFileConversation(client(), request->formatFile);
    if (formats == nullptr || formats->formatFile() == nullptr) return kStatusObjectMissing;
    formatFile_ = formats->formatFile();
    FmtFileAddRef(formatFile_);
  }
  request_.file = file_;
  request_.owner = &owner_;
  request_.records = records_;
  request_.scratch = work_;
  request_.formatFile = formatFile_;
  request_.field = request->field;
  request_.descending = request->option != 0;
  // Points into reply_, so the vector must not grow or be replaced until the build has finished.
  request_.output = output();
  request_.outputBytes = outputBytes();
  if (request->number == wire::C_SEQUENCE_BUILD) {
    auto reporter = std::make_unique<SearchProgressMessage>(client(), conversation());
    reporter->setTotal(RecordBitmap::countUpTo(records_, RecordBitmap::kNoRecord));
    setReporter(std::move(reporter));
  } else {
    setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
  }
  setProgress(0);
  return kStatusOk;
}

Status SequenceBuildCommand::step() {
  // Asked again at every step, because a renumbering rebuild may have begun since prepare or the
  // last step.
  if (RebuildRuns(file_, kFileRebuildRenumbers)) return kStatusRebuildRunning;
  const Status status = BuildSequenceStep(&request_);
  // Taken before the status is looked at, so that a step that ends without finishing still shows
  // how far it came.
  takeOwnerProgress();
  if (status != kStatusOk) return status;
  setProgress(kProgressFinished);
  reportProgress();
  sendSequence(request_.written);
  // The sequence itself is the last reply of this conversation; no S_END follows it, in contrast
  // to the custom build.
  markFinalReplySent();
  return kStatusOk;
}

// --- C_SEQUENCE_BUILD_CUSTOM --------------------------------------------------

CustomSequenceCommand::CustomSequenceCommand(Client* client, const TableDescriptor* descriptor,
                                             MessageBytes message)
    : SequenceCommandBase(client, descriptor, std::move(message)) {}

CustomSequenceCommand::~CustomSequenceCommand() = default;

// The bitmap and the prepared reply are kept; the file, its order cache and the builder are
// exchanged.
bool CustomSequenceCommand::onDataFileReplaced(DataFile* newFile, int32_t, ConvObject*) {
  if (newFile != nullptr && newFile != file_) {
    // The builder's work belongs to the old file, so it is dropped while that file is still held.
    builder_.reset();
    newFile->addRef();
    DataFile::release(file_);
    file_ = newFile;
    EnsureOrderCacheLoaded(newFile);
    owner_.file_ = newFile;
    // The new file's cache may lack an order the old one had, so a command already in the write
    // phase can go back to building. The status is kept for step, as the result of this method
    // cannot carry it.
    if (phase_ != 0) replacedFailure_ = choosePhase();
  }
  return true;
}

// Reads the numbers from the message itself, so the answer does not depend on prepare having run.
// A 0 in the message matches nothing.
bool CustomSequenceCommand::refersTo(uint32_t number) const {
  if (LongQueuedCommand::refersTo(number)) return true;
  for (const size_t offset : kCustomAddressed) {
    const uint32_t addressed = NumberAt(message(), offset);
    if (addressed != 0 && addressed == number) return true;
  }
  return false;
}

// Has to cover the same offsets as refersTo, hence the shared table.
void CustomSequenceCommand::holdConversations() {
  LongQueuedCommand::holdConversations();
  for (const size_t offset : kCustomAddressed) {
    if (ConvObject* held = FindConversationObject(client(), NumberAt(message(), offset)))
      held->held = true;
  }
}

Status CustomSequenceCommand::prepare() {
  std::optional<wire::CustomSequenceBuildCommand> request =
      wire::ParseCustomSequenceBuildCommand(message().data(), MessageTotal(message()));
  if (!request) return kStatusBadRequest;
  const ProxyLFCB* database = FindDataFileConversation(client(), request->dataFile);
  if (database == nullptr || database->dataFile_ == nullptr) return kStatusObjectMissing;
  if (RebuildRuns(database->dataFile_, kFileRebuilding | kFileRebuildRenumbers))
    return kStatusRebuildRunning;
  ProxyBITMAP* bitmap = FindBitmapConversation(client(), request->bitmap);
  if (bitmap == nullptr || bitmap->bitmap() == nullptr) return kStatusObjectMissing;
  const Status attached = attach(database->dataFile_, bitmap->bitmap());
  if (attached != kStatusOk) return attached;
  keys_ = std::move(request->keys);
  options_ = request->options;
  setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
  setProgress(0);
  // Comes last because the choice reads the file, the keys and the options set above.
  return choosePhase();
}

// A current order of the keys is written as it is; without one the order
// is built when the request asks for it, else whatever order the cache
// holds (none: ascending record order) is written.
Status CustomSequenceCommand::choosePhase() {
  uint16_t state = kOrderAbsentState;
  DiskAddress address;
  file_->orderCache_.lookup(static_cast<uint16_t>(keys_.size()), keys_.data(), &state, &address);
  // The state is compared as a signed number: 0xFFFF, for instance, counts as -1 and not as 65535.
  const bool current = state != kOrderAbsentState && static_cast<int16_t>(state) >= kOrderCurrent;
  // An empty key list is never built, even when the request asks for a build.
  if (current || (options_ & wire::kCustomBuildIfMissing) == 0 || keys_.empty()) {
    phase_ = kPhaseWrite;
    return kStatusOk;
  }
  builder_.reset(new (std::nothrow) SequenceBuilder(&owner_));
  if (builder_ == nullptr) return kStatusOutOfMemory;
  phase_ = kPhaseBuild;
  return builder_->setSortFields(static_cast<uint32_t>(keys_.size()), keys_.data());
}

Status CustomSequenceCommand::step() {
  // A build whose builder could not be made again must not run on.
  if (replacedFailure_ != kStatusOk) return replacedFailure_;
  if (phase_ == kPhaseBuild) {
    const Status status = builder_->run();
    takeOwnerProgress();
    if (status != kStatusOk) return status;
    builder_.reset();
    setProgress(kProgressFinished);
    reportProgress();
    // Writing waits for the next step, so the build and the output do not share one.
    phase_ = kPhaseWrite;
    return kStatusOk;
  }
  return finish();
}

// Writes the records in the cached order, sends them, and then moves that order up in the cache.
Status CustomSequenceCommand::finish() {
  const uint16_t n = static_cast<uint16_t>(keys_.size());
  uint16_t state = kOrderAbsentState;
  DiskAddress address;
  // Looked up afresh, since choosePhase does not keep the address and a build in between has
  // changed what the cache holds.
  file_->orderCache_.lookup(n, keys_.data(), &state, &address);
  uint32_t written = 0;
  const Status status = TreeSequenceOrder(file_, output(), outputBytes(), records_, work_, &owner_,
                                          address, &written);
  if (status != kStatusOk) return status;
  sendSequence(written);
  BindOrderTreeFreer(file_);
  file_->orderCache_.promote(n, keys_.data(), (options_ & wire::kCustomBuildToFront) != 0);
  setProgress(kProgressFinished);
  reportProgress();
  NotifyCustomSequenceFresh(file_);
  // Leads to the S_END that follows the sequence data.
  return kStatusNothingToDo;
}

// --- C_ORDER_DATABASE and 1167 ----------------------------------------------

OrderDatabaseCommand::OrderDatabaseCommand(Client* client, const TableDescriptor* descriptor,
                                           MessageBytes message)
    : SequenceCommandBase(client, descriptor, std::move(message)) {}

OrderDatabaseCommand::~OrderDatabaseCommand() = default;

bool OrderDatabaseCommand::onDataFileReplaced(DataFile*, int32_t, ConvObject*) {
  return stopForReplacedDatabase();
}

// Does not call attach, as there are no records to pick and no sequence to answer; it takes a use
// of the file alone.
Status OrderDatabaseCommand::prepare() {
  const ProxyLFCB* database = FindDataFileConversation(client(), NumberAt(message(), 18));
  if (database == nullptr || database->dataFile_ == nullptr) return kStatusObjectMissing;
  // C_SEQUENCE_CUSTOM_REFRESH insists on an open format file, though the keys themselves come from
  // the order cache below.
  if (row().number == wire::C_SEQUENCE_CUSTOM_REFRESH &&
      (database->formatFile_ == nullptr || database->formatFile_->formatFile() == nullptr)) {
    return kStatusObjectMissing;
  }
  if (RebuildRuns(database->dataFile_, kFileRebuilding | kFileRebuildRenumbers))
    return kStatusRebuildRunning;
  file_ = database->dataFile_;
  file_->addRef();
  EnsureOrderCacheLoaded(file_);
  owner_.file_ = file_;
  try {
    // A copy, so a change of the custom sequence during the build does not alter the keys this
    // command sorts by and later promotes.
    keys_ = file_->orderCache_.customKeys();
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  if (row().number == wire::C_SEQUENCE_CUSTOM_REFRESH) {
    setReporter(std::make_unique<SearchProgressMessage>(client(), conversation()));
  } else {
    setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
  }
  setProgress(0);
  return kStatusOk;
}

Status OrderDatabaseCommand::step() {
  // A database without a custom sequence has nothing to build.
  if (keys_.empty()) return kStatusNothingToDo;
  // Made in the first step and kept in the member, so later steps call run on the same builder.
  if (builder_ == nullptr) {
    builder_.reset(new (std::nothrow) SequenceBuilder(&owner_));
    if (builder_ == nullptr) return kStatusOutOfMemory;
    const Status set = builder_->setSortFields(static_cast<uint32_t>(keys_.size()), keys_.data());
    if (set != kStatusOk) return set;
  }
  const Status status = builder_->run();
  takeOwnerProgress();
  if (status != kStatusOk) return status;
  BindOrderTreeFreer(file_);
  file_->orderCache_.promote(static_cast<uint16_t>(keys_.size()), keys_.data(), true);
  setProgress(kProgressFinished);
  reportProgress();
  // Follows promote, so the notice describes the cache as it stands after the build.
  NotifyCustomSequenceFresh(file_);
  return kStatusNothingToDo;
}

}  // namespace norvane::engine
