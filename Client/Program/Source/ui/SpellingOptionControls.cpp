// The option controls of the Spelling pages (SpellingOptions.h).

#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Platform/spelling/SpellingEngine.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Ties a check box to its bit in the first option word, options[0].
struct IgnoreBox {
  int id;
  std::uint32_t bit;
};
// Each row carries its own bit, since the ids and the bits do not run in the same order: box 1182
// is bit 8, box 1183 is bit 2.
constexpr IgnoreBox kIgnoreBoxes[] = {{kSpellingIgnoreCapital, 1},
                                      {kSpellingIgnoreAllCapitals, 8},
                                      {kSpellingIgnoreMixedCase, 2},
                                      {kSpellingIgnoreWithDigits, 4}};

// The number of the chosen entry; false when none is chosen.
bool chosenEntry(WindowHandle dialog, std::uint32_t* number) {
  const LResult index = SendDlgItemMessage(dialog, kSpellingLanguageCombo, kCbGetCurSel, 0, 0);
  // A combo box without a selection answers with a negative index; *number is then left as it was.
  if (index < 0) return false;
  *number = static_cast<std::uint32_t>(SendDlgItemMessage(
      dialog, kSpellingLanguageCombo, kCbGetItemData, static_cast<WParam>(index), 0));
  return true;
}

}  // namespace

void SpellingOptions::readFromDialog(WindowHandle dialog) {
  std::uint32_t number = 0;
  if (chosenEntry(dialog, &number)) TakeSpellingLanguageEntry(number, this);
  // Only the four ignore bits are rebuilt, the rest of the word is kept: 0x1F with just the
  // capital box ticked becomes 0x11.
  options[0] &= ~0xFu;
  for (const IgnoreBox& box : kIgnoreBoxes)
    if (SendDlgItemMessage(dialog, box.id, kBmGetCheck, 0, 0) != 0) options[0] |= box.bit;
}

void FillSpellingLanguageList(WindowHandle dialog, const SpellingOptions& options,
                              bool withNoLanguage, bool showLanguageControls) {
  WindowHandle combo = GetDlgItem(dialog, kSpellingLanguageCombo);
  SendMessage(combo, kCbResetContent, 0, 0);
  int selected = -1;
  const std::vector<SpellingLanguageEntry> entries = BuildSpellingLanguageList(
      options, withNoLanguage, spelling::SpellingLexiconFolder(), &selected);
  for (const SpellingLanguageEntry& entry : entries) {
    const LResult index =
        SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(entry.name.c_str()));
    // The number is stored at the index the box returned, because chosenEntry later reads it from
    // there.
    if (index >= 0)
      SendMessage(combo, kCbSetItemData, static_cast<WParam>(index),
                  static_cast<LParam>(entry.number));
  }
  // selected is a position in entries, so it fits the box only while the box keeps the strings in
  // the order they were added.
  SendMessage(combo, kCbSetCurSel, static_cast<WParam>(selected), 0);
  for (const IgnoreBox& box : kIgnoreBoxes)
    SendDlgItemMessage(dialog, box.id, kBmSetCheck, (options.options[0] & box.bit) != 0 ? 1 : 0, 0);
  // Must follow the selection, as it reads the chosen entry back from the box.
  EnableSpellingOptionControls(dialog);
  if (showLanguageControls) return;
  for (int id : {kSpellingLanguageLabel, kSpellingLanguageCombo, kSpellingIgnoreGroup})
    ShowWindow(GetDlgItem(dialog, id), kSwHide);
  for (const IgnoreBox& box : kIgnoreBoxes) ShowWindow(GetDlgItem(dialog, box.id), kSwHide);
}

void EnableSpellingOptionControls(WindowHandle dialog) {
  std::uint32_t number = 0;
  // The no-language entry has number 0 and counts like no choice at all. The combo box itself is
  // not disabled, so a language can still be picked.
  const bool language = chosenEntry(dialog, &number) && number != 0;
  EnableWindow(GetDlgItem(dialog, kSpellingIgnoreGroup), language);
  for (const IgnoreBox& box : kIgnoreBoxes) EnableWindow(GetDlgItem(dialog, box.id), language);
}

}  // namespace norvane
