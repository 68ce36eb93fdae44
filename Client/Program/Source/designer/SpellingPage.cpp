/*
 * Shows a format's spelling settings on a sheet page and writes them back when asked.
 * BeginSpellingPage must name the editor before the page gets its init message, because the page
 * procedure finds the editor in the shared record g_spelling; the init message then fills the list
 * and the option controls from it. That record also owns the list's entries, so ApplySpellingPage,
 * which reads the selection through them, has to run before EndSpellingPage frees them. Until it
 * runs, choices live in the controls alone and the editor keeps its old settings.
 */
#include "Client/Program/Source/designer/SpellingPage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FieldPageList.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kTextExtraTextEntry = 4206;  // "(extra text)"
// The order of the parts fixes the combo box indexes: 0, 1 and 2 are turned into dictionary bits,
// and back, by position.
constexpr uint32_t kTextDictionaries = 4534;    // "This database|Related databases|None specified"

// Owns the entries for as long as the page is in use; the list is filled from plain pointers to
// them.
struct SpellingPageState {
  FormatEditor* editor = nullptr;
  FieldPageEntries entries;
};
SpellingPageState g_spelling;

WindowHandle spellingList(WindowHandle page) { return GetDlgItem(page, kSpellingFieldList); }

// The editor's settings in the form the option controls read and write.
SpellingOptions spellingOptionsOf(const FormatEditor* editor) {
  // The editor keeps the language and four option words in one array, so option word i is
  // spelling[i + 1]; the user dictionary bits in options[1] are those of spelling[2].
  SpellingOptions options;
  options.language = editor->spelling[0];
  for (int i = 0; i < 4; ++i) options.options[i] = editor->spelling[i + 1];
  return options;
}

void takeSpellingOptions(FormatEditor* editor, const SpellingOptions& options) {
  editor->spelling[0] = options.language;
  for (int i = 0; i < 4; ++i) editor->spelling[i + 1] = options.options[i];
}

// Placed fields by tab position, then the extra text when the database
// has a usable one; the selection says which are checked.
bool fillSpellingList(WindowHandle page) {
  FormatEditor* editor = g_spelling.editor;
  // A second list of plain pointers to sort. Moving an entry's owner into g_spelling.entries
  // leaves the entry where it is, so the pointers stay good.
  std::vector<FieldPageEntry*> order;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() != kKindField || !o->isLive()) continue;
    auto entry = std::make_unique<FieldPageEntry>();
    entry->field = static_cast<FEDField*>(o);
    if (entry->field->text2 != nullptr) entry->text = entry->field->text2;
    order.push_back(entry.get());
    g_spelling.entries.push_back(std::move(entry));
  }
  // Stable, so fields with equal tab positions keep the order of the editor's object list.
  std::stable_sort(order.begin(), order.end(),
                   [](const FieldPageEntry* a, const FieldPageEntry* b) {
                     return a->field->tabPosition < b->field->tabPosition;
                   });
  // Added after the sort, so it comes last whatever the tab positions are. It gets no field, and
  // that is how the code below and ApplySpellingPage recognise it.
  if ((editor->flags & kEditorExtraTextUsable) != 0) {
    auto entry = std::make_unique<FieldPageEntry>();
    char16_t text[64] = {};
    LoadInstalledUiStringW(kTextExtraTextEntry, text, 64);
    entry->text = text;
    order.push_back(entry.get());
    g_spelling.entries.push_back(std::move(entry));
  }
  WindowHandle list = spellingList(page);
  if (!AddFieldPageEntries(list, order)) return false;
  for (int i = 0, count = FieldPageEntryCount(list); i < count; ++i) {
    const FieldPageEntry* entry = FieldPageEntryAt(list, i);
    const bool checked = entry->field != nullptr
                             ? (entry->field->fieldFlags & kFieldHighlightDubiousSpellings) != 0
                             : (editor->flags2 & kExtraTextSpellChecked) != 0;
    if (checked) SendMessage(list, kLbSetSel, 1, i);
  }
  return true;
}

