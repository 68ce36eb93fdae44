/*
 * Runs the long commands C_BITMAP_SEARCH and C_BITMAP_SELECT on a data file's word index.
 * prepare() parses the message, takes references to the files and bitmaps, and fills terms_ and
 * nodes_, a tree with operands before their operator. In result mode 0 each step() works on one
 * node, pushing a leaf's set on stack_ or joining the top two, until settleRoot() updates the
 * client's bitmaps. Modes 1 and 2 send matching terms as previews instead. leafStarted_ and
 * leafSet_ carry an unfinished leaf to the next step, and the destructor releases what is left.
 */
#include "Engine/service/proxy/SelectionCommand.h"

#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/ProgressMessage.h"
#include "Engine/service/ProxyLONGCOMMAND.h"
#include "Engine/service/SearchProgressMessage.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyFormat.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SearchMessages.h"
#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/FmtFormat.h"
#include "Engine/storage/IndexSelection.h"
#include "Engine/storage/MaskSelection.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/SearchTerm.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kLogMaskErrors = 1;
constexpr uint32_t kProgressFinished = 0xFFFFFFFF;
constexpr size_t kPreviewTextLimit = 128;
constexpr uint32_t kLimitOfFlag200 = 200;

// Returns a set of the caller's own, to be released by the caller, or null when either creating or
// copying fails.
RecordBitmap* NewCopy(const RecordBitmap* source) {
  RecordBitmap* copy = RecordBitmap::create();
  if (copy != nullptr && RecordBitmap::copyFrom(copy, source) != kStatusOk) {
    RecordBitmap::release(copy);
    copy = nullptr;
  }
  return copy;
}

// The message without its trailer: the request's own bytes.
size_t RequestLength(const MessageBytes& message) {
  return wire::requestLength(message.data(), message.size());
}

}  // namespace

// What the term search and the mask selection ask of the command.
class SelectionCommand::Owner final : public SelectionOwner {
 public:
  explicit Owner(SelectionCommand* command) : command_(command) {}
  bool sliceUsedUp() override { return TimeSliceExpired(command_->client()); }
  void preview(uint16_t field, const uint8_t* key, uint32_t length, uint32_t count) override {
    command_->sendPreview(field, key, length, count);
  }

 private:
  // Not owned: the command owns this object through owner_, so the pointer stays valid for the
  // object's whole life.
  SelectionCommand* command_;
};

SelectionCommand::SelectionCommand(Client* client, const TableDescriptor* descriptor,
                                   MessageBytes message)
    : LongQueuedCommand(client, descriptor, std::move(message)) {}

SelectionCommand::~SelectionCommand() {
  // The strategies refer to the sets and the owner: they go first.
  termSearch_.reset();
  maskSearch_.reset();
  // Each member holds a reference of its own, even where two name the same bitmap, such as
  // outputB_ and result_ in search mode 1. So each is released once, whatever point the command
  // had reached.
  for (RecordBitmap* set : stack_) RecordBitmap::release(set);
  RecordBitmap::release(leafSet_);
  RecordBitmap::release(maskInput_);
  RecordBitmap::release(inputA_);
  RecordBitmap::release(outputB_);
  RecordBitmap::release(result_);
  // The index and the profile were built on the file and the format file, so they go before the
  // references to those are given up.
  index_.reset();
  profile_.reset();
  if (formatFile_ != nullptr) FmtFileRelease(formatFile_);
  DataFile::release(file_);
}

bool SelectionCommand::isSearch() const { return row().number == wire::C_BITMAP_SEARCH; }

bool SelectionCommand::onDataFileReplaced(DataFile*, int32_t, ConvObject*) {
  return stopForReplacedDatabase();
}

// Reads the numbers from the message on each call, so it works before prepare() has parsed
// anything. Zero means no conversation is named, and an offset past the end of the message is
// treated the same way.
std::vector<uint32_t> SelectionCommand::addressedNumbers() const {
  const wire::MessageReader reader(message().data(), MessageTotal(message()));
  std::vector<uint32_t> numbers;
  const auto& offsets = isSearch() ? wire::kSearchAddressedOffsets : wire::kSelectAddressedOffsets;
  const size_t* begin = std::begin(offsets);
  const size_t* end = std::end(offsets);
  for (const size_t* offset = begin; offset != end; ++offset) {
    const uint32_t number = reader.u32(*offset).value_or(0);
    if (number != 0) numbers.push_back(number);
  }
  return numbers;
}

