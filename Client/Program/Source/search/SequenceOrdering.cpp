/*
 * Builds the record-number keys that fix the order in which a selection is walked, from a server's
 * reply or from an order already at hand. SeqBuild picks a route by the kind of field list and the
 * server level; the route makes an empty cursor, starts a request, and then hands both out or
 * waits. The reply reaches the cursor through OrderReceiver, which the request keeps alive, so a
 * cursor can be handed out before its keys arrive. CompoundOrderingConv chains two requests by
 * callbacks. SeqRestrict works on local data and passes the kept keys through KeyBuffer.
 */
#include "Client/Program/Source/search/SequenceOrdering.h"

#include <cstring>
#include <new>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/ProgressReports.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/RecordKeyRuns.h"

namespace norvane::selection {

namespace {

// The client's order cursor, as against the server link's view of it.
using Order = selection::IDESC;

// The sequence a server sends, put into an order cursor as 3-byte keys
// whatever the width of the server's record numbers. Counted: the request
// holds a use while it lives, and the receiver one use of the cursor.
class OrderReceiver final : public norvane::IDESC {
 public:
  // Null when memory runs out. The receiver starts with one use, the caller's, which has to be
  // released even when the request could not be started.
  static OrderReceiver* create(Order* cursor) {
    auto* receiver = new (std::nothrow) OrderReceiver(cursor);
    return receiver;
  }

  // Appends the record numbers in the order they came. A tail shorter than one record is ignored:
  // 10 bytes of width 3 give 10 / 3 = 3 records, so 9 bytes are used.
  Status loadSequence(std::uint32_t width, const std::uint8_t* data,
                      std::uint32_t length) override {
    if (width < 2 || width > 4) return kStatusBadHeader;
    const std::uint32_t count = length / width;
    // Every record is checked before the first key is written.
    for (std::uint32_t i = 0; i < count; ++i) {
      // A 4-byte number can exceed three bytes, so the sequence 3, 2^24, 5 is refused as a whole
      // here instead of leaving a cursor that holds just the 3.
      if (!RecordFitsKeyWidth(kOrderKeyWidth,
                              KeyNumberAt(static_cast<int>(width), data + i * width))) {
        return kStatusRecordBeyondKeyWidth;
      }
    }
    // Numbers that are already three bytes wide need no conversion and skip the run buffer.
    if (width == kOrderKeyWidth) {
      return Order::appendFixedKeys(cursor_, kOrderKeyWidth, data, count * width);
    }
    cursor_->setWidths(kOrderKeyWidth, 0);
    std::uint8_t keys[kKeyRunBytes];
    constexpr std::uint32_t kPerRun = kKeyRunBytes / kOrderKeyWidth;
    // Converts in batches that fit the buffer, the last one taking what is left. Source and target
    // advance by different widths: with 2-byte input, record 1 is read at data + 2 and written at
    // keys + 3. If an append fails, earlier batches stay in the cursor, so its owner has to drop
    // the order.
    for (std::uint32_t first = 0; first < count; first += kPerRun) {
      const std::uint32_t n = count - first < kPerRun ? count - first : kPerRun;
      for (std::uint32_t i = 0; i < n; ++i) {
        PutKeyNumber(static_cast<int>(kOrderKeyWidth), keys + i * kOrderKeyWidth,
                     KeyNumberAt(static_cast<int>(width), data + (first + i) * width));
      }
      const Status st = Order::appendFixedKeys(cursor_, kOrderKeyWidth, keys, n * kOrderKeyWidth);
      if (st != kStatusOk) return st;
    }
    return kStatusOk;
  }
  void addRef() override { ++uses_; }
  void release() override {
    // The last release also gives back the receiver's use of the cursor, through the private
    // destructor.
    if (--uses_ == 0) delete this;
  }

 private:
  explicit OrderReceiver(Order* cursor) : cursor_(cursor) { cursor_->addRef(); }
  ~OrderReceiver() { Order::release(cursor_); }

