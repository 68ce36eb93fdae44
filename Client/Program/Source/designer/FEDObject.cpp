/*
 * Creates, copies and destroys the layout objects of a format editor and threads them on the
 * singly linked list that starts at the editor's objects pointer. CreateLinkedObject builds an
 * object through CreateObject and links it at the head; deletion runs the destructor, which takes
 * the object off the list and out of the editor's pointers. Linking and unlinking both rely on the
 * listed flag. The field searches walk the list from the head and cast to FEDField on the strength
 * of the kind bits in flags.
 */
#include "Client/Program/Source/designer/FEDObject.h"

#include <algorithm>
#include <new>
#include <string>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Platform/core/AsciiCase.h"

namespace norvane::designer {

int16_t StyleFontCount(int kind) {
  switch (kind) {
    case kKindText:
    case kKindLine:
      return 1;
    case kKindField:
    case kKindMerge:
      return 3;
    default:
      return 0;
  }
}

// Takes the terminator along and is released with delete[]. Null means either no text or a failed
// allocation.
char16_t* DuplicateText(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::char_traits<char16_t>::length(text);
  auto* copy = new (std::nothrow) char16_t[length + 1];
  if (copy == nullptr) return nullptr;
  std::char_traits<char16_t>::copy(copy, text, length + 1);
  return copy;
}

int TextLengthOf(const char16_t* text) {
  return text == nullptr ? -1 : static_cast<int>(std::char_traits<char16_t>::length(text));
}

FEDObject::FEDObject(FormatEditor* owner, int kind)
    : editor(owner), flags(static_cast<uint16_t>(kind)) {
  style.fontCount = StyleFontCount(kind);
  style.lineHeight = -1;
}

// savedPosition, listed, next, saveIndex and pasteMark keep their initial values, so the copy is
// on no list though it names the same editor. Both texts are duplicated because each object frees
// its own.
FEDObject::FEDObject(const FEDObject& other)
    : editor(other.editor),
      flags(other.flags),
      position(other.position),
      identifier(other.identifier),
      fieldOrder(other.fieldOrder),
      tabPosition(other.tabPosition),
      itemIndex(other.itemIndex),
      text(DuplicateText(other.text)),
      text2(DuplicateText(other.text2)),
      saveScratch(other.saveScratch),
      options(other.options),
      growthScratch(other.growthScratch),
      styleFlags(other.styleFlags),
      style(other.style) {}

// The editor must outlive its objects: unlinking walks its list, and the pointers cleared here are
// its members. Left alone, they would lead to freed memory.
FEDObject::~FEDObject() {
  delete[] text;
  delete[] text2;
  UnlinkObject(this);
  if (editor != nullptr) {
    if (editor->currentObject == this) editor->currentObject = nullptr;
    if (editor->pendingObject == this) editor->pendingObject = nullptr;
    // An open property sheet must not work on a freed object either.
    if (editor->dialogObject == this) editor->dialogObject = nullptr;
  }
}

// flags brings the kind bits along, so both objects must be of one class or later casts by kind
// would go wrong. editor changes while list membership does not, so a caller may have to put
// editor back, as cloneInto does.
void FEDObject::assign(const FEDObject& other) {
  editor = other.editor;
  flags = other.flags;
  position = other.position;
  identifier = other.identifier;
  fieldOrder = other.fieldOrder;
  tabPosition = other.tabPosition;
  itemIndex = other.itemIndex;
  saveScratch = other.saveScratch;
  options = other.options;
  growthScratch = other.growthScratch;
  styleFlags = other.styleFlags;
  style = other.style;
  // Through setText, so that a pushbutton takes the whole command list.
  setText(other.text);
  char16_t* description = DuplicateText(other.text2);
  delete[] text2;
  text2 = description;
}

// The copy is already on target's list while assign fills it. Cloning a text also clears target's
// pendingObject, as any text made by CreateLinkedObject does.
FEDObject* FEDObject::cloneInto(FormatEditor* target) const {
  FEDObject* copy = CreateLinkedObject(target, kind());
  if (copy == nullptr) return nullptr;
  copy->assign(*this);
  copy->flags &= static_cast<uint16_t>(~kObjectSelected);
  // assign has brought in the source's editor; left so, UnlinkObject would search the wrong list
  // and target's would keep a dangling entry.
  copy->editor = target;
  return copy;
}

void FEDObject::invalidate() {
  if (editor != nullptr) InvalidateObjectArea(editor->canvasWindow, editor, this);
}

int32_t FEDObject::commandState(int command) const {
  return command == kCommandPaste ? kPasteRefused : 0;
}

void FEDObject::setTextAndRepaint(const char16_t* newText) {
  invalidate();
  setText(newText);
  invalidate();
}

void FEDObject::setText(const char16_t* newText) {
  // The new text may be this object's own.
  char16_t* copy = DuplicateText(newText);
  delete[] text;
  text = copy;
}

int FEDObject::textLength(const char16_t* someText) const { return TextLengthOf(someText); }

// Without the listed test, linking an object twice would close the list into a ring, and walks
// over it would not end.
void LinkObject(FEDObject* object) {
  if (object == nullptr || object->listed != 0 || object->editor == nullptr) return;
  object->listed = 1;
  object->next = object->editor->objects;
  object->editor->objects = object;
}

void UnlinkObject(FEDObject* object) {
  if (object == nullptr || object->listed == 0 || object->editor == nullptr) return;
  object->listed = 0;
  // link is the address of the pointer that leads to the current object, at first the editor's
  // head, so removing the head needs no case of its own.
  for (FEDObject** link = &object->editor->objects; *link != nullptr; link = &(*link)->next) {
    if (*link == object) {
      *link = object->next;
      break;
    }
  }
  object->next = nullptr;
}

void BringToFront(FEDObject* object) {
  if (object == nullptr || object->editor == nullptr || object->editor->objects == object) return;
  UnlinkObject(object);
  LinkObject(object);
}

// Takes the larger left and top and the smaller right and bottom. Since right is exclusive,
// columns 0 to 4 and 4 to 8 only touch: the cut has left 4 and right 4, so they do not meet.
// overlap is written only when the result is true.
bool CellsMeet(const CellRect& a, const CellRect& b, CellRect* overlap) {
  const CellRect cut{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
  if (cut.left >= cut.right || cut.top >= cut.bottom) return false;
  if (overlap != nullptr) *overlap = cut;
  return true;
}

// For a box {0, 0, 10, 5} the edges are rows 0 and 4 and columns 0 and 9, so {3, 2, 5, 3} in its
// interior meets none of them.
bool LineEdgesMeet(const CellRect& line, const CellRect& other, CellRect* overlap) {
  const CellRect edges[] = {{line.left, line.top, line.right, line.top + 1},
                            {line.left, line.bottom - 1, line.right, line.bottom},
                            {line.left, line.top, line.left + 1, line.bottom},
                            {line.right - 1, line.top, line.right, line.bottom}};
  for (const CellRect& edge : edges)
    if (CellsMeet(edge, other, overlap)) return true;
  return false;
}

bool IsObjectListed(const FormatEditor* editor, const FEDObject* object) {
  if (editor == nullptr) return false;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o == object) return true;
  }
  return false;
}

