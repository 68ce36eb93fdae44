/*
 * Offers an object of the engine's database as an ILockBytes, kept in a local spill file that
 * fills block by block on demand. An object opened by name is read-only: ReadAt requests the
 * blocks it lacks and sleeps until onReadReply has written them to the file. A copy made by
 * openCopy is writable: it holds the blocks written to it, reads the others through its source,
 * and sends its own to the engine in save(). Open and read replies are handled on the link's
 * thread, save replies on the UI thread. openStatus_ carries success or the first failure between
 * threads, and the bitmap, under bitmapLock_, tells which blocks the file holds.
 */
#include "Client/Program/Source/serverlink/MLockBytes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

// Engine codes of S_FAIL that mean the database has no object of the name.
constexpr std::int32_t kEngineFileNotFound = 10;
constexpr std::int32_t kEngineAbsent = 17;

// The block size doubles until this many blocks are enough, which keeps the bitmap at (4096 + 16)
// / 16 = 257 words at most.
constexpr std::uint32_t kMaxBlocks = 4096;
// Runs of one repeated byte are written to the spill file in pieces of this size, from a buffer on
// the stack.
constexpr std::size_t kFillPattern = 512;
// absorbSource copies through a buffer of this many bytes.
constexpr std::uint64_t kAbsorbPiece = 16384;

// One lock for the waiter lists of every object: a reply wakes the waiters
// of its object under it, and readers join and leave under it.
std::mutex& WaiterLock() {
  static std::mutex lock;
  return lock;
}

// Positive values are system error codes and are converted; zero and negative ones already have
// the form of an HRESULT and pass unchanged.
HRESULT SpillError(platform::SystemError error) {
  return static_cast<std::int32_t>(error) > 0 ? SystemErrorToHResult(error)
                                              : static_cast<HRESULT>(error);
}

}  // namespace

// Lives on the stack of a blocked ReadAt and is linked into waiters_, so it must be unlinked
// before that call returns. The event resets itself: each wait uses up one signal, and a signal
// given before the wait still counts.
struct MLockBytes::Waiter {
  Waiter* next = nullptr;
  platform::Event event{platform::Event::Reset::kAuto, false};
};

// Picks the smallest block size, a power of two, that needs no more than kMaxBlocks blocks. A size
// of 4096 gives shift 0 and 4096 blocks; 4097 gives shift 1 and (4096 >> 1) + 1 = 2049 blocks.
LockBytesLayout LayoutLockBytesBlocks(std::uint64_t size) {
  LockBytesLayout layout;
  // 4,096 blocks of 2^52 bytes cover every 64-bit size.
  while (layout.shift < 52 && (std::uint64_t{kMaxBlocks} << layout.shift) < size) {
    ++layout.shift;
  }
  // Rounds up without adding to size, which could overflow near the top of the range. Size 0 is
  // set apart because size - 1 would wrap.
  layout.count = size == 0 ? 0 : static_cast<std::uint32_t>(((size - 1) >> layout.shift) + 1);
  return layout;
}

MLockBytes::MLockBytes(IRServer* server) : IRConv(server, "MLockBytes") {
  // ReadAt may block the very thread that would otherwise deliver the reply it waits for, so
  // replies are taken on the link's thread.
  takeRepliesOnLinkThread();
}

MLockBytes::~MLockBytes() {
  file_.close();
  // Gives back the reference openCopy took. After absorbSource there is no source left to release.
  if (source_ != nullptr) {
    source_->Release();
  }
}

std::u16string MLockBytes::objectName() const {
  std::lock_guard<std::mutex> guard(nameLock_);
  return name_;
}

// --- Opening -----------------------------------------------------------------

HRESULT MLockBytes::open(ConversationNumber database, const char* name) {
  // The flag is shared with openCopy, so an object is opened once in its life, by either way; a
  // second call is refused even if the first failed.
  if (opened_.exchange(true)) {
    return E_UNEXPECTED;
  }
  const std::size_t length = std::strlen(name);
  // A name longer than the message can carry is answered as not found, without asking the engine.
  if (length > wire::kObjectAddressLimit) {
    openStatus_ = STG_E_FILENOTFOUND;
    return STG_E_FILENOTFOUND;
  }
  {
    std::lock_guard<std::mutex> guard(nameLock_);
    name_.assign(name, name + length);
  }
  // Both are set before the request goes out: the reply may arrive on the link's thread before
  // sendBlock returns, and onOpenReply ignores an answer when the status is not E_PENDING.
  openStatus_ = E_PENDING;
  openEvent_.reset();
  const std::vector<std::uint8_t> built =
      wire::BuildObjectOpenCommand(wire::C_LOCKBYTES_OPEN, convId(), {database, name});
  if (sendBlock(wire::C_LOCKBYTES_OPEN, built.data(), built.size(), 0) == 0) {
    openStatus_ = E_FAIL;
    openEvent_.set();
    return E_FAIL;
  }
  // A link that broke before the request went out tells nobody again.
  if (server() == nullptr || server()->linkBroken()) {
    fail(STG_E_READFAULT);
  }
  return waitOpened();
}

