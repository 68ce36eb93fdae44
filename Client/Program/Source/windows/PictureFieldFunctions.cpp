#include "Client/Program/Source/windows/PictureFieldFunctions.h"

#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PastedPictures.h"
#include "Client/Program/Source/pictures/commands/FieldImageCommands.h"
#include "Client/Program/Source/pictures/commands/FieldImagePrinting.h"
#include "Client/Program/Source/pictures/commands/FieldImageWriting.h"
#include "Client/Program/Source/pictures/commands/PicturePreprocessing.h"
#include "Client/Program/Source/windows/EditState.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {

namespace {

constexpr std::uint32_t kDeleteKey = 46;
// Command states of Paste: the field cannot change, a picture can be
// pasted, nothing that can be pasted.
constexpr std::uint32_t kPasteFieldFixed = 22595;
constexpr std::uint32_t kPastePossible = 0x8400;
constexpr std::uint32_t kPasteNothing = 18462;

bool PictureFieldFixed(const PerWindow* window) {
  return (window->edit.flags & (kEditFieldFixed | kEditReadOnly)) != 0;
}

selection::RECHDR* EditedRecord(PerWindow* window) { return window->edit.recordCopy; }
int EditedField(PerWindow* window) { return window->edit.editor.field; }

// The field's shown picture.
std::int32_t ShownPicture(PerWindow* window) {
  formats::RecordDisplayState* state = window->edit.editor.displayState;
  if (state == nullptr) return 0;
  return state->getFieldValue(EditedField(window)).value_or(0);
}

void Refresh(PerWindow* window) {
  PerWindow::invalidateField(window, window->edit.editor.slot, EditedField(window));
}

// Pictures were added: the last one is shown, the field repainted and the
// change counted.
void PicturesAdded(PerWindow* window) {
  const int field = EditedField(window);
  formats::RecordDisplayState* state = window->edit.editor.displayState;
  if (state != nullptr) {
    state->setFieldValue(field, fieldobjects::CountFieldObjects(EditedRecord(window), field) - 1);
  }
  Refresh(window);
  PerWindow::countChange(window, field);
}

void RemoveShownPicture(PerWindow* window) {
  PerWindow::countChange(window, EditedField(window));
  ToggleImageRemoved(EditedRecord(window), EditedField(window), ShownPicture(window));
  Refresh(window);
}

}  // namespace

int ImageFunctions::copySelection(PerWindow* window, bool toClipboard, bool cut) {
  const int done = CopyFieldImage(window->window, EditedRecord(window), EditedField(window),
                                  ShownPicture(window), toClipboard, cut);
  if (done != 0 && toClipboard && cut) Refresh(window);
  return done;
}

std::uint32_t ImageFunctions::queryPaste(PerWindow*) {
  return ZorvQueryPaste() != 0 ? kPastePicture : 0;
}

int ImageFunctions::keyDown(PerWindow* window, std::uint32_t key, LParam) {
  if (key != kDeleteKey) return kInputRefused;
  if (PictureFieldFixed(window)) {
    MessageBeep(0);
    return kInputRefused;
  }
  RemoveShownPicture(window);
  return kInputDoneRecord;
}

int ImageFunctions::command(PerWindow* window, std::uint32_t id) {
  selection::RECHDR* record = EditedRecord(window);
  const int field = EditedField(window);
  const bool fixed = PictureFieldFixed(window);
  switch (id) {
    case kCommandPaste:
      if (fixed) {
        MessageBeep(0);
      } else if (PasteImage(record, field) > 0) {
        PicturesAdded(window);
      }
      return 1;
    case kCommandCopy:
    case kCommandCut: {
      const bool cut = id == kCommandCut && !fixed;
      if (cut) PerWindow::countChange(window, field);
      if (copySelection(window, true, cut) == 0) MessageBeep(0);
      return 1;
    }
    case kReadImageCommand:
      if (fixed) {
        MessageBeep(0);
      } else if (ReadImagesIntoField(window->window, record, field) > 0) {
        PicturesAdded(window);
      }
      return 1;
    case kDeleteImageCommand:
      RemoveShownPicture(window);
      return 1;
    case kScanImageCommand:
      // No scanner connection yet.
      MessageBeep(0);
      return 1;
    case kSaveImageCommand:
      WriteImagesToFiles(window->window, record, field, ShownPicture(window), true);
      return 1;
    case kPrintImageCommand:
      PrintImages(window->window, record, field, ShownPicture(window), true);
      return 1;
    default:
      break;
  }
  const int result = RunPreprocessCommand(window->window, id, record, field, ShownPicture(window));
  if (result == kPictureChanged) Refresh(window);
  return result != kNotPreprocessing ? 1 : 0;
}

std::uint32_t ImageFunctions::commandState(PerWindow* window, std::uint32_t id) {
  const bool fixed = PictureFieldFixed(window);
  if (id == kCommandPaste) {
    if (fixed) return kPasteFieldFixed;
    return ZorvQueryPaste() != 0 ? kPastePossible : kPasteNothing;
  }
  return GetPictureCommandState(id, EditedRecord(window), EditedField(window), ShownPicture(window),
                                !fixed);
}

ImageFunctions& TheImageFunctions() {
  static ImageFunctions functions;
  return functions;
}

void InstallImageFunctions() { InstallFieldFunctions(kFieldKindPicture, &TheImageFunctions()); }

}  // namespace norvane::windows
