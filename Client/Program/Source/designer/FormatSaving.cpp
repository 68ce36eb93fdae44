/*
 * Turns the designer's editor into a format, sends it to the server, moves the record windows over
 * to it and keeps the locks and counts that show who is editing. Save and Save as build the
 * format, send it, and only after success drop the print specification, give the lock back, notify
 * the windows and lower the editing count; a failure releases the built format and returns 0.
 * Update builds and shows a format without sending it. The editor's savedFormat owns the last
 * format built this way, so windows must be moved off it before it is released.
 */
#include "Client/Program/Source/designer/FormatSaving.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/SaveAsDialog.h"
#include "Client/Program/Source/designer/SaveChecks.h"
#include "Client/Program/Source/formats/BlobSource.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/seams/FileOpenRequest.h"
#include "Client/Program/Source/seams/FormatReplacement.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// The application's progress strip shows the text while a request runs,
// unless it shows something else already.
class ProgressShown {
 public:
  explicit ProgressShown(uint32_t text) : display_(CurrentStatusProgress()) {
    // A strip that is already busy is let go by clearing the pointer, so the destructor ends only
    // a display that this object began.
    if (display_ != nullptr && display_->isActive() == 0)
      display_->begin(text);
    else
      display_ = nullptr;
  }
  ~ProgressShown() {
    if (display_ != nullptr) display_->end();
  }
  // A copy would end the same display twice.
  ProgressShown(const ProgressShown&) = delete;
  ProgressShown& operator=(const ProgressShown&) = delete;

 private:
  ProgressDisplay* display_;
};

SaveAsPrompt& installedPrompt() {
  // Null stands for the standard dialog. The reference lets InstallSaveAsPrompt assign to the same
  // variable that SaveFormatAs reads.
  static SaveAsPrompt prompt = nullptr;
  return prompt;
}

// One part of the save, its bytes written out beforehand so that a source
// that fails stops the save before anything is sent.
class SavedPart final : public FormatPart {
 public:
  std::size_t size() const override { return bytes.size(); }
  void write(std::uint8_t* destination) const override {
    // The data pointer of an empty vector may be null, which memcpy does not allow even for a
    // length of zero.
    if (!bytes.empty()) std::memcpy(destination, bytes.data(), bytes.size());
  }
  [[nodiscard]] Status take(const formats::BlobSource& source) {
    // The buffer must have its full size first, because the source writes straight into it.
    bytes.resize(source.size());
    return source.write(bytes.data());
  }
  std::vector<std::uint8_t> bytes;
};

// The five parts of C_FORMAT_SAVE and the flag word.
struct SaveParts {
  SavedPart description, print, format, file, rules;
  std::uint16_t flags = 0;
};

// The source comes by reference because the call that fills it is another argument of the same
// call. Arguments are evaluated in no fixed order, but all of them are done before the body reads
// the pointer.
Status takeSource(Status made, const std::unique_ptr<formats::BlobSource>& source,
                  SavedPart* part) {
  return made != kStatusOk ? made : part->take(*source);
}

// A part that does not apply stays empty and is still passed on with size 0. That is the case for
// a format without a description or print specification, and for the file and rules parts unless
// changesFile is set. The first source that fails ends the collection with its status.
Status collectParts(const FormatEditor* editor, formats::Format* made, bool changesFile,
                    SaveParts* parts) {
  std::unique_ptr<formats::BlobSource> source;
  uint32_t flags = 0;
  if (const Status s = takeSource(formats::CreateFormatBlobSource(made, &source, &flags), source,
                                  &parts->format);
      s != kStatusOk)
    return s;
  // The save request carries a 16-bit flag word, so only the low 16 bits of the source's flags go
  // out.
  parts->flags = static_cast<std::uint16_t>(flags);
  if (editor->hasDescription) {
    if (const Status s = takeSource(formats::CreateTextBlobSource(editor->description, &source),
                                    source, &parts->description);
        s != kStatusOk)
      return s;
  }
  if (editor->printSpecification != nullptr)
    parts->print.bytes = BuildPrintData(*editor->printSpecification);
  if (changesFile) {
    if (const Status s = takeSource(
            formats::CreateFormatFileBlobSource(formats::Format::getFormatFile(made), &source),
            source, &parts->file);
        s != kStatusOk)
      return s;
    if (const Status s = takeSource(
            formats::CreateTermRulesBlobSource(formats::Format::getFormatFile(made), &source),
            source, &parts->rules);
        s != kStatusOk)
      return s;
  }
  return kStatusOk;
}