// Needs no request to the engine. The copy takes the source's present size and starts with an
// empty bitmap, so at first its reads all go to the source, which it keeps alive by a reference.
HRESULT MLockBytes::openCopy(MLockBytes* source) {
  if (opened_.exchange(true)) {
    return E_UNEXPECTED;
  }
  source->AddRef();
  source_ = source;
  size_ = source->size();
  HRESULT result = makeStore();
  if (SUCCEEDED(result)) {
    try {
      // Room for one block, used by fillBlock when a write covers a block only in part.
      blockBuffer_.resize(std::size_t{1} << shift_);
    } catch (const std::bad_alloc&) {
      result = E_OUTOFMEMORY;
    }
  }
  openStatus_ = result;
  return result;
}

HRESULT MLockBytes::makeStore() {
  const LockBytesLayout layout = LayoutLockBytesBlocks(size_.load());
  try {
    std::lock_guard<std::mutex> guard(bitmapLock_);
    // Each word serves 16 blocks: the low half holds the requested bits, the high half the arrived
    // ones. The rounding gives at least one word even for no blocks, and a spare one at multiples
    // of 16: 16 blocks take (16 + 16) / 16 = 2.
    bitmap_.assign((layout.count + 16) / 16, 0);
    shift_ = layout.shift;
    blockCount_ = layout.count;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const platform::SystemError error = file_.create("Stg", size_.load());
  return error == platform::kErrorSuccess ? S_OK : SpillError(error);
}

// Blocks until the open is decided. The status is read after the wait, so it may also be a failure
// that came later than a successful open.
HRESULT MLockBytes::waitOpened() {
  (void)openEvent_.wait(platform::kInfinite);
  return openStatus_.load();
}

void MLockBytes::onOpenReply(const wire::MessageReader& message) {
  if (openStatus_.load() != E_PENDING) {
    return;  // an answer to no open of ours
  }
  const std::optional<std::uint64_t> size =
      wire::ParseLockBytesOpenReply(message.data(), message.size());
  // The size comes from the peer, so one at or above the limit is treated as a failed read before
  // any bitmap or file is made from it.
  if (!size || *size >= wire::kLockBytesSizeLimit) {
    fail(STG_E_READFAULT);
    return;
  }
  // The layout and the spill file are made here, before anyone hears that
  // the object is open: a reader on another thread may start at once.
  size_ = *size;
  HRESULT expected = E_PENDING;
  // makeStore's result becomes the result of the open, so a spill file that cannot be made fails
  // it. If fail() has stored an error meanwhile, the exchange does nothing and that error stays.
  openStatus_.compare_exchange_strong(expected, makeStore());
  openEvent_.set();
}

// --- Failing -----------------------------------------------------------------

void MLockBytes::fail(HRESULT why) {
  // Only success or E_PENDING is replaced, so the first failure is the one callers see. A failed
  // exchange reloads current, and the condition is then tested again. The opener and the readers
  // are woken in either case.
  HRESULT current = openStatus_.load();
  while ((SUCCEEDED(current) || current == E_PENDING) &&
         !openStatus_.compare_exchange_weak(current, why)) {
  }
  openEvent_.set();
  signalWaiters();
}

void MLockBytes::signalWaiters() {
  // A reader unlinks its waiter under the same lock, so no event on another thread's stack can
  // vanish while it is being set here.
  std::lock_guard<std::mutex> guard(WaiterLock());
  for (Waiter* w = waiters_; w != nullptr; w = w->next) {
    w->event.set();
  }
}

void MLockBytes::onLinkBroken(std::uint32_t) { fail(STG_E_READFAULT); }

void MLockBytes::onServerFailed(std::uint32_t status) {
  // Called before the base class hears of the failure, so blocked readers are released first.
  fail(STG_E_READFAULT);
  saving_ = false;
  IRConv::onServerFailed(status);
}

bool MLockBytes::awaitsReply() {
  // A pending open and a sleeping reader count as awaiting a reply too, beyond what the base class
  // knows of.
  if (IRConv::awaitsReply() || openStatus_.load() == E_PENDING) {
    return true;
  }
  std::lock_guard<std::mutex> guard(WaiterLock());
  return waiters_ != nullptr;
}

// --- Replies -----------------------------------------------------------------

int MLockBytes::onThreadMessage(std::uint16_t code, const wire::MessageReader& message) {
  // Returns 1 when the message is used up here and 0 when it is left for the UI thread's
  // onMessage.
  std::vector<std::uint8_t> whole;
  switch (code) {
    case wire::S_CHUNK_1:
      // whole is filled while the first argument is evaluated. The second is a reference to the
      // same vector, so onAssembled sees the finished bytes whatever the order of evaluation.
      onAssembled(onFirstChunk(message.data(), message.size(), &whole), whole);
      return 1;
    case wire::S_CHUNK_N:
      onAssembled(onNextChunk(message.data(), message.size(), &whole), whole);
      return 1;
    case wire::S_CHUNK_CANCEL:
      onChunkCancel(message.data(), message.size());
      return 1;
    case wire::S_LOCKBYTES_OPEN:
      onOpenReply(message);
      return 1;
    case wire::S_LOCKBYTES_READ:
      onReadReply(message);
      return 1;
    case wire::S_FAIL:
      // A copy's S_FAIL answers its save, on the UI thread. For a read-only
      // object the UI thread still sees it, to end the conversation.
      if (source_ == nullptr && !saving_.load()) {
        const std::optional<wire::FailReply> refusal =
            wire::ParseFailReply(message.data(), message.size());
        // A refusal that cannot be parsed counts as code 0 and so ends as E_FAIL.
        const std::int32_t engineCode = refusal ? refusal->code : 0;
        HRESULT expected = E_PENDING;
        const HRESULT refused = engineCode == kEngineFileNotFound || engineCode == kEngineAbsent
                                    ? STG_E_FILENOTFOUND
                                    : E_FAIL;
        // The exchange succeeds only while the open is undecided; then the refusal answers the
        // open. Otherwise the object was already open and the refusal belongs to a read.
        if (!openStatus_.compare_exchange_strong(expected, refused)) {
          fail(STG_E_READFAULT);  // a refused read
        }
        openEvent_.set();
      }
      return 0;
    default:
      return 0;
  }
}

void MLockBytes::onAssembled(wire::ChunkResult result, const std::vector<std::uint8_t>& whole) {
  if (result == wire::ChunkResult::kRefused) {
    fail(STG_E_READFAULT);
    return;
  }
  // Neither refused nor complete: more chunks are to come, and nothing is done until the last one.
  if (result != wire::ChunkResult::kComplete) {
    return;
  }
  const wire::MessageReader inner(whole);
  if (inner.u16(wire::kNumberOffset).value_or(0) == wire::S_LOCKBYTES_READ) {
    onReadReply(inner);
  } else {
    fail(STG_E_READFAULT);  // no other reply of ours is long enough for chunks
  }
}

void MLockBytes::onReadReply(const wire::MessageReader& message) {
  // Only an open object without a source asks for reads, so the reply is dropped in other states,
  // also after a failure.
  if (openStatus_.load() != S_OK || source_ != nullptr) {
    return;
  }
  const std::optional<wire::ByteRuns> runs =
      wire::ParseLockBytesReadReply(message.data(), message.size());
  const std::uint64_t size = size_.load();
  // 64-bit: the three counts come from the peer and may sum past 2^32.
  const std::uint64_t covered =
      runs ? std::uint64_t{runs->lead} + runs->middle.size() + runs->trail : 0;
  // The order of the tests matters: position is known to be within size before it is subtracted.
  // With size 100 and position 90, 20 covered bytes are refused because 20 > 10. An empty reply is
  // refused too, as it could never satisfy a reader.
  if (!runs || covered == 0 || runs->position > size || covered > size - runs->position) {
    fail(STG_E_READFAULT);
    return;
  }
  std::uint64_t at = runs->position;
  platform::SystemError error = platform::kErrorSuccess;
  // Writes count copies of one byte at the running position at and moves it on; 1000 bytes go as
  // 512 and 488. After an error it writes nothing, so the later call for the trailing run needs no
  // test before it.
  auto fill = [&](std::uint8_t byte, std::uint64_t count) {
    std::uint8_t pattern[kFillPattern];
    std::memset(pattern, byte, sizeof pattern);
    while (count > 0 && error == platform::kErrorSuccess) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, kFillPattern));
      error = file_.writeAt(at, pattern, piece);
      at += piece;
      count -= piece;
    }
  };
  fill(runs->leadByte, runs->lead);
  if (error == platform::kErrorSuccess && !runs->middle.empty()) {
    error = file_.writeAt(at, runs->middle.data(), runs->middle.size());
    at += runs->middle.size();
  }
  fill(runs->trailByte, runs->trail);
  if (error != platform::kErrorSuccess) {
    fail(STG_E_READFAULT);
    return;
  }
  {
    // The bits are set only after the bytes are in the file, because a reader that finds a block
    // arrived reads the file at once.
    std::lock_guard<std::mutex> guard(bitmapLock_);
    // A block has arrived when the reply covers all of it that lies inside
    // the object (the last block may be short).
    const std::uint64_t blockSize = std::uint64_t{1} << shift_;
    const std::uint64_t end = runs->position + covered;
    // The start is rounded up and the end down, so partly covered blocks are left out. With
    // 16-byte blocks, position 8 and 40 bytes, end is 48: first is 23 >> 4 = 1 and last is 3, so
    // blocks 1 and 2 are marked and block 0 is not.
    const auto first = static_cast<std::uint32_t>((runs->position + blockSize - 1) >> shift_);
    const std::uint32_t last =
        end == size ? blockCount_ : static_cast<std::uint32_t>(end >> shift_);
    if (first < last) {
      markArrived(first, last);
    }
  }
  // All waiters are woken whatever range they need; each tests its own range again and goes back
  // to sleep if blocks are still missing.
  signalWaiters();
}

