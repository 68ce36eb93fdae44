#pragma once
// The layout objects of a format under design: the record every kind
// shares (FEDObject), its flag bits and virtual operations, the editor's
// singly linked list of them (head first: the most recently linked object
// is hit first and drawn last; the built items follow drawing order), the
// factory by kind, the object being placed and the look-ups
// over field objects. The kinds themselves are in ObjectKinds.h.
//
// REQUIRES: the UI thread; nothing is locked.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/formats/FontSetDescription.h"

namespace norvane::designer {

struct FormatEditor;

// Kinds (the low three bits of flags).
inline constexpr int kKindText = 1;
inline constexpr int kKindLine = 2;
inline constexpr int kKindField = 3;
inline constexpr int kKindGraphic = 4;
inline constexpr int kKindMerge = 5;
inline constexpr int kKindButton = 6;
inline constexpr uint16_t kObjectKindMask = 0x07;

// State bits of flags.
inline constexpr uint16_t kObjectSelected = 0x10;
// Set on everything the user places and never cleared: a field with both
// this and the deleted mark was made and deleted before any save.
inline constexpr uint16_t kObjectNew = 0x40;
// The object stays listed but is not live: drawing, hits, counts, saving
// and copying pass over it.
inline constexpr uint16_t kObjectDeleted = 0x80;
inline constexpr uint16_t kObjectHidden = 0x800;
inline constexpr uint16_t kObjectEditedInPlace = 0x2000;
// With the deleted mark on the field objects made for the format file's
// fields that the format does not show.
inline constexpr uint16_t kObjectFileFieldOnly = 0x4000;

// styleFlags bit 0: the object carries its own text style.
inline constexpr uint8_t kObjectOwnStyle = 0x01;

// The command of Paste, which no object takes.
inline constexpr int kCommandPaste = 1103;
inline constexpr int32_t kPasteRefused = 0x4001;

struct CellRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  bool operator==(const CellRect&) const = default;
};

// Whether two cell rectangles share a cell, and the shared cells.
bool CellsMeet(const CellRect& a, const CellRect& b, CellRect* overlap = nullptr);
// The same for a line or box, which meets other only by its four one-cell
// edges; overlap is the first edge's.
bool LineEdgesMeet(const CellRect& line, const CellRect& other, CellRect* overlap = nullptr);

// An object's own text style, 196 bytes as the object clipboard stores it.
struct ObjectStyle {
  int16_t fontCount;  // 1 texts and lines, 3 fields and merge blocks, 0 pictures
  int16_t fontNumbers[3];
  ColorRef colour[3];
  ColorRef background[3];
  uint8_t reserved[2];
  int16_t flagsWord;
  StoredFont font[3];
  uint8_t reserved2[2];
  int32_t lineHeight;  // pixels; -1 until measured
  int32_t ascent;
};
static_assert(sizeof(ObjectStyle) == 196);
static_assert(offsetof(ObjectStyle, font) == 36 && offsetof(ObjectStyle, lineHeight) == 188);

// The font count a kind's style starts with.
int16_t StyleFontCount(int kind);

class FEDObject {
 public:
  FEDObject(FormatEditor* editor, int kind);
  virtual ~FEDObject();
  FEDObject& operator=(const FEDObject&) = delete;

  int kind() const { return flags & kObjectKindMask; }
  bool isLive() const { return (flags & kObjectDeleted) == 0; }
  bool isSelected() const { return (flags & kObjectSelected) != 0; }
  bool hasOwnStyle() const { return (styleFlags & kObjectOwnStyle) != 0; }

  // A new unlinked object of the same class, a copy of this one; null
  // when memory runs out.
  virtual FEDObject* clone() const = 0;
  // A new object of this kind linked at the head of target's list, a copy
  // of this one that belongs to target and is not selected; null on
  // failure.
  FEDObject* cloneInto(FormatEditor* target) const;
  // Copies other (of the same class) into this object; list membership,
  // the saved position and the working values of the save and paste stay.
  virtual void assign(const FEDObject& other);
  virtual bool holdsPictureOrObject() const { return false; }
  // Puts the object's own content on the open, emptied clipboard.
  virtual void copyContentToClipboard() const {}
  // Repaints what the object covers on its editor's canvas (a line or
  // box: its four edges).
  virtual void invalidate();
  virtual int32_t commandState(int command) const;
  // Repaints, replaces the text, repaints again.
  virtual void setTextAndRepaint(const char16_t* newText);
  // Replaces text with a copy (null: none).
  virtual void setText(const char16_t* newText);
  // The length in characters of a text of this kind; -1 for none.
  virtual int textLength(const char16_t* someText) const;

  FormatEditor* editor = nullptr;
  uint16_t flags = 0;
  CellRect position;
  CellRect savedPosition;
  int16_t identifier = 0;
  int32_t fieldOrder = 0;
  int32_t tabPosition = 0;
  int16_t itemIndex = 0;
  char16_t* text = nullptr;   // owned
  char16_t* text2 = nullptr;  // owned
  int32_t listed = 0;
  FEDObject* next = nullptr;
  int32_t saveScratch = 0;
  uint8_t options = 0;
  uint8_t growthScratch = 0;
  uint8_t styleFlags = 0;
  ObjectStyle style{};
  int32_t saveIndex = 0;
  uint32_t pasteMark = 0;

 protected:
  // The copy every kind's copy constructor starts from: never listed.
  FEDObject(const FEDObject& other);
};

// Wide strings owned by objects.
char16_t* DuplicateText(const char16_t* text);
int TextLengthOf(const char16_t* text);  // -1 for null

// The editor's list.
void LinkObject(FEDObject* object);
void UnlinkObject(FEDObject* object);
void BringToFront(FEDObject* object);
bool IsObjectListed(const FormatEditor* editor, const FEDObject* object);

// The factory: kind & 7 of 1 to 6, else null; unlinked.
FEDObject* CreateObject(FormatEditor* editor, int kind);
// Every object that enters a list comes from here, with the kind's
// defaults for listed objects.
FEDObject* CreateLinkedObject(FormatEditor* editor, int kind);
// An object the user starts to place: new, selected, current and pending.
FEDObject* CreatePendingObject(FormatEditor* editor, int kind);
void MakePending(FormatEditor* editor, FEDObject* object);
// Placing abandoned: the pending object is unselected and destroyed, or,
// when it is a deleted field being restored, left in the list marked.
void CancelPendingObject(FormatEditor* editor);
void DeleteDesignerObject(FEDObject* object);

// Look-ups over the field objects, live or not, in list order.
class FEDField;
FEDField* FindFieldByIdentifier(const FormatEditor* editor, int16_t number);
FEDField* FindFieldByName(const FormatEditor* editor, const char* name);
FEDField* FindImageField(const FormatEditor* editor);
inline constexpr int16_t kLastFieldNumber = 4095;
// The smallest number 1 to 4095 no field carries; -1 when all are taken.
int16_t NextFreeFieldIdentifier(const FormatEditor* editor);
bool HasFreeFieldIdentifier(const FormatEditor* editor);

enum class FieldMember { kFieldOrder, kTabPosition };
// The largest value over the field objects; 0 for none or all negative.
int32_t MaxOfFieldMember(const FormatEditor* editor, FieldMember member);
// Sets one member from the other on every field object.
void CopyFieldMember(FormatEditor* editor, FieldMember to, FieldMember from);
bool TabSequenceChanged(const FormatEditor* editor);

}  // namespace norvane::designer