// C_FORMAT_SAVE of made on its own request: the request layer reports a
// failure.
Status sendSave(FormatEditor* editor, formats::Format* made, bool changesFile) {
  SaveParts parts;
  if (const Status s = collectParts(editor, made, changesFile, &parts); s != kStatusOk) return s;
  const ProgressShown progress(kTextSavingFormat);
  TraceLog(kTraceFormatSave, 0, "Saving format(%s): orientation=%d",
           Utf16ToAnsiText(made->getName()).c_str(),
           editor->printSpecification != nullptr ? printSpecOrientation(*editor->printSpecification)
                                                 : 0);
  // The request is taken from made, so both callers must have set it before they get here.
  return SaveFormatSync(made->request(), &parts.format, parts.flags, &parts.description,
                        &parts.print, &parts.file, &parts.rules);
}

// The message is sent, not posted: the frame handles it before this returns, which is why callers
// can pass the address of a local structure. Without a frame window nothing happens.
void sendToFrame(std::uint32_t message, const void* what) {
  const WindowHandle frame = GetFrameMainWindow();
  if (frame != 0) SendMessage(frame, message, 0, reinterpret_cast<LParam>(what));
}

void formatReplaced(formats::Format* from, formats::Format* to, std::uint32_t serial) {
  const FormatReplacement change{from, to, serial};
  sendToFrame(kFormatReplacedMessage, &change);
}

// Clearing the pointer after the delete matters, since a later save tests it and would then send
// an empty print part.
void printSpecificationSaved(FormatEditor* editor) {
  delete editor->printSpecification;
  editor->printSpecification = nullptr;
}

// Takes over the caller's reference to made, so the caller must not release it afterwards.
void keepAsSaved(FormatEditor* editor, formats::Format* made) {
  formats::Format::release(editor->savedFormat);
  editor->savedFormat = made;
}

// The 0 lets a caller return this call directly as its own refusal.
int refuseEditing(uint32_t text) {
  MessageBoxRes(GetFrameMainWindow(), text, kEditCaption, kMbOk | kMbIconHand);
  return 0;
}

// Copies by length, so the data needs no closing zero. The user pointer is the holder string in
// LockFormatForEditing.
int copyHolder(void* user, const void* data, std::size_t length) {
  static_cast<std::string*>(user)->assign(static_cast<const char*>(data), length);
  return 0;
}

}  // namespace

void InstallSaveAsPrompt(SaveAsPrompt prompt) { installedPrompt() = prompt; }

// The windows on the last preview are told before its reference is dropped. Clearing savedFormat
// also lets a following keepAsSaved store the new format without releasing the old one twice.
void ReplaceFormatInWindows(FormatEditor* editor, formats::Format* made) {
  if (editor->savedFormat != nullptr) {
    formatReplaced(editor->savedFormat, made, 0);
    formats::Format::release(editor->savedFormat);
    editor->savedFormat = nullptr;
  }
  if (editor->format != nullptr || made != nullptr)
    formatReplaced(editor->format, made, editor->origin);
}

// Only edit mode takes the server's lock in LockFormatForEditing, so only edit mode gives it back.
void UnlockEditedFormat(formats::Format* format, const FormatEditor* editor) {
  if (editor->mode != EditMode::kEdit || format == nullptr) return;
  format->setDesignerFlag(formats::kLayoutEditLocked, false);
  (void)format->stopEditing();
}

int SaveFormat(FormatEditor* editor) {
  const bool changesFile = MayChangeFormatFile(editor);
  formats::Format* made = BuildFormatForSave(editor, editor->formatFile);
  if (made == nullptr) return 0;
  // Using the edited format's own request is what makes this a save in place; SaveFormatAs creates
  // a new request instead.
  made->setRequest(editor->format != nullptr ? editor->format->request() : nullptr);
  if (sendSave(editor, made, changesFile) != kStatusOk) {
    // The lock and the editing count are still held at this point, so the designer can go on and
    // save again.
    formats::Format::release(made);
    return 0;
  }
  printSpecificationSaved(editor);
  UnlockEditedFormat(editor->format, editor);
  // This must come before keepAsSaved. In the opposite order it would find made in savedFormat,
  // announce it as its own replacement and release it while the editor still points to it.
  ReplaceFormatInWindows(editor, made);
  if (changesFile) {
    const FormatFileReplacement change{editor->formatFile, formats::Format::getFormatFile(made),
                                       made};
    sendToFrame(kFormatFileReplacedMessage, &change);
  }
  keepAsSaved(editor, made);
  EndFormatFileEditing(editor->formatFile, changesFile);
  return 1;
}

