#pragma once
// MLockBytes: a named byte object of a database (a "lockbytes" object, the
// compound file of an embedded object) as an ILockBytes, and at the same
// time the conversation that speaks C_LOCKBYTES_* for it.
//
// An object opened by name is read-only and fetches its bytes lazily, in
// whole blocks, into a spill file of its own (Platform/core/SpillFile.h).
// A copy made over an opened object (openCopy) holds the blocks written to
// it in its own spill file and reads every other block from that object;
// save sends it to the engine as a new object (C_LOCKBYTES_CREATE naming
// the source's conversation, the written blocks as C_LOCKBYTES_WRITE runs of
// up to 100,000 bytes, C_LOCKBYTES_SAVE) and keeps the new name.
//
// Threads: the ILockBytes calls may come from any thread. The replies a
// reader waits for (S_LOCKBYTES_OPEN, S_LOCKBYTES_READ and its chunks,
// S_FAIL) are taken on the connection thread, so a reader that blocks the
// UI thread still gets its blocks; each waiting reader sleeps on an event
// of its own, signalled when blocks arrive and when the object fails. A
// refused read, a reply that does not fit the object or its message, and a
// broken link fail the object: every waiter wakes and ReadAt and Stat give
// STG_E_READFAULT from then on. save and its replies run on the UI thread;
// the first write that cannot be sent cancels the conversation and fails
// it, and no C_LOCKBYTES_SAVE follows, so that no object with holes is
// saved as whole.
//
// COM references and conversation references share the conversation's one
// count; the object goes with the last of either.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Platform/com/LockBytes.h"
#include "Platform/core/Event.h"
#include "Platform/core/SpillFile.h"

namespace norvane {

// The block layout of an object of `size` bytes: blocks of 2^shift bytes,
// shift the smallest with 4,096 x 2^shift >= size, so never more than
// 4,096 blocks; no block for size 0.
struct LockBytesLayout {
  std::uint32_t shift = 0;
  std::uint32_t count = 0;
};
LockBytesLayout LayoutLockBytesBlocks(std::uint64_t size);

// A run of C_LOCKBYTES_WRITE is cut once it has reached this many bytes.
inline constexpr std::uint64_t kLockBytesWriteRun = 100000;

class MLockBytes final : public IRConv, public ILockBytes {
 public:
  // A new object on the server: nothing opened, size 0. Unopened, it serves
  // as the source of a brand-new object.
  explicit MLockBytes(IRServer* server);

  // Opens the object of that name in the database of the data-file
  // conversation, read-only, and waits for the engine's answer.
  // E_UNEXPECTED when already opened; STG_E_FILENOTFOUND when the database
  // has no such object; E_FAIL when the engine refused otherwise or the
  // request could not be sent; STG_E_READFAULT when the link failed or the
  // answer was damaged.
  HRESULT open(ConversationNumber database, const char* name);
  // Makes this object a read/write copy of `source` (referenced while the
  // copy lives): same size, every block read from the source until written.
  HRESULT openCopy(MLockBytes* source);
  // Starts saving a copy as a new object of the database: 0 started (the
  // status tells the end: 2 saved, (error << 16) | 3 failed), 1 nothing to
  // save (a read-only object; status 2 at once), 242 not sent. UI thread.
  static constexpr Status kNothingToSave{1};
  [[nodiscard]] Status save(ConversationNumber database);
  // Makes a copy self-contained: every block it lacks is read from the
  // source (fetching what the source has not got), then the source is let
  // go and the object is read-only. Any thread that may block.
  HRESULT absorbSource();
  bool isReadOnly() const { return source_ == nullptr; }
  std::uint64_t size() const { return size_.load(); }
  // The object's name: the opened one, or the new one once saved.
  std::u16string objectName() const;
  ILockBytes* lockBytes() { return this; }

  // ILockBytes.
  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG size, ULONG* read) override;
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Flush() override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t size, DWORD type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t size, DWORD type) override;
  HRESULT Stat(STATSTG* stat, DWORD flag) override;

  // The conversation.
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  int onThreadMessage(std::uint16_t code, const wire::MessageReader& message) override;
  void onLinkBroken(std::uint32_t error) override;
  void onServerFailed(std::uint32_t status) override;
  bool awaitsReply() override;
  const char* name() const override { return "MLockBytes"; }

 private:
  struct Waiter;

  ~MLockBytes() override;

  // Connection thread (or the UI thread for a reply that came that way).
  void onOpenReply(const wire::MessageReader& message);
  void onReadReply(const wire::MessageReader& message);
  void onAssembled(wire::ChunkResult result, const std::vector<std::uint8_t>& whole);
  // Records the failure (the first one stays), ends the wait for the open
  // and wakes every waiter. Any thread.
  void fail(HRESULT why);
  void signalWaiters();

  // The layout and the spill file for the current size; the open status.
  HRESULT makeStore();
  // The open status once opening has ended.
  HRESULT waitOpened();
  // Asks for every block of the range that was neither asked for nor
  // received; *arrived tells whether all of them had arrived already.
  HRESULT requestMissing(std::uint64_t offset, std::uint64_t length, bool* arrived);
  bool rangeArrived(std::uint32_t first, std::uint32_t last);
  HRESULT readCopy(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length);
  HRESULT fillBlock(std::uint32_t block);
  // Save: the written blocks as runs, then the bytes past the blocks.
  Status sendBlocks();
  Status sendWrite(std::uint64_t offset, std::uint64_t length);
  void failSave(Status code);

  // Bitmap bits, 16 blocks a word: requested (low half), arrived (high
  // half); a copy's block is present when both are set. Under bitmapLock_.
  bool requested(std::uint32_t block) const;
  bool arrived(std::uint32_t block) const;
  void markRequested(std::uint32_t first, std::uint32_t end, bool on);
  void markArrived(std::uint32_t first, std::uint32_t end);
  void markPresent(std::uint32_t first, std::uint32_t end);

  Waiter* waiters_ = nullptr;  // under the process-wide waiter lock
  std::atomic<bool> opened_{false};
  std::atomic<bool> saving_{false};
  MLockBytes* source_ = nullptr;
  std::atomic<HRESULT> openStatus_{S_OK};
  platform::Event openEvent_{platform::Event::Reset::kManual, true};
  std::atomic<std::uint64_t> size_{0};
  mutable std::mutex nameLock_;
  std::u16string name_;
  platform::SpillFile file_;
  mutable std::mutex bitmapLock_;
  std::uint32_t shift_ = 0;
  std::uint32_t blockCount_ = 0;
  std::vector<std::uint32_t> bitmap_;
  std::vector<std::uint8_t> blockBuffer_;
};

}  // namespace norvane
