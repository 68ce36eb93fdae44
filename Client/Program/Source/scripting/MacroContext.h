#pragma once
// The small record of one running macro that the frame thread and the
// macro's script thread share: its safety level and ceiling, whether it may
// run or is paused, the pause or detach message, the slot through which
// other threads hand the script thread a call, the deadline of a Sleep and
// the number of the chain of macros it belongs to.
//
// Every live context is in one process-wide list; a context handed about as
// a number (value()) or as an address is looked up in that list before it
// is used, so a stale one is never followed. One process-wide lock guards
// the list, the message and the changes of the run event.
//
// REQUIRES: any thread; levels and the deadline are atomics.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/core/Event.h"

namespace norvane::scripting {

class InvokePacket;

class MacroContext final : public norvane::MacroContext {
 public:
  // command: the owning macro command, not counted. Linked at the head of
  // the live list with one reference, levels and ceiling at 5, running.
  explicit MacroContext(void* command);
  MacroContext(const MacroContext&) = delete;
  MacroContext& operator=(const MacroContext&) = delete;

  std::int32_t AddRef();
  // At zero the context leaves the live list and is deleted.
  std::int32_t Release();

  // True when `context` is in the live list; nothing is read through it
  // before that.
  static bool isLive(const void* context);
  // The owning command of a live context, else null.
  static void* commandOf(const void* context);
  // The number by which other objects name this context (never 0, not
  // reused while the process runs).
  std::int32_t value() const { return value_; }
  // The live context with that number, with a reference added; null for 0
  // or a number whose context has gone.
  static MacroContext* fromValue(std::int32_t value);

  // Not signalled run event.
  bool isPaused() override;
  // The paused-state test of a macro command: this context or any live one
  // of its family is paused.
  bool familyPaused();
  // A copy of the pause or detach message (empty when none).
  std::u16string pauseMessage();
  // Replaces the message (null: none) and stops the macro at its next call.
  void pause(const char16_t* message);
  void resume();
  // Replaces the message and marks the context detached from its command.
  void detach(const char16_t* message);
  bool detached();
  // Clears the detached mark of a context that is still live.
  static void clearDetached(const void* context);

  int level() const { return level_.load(); }
  int maxLevel() const { return maxLevel_.load(); }
  // level = the smaller of requested and the ceiling.
  void setLevel(int requested);
  // The ceiling; the level is brought down to it.
  void setMaxLevel(int value);
  // The ceiling from the trust level that a format reports for its
  // database's macros: 1 to 5 as they are, 0 (no level known) Completely
  // Trusted as formats report it; any other number gives the lowest level.
  void setCeilingFromTrust(int trustLevel);

  std::uint32_t family() const { return family_; }
  // A macro played by another takes over its caller's family.
  void setFamily(std::uint32_t family) { family_ = family; }

  // With accepting false the slot is closed first. A waiting packet is taken
  // and the slot emptied; with accepting true the slot is opened at the end.
  InvokePacket* takePacket(bool accepting);
  // Waits at most 10 ms for the slot to be open; false when it stays closed
  // (the script thread is not in Sleep), else the packet waits in the slot.
  bool postPacket(InvokePacket* packet);
  // Takes back a packet that still waits in the slot; false when the script
  // thread has taken it already.
  bool withdrawPacket(InvokePacket* packet);

  platform::Event& runEvent() { return runEvent_; }
  platform::Event& packetPosted() { return packetPosted_; }
  std::atomic<std::uint32_t>& sleepDeadline() { return sleepDeadline_; }

 private:
  ~MacroContext() override = default;
  // The live context at that address. REQUIRES: the contexts' lock held.
  static MacroContext* findLive(const void* context);

  void* const command_;
  const std::int32_t value_;
  std::uint32_t family_;
  std::atomic<int> level_{5};
  std::atomic<int> maxLevel_{5};
  platform::Event runEvent_{platform::Event::Reset::kManual, true};
  platform::Event packetPosted_{platform::Event::Reset::kManual, false};
  platform::Event packetSlotFree_{platform::Event::Reset::kAuto, false};
  // A poster that got through the slot stores its packet only while the
  // slot is still open, so none is left behind when Sleep closes it.
  std::mutex packetMutex_;
  bool accepting_ = false;
  InvokePacket* pendingPacket_ = nullptr;
  std::atomic<std::uint32_t> sleepDeadline_{0};
  std::atomic<std::int32_t> references_{1};
  // Under the process-wide lock.
  MacroContext* next_ = nullptr;
  std::u16string message_;
  bool detached_ = false;
};

}  // namespace norvane::scripting
