/*
 * Runs the property sheet for a format and carries its settings into the editor: page procedures
 * fill the controls, and the results are read back when the sheet ends with OK.
 * EditFormatProperties drives this: it captures an undo record, points a shared global at the
 * running sheet, runs it, then either spreads the new default style and pushes the record or puts
 * the old state back. A changed default style is compared with the previous one, so objects with
 * their own style follow it where they agreed with it. Replacing the default font set goes through
 * one helper that handles its references.
 */
#include "Client/Program/Source/designer/FormatPropertySheet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Client/Program/Source/designer/CanvasDrawing.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FieldSequencePage.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/designer/SpellingPage.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// The bits of editor->flags that the undo record swaps. kEditorFieldsChanged is not among them, so
// undoing leaves that mark as it stands.
constexpr uint32_t kSavedFlags = kEditorExtraTextUsable | kEditorShowsExtraText |
                                 kEditorExtraTextVisible | kEditorHeadingOnEveryPage;
constexpr uint32_t kFormatSheetFlags = kSheetHelpButton | kSheetNearOwner;
// Message 1028's wParam: a new default, or the old one back.
constexpr WParam kFontSetNew = 1;
constexpr WParam kFontSetRestored = 2;

// The sheet being run.
struct FormatSheet {
  FormatEditor* editor = nullptr;
  const SheetPageTableEntry* table = nullptr;
  // Set when applyGeneralPage stores a new description; formatSheetEnded then refills the field
  // chooser.
  bool descriptionChanged = false;
};
// Points at a local of EditFormatProperties while the sheet runs and is null otherwise. The page
// procedures test it before use, and EditFormatProperties refuses to start a second sheet while it
// is set.
FormatSheet* g_formatSheet = nullptr;

// Gives the window of a page in the running sheet, or 0 when the page is not found or has no
// window; callers then skip that page, leaving its settings alone. With a non-null current it
// reads g_formatSheet, which must be set.
WindowHandle formatPage(SheetPageEntry* current, uint32_t id) {
  if (current == nullptr || current->sheet == nullptr) return 0;
  SheetPageEntry* page = NorvaneSheetFindPage(current->sheet, g_formatSheet->table, id);
  return page != nullptr ? page->window : 0;
}

// Fills the controls from the editor and keeps them consistent, but writes nothing to the editor;
// applyGeneralPage does that on OK, so cancelling needs no rollback for this page.
intptr_t generalPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_formatSheet == nullptr) return 0;
  const FormatEditor* editor = g_formatSheet->editor;
  if (message == kMsgInitDialog) {
    const bool shows = (editor->flags & kEditorShowsExtraText) != 0;
    SetButtonCheck(page, kHeadingsOnScreenBox, (editor->flags & kEditorHeadingOnEveryPage) != 0);
    SetButtonCheck(page, kExtraTextBox, shows);
    // In full definition mode the box can be ticked even when the usable bit is off, because
    // applyGeneralPage then derives that bit from the box.
    EnableItem(page, kExtraTextBox,
               (editor->flags & kEditorExtraTextUsable) != 0 || IsFullDefinitionMode(editor));
    SetButtonCheck(page, kExtraTextVisibleBox,
                   shows && (editor->flags & kEditorExtraTextVisible) != 0);
    EnableItem(page, kExtraTextVisibleBox, shows);
    SetDlgItemText(page, kFormatDescriptionEdit, AnsiToUtf16Text(editor->description));
    return 1;
  }
  if (message == kMsgCommand && LowWord(wParam) == kExtraTextBox &&
      HighWord(wParam) == kBnClicked) {
    const bool shows = IsButtonChecked(page, kExtraTextBox);
    // Visible text makes no sense without extra text, so the second box is cleared as well as
    // disabled; otherwise a stale tick would come back when the first box is ticked again.
    if (!shows) SetButtonCheck(page, kExtraTextVisibleBox, false);
    EnableItem(page, kExtraTextVisibleBox, shows);
    return 1;
  }
  return 0;
}