// Adds the conversations named in the message body to those the base class knows of.
bool SelectionCommand::refersTo(uint32_t number) const {
  if (LongQueuedCommand::refersTo(number)) return true;
  for (const uint32_t addressed : addressedNumbers()) {
    if (addressed == number) return true;
  }
  return false;
}

void SelectionCommand::holdConversations() {
  LongQueuedCommand::holdConversations();
  for (const uint32_t addressed : addressedNumbers()) {
    // A number without a conversation is passed over here; the setup looks it up again and refuses
    // the command if it needs it.
    if (ConvObject* held = FindConversationObject(client(), addressed)) held->held = true;
  }
}

// Each reference goes into its member as soon as it is taken, so an early return leaves the
// release to the destructor. owner_ must exist before the two searches, which are built with a
// pointer to it.
Status SelectionCommand::attachDatabase(DataFile* file, FmtFile* formatFile,
                                        const FmtFileRef* profile) {
  file->addRef();
  file_ = file;
  FmtFileAddRef(formatFile);
  formatFile_ = formatFile;
  profile_.reset(new (std::nothrow) FmtFileRef(formatFile));
  index_.reset(new (std::nothrow) DataFileWordIndex(file));
  owner_.reset(new (std::nothrow) Owner(this));
  if (!profile_ || !index_ || !owner_) return kStatusOutOfMemory;
  termSearch_.reset(new (std::nothrow) IndexSelection(owner_.get()));
  maskSearch_.reset(new (std::nothrow) MaskSelection(owner_.get()));
  if (!termSearch_ || !maskSearch_) return kStatusOutOfMemory;
  // The rights go into the command's own FmtFileRef, so restrictToFormat() can narrow them without
  // touching the conversation's profile, which is const here.
  if (profile != nullptr) FmtFileRef::takeRights(*profile_, *profile);
  kind_ = RecordTextKind(file);
  owner_->file_ = file;
  owner_->formatFile_ = formatFile;
  owner_->rights_ = profile_.get();
  return index_->attach();
}

// Narrows the command to the fields the given format shows. The caller chooses the status for a
// missing format: C_BITMAP_SEARCH passes kStatusBadRequest, C_BITMAP_SELECT kStatusObjectMissing.
// It changes profile_, so attachDatabase() must have run.
Status SelectionCommand::restrictToFormat(uint32_t formatConversation, Status missing) {
  ConvObject* o = FindConversationObject(client(), formatConversation);
  if (o == nullptr || !o->isOpen() || o->type() != kConvTypeFormat) return missing;
  FmtFormat* format = static_cast<ProxyFORMAT*>(o)->format_;
  if (format == nullptr) return missing;
  // A negative field count is taken as 0, which keeps the unsigned loop below from running far out
  // of range.
  const uint32_t count =
      formatFile_->fieldCount() > 0 ? static_cast<uint32_t>(formatFile_->fieldCount()) : 0;
  if (profile_->fieldRights_.size() < count) profile_->fieldRights_.resize(count, 0);
  if (profile_->fieldCount_ < count) profile_->fieldCount_ = count;
  // Starts at 1, so with a count of 4 the fields 1, 2 and 3 are tested. The bit is added to the
  // rights already there, so a format can take fields away but not give any back.
  for (uint32_t field = 1; field < count; ++field) {
    if (!FormatShowsField(format, static_cast<int>(field))) profile_->fieldRights_[field] |= 2;
  }
  return kStatusOk;
}

// The setup must come first: it creates owner_ and settles resultMode_, recordLimit_ and kind_,
// which are handed on below.
Status SelectionCommand::prepare() {
  const Status status = isSearch() ? setupSearch() : setupSelect();
  if (status != kStatusOk) return status;
  owner_->resultMode_ = resultMode_;
  owner_->termLimit_ = recordLimit_;
  owner_->utf8Texts_ = kind_ == 0;
  if (isSearch()) {
    auto reporter = std::make_unique<SearchProgressMessage>(client(), conversation());
    reporter->setTermRules(formatFile_->rules_);
    // The total is the size of the input set, so it is counted after the setup has chosen inputA_
    // for the mode. Without an input set no total is given.
    if (inputA_ != nullptr)
      reporter->setTotal(RecordBitmap::countUpTo(inputA_, RecordBitmap::kNoRecord));
    setReporter(std::move(reporter));
  } else {
    setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
  }
  setProgress(0);
  return kStatusOk;
}

