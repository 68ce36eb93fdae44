#pragma once
// The safety levels of macros, 1 "Completely Untrusted" to 5 "Completely
// Trusted": what a running macro may do. A thread that runs no macro counts
// as 5. A macro's level starts at the trust of its database's source (its
// ceiling) and only the macro itself lowers it, or raises it again up to
// the ceiling.
//
// REQUIRES: the level calls act on the calling thread's macro.

#include <string>

#include "Platform/com/Bstr.h"
#include "Platform/com/HResult.h"

namespace norvane {

inline constexpr int kSafetyUnknown = 0;
inline constexpr int kSafetyCompletelyUntrusted = 1;
inline constexpr int kSafetyUntrusted = 2;
inline constexpr int kSafetyTrusted = 3;
inline constexpr int kSafetyHighlyTrusted = 4;
inline constexpr int kSafetyCompletelyTrusted = 5;

// "Completely Untrusted" ... "Completely Trusted" for 1 to 5, else empty.
std::string SafetyLevelName(int level);
// 1 to 5 for the five names in any letter case, else 0 (null too).
int SafetyLevelFromName(const char* text);

// The level of the calling thread's macro, 5 without one.
int CurrentMacroSafetyLevel();
// On a thread that runs a macro: its level becomes the smaller of `level`
// and its ceiling. Nothing elsewhere.
void SetCurrentMacroSafetyLevel(int level);

// The Scripting object's SafetyLevel property. Get: the name of the
// current level ("" for an unknown one), E_POINTER for a null out,
// E_OUTOFMEMORY when the copy fails. Put: E_INVALIDARG for a text that
// names no level, else SetCurrentMacroSafetyLevel.
HRESULT GetSafetyLevelProperty(BSTR* name);
HRESULT PutSafetyLevelProperty(const OLECHAR* name);

}  // namespace norvane
