/*
 * Finds near-copies in a set of records by walking it in a chosen order and comparing each record
 * with those still held in a ring of slots. prepare() checks the request, takes its own uses of
 * the file and the set, and fills numbers_ with the walk order, or leaves that to the first steps
 * when a fresh order is wanted. step() then feeds the records one by one to findDuplicate(), which
 * has compare() judge pairs and join() enter matches in the duplicate and head sets. When
 * position_ reaches count_, finish() turns the heads into ranks and sends both sets.
 */
#include "Engine/service/proxy/DeduplicateCommand.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/ProgressMessage.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/DeduplicateMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/TextDifference.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kRightChangeRecords = 8;
// How many records one step handles before it returns, which is when the base can end the time
// slice.
constexpr uint32_t kRecordsBetweenSliceTests = 20;
// Keeps the low ten bits of a sort key, so that bits above the field number do not reach the
// ordering.
constexpr uint16_t kFreshOrderFieldMask = 0x3FF;
constexpr char16_t kBlank = 0x20;
constexpr int kStateOrdering = 1;
constexpr int kStateComparing = 2;

bool RebuildRuns(const DataFile* file) {
  return (file->fileFlags_ & (kFileRebuilding | kFileRebuildRenumbers)) != 0;
}

// Bit k of H for every record of D that is in G, k its rank in D.
Status MarkHeadPositions(const RecordBitmap* duplicates, const RecordBitmap* heads,
                         RecordBitmap* positions) {
  // With D = {5, 9, 12} and G = {5, 12} the ranks are 0, 1 and 2, and H becomes {0, 2}.
  uint32_t record = RecordBitmap::kNoRecord;
  uint32_t rank = 0;
  while (RecordBitmap::nextInMask(duplicates, duplicates, &record, nullptr) == kStatusOk) {
    if (RecordBitmap::test(heads, record) != 0) {
      int state = 1;
      if (RecordBitmap::set(positions, rank, &state) != kStatusOk) return kStatusOutOfMemory;
    }
    // Every duplicate takes up a rank, head or not; counting heads alone would give positions that
    // do not fit the set the client receives.
    ++rank;
  }
  return kStatusOk;
}

Status AddRecord(RecordBitmap* set, uint32_t record) {
  int state = 1;
  return RecordBitmap::set(set, record, &state);
}

}  // namespace

// The three text bits work in reverse: a set bit means that the difference counts, so the matching
// normalisation is left out. Bits of 0 there give upper case, decomposed accents and dropped
// punctuation together.
DuplicateCriterion UnpackCriterion(uint32_t bits) {
  DuplicateCriterion c;
  c.field = static_cast<uint16_t>(bits & wire::kCriterionFieldMask);
  c.tolerance = (bits >> wire::kCriterionToleranceShift) & wire::kCriterionSevenBits;
  c.prefix = (bits >> wire::kCriterionPrefixShift) & wire::kCriterionSevenBits;
  if ((bits & wire::kCriterionPunctuation) == 0) c.options |= kNormaliseDropPunctuation;
  if ((bits & wire::kCriterionCase) == 0) c.options |= kNormaliseUpperCase;
  if ((bits & wire::kCriterionAccents) == 0) c.options |= kNormaliseDecompose;
  return c;
}

// Without a tolerance the prefix plays no part, as the whole texts must be equal. With one, the
// prefix is compared exactly and only the rest is measured: MILLER and MILLAR under prefix 3 are
// measured as LER and LAR.
bool TextsDiffer(const DuplicateCriterion& c, const std::u16string& a, const std::u16string& b) {
  if (c.tolerance == 0) return a != b;
  size_t skip = 0;
  if (c.prefix > 0) {
    // A text shorter than the prefix gives all it has. AB and ABC under prefix 3 give lengths 2
    // and 3 and so differ, while AB and AB pass and leave nothing to measure.
    const size_t qa = std::min<size_t>(c.prefix, a.size());
    const size_t qb = std::min<size_t>(c.prefix, b.size());
    if (qa != qb || a.compare(0, qa, b, 0, qb) != 0) return true;
    skip = qa;
  }
  // Only whether the tolerance is exceeded matters, not by how much, so a limit one above it is
  // enough: 3 for a tolerance of 2.
  const int32_t limit = static_cast<int32_t>(c.tolerance) + 1;
  return TextDifference(a.data() + skip, static_cast<int32_t>(a.size() - skip), b.data() + skip,
                        static_cast<int32_t>(b.size() - skip),
                        limit) > static_cast<int32_t>(c.tolerance);
}