void MLockBytes::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_LOCKBYTES_OPEN || code == wire::S_LOCKBYTES_READ) {
    (void)onThreadMessage(code, message);
    return;
  }
  // Outside a save a refusal only ends the conversation with its status; the readers were already
  // failed in onThreadMessage.
  if (!saving_.load()) {
    if (code == wire::S_FAIL) {
      setStatus(StatusOfFail(message));
    }
    return;
  }
  // A save advances from reply to reply: S_LOCKBYTES_CREATE lets the written blocks and then
  // C_LOCKBYTES_SAVE go out, and S_LOCKBYTES_SAVE ends it with the object's name. A refusal at
  // either point ends it too.
  switch (code) {
    case wire::S_LOCKBYTES_CREATE: {
      const Status written = sendBlocks();
      if (written != kStatusOk) {
        failSave(written);
        return;
      }
      const std::vector<std::uint8_t> built =
          wire::BuildLockBytesSaveCommand(convId(), wire::kLockBytesSaveAsNew);
      if (sendBlock(wire::C_LOCKBYTES_SAVE, built.data(), built.size(), 0) == 0) {
        failSave(kStatusFailed);
      }
      return;
    }
    case wire::S_LOCKBYTES_SAVE: {
      const std::optional<std::string> saved = wire::ParseLockBytesSaveReply(WholeMessage(message));
      // Cleared before the status is set, so whoever hears the status finds the save over.
      saving_ = false;
      if (!saved) {
        failNotUnderstood();
        return;
      }
      {
        std::lock_guard<std::mutex> guard(nameLock_);
        // From here on objectName() and Stat give the name the engine chose.
        name_.assign(saved->begin(), saved->end());
      }
      setStatus(MakeStatus(0, 0, kStateDone));
      return;
    }
    case wire::S_FAIL:
      saving_ = false;
      setStatus(StatusOfFail(message));
      return;
    default:
      return;
  }
}

