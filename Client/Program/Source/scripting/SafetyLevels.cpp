/*
 * Translates between the numeric safety levels and their names, and applies them to the macro
 * context of the calling thread. A property get runs from context to level to name to a new BSTR.
 * A put runs the other way and turns down unknown text before it touches the context. No level is
 * stored here; it lives in the thread's context.
 */
#include "Client/Program/Source/scripting/SafetyLevels.h"

#include <strings.h>

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {

namespace {

// Ordered by level, so level n sits at index n - 1: "Trusted" is level 3 at index 2.
constexpr const char* kSafetyLevelNames[] = {"Completely Untrusted", "Untrusted", "Trusted",
                                             "Highly Trusted", "Completely Trusted"};

}  // namespace

std::string SafetyLevelName(int level) {
  if (level < kSafetyCompletelyUntrusted || level > kSafetyCompletelyTrusted) return {};
  return kSafetyLevelNames[level - 1];
}

int SafetyLevelFromName(const char* text) {
  if (text == nullptr) return kSafetyUnknown;
  for (int level = kSafetyCompletelyUntrusted; level <= kSafetyCompletelyTrusted; ++level) {
    if (::strcasecmp(text, kSafetyLevelNames[level - 1]) == 0) return level;
  }
  return kSafetyUnknown;
}

int CurrentMacroSafetyLevel() {
  scripting::MacroContext* context = ThreadLocal::macroContext();
  return context != nullptr ? context->level() : kSafetyCompletelyTrusted;
}

void SetCurrentMacroSafetyLevel(int level) {
  if (scripting::MacroContext* context = ThreadLocal::macroContext()) context->setLevel(level);
}

HRESULT GetSafetyLevelProperty(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  // An unknown level gives an empty text, which still allocates a BSTR, so a null result below
  // means only that memory ran out.
  const std::u16string text = Utf8ToUtf16(SafetyLevelName(CurrentMacroSafetyLevel()));
  *name = SysAllocString(text.c_str());
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT PutSafetyLevelProperty(const OLECHAR* name) {
  const int level =
      name != nullptr ? SafetyLevelFromName(Utf16ToUtf8(name).c_str()) : kSafetyUnknown;
  if (level == kSafetyUnknown) return E_INVALIDARG;
  SetCurrentMacroSafetyLevel(level);
  return S_OK;
}

}  // namespace norvane
