#include "Client/Program/Source/windows/FormatDesignCommands.h"

#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/DesignerServices.h"
#include "Client/Program/Source/seams/FormatReplacement.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/FormatFileChanges.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

constexpr int kDesignRing = 1;
// Layout flags of a format the profile may not change.
constexpr std::uint16_t kLayoutRestricted = 0x180;
// The profile rights to named and '!' formats.
constexpr std::uint32_t kFormatRightsMask = 0x3000;
constexpr int kDesignNameBuffer = 64;

// The format's name; false for one too long to load by name.
bool nameOf(Format* format, std::string* name) {
  const int length = format->getName(nullptr);
  if (length < 0 || length >= kDesignNameBuffer) return false;
  char buffer[kDesignNameBuffer] = {};
  (void)format->getName(buffer);
  name->assign(buffer);
  return true;
}

// The question or refusal of the strings, with a Help button for a help
// context; the button pressed.
int askUser(PerWindow* window, std::uint32_t helpContext, std::uint32_t text, std::uint32_t caption,
            std::uint32_t style) {
  if (helpContext != 0) style |= kMbHelp;
  return ShowInstalledMessageBox(window->window, helpContext, LoadUiText(text).c_str(),
                                 LoadUiText(caption).c_str(), style);
}

bool isNative(Format* format) { return format->getName(nullptr) == 0; }

// 853: the mode the restricted format's question leaves, or -1 when the
// user cancelled.
int editMode(PerWindow* window) {
  formats::Format* layout = LayoutOf(window);
  if ((formats::Format::getLayoutFlags(layout) & kLayoutRestricted) == 0) return kDesignEdit;
  const bool mayDesign = (window->formatFile->getRights() & kFormatRightsMask) != 0;
  const int answer = askUser(window, kEditFormatHelpContext,
                             mayDesign ? kTextFormatNotAuthorised : kTextFormatsNotAuthorised,
                             kTextEditFormatCaption, kMbOkCancel | kMbIconExclamation);
  if (answer != kIdOk) return -1;
  return mayDesign ? kDesignSaveAsNew : kDesignViewOnly;
}

// The window's own print settings for the designer when the user wants
// them: false when the user cancelled.
bool printSettingsFor(PerWindow* window, const PrintSpecification** out) {
  *out = nullptr;
  if (!window->hasPrintSpecification) return true;
  const int answer = askUser(window, kEditFormatHelpContext, kTextIncludePrinterSettings,
                             kTextEditFormatCaption, kMbYesNoCancel | kMbIconQuestion);
  if (answer == kIdCancel || answer == 0) return false;
  if (answer == kIdYes) *out = &window->printSpecification;
  return true;
}

void openDesigner(PerWindow* window, int mode) {
  ProgressDisplay* progress = CurrentStatusProgress();
  (void)ReloadChangedFormat(window, progress);
  if (window->format == nullptr) return;
  const PrintSpecification* printSettings = nullptr;
  if (!printSettingsFor(window, &printSettings)) return;
  (void)Designer().openFormatEditor(window->serialNumber, LayoutOf(window), window->fontSet(), mode,
                                    printSettings);
}

void tellDeleteRefused(PerWindow* window, std::uint32_t text) {
  (void)askUser(window, 0, text, kTextDeleteFormatCaption, kMbOk | kMbIconHand);
}

// The format that takes the deleted one's place: the window's previous
// format by name unless that is the deleted one, else the native format,
// each loaded from the server when no window holds it any more. Its
// status; the format in *out with one use.
Status loadReplacement(PerWindow* window, Format* deleted, formats::Format** out) {
  formats::FormatFile* file = FormatFileOf(window);
  Format* recent = window->previousFormat != nullptr ? window->previousFormat : window->format;
  const LoadingFormatShown shown(CurrentStatusProgress());
  std::string name;
  if (recent != deleted && nameOf(recent, &name)) {
    const Status status = formats::LoadFormatOrTemplate(file, name.c_str(), out, false);
    if (status == kStatusCancelled) return status;
    if (status == kStatusOk && *out != nullptr) {
      if (static_cast<Format*>(*out) != deleted) return kStatusOk;
      (*out)->release();
      *out = nullptr;
    }
  }
  return formats::LoadFormatOrTemplate(file, "", out, false);
}

}  // namespace

void RunFormatCommand(PerWindow* window, std::uint32_t id) {
  if (window == nullptr || window->format == nullptr || window->formatFile == nullptr) return;
  switch (id) {
    case kCommandNewFormat:
      (void)CheckFormatFileChanged(window, CurrentStatusProgress());
      (void)Designer().openNewFormatEditor(window->serialNumber, LayoutOf(window),
                                           Formats().getDefaultFontSet());
      return;
    case kCommandEditFormat: {
      const int mode = editMode(window);
      if (mode >= 0) openDesigner(window, mode);
      return;
    }
    case kCommandDuplicateFormat:
      openDesigner(window, kDesignDuplicate);
      return;
    case kCommandDeleteFormat:
      DeleteFormat(window);
      return;
    case kCommandUndoFormatDeletion:
      UndoFormatDeletion(window);
      return;
    default:
      return;
  }
}

void DeleteFormat(PerWindow* window) {
  formats::Format* deleted = LayoutOf(window);
  if (deleted == nullptr || FormatFileOf(window) == nullptr) return;
  if ((formats::Format::getLayoutFlags(deleted) & formats::kLayoutEditLocked) != 0) {
    tellDeleteRefused(window, kTextFormatBeingEdited);
    return;
  }
  if (isNative(deleted)) {
    tellDeleteRefused(window, kTextNativeNotDeletable);
    return;
  }
  formats::Format* replacement = nullptr;
  const Status status = loadReplacement(window, deleted, &replacement);
  if (status == kStatusCancelled) return;
  if (status != kStatusOk || replacement == nullptr) {
    tellDeleteRefused(window, kTextNativeNotReloaded);
    return;
  }
  // The deleted format is held while the windows let it go.
  deleted->addRef();
  if (window->deletedFormat != nullptr) window->deletedFormat->release();
  window->deletedFormat = deleted;
  if (deleted->request() != nullptr) (void)deleted->request()->markDeleted(true);
  FormatReplacement change;
  change.oldFormat = deleted;
  change.newFormat = replacement;
  (void)SendToRingWindows(window->window, kDesignRing, 0, kRecordFormatReplaced, 0,
                          reinterpret_cast<LParam>(&change));
  replacement->release();
}

void UndoFormatDeletion(PerWindow* window) {
  if (window == nullptr || window->deletedFormat == nullptr) return;
  auto* restored = static_cast<formats::Format*>(window->deletedFormat);
  window->deletedFormat = nullptr;
  if (restored->request() != nullptr) (void)restored->request()->markDeleted(false);
  SendMessage(window->window, kRecordChangeFormat, reinterpret_cast<WParam>(restored), 2);
  restored->release();
}

}  // namespace norvane::windows
