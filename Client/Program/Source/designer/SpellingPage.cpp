#include "Client/Program/Source/designer/SpellingPage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/windows/SpellingOptions.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kTextExtraTextEntry = 4206;  // "(extra text)"
constexpr uint32_t kTextDictionaries = 4534;    // "This database|Related databases|None specified"

// An entry: a placed field, or none for the extra text.
struct SpellingEntry {
  FEDField* field = nullptr;
  std::u16string text;
};

struct SpellingPageState {
  FormatEditor* editor = nullptr;
  std::vector<std::unique_ptr<SpellingEntry>> entries;
};
SpellingPageState g_spelling;

WindowHandle fieldList(WindowHandle page) { return GetDlgItem(page, kSpellingFieldList); }

int entryCount(WindowHandle list) { return static_cast<int>(SendMessage(list, kLbGetCount, 0, 0)); }

SpellingEntry* entryAt(WindowHandle list, int index) {
  return reinterpret_cast<SpellingEntry*>(
      SendMessage(list, kLbGetItemData, static_cast<WParam>(index), 0));
}

bool isSelected(WindowHandle list, int index) {
  return SendMessage(list, kLbGetSel, static_cast<WParam>(index), 0) > 0;
}

std::u16string nameOf(const SpellingEntry* entry) {
  if (entry == nullptr) return {};
  if (entry->field == nullptr) return u"**";
  return entry->field->name != nullptr ? AnsiToUtf16Text(entry->field->name) : std::u16string();
}

// The editor's settings in the form the option controls read and write.
windows::SpellingOptions optionsOf(const FormatEditor* editor) {
  windows::SpellingOptions options;
  options.language = editor->spelling[0];
  for (int i = 0; i < 4; ++i) options.options[i] = editor->spelling[i + 1];
  return options;
}

void takeOptions(FormatEditor* editor, const windows::SpellingOptions& options) {
  editor->spelling[0] = options.language;
  for (int i = 0; i < 4; ++i) editor->spelling[i + 1] = options.options[i];
}

// Placed fields by tab position, then the extra text when the database
// has a usable one; the selection says which are checked.
bool fillList(WindowHandle page) {
  FormatEditor* editor = g_spelling.editor;
  std::vector<SpellingEntry*> order;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() != kKindField || !o->isLive()) continue;
    auto entry = std::make_unique<SpellingEntry>();
    entry->field = static_cast<FEDField*>(o);
    if (entry->field->text2 != nullptr) entry->text = entry->field->text2;
    order.push_back(entry.get());
    g_spelling.entries.push_back(std::move(entry));
  }
  std::stable_sort(order.begin(), order.end(), [](const SpellingEntry* a, const SpellingEntry* b) {
    return a->field->tabPosition < b->field->tabPosition;
  });
  if ((editor->flags & kEditorExtraTextUsable) != 0) {
    auto entry = std::make_unique<SpellingEntry>();
    char16_t text[64] = {};
    LoadInstalledUiStringW(kTextExtraTextEntry, text, 64);
    entry->text = text;
    order.push_back(entry.get());
    g_spelling.entries.push_back(std::move(entry));
  }
  WindowHandle list = fieldList(page);
  for (SpellingEntry* entry : order) {
    const LResult index =
        SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(entry->text.c_str()));
    if (index < 0) return false;
    SendMessage(list, kLbSetItemData, static_cast<WParam>(index), reinterpret_cast<LParam>(entry));
    const bool checked = entry->field != nullptr
                             ? (entry->field->fieldFlags & kFieldHighlightDubiousSpellings) != 0
                             : (editor->flags2 & kExtraTextSpellChecked) != 0;
    if (checked) SendMessage(list, kLbSetSel, 1, index);
  }
  return true;
}

