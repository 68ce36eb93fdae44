#pragma once
// The six kinds of layout object and the two classes that pairs of them
// share: data objects (fields and merge blocks show record data) and
// picture objects (graphics and pushbuttons show a picture). Each kind
// adds its members, defaults and options to FEDObject; copies share what
// the layout shares (a field control, a view-settings block) and copy the
// rest.
//
// REQUIRES: the UI thread.

#include <memory>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
class ValidatorDefinition;
class FormatPicture;
namespace formats {
class FieldControl;
}  // namespace formats
}  // namespace norvane

namespace norvane::designer {

// Alignment of fixed texts and merge blocks (options bits 0-1).
inline constexpr uint8_t kAlignmentMask = 0x03;

// Merge-block options and flags.
inline constexpr uint8_t kMergeUnpackedFields = 0x08;
inline constexpr uint32_t kMergeAutomaticHeight = 0x01;
inline constexpr uint32_t kMergeAutomaticWidth = 0x02;
inline constexpr uint32_t kMergeOmitIfBlank = 0x04;
inline constexpr uint32_t kMergeOmitSpacesAfterEmpty = 0x10;
inline constexpr uint32_t kMergeNewPage = 0x80;

// Graphic options.
inline constexpr uint8_t kGraphicBackground = 0x01;
inline constexpr uint8_t kGraphicTransparent = 0x02;
inline constexpr uint8_t kGraphicPreserveSize = 0x08;
inline constexpr uint8_t kGraphicStretchProportionally = 0x10;
inline constexpr uint8_t kGraphicSizeMask = 0x18;

// Pushbutton options.
inline constexpr uint8_t kButtonPreserveSize = 0x40;
inline constexpr uint8_t kButtonStretchProportionally = 0x80;
inline constexpr uint8_t kButtonSizeMask = 0xC0;

// Field options and members.
inline constexpr uint8_t kFieldReadOnly = 0x40;
inline constexpr uint32_t kFieldHighlightDubiousSpellings = 0x01;
enum FieldType : int32_t { kFieldText = 0, kFieldImage = 1, kFieldObject = 2 };

class FEDText : public FEDObject {
 public:
  // One row high and of width 0 at the cell where the drag began.
  explicit FEDText(FormatEditor* editor);
  FEDText(const FEDText& other) = default;
  FEDObject* clone() const override;
  void copyContentToClipboard() const override;
};

class FEDLine : public FEDObject {
 public:
  explicit FEDLine(FormatEditor* editor);
  FEDLine(const FEDLine& other) = default;
  FEDObject* clone() const override;
};

// The validation lists of a field: each a definition of its own, held by
// one reference (definitions are counted and live on the private heap).
struct ValidatorReleaser {
  void operator()(ValidatorDefinition* definition) const;
};
using FieldValidators = std::vector<std::unique_ptr<ValidatorDefinition, ValidatorReleaser>>;

class FEDDataObject : public FEDObject {
 public:
  ~FEDDataObject() override;
  void assign(const FEDObject& other) override;

  std::shared_ptr<formats::FieldControl> fieldControl;
  // The stored block fieldControl was read from, written back as it was;
  // empty once another control is chosen.
  std::vector<uint8_t> controlBlock;
  // Opaque to the designer; copies share it, each use tracked.
  HGLOBAL viewSettings = nullptr;

 protected:
  FEDDataObject(FormatEditor* editor, int kind);
  FEDDataObject(const FEDDataObject& other);
};

class FEDField : public FEDDataObject {
 public:
  explicit FEDField(FormatEditor* editor);
  FEDField(const FEDField& other);
  ~FEDField() override;
  FEDObject* clone() const override;
  void assign(const FEDObject& other) override;
  bool holdsPictureOrObject() const override { return fieldType != kFieldText; }