// Checks are made before anything is changed: the flags, then the bitmaps, the database, the
// format and the terms. The mode is applied last, because mode 0 already alters a bitmap.
Status SelectionCommand::setupSearch() {
  wire::SearchCommand request;
  const Status parsed =
      wire::ParseSearchCommand(message().data(), RequestLength(message()), &request);
  if (parsed != kStatusOk) return parsed;
  const bool mask = (request.flags & wire::kSearchMaskTerms) != 0;
  const bool hbm = request.hbm != 0;
  const bool hbmsrc = request.hbmsrc != 0;
  bool allowed = request.database != 0;
  // Modes 0 to 2 need a target bitmap (hbm), modes 3 and 4 refuse one. A source (hbmsrc) is
  // required in mode 0, optional in mode 4 and refused elsewhere. Mask terms are accepted in modes
  // 0 and 2.
  switch (request.mode) {
    case 0:
      allowed = allowed && hbm && hbmsrc;
      break;
    case 1:
      allowed = allowed && hbm && !hbmsrc && !mask;
      break;
    case 2:
      allowed = allowed && hbm && !hbmsrc;
      break;
    case 3:
      allowed = allowed && !hbm && !hbmsrc && !mask;
      break;
    case 4:
      allowed = allowed && !hbm && !mask;
      break;
    default:
      allowed = false;
      break;
  }
  if (mask) {
    allowed = allowed &&
              (request.flags & (wire::kSearchExactTerms | wire::kSearchOption1000)) == 0 &&
              request.field != wire::kSearchNoField && request.option1 == 0 && request.option2 == 0;
  }
  if (!allowed) return kStatusBadRequest;
  const bool expression = (request.flags & wire::kSearchExpression) != 0;
  // With an expression the first text is the expression itself, not a term: three texts make two
  // terms, and a single text makes none and is refused.
  const size_t termCount = request.texts.size() - (expression && !request.texts.empty() ? 1 : 0);
  if (termCount < 1) return kStatusBadRequest;

  ProxyBITMAP* target = hbm ? FindBitmapConversation(client(), request.hbm) : nullptr;
  if (hbm && (target == nullptr || target->bitmap() == nullptr)) {
    ClientLog(client()->logTag(), kLogMaskErrors, 0, "**ERROR**: C_BITMAP_SEARCH: invalid hbm");
    return kStatusBadRequest;
  }
  ProxyBITMAP* source = hbmsrc ? FindBitmapConversation(client(), request.hbmsrc) : nullptr;
  if (hbmsrc && (source == nullptr || source->bitmap() == nullptr)) {
    ClientLog(client()->logTag(), kLogMaskErrors, 0, "**ERROR**: C_BITMAP_SEARCH: invalid hbmsrc");
    return kStatusBadRequest;
  }
  RecordBitmap* input = nullptr;
  if (source != nullptr) {
    // With kSearchSourceItself the command works on the client's own source bitmap, so
    // settleRoot() removes the matched records from it; otherwise a copy is used and the source
    // stays as it was.
    input = (request.flags & wire::kSearchSourceItself) != 0
                ? RecordBitmap::addRef(source->bitmap())
                : NewCopy(source->bitmap());
    if (input == nullptr) return kStatusOutOfMemory;
  }
  // Stored at once, so that each return below leaves the release to the destructor.
  inputA_ = input;

  const ProxyLFCB* database = FindDataFileConversation(client(), request.database);
  const ProxyFMTFILE* formats = database != nullptr ? database->formatFile_ : nullptr;
  if (database == nullptr || database->dataFile_ == nullptr || formats == nullptr ||
      formats->formatFile() == nullptr) {
    return kStatusBadRequest;
  }
  Status status =
      attachDatabase(database->dataFile_, formats->formatFile(), formats->profile_.get());
  if (status != kStatusOk) return status;
  if (request.format != 0) {
    status = restrictToFormat(request.format, kStatusBadRequest);
    if (status != kStatusOk) return status;
  }

  // An expression gives the tree as the client wrote it; without one all terms are joined by one
  // operator, chosen by kSearchAllAnd.
  status = expression ? wire::ReadSearchExpression(request.texts.front(),
                                                   static_cast<uint32_t>(termCount), &nodes_)
                      : wire::CombineTerms(static_cast<uint32_t>(termCount),
                                           (request.flags & wire::kSearchAllAnd) != 0, &nodes_);
  if (status != kStatusOk) return status;
  std::vector<std::string> texts(request.texts.begin() + (expression ? 1 : 0), request.texts.end());
  status = buildSearchTerms(texts, request.flags, request.field, request.option1, request.option2,
                            request.utf8);
  if (status != kStatusOk) return status;

  // Mode 0 drops from the input what the target already holds, then adds matches to the target.
  // Mode 1 adds matches to the target with no input set. Mode 2 makes the target the input and has
  // no output set, so matches are removed from it: target {1,2,3} with matches {2,5} ends as
  // {1,3}. Modes 3 and 4 send previews.
  switch (request.mode) {
    case 0:
      status = RecordBitmap::andWith(inputA_, target->bitmap(), true);
      outputB_ = RecordBitmap::addRef(target->bitmap());
      break;
    case 1:
      outputB_ = RecordBitmap::addRef(target->bitmap());
      break;
    case 2:
      RecordBitmap::release(inputA_);
      inputA_ = RecordBitmap::addRef(target->bitmap());
      break;
    case 3:
      resultMode_ = 1;
      break;
    default:
      resultMode_ = 2;
      // Mode 4 has no target, so it gets an empty set of its own, which also becomes result_
      // below.
      outputB_ = RecordBitmap::create();
      if (outputB_ == nullptr) status = kStatusOutOfMemory;
      break;
  }
  if (status != kStatusOk) return status;
  result_ = RecordBitmap::addRef(target != nullptr ? target->bitmap() : outputB_);
  suppressResult_ = (request.flags & wire::kSearchNoResult) != 0;
  utf8_ = request.utf8;
  return kStatusOk;
}