  Order* cursor_;
  std::uint32_t uses_ = 1;
};

// A new order cursor of 3-byte keys without data.
IDESC* NewOrder(LLFCB* localFile, bool temporary) {
  // An ordinary cursor leaves its tree behind when it is released, which is why the failure paths
  // below go through DiscardOrder and not a plain release.
  IDESC* cursor = temporary ? IDESC::createTemporary(localFile) : IDESC::create(localFile);
  if (cursor != nullptr) cursor->setWidths(kOrderKeyWidth, 0);
  return cursor;
}

// A request may run without a format file; its conversation is then null.
IRConv* ConversationOf(FormatFile* formatFile) {
  return formatFile != nullptr ? formatFile->conversation() : nullptr;
}

// Hands the started request to the caller, or waits for it and lets it go.
Status HandOutOrWait(IRConv* request, IRConv** out, ProgressDisplay* progress) {
  // Success here means that the request was started. A later failure shows in the request's own
  // status, and the cursor has already gone to the caller by then.
  if (out != nullptr) {
    *out = request;
    return kStatusOk;
  }
  const Status st = WaitForConversation(request, progress);
  // The use that came from starting the request ends here. While the request lives, its receiver
  // keeps a use of the cursor, and DiscardOrder would then not find itself the last user.
  request->Release();
  return st;
}

// The built order goes to the caller when the build succeeded and is
// dropped otherwise.
Status HandOverOrder(IDESC* cursor, Status st, IDESC** out) {
  if (st != kStatusOk) {
    DiscardOrder(cursor);
    return st;
  }
  *out = cursor;
  return kStatusOk;
}

// Writes the bitmap's one record as the order's only key.
Status OrderSingleRecord(IDESC* cursor, const BMCB* bitmap) {
  // The search starts from kNoRecord, with the bitmap serving as its own mask, so it yields the
  // first record. An empty bitmap leaves the order empty and still counts as success.
  std::uint32_t record = BMCB::kNoRecord;
  if (BMCB::nextInMask(bitmap, bitmap, &record) != kStatusOk) return kStatusOk;
  if (!RecordFitsKeyWidth(kOrderKeyWidth, record)) return kStatusRecordBeyondKeyWidth;
  std::uint8_t key[kOrderKeyWidth];
  PutKeyNumber(static_cast<int>(kOrderKeyWidth), key, record);
  return IDESC::appendFixedKeys(cursor, kOrderKeyWidth, key, kOrderKeyWidth);
}

// Sets the list's field codes as the format file's custom sequence. Without a format file nothing
// is stored, and the caller is not told.
void StoreCustomSequence(FormatFile* formatFile, FieldSpec* spec) {
  if (formatFile == nullptr) return;
  const std::uint16_t* codes = nullptr;
  const int count = spec->listView(&codes);
  formatFile->setCustomSequence(count, codes);
}

// The builds that order at most one record locally and ask the server for
// more: one field, and the custom build of a field list.
Status BuildByRequest(IDESC** outCursor, IRConv** outRequest, LFCB* database, LLFCB* localFile,
                      FieldSpec* spec, bool storeCustom, bool reorder, BMCB* bitmap,
                      FormatFile* formatFile, ProgressDisplay* progress) {
  if (progress != nullptr) progress->setFormatFile(formatFile);
  // Counting up to kNoRecord takes in the whole bitmap. The count decides whether a server is
  // needed: with 0 or 1 records there is nothing to sort, so this works without a database and
  // leaves the request output null.
  const std::uint32_t count = BMCB::countUpTo(bitmap, BMCB::kNoRecord);
  IDESC* cursor = NewOrder(localFile, true);
  if (cursor == nullptr) return kStatusOutOfMemory;
  Status st = kStatusOk;
  if (count <= 1) {
    st = count == 1 ? OrderSingleRecord(cursor, bitmap) : kStatusOk;
    // No custom request goes out on this branch to carry the field list along, so storing it has
    // to be done separately.
    if (st == kStatusOk && spec->kind() == FieldSpec::kList && storeCustom) {
      StoreCustomSequence(formatFile, spec);
    }
  } else {
    // Has to come before the request is started, because the request names the bitmap by its
    // server copy. A null database is let through here and refused by the start functions with
    // kStatusNoServer.
    BMCB::tieToDatabase(bitmap, database != nullptr ? database->conversation : nullptr);
    if (spec->kind() == FieldSpec::kOneField) {
      st = StartSequenceRequest(cursor, outRequest, database, formatFile, bitmap,
                                spec->fieldNumber(), spec->descending() ? 1 : 0, progress);
    } else {
      st = StartCustomSequenceRequest(cursor, outRequest, database, formatFile, bitmap, *spec,
                                      storeCustom, reorder, progress);
    }
  }
  return HandOverOrder(cursor, st, outCursor);
}

// The records in the database's current order.
Status BuildCurrentOrder(IDESC** outCursor, IRConv** outRequest, LFCB* database, LLFCB* localFile,
                         BMCB* bitmap, FormatFile* formatFile, ProgressDisplay* progress) {
  // Unlike BuildByRequest there is no local shortcut, so a server is required even for an empty or
  // one-record bitmap.
  if (database == nullptr || database->conversation == nullptr) return kStatusNoServer;
  if (progress != nullptr) progress->setFormatFile(formatFile);
  IDESC* cursor = NewOrder(localFile, false);
  if (cursor == nullptr) return kStatusOutOfMemory;
  BMCB::tieToDatabase(bitmap, database->conversation);
  const Status st = StartSequenceRequest(cursor, outRequest, database, formatFile, bitmap,
                                         kCurrentOrderField, 0, progress);
  return HandOverOrder(cursor, st, outCursor);
}

// The database reordered by its custom sequence, then the records fetched
// in that order.
Status BuildCompound(IDESC** outCursor, IRConv** outRequest, LFCB* database, LLFCB* localFile,
                     BMCB* bitmap, FormatFile* formatFile, ProgressDisplay* progress) {
  if (database == nullptr || database->conversation == nullptr) return kStatusNoServer;
  RORDER* order = nullptr;
  // The reordering is already under way before the cursor exists, so the failure paths below have
  // to release this request as well.
  Status st = RORDER::start(&order, database->conversation, ConversationOf(formatFile), progress);
  if (st != kStatusOk) return st;
  IDESC* cursor = NewOrder(localFile, false);
  if (cursor == nullptr) {
    order->Release();
    return kStatusOutOfMemory;
  }
  BMCB::tieToDatabase(bitmap, database->conversation);
  // The compound takes its own uses of the request and the cursor, which is why the local use of
  // the request can be dropped right after, whether or not creation worked.
  CompoundOrderingConv* compound =
      CompoundOrderingConv::create(order, cursor, database, bitmap, progress);
  order->Release();
  if (compound == nullptr) {
    DiscardOrder(cursor);
    return kStatusOutOfMemory;
  }
  st = HandOutOrWait(compound, outRequest, progress);
  return HandOverOrder(cursor, st, outCursor);
}

}  // namespace

// The tree is freed explicitly when the cursor does not own it and this is the last use. With
// another user left, such as a receiver still waiting for data, only this use is given up and the
// tree stays.
void DiscardOrder(IDESC* cursor) {
  if (cursor == nullptr) return;
  // A discarded order has no one to tell of a tree that did not free.
  if (!cursor->ownsTree() && cursor->useCount() == 1) (void)IDESC::freeTree(cursor);
  IDESC::release(cursor);
}

// Chooses the route for the field list. One field goes to BuildByRequest; all fields use the
// database's current order, reordered first if asked; a list depends on the server level.
Status SeqBuild(IDESC** outCursor, IRConv** outRequest, LFCB* database, LLFCB* localFile,
                FieldSpec* spec, bool storeCustom, bool reorder, BMCB* bitmap,
                FormatFile* formatFile, ProgressDisplay* progress) {
  *outCursor = nullptr;
  // Both outputs are cleared first, so a failed call or one that needs no request leaves null
  // behind and no stale pointer.
  if (outRequest != nullptr) *outRequest = nullptr;
  if (spec == nullptr) return kStatusOk;
  switch (spec->kind()) {
    case FieldSpec::kOneField:
      return BuildByRequest(outCursor, outRequest, database, localFile, spec, storeCustom, reorder,
                            bitmap, formatFile, progress);
    case FieldSpec::kAllFields:
      return reorder ? BuildCompound(outCursor, outRequest, database, localFile, bitmap, formatFile,
                                     progress)
                     : BuildCurrentOrder(outCursor, outRequest, database, localFile, bitmap,
                                         formatFile, progress);
    case FieldSpec::kList:
      // Above level 14 one custom request carries the list together with its store and reorder
      // flags. Otherwise the same result takes separate steps below.
      if (database != nullptr && database->conversation != nullptr &&
          database->conversation->serverLevelAbove14()) {
        return BuildByRequest(outCursor, outRequest, database, localFile, spec, storeCustom,
                              reorder, bitmap, formatFile, progress);
      }
      // The store has to precede the compound ordering, which sorts the database by the sequence
      // stored last. Here storeCustom alone also leads to a reordering, since a freshly stored
      // list has no effect on the current order until the database is sorted by it.
      if (storeCustom) StoreCustomSequence(formatFile, spec);
      return storeCustom || reorder ? BuildCompound(outCursor, outRequest, database, localFile,
                                                    bitmap, formatFile, progress)
                                    : BuildCurrentOrder(outCursor, outRequest, database, localFile,
                                                        bitmap, formatFile, progress);
    default:
      return kStatusOk;
  }
}

// Ties a receiver to the cursor, starts the request with it and hands the request out or waits. A
// null cursor is reported as out of memory, like a receiver that could not be made.
Status StartSequenceRequest(IDESC* cursor, IRConv** out, LFCB* database, FormatFile* formatFile,
                            BMCB* bitmap, std::uint16_t field, std::uint16_t second,
                            ProgressDisplay* progress) {
  if (out != nullptr) *out = nullptr;
  if (database == nullptr || database->conversation == nullptr) return kStatusNoServer;
  OrderReceiver* receiver = cursor != nullptr ? OrderReceiver::create(cursor) : nullptr;
  if (receiver == nullptr) return kStatusOutOfMemory;
  RSEQ* request = nullptr;
  const Status st =
      RSEQ::start(&request, receiver, database->conversation, ConversationOf(formatFile),
                  bitmap != nullptr ? bitmap->serverCopy() : nullptr, field, second, progress);
  // The request holds its own use of the receiver.
  receiver->release();
  if (st != kStatusOk) return st;
  return HandOutOrWait(request, out, progress);
}

// Works like StartSequenceRequest but sends the whole field list. The kind is checked before the
// database, so a wrong kind gives kStatusNotQueued even without a server.
Status StartCustomSequenceRequest(IDESC* cursor, IRConv** out, LFCB* database,
                                  FormatFile* formatFile, BMCB* bitmap, const FieldSpec& spec,
                                  bool storeCustom, bool reorder, ProgressDisplay* progress) {
  if (out != nullptr) *out = nullptr;
  if (spec.kind() != FieldSpec::kList) return kStatusNotQueued;
  if (database == nullptr || database->conversation == nullptr) return kStatusNoServer;
  OrderReceiver* receiver = cursor != nullptr ? OrderReceiver::create(cursor) : nullptr;
  if (receiver == nullptr) return kStatusOutOfMemory;
  RSEQNEW* request = nullptr;
  const Status st = RSEQNEW::start(
      &request, receiver, database->conversation, ConversationOf(formatFile),
      bitmap != nullptr ? bitmap->serverCopy() : nullptr, spec, storeCustom, reorder, progress);
  receiver->release();
  if (st != kStatusOk) return st;
  return HandOutOrWait(request, out, progress);
}

// --- CompoundOrderingConv ----------------------------------------------------

CompoundOrderingConv* CompoundOrderingConv::create(RORDER* first, IDESC* cursor, LFCB* database,
                                                   BMCB* bitmap, ProgressDisplay* progress) {
  auto* conversation = new CompoundOrderingConv(first, cursor, database, bitmap, progress);
  if (conversation == nullptr) return nullptr;
  // Set before the callback is added: a first request that has already ended reports at once, and
  // setting pending afterwards would overwrite that result.
  conversation->setStatus(kStatePending);
  // The callback hears the first request's status at once.
  if (IRConv::addCallback(first, &conversation->firstNode_, &onFirstStatus, conversation) ==
      nullptr) {
    conversation->follow();
  }
  return conversation;
}

// Takes uses of the request, cursor, database and bitmap, which the second request still needs
// after the caller has let go. The display is kept as a plain pointer, so it has to exist until
// follow() has passed it on.
CompoundOrderingConv::CompoundOrderingConv(RORDER* first, IDESC* cursor, LFCB* database,
                                           BMCB* bitmap, ProgressDisplay* progress)
    : IRConv(nullptr, "CompoundOrderingConv"),
      first_(first),
      cursor_(cursor),
      database_(database),
      bitmap_(bitmap),
      progress_(progress) {
  if (first_ != nullptr) first_->addRef();
  if (cursor_ != nullptr) cursor_->addRef();
  LFCB::safeAddRef(database_);
  BMCB::addRef(bitmap_);
}

// The callbacks carry a pointer to this object, so they are removed before the requests are
// released; a request with other users could otherwise report to a destroyed object.
CompoundOrderingConv::~CompoundOrderingConv() {
  if (first_ != nullptr) {
    first_->removeCallback(firstNode_);
    first_->Release();
  }
  if (second_ != nullptr) {
    second_->removeCallback(secondNode_);
    second_->Release();
  }
  IDESC::release(cursor_);
  LFCB::safeRelease(database_);
  BMCB::release(bitmap_);
}

// Done is held back from the compound's own status, because half the work remains. Other states,
// failures included, are copied with their code, and then the second request is not started.
void CompoundOrderingConv::onFirstStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<CompoundOrderingConv*>(user);
  if (StatusState(status) == kStateDone) {
    self->follow();
  } else {
    self->setStatus(status);
  }
}

