#pragma once
// The current help context: a number that says which help topic belongs to
// what the user is doing, kept on a small stack that every dialog, sheet and
// message box pushes while it is up and pops when it goes; and the way a
// Help button or F1 asks for the topic (the help itself is Help.h).
//
// REQUIRES: the UI thread.

#include <cstdint>

namespace norvane {

inline constexpr int kHelpStackSlots = 10;

// The context becomes current; the old one is kept in the next of 10 slots
// (beyond 10 nothing more is kept, but the depth still grows). Returns the
// new depth.
int PushHelpContext(std::uint32_t context);
// Back to the context kept below the top; at a depth of 10 or more the
// current context stays and the depth is returned.
std::uint32_t PopHelpContext();
void SetHelpContext(std::uint32_t context);
// Slot 0, and the current context when nothing is pushed.
void SetDefaultHelpContext(std::uint32_t context);
// A context that wins over the current one while it is not 0.
void SetHelpOverride(std::uint32_t context);
std::uint32_t CurrentHelpContext();
int HelpContextDepth();

// The help context pushed for a dialog's time.
class HelpContextScope {
 public:
  explicit HelpContextScope(std::uint32_t context) { PushHelpContext(context); }
  ~HelpContextScope() { PopHelpContext(); }
  HelpContextScope(const HelpContextScope&) = delete;
  HelpContextScope& operator=(const HelpContextScope&) = delete;
};

// What a Help button or a help callback calls: a help request to the
// frame when it has installed the F1 hook, else the topic of the current
// context (Help.h).
void ShowContextHelp();
// Whether the help file exists (Help.h).
int HelpFileExists();

// Whether a dialog or message box of the client is up, for the automation
// methods that refuse calls then: 0 at depth 0 or inside a nested
// activation, 1 at depth 2 or more, and at depth 1 unless the context is
// the history window's (10050) or 484.
int IsModalUiActive();
// The frame and record windows raise the nesting around activation calls
// that run nested.
void EnterNestedActivation();
void LeaveNestedActivation();

}  // namespace norvane
