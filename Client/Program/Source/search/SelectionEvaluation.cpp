// RunSelection: the kinds evaluated in the client (another window's
// selection, record positions, tags, private kept lists) and the hand-over
// of every other kind to the server's C_BITMAP_SELECT.
#include "Client/Program/Source/search/SelectionEvaluation.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/KeptTermScan.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Platform/core/Window.h"

namespace norvane::selection {

namespace {

// Kinds that have no terms to list.
constexpr uint32_t kUnlistedKinds =
    kConditionPositions | kConditionTags | kConditionRelational | kConditionFromWindow;

// A plain int without locking, so it is to be raised, lowered and read on the UI thread alone.
// Nested searches add up, and the count returns to 0 only when the outermost has left its scope.
int g_localKeptSearches = 0;

// Raises the count of running private kept searches for its scope.
class LocalKeptSearch {
 public:
  LocalKeptSearch() { ++g_localKeptSearches; }
  ~LocalKeptSearch() { --g_localKeptSearches; }
  // A copy would lower the count in its destructor without having raised it, so copying is ruled
  // out.
  LocalKeptSearch(const LocalKeptSearch&) = delete;
  LocalKeptSearch& operator=(const LocalKeptSearch&) = delete;
};

// A walk asks the progress display whether its user cancelled.
class ProgressStopCheck final : public StopCheck {
 public:
  explicit ProgressStopCheck(ProgressDisplay* display) : display_(display) {}
  // Either answer stops the walk: a positive result from report, or the cancelled state, which is
  // asked only when report gave none.
  bool shouldStop() override { return display_->report(0) > 0 || display_->isCancelled() != 0; }

 private:
  ProgressDisplay* display_;
};

// The answer of a server selection with both bitmaps: the found set the
// server sent, and the pool without it, as the server left its own copy.
class PoolAndFoundReceiver final : public ServerSink {
 public:
  PoolAndFoundReceiver(BMCB* pool, BMCB* found) : pool_(pool), found_(found) {}
  int receive(const void* data, std::size_t length) override {
    // The found set is filled first. If that fails, the pool is left untouched and the status goes
    // back to the request.
    const int status = BitmapReceiver(found_).receive(data, length);
    if (status != 0) return status;
    // Masks with the whole found set, not just the records that came in now. Records found earlier
    // are then taken out as well, which changes nothing if they had already left the pool.
    return StatusCode(BMCB::maskWith(pool_, found_, true));
  }