// Turns the texts into terms_, one for each text and in the same order, because the nodes refer to
// terms by index. Needs nodes_, kind_ and formatFile_ to be set. The flags, field and options
// apply to all terms alike.
Status SelectionCommand::buildSearchTerms(const std::vector<std::string>& texts, uint32_t flags,
                                          int16_t field, int16_t option1, int16_t option2,
                                          bool utf8) {
  uint32_t termOptions = 0;
  if ((flags & wire::kSearchMaskTerms) != 0) termOptions |= wire::kTermMask;
  if ((flags & wire::kSearchExactTerms) != 0) termOptions |= wire::kTermExact;
  if ((flags & wire::kSearchOption1000) != 0) termOptions |= wire::kTermOption1000;
  if (field == wire::kSearchAnyFieldAtAll) termOptions |= wire::kTermAnyFieldAtAll;
  // Which terms stand inside a phrase group: only there are gaps read.
  std::vector<bool> inPhrase(texts.size(), false);
  for (const wire::SelectionNode& node : nodes_) {
    if (node.kind != wire::kNodeLeaf || node.termIndex == wire::kNodeNoTerm || node.phraseCount < 2)
      continue;
    // A leaf with termIndex 1 and phraseCount 3 marks the terms 1, 2 and 3.
    for (uint32_t t = 0; t < node.phraseCount; ++t) inPhrase[node.termIndex + t] = true;
  }
  try {
    terms_.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      SearchTerm& term = terms_[i];
      term.flags = termOptions;
      term.field = static_cast<uint16_t>(
          field == wire::kSearchAnyIndexedField ? kTermAnyIndexedField : field);
      term.option1 = option1;
      term.option2 = option2;
      // Outside a phrase a text that looks like a gap is searched as an ordinary word.
      if (inPhrase[i] && ReadGapText(texts[i], &term)) continue;
      if (term.isMask()) {
        const std::string mask = MaskTextInDatabaseKind(texts[i], utf8, kind_);
        // Measured after the conversion, since the text's length may differ in the database's
        // encoding.
        if (mask.size() >= kMaskTextLimit) return kStatusMaskTooLong;
        if (mask.empty()) return kStatusDamagedFormat;
        term.first = CutTermText(mask);
        continue;
      }
      term.first = CutTermText(TextInDatabaseKind(texts[i], utf8, kind_));
      // A word, also one of a phrase, may be a prefix, a pattern or a
      // range: it takes every index term that matches.
      if (!SetSearchKeys(formatFile_->rules_, term.first, kind_, &term))
        return kStatusDamagedFormat;
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

Status SelectionCommand::setupSelect() {
  wire::SelectCommand request;
  // The database number is read straight from the message before parsing, so a missing database is
  // answered with kStatusObjectMissing even when the rest of the message is malformed. The read
  // relies on the message having at least its fixed length.
  const ProxyLFCB* database =
      FindDataFileConversation(client(), getLe32(message().data() + wire::kSelectDatabaseOffset));
  const ProxyFMTFILE* formats = database != nullptr ? database->formatFile_ : nullptr;
  if (database == nullptr || database->dataFile_ == nullptr || formats == nullptr ||
      formats->formatFile() == nullptr) {
    ClientLog(client()->logTag(), kLogMaskErrors, 0,
              "**ERROR**: hFIL does not represent a database or it does not have a format file.");
    return kStatusObjectMissing;
  }
  const Status parsed =
      wire::ParseSelectCommand(message().data(), RequestLength(message()), &request);
  if (parsed != kStatusOk) return parsed;
  const bool firstIsMask = (request.terms.front().flags & wire::kTermMask) != 0;
  ProxyBITMAP* hb1 = request.hb1 != 0 ? FindBitmapConversation(client(), request.hb1) : nullptr;
  // hb1 may be left out unless the first term is a mask; a number that is given must lead to a
  // conversation with a bitmap.
  if ((request.hb1 == 0 && firstIsMask) ||
      (request.hb1 != 0 && (hb1 == nullptr || hb1->bitmap() == nullptr))) {
    ClientLog(client()->logTag(), kLogMaskErrors, 0, "**ERROR**: C_BITMAP_SELECT: invalid hb1");
    return kStatusObjectMissing;
  }
  ProxyBITMAP* hb2 = request.hb2 != 0 ? FindBitmapConversation(client(), request.hb2) : nullptr;
  // At least one of the two bitmaps is needed, except in result mode 1, which sends terms and has
  // no set to fill.
  if ((request.hb1 == 0 && request.hb2 == 0 &&
       (request.selectFlags & wire::kSelectResultMode1) == 0) ||
      (request.hb2 != 0 && (hb2 == nullptr || hb2->bitmap() == nullptr))) {
    ClientLog(client()->logTag(), kLogMaskErrors, 0, "**ERROR**: C_BITMAP_SELECT: invalid hb2");
    return kStatusObjectMissing;
  }
  // The later test wins, so with both flags set the limit is 1.
  if ((request.selectFlags & wire::kSelectLimit200) != 0) recordLimit_ = kLimitOfFlag200;
  if ((request.selectFlags & wire::kSelectLimit1) != 0) recordLimit_ = 1;
  inputA_ = hb1 != nullptr ? RecordBitmap::addRef(hb1->bitmap()) : nullptr;
  outputB_ = hb2 != nullptr ? RecordBitmap::addRef(hb2->bitmap()) : nullptr;
  Status status =
      attachDatabase(database->dataFile_, formats->formatFile(), formats->profile_.get());
  if (status != kStatusOk) return status;
  if (request.format != 0) {
    status = restrictToFormat(request.format, kStatusObjectMissing);
    if (status != kStatusOk) return status;
  }

  try {
    nodes_ = std::move(request.nodes);
    // A request without a tree means its first term alone, so a single leaf for term 0 is made. It
    // goes through the same validation as a tree from the client.
    if (nodes_.empty()) {
      wire::SelectionNode leaf;
      leaf.termIndex = 0;
      nodes_.push_back(leaf);
      status = wire::ValidateSelectionNodes(&nodes_, 1);
      if (status != kStatusOk) return status;
    }
    terms_.resize(request.terms.size());
    for (size_t i = 0; i < request.terms.size(); ++i) {
      const wire::SelectTerm& from = request.terms[i];
      SearchTerm& term = terms_[i];
      term.flags = from.flags;
      term.field = from.field;
      term.option1 = from.option1;
      term.option2 = from.option2;
      term.first = CutTermText(from.first);
      // Without the upper-bound flag the second text is dropped, whatever the message carried
      // there.
      term.second =
          (from.flags & wire::kTermUpperBound) != 0 ? PadUpperBound(CutTermText(from.second)) : "";
      SetTermNumbers(&term);
      // The client sends word terms in their index form already.
      if (!term.isGap() && !term.isMask()) {
        term.key = term.first;
        term.secondKey = term.second;
      }
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // Here too the later test wins: with both flags set the result mode is 2.
  if ((request.selectFlags & wire::kSelectResultMode1) != 0) resultMode_ = 1;
  if ((request.selectFlags & wire::kSelectResultMode2) != 0) resultMode_ = 2;
  // With hb1 alone the client gets back the input set, from which settleRoot() has removed the
  // matches.
  result_ = RecordBitmap::addRef(outputB_ != nullptr ? outputB_ : inputA_);
  utf8_ = (getLe16(message().data() + wire::kFlagsOffset) & wire::kFlagUtf8) != 0;
  return kStatusOk;
}

Status SelectionCommand::step() {
  // Tested on each step, because a rebuild that renumbers records may begin between two steps and
  // would make the collected record numbers meaningless.
  if ((file_->fileFlags_ & kFileRebuildRenumbers) != 0) return kStatusRebuildRunning;
  return resultMode_ != 0 ? previewStep() : evaluateNode();
}

norvane::SearchTerm SelectionCommand::storageTerm(const SearchTerm& term) const {
  return StorageTermOf(term);
}

// A word or mask leaf: its set is made by the term search (every index
// term that matches) or the mask selection (every record whose text
// matches), either of which may span slices.
Status SelectionCommand::termSet(const SearchTerm& term, RecordBitmap** set) {
  // Set up once per leaf. When the search stops early its status is returned with leafStarted_
  // still true, so the next step continues the same search instead of starting over.
  if (!leafStarted_) {
    leafSet_ = RecordBitmap::create();
    if (leafSet_ == nullptr) return kStatusOutOfMemory;
    if (term.isMask()) {
      // A mask selection needs a set of records to go through: a copy of the input set, which
      // leaves inputA_ whole for settleRoot(), or otherwise the live records of the file.
      maskInput_ = inputA_ != nullptr ? NewCopy(inputA_) : RecordBitmap::create();
      if (maskInput_ == nullptr) return kStatusOutOfMemory;
      if (inputA_ == nullptr) {
        const Status status = BasesetLoad(&file_->baseset_, maskInput_);
        if (status != kStatusOk) return status;
      }
      maskSearch_->init(storageTerm(term), maskInput_, leafSet_);
    } else {
      // No input set is passed for a word, so the set may hold records outside inputA_;
      // settleRoot() cuts them off at the end.
      termSearch_->init(storageTerm(term), nullptr, leafSet_);
    }
    leafStarted_ = true;
  }
  const Status status =
      term.isMask() ? maskSearch_->PerformMaskSelection() : termSearch_->perform();
  if (status != kStatusOk) return status;
  // The leaf is complete: its set passes to the caller, and the members are cleared so that the
  // next leaf starts afresh and the destructor does not release the set twice.
  leafStarted_ = false;
  RecordBitmap::release(maskInput_);
  maskInput_ = nullptr;
  *set = leafSet_;
  leafSet_ = nullptr;
  return kStatusOk;
}

// Same pattern as termSet(), but phrase_ works through phraseCount terms in a row, beginning at
// the node's termIndex.
Status SelectionCommand::phraseSet(const wire::SelectionNode& node, RecordBitmap** set) {
  if (!leafStarted_) {
    leafSet_ = RecordBitmap::create();
    RecordBitmap* in = inputA_ != nullptr ? NewCopy(inputA_) : nullptr;
    if (leafSet_ == nullptr || (inputA_ != nullptr && in == nullptr)) {
      RecordBitmap::release(in);
      return kStatusOutOfMemory;
    }
    phrase_.start(&terms_[node.termIndex], node.phraseCount, in, leafSet_);
    // Drops the reference that NewCopy() returned; the set lives on only if start() has taken one
    // of its own.
    RecordBitmap::release(in);
    leafStarted_ = true;
  }
  // Built anew on each step from the command's members, so no context is kept between slices.
  PhraseContext context;
  context.file = file_;
  context.index = &index_->index();
  context.rules = formatFile_->rules_;
  context.kind = kind_;
  context.formatFile = formatFile_;
  context.profile = profile_.get();
  Client* owner = client();
  context.sliceUsedUp = [owner] { return TimeSliceExpired(owner); };
  const Status status = phrase_.step(context);
  if (status != kStatusOk) return status;
  leafStarted_ = false;
  *set = leafSet_;
  leafSet_ = nullptr;
  return kStatusOk;
}

// Tries the cases in order: a phrase of two or more terms, a leaf without a term, a gap, then a
// single word or mask. On success the caller owns the set.
Status SelectionCommand::leafSet(const wire::SelectionNode& node, RecordBitmap** set) {
  if (node.termIndex != wire::kNodeNoTerm && node.phraseCount >= 2) return phraseSet(node, set);
  *set = RecordBitmap::create();
  if (*set == nullptr) return kStatusOutOfMemory;
  if (node.termIndex == wire::kNodeNoTerm) {
    // Every record: those of the input set, or the live ones.
    return inputA_ != nullptr ? RecordBitmap::copyFrom(*set, inputA_)
                              : BasesetLoad(&file_->baseset_, *set);
  }
  const SearchTerm& term = terms_[node.termIndex];
  if (term.isGap()) return kStatusOk;  // a gap alone matches no record
  // The empty set made above is of no use to a word or mask: termSet() keeps its own in leafSet_,
  // where it outlasts the slice.
  RecordBitmap::release(*set);
  *set = nullptr;
  return termSet(term, set);
}

// For the nodes A, B, And the first two steps push the sets of A and B; the third pops B and cuts
// A down to the common records, leaving one set on the stack. nodeIndex_ advances only on success,
// so an unfinished leaf is taken up again.
Status SelectionCommand::evaluateNode() {
  if (nodeIndex_ >= nodes_.size()) return settleRoot();
  const wire::SelectionNode& node = nodes_[nodeIndex_];
  if (node.kind == wire::kNodeLeaf) {
    RecordBitmap* set = nullptr;
    const Status status = leafSet(node, &set);
    if (status != kStatusOk) return status;
    try {
      // Until the push succeeds the set belongs to this function, so it is released here if the
      // stack cannot grow.
      stack_.push_back(set);
    } catch (const std::bad_alloc&) {
      RecordBitmap::release(set);
      return kStatusOutOfMemory;
    }
    setProgress(++leavesDone_);
  } else {
    // The validated tree guarantees two operands for every operator.
    RecordBitmap* right = stack_.back();
    stack_.pop_back();
    RecordBitmap* left = stack_.back();
    Status status = kStatusOk;
    // The result replaces the left operand in place. The remaining operator keeps the left records
    // that are not in the right set, so there the order of operands matters.
    if (node.kind == wire::kNodeAnd)
      status = RecordBitmap::andWith(left, right, false);
    else if (node.kind == wire::kNodeOr)
      status = RecordBitmap::orWith(left, right);
    else
      status = RecordBitmap::andWith(left, right, true);
    // Already off the stack, so it must be released before the status is looked at; the left set
    // stays on the stack for the destructor.
    RecordBitmap::release(right);
    if (status != kStatusOk) return status;
  }
  ++nodeIndex_;
  return kStatusOk;
}

// The records of the input set that satisfy the tree move into the output
// set; without an input set the matching records are added to the output.
Status SelectionCommand::settleRoot() {
  RecordBitmap* matched = stack_.back();
  // With input {1,2,3}, matches {2,5} and output {9}, the matches are first cut to {2}, the output
  // becomes {2,9}, and the input is left with {1,3}. The cut has to come first, or record 5 would
  // reach the output without being in the input.
  Status status = inputA_ != nullptr ? RecordBitmap::andWith(matched, inputA_, false) : kStatusOk;
  // Without an input set the matched set is not read again: an empty
  // output set may take its words rather than copy them.
  if (status == kStatusOk && outputB_ != nullptr) {
    status = inputA_ != nullptr ? RecordBitmap::orWith(outputB_, matched)
                                : RecordBitmap::orTaking(outputB_, matched);
  }
  if (status == kStatusOk && inputA_ != nullptr)
    status = RecordBitmap::andWith(inputA_, matched, true);
  if (status != kStatusOk) return status;
  return finish();
}

// Called through Owner::preview() while the term search runs. The item's kind carries the field
// number and its value the count.
void SelectionCommand::sendPreview(uint16_t field, const uint8_t* key, uint32_t length,
                                   uint32_t count) {
  wire::PreviewItem item;
  item.conversation = conversation();
  item.kind = field;
  item.value = count;
  if (isSearch()) {
    // From the index form into the client's encoding.
    char text[kPreviewTextLimit + 1];
    // The length returned is used for the text, so the buffer need not end in a zero. Kind 0 asks
    // for UTF-8 and 3 for Windows-1252.
    const size_t n = TermKeyToText(text, sizeof text, kNoField, key, static_cast<int>(length),
                                   formatFile_->rules_, utf8_ ? 0 : 3);
    item.text.assign(text, n);
  } else {
    // C_BITMAP_SELECT clients work with terms in index form, so the key goes out as it is.
    item.text.assign(reinterpret_cast<const char*>(key), length);
  }
  std::vector<uint8_t> reply = wire::BuildPreviewItem(item, utf8_);
  SendBuilt(client(), std::move(reply));
}

// Result modes 1 and 2: the term search of each word leaf reports its
// matching terms; after every record-limit reports the command pauses
// until the client resumes it. A mask leaf ends the evaluation.
Status SelectionCommand::previewStep() {
  while (nodeIndex_ < nodes_.size()) {
    const wire::SelectionNode& node = nodes_[nodeIndex_];
    const bool singleTerm =
        node.kind == wire::kNodeLeaf && node.termIndex != wire::kNodeNoTerm && node.phraseCount < 2;
    if (singleTerm && terms_[node.termIndex].isMask()) return finish();
    // Operators, phrases, gaps and leaves without a term have no term list to report, so they are
    // passed over within the same step.
    if (!singleTerm || terms_[node.termIndex].isGap()) {
      ++nodeIndex_;
      continue;
    }
    if (!leafStarted_) {
      // Mode 2 counts a term's records within the input set in a scratch
      // set of its own.
      leafSet_ = RecordBitmap::create();
      if (leafSet_ == nullptr) return kStatusOutOfMemory;
      // Unlike termSet(), this passes the input set to the search itself, because the counts are
      // sent at once and settleRoot() is not reached.
      termSearch_->init(storageTerm(terms_[node.termIndex]), inputA_, leafSet_);
      leafStarted_ = true;
    }
    const Status status = termSearch_->perform();
    if (status == kStatusTermListLimit) {
      // The count starts again from zero for the next batch, while leafStarted_ stays true so that
      // the search goes on behind the last term reported.
      owner_->reportedTerms_ = 0;
      pause();
      return kStatusOk;
    }
    if (status != kStatusOk) return status;
    leafStarted_ = false;
    // The records collected for the term are thrown away; the previews already sent are the whole
    // result.
    RecordBitmap::release(leafSet_);
    leafSet_ = nullptr;
    setProgress(++leavesDone_);
    ++nodeIndex_;
    return kStatusOk;
  }
  return finish();
}

// The last progress goes out before the final bitmap. Previews and searches with kSearchNoResult
// end with kStatusNothingToDo and send no bitmap, though settleRoot() has by then updated the sets
// in result mode 0.
Status SelectionCommand::finish() {
  setProgress(kProgressFinished);
  reportProgress();
  if (resultMode_ != 0 || suppressResult_) return kStatusNothingToDo;
  const Status sent =
      SendBitmap(client(), conversation(), result_, false, wire::S_FINAL_BITMAP_DATA);
  if (sent != kStatusOk) return sent;
  // Set only after the bitmap was sent, so a failed send is returned as a status with no final
  // reply marked.
  markFinalReplySent();
  return kStatusOk;
}

namespace {

// Serves both commands; the object tells them apart by the number in its row. Returns an empty
// pointer when memory runs out.
std::unique_ptr<LongQueuedCommand> CreateSelection(Client& client,
                                                   const TableDescriptor& descriptor,
                                                   MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) SelectionCommand(&client, &descriptor, std::move(message)));
}

CommandRow SelectionRow(uint16_t number, const char* name, uint32_t minLength) {
  return LongCommandRow(number, name, minLength, kActsForOwn, kRefersOwn, CreateSelection);
}

}  // namespace

// Registers both rows once; the unlocked flag makes repeated calls harmless but not simultaneous
// ones.
void RegisterSelectionCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // C_BITMAP_SEARCH's text area is checked by its setup, which answers a
  // message whose last byte is not 0 with S_FAIL 243; C_BITMAP_SELECT's
  // lengths and counts are bounded by its parser (S_FAIL 34).
  const CommandRow rows[] = {
      SelectionRow(wire::C_BITMAP_SELECT, "C_BITMAP_SELECT",
                   static_cast<uint32_t>(wire::kSelectFixedLength)),
      SelectionRow(wire::C_BITMAP_SEARCH, "C_BITMAP_SEARCH",
                   static_cast<uint32_t>(wire::kSearchTextsOffset)),
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