int SaveFormatAs(FormatEditor* editor) {
  // The editing count was taken under the name the designer opened with.
  const bool native = MayChangeFormatFile(editor);
  const std::u16string name = editor->formatName;
  const std::string description = editor->description;
  const bool hadDescription = editor->hasDescription;
  // The prompt writes its answer into the editor, so each exit after it without a save has to put
  // the name and description back.
  auto restore = [&] {
    editor->formatName = name;
    editor->description = description;
    editor->hasDescription = hadDescription;
  };
  formats::Format* replaced = nullptr;
  bool replace = false;
  // An editor without a format file is asked nothing: its name is used as it stands and the format
  // is created without a conversation.
  if (editor->formatFile != nullptr) {
    if (native && (editor->flags & kEditorFieldsChanged) != 0 &&
        AskWithHelp(kHelpSaveAsNative, kTextSaveAsNative, kSaveAsCaption,
                    kMbOkCancel | kMbIconExclamation) != kIdOk)
      return 0;
    const SaveAsPrompt prompt = installedPrompt() != nullptr ? installedPrompt() : RunSaveAsDialog;
    const int chosen = prompt(editor);
    // Any answer but 1 or 2 counts as a cancel.
    if (chosen != 1 && chosen != 2) {
      restore();
      return 0;
    }
    replace = chosen == 2;
    // The existing format is loaded only so that windows showing it can be moved. If none is
    // obtained, replaced stays null and that step is skipped, while the server is still told to
    // replace.
    if (replace)
      (void)formats::LoadExistingFormat(editor->formatFile,
                                        Utf16ToAnsiText(editor->formatName).c_str(), &replaced);
  }
  formats::Format* made = BuildFormatForSave(editor, editor->formatFile);
  RFORMAT* created = nullptr;
  // A failed build becomes a status, so it runs through the same cleanup as a failed request.
  Status status = made != nullptr ? kStatusOk : kStatusOutOfMemory;
  if (status == kStatusOk) {
    RFORMATFILE* link =
        editor->formatFile != nullptr ? editor->formatFile->conversation() : nullptr;
    // A new format has nothing to be derived from, so its request is created without a source.
    IRConv* source = editor->mode != EditMode::kNewFormat && editor->format != nullptr
                         ? editor->format->request()
                         : nullptr;
    const ProgressShown progress(kTextSavingFormat);
    status = CreateFormatSync(&created, link, Utf16ToAnsiText(editor->formatName).c_str(), source,
                              replace);
  }
  if (status == kStatusOk) {
    made->setRequest(created);
    created->Release();
    // False keeps the file and rules parts empty: a Save as never sends changes to the format
    // file.
    status = sendSave(editor, made, false);
  }
  if (status != kStatusOk) {
    restore();
    formats::Format::release(made);
    formats::Format::release(replaced);
    return 0;
  }
  printSpecificationSaved(editor);
  UnlockEditedFormat(editor->format, editor);
  if (replaced != nullptr) {
    formatReplaced(replaced, made, 0);
    formats::Format::release(replaced);
  }
  formatReplaced(nullptr, made, editor->origin);
  // Passing the edited format as the new one takes windows off an earlier preview and back to the
  // format they started from. It also empties savedFormat before made is kept there.
  ReplaceFormatInWindows(editor, editor->format);
  keepAsSaved(editor, made);
  EndFormatFileEditing(editor->formatFile, native);
  return 1;
}

int SaveFormatByMode(FormatEditor* editor, bool saveAs) {
  if (editor->mode == EditMode::kViewOnly) return 0;
  // A format the user may not change is saved only under a new name.
  if (!saveAs && editor->mode == EditMode::kEdit) return SaveFormat(editor);
  const bool withoutFile = editor->formatFile == nullptr;
  const int saved = SaveFormatAs(editor);
  // After a successful save savedFormat is the format just created, and its file is the one to
  // open.
  if (saved == 1 && withoutFile) (void)PostFileOpenRequest(editor->savedFormat);
  return saved;
}

bool PostFileOpenRequest(formats::Format* format) {
  formats::FormatFile* file = formats::Format::getFormatFile(format);
  RFORMATFILE* link = file != nullptr ? file->conversation() : nullptr;
  if (link == nullptr) return false;
  return FileOpens().postOpenRequest(link->displayName(), 0, link->server());
}

void UpdateFormat(FormatEditor* editor) {
  if (editor->formatFile == nullptr) return;
  const bool changesFile = MayChangeFormatFile(editor);
  formats::Format* made = BuildFormatForSave(editor, editor->formatFile);
  if (made == nullptr) return;
  // The mark must be set before the windows get the format: FormatEditState answers 1 for a
  // preview, so a second designer cannot edit it.
  made->setDesignerFlag(formats::kLayoutPreview, true);
  if (changesFile && formats::Format::getFormatFile(made) != nullptr)
    formats::Format::getFormatFile(made)->setFlags(formats::Format::getFormatFile(made)->flags() |
                                                   formats::kFormatFileDesignerCopy);
  ReplaceFormatInWindows(editor, made);
  keepAsSaved(editor, made);
  editor->flags &= ~kEditorChangedSinceApply;
}