void applyGeneralPage(FormatEditor* editor, WindowHandle page) {
  const bool shows = IsButtonChecked(page, kExtraTextBox);
  uint32_t flags = editor->flags &
                   ~(kEditorShowsExtraText | kEditorExtraTextVisible | kEditorHeadingOnEveryPage);
  // The usable bit follows the box only in full definition mode. Elsewhere it keeps its value, so
  // unticking the box hides the text without taking away the right to show it again.
  if (IsFullDefinitionMode(editor))
    flags = shows ? flags | kEditorExtraTextUsable : flags & ~kEditorExtraTextUsable;
  if (shows) flags |= kEditorShowsExtraText;
  if (shows && IsButtonChecked(page, kExtraTextVisibleBox)) flags |= kEditorExtraTextVisible;
  if (IsButtonChecked(page, kHeadingsOnScreenBox)) flags |= kEditorHeadingOnEveryPage;
  editor->flags = flags;
  // Only text the edit control reports as modified is stored. An untouched description is thus
  // spared the trip through UTF-16 and back, which could alter characters the ANSI code page
  // lacks.
  if (SendDlgItemMessage(page, kFormatDescriptionEdit, kEmGetModify, 0, 0) != 0) {
    editor->description = Utf16ToAnsiText(GetDlgItemText(page, kFormatDescriptionEdit));
    editor->hasDescription = true;
    g_formatSheet->descriptionChanged = true;
  }
}

intptr_t overlapPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_formatSheet == nullptr) return 0;
  const uint16_t flags2 = g_formatSheet->editor->flags2;
  if (message == kMsgInitDialog) {
    // The stored value is an offset from the first of three consecutive radio buttons. The cap at
    // 2 makes a stored 3 select the third button instead of a control outside the group.
    CheckOneOf(page, kOverlapRecordsRadio, kOverlapRecordsRadio + 2,
               kOverlapRecordsRadio + std::min(flags2 & kOverlapRecordsMask, 2));
    CheckOneOf(page, kOverlapHeadingRadio, kOverlapHeadingRadio + 2,
               kOverlapHeadingRadio + std::min((flags2 & kOverlapHeadingMask) >> 2, 2));
    return 1;
  }
  if (message == kMsgCommand && HighWord(wParam) == kBnClicked) {
    const int id = static_cast<int>(LowWord(wParam));
    // Each group spans three consecutive ids, so a click is matched to its group by range and the
    // other group keeps its choice.
    for (int first : {kOverlapRecordsRadio, kOverlapHeadingRadio}) {
      if (id < first || id > first + 2) continue;
      CheckOneOf(page, first, first + 2, id);
      return 1;
    }
  }
  return 0;
}

void applyOverlapPage(FormatEditor* editor, WindowHandle page) {
  // A negative answer from CheckedOf becomes 0, the first choice; left negative, it would set
  // unrelated bits in the OR below. Records 1 with heading 2 gives 1 | (2 << 2) = 9.
  const int records = std::max(CheckedOf(page, kOverlapRecordsRadio, kOverlapRecordsRadio + 2), 0);
  const int heading = std::max(CheckedOf(page, kOverlapHeadingRadio, kOverlapHeadingRadio + 2), 0);
  editor->flags2 = static_cast<uint16_t>(
      (editor->flags2 & ~(kOverlapRecordsMask | kOverlapHeadingMask)) | records | (heading << 2));
}

