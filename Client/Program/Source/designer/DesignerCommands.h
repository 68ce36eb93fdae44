#pragma once
// The designer's command handler: every menu command, accelerator and
// toolbar button of a designer window reaches the canvas as a command and
// is handled here (the canvas's installed host). Open in-place editing is
// ended first unless the command works on the edited text; saving and
// closing follow the edit mode; Delete, Printer Settings and the collating
// sequence are recorded for Undo. What the later parts of the designer do
// (the object clipboard, the rulers' bands, property sheets, the field
// chooser, the collating sequence, the printed definition and the
// customising dialogs) goes through DesignerParts, whose defaults do
// nothing until those parts install theirs; its defaults for the editing on
// the canvas and in place are the designer's own.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/Menus.h"

namespace norvane::designer {

// Undo texts.
inline constexpr uint32_t kUndoTextDeletion = IDS_FEDUNDO_DELETION;
inline constexpr uint32_t kUndoTextPrinterSettings = IDS_FEDUNDO_PRINTERSETTINGS;
inline constexpr uint32_t kUndoTextCollatingSequence = IDS_FEDUNDO_COLLATINGSEQUENCE;

// What a customising dialog answered.
enum class Customised : uint8_t { kCancelled, kUnchanged, kChanged };

// The parts of the designer that later pieces fill.
class DesignerParts {
 public:
  virtual ~DesignerParts() = default;
  // The object clipboard.
  virtual void copySelection(FormatEditor* editor);
  virtual void paste(FormatEditor* editor);
  virtual void pasteAppearance(FormatEditor* editor);
  virtual bool definitionOnClipboard();
  // Mouse and keyboard editing on the canvas (CanvasEditing.h) and the
  // text edited in place (InPlaceEditing.h).
  virtual void startPlacing(FormatEditor*, int kind);
  virtual void selectAll(FormatEditor*);
  virtual void cancelMouseMode(FormatEditor*);
  virtual void finishMouseMode(FormatEditor*);
  virtual void placeField(FormatEditor*, FEDObject*);
  virtual void nudge(FormatEditor*, int32_t columns, int32_t rows, bool resize);
  // A placed object's property sheet: true when it was confirmed (a line
  // or box has none and is taken as placed).
  virtual bool editPlacedObject(FormatEditor*, FEDObject*);
  // In-place editing: false when the text is refused (keep) and editing
  // goes on.
  virtual bool endInPlaceEditing(FormatEditor*, bool keep);
  // The focus object's text edited in place, all of it selected, or with
  // the caret where the canvas was clicked.
  virtual void editInPlace(FormatEditor*);
  virtual void editInPlaceAt(FormatEditor*, Point at);
  virtual void insertBracedText(FormatEditor*, const char16_t* code);
  virtual void insertDate(FormatEditor*);
  // Insert Field (InsertFieldDialog.h): merge when a merge block is current.
  virtual void insertField(FormatEditor*, bool merge);
  // The rulers' bands (1136, 40080-40082): the ruler's answer.
  virtual LResult bandCommand(FormatEditor*, uint32_t command) {
    (void)command;
    return 0;
  }
  // Property sheets: true when something changed.
  virtual bool editFormatProperties(FormatEditor*, uint32_t page);
  virtual bool editObjectProperties(FormatEditor*, FEDObject*);
  // The collating sequence: load (true) or clear; positive when changed.
  virtual int changeCollatingSequence(FormatEditor*, bool load) {
    (void)load;
    return 0;
  }
  virtual void writeCollatingSequence(FormatEditor*) {}
  virtual void setDefaultCollatingSequence(FormatEditor*) {}
  virtual void removeDefaultCollatingSequence(FormatEditor*) {}
  virtual void printDefinition(FormatEditor*) {}
  // The customising dialogs: shortcuts, a toolbar or a special menu for
  // viewing (2) or editing (4) records.
  virtual Customised editShortcuts(FormatEditor*) { return Customised::kCancelled; }
  virtual Customised editToolbar(FormatEditor*, int kind) {
    (void)kind;
    return Customised::kCancelled;
  }
  virtual Customised editSpecialMenu(FormatEditor*, int kind) {
    (void)kind;
    return Customised::kCancelled;
  }
  // The frame's toolbar brings its buttons up to date.
  virtual void refreshToolbar() {}
  // The toolbar set of designer windows (the frame's query 1050 with 2);
  // none leaves the frame's.
  virtual ToolbarSet* designerToolbarSet() { return nullptr; }
  // The frame's preparation of the designer menu bar, once, when it is
  // made (the items the client never shows taken out), and the icon of
  // designer windows (0: none).
  virtual void prepareMenu(MenuHandle menu) { (void)menu; }
  virtual uint32_t windowIcon() { return 0; }
};
// Returns the previous parts; null puts the defaults back.
DesignerParts* InstallDesignerParts(DesignerParts* parts);
DesignerParts& Parts();

// The host the designer window installs in the canvas.
class DesignerHost final : public CanvasHost {
 public:
  LResult command(FormatEditor* editor, WindowHandle canvas, WParam wParam, LParam lParam) override;
  uint32_t commandState(FormatEditor* editor, uint32_t command) override;
  bool printableSize(FormatEditor* editor, int32_t* columns, int32_t* rows) override;
  void discard(FormatEditor* editor) override;
  void cancelMouseMode(FormatEditor* editor) override { Parts().cancelMouseMode(editor); }
  void placeField(FormatEditor* editor, FEDObject* field) override {
    Parts().placeField(editor, field);
  }
  void finishMouseMode(FormatEditor* editor) override { Parts().finishMouseMode(editor); }
  void nudge(FormatEditor* editor, int32_t columns, int32_t rows, bool resize) override {
    Parts().nudge(editor, columns, rows, resize);
  }
  bool endInPlaceEditing(FormatEditor* editor) override {
    return Parts().endInPlaceEditing(editor, true);
  }
  void canvasDestroyed(FormatEditor*) override {}
  void refreshToolbar() { Parts().refreshToolbar(); }
};
DesignerHost& DesignerCommandHost();

// The canvas's command branch (the command id is LowWord(wParam)).
LResult CanvasCommand(WindowHandle canvas, FormatEditor* editor, uint32_t command, LParam lParam);
// Save (1152), Save as (1153) or save and close (1320) by the edit mode:
// 1 when the designer window was closed.
int SaveOrClose(WindowHandle canvas, FormatEditor* editor, uint32_t command);
// The live selected objects deleted in one undo step (fields marked,
// the others taken out of the list): 1, or 0 when none was selected.
int DeleteSelection(FormatEditor* editor);
// Printer Settings (1180).
void EditDesignerPrinterSettings(FormatEditor* editor);

// The Undo and Redo items' texts.
std::string DescribeUndoMenuText(const FormatEditor* editor);
std::string DescribeRedoMenuText(const FormatEditor* editor);

// A deleted object: a field keeps its place in the list with the deleted
// mark, any other kind leaves the list and is owned here.
class DeletionUndo final : public UndoRecord {
 public:
  explicit DeletionUndo(FEDObject* object);
  ~DeletionUndo() override;
  void undo(FormatEditor* editor) override;
  void redo(FormatEditor* editor) override;
  std::string describe() const override;

 private:
  FEDObject* object_;
  bool removed_;
  FEDObject* owned_ = nullptr;
};

// The print specification before and after Printer Settings (copies).
class PrinterSettingsUndo final : public UndoRecord {
 public:
  PrinterSettingsUndo(const PrintSpecification& before, const PrintSpecification& after);
  ~PrinterSettingsUndo() override;
  void undo(FormatEditor* editor) override { apply(editor, before_); }
  void redo(FormatEditor* editor) override { apply(editor, after_); }
  std::string describe() const override;

 private:
  static void apply(FormatEditor* editor, const PrintSpecification* spec);
  PrintSpecification* before_;
  PrintSpecification* after_;
};

}  // namespace norvane::designer
