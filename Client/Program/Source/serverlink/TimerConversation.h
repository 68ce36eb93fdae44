#pragma once
// Conversations that want a tick: the process-wide 700 ms conversation
// timer calls onTimer(tick) of every conversation on its list, so that a
// slow request can tell its readers. A timer conversation registers itself
// when constructed and leaves the list when destroyed.
//
// UI thread only (the thread that owns the timer's window).

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"

namespace norvane {

inline constexpr std::uint32_t kConversationTimerMs = 700;

class TimerConversation : public IRConv {
 public:
  TimerConversation(IRServer* server, const char* traceName);
  const char* name() const override { return "IRConv"; }
  // Called on every tick with the tick count (GetTickCount).
  virtual void onTimer(std::uint32_t tick) = 0;

 protected:
  ~TimerConversation() override;

 private:
  friend void AddTimerConversation(TimerConversation* conversation);
  friend void RemoveTimerConversation(TimerConversation* conversation);
  friend void ConversationTimerProc(std::uint32_t tick);

  // Its place on the timer list.
  ListLinks<TimerConversation> onTimer_;
};

// Puts the conversation at the head of the timer list; the first one
// starts the timer on the calling thread.
void AddTimerConversation(TimerConversation* conversation);
void RemoveTimerConversation(TimerConversation* conversation);
// One tick: every conversation on the list gets onTimer(tick). A
// conversation may leave the list during its own call.
void ConversationTimerProc(std::uint32_t tick);

}  // namespace norvane