void DiscardChanges(FormatEditor* editor) {
  if (editor->savedFormat != nullptr) {
    formatReplaced(editor->savedFormat, editor->format, 0);
    formats::Format::release(editor->savedFormat);
    editor->savedFormat = nullptr;
  }
  UnlockEditedFormat(editor->format, editor);
  // In view-only mode the file's count and native flag are left as they are.
  if (editor->mode != EditMode::kViewOnly)
    EndFormatFileEditing(editor->formatFile, MayChangeFormatFile(editor));
}

// The first match wins. For a native format whose file has the native flag and a count of 1 the
// answer is 2, not 3; without the flag it is 3, and for a named format with native false it is 0.
int FormatEditState(formats::Format* format, bool native) {
  if ((formats::Format::getLayoutFlags(format) &
       (formats::kLayoutEditLocked | formats::kLayoutPreview)) != 0)
    return 1;
  const formats::FormatFile* file = formats::Format::getFormatFile(format);
  if (file == nullptr) return 0;
  if ((file->flags() & formats::kFormatFileNativeEdited) != 0) return 2;
  if ((native || format->getName().empty()) && file->editingCount() != 0) return 3;
  return 0;
}

// View-only mode is let through in every state and edit mode only in state 0. The remaining modes
// leave the edited format alone, so they are refused only in state 2, while the file's native
// format is being edited.
int LockFormatForEditing(formats::Format* format, EditMode mode) {
  const bool native = format != nullptr && format->getName().empty();
  switch (FormatEditState(format, native)) {
    case 0: {
      if (mode != EditMode::kEdit || format == nullptr) return 1;
      std::string holder;
      const ProgressShown progress(kTextRequestingEdit);
      const Status status = RegisterAsEditingSync(format->request(), &copyHolder, &holder);
      if (status == kStatusOk) {
        // The local flag follows the server's consent and makes FormatEditState answer 1 until
        // UnlockEditedFormat clears it.
        format->setDesignerFlag(formats::kLayoutEditLocked, true);
        return 1;
      }
      if (status == kStatusCancelled) return 0;
      // Only a held format comes with a holder worth showing. Any other failure puts its code in
      // that place, so code 5 reads "(error, code=5)".
      if (status != kStatusFormatHeld)
        holder = "(error, code=" + std::to_string(StatusCode(status)) + ")";
      MessageBoxRes(GetFrameMainWindow(), kTextEditedElsewhere, kEditCaption, kMbOk | kMbIconHand,
                    holder.c_str());
      return 0;
    }
    case 1:
      return mode != EditMode::kEdit ? 1 : refuseEditing(kTextAlreadyEditing);
    case 2:
      return mode == EditMode::kViewOnly ? 1 : refuseEditing(kTextNativeEditing);
    default:
      return mode != EditMode::kEdit ? 1 : refuseEditing(kTextOtherEditing);
  }
}

void BeginFormatFileEditing(formats::FormatFile* file, bool native) {
  if (file == nullptr) return;
  file->setEditingCount(file->editingCount() + 1);
  if (native) file->setFlags(file->flags() | formats::kFormatFileNativeEdited);
}

void EndFormatFileEditing(formats::FormatFile* file, bool native) {
  if (file == nullptr) return;
  // The count stops at zero, so an end without a matching begin cannot push it below.
  if (file->editingCount() > 0) file->setEditingCount(file->editingCount() - 1);
  // The caller must pass the same native value as at the beginning, or the flag stays set or is
  // cleared for another designer.
  if (native) file->setFlags(file->flags() & ~formats::kFormatFileNativeEdited);
}

int CheckNativeNotEdited(formats::FormatFile* file) {
  if (file != nullptr && (file->flags() & formats::kFormatFileNativeEdited) != 0)
    return refuseEditing(kTextNativeEditing);
  return 1;
}

int ConfirmOldFormatFile(formats::Format* format) {
  if (format != nullptr && !format->getName().empty()) return 1;
  const formats::FormatFile* file = formats::Format::getFormatFile(format);
  // Named formats and files with the lowest flag bit clear pass without a question; a native
  // format with no file at all is still asked about.
  if (file != nullptr && (file->flags() & 0x01) == 0) return 1;
  return MessageBoxRes(GetFrameMainWindow(), kTextOldFormatFile, kEditCaption,
                       kMbOkCancel | kMbIconExclamation) == kIdOk
             ? 1
             : 0;
}

}  // namespace norvane::designer
