/*
 * Moves layout objects between format editors by way of the clipboard, and carries fonts and
 * colours there separately. Copying writes the editor's definition to a memory stream and puts
 * those bytes on the clipboard with an appearance record. Pasting loads the bytes into a scratch
 * editor, closes the clipboard, lets the user map the fields, and then clones the scratch objects
 * into the target within one undo step. A target without live objects also takes over the copied
 * format's properties, which a pair of snapshots makes undoable. The scratch editor must outlive
 * the field entries, since they point at its objects.
 */
#include "Client/Program/Source/designer/ObjectClipboard.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CollatingSequence.h"
#include "Client/Program/Source/designer/FormatDefinition.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/ObjectPropertiesUndo.h"
#include "Client/Program/Source/designer/PasteFields.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::designer {

namespace {

// The format options a whole-format paste takes over.
constexpr uint32_t kPastedFormatOptions = 0x200 | 0x400 | 0x800 | 0x10000 | 0x20000;

// The properties of the format a whole-format paste replaces.
struct PastedFormatProperties {
  // The snapshot has no destructor and must not be copied: a copy would share these counts without
  // adding its own, and clear() on both would release them twice.
  FontSet* fontSet = nullptr;  // counted
  int32_t page[4] = {};
  uint32_t flags = 0;
  int16_t bands[4] = {};
  uint16_t flags2 = 0;
  PrintSpecification* printSpecification = nullptr;  // owned
  TermRules* collatingRules = nullptr;               // one use each
  TermRules* secondaryRules = nullptr;

  // Needs an empty snapshot, since it overwrites the pointers without releasing them. The font set
  // and rules are shared by count, while the print specification is duplicated.
  void take(const FormatEditor* editor) {
    fontSet = editor->fontSet;
    if (fontSet != nullptr) fontSet->addRef();
    page[0] = editor->pageLeft;
    page[1] = editor->pageTop;
    page[2] = editor->pageRight;
    page[3] = editor->pageBottom;
    flags = editor->flags;
    bands[0] = editor->pageHeadingRows;
    bands[1] = editor->continuationHeadingRows;
    bands[2] = editor->continuationFootingRows;
    bands[3] = editor->pageFootingRows;
    flags2 = editor->flags2;
    if (editor->printSpecification != nullptr)
      printSpecification = new (std::nothrow) PrintSpecification(*editor->printSpecification);
    collatingRules = editor->collatingRules;
    secondaryRules = editor->secondaryRules;
    // The same rules object may fill both slots; it then gets two uses, which the two releases in
    // clear() balance.
    if (collatingRules != nullptr) collatingRules->addUse();
    if (secondaryRules != nullptr) secondaryRules->addUse();
  }
  // Leaves the snapshot's own references in place, so one snapshot can be given many times, as
  // repeated undo and redo require.
  void give(FormatEditor* editor) const {
    // The editor gets a count of its own. Adding it before the release matters when both hold the
    // same set, because the count then never dips in between.
    if (fontSet != nullptr) fontSet->addRef();
    FontSet::release(editor->fontSet);
    editor->fontSet = fontSet;
    editor->pageLeft = page[0];
    editor->pageTop = page[1];
    editor->pageRight = page[2];
    editor->pageBottom = page[3];
    // Just the bits in the mask (0x30E00 together) come from the snapshot. Editor flags 0x204 with
    // snapshot flags 0x20001 give 0x4 | 0x20000 = 0x20004.
    editor->flags = (editor->flags & ~kPastedFormatOptions) | (flags & kPastedFormatOptions);
    editor->pageHeadingRows = bands[0];
    editor->continuationHeadingRows = bands[1];
    editor->continuationFootingRows = bands[2];
    editor->pageFootingRows = bands[3];
    // The low four bits are taken over and the upper twelve stay: 0x35 in the editor and 0x1A in
    // the snapshot give 0x3A.
    editor->flags2 = static_cast<uint16_t>((editor->flags2 & ~0xFu) | (flags2 & 0xFu));
    // The editor owns its specification, so the old one is deleted and a fresh copy made; handing
    // over the snapshot's pointer would lead to a double delete. If the allocation fails the
    // editor is left with none.
    delete editor->printSpecification;
    editor->printSpecification = nullptr;
    if (printSpecification != nullptr)
      editor->printSpecification = new (std::nothrow) PrintSpecification(*printSpecification);
    SetCollatingRules(editor, collatingRules, secondaryRules);
    if (editor->canvasWindow != 0) UpdateEditorScale(editor);
  }
  // Has to be called by whoever holds the snapshot, here the undo record's destructor and the
  // whole-format paste. Resetting the pointers leaves the snapshot ready for another take().
  void clear() {
    FontSet::release(fontSet);
    fontSet = nullptr;
    delete printSpecification;
    printSpecification = nullptr;
    if (collatingRules != nullptr) collatingRules->release();
    if (secondaryRules != nullptr) secondaryRules->release();
    collatingRules = nullptr;
    secondaryRules = nullptr;
  }
};

// Undo record made of two full snapshots. Construct it before the change and call captureAfter()
// once when the change is complete; a second call would overwrite references that were never
// released.
class FormatPasteUndo final : public UndoRecord {
 public:
  // The properties before the change; those after it are taken when it
  // has been made.
  explicit FormatPasteUndo(const FormatEditor* before) { before_.take(before); }
  void captureAfter(const FormatEditor* after) { after_.take(after); }
  ~FormatPasteUndo() override {
    before_.clear();
    after_.clear();
  }
  void undo(FormatEditor* editor) override { before_.give(editor); }
  void redo(FormatEditor* editor) override { after_.give(editor); }

