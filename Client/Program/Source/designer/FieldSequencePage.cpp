#include "Client/Program/Source/designer/FieldSequencePage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// An entry of the list: the field and the description the page edits.
struct SequenceEntry {
  FEDField* field = nullptr;
  std::u16string text;
};

struct SequencePage {
  FormatEditor* editor = nullptr;
  // The entries' records; the list's item data point at them.
  std::vector<std::unique_ptr<SequenceEntry>> entries;
  int current = -1;
  bool changed = false;
  bool showingCurrent = false;
  ListBoxMover mover;
};
SequencePage g_sequence;

WindowHandle sequenceList(WindowHandle page) { return GetDlgItem(page, kSequenceList); }

int entryCount(WindowHandle list) { return static_cast<int>(SendMessage(list, kLbGetCount, 0, 0)); }

SequenceEntry* entryAt(WindowHandle list, int index) {
  return reinterpret_cast<SequenceEntry*>(
      SendMessage(list, kLbGetItemData, static_cast<WParam>(index), 0));
}

bool isSelected(WindowHandle list, int index) {
  return SendMessage(list, kLbGetSel, static_cast<WParam>(index), 0) > 0;
}

std::u16string nameOf(const SequenceEntry* entry) {
  return entry != nullptr && entry->field != nullptr && entry->field->name != nullptr
             ? AnsiToUtf16Text(entry->field->name)
             : std::u16string();
}

// A field the page lists: one placed on the canvas, or, when every field
// of the file is listed, one the file has that this layout does not show.
bool listed(const FEDObject* object, bool all) {
  if (object->kind() != kKindField) return false;
  return object->isLive() || (all && (object->flags & kObjectFileFieldOnly) != 0);
}

bool byTabPosition(const SequenceEntry* a, const SequenceEntry* b) {
  return a->field->tabPosition < b->field->tabPosition;
}

// The list's entries in tab order (their item data moved, not remade).
void resortList(WindowHandle list) {
  const int count = entryCount(list);
  std::vector<SequenceEntry*> order;
  for (int i = 0; i < count; ++i) order.push_back(entryAt(list, i));
  std::stable_sort(order.begin(), order.end(), byTabPosition);
  for (int i = 0; i < count; ++i)
    SendMessage(list, kLbSetItemData, static_cast<WParam>(i), reinterpret_cast<LParam>(order[i]));
  InvalidateRect(list, nullptr, true);
}

bool fillList(WindowHandle page) {
  SequencePage& state = g_sequence;
  const bool all = IsFullDefinitionMode(state.editor);
  std::vector<SequenceEntry*> order;
  for (FEDObject* o = state.editor->objects; o != nullptr; o = o->next) {
    if (!listed(o, all)) continue;
    auto* field = static_cast<FEDField*>(o);
    auto entry = std::make_unique<SequenceEntry>();
    entry->field = field;
    if (field->text2 != nullptr) entry->text = field->text2;
    order.push_back(entry.get());
    state.entries.push_back(std::move(entry));
  }
  std::stable_sort(order.begin(), order.end(), byTabPosition);
  WindowHandle list = sequenceList(page);
  for (SequenceEntry* entry : order) {
    const LResult index =
        SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(entry->text.c_str()));
    if (index < 0) return false;
    SendMessage(list, kLbSetItemData, static_cast<WParam>(index), reinterpret_cast<LParam>(entry));
  }
  return true;
}

bool descriptionsEditable(const FormatEditor* editor) { return IsFullDefinitionMode(editor); }

void updateControls(WindowHandle page) {
  const int shape = g_sequence.mover.selectionShape();
  EnableItem(page, kSequenceUpButton, (shape & ListBoxMover::kSelectedAfterUnselected) != 0);
  EnableItem(page, kSequenceDownButton, (shape & ListBoxMover::kUnselectedAfterSelected) != 0);
  const bool edit = g_sequence.current >= 0 && descriptionsEditable(g_sequence.editor);
  EnableItem(page, kSequenceDescriptionEdit, edit);
  EnableItem(page, kSequenceDescriptionLabel, edit);
}

// The entry shown in the description edit: the only selected one.
void showCurrent(WindowHandle page, int index) {
  g_sequence.current = index;
  if (index >= 0) {
    const SequenceEntry* entry = entryAt(sequenceList(page), index);
    g_sequence.showingCurrent = true;
    SetDlgItemText(page, kSequenceDescriptionEdit, entry != nullptr ? entry->text : u"");
    g_sequence.showingCurrent = false;
    SendDlgItemMessage(page, kSequenceDescriptionEdit, kEmSetSel, 0, -1);
    SendDlgItemMessage(page, kSequenceDescriptionEdit, kEmSetModify, 0, 0);
  }
  updateControls(page);
}