// --- Saving ------------------------------------------------------------------

Status MLockBytes::save(ConversationNumber database) {
  // A read-only object holds no changes. It reports done at once, and the separate return code
  // tells the caller that no reply will follow. The code below relies on source_ being set.
  if (isReadOnly()) {
    setStatus(MakeStatus(0, 0, kStateDone));
    return kNothingToSave;
  }
  // Set before the request goes out, so that its answer is taken as part of the save; a failed
  // send takes it back.
  saving_ = true;
  // A source of size 0 has nothing to copy: the engine makes a new object.
  const ConversationNumber from = source_->size() == 0 ? 0 : source_->convId();
  const std::vector<std::uint8_t> built =
      wire::BuildLockBytesCreateCommand(convId(), {database, from, size_.load()});
  if (sendBlock(wire::C_LOCKBYTES_CREATE, built.data(), built.size(), 0) == 0) {
    saving_ = false;
    return kStatusFailed;
  }
  setStatus(kStatePending);
  return kStatusOk;
}

void MLockBytes::failSave(Status code) {
  // The engine drops the unsaved object with the conversation; nothing
  // more goes on it.
  saving_ = false;
  (void)sendEmpty(wire::C_CONV_CANCEL);
  setFlags(kFlagFinal);
  setStatus(FailedStatus(code));
}