 private:
  PastedFormatProperties before_;
  PastedFormatProperties after_;
};

// Objects that are still linked but not live don't count, so a format whose objects have been
// deleted is treated as empty.
bool EditorIsEmpty(const FormatEditor* editor) {
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->isLive()) return false;
  return true;
}

// Matches by address, not by name or number, so the object must come from the same scratch editor
// the entries were prepared from. Null means the object has no entry.
const PasteFieldEntry* EntryOf(const std::vector<PasteFieldEntry>& map, const FEDObject* object) {
  for (const PasteFieldEntry& entry : map)
    if (entry.pasted == object) return &entry;
  return nullptr;
}

// Adds in 64 bits, so the sum itself cannot overflow, and checks the four edges before writing, so
// *out is untouched on false. The limit is half the 32-bit range, about 1.07 billion, which leaves
// room to add two accepted coordinates without overflow.
bool ShiftedCells(const CellRect& cells, int64_t dx, int64_t dy, CellRect* out) {
  const int64_t values[4] = {cells.left + dx, cells.top + dy, cells.right + dx, cells.bottom + dy};
  for (int64_t value : values)
    if (value < INT32_MIN / 2 || value > INT32_MAX / 2) return false;
  *out = CellRect{static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                  static_cast<int32_t>(values[2]), static_cast<int32_t>(values[3])};
  return true;
}

// The name must not be null. The caller owns the result and frees it with delete[]; null means the
// allocation failed.
char* CopyName(const char* name) {
  const size_t length = std::strlen(name);
  auto* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
}

}  // namespace

// Registering the same name gives the same number in other programs of the session, which is what
// lets separate instances exchange definitions. The number is kept after the first call.
std::uint32_t GetDefinitionClipboardFormat() {
  static const std::uint32_t format = RegisterClipboardFormatA("Norvane Format Definition");
  return format;
}

bool IsDefinitionOnClipboard() {
  return IsClipboardFormatAvailable(GetDefinitionClipboardFormat());
}

bool ReadDefinitionFromClipboard(std::unique_ptr<FormatEditor>* out) {
  HGLOBAL data = GetClipboardData(GetDefinitionClipboardFormat());
  if (data == nullptr) return false;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(data));
  if (bytes == nullptr) return false;
  // The clipboard keeps ownership of the block, so the bytes are copied while it is locked and the
  // handle is not freed. GlobalSize may exceed the size originally asked for, so bytes can follow
  // the definition.
  std::vector<uint8_t> copy(bytes, bytes + GlobalSize(data));
  GlobalUnlock(data);
  IStream* stream = nullptr;
  if (FAILED(CreateMemoryStream(std::move(copy), &stream))) return false;
  const HRESULT hr = LoadFormatDefinition(stream, out);
  stream->Release();
  return SUCCEEDED(hr);
}

