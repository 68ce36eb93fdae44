/*
 * Lets the user arrange the tab order of a layout's fields and, in full definition mode, edit
 * their descriptions. The page's state is the single g_sequence: BeginFieldSequencePage sets it up
 * before the page gets messages, and EndFieldSequencePage comes after ApplyFieldSequence, which
 * does nothing without an editor. On opening, one entry is made for each listed field, and the
 * list's item data point at these entries. Moves rearrange the list and typing changes the entry's
 * text; ApplyFieldSequence then copies order and texts to the fields.
 */
#include "Client/Program/Source/designer/FieldSequencePage.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FieldPageList.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

struct SequencePage {
  FormatEditor* editor = nullptr;
  // The entries' records; the list's item data point at them.
  FieldPageEntries entries;
  // A list position, not an entry, so it has to be worked out again after each reordering; -1 when
  // no entry or several are selected.
  int current = -1;
  bool changed = false;
  // Set while the code itself fills the description edit, whose change notice would otherwise be
  // taken for typing and mark the page changed.
  bool showingCurrent = false;
  ListBoxMover mover;
};
SequencePage g_sequence;

WindowHandle sequenceList(WindowHandle page) { return GetDlgItem(page, kSequenceList); }

// A field the page lists: one placed on the canvas, or, when every field
// of the file is listed, one the file has that this layout does not show.
bool listed(const FEDObject* object, bool all) {
  // Checked first, because fillList casts what passes here to FEDField.
  if (object->kind() != kKindField) return false;
  return object->isLive() || (all && (object->flags & kObjectFileFieldOnly) != 0);
}

bool byTabPosition(const FieldPageEntry* a, const FieldPageEntry* b) {
  return a->field->tabPosition < b->field->tabPosition;
}

// The list's entries in tab order (their item data moved, not remade).
void resortList(WindowHandle list) {
  // All pointers are collected before any is written back, since overwriting a row too early would
  // lose its entry. The selection stays with the row, not the entry, so callers must refresh the
  // current entry afterwards.
  const int count = FieldPageEntryCount(list);
  std::vector<FieldPageEntry*> order;
  for (int i = 0; i < count; ++i) order.push_back(FieldPageEntryAt(list, i));
  std::stable_sort(order.begin(), order.end(), byTabPosition);
  for (int i = 0; i < count; ++i)
    SendMessage(list, kLbSetItemData, static_cast<WParam>(i), reinterpret_cast<LParam>(order[i]));
  InvalidateRect(list, nullptr, true);
}

// The entries are owned by state.entries and sorted through plain pointers. Each is allocated on
// its own, so its address holds while the vector grows and stays valid as item data. Fields with
// equal tab positions keep the order of the editor's chain.
bool fillList(WindowHandle page) {
  SequencePage& state = g_sequence;
  const bool all = IsFullDefinitionMode(state.editor);
  std::vector<FieldPageEntry*> order;
  for (FEDObject* o = state.editor->objects; o != nullptr; o = o->next) {
    if (!listed(o, all)) continue;
    auto* field = static_cast<FEDField*>(o);
    auto entry = std::make_unique<FieldPageEntry>();
    entry->field = field;
    if (field->text2 != nullptr) entry->text = field->text2;
    order.push_back(entry.get());
    state.entries.push_back(std::move(entry));
  }
  std::stable_sort(order.begin(), order.end(), byTabPosition);
  return AddFieldPageEntries(sequenceList(page), order);
}

bool descriptionsEditable(const FormatEditor* editor) { return IsFullDefinitionMode(editor); }

void updateControls(WindowHandle page) {
  // A move needs somewhere to go: with the first two of three rows selected Down is possible but
  // Up is not, and with all rows selected neither is.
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
  // Without a single current entry the edit keeps its old text and is merely disabled by
  // updateControls.
  if (index >= 0) {
    const FieldPageEntry* entry = FieldPageEntryAt(sequenceList(page), index);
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
  const int count = FieldPageEntryCount(list);
  int only = -1;
  int selected = 0;
  for (int i = 0; i < count; ++i) {
    if (!FieldPageEntrySelected(list, i)) continue;
    ++selected;
    only = i;
  }
  // With rows 1 and 3 selected, only ends as 3 but selected is 2, so -1 is passed and no
  // description can be edited.
  showCurrent(page, selected == 1 ? only : -1);
}

void descriptionTyped(WindowHandle page) {
  if (g_sequence.showingCurrent || g_sequence.current < 0) return;
  WindowHandle list = sequenceList(page);
  FieldPageEntry* entry = FieldPageEntryAt(list, g_sequence.current);
  if (entry == nullptr) return;
  // The text stays in the entry until ApplyFieldSequence, so the field's own description is
  // untouched while the user types.
  entry->text = GetDlgItemText(page, kSequenceDescriptionEdit);
  g_sequence.changed = true;
  InvalidateListBoxItem(list, g_sequence.current);
}

void resetClicked(WindowHandle page) {
  // resortList sorts by tabPosition, so the fields must get their fieldOrder back first. The
  // selected row may then hold another entry, hence the refresh at the end.
  for (FEDObject* o = g_sequence.editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField) o->tabPosition = o->fieldOrder;
  resortList(sequenceList(page));
  selectionChanged(page);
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
    // Reset is offered outside full definition mode only.
    DestroyWindow(GetDlgItem(page, kSequenceResetButton));
  }
  showCurrent(page, FieldPageEntryCount(sequenceList(page)) > 0 ? 0 : -1);
}

}  // namespace

void BeginFieldSequencePage(FormatEditor* editor) {
  // Assigning a fresh state also frees entries left from an earlier page.
  g_sequence = SequencePage();
  g_sequence.editor = editor;
}

void EndFieldSequencePage() {
  // The list's item data point into these entries, so the list must not be read after this. The
  // null editor makes the page procedure ignore later messages beyond the plain page's own.
  g_sequence.entries.clear();
  g_sequence.editor = nullptr;
}

bool FieldSequenceChanged() { return g_sequence.changed; }

FEDField* FieldOfSequenceEntry(WindowHandle page, int index) {
  const FieldPageEntry* entry = FieldPageEntryAt(sequenceList(page), index);
  return entry != nullptr ? entry->field : nullptr;
}

intptr_t FieldSequencePageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_sequence.editor == nullptr) return 0;
  if (FieldPageListMessage(page, kSequenceList, false, message, lParam)) return 1;
  switch (message) {
    case kMsgInitDialog:
      initPage(page);
      return 1;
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
        // The moved entries have new positions, so the current index and the buttons are worked
        // out again.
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
  // INT_MAX marks the fields not yet numbered; the last pass finds by it those the list does not
  // hold.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField) o->tabPosition = INT_MAX;
  WindowHandle list = sequenceList(page);
  const int count = FieldPageEntryCount(list);
  for (int i = 0; i < count; ++i) {
    FieldPageEntry* entry = FieldPageEntryAt(list, i);
    if (entry == nullptr) continue;
    // The old text is freed only once the copy exists, so a failed copy leaves the field its
    // description.
    if (char16_t* description = DuplicateText(entry->text.c_str())) {
      delete[] entry->field->text2;
      entry->field->text2 = description;
    }
    entry->field->tabPosition = i + 1;
  }
  // Fields outside the list follow the listed ones in their fieldOrder: with three entries, a
  // field whose fieldOrder is 2 gets position 5.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField && o->tabPosition == INT_MAX)
      o->tabPosition = count + o->fieldOrder;
}

}  // namespace norvane::designer
