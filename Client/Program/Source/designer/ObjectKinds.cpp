/*
 * Builds, copies and assigns the designer's layout objects and sets their option bits. A clone
 * runs the copy constructor of its kind, while assign walks the same chain of classes on an object
 * that already exists, so a member that copies should carry needs a place on both paths. Field
 * controls and view-settings blocks are shared, each holder of a block counted in the handle
 * tracker; names, validators, pictures and command lists are duplicated. The two ini defaults of
 * merge blocks stay in globals until they are forgotten.
 */
#include "Client/Program/Source/designer/ObjectKinds.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/com/DataObject.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::designer {
namespace {

// -1: not read yet.
int g_mergeAutomaticHeight = -1;
int g_mergeAutomaticWidth = -1;

int mergeDefault(int* cached, const char* key) {
  // A 0 is cached like any other value, so -1 alone leads to a read. The constructor tests for
  // non-zero: a stored 2 turns its flag on just as 1 does.
  if (*cached == -1) *cached = ReadIniInt("Norvane", key, 0, GetPrivateIniPath());
  return *cached;
}

// A copy of text with its terminator in a movable shared block, set as
// CF_UNICODETEXT; nothing for no text or an empty one.
void putUnicodeText(const char16_t* text) {
  const int length = TextLengthOf(text);
  if (length <= 0) return;
  // Bytes, not characters: "Fixed" takes (5 + 1) * 2 = 12.
  const size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes);
  if (block == nullptr) return;
  std::memcpy(GlobalLock(block), text, bytes);
  GlobalUnlock(block);
  // Once the clipboard accepts the block the system owns it, so it is freed here only when
  // refused. The caller must have the clipboard open.
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
}

// Each call must be matched by one unuseViewSettings, or the tracker counts a holder that is gone.
void useViewSettings(HGLOBAL block) {
  if (block != nullptr) ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(block));
}

// Clears the caller's handle as well, so a second call on the same member gives up nothing more.
void unuseViewSettings(HGLOBAL* block) {
  if (*block != nullptr) ThingUnuse(kThingGlobal, reinterpret_cast<ThingHandle>(*block));
  *block = nullptr;
}

}  // namespace

void ValidatorReleaser::operator()(ValidatorDefinition* definition) const {
  if (definition != nullptr) definition->release();
}

