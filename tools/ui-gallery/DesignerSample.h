#pragma once
// ui-gallery designer DATABASE [FORMAT] FILE.png [--save | --drag | --text |
// --validation | --sequence | --copy | --paste | --pick]: the
// database opened as the client opens it (the frame's Open road into a
// record window), a designer window opened on the record window's format
// (or the named one) beside it, and the frame's picture saved. With
// --save, Save is then chosen from the designer's menu and whether it was
// stored is printed. With --drag, the format's lowest field is dragged two
// rows down with the mouse and saved from the menu, the database is opened
// again, and the field's row there is printed with the picture of the
// designer opened again. With --text, a fixed text is placed below the
// format's items from the designer's Insert menu, its sheet confirmed with
// a text of its own, the format saved from the menu, and the picture taken
// of the record window showing the saved format. With --validation, the
// lowest field's sheet is brought to its Validation page, a "Check words"
// validator added with a list, the sheet's picture taken and the sheet
// confirmed (nothing saved). With --sequence, the Format properties
// sheet gets a description on its General page and the second field of
// its Field sequence page moved up, the format is saved from the menu and
// the format and description read back from the engine are printed.
// With --copy, every object is selected and copied from the Edit menu and
// the clipboard is held until another program takes it; with --paste, a
// new format gets what the clipboard holds pasted from the Edit menu and
// is saved as "Pasted", the stored format's items are counted, and the
// clipboard is taken over (two processes under one X server copy and
// paste between them so). With --pick, no designer: the "Specify Database
// and Field" dialog opens over the record window, its field chooser's
// button starts a pick, the pointer moves over the record window's first
// field (the picture shows its outline) and clicks it, and what the
// chooser and the dialog then hold is printed.

namespace norvane {

enum class DesignerSampleAction {
  kShow,
  kSave,
  kDragSaveAndReopen,
  kPlaceTextAndSave,
  kAddValidator,
  kSequenceAndSave,
  kCopyAndHold,
  kPasteNewAndSave,
  kPickField
};

// The program's exit code: 0, 1 when the database or the designer does not
// open, 3 when the picture cannot be written, 4 when the dragged field is
// not in its new place after the database was opened again, 5 when the
// placed text is not in the record window's format after the save, 6 when
// the field does not hold the validator added, 7 when the engine's format
// lacks the description or the new tab order, 8 when nothing was copied
// or no other program took the clipboard, 9 when the stored "Pasted"
// lacks the pasted objects, 10 when the pick did not fill the chooser.
int ShowDesignerSample(const char* database, const char* formatName, const char* pngFile,
                       DesignerSampleAction action, void (*settle)(int));

}  // namespace norvane