// Starts the second half: the bitmap's records in the order the database now has. Passing &second_
// makes the start return without waiting, and the format file is left out.
void CompoundOrderingConv::follow() {
  if (first_ != nullptr) {
    first_->removeCallback(firstNode_);
    firstNode_ = nullptr;
  }
  const Status st = StartSequenceRequest(cursor_, &second_, database_, nullptr, bitmap_,
                                         kCurrentOrderField, 0, progress_);
  if (st != kStatusOk) {
    setStatus(FailedStatus(st));
    return;
  }
  if (second_ == nullptr) {
    setStatus(kStateDone);
    return;
  }
  if (IRConv::addCallback(second_, &secondNode_, &onSecondStatus, this) == nullptr) {
    setStatus(FailedStatus(kStatusOutOfMemory));
  }
}

// From here on the compound mirrors the second request, so it is done when that one is done and
// fails with its code.
void CompoundOrderingConv::onSecondStatus(void* user, std::uint32_t status) {
  static_cast<CompoundOrderingConv*>(user)->setStatus(status);
}

// --- SeqRestrict -------------------------------------------------------------

namespace {

// The restricted keys on their way into the new order: appended to its
// tree whenever the buffer holds a run's worth.
class KeyBuffer {
 public:
  // Capacity is one key short of the array. With width 3, add() flushes once used_ + 3 exceeds
  // kKeyRunBytes - 3, so there is room for the next key on every entry.
  KeyBuffer(IDESC* target, std::uint32_t width)
      : target_(target), width_(width), capacity_(kKeyRunBytes - width) {}
  Status add(const std::uint8_t* key) {
    std::memcpy(bytes_ + used_, key, width_);
    used_ += width_;
    return used_ + width_ > capacity_ ? flush() : kStatusOk;
  }
  // Has to be called once more after the last add(), as a partly filled buffer is not written by
  // itself. An empty buffer is fine.
  Status flush() {
    if (used_ == 0) return kStatusOk;
    const Status st = IDESC::appendFixedKeys(target_, width_, bytes_, used_);
    used_ = 0;
    return st;
  }