void fillUserDictionaries(WindowHandle page) {
  char16_t parts[256] = {};
  const int count = LoadStringPartsW(kTextDictionaries, parts, 256);
  // The parts lie one after another, each ended by a zero: "This database" has 13 characters, so
  // the next part starts at offset 14.
  const char16_t* part = parts;
  for (int i = 0; i < count && i < 3; ++i) {
    SendDlgItemMessage(page, kSpellingUserDictionaryCombo, kCbAddString, 0,
                       reinterpret_cast<LParam>(part));
    part += std::char_traits<char16_t>::length(part) + 1;
  }
  // 0x4 selects entry 0 and 0x8 entry 1; anything else, no bits or both, selects "None specified".
  const uint32_t chosen = g_spelling.editor->spelling[2] & kUserDictionaryMask;
  const int index = chosen == kUserDictionaryThisDatabase ? 0
                    : chosen == kUserDictionaryRelated    ? 1
                                                          : 2;
  SendDlgItemMessage(page, kSpellingUserDictionaryCombo, kCbSetCurSel, index, 0);
}

void initSpellingPage(WindowHandle page) {
  fillSpellingList(page);
  FillSpellingLanguageList(page, spellingOptionsOf(g_spelling.editor), true, true);
  fillUserDictionaries(page);
}

}  // namespace

// Replacing the whole record also frees entries left from an earlier use.
void BeginSpellingPage(FormatEditor* editor) {
  g_spelling = SpellingPageState();
  g_spelling.editor = editor;
}

// With the editor cleared, later messages get no further than the plain page handling in
// SpellingPageProc.
void EndSpellingPage() {
  g_spelling.entries.clear();
  g_spelling.editor = nullptr;
}

FEDField* FieldOfSpellingEntry(WindowHandle page, int index) {
  const FieldPageEntry* entry = FieldPageEntryAt(spellingList(page), index);
  return entry != nullptr ? entry->field : nullptr;
}

intptr_t SpellingPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  // Messages can arrive while no editor is set; nothing below may run then, as filling the page
  // reads the editor.
  if (g_spelling.editor == nullptr) return 0;
  if (FieldPageListMessage(page, kSpellingFieldList, true, message, lParam)) return 1;
  switch (message) {
    case kMsgInitDialog:
      initSpellingPage(page);
      return 1;
    case kMsgCommand:
      // A change of language updates which option boxes are enabled; the choice itself is read
      // when the page is applied.
      if (LowWord(wParam) == kSpellingLanguageCombo && HighWord(wParam) == kCbnSelChange) {
        EnableSpellingOptionControls(page);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void ApplySpellingPage(WindowHandle page, FormatEditor* editor) {
  WindowHandle list = spellingList(page);
  for (int i = 0, count = FieldPageEntryCount(list); i < count; ++i) {
    FieldPageEntry* entry = FieldPageEntryAt(list, i);
    if (entry == nullptr) continue;
    const bool on = FieldPageEntrySelected(list, i);
    // Changes the one highlight bit in either direction and keeps the field's other flags.
    if (entry->field != nullptr) {
      entry->field->fieldFlags = on ? entry->field->fieldFlags | kFieldHighlightDubiousSpellings
                                    : entry->field->fieldFlags & ~kFieldHighlightDubiousSpellings;
    } else {
      editor->flags2 = static_cast<uint16_t>(on ? editor->flags2 | kExtraTextSpellChecked
                                                : editor->flags2 & ~kExtraTextSpellChecked);
    }
  }
  // Starts from the editor's present settings, so values the controls do not set are carried over.
  SpellingOptions options = spellingOptionsOf(editor);
  options.readFromDialog(page);
  // With nothing selected the combo box returns a negative value, which counts as no user
  // dictionary.
  const LResult chosen = SendDlgItemMessage(page, kSpellingUserDictionaryCombo, kCbGetCurSel, 0, 0);
  const uint32_t dictionary = chosen == 0   ? kUserDictionaryThisDatabase
                              : chosen == 1 ? kUserDictionaryRelated
                                            : 0;
  // Replaces bits 2-3 alone, after the controls have been read, so their other bits survive: 0x34
  // with "Related databases" becomes 0x30 | 0x8 = 0x38.
  options.options[1] = (options.options[1] & ~kUserDictionaryMask) | dictionary;
  takeSpellingOptions(editor, options);
}

}  // namespace norvane::designer