void fillUserDictionaries(WindowHandle page) {
  char16_t parts[256] = {};
  const int count = LoadStringPartsW(kTextDictionaries, parts, 256);
  const char16_t* part = parts;
  for (int i = 0; i < count && i < 3; ++i) {
    SendDlgItemMessage(page, kSpellingUserDictionaryCombo, kCbAddString, 0,
                       reinterpret_cast<LParam>(part));
    part += std::char_traits<char16_t>::length(part) + 1;
  }
  const uint32_t chosen = g_spelling.editor->spelling[2] & kUserDictionaryMask;
  const int index = chosen == kUserDictionaryThisDatabase ? 0
                    : chosen == kUserDictionaryRelated    ? 1
                                                          : 2;
  SendDlgItemMessage(page, kSpellingUserDictionaryCombo, kCbSetCurSel, index, 0);
}

// The selection is shown by the check mark alone, not in highlight
// colours; fields not placed are never listed here.
void drawEntry(WindowHandle page, const DrawItemInfo& draw) {
  const auto* entry = reinterpret_cast<const SpellingEntry*>(draw.itemData);
  const auto dc = static_cast<DcHandle>(draw.dc);
  int widest = 0;
  WindowHandle list = fieldList(page);
  for (int i = 0, count = entryCount(list); i < count; ++i) {
    Size size{};
    if (GetTextExtentPoint32(dc, nameOf(entryAt(list, i)), &size))
      widest = std::max(widest, size.cx);
  }
  DrawItemInfo plain = draw;
  plain.itemState &= ~kOdsSelected;
  const bool checked = (draw.itemState & kOdsSelected) != 0;
  DrawFieldListEntry(plain, checked ? FieldEntryMark::kTick : FieldEntryMark::kNone, nameOf(entry),
                     entry != nullptr ? entry->text : std::u16string(),
                     FieldDescriptionColumn(dc, widest));
}

void initPage(WindowHandle page) {
  fillList(page);
  FillSpellingLanguageList(page, optionsOf(g_spelling.editor), true, true);
  fillUserDictionaries(page);
}

}  // namespace

void BeginSpellingPage(FormatEditor* editor) {
  g_spelling = SpellingPageState();
  g_spelling.editor = editor;
}

void EndSpellingPage() {
  g_spelling.entries.clear();
  g_spelling.editor = nullptr;
}

FEDField* FieldOfSpellingEntry(WindowHandle page, int index) {
  const SpellingEntry* entry = entryAt(fieldList(page), index);
  return entry != nullptr ? entry->field : nullptr;
}

intptr_t SpellingPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_spelling.editor == nullptr) return 0;
  switch (message) {
    case kMsgInitDialog:
      initPage(page);
      return 1;
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure == nullptr || measure->controlId != kSpellingFieldList) return 0;
      measure->height = 16;
      return 1;
    }
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr || draw->controlId != kSpellingFieldList) return 0;
      drawEntry(page, *draw);
      return 1;
    }
    case kMsgCommand:
      if (LowWord(wParam) == windows::kSpellingLanguageCombo && HighWord(wParam) == kCbnSelChange) {
        windows::EnableSpellingOptionControls(page);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void ApplySpellingPage(WindowHandle page, FormatEditor* editor) {
  WindowHandle list = fieldList(page);
  for (int i = 0, count = entryCount(list); i < count; ++i) {
    SpellingEntry* entry = entryAt(list, i);
    if (entry == nullptr) continue;
    const bool on = isSelected(list, i);
    if (entry->field != nullptr) {
      entry->field->fieldFlags = on ? entry->field->fieldFlags | kFieldHighlightDubiousSpellings
                                    : entry->field->fieldFlags & ~kFieldHighlightDubiousSpellings;
    } else {
      editor->flags2 = static_cast<uint16_t>(on ? editor->flags2 | kExtraTextSpellChecked
                                                : editor->flags2 & ~kExtraTextSpellChecked);
    }
  }
  windows::SpellingOptions options = optionsOf(editor);
  options.readFromDialog(page);
  const LResult chosen = SendDlgItemMessage(page, kSpellingUserDictionaryCombo, kCbGetCurSel, 0, 0);
  const uint32_t dictionary = chosen == 0   ? kUserDictionaryThisDatabase
                              : chosen == 1 ? kUserDictionaryRelated
                                            : 0;
  options.options[1] = (options.options[1] & ~kUserDictionaryMask) | dictionary;
  takeOptions(editor, options);
}

}  // namespace norvane::designer