 private:
  IDESC* target_;
  std::uint32_t width_;
  std::uint32_t capacity_;
  std::uint32_t used_ = 0;
  std::uint8_t bytes_[kKeyRunBytes];
};

// The display is polled when a report is due, so a cancel is noticed at the next due report and
// not at once.
bool CancelledAt(ProgressDisplay* progress, std::uint32_t passed) {
  if (progress == nullptr || progress->reportDue() == 0) return false;
  progress->setDone(static_cast<std::int32_t>(passed));
  return ProgressPollCancelled(progress);
}

// Moves the existing order's keys whose records are in work into the
// buffer, clearing them in work.
// *passed counts the keys read.
Status RestrictKeys(IDESC* existing, BMCB* work, KeyBuffer* buffer, ProgressDisplay* progress,
                    std::uint32_t* passed) {
  const std::uint32_t width = existing->keyWidth();
  existing->clearPosition();
  const std::uint8_t* key = nullptr;
  std::uint32_t keyLength = 0;
  std::uint32_t run = 0;
  std::uint8_t copy[kTreeItemMaxBytes];
  Status st = IDESC::step(existing, &key, &keyLength, nullptr, nullptr, 1, &run);
  while (st == kStatusOk) {
    // Multiplied in 64 bits so that an oversized run count cannot wrap around and pass the size
    // check before the copy.
    const std::uint64_t bytes = static_cast<std::uint64_t>(run) * width;
    if (keyLength != width || bytes > sizeof copy) return kStatusDamagedTreeBlock;
    // The run is copied out: appending to the new tree may move the block.
    std::memcpy(copy, key, static_cast<size_t>(bytes));
    for (std::uint32_t i = 0; i < run; ++i) {
      const std::uint8_t* k = copy + i * width;
      int state = 0;
      // Sets the bit to 0 and gets its former value back in state. A record listed twice is
      // therefore kept once: the second time its bit is already clear.
      st = BMCB::setBit(work, KeyNumberAt(static_cast<int>(width), k), &state);
      if (st != kStatusOk) return st;
      if (state != 0) {
        st = buffer->add(k);
        if (st != kStatusOk) return st;
      }
    }
    *passed += run;
    // Steps over the whole run just handled; a step of 1 would read its remaining keys again.
    st = IDESC::step(existing, &key, &keyLength, nullptr, nullptr, static_cast<int>(run), &run);
    if (st == kStatusOk && CancelledAt(progress, *passed)) return kStatusCancelled;
  }
  // Running off the end of the order is the normal way out of the loop.
  return st == kStatusNoFurtherIndexEntry ? kStatusOk : st;
}

}  // namespace