namespace {

// Empty entries and failed clones are left out, so the copy can be shorter than its source: {a,
// none, b} becomes two entries.
FieldValidators copyValidators(const FieldValidators& from) {
  FieldValidators copy;
  for (const auto& list : from) {
    ValidatorDefinition* one = list ? list->clone() : nullptr;
    if (one != nullptr) copy.emplace_back(one);
  }
  return copy;
}

// Allocated with new[] to match the delete[] in FEDField. Null comes back for null and also when
// memory runs out.
char* duplicateAnsi(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  auto* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

// With nothing to copy, or when the copy fails, a newly created picture stands in, so that a
// picture object is not left without one.
FormatPicture* copyPicture(const FormatPicture* picture) {
  FormatPicture* copy = picture != nullptr ? FormatPicture::copy(*picture) : nullptr;
  return copy != nullptr ? copy : FormatPicture::create();
}

// Values out of range are not clamped to the nearest end: 5 gives 0, not 2. The result also
// indexes the three-entry kModes tables, so the range and their size must change together.
int positionOrZero(int position) { return position >= 0 && position <= 2 ? position : 0; }

// The options with the bits of mask set to bits, the object repainted
// before and after.
void setOptionBits(FEDObject* object, uint8_t mask, uint8_t bits) {
  object->invalidate();
  // The bits must lie within mask, or they would set options of another meaning. Options 0x13 with
  // mask 0x18 and bits 0x08 become 0x03 | 0x08 = 0x0B.
  object->options = static_cast<uint8_t>((object->options & ~mask) | bits);
  object->invalidate();
}

// Kind must be the object's actual class, or the copy loses the derived part; hence each concrete
// class has its own clone. Null when the object cannot be allocated.
template <class Kind>
FEDObject* cloneOf(const Kind& object) {
  return new (std::nothrow) Kind(object);
}

}  // namespace

// Merge blocks already made keep their flags; only those constructed afterwards see the file
// again.
void ForgetMergeDefaults() {
  g_mergeAutomaticHeight = -1;
  g_mergeAutomaticWidth = -1;
}

FEDText::FEDText(FormatEditor* owner) : FEDObject(owner, kKindText) {
  if (owner == nullptr) return;
  // The top-left cell of the drag's feedback rectangle.
  const int32_t column = std::min(owner->anchorColumn, owner->currentColumn);
  const int32_t row = std::min(owner->anchorRow, owner->currentRow);
  // Left, top, right, bottom. A drag from column 5, row 7 to column 3, row 9 gives {3, 7, 3, 8}.
  position = CellRect{column, row, column, row + 1};
}

FEDObject* FEDText::clone() const { return cloneOf(*this); }
void FEDText::copyContentToClipboard() const { putUnicodeText(text); }

FEDLine::FEDLine(FormatEditor* owner) : FEDObject(owner, kKindLine) {}
FEDObject* FEDLine::clone() const { return cloneOf(*this); }

FEDDataObject::FEDDataObject(FormatEditor* owner, int kind) : FEDObject(owner, kind) {}

FEDDataObject::FEDDataObject(const FEDDataObject& other)
    : FEDObject(other),
      fieldControl(other.fieldControl),
      controlBlock(other.controlBlock),
      viewSettings(other.viewSettings) {
  // The handle was copied as a bare value, so this object's use has to be added by hand; the
  // destructor gives it up.
  useViewSettings(viewSettings);
}

FEDDataObject::~FEDDataObject() { unuseViewSettings(&viewSettings); }

void FEDDataObject::assign(const FEDObject& other) {
  FEDObject::assign(other);
  const auto& data = static_cast<const FEDDataObject&>(other);
  // On self-assignment the unuse below would clear the very handle that is read next.
  if (&data == this) return;
  fieldControl = data.fieldControl;
  controlBlock = data.controlBlock;
  // When both objects hold the same block, the count dips by one and returns; the source's own use
  // keeps it above zero meanwhile.
  unuseViewSettings(&viewSettings);
  viewSettings = data.viewSettings;
  useViewSettings(viewSettings);
}

FEDField::FEDField(FormatEditor* owner) : FEDDataObject(owner, kKindField) { identifier = -1; }

// Of the flags only bit 0 crosses: a source with 0x03 gives a copy with 0x01.
FEDField::FEDField(const FEDField& other)
    : FEDDataObject(other),
      name(duplicateAnsi(other.name)),
      indexing(other.indexing),
      fieldType(other.fieldType),
      fieldFlags(other.fieldFlags & kFieldHighlightDubiousSpellings),
      validators(copyValidators(other.validators)) {}

FEDField::~FEDField() { delete[] name; }

FEDObject* FEDField::clone() const { return cloneOf(*this); }

void FEDField::assign(const FEDObject& other) {
  FEDDataObject::assign(other);
  const auto& field = static_cast<const FEDField&>(other);
  // The return in the base's assign does not stop this one, so the check is repeated: otherwise
  // name would be freed before it is duplicated.
  if (&field == this) return;
  delete[] name;
  name = duplicateAnsi(field.name);
  indexing = field.indexing;
  fieldType = field.fieldType;
  // Unlike in the copy constructor, the target's other bits survive: target 0x02 and source 0x03
  // give 0x03.
  fieldFlags = (fieldFlags & ~kFieldHighlightDubiousSpellings) |
               (field.fieldFlags & kFieldHighlightDubiousSpellings);
  validators = copyValidators(field.validators);
}

FEDMerge::FEDMerge(FormatEditor* owner) : FEDDataObject(owner, kKindMerge) {
  options |= kMergeUnpackedFields;
  if (mergeDefault(&g_mergeAutomaticHeight, "MergeAutomaticHeight") != 0)
    mergeFlags |= kMergeAutomaticHeight;
  if (mergeDefault(&g_mergeAutomaticWidth, "MergeAutomaticWidth") != 0)
    mergeFlags |= kMergeAutomaticWidth;
}

// The buffer is not taken over, since both destructors would then delete it.
FEDMerge::FEDMerge(const FEDMerge& other)
    : FEDDataObject(other),
      mergeFlags(other.mergeFlags),
      workSize(other.workSize),
      workValue(other.workValue) {}

FEDMerge::~FEDMerge() { delete[] workBuffer; }

FEDObject* FEDMerge::clone() const { return cloneOf(*this); }

void FEDMerge::assign(const FEDObject& other) {
  FEDDataObject::assign(other);
  // No check for self-assignment is needed here, as plain values copied onto themselves do not
  // change.
  const auto& merge = static_cast<const FEDMerge&>(other);
  mergeFlags = merge.mergeFlags;
  workSize = merge.workSize;
  workValue = merge.workValue;
}

void FEDMerge::copyContentToClipboard() const { putUnicodeText(text); }

FEDPictureObject::FEDPictureObject(FormatEditor* owner, int kind)
    : FEDObject(owner, kind), picture(FormatPicture::create()) {}

FEDPictureObject::FEDPictureObject(const FEDPictureObject& other)
    : FEDObject(other),
      picture(copyPicture(other.picture)),
      pictureWidth(other.pictureWidth),
      pictureHeight(other.pictureHeight) {}

FEDPictureObject::~FEDPictureObject() { FormatPicture::release(picture); }

void FEDPictureObject::assign(const FEDObject& other) {
  FEDObject::assign(other);
  const auto& from = static_cast<const FEDPictureObject&>(other);
  // Releasing first would leave a self-assignment nothing to copy from.
  if (&from == this) return;
  FormatPicture::release(picture);
  picture = copyPicture(from.picture);
  pictureWidth = from.pictureWidth;
  pictureHeight = from.pictureHeight;
}

void FEDPictureObject::copyContentToClipboard() const {
  if (picture == nullptr) return;
  if (picture->isDeviceIndependent()) {
    picture->copyToClipboard();
  } else if (picture->bitmap() != 0) {
    SetClipboardBitmap(picture->bitmap());
  }
}

FEDGraphic::FEDGraphic(FormatEditor* owner) : FEDPictureObject(owner, kKindGraphic) {}
FEDObject* FEDGraphic::clone() const { return cloneOf(*this); }

// Changes the bit only; the repainting is done by SetGraphicTransparent.
void FEDGraphic::setTransparent(bool transparent) {
  if (transparent) {
    options |= kGraphicTransparent;
  } else {
    options &= static_cast<uint8_t>(~kGraphicTransparent);
  }
}

FEDButton::FEDButton(FormatEditor* owner) : FEDPictureObject(owner, kKindButton) {}

// While the base part is being built, virtual calls do not reach FEDButton's overrides, so the
// whole list is copied in this body.
FEDButton::FEDButton(const FEDButton& other) : FEDPictureObject(other) {
  // The base copied only the first string.
  delete[] text;
  text = DuplicateStringList(other.text);
}

FEDObject* FEDButton::clone() const { return cloneOf(*this); }

void FEDButton::setText(const char16_t* list) {
  // Copied before the old text is freed, so list may point into the button's own text. Null clears
  // the text.
  char16_t* copy = DuplicateStringList(list);
  delete[] text;
  text = copy;
}

int FEDButton::textLength(const char16_t* list) const {
  if (list == nullptr) return -1;
  int count = 0;
  // For "AB\0C\0" the steps are 3 and 2, giving 5; the closing empty string is not counted, so an
  // empty list gives 0.
  for (const char16_t* s = list; *s != 0;) {
    const int length = TextLengthOf(s) + 1;
    count += length;
    s += length;
  }
  return count;
}

char16_t* DuplicateStringList(const char16_t* list) {
  if (list == nullptr) return nullptr;
  // Counts each string with its terminator: "A\0B\0" gives 2 + 2 = 4, and the copy takes 6
  // characters. An empty list gives just the two zeros.
  size_t count = 0;
  while (list[count] != 0) count += std::char_traits<char16_t>::length(list + count) + 1;
  // The closing empty string and one zero more.
  auto* copy = new (std::nothrow) char16_t[count + 2];
  if (copy == nullptr) return nullptr;
  std::char_traits<char16_t>::copy(copy, list, count);
  copy[count] = 0;
  copy[count + 1] = 0;
  return copy;
}

void SetFixedTextAlignment(FEDText* text, int alignment) {
  const auto bits = static_cast<uint8_t>(positionOrZero(alignment));
  // Positions are stored unshifted in bits 0-1, so they compare directly, and an unchanged
  // alignment costs no repaint.
  if ((text->options & kAlignmentMask) == bits) return;
  setOptionBits(text, kAlignmentMask, bits);
}

void SetMergeAlignment(FEDMerge* merge, int alignment) {
  const auto bits = static_cast<uint8_t>(positionOrZero(alignment));
  if ((merge->options & kAlignmentMask) == bits) return;
  setOptionBits(merge, kAlignmentMask, bits);
}

void SetGraphicSizeMode(FEDGraphic* graphic, int mode) {
  // Indexed by mode; stretching to fit has no bit of its own and is the absence of the other two.
  static constexpr uint8_t kModes[] = {kGraphicPreserveSize, kGraphicStretchProportionally, 0};
  setOptionBits(graphic, kGraphicSizeMask, kModes[positionOrZero(mode)]);
}

void SetGraphicBackground(FEDGraphic* graphic, bool background) {
  setOptionBits(graphic, kGraphicBackground, background ? kGraphicBackground : 0);
}

// Goes through the virtual setter, so a pushbutton is repainted but its options stay as they are.
void SetGraphicTransparent(FEDPictureObject* picture, bool transparent) {
  picture->invalidate();
  picture->setTransparent(transparent);
  picture->invalidate();
}

void SetButtonSizeMode(FEDButton* button, int mode) {
  static constexpr uint8_t kModes[] = {kButtonPreserveSize, kButtonStretchProportionally, 0};
  // Only the top two bits change: options 0x21 with mode 1 become 0xA1.
  setOptionBits(button, kButtonSizeMask, kModes[positionOrZero(mode)]);
}

}  // namespace norvane::designer