void PutEditorAppearance(const FormatEditor* editor) {
  FontSetDescription description = DefaultFontSetDescription();
  if (editor->fontSet != nullptr) FontSet::getDescription(editor->fontSet, &description);
  uint8_t record[kAppearanceRecordBytes];
  WriteFontSetDescription(description, record);
  PutAppearanceOnClipboard(record);
}

// Starts from the font set's description and lays the object's own style over it slot by slot, so
// slots the style does not cover keep the set's values.
void PutObjectAppearance(const FEDObject* object) {
  FontSetDescription description = DefaultFontSetDescription();
  if (object->editor->fontSet != nullptr)
    FontSet::getDescription(object->editor->fontSet, &description);
  if (object->hasOwnStyle()) {
    const ObjectStyle& style = object->style;
    // The clamp keeps the index within 0 to 2 whatever count is stored: -1 copies no slot and 7
    // copies three.
    for (int i = 0; i < std::clamp<int>(style.fontCount, 0, 3); ++i) {
      // A line's font is its line size.
      if (object->kind() != kKindLine) description.fonts[i] = style.font[i];
      description.textColours[i] = style.colour[i];
      description.backgrounds[i] = style.background[i];
    }
    // The width travels in the style's flagsWord; ApplyPastedAppearance writes it back to the same
    // place, so the two must change together.
    description.lineWidth = style.flagsWord;
  }
  uint8_t record[kAppearanceRecordBytes];
  WriteFontSetDescription(description, record);
  PutAppearanceOnClipboard(record);
}

// The definition and the appearance are put independently: if writing the definition fails, the
// content and appearance still go on the clipboard.
void CopyObjects(FormatEditor* editor) {
  if (OpenClipboardChecked(editor->canvasWindow, "Copy") == 0) return;
  EmptyClipboard();
  const int selected = CountSelected(editor);
  IStream* stream = nullptr;
  if (SUCCEEDED(CreateMemoryStream({}, &stream))) {
    std::vector<uint8_t> bytes;
    // The last argument limits the output to the selection. Writing leaves the stream at its end,
    // so without the seek the read would return nothing.
    if (SUCCEEDED(WriteFormatDefinition(editor, stream, selected > 0)) &&
        SUCCEEDED(stream->Seek(0, STREAM_SEEK_SET, nullptr)) &&
        SUCCEEDED(ReadStreamToEnd(stream, &bytes))) {
      HGLOBAL block = GlobalFromBytes(bytes.data(), bytes.size());
      // A successful SetClipboardData passes the block to the system, so it is freed here just
      // when the call fails.
      if (block != nullptr && SetClipboardData(GetDefinitionClipboardFormat(), block) == nullptr)
        GlobalFree(block);
    }
    stream->Release();
  }
  // With one object selected, currentObject is taken to be that object. If it is null, the
  // editor's appearance is put instead.
  FEDObject* only = selected == 1 ? editor->currentObject : nullptr;
  if (only != nullptr) {
    only->copyContentToClipboard();
    PutObjectAppearance(only);
  } else {
    PutEditorAppearance(editor);
  }
  CloseClipboardChecked();
}

void PasteObjects(FormatEditor* editor, Point at) {
  if (OpenClipboardChecked(editor->canvasWindow, "Paste") == 0) return;
  std::unique_ptr<FormatEditor> pasted;
  const bool read = ReadDefinitionFromClipboard(&pasted);
  // Closed before the field mapping runs, because that may wait on a dialog and other programs
  // could not use the clipboard meanwhile. The scratch editor no longer depends on it.
  CloseClipboardChecked();
  if (!read) return;
  std::vector<PasteFieldEntry> entries = PreparePasteFields(editor, pasted.get());
  if (!entries.empty()) {
    // Any answer but 1 abandons the paste before the target is touched, and no undo step has been
    // opened yet.
    if (RunPasteFields(editor, &entries) != 1) return;
    // Merge blocks name fields in their text, so the references are rewritten in the scratch
    // objects before these are cloned. With NAME mapped to SURNAME, "Dear {Name}" becomes "Dear
    // {SURNAME}".
    for (FEDObject* o = pasted->objects; o != nullptr; o = o->next)
      if (o->isLive() && o->kind() == kKindMerge) RenameFieldReferences(o, entries);
  }
  // Turns pixels into cells: x = 37 with columns 8 wide and origin column 5 gives 37 / 8 + 5 = 9.
  // Negative points count as 0, and a zero cell size is raised to 1 to avoid dividing by zero.
  const Point cell{std::max(at.x, 0) / std::max(editor->columnWidth, 1) + editor->originColumn,
                   std::max(at.y, 0) / std::max(editor->rowHeight, 1) + editor->originRow};
  InsertPastedDefinition(editor, pasted.get(), cell, entries);
}