// Receives the sheet's result and, on OK, reads the pages that have a window. It needs
// g_formatSheet, so it must run before EditFormatProperties clears that pointer.
void formatSheetEnded(void*, int result, SheetPageEntry* current) {
  if (result != kSheetResultOk || g_formatSheet == nullptr) return;
  FormatEditor* editor = g_formatSheet->editor;
  if (WindowHandle page = formatPage(current, kFormatGeneralPage)) applyGeneralPage(editor, page);
  if (WindowHandle page = formatPage(current, kFormatOverlapPage)) applyOverlapPage(editor, page);
  if (WindowHandle page = formatPage(current, kFieldSequencePage)) ApplyFieldSequence(page);
  bool spelling = false;
  if (WindowHandle page = formatPage(current, kSpellingPage)) {
    ApplySpellingPage(page, editor);
    spelling = true;
  }
  // Tested after the pages are applied, since descriptionChanged is set by applyGeneralPage. A
  // Spelling page that has a window counts as a change by itself, without comparing values.
  if (g_formatSheet->descriptionChanged || FieldSequenceChanged() || spelling) {
    editor->flags |= kEditorFieldsChanged;
    RefillFieldChooser(editor);
  }
}

// The Spelling page only where the format file's settings may change.
const SheetPageTableEntry* formatPageTable(bool full) {
  // Fetched before the tables because their one-time initialisation copies it. The second table in
  // turn copies rows of the first, so the order of these three statics matters.
  static const DialogProc appearance = AppearanceSheetPageProc();
  static const SheetPageTableEntry kFullPages[] = {
      {kFormatGeneralPage, 0, &generalPageProc},       {kSpellingPage, 0, &SpellingPageProc},
      {kFieldSequencePage, 0, &FieldSequencePageProc}, {kFormatOverlapPage, 0, &overlapPageProc},
      {kFormatAppearancePage, 0, appearance},          {}};
  static const SheetPageTableEntry kPages[] = {
      kFullPages[0], kFullPages[2], kFullPages[3], kFullPages[4], {}};
  return full ? kFullPages : kPages;
}

// The index depends on the table: the field sequence page is 2 in the full table and 1 in the
// shorter one. The empty last row, with dialogId 0, ends the search; -1 means the table lacks the
// page.
int pageIndex(const SheetPageTableEntry* table, uint32_t id) {
  for (int i = 0; table[i].dialogId != 0; ++i)
    if (table[i].dialogId == id) return i;
  return -1;
}

// A font set becomes the format's default: through the canvas when there
// is one (which repaints), else directly.
void sendFontSet(FormatEditor* editor, FontSet* set, WParam why) {
  if (editor->canvasWindow != 0) {
    SendMessage(editor->canvasWindow, kCanvasFontSetChanged, why, reinterpret_cast<LParam>(set));
    return;
  }
  // Setting the same set again changes no reference counts. Otherwise the editor takes its own
  // reference to the new set and drops the one it held; a null set leaves the editor without one,
  // and currentDefault falls back to the built-in description.
  if (set == editor->fontSet) return;
  if (set != nullptr) set->addRef();
  FontSet::release(editor->fontSet);
  editor->fontSet = set;
}

// The reference from CreateFontSet is dropped once the set has been passed on, since sendFontSet
// adds the editor's own. If creation fails, the old default stays.
void makeDefault(FormatEditor* editor, const FontSetDescription& description) {
  FontSet* set = CreateFontSet(0, description, false);
  if (set == nullptr) return;
  sendFontSet(editor, set, kFontSetNew);
  FontSet::release(set);
}

FontSetDescription currentDefault(const FormatEditor* editor) {
  FontSetDescription description = DefaultFontSetDescription();
  if (editor->fontSet != nullptr) FontSet::getDescription(editor->fontSet, &description);
  return description;
}

// Heights are negative twentieths of a point, rounded to the nearest point: -241 gives 251 / 20 =
// 12, and -229 gives 239 / 20 = 11. followFont writes -(20 * points + 1), which reads back as the
// same size.
int points(const StoredFont& font) { return (10 - font.height) / 20; }
bool heavy(const StoredFont& font) { return font.weight > 400; }