Status MLockBytes::sendBlocks() {
  // Sends only the blocks the copy has written, joined into runs. The others are not sent, because
  // the create command named the source for them. The lock is held throughout, so no write can
  // change a block halfway through the walk.
  std::lock_guard<std::mutex> guard(bitmapLock_);
  const std::uint32_t shift = shift_;
  const std::uint32_t count = blockCount_;
  auto present = [&](std::uint32_t block) { return requested(block) && arrived(block); };
  std::optional<std::uint32_t> runStart;
  for (std::uint32_t block = 0; block < count; ++block) {
    if (!present(block)) {
      if (runStart) {
        const Status code =
            sendWrite(std::uint64_t{*runStart} << shift, std::uint64_t{block - *runStart} << shift);
        if (code != kStatusOk) return code;
        runStart.reset();
      }
      continue;
    }
    if (!runStart) {
      runStart = block;
    } else if ((std::uint64_t{block - *runStart} << shift) >= kLockBytesWriteRun) {
      // The run has reached its limit and goes out. The current block is present as well, so it
      // starts the next run instead of being skipped.
      const Status code =
          sendWrite(std::uint64_t{*runStart} << shift, std::uint64_t{block - *runStart} << shift);
      if (code != kStatusOk) return code;
      runStart = block;
    }
  }
  if (runStart) {
    const Status code =
        sendWrite(std::uint64_t{*runStart} << shift, std::uint64_t{count - *runStart} << shift);
    if (code != kStatusOk) return code;
  }
  // Growth past the last block has no bits in the bitmap and is sent without a test. A source of
  // 1000 bytes has 1000 one-byte blocks; grown to 1500, the copy sends the 500 bytes from offset
  // 1000 here.
  const std::uint64_t blocksEnd = std::uint64_t{count} << shift;
  if (size_.load() > blocksEnd) {
    return sendWrite(blocksEnd, size_.load() - blocksEnd);
  }
  return kStatusOk;
}

Status MLockBytes::sendWrite(std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t size = size_.load();
  // Clips to the present size: the last block may reach beyond the end, and SetSize may have made
  // the object smaller than its blocks. A range wholly outside counts as done.
  if (offset >= size) return kStatusOk;
  length = std::min(length, size - offset);
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return kStatusReceiveMemory;
  }
  if (file_.readAt(offset, bytes.data(), bytes.size()) != platform::kErrorSuccess) {
    return kStatusFailed;
  }
  const std::vector<std::uint8_t> built = wire::BuildLockBytesWriteCommand(
      convId(), wire::StripRuns(offset, bytes.data(), static_cast<std::uint32_t>(length)));
  return sendBlock(wire::C_LOCKBYTES_WRITE, built.data(), built.size(), 0) != 0 ? kStatusOk
                                                                                : kStatusFailed;
}

