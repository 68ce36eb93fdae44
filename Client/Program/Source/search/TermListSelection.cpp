// A search limited to the terms of its list: the keys a user marked in the
// index preview. Each key is sent in the engine's single-term mode, one
// request after another on the same pool and found set; the private kept
// lists are searched in the client.

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/search/StringList.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Engine/storage/shared/TermKeys.h"

namespace norvane::selection {

namespace {

// The phase put into each status this selection sets, whether pending, done or failed.
constexpr uint32_t kTermListPhase = 10;
// Compared with the last byte of a kept-list entry to tell which list the key came from.
constexpr char kPrivateKeptKind = 1;
constexpr std::size_t kFieldBytes = 2;

// Options a listed key no longer needs: it is one exact term.
constexpr uint32_t kTermOptions = kConditionRange | kConditionUnique | kConditionGap;

// One listed key as the request's single term.
class SingleTermSearch final : public SelectionSearch {
 public:
  SingleTermSearch(uint32_t flags, int16_t field, std::string key)
      : flags_(flags), field_(field), key_(std::move(key)) {}
  std::uint32_t flags() const override { return flags_; }
  // The field travels as the first value; the other two are unused and stay 0.
  std::uint16_t valueA() const override { return static_cast<std::uint16_t>(field_); }
  std::uint16_t valueB() const override { return 0; }
  std::uint16_t valueC() const override { return 0; }
  const std::string& searchText() const override { return key_; }
  const std::string& extraText() const override { return none_; }
  bool isTermList() const override { return true; }
  // Index 0 is the one term there is. For any other index `bytes` is left untouched.
  bool term(std::size_t index, std::string* bytes) const override {
    if (index != 0) return false;
    *bytes = key_;
    return true;
  }
  std::size_t writeOptionBlock(std::uint8_t*) const override { return 0; }

 private:
  uint32_t flags_;
  int16_t field_;
  std::string key_;
  std::string none_;
};

// Works through the keys one at a time: next() starts a request and returns, and goes on with the
// following key once that request has ended. The first condition and the keys are copied on
// construction, so later changes to the spec or its list have no effect. Pool, found set and
// database are held by reference until destruction; the local file, format and progress display
// are plain pointers and must outlive the selection.
class TERMLISTSELECT final : public ChainedSelection {
 public:
  TERMLISTSELECT(const SearchSpec& spec, LFCB* database, LLFCB* localFile, Format* format,
                 BMCB* pool, BMCB* found, ProgressDisplay* progress)
      : ChainedSelection("TERMLISTSELECT"),
        model_(spec.conditions[0]),
        database_(database),
        localFile_(localFile),
        format_(format),
        pool_(BMCB::addRef(pool)),
        found_(BMCB::addRef(found)),
        progress_(progress),
        keys_(StringList::read(spec.termList)) {
    LFCB::safeAddRef(database_);
  }

  const char* name() const override { return "TERMLISTSELECT"; }
  // Sends the first key; the rest follow as each request ends.
  void begin() {
    // Set before next(), which may finish or fail at once and must have the last word on the
    // status.
    setStatus(MakeStatus(0, kTermListPhase, kStatePending));
    next();
  }

 protected:
  ~TERMLISTSELECT() override {
    BMCB::release(pool_);
    BMCB::release(found_);
    LFCB::safeRelease(database_);
  }

 private:
  IRConv* formatConversation() const {
    return format_ != nullptr ? format_->formatConversation() : nullptr;
  }
  // The same flags hold for the whole list, so all its entries have one layout: kind byte last for
  // kept lists, field bytes first for the index.
  bool kept() const { return (model_.flags & kConditionKeptKinds) != 0; }
  void fail(Status status) override { setStatus(MakeStatus(status, kTermListPhase, kStateFailed)); }

