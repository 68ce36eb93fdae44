#pragma once
// Sending a designed format to its server and bringing the record windows
// up to date: Save (in place), Save as (under a name, creating or
// replacing a format), Update (a preview in the record windows, nothing
// saved), discarding the changes, and the editing locks that keep two
// designers off the same format and off the native format while another
// is edited.
//
// No window of the designer is needed: the record windows hear of the new
// formats through the frame window (FormatReplacement.h), questions and
// refusals go through the client's message boxes with the frame window as
// owner (caption 29805 for saving, 29818 for the locks), and the name of a
// Save as comes from the Save As dialog (SaveAsDialog.h) or the prompt
// installed in its place.
//
// The editor's format file holds one editing count per designer from its
// opening (BeginFormatFileEditing, with the native flag when the format
// may change the file) until it saves, saves as or discards.
//
// REQUIRES: the UI thread; the requests pump messages while they wait.

#include <cstdint>

#include "Client/Program/Source/designer/FormatEditor.h"

namespace norvane::formats {
class Format;
class FormatFile;
}  // namespace norvane::formats

namespace norvane::designer {

// UI strings.
inline constexpr uint32_t kEditCaption = 29818;          // "Edit Format"
inline constexpr uint32_t kTextAlreadyEditing = 29819;   //
inline constexpr uint32_t kTextNativeEditing = 29820;    //
inline constexpr uint32_t kTextOtherEditing = 29821;     //
inline constexpr uint32_t kSaveAsCaption = 29822;        // "Save As"
inline constexpr uint32_t kTextOldFormatFile = 29825;    // OK / Cancel
inline constexpr uint32_t kTextSaveAsNative = 29856;     // OK / Cancel
inline constexpr uint32_t kTextEditedElsewhere = 29891;  // the machine
inline constexpr uint32_t kTextSavingFormat = 6512;      // while a save runs
inline constexpr uint32_t kTextRequestingEdit = 6510;    // while the lock is asked for
inline constexpr uint32_t kHelpSaveAsNative = 20041;
// The trace of a save (first mask).
inline constexpr uint32_t kTraceFormatSave = 0x200000;

// Save: the format built and saved over the edited one; the record windows
// move to it. 1 saved, 0 not (the designer stays open and modified).
int SaveFormat(FormatEditor* editor);
// Save as: the name (and description) asked for, the format created (or
// the one of that name replaced) and saved; the record windows keep the
// edited format. 1 saved, 0 not, the name as it was.
int SaveFormatAs(FormatEditor* editor);
// Save, which becomes Save as in duplicate, new-format and save-under-a-
// new-name mode; nothing in view-only mode. After a
// Save as of an editor without a format file the frame is asked to open
// the saved format's file.
int SaveFormatByMode(FormatEditor* editor, bool saveAs);
// Update: the record windows show the format built, marked a preview;
// nothing is saved.
void UpdateFormat(FormatEditor* editor);
// The record windows back on the edited format, the lock and the editing
// count given back.
void DiscardChanges(FormatEditor* editor);
// 1332 from the last preview (released) to made, then from the edited
// format to made in the window that opened the designer.
void ReplaceFormatInWindows(FormatEditor* editor, formats::Format* made);
// In edit mode: the edited format's lock given back.
void UnlockEditedFormat(formats::Format* format, const FormatEditor* editor);

// 1 locked or a preview; 2 the file's native format is being edited; 3
// (for the native format, or one without a name) other formats of the
// file are being edited; else 0.
int FormatEditState(formats::Format* format, bool native);
// Whether a designer in that mode may open on the format; in edit mode
// the server's lock is asked for. 1 allowed, 0 refused (with a message,
// none when the user cancelled the request).
int LockFormatForEditing(formats::Format* format, EditMode mode);
void BeginFormatFileEditing(formats::FormatFile* file, bool native);
void EndFormatFileEditing(formats::FormatFile* file, bool native);
// 0 with message 29820 while the file's native format is being edited.
int CheckNativeNotEdited(formats::FormatFile* file);
// Before the native format of an old format file is edited: 1 when the
// user agrees or there is nothing to ask.
int ConfirmOldFormatFile(formats::Format* format);

// Asks the frame to open the format file of format (a format saved for a
// new database): false when it has no file, the file no conversation, or
// the request cannot be posted.
bool PostFileOpenRequest(formats::Format* format);

// What asks for the name of a Save as: RunSaveAsDialog unless tests
// install their own; 0 cancelled, 1 a new name, 2 an existing format to
// replace. Null puts the dialog back.
using SaveAsPrompt = int (*)(FormatEditor* editor);
void InstallSaveAsPrompt(SaveAsPrompt prompt);

}  // namespace norvane::designer