void InsertPastedDefinition(FormatEditor* target, FormatEditor* pasted, Point cell) {
  InsertPastedDefinition(target, pasted, cell, PreparePasteFields(target, pasted));
}

void InsertPastedDefinition(FormatEditor* target, FormatEditor* pasted, Point cell,
                            const std::vector<PasteFieldEntry>& map) {
  // Decided before anything is inserted, since the first clone would make the target non-empty. A
  // whole paste keeps the shift at zero and ignores the cell.
  const bool whole = EditorIsEmpty(target);
  int64_t dx = 0;
  int64_t dy = 0;
  if (!whole) {
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    for (const FEDObject* o = pasted->objects; o != nullptr; o = o->next) {
      if (!o->isLive()) continue;
      const PasteFieldEntry* entry = o->kind() == kKindField ? EntryOf(map, o) : nullptr;
      // Fields that will not be pasted are left out of the corner; otherwise the remaining objects
      // would land away from the requested cell.
      if (o->kind() == kKindField && (entry == nullptr || !entry->pastes())) continue;
      left = std::min(left, o->position.left);
      top = std::min(top, o->position.top);
    }
    // INT32_MAX still standing means nothing contributed a corner, so there is no shift to work
    // out. With corner (5, 3) and cell (20, 10) the shift is (15, 7), taken in 64 bits because
    // damaged positions can be extreme.
    if (left != INT32_MAX) {
      dx = static_cast<int64_t>(cell.x) - left;
      dy = static_cast<int64_t>(cell.y) - top;
    }
  }
  // Clears the old selection, since the clones are selected as they are added and should end up as
  // the new one.
  DeselectAllExcept(target->canvasWindow, target, nullptr);
  BeginUndoStep(target);
  if (whole) {
    // The record must see the target before give() changes it, and captureAfter() must follow the
    // rules reset below, or redo would bring back different rules.
    auto* record = new (std::nothrow) FormatPasteUndo(target);
    PastedFormatProperties properties;
    properties.take(pasted);
    properties.give(target);
    properties.clear();
    // A layout copied without rules leaves the target its built-in ones.
    if (pasted->collatingRules == nullptr) ResetCollatingSequence(target);
    if (record != nullptr) record->captureAfter(target);
    PushUndoRecord(target, record);
  }
  // The pasted list is in reverse stream order, and each clone goes to
  // the head of the target's list: in list order they come out as the
  // copied layout had them.
  std::vector<FEDObject*> order;
  for (FEDObject* o = pasted->objects; o != nullptr; o = o->next)
    if (o->isLive()) order.push_back(o);
  // These hold the highest values in use, not the next ones. With a highest order of 4, the first
  // pasted field gets 5 and the second 6, replacing fields included.
  const int32_t nextOrder = MaxOfFieldMember(target, FieldMember::kFieldOrder);
  const int32_t nextTab = MaxOfFieldMember(target, FieldMember::kTabPosition);
  int32_t added = 0;
  for (FEDObject* object : order) {
    FEDField* replaced = nullptr;
    int16_t number = 0;
    char* name = nullptr;
    if (object->kind() == kKindField) {
      const PasteFieldEntry* entry = EntryOf(map, object);
      if (entry == nullptr || !entry->pastes()) continue;
      replaced = entry->target;
      number = replaced != nullptr ? replaced->identifier : object->identifier;
      // A replacing field keeps the old field's number. A new one keeps its own unless the target
      // already uses it, as when 2 is taken and 1 is free. A negative result means no number could
      // be had, and the field is skipped.
      if (replaced == nullptr && FindFieldByIdentifier(target, number) != nullptr)
        number = NextFreeFieldIdentifier(target);
      if (number < 0) continue;
      // A replaced field's spelling wins, so "NAME" pasted over "Name" stays "Name". This copy
      // belongs to the loop until the clone takes it, which is why the early exits below delete
      // it; for other kinds it is null.
      name = CopyName(replaced != nullptr ? replaced->name : entry->newName.c_str());
      if (name == nullptr) continue;
    }
    // A position from damaged data that the shift would carry past the
    // cell range is not pasted.
    CellRect shifted;
    if (!ShiftedCells(object->position, dx, dy, &shifted)) {
      delete[] name;
      continue;
    }
    FEDObject* clone = object->cloneInto(target);
    if (clone == nullptr) {
      delete[] name;
      continue;
    }
    clone->position = shifted;
    SelectDesignerObject(clone);
    if (clone->kind() == kKindField) {
      auto* field = static_cast<FEDField*>(clone);
      // The clone arrives with its source's name, which is freed before the prepared one takes its
      // place.
      delete[] field->name;
      field->name = name;
      field->identifier = number;
      ++added;
      field->fieldOrder = nextOrder + added;
      field->tabPosition = nextTab + added;
      target->flags |= kEditorFieldsChanged;
    }
    // A null replaced makes this a plain insertion. Otherwise the record takes the old field out
    // of the layout and can restore it; without a record the old field is deleted directly, so
    // that two fields don't share a number.
    auto* record = new (std::nothrow) ReplacementUndo(replaced, clone);
    if (record != nullptr) {
      PushUndoRecord(target, record);
    } else if (replaced != nullptr) {
      DeleteDesignerObject(replaced);
    }
  }
  RefillFieldChooser(target);
  UpdateCurrentObject(target);
  SetEditorModified(target);
}

