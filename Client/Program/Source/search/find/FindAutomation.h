#pragma once
// The Window object's Find, FindNext, ReplaceHere and ReplaceAll as the
// automation object calls them, over the window's FindTarget: texts come
// as automation gives them (TextFromAutomation cleans them), results are
// HRESULTs. A text that cannot be copied gives E_OUTOFMEMORY and leaves
// the shared find settings as they were.
//
// UI thread only.

#include "Client/Program/Source/search/find/FindInWindow.h"
#include "Platform/com/HResult.h"

#include <cstdint>
#include <string_view>

namespace norvane {

// Status 238, data not yet available, as an HRESULT.
inline constexpr HRESULT kHresultFindDataPending = hresultFrom(0x80044000u + 238);

// Find: the options' low 8 bits, the text as find and replacement text,
// the changed flag set; then FindNext. *found: -1 on a match, else 0.
HRESULT AutomationFind(FindTarget& target, FindSpecification& shared, std::u16string_view text,
                       std::int32_t options, std::int16_t* found);
HRESULT AutomationFindNext(FindTarget& target, FindSpecification& shared, std::int16_t* found);
// ReplaceHere: the index bits from options, the replacement text set and
// the selection replaced.
HRESULT AutomationReplaceHere(FindTarget& target, FindSpecification& shared,
                              std::u16string_view text, std::int32_t options);
// ReplaceAll with find settings of its own, without fetching: E_FAIL
// without a record, kHresultFindDataPending while a field of the format
// (or, unless only indexed text is searched, field 0) has not arrived.
HRESULT AutomationReplaceAll(FindTarget* target, std::u16string_view text,
                             std::u16string_view newText, std::int32_t options,
                             std::int32_t* count);

// Tests: the nth text copy from now (1 the next) runs out of memory; 0
// turns the fault off.
void FailFindTextCopyForTests(int nth);

}  // namespace norvane