bool sameFont(const StoredFont& a, const StoredFont& b) {
  // strncmp stops at the terminator, so leftover bytes after a shorter face name do not make two
  // names differ.
  return std::memcmp(&a, &b, kStoredFontLookBytes) == 0 &&
         std::strncmp(a.faceName, b.faceName, sizeof a.faceName) == 0;
}

// One font of an object that agreed with the old default follows the new
// one: the whole record when it was the old default, else attribute by
// attribute. True when it changed.
bool followFont(StoredFont* font, const StoredFont& now, const StoredFont& before) {
  if (sameFont(before, now)) return false;
  // Copying the whole record also carries differences the steps below ignore, such as a weight
  // going from 600 to 700, which counts as heavy on both sides.
  if (sameFont(*font, before)) {
    *font = now;
    return true;
  }
  bool changed = false;
  // Each attribute moves only if the default changed it and the font still had the old value. With
  // the default going from Arial 10 to Arial 12 bold, a Courier 10 regular font becomes Courier 12
  // bold: the face was its own, the size and weight were not.
  if (std::strncmp(before.faceName, now.faceName, sizeof now.faceName) != 0 &&
      std::strncmp(font->faceName, before.faceName, sizeof before.faceName) == 0) {
    std::memcpy(font->faceName, now.faceName, sizeof font->faceName);
    changed = true;
  }
  if (points(before) != points(now) && points(*font) == points(before)) {
    font->height = static_cast<int16_t>(-(20 * points(now) + 1));
    changed = true;
  }
  if (heavy(before) != heavy(now) && heavy(*font) == heavy(before)) {
    font->weight = heavy(now) ? 700 : 400;
    changed = true;
  }
  if ((before.italic != 0) != (now.italic != 0) && (font->italic != 0) == (before.italic != 0)) {
    font->italic = now.italic;
    changed = true;
  }
  if ((before.underline != 0) != (now.underline != 0) &&
      (font->underline != 0) == (before.underline != 0)) {
    font->underline = now.underline;
    changed = true;
  }
  return changed;
}

bool followColour(ColorRef* colour, ColorRef now, ColorRef before) {
  if (now == before || *colour != before) return false;
  *colour = now;
  return true;
}

}  // namespace

// Must run before the sheet changes anything. On false the record is incomplete and must be
// deleted, which also releases the font set reference taken here.
bool FormatPropertiesUndo::capture(const FormatEditor* editor) {
  flags_ = editor->flags & kSavedFlags;
  flags2_ = editor->flags2 & (kOverlapRecordsMask | kOverlapHeadingMask);
  description_ = editor->description;
  hasDescription_ = editor->hasDescription;
  fontSet_ = editor->fontSet;
  if (fontSet_ != nullptr) fontSet_->addRef();
  size_t count = 0;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) ++count;
  try {
    // Room for the whole list is reserved up front, so the push_back calls below do not
    // reallocate.
    objects_.reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next)
    objects_.push_back({o->fieldOrder, o->tabPosition, o->style, o->styleFlags});
  return true;
}

FormatPropertiesUndo::~FormatPropertiesUndo() { FontSet::release(fontSet_); }

// Swaps the saved state with the editor's, so the same call serves undo and redo: after one call
// the record holds what the editor had, and a second call puts it back.
void FormatPropertiesUndo::exchange(FormatEditor* editor) {
  const uint32_t flags = editor->flags & kSavedFlags;
  editor->flags = (editor->flags & ~kSavedFlags) | flags_;
  flags_ = flags;
  const uint16_t bits = kOverlapRecordsMask | kOverlapHeadingMask;
  const uint16_t flags2 = editor->flags2 & bits;
  editor->flags2 = static_cast<uint16_t>((editor->flags2 & ~bits) | flags2_);
  flags2_ = flags2;
  std::swap(editor->description, description_);
  std::swap(editor->hasDescription, hasDescription_);
  // The record's reference and the editor's change places.
  FontSet* current = editor->fontSet;
  if (fontSet_ != current) {
    FontSet* saved = fontSet_;
    // The record takes its reference to the current set before sendFontSet replaces it; otherwise
    // the editor's release could destroy the set that redo needs. The reference to the saved set
    // is dropped only after it has been handed over.
    if (current != nullptr) current->addRef();
    sendFontSet(editor, saved, kFontSetRestored);
    FontSet::release(saved);
    fontSet_ = current;
  }
  // By list position: the objects saved first are the first of the list.
  size_t i = 0;
  for (FEDObject* o = editor->objects; o != nullptr && i < objects_.size(); o = o->next, ++i) {
    ObjectSnapshot& saved = objects_[i];
    std::swap(o->fieldOrder, saved.fieldOrder);
    std::swap(o->tabPosition, saved.tabPosition);
    std::swap(o->style, saved.style);
    std::swap(o->styleFlags, saved.styleFlags);
    o->invalidate();
  }
  PostCanvasExtentUpdate(editor);
}