// Only the low three bits choose the class: 0x43 makes a field, and the 0x40 is not carried over.
FEDObject* CreateObject(FormatEditor* editor, int kind) {
  switch (kind & kObjectKindMask) {
    case kKindText:
      return new (std::nothrow) FEDText(editor);
    case kKindLine:
      return new (std::nothrow) FEDLine(editor);
    case kKindField:
      return new (std::nothrow) FEDField(editor);
    case kKindGraphic:
      return new (std::nothrow) FEDGraphic(editor);
    case kKindMerge:
      return new (std::nothrow) FEDMerge(editor);
    case kKindButton:
      return new (std::nothrow) FEDButton(editor);
    default:
      return nullptr;
  }
}

FEDObject* CreateLinkedObject(FormatEditor* editor, int kind) {
  FEDObject* object = CreateObject(editor, kind);
  if (object == nullptr) return nullptr;
  LinkObject(object);
  switch (object->kind()) {
    case kKindText:
      // A new text ends any placement under way; CreatePendingObject makes the text itself pending
      // only after this.
      editor->pendingObject = nullptr;
      break;
    case kKindGraphic:
      object->options |= kGraphicStretchProportionally;
      break;
    case kKindButton:
      object->options |= kButtonStretchProportionally;
      break;
    default:
      break;
  }
  return object;
}