  void next() override {
    while (index_ < keys_.size()) {
      // The index moves on before the request starts, so when next() runs again it takes the
      // following key.
      const std::string& entry = keys_[index_++];
      RSELECTION* request = nullptr;
      const Status started = kept() ? startKept(entry, &request) : startIndex(entry, &request);
      if (started != kStatusOk) return fail(started);
      // With a request under way, the loop must wait for it. A null request means the key was
      // skipped or already handled in the client, and the loop takes the next key at once.
      if (request != nullptr) return follow(request);
    }
    // Reached after the last key, and straight away for an empty list.
    setStatus(MakeStatus(0, kTermListPhase, kStateDone));
  }

  // Two bytes of the field, then the key.
  Status startIndex(const std::string& entry, RSELECTION** request) {
    // An entry with nothing after its field bytes has no term to search for and is skipped without
    // an error.
    if (entry.size() <= kFieldBytes) return kStatusOk;
    // Each byte gives seven bits of the field number, its top bit being masked off. Bytes 0x81 and
    // 0x05 give 1 << 7 | 5 = 133; the largest result, 16383, still fits an int16_t.
    const auto high = static_cast<unsigned char>(entry[0]) & 0x7F;
    const auto low = static_cast<unsigned char>(entry[1]) & 0x7F;
    const auto field = static_cast<int16_t>(high << 7 | low);
    const SingleTermSearch search(model_.flags & ~kTermOptions, field, entry.substr(kFieldBytes));
    return StartServerSearch(request, kSelectRecords, search, database_, pool_, found_, nullptr,
                             nullptr, progress_, formatConversation());
  }

  // The key, then its kind: the private lists are the client's own.
  Status startKept(const std::string& entry, RSELECTION** request) {
    // Needs at least one key byte besides the kind. The upper limit also bounds the memcpy below;
    // entries outside these sizes are skipped.
    if (entry.size() < 2 || entry.size() - 1 > kMaxTermKeyBytes) return kStatusOk;
    const std::string key = entry.substr(0, entry.size() - 1);
    if (entry.back() != kPrivateKeptKind) {
      // The private flag is dropped here and the shared one in the client's branch, so a key is
      // looked up just in the kind of list it was marked in.
      const uint32_t flags = (model_.flags & ~kTermOptions & ~kConditionPrivateKept);
      const SingleTermSearch search(flags, model_.field, key);
      return StartServerSearch(request, kSelectRecords, search, database_, pool_, found_, nullptr,
                               nullptr, progress_, formatConversation());
    }
    SearchSpec one;
    SearchCondition& condition = one.conditions[0];
    condition.flags = (model_.flags & ~kTermOptions & ~kConditionSharedKept);
    condition.field = model_.field;
    std::memcpy(condition.low(), key.data(), key.size());
    // This conversation is released here and not followed. `request` stays null, so next() goes
    // straight on to the following key.
    IRConv* local = nullptr;
    const Status status = RunSelection(&local, kSelectRecords, &one, nullptr, database_, localFile_,
                                       format_, pool_, found_, nullptr, nullptr, progress_);
    if (local != nullptr) local->Release();
    // A key with nothing to do must not end the search while others remain.
    return status == kStatusNothingToDo ? kStatusOk : status;
  }

  SearchCondition model_;
  LFCB* database_;
  LLFCB* localFile_;
  Format* format_;
  BMCB* pool_;
  BMCB* found_;
  ProgressDisplay* progress_;
  std::vector<std::string> keys_;
  std::size_t index_ = 0;
};

}  // namespace

Status StartTermListSelection(IRConv** out, const SearchSpec& spec, LFCB* database,
                              LLFCB* localFile, Format* format, BMCB* pool, BMCB* found,
                              ProgressDisplay* progress) {
  *out = nullptr;
  auto* selection = new TERMLISTSELECT(spec, database, localFile, format, pool, found, progress);
  if (selection == nullptr) return kStatusOutOfMemory;
  // This may already run through to done or failed. The function still returns kStatusOk with the
  // selection in `out`, so the caller must read the outcome from the selection's own status.
  selection->begin();
  *out = selection;
  return kStatusOk;
}

}  // namespace norvane::selection