std::string FormatPropertiesUndo::describe() const {
  return LoadInstalledUiText(kUndoTextFormatProperties);
}

// Adjusts objects with their own style to a change of default. Where an object still matches the
// old default it takes the new value, and where it differs it is left alone; objects without their
// own style are skipped.
void PropagateDefaultStyleChange(FormatEditor* editor, const FontSetDescription& now,
                                 const FontSetDescription& before) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->hasOwnStyle()) continue;
    const int kind = o->kind();
    // Capped at 3, the number of fonts handled per style here, so the loop stays within that range
    // whatever the kind reports.
    const int count = std::min<int>(StyleFontCount(kind), 3);
    bool changed = false;
    for (int i = 0; i < count; ++i) {
      // A line's font records count as empty: they follow nothing.
      if (kind != kKindLine)
        changed |= followFont(&o->style.font[i], now.fonts[i], before.fonts[i]);
      changed |= followColour(&o->style.colour[i], now.textColours[i], before.textColours[i]);
      // A field compares all its backgrounds with the default's entry 1 and a merge with entry 0;
      // other kinds use the entry of the same index.
      const int background = kind == kKindField ? 1 : kind == kKindMerge ? 0 : i;
      changed |= followColour(&o->style.background[i], now.backgrounds[background],
                              before.backgrounds[background]);
    }
    if (changed) o->style.lineHeight = -1;
  }
}

void ApplyAppearanceToFormat(FormatEditor* editor, const FontSetDescription& description) {
  // Must come before makeDefault: currentDefault reads the editor's set, and once that is replaced
  // there would be no old default left to compare with.
  PropagateDefaultStyleChange(editor, description, currentDefault(editor));
  makeDefault(editor, description);
}

void ApplyAppearanceToObject(FEDObject* object, const FontSetDescription& description) {
  FormatEditor* editor = object->editor;
  // Invalidated here and again at the end, because measuring fixed text in between can change the
  // area the object covers.
  object->invalidate();
  if (FontSetDescriptionsEqual(description, currentDefault(editor))) {
    // A style equal to the default is not kept as the object's own. With the bit cleared,
    // PropagateDefaultStyleChange skips the object.
    object->styleFlags &= static_cast<uint8_t>(~kObjectOwnStyle);
  } else {
    SetObjectStyleFrom(object, description);
  }
  if (object->kind() == kKindText) MeasureFixedText(editor, object);
  PostCanvasExtentUpdate(editor);
  object->invalidate();
}

// Copies as many entries as the object's own fontCount says, clamped to 0 through 3, and marks the
// style as the object's own. The line height is reset to -1 because the old value belonged to the
// previous fonts.
void SetObjectStyleFrom(FEDObject* object, const FontSetDescription& description) {
  const int count = std::clamp<int>(object->style.fontCount, 0, 3);
  for (int i = 0; i < count; ++i) {
    object->style.font[i] = description.fonts[i];
    object->style.colour[i] = description.textColours[i];
    object->style.background[i] = description.backgrounds[i];
  }
  object->style.lineHeight = -1;
  object->styleFlags |= kObjectOwnStyle;
}