FEDObject* CreatePendingObject(FormatEditor* editor, int kind) {
  FEDObject* object = CreateLinkedObject(editor, kind);
  if (object == nullptr) return nullptr;
  object->flags |= kObjectNew;
  MakePending(editor, object);
  return object;
}

void MakePending(FormatEditor* editor, FEDObject* object) {
  SetObjectSelected(editor->canvasWindow, editor, object, true);
  editor->currentObject = object;
  editor->pendingObject = object;
}

// The pointer is held in a local because the destructor clears pendingObject. The repaint comes
// first, while the object still exists and is still selected.
void CancelPendingObject(FormatEditor* editor) {
  FEDObject* object = editor->pendingObject;
  if (object == nullptr) return;
  InvalidateObjectArea(editor->canvasWindow, editor, object);
  SetObjectSelected(editor->canvasWindow, editor, object, false);
  UpdateCurrentObject(editor);
  // A deleted field that was being brought back stays, still marked.
  if (object->isLive()) DeleteDesignerObject(object);
  editor->pendingObject = nullptr;
}

void DeleteDesignerObject(FEDObject* object) { delete object; }

// The kind test makes the cast valid and passes over other kinds that carry the same number.
FEDField* FindFieldByIdentifier(const FormatEditor* editor, int16_t number) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() == kKindField && o->identifier == number) return static_cast<FEDField*>(o);
  }
  return nullptr;
}

// Fields without a name are passed over; of several matches the one nearest the head wins.
FEDField* FindFieldByName(const FormatEditor* editor, const char* name) {
  if (name == nullptr) return nullptr;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() != kKindField) continue;
    auto* field = static_cast<FEDField*>(o);
    if (field->name != nullptr && EqualsIgnoringAsciiCase(field->name, name)) return field;
  }
  return nullptr;
}

FEDField* FindImageField(const FormatEditor* editor) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() == kKindField && static_cast<FEDField*>(o)->fieldType == kFieldImage)
      return static_cast<FEDField*>(o);
  }
  return nullptr;
}

// Only kind and range are tested, so a field marked deleted keeps its number reserved while it is
// listed. Index 0 of taken stays unused.
int16_t NextFreeFieldIdentifier(const FormatEditor* editor) {
  // One pass marks the numbers taken; a field not yet numbered (-1)
  // blocks none.
  bool taken[kLastFieldNumber + 1] = {};
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() == kKindField && o->identifier >= 1 && o->identifier <= kLastFieldNumber)
      taken[o->identifier] = true;
  }
  for (int16_t number = 1; number <= kLastFieldNumber; ++number) {
    if (!taken[number]) return number;
  }
  return -1;
}

bool HasFreeFieldIdentifier(const FormatEditor* editor) {
  return NextFreeFieldIdentifier(editor) != -1;
}

namespace {

int32_t& memberOf(FEDObject* object, FieldMember member) {
  return member == FieldMember::kFieldOrder ? object->fieldOrder : object->tabPosition;
}

}  // namespace

int32_t MaxOfFieldMember(const FormatEditor* editor, FieldMember member) {
  int32_t most = 0;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() == kKindField && memberOf(o, member) > most) most = memberOf(o, member);
  }
  return most;
}

// Copying either member to the other leaves TabSequenceChanged false.
void CopyFieldMember(FormatEditor* editor, FieldMember to, FieldMember from) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() == kKindField) memberOf(o, to) = memberOf(o, from);
  }
}

bool TabSequenceChanged(const FormatEditor* editor) {
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->kind() == kKindField && o->tabPosition != o->fieldOrder) return true;
  }
  return false;
}

}  // namespace norvane::designer