  char* name = nullptr;  // owned ANSI; unique among the fields in any case
  int16_t indexing = 1;  // 0 none, 1 manual, 2 automatic, 3 all
  int32_t fieldType = kFieldText;
  uint32_t fieldFlags = 0;
  FieldValidators validators;
};

class FEDMerge : public FEDDataObject {
 public:
  // With the private ini file's automatic height and width defaults.
  explicit FEDMerge(FormatEditor* editor);
  FEDMerge(const FEDMerge& other);
  ~FEDMerge() override;
  FEDObject* clone() const override;
  void assign(const FEDObject& other) override;
  void copyContentToClipboard() const override;

  uint32_t mergeFlags = 0;
  // Working members of the save and the merge-text check; copies keep the
  // first two and start without the buffer.
  int32_t workSize = 0;
  int32_t workValue = 0;
  uint8_t* workBuffer = nullptr;
  // Of a block of automatic height, at a save: the anchors its growth
  // pushes down (GrowthDependencies.h). Copies start without it.
  std::vector<uint8_t> pushSet;
};

// [Norvane] "MergeAutomaticHeight" and "MergeAutomaticWidth" of the private
// ini file, read once; tests forget them to read them again.
void ForgetMergeDefaults();

class FEDPictureObject : public FEDObject {
 public:
  ~FEDPictureObject() override;
  void assign(const FEDObject& other) override;
  // The packed DIB as CF_DIB, a plain bitmap as CF_BITMAP.
  void copyContentToClipboard() const override;

  virtual bool preservesOriginalSize() const = 0;
  virtual bool stretchesProportionally() const = 0;
  virtual bool stretchesToFit() const = 0;
  virtual bool isTransparent() const = 0;
  virtual void setTransparent(bool transparent) = 0;

  FormatPicture* picture = nullptr;  // never null once made, may be empty
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;

 protected:
  FEDPictureObject(FormatEditor* editor, int kind);
  FEDPictureObject(const FEDPictureObject& other);
};

class FEDGraphic : public FEDPictureObject {
 public:
  explicit FEDGraphic(FormatEditor* editor);
  FEDGraphic(const FEDGraphic& other) = default;
  FEDObject* clone() const override;
  bool preservesOriginalSize() const override { return options & kGraphicPreserveSize; }
  bool stretchesProportionally() const override { return options & kGraphicStretchProportionally; }
  bool stretchesToFit() const override { return (options & kGraphicSizeMask) == 0; }
  bool isTransparent() const override { return options & kGraphicTransparent; }
  void setTransparent(bool transparent) override;
  bool isBackground() const { return options & kGraphicBackground; }
};

// text holds the command: zero-terminated strings closed by an empty one.
class FEDButton : public FEDPictureObject {
 public:
  explicit FEDButton(FormatEditor* editor);
  FEDButton(const FEDButton& other);
  FEDObject* clone() const override;
  void setText(const char16_t* list) override;
  // Every string with its terminator, up to the closing empty string.
  int textLength(const char16_t* list) const override;
  bool preservesOriginalSize() const override { return options & kButtonPreserveSize; }
  bool stretchesProportionally() const override { return options & kButtonStretchProportionally; }
  bool stretchesToFit() const override { return (options & kButtonSizeMask) == 0; }
  bool isTransparent() const override { return false; }
  void setTransparent(bool) override {}
};

// A graphic drawn behind the others and hit only where nothing else is.
inline bool IsBackgroundGraphic(const FEDObject* object) {
  return object->kind() == kKindGraphic && static_cast<const FEDGraphic*>(object)->isBackground();
}

// A copy of a string list with its closing empty string; null for null.
char16_t* DuplicateStringList(const char16_t* list);

// The option setters of the property sheets: each repaints the object
// before and after a change. A position outside 0-2 counts as 0.
void SetFixedTextAlignment(FEDText* text, int alignment);
void SetMergeAlignment(FEDMerge* merge, int alignment);
// 0 preserve the original size, 1 stretch without distorting, 2 stretch.
void SetGraphicSizeMode(FEDGraphic* graphic, int mode);
void SetGraphicBackground(FEDGraphic* graphic, bool background);
void SetGraphicTransparent(FEDPictureObject* picture, bool transparent);
void SetButtonSizeMode(FEDButton* button, int mode);

}  // namespace norvane::designer