// Fetches everything the copy still lacks and lets go of the source. Without a source there is
// nothing to do. Afterwards the object is read-only, since WriteAt refuses once source_ is null.
HRESULT MLockBytes::absorbSource() {
  if (source_ == nullptr) {
    return S_OK;
  }
  std::vector<std::uint8_t> piece;
  try {
    piece.resize(kAbsorbPiece);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Held during the reads from the source, which may wait for the engine. The source is another
  // object with a lock of its own, so its replies can still be marked.
  std::lock_guard<std::mutex> guard(bitmapLock_);
  const std::uint64_t sourceSize = source_->size();
  for (std::uint32_t block = 0; block < blockCount_;) {
    if (requested(block) && arrived(block)) {
      ++block;
      continue;
    }
    std::uint32_t next = block + 1;
    while (next < blockCount_ && !(requested(next) && arrived(next))) ++next;
    // The run the copy lacks, through the source (which fetches what it
    // has not got) in pieces.
    const std::uint64_t end = std::min(std::uint64_t{next} << shift_, sourceSize);
    // A missing run of 40000 bytes goes in pieces of 16384, 16384 and 7232. The end is cut at the
    // source's size, since the source has nothing beyond it.
    for (std::uint64_t at = std::uint64_t{block} << shift_; at < end; at += kAbsorbPiece) {
      const auto n = static_cast<ULONG>(std::min(kAbsorbPiece, end - at));
      ULONG got = 0;
      HRESULT hr = source_->ReadAt(at, piece.data(), n, &got);
      // A short read is an error here, as the block would otherwise be marked present with bytes
      // missing.
      if (SUCCEEDED(hr) && got != n) hr = STG_E_READFAULT;
      if (SUCCEEDED(hr) && file_.writeAt(at, piece.data(), n) != platform::kErrorSuccess) {
        hr = STG_E_WRITEFAULT;
      }
      if (FAILED(hr)) return hr;
    }
    // Marked only when the whole run is in the file. After a failure the runs already done stay
    // marked, so another call does not fetch them again.
    markPresent(block, next);
    block = next;
  }
  // Everything is in the spill file now: laid out afresh for the present
  // size, every block arrived.
  const LockBytesLayout layout = LayoutLockBytesBlocks(size_.load());
  try {
    // All ones sets both halves of each word; bits beyond the last block do no harm because
    // blockCount_ bounds the walks over blocks.
    bitmap_.assign((layout.count + 16) / 16, 0xFFFFFFFFu);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The layout can differ from the old one when the copy has grown: 4096 one-byte blocks that
  // became 5000 bytes are now 2500 blocks of two.
  shift_ = layout.shift;
  blockCount_ = layout.count;
  source_->Release();
  source_ = nullptr;
  blockBuffer_.clear();
  return S_OK;
}

// --- The bitmap --------------------------------------------------------------

bool MLockBytes::requested(std::uint32_t block) const {
  // Block 37 is in word 37 / 16 = 2; its requested bit is 5 and its arrived bit 16 + 5 = 21. The
  // callers of these bit helpers hold bitmapLock_, rangeArrived excepted, which takes it itself.
  return (bitmap_[block / 16] & (1u << (block % 16))) != 0;
}

bool MLockBytes::arrived(std::uint32_t block) const {
  return (bitmap_[block / 16] & (1u << (16 + block % 16))) != 0;
}

// The end is exclusive. With on false the bits are taken back, for a request that could not be
// sent.
void MLockBytes::markRequested(std::uint32_t first, std::uint32_t end, bool on) {
  for (std::uint32_t block = first; block < end; ++block) {
    const std::uint32_t bit = 1u << (block % 16);
    bitmap_[block / 16] = on ? bitmap_[block / 16] | bit : bitmap_[block / 16] & ~bit;
  }
}

void MLockBytes::markArrived(std::uint32_t first, std::uint32_t end) {
  for (std::uint32_t block = first; block < end; ++block) {
    bitmap_[block / 16] |= 1u << (16 + block % 16);
  }
}

// Sets both bits, because a copy counts a block as its own only when it is both requested and
// arrived.
void MLockBytes::markPresent(std::uint32_t first, std::uint32_t end) {
  for (std::uint32_t block = first; block < end; ++block) {
    bitmap_[block / 16] |= (1u << (block % 16)) | (1u << (16 + block % 16));
  }
}

bool MLockBytes::rangeArrived(std::uint32_t first, std::uint32_t last) {
  std::lock_guard<std::mutex> guard(bitmapLock_);
  // Here last is inclusive, unlike the end of the marking helpers.
  for (std::uint32_t block = first; block <= last; ++block) {
    if (!arrived(block)) return false;
  }
  return true;
}

HRESULT MLockBytes::requestMissing(std::uint64_t offset, std::uint64_t length, bool* all) {
  *all = true;
  // Length must not be 0, or the last block would lie before the first; ReadAt returns earlier for
  // an empty read.
  const auto first = static_cast<std::uint32_t>(offset >> shift_);
  const auto last = static_cast<std::uint32_t>((offset + length - 1) >> shift_);
  // Whole blocks, at most one reply's bytes at a time.
  const std::uint32_t runLimit = std::max<std::uint32_t>(1, wire::kLockBytesReadLimit >> shift_);
  std::unique_lock<std::mutex> guard(bitmapLock_);
  for (std::uint32_t block = first; block <= last;) {
    // A block that another reader has requested but that has not arrived still clears all, so this
    // caller waits for it without asking a second time.
    if (!arrived(block)) *all = false;
    if (requested(block) || arrived(block)) {
      ++block;
      continue;
    }
    std::uint32_t end = block + 1;
    // The run stops at the limit or at the first block already requested or arrived, so a single
    // command covers only blocks nobody has asked for.
    while (end <= last && end - block < runLimit && !requested(end) && !arrived(end)) {
      ++end;
    }
    // Marked before the lock is left, so that no other reader asks again.
    markRequested(block, end, true);
    // The lock is left during the send, so that onReadReply can mark arrivals meanwhile.
    guard.unlock();
    const std::vector<std::uint8_t> built = wire::BuildLockBytesReadCommand(
        convId(), std::uint64_t{block} << shift_, (end - block) << shift_);
    const bool sent = sendBlock(wire::C_LOCKBYTES_READ, built.data(), built.size(), 0) != 0;
    guard.lock();
    if (!sent) {
      // The request never went out, so the bits are taken back; left set, they would make later
      // readers wait for a reply that cannot come.
      markRequested(block, end, false);
      return E_FAIL;
    }
    block = end;
  }
  return S_OK;
}

// --- ILockBytes --------------------------------------------------------------

HRESULT MLockBytes::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ILockBytes) {
    AddRef();
    *object = static_cast<ILockBytes*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MLockBytes::AddRef() { return addRef(); }

ULONG MLockBytes::Release() { return IRConv::Release(); }

HRESULT MLockBytes::ReadAt(std::uint64_t offset, void* buffer, ULONG size, ULONG* read) {
  if (read != nullptr) *read = 0;
  const HRESULT opened = waitOpened();
  if (FAILED(opened)) return opened;
  const std::uint64_t objectSize = size_.load();
  // Reading at or past the end succeeds with a count of 0, and a read across the end is cut there:
  // 50 bytes at offset 80 of 100 give 20.
  if (offset >= objectSize || size == 0) return S_OK;
  const std::uint64_t length = std::min<std::uint64_t>(size, objectSize - offset);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  if (source_ != nullptr) {
    const HRESULT hr = readCopy(offset, bytes, length);
    if (SUCCEEDED(hr) && read != nullptr) *read = static_cast<ULONG>(length);
    return hr;
  }
  bool all = false;
  const HRESULT asked = requestMissing(offset, length, &all);
  if (FAILED(asked)) return asked;
  if (!all) {
    const auto first = static_cast<std::uint32_t>(offset >> shift_);
    const auto last = static_cast<std::uint32_t>((offset + length - 1) >> shift_);
    Waiter waiter;
    {
      // The waiter joins the list before the first test of the range, so an arrival after that
      // test finds its event.
      std::lock_guard<std::mutex> guard(WaiterLock());
      waiter.next = waiters_;
      waiters_ = &waiter;
    }
    // The event is set after every arrival and failure, so a change between
    // the test and the wait is not missed.
    while (SUCCEEDED(openStatus_.load()) && !rangeArrived(first, last)) {
      wakeServer();
      (void)waiter.event.wait(platform::kInfinite);
    }
    // The waiter is on this stack frame, so it leaves the list on success and on failure alike.
    // Walking by the address of each link lets the head be removed like the others.
    std::lock_guard<std::mutex> guard(WaiterLock());
    for (Waiter** link = &waiters_; *link != nullptr; link = &(*link)->next) {
      if (*link == &waiter) {
        *link = waiter.next;
        break;
      }
    }
  }
  // Read again because the wait also ends on a failure; the blocks may then be missing from the
  // file.
  const HRESULT status = openStatus_.load();
  if (FAILED(status)) return status;
  if (file_.readAt(offset, bytes, static_cast<std::size_t>(length)) != platform::kErrorSuccess) {
    return STG_E_READFAULT;
  }
  if (read != nullptr) *read = static_cast<ULONG>(length);
  return S_OK;
}

HRESULT MLockBytes::readCopy(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) {
  const std::uint64_t end = offset + length;
  const std::uint64_t sourceSize = source_->size();
  // Held while the source reads, which may wait for the engine. Locks are taken copy first, then
  // source.
  std::lock_guard<std::mutex> guard(bitmapLock_);
  std::uint64_t at = offset;
  // Below the source's size each run of blocks comes from where its blocks
  // are: the copy's file when written, else the source.
  while (at < end && at < sourceSize && (at >> shift_) < blockCount_) {
    const auto block = static_cast<std::uint32_t>(at >> shift_);
    const bool present = requested(block) && arrived(block);
    // Extends over neighbours in the same state. With 16-byte blocks of which only block 1 was
    // written, a read of 48 bytes from 0 becomes three runs: source, file, source.
    std::uint32_t next = block + 1;
    while (next < blockCount_ && (requested(next) && arrived(next)) == present) {
      ++next;
    }
    // A run ends at its last block, at the end of the request or at the source's size, whichever
    // comes first.
    const std::uint64_t runEnd = std::min({std::uint64_t{next} << shift_, end, sourceSize});
    const auto n = static_cast<ULONG>(runEnd - at);
    if (present) {
      if (file_.readAt(at, buffer + (at - offset), n) != platform::kErrorSuccess) {
        return STG_E_READFAULT;
      }
    } else {
      ULONG got = 0;
      const HRESULT hr = source_->ReadAt(at, buffer + (at - offset), n, &got);
      if (FAILED(hr)) return hr;
      if (got != n) return STG_E_READFAULT;
    }
    at = runEnd;
  }
  // What lies past the source's size was written to the copy.
  if (at < end && file_.readAt(at, buffer + (at - offset), static_cast<std::size_t>(end - at)) !=
                      platform::kErrorSuccess) {
    return STG_E_READFAULT;
  }
  return S_OK;
}

HRESULT MLockBytes::fillBlock(std::uint32_t block) {
  // Completes a block from the source before a write that covers only part of it, since WriteAt
  // then marks the whole block as the copy's own. Nothing is fetched for a block already held or
  // one outside the source, the bitmap or the object. The caller holds bitmapLock_, which also
  // guards blockBuffer_.
  const std::uint64_t start = std::uint64_t{block} << shift_;
  const std::uint64_t sourceSize = source_->size();
  if (start >= sourceSize || block >= blockCount_ || (requested(block) && arrived(block)) ||
      start >= size_.load()) {
    return S_OK;
  }
  const auto n =
      static_cast<ULONG>(std::min<std::uint64_t>(std::uint64_t{1} << shift_, sourceSize - start));
  ULONG got = 0;
  HRESULT hr = source_->ReadAt(start, blockBuffer_.data(), n, &got);
  if (FAILED(hr)) return hr;
  if (got != n) return STG_E_READFAULT;
  if (file_.writeAt(start, blockBuffer_.data(), n) != platform::kErrorSuccess) {
    return STG_E_WRITEFAULT;
  }
  markPresent(block, block + 1);
  return S_OK;
}

HRESULT MLockBytes::WriteAt(std::uint64_t offset, const void* buffer, ULONG size, ULONG* written) {
  if (written != nullptr) *written = 0;
  // Only a copy can be written.
  if (source_ == nullptr) return STG_E_ACCESSDENIED;
  const HRESULT opened = waitOpened();
  if (FAILED(opened)) return opened;
  if (size == 0) return S_OK;
  // The database keeps no larger object (64-bit: offset comes from the caller).
  if (offset >= wire::kLockBytesSizeLimit || size > wire::kLockBytesSizeLimit - offset) {
    return STG_E_MEDIUMFULL;
  }
  const std::uint64_t end = offset + size;
  const std::uint64_t mask = (std::uint64_t{1} << shift_) - 1;
  std::lock_guard<std::mutex> guard(bitmapLock_);
  // With 16-byte blocks, 20 bytes at offset 10 end at 30: neither 10 nor 30 is a multiple of 16,
  // so blocks 0 and 1 are both filled first. When both ends lie in one block, the second call
  // finds it present and does nothing.
  if ((offset & mask) != 0) {
    const HRESULT hr = fillBlock(static_cast<std::uint32_t>(offset >> shift_));
    if (FAILED(hr)) return hr;
  }
  if ((end & mask) != 0) {
    const HRESULT hr = fillBlock(static_cast<std::uint32_t>((end - 1) >> shift_));
    if (FAILED(hr)) return hr;
  }
  const platform::SystemError error = file_.writeAt(offset, buffer, size);
  if (error != platform::kErrorSuccess) return SpillError(error);
  // The size only grows here, and only after the bytes are in the file, so a reader that sees the
  // new size finds them there. A failed exchange reloads grown, and the loop stops if the size is
  // already large enough.
  std::uint64_t grown = size_.load();
  while (end > grown && !size_.compare_exchange_weak(grown, end)) {
  }
  // The bitmap is not extended when a copy grows, so both bounds are cut at blockCount_. A write
  // wholly beyond it gives equal bounds and marks nothing; readCopy and sendBlocks take that part
  // from the file without asking the bitmap.
  const auto first =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(offset >> shift_, blockCount_));
  const auto last =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(((end - 1) >> shift_) + 1, blockCount_));
  markPresent(first, last);
  if (written != nullptr) *written = size;
  return S_OK;
}

