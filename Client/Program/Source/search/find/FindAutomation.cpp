/*
 * Maps the automation calls onto the window search and turns its results into HRESULTs. Incoming
 * text goes through CopyAutomationText before any settings are written, so running out of memory
 * changes nothing. Find stores into the shared settings and continues as FindNext, ReplaceHere
 * changes only the replacement text and index bits, and ReplaceAll works on settings of its own.
 * None of them lets the search fetch pending data.
 */
#include "Client/Program/Source/search/find/FindAutomation.h"

#include <new>
#include <string>
#include <utility>

namespace norvane {

namespace {

// Counts down once per copy: set to 2, the first copy lowers it to 1 and succeeds, the second
// reaches 0 and fails. It then stays at 0, which is off.
int failCopyAt = 0;

// The automation text cleaned into *out; false when memory ran out.
bool CopyAutomationText(std::u16string_view text, std::u16string* out) {
  if (failCopyAt > 0 && --failCopyAt == 0) return false;
  try {
    *out = TextFromAutomation(text);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Every field the search could look at has arrived.
bool FindFieldsArrived(FindTarget& target, bool onlyIndexed) {
  if (!onlyIndexed && target.isFieldPending(0)) return false;
  int field = target.nextField(-1);
  // The step limit ends the walk even if nextField never returns a negative number.
  for (int steps = 0; field >= 0 && steps < 0x10000; ++steps) {
    if (target.isFieldPending(field)) return false;
    field = target.nextField(field);
  }
  return true;
}

}  // namespace

void FailFindTextCopyForTests(int nth) { failCopyAt = nth; }

HRESULT AutomationFind(FindTarget& target, FindSpecification& shared, std::u16string_view text,
                       std::int32_t options, std::int16_t* found) {
  if (found == nullptr) return E_POINTER;
  std::u16string findText;
  std::u16string replacementText;
  // The same text is copied twice, since Find also makes it the replacement text. Both copies must
  // succeed before the first write to shared.
  if (!CopyAutomationText(text, &findText) || !CopyAutomationText(text, &replacementText)) {
    return E_OUTOFMEMORY;
  }
  shared.options = std::uint32_t(options) & 0xFF;
  shared.findText = std::move(findText);
  shared.replacementText = std::move(replacementText);
  shared.changed = true;
  return AutomationFindNext(target, shared, found);
}

HRESULT AutomationFindNext(FindTarget& target, FindSpecification& shared, std::int16_t* found) {
  if (found == nullptr) return E_POINTER;
  *found = FindNextInWindow(target, shared, true) != kFindNone ? -1 : 0;
  // No match is still S_OK; only *found tells, with -1 for a plain or a wrapped match.
  return S_OK;
}

HRESULT AutomationReplaceHere(FindTarget& target, FindSpecification& shared,
                              std::u16string_view text, std::int32_t options) {
  std::u16string replacementText;
  if (!CopyAutomationText(text, &replacementText)) return E_OUTOFMEMORY;
  shared.options =
      (shared.options & ~kReplaceIndexMask) | (std::uint32_t(options) & kReplaceIndexMask);
  shared.replacementText = std::move(replacementText);
  // Its field of -1 matches no real field, so there is no search origin to adjust.
  SearchOrigin fresh;
  ReplaceSelection(target, shared, &fresh);
  // ReplaceSelection returns before its own noteEditField when nothing was replaced; this call
  // covers that case too.
  target.noteEditField();
  return S_OK;
}

HRESULT AutomationReplaceAll(FindTarget* target, std::u16string_view text,
                             std::u16string_view newText, std::int32_t options,
                             std::int32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (target == nullptr) return E_FAIL;
  FindSpecification own;
  own.options = std::uint32_t(options) & 0xFF;
  if (!CopyAutomationText(text, &own.findText) ||
      !CopyAutomationText(newText, &own.replacementText)) {
    return E_OUTOFMEMORY;
  }
  // With fetching off, the search treats a pending field as having no match, so Replace All would
  // silently leave it unchanged. All fields of the format are required, even when the options
  // search only the current one.
  if (!FindFieldsArrived(*target, own.onlyIndexed())) return kHresultFindDataPending;
  *count = ReplaceAllInWindow(*target, own, false);
  return S_OK;
}

}  // namespace norvane