 private:
  BMCB* pool_;
  BMCB* found_;
};

// With kConditionUnique the source is the bitmap carried in the search itself and no window is
// asked. Otherwise the other window must still exist and answer with a bitmap; a null answer ends
// in kStatusNothingToDo.
Status SelectFromWindow(const SearchSpec& spec, BMCB* pool, BMCB* found) {
  BMCB* source = nullptr;
  if ((spec.conditions[0].flags & kConditionUnique) != 0) {
    source = spec.withinBitmap;
  } else if (spec.otherWindow != 0 && IsWindow(spec.otherWindow)) {
    // SendMessage returns only when the window has answered. The answer is a bare pointer, so it
    // is valid only within this process; the bitmap stays the window's and is not released here.
    source = reinterpret_cast<BMCB*>(SendMessage(spec.otherWindow, kRecordSelectionBitmap, 0, 0));
  }
  if (source == nullptr) return kStatusNothingToDo;
  return MergeMatches(pool, found, source);
}

Status SelectTagged(const SearchSpec& spec, LFCB* database, BMCB* pool, BMCB* found,
                    StopCheck* check) {
  if (database == nullptr || database->conversation == nullptr) return kStatusNothingToDo;
  // Field 0 picks the black tags, any other field value the red ones.
  const int colour =
      spec.conditions[0].field == 0 ? ROpenDataFile::kTagBlack : ROpenDataFile::kTagRed;
  auto* tags = static_cast<IDESC*>(database->conversation->tags[colour].cursor);
  // No tag tree means that nothing is tagged: the search succeeds with no matches, unlike a
  // missing database above, which gives kStatusNothingToDo.
  if (tags == nullptr || tags->file() == nullptr) return kStatusOk;
  return BMCB::readKeys(found, pool, tags->file(), tags->root(), tags->keyWidth(), 0, check, false);
}

// One matching kept term in a listing with counts: its records within the
// pool, counted in the found bitmap and put back.
Status CountKeptTerm(LLFCB* file, TreeAddress records, const uint8_t* term, uint32_t length,
                     BMCB* pool, BMCB* found, TermCallback callback, void* data, StopCheck* check,
                     bool* ended) {
  // An overlong term is passed over with an OK status, so the listing goes on with the next one.
  if (length > kMaxTermKeyBytes) return kStatusOk;
  // The found bitmap is scratch space here. With pool {1,2,3,4} and a term kept for {2,4,9},
  // readKeys moves {2,4} into found, the count is 2, and the union makes the pool {1,2,3,4} again.
  // Without the union the next term would be counted against {1,3} only. Whatever found held
  // before the listing is lost.
  BMCB::clear(found, true);
  Status status = BMCB::readKeys(found, pool, file, records, kKeptListKind, 0, check, false);
  if (status != kStatusOk) return status;
  const uint32_t count = BMCB::countUpTo(found, BMCB::kNoRecord);
  if (count == 0) return kStatusOk;
  status = BMCB::unionWith(pool, found);
  if (status != kStatusOk) return status;
  // The callback's 0 is passed on through ended rather than as a status, so a listing its user
  // cuts short still counts as a success.
  if (callback != nullptr && callback(0, term, length, count, data) == 0) *ended = true;
  return kStatusOk;
}

// Walks the private kept terms that fit the search and handles each by mode: its records are
// merged into the bitmaps, counted, or only its name is reported. No private lists at all is a
// success without matches, which lets RunSelection go on to the shared lists.
Status SelectPrivateKept(int mode, const SearchSpec& spec, LFCB* database, LLFCB* file, BMCB* pool,
                         BMCB* found, TermCallback callback, void* data, StopCheck* check) {
  if (database == nullptr || database->conversation == nullptr || file == nullptr ||
      database->conversation->keepRoot.offsetByte == kAddressNone) {
    return kStatusOk;
  }
  // Declared before the scan is created, so the count covers the whole walk and drops on each
  // return below.
  const LocalKeptSearch running;
  KeptTermScan* scan = KeptTermScan::create(file, &spec, database->conversation->keepRoot, check);
  if (scan == nullptr) return kStatusOutOfMemory;
  const bool unique = (spec.conditions[0].flags & kConditionUnique) != 0;
  Status status = kStatusOk;
  bool ended = false;
  while (!ended) {
    uint32_t header = 0;
    const uint8_t* term = nullptr;
    uint32_t length = 0;
    TreeAddress records;
    status = KeptTermScan::next(scan, &header, &term, &length, &records);
    if (status != kStatusOk) break;
    if (mode == kSelectRecords) {
      // Pool and found set carry over from term to term, so the found set gathers the union of the
      // records of the matching terms.
      status = BMCB::readKeys(found, pool, file, records, kKeptListKind, 0, check, unique);
    } else if (mode == kListTermsCounted && found != nullptr) {
      // The term is copied: reading its records moves the file's blocks.
      uint8_t copy[kMaxKeptScanTerm];
      std::memcpy(copy, term, std::min<uint32_t>(length, kMaxKeptScanTerm));
      status =
          CountKeptTerm(file, records, copy, length, pool, found, callback, data, check, &ended);
    } else if (callback != nullptr && callback(0, term, length, 0, data) == 0) {
      ended = true;
    }
    if (status != kStatusOk) break;
  }
  // Errors, a cancel and the normal end all leave the loop by break or ended, so the scan is
  // destroyed here in each case.
  KeptTermScan::destroy(&scan);
  // Running out of terms is how a full walk ends, so that status becomes OK; others pass through
  // unchanged.
  return status == kStatusNoFurtherIndexEntry ? kStatusOk : status;
}

}  // namespace

int RunningLocalKeptSearches() { return g_localKeptSearches; }

// Keeps a reference to the search, not a copy, so the caller's SearchSpec must outlive this
// object. The two texts are copied out.
SpecSelectionSearch::SpecSelectionSearch(const SearchSpec& spec) : spec_(spec) {
  const SearchCondition& first = spec.conditions[0];
  // A field-data text runs on past the lower key's room.
  const size_t lowRoom =
      (first.flags & kConditionFieldData) != 0 ? kConditionDataTextSize : kMaxTermKeyBytes;
  const char* low = reinterpret_cast<const char*>(first.low());
  // strnlen stops at the first zero byte or at the end of the room, so a key that fills its room
  // needs no terminator.
  first_.assign(low, strnlen(low, lowRoom));
  // The extra text stays empty for field data even if the range flag is set.
  if ((first.flags & kConditionRange) != 0 && (first.flags & kConditionFieldData) == 0) {
    const char* high = reinterpret_cast<const char*>(first.high());
    second_.assign(high, strnlen(high, kMaxTermKeyBytes));
  }
}

std::uint32_t SpecSelectionSearch::flags() const { return spec_.conditions[0].flags; }
std::uint16_t SpecSelectionSearch::valueA() const {
  // A negative field keeps its bit pattern: -1 goes out as 65535.
  return static_cast<std::uint16_t>(spec_.conditions[0].field);
}
std::uint16_t SpecSelectionSearch::valueB() const {
  return static_cast<std::uint16_t>(spec_.conditions[0].fuzziness);
}
std::uint16_t SpecSelectionSearch::valueC() const {
  return static_cast<std::uint16_t>(spec_.conditions[0].fuzzSkip);
}

std::size_t SpecSelectionSearch::writeOptionBlock(std::uint8_t* destination) const {
  const int32_t size = SearchSpec::writeProgramBlock(spec_, destination);
  // A negative size cast to size_t would become a huge length, so it is given as 0.
  // StartServerSelection looks for a refused program before this is used.
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// With pool {1,2,3} and source {2,3,5}, both bitmaps give pool {1} and add {2,3} to found; 5 was
// no candidate and is left out. A found set alone takes 2, 3 and 5.
Status MergeMatches(BMCB* pool, BMCB* found, const BMCB* source) {
  if (pool != nullptr && found != nullptr) return BMCB::moveMasked(found, pool, source);
  if (pool != nullptr) return BMCB::maskWith(pool, source, true);
  if (found != nullptr) return BMCB::unionWith(found, source);
  return kStatusOk;
}

Status StartServerSelection(RSELECTION** out, int mode, const SearchSpec& spec, LFCB* database,
                            BMCB* pool, BMCB* found, TermCallback callback, void* callbackData,
                            ProgressDisplay* progress, IRConv* formatConversation) {
  *out = nullptr;
  // A term list goes one key a request (StartTermListSelection); a
  // program the engine would refuse is never sent.
  if (spec.termList != nullptr || SearchSpec::writeProgramBlock(spec, nullptr) == kProgramRefused)
    return kStatusNotQueued;
  // Lives only until this function returns, so the request must take what it needs from it while
  // it is being started.
  const SpecSelectionSearch search(spec);
  return StartServerSearch(out, mode, search, database, pool, found, callback, callbackData,
                           progress, formatConversation);
}

Status StartServerSearch(RSELECTION** out, int mode, const SelectionSearch& search, LFCB* database,
                         BMCB* pool, BMCB* found, TermCallback callback, void* callbackData,
                         ProgressDisplay* progress, IRConv* formatConversation) {
  *out = nullptr;
  if (database == nullptr || database->conversation == nullptr) return kStatusOutOfMemory;
  // Selecting records needs a bitmap to put the answer in. The listing modes may run without one,
  // since their results go to the callback.
  if (pool == nullptr && found == nullptr && mode == kSelectRecords) return kStatusNothingToDo;
  ROpenDataFile* file = database->conversation;
  IRServer* server = file->server();
  if (server == nullptr) return kStatusOutOfMemory;
  // Tying must come before the check below, which looks at the server copies.
  BMCB::tieToDatabase(pool, file);
  BMCB::tieToDatabase(found, file);
  // A bitmap that could not be sent to the server would go as none, and the
  // server would then search every record (or answer into no set).
  const auto onServer = [server](const BMCB* bitmap) {
    // A null bitmap passes, because leaving one out is the caller's choice; only a bitmap that was
    // given but has no copy on this server is refused.
    return bitmap == nullptr ||
           (bitmap->serverCopy() != nullptr && bitmap->serverCopy()->server() == server);
  };
  if (!onServer(pool) || !onServer(found)) return kStatusNotQueued;
  ServerSink* receiver = nullptr;
  if (pool != nullptr && found != nullptr) {
    receiver = new PoolAndFoundReceiver(pool, found);
  } else {
    // With a pool alone, the answer is written back into the pool itself.
    receiver = new BitmapReceiver(found != nullptr ? found : pool);
  }
  if (receiver == nullptr) return kStatusOutOfMemory;
  const Status started = RSELECTION::start(out, receiver, mode, search, file, formatConversation,
                                           pool != nullptr ? pool->serverCopy() : nullptr,
                                           found != nullptr ? found->serverCopy() : nullptr,
                                           callback, callbackData, progress);
  // The request holds its own use of the receiver.
  receiver->release();
  return started;
}

Status RunSelection(IRConv** out, int mode, SearchSpec* spec, Scan* records, LFCB* database,
                    LLFCB* localFile, Format* format, BMCB* pool, BMCB* found,
                    TermCallback callback, void* callbackData, ProgressDisplay* progress) {
  *out = nullptr;
  // Condition 0 alone decides the kind. The flags are tested in a fixed order and the first that
  // fits wins; only the private kept lists can go on to a further search.
  const uint32_t flags = spec->conditions[0].flags;
  if (mode != kSelectRecords && (flags & kUnlistedKinds) != 0) return kStatusOk;
  // An empty pool has no candidates left, so nothing can match. A null pool is different: it means
  // no restriction, and matches are just added to the found set.
  if (mode == kSelectRecords && pool != nullptr && BMCB::isEmpty(pool)) return kStatusOk;
  ProgressStopCheck progressCheck(progress);
  // Without a progress display the walks get no stop check, so the null display inside
  // progressCheck is never asked.
  StopCheck* check = progress != nullptr ? &progressCheck : nullptr;

  if ((flags & kConditionFromWindow) != 0) return SelectFromWindow(*spec, pool, found);
  if ((flags & kConditionPositions) != 0) {
    if (records == nullptr) return kStatusNothingToDo;
    // Without the range flag the range is a single position: first 5 gives 5 to 5.
    const int32_t last = (flags & kConditionRange) != 0 ? spec->lastPosition : spec->firstPosition;
    return Scan::moveRange(found, pool, records, spec->firstPosition, last);
  }
  if ((flags & kConditionTags) != 0) return SelectTagged(*spec, database, pool, found, check);
  if ((flags & kConditionPrivateKept) != 0) {
    const Status status = SelectPrivateKept(mode, *spec, database, localFile, pool, found, callback,
                                            callbackData, check);
    // When the shared lists are wanted too, the server search below carries on with the same
    // bitmaps, after the private matches have been merged into them.
    if (status != kStatusOk || (flags & kConditionSharedKept) == 0) return status;
  }

  if (progress != nullptr) progress->setFormatFile(Format::getFormatFile(format));
  if (database == nullptr || database->conversation == nullptr) return kStatusOutOfMemory;
  if ((flags & kConditionRelational) != 0)
    return StartRelationalSelection(out, *spec, database, format, pool, found, progress);
  // In a listing mode a search with a term list goes on to StartServerSelection, which turns it
  // down with kStatusNotQueued.
  if (spec->termList != nullptr && mode == kSelectRecords)
    return StartTermListSelection(out, *spec, database, localFile, format, pool, found, progress);
  // A pointer to RSELECTION* does not convert to IRConv**, so the request is taken in a local and
  // then handed over as its base.
  RSELECTION* request = nullptr;
  const Status status =
      StartServerSelection(&request, mode, *spec, database, pool, found, callback, callbackData,
                           progress, format != nullptr ? format->formatConversation() : nullptr);
  *out = request;
  return status;
}

Status RunSelectionSync(int mode, SearchSpec* spec, Scan* records, LFCB* database, LLFCB* localFile,
                        Format* format, BMCB* pool, BMCB* found, TermCallback callback,
                        void* callbackData, ProgressDisplay* progress) {
  if (database == nullptr) return kStatusObjectMissing;
  IRConv* conversation = nullptr;
  const Status started = RunSelection(&conversation, mode, spec, records, database, localFile,
                                      format, pool, found, callback, callbackData, progress);
  // OK without a conversation means the client has already done the work. A conversation that
  // comes with a failed status still carries one use, which is given back here.
  if (started != kStatusOk || conversation == nullptr) {
    if (conversation != nullptr) conversation->Release();
    return started;
  }
  // The conversation is released only after the wait has returned, since the wait works on it.
  const Status result = WaitForConversation(conversation, progress);
  conversation->Release();
  return result;
}

}  // namespace norvane::selection
