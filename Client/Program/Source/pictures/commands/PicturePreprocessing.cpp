/*
 * Carries out the preprocessing commands on a field's new picture and works out the state word of
 * each picture command. RunPreprocessCommand first sorts out foreign ids, then finds the picture,
 * changes its pending values and has applyChanges code them in. Class and compression changes are
 * also written to the settings of the picture's source, which the override dialogs read for their
 * saved values. GetPictureCommandState only reads, and it applies the same conditions as the
 * commands, so a change to one side usually needs the same change in the other.
 */
#include "Client/Program/Source/pictures/commands/PicturePreprocessing.h"

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/ImageSourceSettings.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/PictureOverrideDialogs.h"

namespace norvane {

namespace {

constexpr int kLevelsClass = 0;
constexpr int kDocumentImageClass = 1;
constexpr int kPictureImageClass = 2;
constexpr int kPhotographicClass = 3;
// Overrides below 20 dots per inch (in quarter dots) are no overrides.
constexpr int kSmallestResolution = 4 * 20;

// State words are sums of these flags, which works because each has its own bit and is added at
// most once.
constexpr std::uint32_t kEnabled = 0x8000;
constexpr std::uint32_t kDisabled = 0x4000;
constexpr std::uint32_t kChecked = 0x2000;
constexpr std::uint32_t kUnchecked = 0x1000;
constexpr std::uint32_t kRadioMark = 0x20000;
constexpr std::uint32_t kGreyed = 0x10000;
// These three already contain the kDisabled bit and differ in their low bits, so they are returned
// whole and never added to a mark.
constexpr std::uint32_t kNotEditable = 0x4043;
constexpr std::uint32_t kNoObjects = 0x404a;
constexpr std::uint32_t kMarkedRemoved = 0x405e;

// Settings are kept per source and per kind: classes 2 and 3 use the picture entry, 0 and 1 the
// other.
bool IsPictureKind(const RIMAGE* picture) {
  return picture->imageClass() == kPictureImageClass || picture->imageClass() == kPhotographicClass;
}

// A new picture to preprocess, or null.
RIMAGE* NewPictureAt(selection::RECHDR* record, int field, std::int32_t position) {
  // No picture at the position and a picture of another kind both end as null, so callers need a
  // single test.
  RIMAGE* picture = fieldobjects::GetFieldImage(record, field, position);
  // Stored pictures, and serialized copies of them, keep what they are.
  return picture != nullptr && picture->kind() == kImageNew ? picture : nullptr;
}

// The 0 of the default stands for kNoRotationCommand. Other ids would get it too, so callers must
// pass rotation commands only.
int RotationOf(std::uint32_t id) {
  switch (id) {
    case kRotateRightCommand:
      return 270;
    case kRotateLeftCommand:
      return 90;
    case kRotateHalfCommand:
      return 180;
    default:
      return 0;
  }
}

std::uint32_t Mark(bool on) { return on ? kChecked : kUnchecked; }

// Call this after the setters, since it is applyChanges that brings their pending values into the
// picture.
int Coded(RIMAGE* picture) {
  picture->applyChanges();
  return kPictureChanged;
}

// Document (toDocument) or picture: only from the other of the two.
int ChangeClass(RIMAGE* picture, bool toDocument) {
  const int from = toDocument ? kPictureImageClass : kDocumentImageClass;
  // Classes 0 and 3 never equal from, which is 1 or 2, so this test also keeps the fixed classes
  // from changing.
  if (picture->imageClass() != from) return kPictureUnchanged;
  picture->setImageClass(toDocument ? kDocumentImageClass : kPictureImageClass);
  // Reached only after a real change, so a refused command leaves the source's saved type as it
  // was.
  ImageSourceSettings::setImageType(picture->sourceName(),
                                    toDocument ? kImageTypeDocument : kImageTypePicture);
  return Coded(picture);
}

std::uint32_t ClassState(int imageClass, bool document) {
  // Document is checked for the document-like classes 0 and 1, Picture for
  // 2 and 3; the classes the content decides (0 and 3) cannot be changed.
  const bool documentLike = imageClass == kLevelsClass || imageClass == kDocumentImageClass;
  const bool fixed = imageClass == kLevelsClass || imageClass == kPhotographicClass;
  // Greyed replaces enabled and is not added to it. Class 2 gives Document 0x20000 + 0x1000 +
  // 0x8000 = 0x29000; class 3 gives Picture 0x20000 + 0x2000 + 0x10000 = 0x32000.
  return kRadioMark + Mark(documentLike == document) + (fixed ? kGreyed : kEnabled);
}

}  // namespace

int ApplyResolutionOverride(RIMAGE* picture, int x, int y) {
  // One value too small drops both: 40 and 1200 become 0 and 0, while exactly 80 is still
  // accepted.
  if (x < kSmallestResolution || y < kSmallestResolution) x = y = 0;
  // Coding is skipped when the pair is the one already set, but the result is kPictureChanged all
  // the same.
  if (picture->setResolution(x, y) != 0) picture->applyChanges();
  return kPictureChanged;
}

int ApplySizeOverride(RIMAGE* picture, int size) {
  if (picture->setNewSize(size) != 0) picture->applyChanges();
  return kPictureChanged;
}

int RunPreprocessCommand(WindowHandle owner, std::uint32_t id, selection::RECHDR* record, int field,
                         std::int32_t position) {
  // This switch comes before the picture lookup so that an id from elsewhere gives
  // kNotPreprocessing even where the field has no new picture. A new command must be listed here
  // as well as below, or it is never reached.
  switch (id) {
    case kStoreCompressedCommand:
    case kNoRotationCommand:
    case kRotateRightCommand:
    case kRotateLeftCommand:
    case kRotateHalfCommand:
    case kDocumentCommand:
    case kPictureCommand:
    case kOverrideResolutionCommand:
    case kOverrideSizeCommand:
    case kSaveSourceSettingsCommand:
    case kRestoreSourceSettingsCommand:
      break;
    default:
      return kNotPreprocessing;
  }
  RIMAGE* picture = NewPictureAt(record, field, position);
  if (picture == nullptr) return kPictureUnchanged;
  switch (id) {
    case kStoreCompressedCommand: {
      // A nonzero state means the compression may not be switched; GetPictureCommandState greys
      // the command on the same test.
      if (picture->newImageState() != 0) return kPictureUnchanged;
      const bool compress = !picture->compressFlag();
      picture->setCompress(compress);
      ImageSourceSettings::setCompression(picture->sourceName(), IsPictureKind(picture),
                                          compress ? 1 : 0);
      return Coded(picture);
    }
    case kDocumentCommand:
      return ChangeClass(picture, true);
    case kPictureCommand:
      return ChangeClass(picture, false);
    case kSaveSourceSettingsCommand:
      // Writes to the source's settings only; the picture stays as it is, so nothing is coded and
      // the result is unchanged.
      picture->rememberSourceSettings(true);
      return kPictureUnchanged;
    case kRestoreSourceSettingsCommand:
      picture->applySourceSettings(true);
      return Coded(picture);
    case kOverrideResolutionCommand: {
      ResolutionChoice choice;
      // The claimed resolution and the override are separate values: the dialog shows the first as
      // information and starts its edits from the second.
      picture->getSourceResolution(&choice.claimedX, &choice.claimedY);
      picture->getResolution(&choice.overrideX, &choice.overrideY);
      ImageSourceSettings::resolution(picture->sourceName(), IsPictureKind(picture), &choice.savedX,
                                      &choice.savedY);
      int x = 0, y = 0;
      // Cancel leaves here, before any setter has run.
      if (!AskResolutionOverride(owner, choice, &x, &y)) return kPictureUnchanged;
      return ApplyResolutionOverride(picture, x, y);
    }
    case kOverrideSizeCommand: {
      SizeChoice choice;
      picture->getSourceSize(&choice.width, &choice.height);
      choice.pending = picture->getNewSize();
      choice.saved =
          ImageSourceSettings::overrideSize(picture->sourceName(), IsPictureKind(picture));
      int size = 0;
      if (!AskSizeOverride(owner, choice, &size)) return kPictureUnchanged;
      return ApplySizeOverride(picture, size);
    }
    default:
      // Only the four rotation ids get this far. Setting the rotation the picture already has
      // returns 0, which saves coding it again.
      return picture->setRotation(RotationOf(id)) == 0 ? kPictureUnchanged : Coded(picture);
  }
}

std::uint32_t GetPictureCommandState(std::uint32_t id, selection::RECHDR* record, int field,
                                     std::int32_t position, bool editable) {
  const std::int32_t objects = fieldobjects::CountFieldObjects(record, field);
  const bool removed = fieldobjects::IsFieldObjectRemoved(record, field, position);
  // These commands act on any object of the field, stored ones included, so they are answered
  // before the search for a new picture.
  switch (id) {
    case kReadImageCommand:
      return editable ? kEnabled : kNotEditable;
    case kScanImageCommand:
      // No scanner connection yet.
      return editable ? kDisabled : kNotEditable;
    case kSaveImageCommand:
    case kPrintImageCommand:
      // An empty field is reported ahead of a removed object.
      return objects == 0 ? kNoObjects : removed ? kMarkedRemoved : kEnabled;
    case kDeleteImageCommand:
      if (!editable) return kNotEditable;
      if (objects == 0) return kNoObjects;
      // Delete stays enabled for a removed object and shows it by the check mark.
      return kEnabled + Mark(removed);
    default:
      break;
  }
  RIMAGE* picture = NewPictureAt(record, field, position);
  int x = 0, y = 0;
  if (picture != nullptr) picture->getResolution(&x, &y);
  // An override counts only as a pair, so one value alone would leave the command unchecked.
  const bool bothResolutions = x != 0 && y != 0;
  switch (id) {
    case kStoreCompressedCommand:
      if (picture == nullptr) return kDisabled;
      return Mark(picture->compressFlag()) + (picture->newImageState() == 0 ? kEnabled : kGreyed);
    case kNoRotationCommand:
    case kRotateRightCommand:
    case kRotateLeftCommand:
    case kRotateHalfCommand:
      if (picture == nullptr) return kDisabled;
      return kRadioMark + kEnabled + Mark(picture->getRotation() == RotationOf(id));
    case kDocumentCommand:
    case kPictureCommand:
      if (picture == nullptr) return kDisabled;
      return ClassState(picture->imageClass(), id == kDocumentCommand);
    case kAnyPreprocessingCommand:
      if (picture == nullptr) return kDisabled;
      return kEnabled +
             Mark(picture->getRotation() != 0 || bothResolutions || picture->getNewSize() != 0);
    case kOverrideResolutionCommand:
      if (picture == nullptr) return kDisabled;
      return kEnabled + Mark(bothResolutions);
    case kOverrideSizeCommand:
      if (picture == nullptr) return kDisabled;
      return kEnabled + Mark(picture->getNewSize() != 0);
    case kSaveSourceSettingsCommand:
    case kRestoreSourceSettingsCommand:
      // When the picture already matches its source's settings there is nothing to save or
      // restore, so both commands are disabled.
      if (picture == nullptr || picture->matchesSourceSettings(true) != 0) return kDisabled;
      return kEnabled;
    default:
      return 0;
  }
}

}  // namespace norvane