// Returns 1 when the sheet ended with OK and its changes were kept, and 0 otherwise, including
// when it could not open: no editor, a sheet already running, or a start page absent from the
// table for this mode.
int EditFormatProperties(FormatEditor* editor, uint32_t startPage) {
  if (editor == nullptr || g_formatSheet != nullptr) return 0;
  const SheetPageTableEntry* table = formatPageTable(IsFullDefinitionMode(editor));
  const int start = pageIndex(table, startPage);
  if (start < 0) return 0;
  auto* undo = new (std::nothrow) FormatPropertiesUndo;
  // Without a complete record the sheet still runs, but its changes cannot be undone.
  if (undo != nullptr && !undo->capture(editor)) {
    delete undo;
    undo = nullptr;
  }
  const uint16_t flags2 = editor->flags2;
  FontSet* before = editor->fontSet;
  // This reference keeps the old set alive while the sheet may replace it, so that cancelling can
  // put it back. It is released at the end on both paths.
  if (before != nullptr) before->addRef();
  const FontSetDescription beforeDescription = currentDefault(editor);

  TextStyleEditor appearance;
  appearance.init(kStyleKindFieldItem);
  appearance.loadFromItem(beforeDescription, nullptr);
  const bool full = IsFullDefinitionMode(editor);
  // In full definition mode the tab positions start as a copy of the field order and are copied
  // back on OK, so a new sequence ends up in both. The undo record was captured earlier and holds
  // the original values.
  if (full)
    for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
      if (o->kind() == kKindField) o->tabPosition = o->fieldOrder;
  // Cleared so that, if set after a cancel, it shows that the font set was replaced during this
  // run and needs restoring.
  editor->canvasFlags &= ~kCanvasFontSetWasChanged;

  FormatSheet sheet;
  sheet.editor = editor;
  sheet.table = table;
  g_formatSheet = &sheet;
  BeginFieldSequencePage(editor);
  BeginSpellingPage(editor);
  const WindowHandle owner =
      editor->canvasWindow != 0 ? editor->canvasWindow : GetFrameMainWindow();
  const int result = RunNorvaneSheet(kFormatSheetCaption, owner, table, start, &formatSheetEnded,
                                     nullptr, kFormatSheetFlags, &appearance);
  // Cleared as soon as the sheet returns, since it points at a local variable and would also block
  // the next call.
  g_formatSheet = nullptr;
  EndFieldSequencePage();
  EndSpellingPage();

  if (result == 1) {
    if (full)
      for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
        if (o->kind() == kKindField) o->fieldOrder = o->tabPosition;
    if ((appearance.pageFlags & kPageChanged) != 0 || appearance.changedForOwner) {
      // Compares with the description taken before the sheet ran, not with the editor's current
      // set, which may have been replaced meanwhile.
      PropagateDefaultStyleChange(editor, appearance.edited, beforeDescription);
      makeDefault(editor, appearance.edited);
    }
    // The record already holds the state from before the sheet. Once pushed it is no longer
    // deleted here; the cancel path deletes it itself.
    if (undo != nullptr) {
      BeginUndoStep(editor);
      PushUndoRecord(editor, undo);
    }
  } else {
    // Only the overlap bits return to their earlier values; the other bits of flags2 keep what
    // they hold now.
    editor->flags2 =
        static_cast<uint16_t>((editor->flags2 & ~(kOverlapRecordsMask | kOverlapHeadingMask)) |
                              (flags2 & (kOverlapRecordsMask | kOverlapHeadingMask)));
    if ((editor->canvasFlags & kCanvasFontSetWasChanged) != 0)
      sendFontSet(editor, before, kFontSetRestored);
    delete undo;
  }
  FontSet::release(before);
  return result == 1 ? 1 : 0;
}

}  // namespace norvane::designer