void ApplyPastedAppearance(FormatEditor* editor, const FontSetDescription& appearance) {
  BeginUndoStep(editor);
  if (CountSelected(editor) == 0) {
    // Created before the old set is released, so a failure leaves the editor's set as it was. The
    // new set's first count goes straight to the editor, hence no addRef.
    FontSet* set = CreateFontSet(0, appearance, false);
    if (set == nullptr) return;
    auto* record = new (std::nothrow) FormatPasteUndo(editor);
    FontSet::release(editor->fontSet);
    editor->fontSet = set;
    if (editor->canvasWindow != 0) UpdateEditorScale(editor);
    if (record != nullptr) record->captureAfter(editor);
    PushUndoRecord(editor, record);
    SetEditorModified(editor);
    return;
  }
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || !o->isSelected()) continue;
    const int count = StyleFontCount(o->kind());
    if (count == 0) continue;
    // Cloned before the first change so that undo has the old style. Unlike cloneInto, this copy
    // is not linked into a layout and belongs to this code until the record takes it.
    FEDObject* before = o->clone();
    o->invalidate();
    // Marks the style as the object's own; without it the values written below would not count.
    o->styleFlags |= kObjectOwnStyle;
    o->style.fontCount = static_cast<int16_t>(count);
    for (int i = 0; i < count; ++i) {
      // A line's font is its line size, which an appearance does not set.
      if (o->kind() != kKindLine) o->style.font[i] = appearance.fonts[i];
      o->style.colour[i] = appearance.textColours[i];
      o->style.background[i] = appearance.backgrounds[i];
    }
    o->style.flagsWord = appearance.lineWidth;
    o->style.lineHeight = -1;
    o->invalidate();
    FEDObject* after = o->clone();
    if (before != nullptr && after != nullptr) {
      PushUndoRecord(editor, new (std::nothrow) ObjectPropertiesUndo(o, before, after));
    } else {
      // With one of the copies missing no record can be made, so the other is freed; the new
      // appearance stays but cannot be undone.
      delete before;
      delete after;
    }
  }
  SetEditorModified(editor);
}

void PasteAppearance(FormatEditor* editor) {
  if (OpenClipboardChecked(editor->canvasWindow, "Paste Appearance") == 0) return;
  uint8_t record[kAppearanceRecordBytes];
  const bool there = GetAppearanceFromClipboard(record) == 1;
  CloseClipboardChecked();
  FontSetDescription appearance{};
  // The record is uninitialised unless the clipboard supplied it, so the test of there has to come
  // first. A record that cannot be read changes nothing.
  if (there && ReadFontSetDescription(record, sizeof record, &appearance))
    ApplyPastedAppearance(editor, appearance);
}

}  // namespace norvane::designer
