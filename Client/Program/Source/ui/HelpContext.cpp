#include "Client/Program/Source/ui/HelpContext.h"

namespace norvane {
namespace {

struct HelpStack {
  std::uint32_t slots[kHelpStackSlots] = {};
  int depth = 0;
  std::uint32_t current = 0;
  std::uint32_t override = 0;
};

HelpStack g_stack;
HelpViewer g_viewer = nullptr;
HelpFileTest g_fileTest = nullptr;

}  // namespace

int PushHelpContext(std::uint32_t context) {
  if (g_stack.depth < kHelpStackSlots) g_stack.slots[g_stack.depth] = g_stack.current;
  g_stack.current = context;
  return ++g_stack.depth;
}

std::uint32_t PopHelpContext() {
  if (g_stack.depth > 0) --g_stack.depth;
  if (g_stack.depth >= kHelpStackSlots) return static_cast<std::uint32_t>(g_stack.depth);
  g_stack.current = g_stack.slots[g_stack.depth];
  return g_stack.current;
}

void SetHelpContext(std::uint32_t context) { g_stack.current = context; }

void SetDefaultHelpContext(std::uint32_t context) {
  g_stack.slots[0] = context;
  if (g_stack.depth == 0) g_stack.current = context;
}

void SetHelpOverride(std::uint32_t context) { g_stack.override = context; }

std::uint32_t CurrentHelpContext() {
  return g_stack.override != 0 ? g_stack.override : g_stack.current;
}

int HelpContextDepth() { return g_stack.depth; }

void InstallHelpViewer(HelpViewer viewer) { g_viewer = viewer; }

void ShowContextHelp() {
  if (g_viewer != nullptr) g_viewer(CurrentHelpContext());
}

void InstallHelpFileTest(HelpFileTest test) { g_fileTest = test; }

int HelpFileExists() { return g_fileTest != nullptr ? g_fileTest() : 0; }

}  // namespace norvane
