#pragma once
// The field handlers of edit mode. Each field kind (text, picture, OLE
// object, field control) is edited by one stateless handler object that
// implements FieldFunctions; everything a handler changes lives in the
// window's EditState (EditState.h). The record window hands keys,
// characters, mouse events, commands and drag-and-drop questions to the
// handler of the edited field (PerWindow::edit.handler), and asks
// FieldFunctionsFor for the handler of any other field (the selection's
// field, a hit field).
//
// Every operation takes the window's data first. The base class is the
// handler of a kind whose own handler is not installed: every operation
// does nothing and answers 0, except where its comment says otherwise, so
// keys and characters are refused (the window beeps).
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

// The data objects of Platform/com (in the global namespace).
struct IDataObject;

namespace norvane {
namespace formats {
class TextGenerator;
}  // namespace formats
}  // namespace norvane

namespace norvane::windows {

class PerWindow;

// Field kinds, the index of the handler table.
inline constexpr int kFieldKindText = 0;
inline constexpr int kFieldKindPicture = 1;
inline constexpr int kFieldKindObject = 2;
inline constexpr int kFieldKindControl = 3;
inline constexpr int kFieldKindCount = 4;

// Drop effects of queryDrop.
inline constexpr int kDropNone = 0;
inline constexpr int kDropMove = 1;
inline constexpr int kDropCopy = 2;
inline constexpr int kDropLink = 3;

// Paste permission bits of queryPaste.
inline constexpr std::uint32_t kPasteText = 0x1;
inline constexpr std::uint32_t kPasteObjectLink = 0x2;
inline constexpr std::uint32_t kPasteObject = 0x4;
inline constexpr std::uint32_t kPastePicture = 0x8;

// Answers of keyDown and charInput.
inline constexpr int kInputRefused = 0;  // keyDown: not handled; charInput: beep
inline constexpr int kInputDone = 1;
inline constexpr int kInputDoneRecord = 2;  // done, and the macro recorder writes it

class FieldFunctions {
 public:
  virtual ~FieldFunctions() = default;

  // Timer 3434 fired in edit mode.
  virtual int delayedClick(PerWindow* window);
  // kMsgCancelMode in edit mode.
  virtual int cancelMode(PerWindow* window);
  // The field lost the caret: the caret is hidden and destroyed.
  virtual int closeCaret(PerWindow* window, int field);
  // Copy (804) and Cut (807).
  virtual int copySelection(PerWindow* window, bool toClipboard, bool cut);
  // Hides the selection highlight and collapses the selection; 1 when done.
  virtual int endSelection(PerWindow* window);
  virtual int selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend);
  virtual int showSelection(PerWindow* window, bool show);
  // The mouse moved while a mouse selection is in progress.
  virtual int extendSelectionTo(PerWindow* window, int x, int y);
  // The drop effect (kDrop...).
  virtual int queryDrop(PerWindow* window, int sourceKind, std::uint32_t keyState);
  // Completes an internal drop on this field; 0 refuses.
  virtual int dropHere(PerWindow* window, int effect);
  // kPaste... bits.
  virtual std::uint32_t queryPaste(PerWindow* window);
  // Creates, places and shows the caret; scrolls it into view when asked.
  virtual int showCaret(PerWindow* window, bool scroll, bool fieldChanged);
  // kInputRefused (not handled), kInputDone or kInputDoneRecord.
  virtual int keyDown(PerWindow* window, std::uint32_t key, LParam lParam);
  // kInputRefused (the window beeps), kInputDone or kInputDoneRecord.
  virtual int charInput(PerWindow* window, std::uint32_t character, LParam lParam);
  // By default the character in the ANSI code page, its first byte to
  // charInput; kInputRefused when it has no ANSI form.
  virtual int unicodeCharInput(PerWindow* window, std::uint32_t character, LParam lParam);
  // A double-click or press on a field of any slot whose data are present,
  // before anything else, in both modes; non-zero takes it.
  virtual int fieldDoubleClick(PerWindow* window, int slot, int field, int x, int y);
  virtual int fieldClick(PerWindow* window, int slot, int field, int x, int y);
  // Button-down on the current field in edit mode; non-zero starts a mouse
  // selection.
  virtual int click(PerWindow* window, int x, int y, int fieldX, int fieldY, bool dataPending);
  virtual int shiftClick(PerWindow* window, int x, int y, int fieldX, int fieldY);
  virtual int doubleClick(PerWindow* window, std::uint32_t keyState, int x, int y);
  // Ctrl with button-down, or the middle button.
  virtual int ctrlClick(PerWindow* window, int x, int y, int fieldX, int fieldY, bool middleButton);
  // Not called by the record window; the control handler passes it on.
  virtual int rightButtonDown(PerWindow* window, int x, int y, int fieldX, int fieldY);
  virtual int contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                            int screenY);
  virtual int contextMenuAtCaret(PerWindow* window);
  // Sets the mouse cursor over the field; non-zero when set.
  virtual int setCursor(PerWindow* window, int slot, int field, int x, int y);
  // Data dropped from outside onto the field.
  virtual int dropData(PerWindow* window, IDataObject* data, int flag);
  // A command id the window does not handle itself.
  virtual int command(PerWindow* window, std::uint32_t id);
  // The command-state word of the id (CommandState.h).
  virtual std::uint32_t commandState(PerWindow* window, std::uint32_t id);
  // 1 when a selection exists.
  virtual int hasSelection(PerWindow* window);
  virtual int placeCaretAt(PerWindow* window, int x, int y);
  virtual int ctrlDoubleClick(PerWindow* window, int x, int y, bool middleButton);
  // The selection becomes the caret position.
  virtual int resetSelectionToCaret(PerWindow* window);
  // By default 1.
  virtual int isInSelection(PerWindow* window, int x, int y);
  // The data object of an OLE drag of the selection; null by default.
  virtual IDataObject* makeDataObject(PerWindow* window);
  // The field became the edited field.
  virtual int enterField(PerWindow* window);
  // The edited field is left.
  virtual int leaveField(PerWindow* window, formats::TextGenerator* generator);
};

// The handler of a kind not (yet) installed.
FieldFunctions& DefaultFieldFunctions();
// The handler of the kind (kFieldKind...); the default for any other.
FieldFunctions& FieldFunctionsOfKind(int kind);
// Installs the kind's handler (null: the default again); returns the
// previous one. The handlers install themselves at start-up.
FieldFunctions* InstallFieldFunctions(int kind, FieldFunctions* handler);

// The kind of a field of the window's format file and format: without a
// format file, control when the format's item carries a field control,
// else text; an OLE object field (attributes 0x80 and 0x20, fields 1 to
// count - 1); the format file's picture field or a field with attributes
// 0x400 and 0x80; a field with a field control; else text.
int FieldKindOf(const PerWindow* window, int field);
// The handler for a field of the window's format, by FieldKindOf.
FieldFunctions& FieldFunctionsFor(const PerWindow* window, int field);

}  // namespace norvane::windows
