/*
 * Keeps the current help context and a stack of the ones it replaced, as plain globals. Pushes and
 * pops must pair, since the depth also tells IsModalUiActive whether a dialog is up.
 */
#include "Client/Program/Source/ui/HelpContext.h"

namespace norvane {
namespace {

struct HelpStack {
  // Slot n holds the context that was current at depth n; slot 0 is the default.
  std::uint32_t savedContexts[kHelpStackSlots] = {};
  int depth = 0;
  std::uint32_t current = 0;
  std::uint32_t override = 0;
};

HelpStack g_stack;
int g_nestedActivation = 0;

// Contexts of windows that stay up without making the client modal.
constexpr std::uint32_t kHistoryWindowContext = 10050;
constexpr std::uint32_t kModelessContext = 484;

}  // namespace

int PushHelpContext(std::uint32_t context) {
  if (g_stack.depth < kHelpStackSlots) g_stack.savedContexts[g_stack.depth] = g_stack.current;
  g_stack.current = context;
  return ++g_stack.depth;
}

std::uint32_t PopHelpContext() {
  // An extra pop at depth 0 restores slot 0.
  if (g_stack.depth > 0) --g_stack.depth;
  // After 11 pushes the first pop leaves depth 10, for which nothing was saved, so the context
  // stays; the next restores slot 9.
  if (g_stack.depth >= kHelpStackSlots) return static_cast<std::uint32_t>(g_stack.depth);
  g_stack.current = g_stack.savedContexts[g_stack.depth];
  return g_stack.current;
}

void SetHelpContext(std::uint32_t context) { g_stack.current = context; }

void SetDefaultHelpContext(std::uint32_t context) {
  g_stack.savedContexts[0] = context;
  if (g_stack.depth == 0) g_stack.current = context;
}

void SetHelpOverride(std::uint32_t context) { g_stack.override = context; }

std::uint32_t CurrentHelpContext() {
  return g_stack.override != 0 ? g_stack.override : g_stack.current;
}

int HelpContextDepth() { return g_stack.depth; }

int IsModalUiActive() {
  if (g_stack.depth == 0 || g_nestedActivation != 0) return 0;
  if (g_stack.depth >= 2) return 1;
  return g_stack.current == kHistoryWindowContext || g_stack.current == kModelessContext ? 0 : 1;
}

void EnterNestedActivation() { ++g_nestedActivation; }
void LeaveNestedActivation() {
  // Stops at 0, so an unmatched leave cannot make the count negative and suppress modality.
  if (g_nestedActivation > 0) --g_nestedActivation;
}

}  // namespace norvane