HRESULT MLockBytes::Flush() {
  // A read-only object has no written data to bring to the file.
  if (source_ == nullptr) return S_OK;
  const platform::SystemError error = file_.flush();
  return error == platform::kErrorSuccess ? S_OK : SpillError(error);
}

HRESULT MLockBytes::SetSize(std::uint64_t size) {
  if (source_ == nullptr) return STG_E_ACCESSDENIED;
  if (size > wire::kLockBytesSizeLimit) return STG_E_MEDIUMFULL;
  // Only the number changes; the file and the bitmap stay as they are. ReadAt and sendWrite cut
  // their ranges at size_.
  size_ = size;
  return S_OK;
}

HRESULT MLockBytes::LockRegion(std::uint64_t, std::uint64_t, DWORD) { return E_NOTIMPL; }

HRESULT MLockBytes::UnlockRegion(std::uint64_t, std::uint64_t, DWORD) { return E_NOTIMPL; }

HRESULT MLockBytes::Stat(STATSTG* stat, DWORD flag) {
  if (stat == nullptr) return E_POINTER;
  // The size is known only once the open is decided, so this may block like a read.
  const HRESULT opened = waitOpened();
  if (FAILED(opened)) return opened;
  std::memset(stat, 0, sizeof *stat);
  // With STATFLAG_NONAME the pointer stays null from the memset. Otherwise the name is copied with
  // its terminator into task memory, which the caller frees.
  if ((flag & STATFLAG_NONAME) == 0) {
    const std::u16string name = objectName();
    const std::size_t bytes = (name.size() + 1) * sizeof(OLECHAR);
    auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, name.c_str(), bytes);
    stat->pwcsName = copy;
  }
  stat->type = STGTY_LOCKBYTES;
  stat->cbSize = size_.load();
  // The mode follows what WriteAt allows: without a source the object is read-only.
  stat->grfMode = source_ == nullptr ? STGM_READ : STGM_READWRITE;
  return S_OK;
}

}  // namespace norvane