void selectionChanged(WindowHandle page) {
  WindowHandle list = sequenceList(page);
  const int count = entryCount(list);
  int only = -1;
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    if (!isSelected(list, i)) continue;
    ++selected;
    only = i;
  }
  showCurrent(page, selected == 1 ? only : -1);
}

void descriptionTyped(WindowHandle page) {
  if (g_sequence.showingCurrent || g_sequence.current < 0) return;
  WindowHandle list = sequenceList(page);
  SequenceEntry* entry = entryAt(list, g_sequence.current);
  if (entry == nullptr) return;
  entry->text = GetDlgItemText(page, kSequenceDescriptionEdit);
  g_sequence.changed = true;
  InvalidateListBoxItem(list, g_sequence.current);
}

void resetClicked(WindowHandle page) {
  for (FEDObject* o = g_sequence.editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField) o->tabPosition = o->fieldOrder;
  resortList(sequenceList(page));
  selectionChanged(page);
}

void drawEntry(WindowHandle page, const DrawItemInfo& draw) {
  const auto* entry = reinterpret_cast<const SequenceEntry*>(draw.itemData);
  const auto dc = static_cast<DcHandle>(draw.dc);
  int widest = 0;
  WindowHandle list = sequenceList(page);
  for (int i = 0, count = entryCount(list); i < count; ++i) {
    Size size{};
    if (GetTextExtentPoint32(dc, nameOf(entryAt(list, i)), &size))
      widest = std::max(widest, size.cx);
  }
  DrawFieldListEntry(draw, FieldEntryMark::kNone, nameOf(entry),
                     entry != nullptr ? entry->text : std::u16string(),
                     FieldDescriptionColumn(dc, widest));
}

void initPage(WindowHandle page) {
  SequencePage& state = g_sequence;
  state.changed = false;
  SetDlgItemMarlettFont(page, kSequenceUpButton);
  SetDlgItemMarlettFont(page, kSequenceDownButton);
  state.mover.attach(page, kSequenceList);
  fillList(page);
  if (!descriptionsEditable(state.editor)) {
    EnableItem(page, kSequenceDescriptionEdit, false);
    EnableItem(page, kSequenceDescriptionLabel, false);
  } else {
    DestroyWindow(GetDlgItem(page, kSequenceResetButton));
  }
  showCurrent(page, entryCount(sequenceList(page)) > 0 ? 0 : -1);
}

}  // namespace

void BeginFieldSequencePage(FormatEditor* editor) {
  g_sequence = SequencePage();
  g_sequence.editor = editor;
}

void EndFieldSequencePage() {
  g_sequence.entries.clear();
  g_sequence.editor = nullptr;
}

bool FieldSequenceChanged() { return g_sequence.changed; }

FEDField* FieldOfSequenceEntry(WindowHandle page, int index) {
  const SequenceEntry* entry = entryAt(sequenceList(page), index);
  return entry != nullptr ? entry->field : nullptr;
}

intptr_t FieldSequencePageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_sequence.editor == nullptr) return 0;
  switch (message) {
    case kMsgInitDialog:
      initPage(page);
      return 1;
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure == nullptr || measure->controlId != kSequenceList) return 0;
      measure->height = 16;
      return 1;
    }
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr || draw->controlId != kSequenceList) return 0;
      drawEntry(page, *draw);
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const uint32_t code = HighWord(wParam);
      if (id == kSequenceList && code == kLbnSelChange) {
        selectionChanged(page);
      } else if (id == kSequenceList && code == kLbnDoubleClick) {
        SetFocus(GetDlgItem(page, kSequenceDescriptionEdit));
        SendDlgItemMessage(page, kSequenceDescriptionEdit, kEmSetSel, 0, -1);
      } else if (id == kSequenceDescriptionEdit && code == kEnChange) {
        descriptionTyped(page);
      } else if ((id == kSequenceUpButton || id == kSequenceDownButton) && code == kBnClicked) {
        g_sequence.mover.moveSelection(id == kSequenceUpButton);
        g_sequence.changed = true;
        selectionChanged(page);
      } else if (id == kSequenceResetButton && code == kBnClicked) {
        resetClicked(page);
      } else {
        return 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

void ApplyFieldSequence(WindowHandle page) {
  FormatEditor* editor = g_sequence.editor;
  if (editor == nullptr) return;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField) o->tabPosition = INT_MAX;
  WindowHandle list = sequenceList(page);
  const int count = entryCount(list);
  for (int i = 0; i < count; ++i) {
    SequenceEntry* entry = entryAt(list, i);
    if (entry == nullptr) continue;
    if (char16_t* description = DuplicateText(entry->text.c_str())) {
      delete[] entry->field->text2;
      entry->field->text2 = description;
    }
    entry->field->tabPosition = i + 1;
  }
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField && o->tabPosition == INT_MAX)
      o->tabPosition = count + o->fieldOrder;
}

}  // namespace norvane::designer