// A run of blanks is only remembered, and written as one space when a further unit follows. That
// is why blanks at the end never reach the result.
std::u16string CollapseBlanks(const char16_t* units, size_t count) {
  std::u16string out;
  out.reserve(count);
  bool pendingBlank = false;
  for (size_t i = 0; i < count; ++i) {
    if (units[i] <= kBlank) {
      // Blanks before the first kept unit are not remembered, which trims the start.
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(kBlank);
    pendingBlank = false;
    out.push_back(units[i]);
  }
  return out;
}

DeduplicateCommand::DeduplicateCommand(Client* client, const TableDescriptor* descriptor,
                                       MessageBytes message)
    : LongQueuedCommand(client, descriptor, std::move(message)) {}

// Runs after a failed prepare() too, when some members are still null, so the releases must accept
// null. The scan goes first, because ordering_ refers to the file and the sets released below.
DeduplicateCommand::~DeduplicateCommand() {
  ordering_.scan.reset();
  for (Slot& slot : window_) RecordRelease(slot.record);
  RecordBitmap::release(headPositions_);
  RecordBitmap::release(heads_);
  RecordBitmap::release(duplicates_);
  RecordBitmap::release(scratch_);
  RecordBitmap::release(records_);
  DataFile::release(file_);
}

bool DeduplicateCommand::onDataFileReplaced(DataFile*, int32_t, ConvObject*) {
  return stopForReplacedDatabase();
}

Status DeduplicateCommand::prepare() {
  setReporter(std::make_unique<ProgressMessage>(client(), conversation()));
  setProgress(0);
  // Counts that run past the message are refused, like a missing object.
  const std::optional<wire::DeduplicateCommand> request =
      wire::ParseDeduplicateCommand(message().data(), MessageTotal(message()));
  if (!request) return kStatusObjectMissing;
  const ProxyLFCB* database = FindDataFileConversation(client(), request->dataFile);
  if (database == nullptr || database->dataFile_ == nullptr) return kStatusObjectMissing;
  // Tested here and again at each step, since a rebuild may start between two steps.
  if (RebuildRuns(database->dataFile_)) return kStatusRebuildRunning;
  const FmtFileRef* profile = LinkedProfile(*database);
  if (CheckProfileOption(profile, kRightChangeRecords) != kStatusOk) return kStatusRefusedByRights;
  const ProxyBITMAP* bitmap = FindBitmapConversation(client(), request->bitmap);
  if (bitmap == nullptr || bitmap->bitmap() == nullptr) return kStatusObjectMissing;

  // From here the command holds its own uses of the file and the set, given back by the
  // destructor. The checks above therefore have nothing to release when they return.
  file_ = database->dataFile_;
  file_->addRef();
  records_ = RecordBitmap::addRef(bitmap->bitmap());
  kind_ = RecordTextKind(file_);
  width_ = file_->header_.values.recordNumberWidth;
  count_ = RecordBitmap::countUpTo(records_, RecordBitmap::kNoRecord);
  // W = V + 1, at least 2 and (since no record is compared with more than
  // the records before it) at most the record count + 1.
  const int64_t wanted = int64_t{request->window} + 1;
  // The sum is taken in 64 bits so that the largest window cannot overflow. For 10 records a
  // window of 3 gives 4 slots, 0x7FFFFFFF gives 11, and 0 or -5 gives the least, 2.
  const int64_t slots = std::max<int64_t>(2, std::min<int64_t>(wanted, int64_t{count_} + 1));
  try {
    for (const uint32_t bits : request->criteria) {
      DuplicateCriterion c = UnpackCriterion(bits);
      // A field the profile hides must not influence the answer, so its criterion is kept but
      // passed over in compare(). The criteria keep their indexes, which order_ and the slots'
      // texts depend on.
      if (profile != nullptr && profile->fieldHidden(c.field))
        c.field = DuplicateCriterion::kIgnored;
      criteria_.push_back(c);
      order_.push_back(order_.size());
    }
    window_.resize(static_cast<size_t>(slots));
    for (Slot& slot : window_) {
      slot.texts.resize(criteria_.size());
      slot.prepared.assign(criteria_.size(), false);
    }
    // The extra byte keeps the buffer from being empty when the set is: 3 records at width 4 take
    // 13 bytes, none takes 1.
    numbers_.assign(size_t{count_} * width_ + 1, 0);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  duplicates_ = RecordBitmap::create();
  heads_ = RecordBitmap::create();
  headPositions_ = RecordBitmap::create();
  scratch_ = RecordBitmap::create();
  if (duplicates_ == nullptr || heads_ == nullptr || headPositions_ == nullptr ||
      scratch_ == nullptr) {
    return kStatusOutOfMemory;
  }
  return chooseOrder(request->keys, request->flags);
}

// Without keys: ascending, or the custom sequence. With keys: the cached
// order that fits them best, or a fresh walk of the first key's field.
Status DeduplicateCommand::chooseOrder(const std::vector<uint16_t>& keys, uint32_t flags) {
  const bool fresh = (flags & wire::kDeduplicateFreshOrder) != 0;
  uint8_t* output = numbers_.data();
  const uint32_t bytes = static_cast<uint32_t>(numbers_.size());
  uint32_t written = 0;
  // Only the fresh walk at the end changes this; the other orders are complete in numbers_ before
  // the first step.
  state_ = kStateComparing;
  // With fewer than two records there is nothing to compare, so no order is worth building.
  if (count_ < 2 || (keys.empty() && !fresh)) {
    WriteRecordsAscending(output, bytes, width_, records_, 0);
    return kStatusOk;
  }
  EnsureOrderCacheLoaded(file_);
  owner_.file_ = file_;
  if (keys.empty())
    return CustomSequenceOrder(file_, output, bytes, records_, scratch_, &owner_, &written);
  if (!fresh) {
    const DiskAddress tree =
        file_->orderCache_.bestFor(static_cast<uint16_t>(keys.size()), keys.data());
    // No cached order fits the keys. The walk is then ascending, and copies are found only where
    // they lie within the window in that order.
    if (tree.offsetByte == kOffsetNoItem) {
      WriteRecordsAscending(output, bytes, width_, records_, 0);
      return kStatusOk;
    }
    return TreeSequenceOrder(file_, output, bytes, records_, scratch_, &owner_, tree, &written);
  }
  ordering_.file = file_;
  ordering_.owner = &owner_;
  ordering_.records = records_;
  ordering_.scratch = scratch_;
  ordering_.allowTextSort = false;
  // Only the first key is used for a fresh order. It exists, because empty keys have returned
  // above.
  ordering_.field = static_cast<uint16_t>(keys.front() & kFreshOrderFieldMask);
  ordering_.output = output;
  ordering_.outputBytes = bytes;
  state_ = kStateOrdering;
  return kStatusOk;
}

Status DeduplicateCommand::step() {
  if (RebuildRuns(file_)) return kStatusRebuildRunning;
  if (state_ == kStateOrdering) {
    const Status status = BuildSequenceStep(&ordering_);
    setProgress(owner_.progress());
    // Until the order is complete the state stays at ordering, and the base gets the status as it
    // is.
    if (status != kStatusOk) return status;
    ordering_.scan.reset();
    RecordBitmap::release(scratch_);
    // Cleared so that the destructor does not release it a second time.
    scratch_ = nullptr;
    state_ = kStateComparing;
    // Progress starts again, as it now counts records compared instead of the ordering.
    setProgress(0);
    return kStatusOk;
  }
  // A batch of records a step; the base ends the slice between steps.
  do {
    // Tested before each read, so an empty set goes straight to its answer. With 45 records the
    // steps take 20, 20 and 5, the last one also finishing; with 40 a third step does nothing but
    // finish.
    if (position_ >= count_) return finish();
    const uint32_t record =
        getBe(numbers_.data() + size_t{position_} * width_, static_cast<int>(width_));
    // Only a want of memory ends the command; an unreadable record is
    // skipped.
    if (findDuplicate(position_, record) == kStatusOutOfMemory) return kStatusOutOfMemory;
    setProgress(++position_);
  } while (position_ % kRecordsBetweenSliceTests != 0);
  return kStatusOk;
}

// The old record is given up and the slot cleared before the new one is opened, so a failure
// leaves an empty slot and not the record from one round earlier.
Status DeduplicateCommand::loadWindowRecord(Slot& slot, uint32_t record) {
  RecordRelease(slot.record);
  slot.record = nullptr;
  slot.group = 0;
  DbRecord* opened = RecordOpen(file_, static_cast<int32_t>(record));
  // A failed open counts as want of memory and ends the command, whereas a header that cannot be
  // read normally costs only this record.
  if (opened == nullptr) return kStatusOutOfMemory;
  const Status status = RecordReadHeader(opened);
  if (status != kStatusOk) {
    RecordRelease(opened);
    return status;
  }
  slot.record = opened;
  slot.number = record;
  return kStatusOk;
}

// The record overwrites the slot of the one w positions back, so up to w - 1 earlier records
// remain. With 3 slots, position 5 takes slot 2 and looks back at slots 1 and 0, which hold
// positions 4 and 3. The first match ends the search, so a record joins one group at most.
Status DeduplicateCommand::findDuplicate(uint32_t position, uint32_t record) {
  const size_t w = window_.size();
  Slot& s = window_[position % w];
  const Status loaded = loadWindowRecord(s, record);
  if (loaded != kStatusOk) return loaded;
  // The texts in the slot still belong to its former record; without this they would be compared
  // as the new one's.
  std::fill(s.prepared.begin(), s.prepared.end(), false);
  // Exclusions hold for the current record only and must not carry over to the next.
  for (Slot& slot : window_) slot.excluded = false;
  for (size_t j = 1; j < w && j <= position; ++j) {
    Slot& o = window_[(position - j) % w];
    if (o.record == nullptr || o.excluded) break;
    bool match = false;
    size_t differing = 0;
    const Status compared = compare(s, o, &match, &differing);
    if (compared != kStatusOk) return compared;
    if (match) return join(s, o, position);
    // The criterion that told them apart is tried first from now on; an
    // exact difference from one member holds for its whole group.
    const size_t c = order_[differing];
    // Moves that criterion to the front and keeps the others in their order: with differing at 2,
    // {0, 1, 2} becomes {2, 0, 1}. Neighbours often differ in the same field, so later pairs tend
    // to be settled at the first test.
    std::rotate(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(differing),
                order_.begin() + static_cast<std::ptrdiff_t>(differing) + 1);
    // Every member joined by matching under all criteria, so under an exact one they all share the
    // same text. A tolerance gives no such promise: one member may be too far off while another is
    // near enough.
    if (criteria_[c].tolerance == 0 && o.group != 0) {
      for (Slot& slot : window_) {
        if (slot.group == o.group) slot.excluded = true;
      }
    }
  }
  return kStatusOk;
}

// o's group is formed at this position when it has none; s joins it.
Status DeduplicateCommand::join(Slot& s, Slot& o, uint32_t position) {
  // A match needs an earlier record, so position is at least 1 and cannot be taken for 0, which
  // means no group. Each position forms one group at most, which makes it a unique number.
  const uint32_t group = o.group != 0 ? o.group : position;
  // The earlier record becomes the head only when the group is new. If position 1 matches position
  // 0, group 1 forms with position 0 as head; position 2 matching position 1 then joins without
  // adding a head.
  if (o.group == 0) {
    if (AddRecord(heads_, o.number) != kStatusOk || AddRecord(duplicates_, o.number) != kStatusOk) {
      return kStatusOutOfMemory;
    }
    o.group = group;
  }
  s.group = group;
  return AddRecord(duplicates_, s.number);
}

Status DeduplicateCommand::compare(Slot& a, Slot& b, bool* match, size_t* differing) {
  *match = false;
  for (size_t k = 0; k < order_.size(); ++k) {
    const size_t c = order_[k];
    // A criterion that is passed over cannot tell a pair apart, so if all are ignored every pair
    // matches.
    if (criteria_[c].field == DuplicateCriterion::kIgnored) continue;
    // These point into the slots' own texts. Two different slots are compared and their vectors
    // keep their size after prepare(), so preparing the second text leaves the first in place.
    const std::u16string* textA = nullptr;
    const std::u16string* textB = nullptr;
    Status st = criterionText(a, c, &textA);
    if (st == kStatusOk) st = criterionText(b, c, &textB);
    // Without its texts a pair cannot be judged: the command ends.
    if (st != kStatusOk) return st;
    if (TextsDiffer(criteria_[c], *textA, *textB)) {
      *differing = k;
      return kStatusOk;
    }
  }
  *match = true;
  return kStatusOk;
}

// A text is prepared when a comparison first needs it and kept until the slot takes another
// record, so criteria that are never reached cost no reading.
Status DeduplicateCommand::criterionText(Slot& slot, size_t c, const std::u16string** text) {
  *text = &slot.texts[c];
  if (slot.prepared[c]) return kStatusOk;
  try {
    slot.texts[c].clear();
    RecordFieldRef field;
    // A field that is absent, shorter than two bytes or unreadable leaves the text empty and is no
    // error. Two records lacking the field are therefore equal under this criterion.
    if (RecordGetField(slot.record, criteria_[c].field, &field) && field.length >= 2) {
      std::vector<uint8_t> stored(field.length);
      if (MemHandleReadWrite(field.handle, field.offset, stored.data(), field.length, 1) ==
          kStatusOk) {
        const char16_t* units = nullptr;
        const size_t n =
            NormaliseBytes(&units, stored.data(), stored.size(), kind_, criteria_[c].options);
        if (units != nullptr) slot.texts[c] = CollapseBlanks(units, n);
      }
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // Set only after the work is done; a failure for want of memory leaves the text marked as not
  // prepared.
  slot.prepared[c] = true;
  return kStatusOk;
}

// Ranks can be worked out only now, as each duplicate with a lower record number that is added
// moves the ones above it up by one.
Status DeduplicateCommand::finish() {
  if (MarkHeadPositions(duplicates_, heads_, headPositions_) != kStatusOk)
    return kStatusOutOfMemory;
  // The head positions go first, because the duplicates travel in the message that ends the
  // conversation.
  Status sent = SendBitmap(client(), conversation(), headPositions_, false, wire::S_BITMAP_DATA);
  if (sent == kStatusOk)
    sent = SendBitmap(client(), conversation(), duplicates_, false, wire::S_FINAL_BITMAP_DATA);
  if (sent != kStatusOk) return sent;
  // Reached only when both sets were sent; after a failed send the status goes to the base with no
  // final reply marked.
  markFinalReplySent();
  return kStatusOk;
}

namespace {

std::unique_ptr<LongQueuedCommand> CreateDeduplicate(Client& client,
                                                     const TableDescriptor& descriptor,
                                                     MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) DeduplicateCommand(&client, &descriptor, std::move(message)));
}

}  // namespace

void RegisterDeduplicateCommand() {
  // A plain flag is enough because registration stays on the main thread; it keeps the row from
  // being entered twice.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The counts of criteria and sort keys are bounded by the command itself
  // (S_FAIL 245 when they run past the message).
  const CommandRow row = LongCommandRow(
      wire::C_DEDUPLICATE, "C_DEDUPLICATE", static_cast<uint32_t>(wire::kDeduplicateMinLength),
      kActsForOwn, kRefersOwn | kRefersBody | kRefers22, CreateDeduplicate);
  RegisterCommandRows(&row, 1);
}

}  // namespace norvane::engine