// Splits a copy of the bitmap in two: records found in the existing order are taken in that order,
// and those left over follow by number. Existing 7, 3, 5 with bitmap 3, 4, 7 keeps 7 and 3, skips
// 5, leaves 4 in the copy and gives 7, 3, 4.
Status SeqRestrict(IDESC** outCursor, IDESC* existing, LLFCB* localFile, BMCB* bitmap,
                   ProgressDisplay* progress) {
  *outCursor = nullptr;
  if (progress != nullptr) progress->setFormatFile(nullptr);
  if (existing == nullptr) return kStatusOutOfMemory;
  BMCB* work = BMCB::create();
  if (work == nullptr) return kStatusOutOfMemory;
  // The union with an empty bitmap makes a copy. RestrictKeys clears bits as it goes, and the
  // caller's bitmap has to stay as it was.
  Status st = BMCB::unionWith(work, bitmap);
  const std::uint32_t width = existing->keyWidth();
  existing->setWidths(width, 0);
  IDESC* cursor = st == kStatusOk ? IDESC::createTemporary(localFile) : nullptr;
  if (cursor == nullptr) {
    BMCB::release(work);
    return st != kStatusOk ? st : kStatusOutOfMemory;
  }
  cursor->setWidths(width, 0);
  std::uint32_t passed = 0;
  {
    KeyBuffer buffer(cursor, width);
    st = RestrictKeys(existing, work, &buffer, progress, &passed);
    // The buffered keys have to reach the tree before writeKeys appends the leftovers, or the two
    // parts would change places.
    if (st == kStatusOk) st = buffer.flush();
  }
  // The loop checks for a cancel only when another run follows, so the last run is reported here.
  if (st == kStatusOk && CancelledAt(progress, passed)) {
    st = kStatusCancelled;
  }
  if (st == kStatusOk) st = BMCB::writeKeys(work, cursor, false);
  BMCB::release(work);
  if (st != kStatusOk) {
    IDESC::release(cursor);
    return st;
  }
  *outCursor = cursor;
  return kStatusOk;
}

}  // namespace norvane::selection
