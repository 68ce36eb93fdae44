#pragma once
// The designer window "FEDWndClass": the MDI child of the frame in which
// one format is designed, with the canvas (CanvasWindow.h) in it. It opens
// over the active record window, answers the frame's queries for its menu,
// keyboard maps, Window popup and help context (1050), its command states
// (1056) and the Undo and Redo texts (1357), and forwards the commands it
// does not handle itself to the canvas, whose handler is the designer's
// command handler (DesignerCommands.h). The menu, the two keyboard maps,
// the drawing resources and the printable-area setting are shared by all
// designer windows.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/seams/DesignerServices.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Menus.h"

namespace norvane {
class KeyboardMap;
namespace formats {
class Format;
}  // namespace formats
}  // namespace norvane

namespace norvane::designer {

inline constexpr char kDesignerClassName[] = "FEDWndClass";
// The window kind word (record windows carry 1).
inline constexpr int kDesignerKindOffset = 4;
inline constexpr uint16_t kDesignerWindowKind = 2;

// What the frame asks of its active child.
inline constexpr uint32_t kDesignerResourceQuery = 1050;
inline constexpr uint32_t kDesignerCommandState = 1056;
inline constexpr uint32_t kDesignerCommandText = 1357;  // wParam the command, lParam char16_t[]
// What the designer tells the frame (wParam 1 made, 2 gone, 0x222 activated
// or deactivated; lParam the window or 0).
inline constexpr uint32_t kDesignerChildNotification = 1075;
inline constexpr WParam kChildMade = 1;
inline constexpr WParam kChildGone = 2;
inline constexpr WParam kChildActivation = 0x222;
// The size of the buffer of a command-text query, in characters.
inline constexpr int kCommandTextMax = 64;

// The designer's help and keyboard context (answers 4 and 5 of 1050).
inline constexpr LResult kDesignerContext = 3;

// Commands the window or its menu know by number.
inline constexpr uint32_t kCommandUndo = 1101;
inline constexpr uint32_t kCommandRedo = 40083;
inline constexpr uint32_t kCommandClose = 1154;
inline constexpr uint32_t kCommandCloseAlias = 40085;
inline constexpr uint32_t kCommandPrintableArea = 1187;
inline constexpr uint32_t kCommandWindowPopupFirst = 163;
inline constexpr uint32_t kCommandInsertField = 1161;
inline constexpr uint32_t kCommandInsertMergeField = 1182;

// Resources.
inline constexpr uint16_t kDesignerMenu = 121;
inline constexpr uint16_t kDesignerKeys = 121;
inline constexpr uint16_t kDesignerInPlaceKeys = 122;
inline constexpr uint16_t kDesignerBitmap = 111;

// UI strings of the title.
inline constexpr uint32_t kTextUntitled = 29802;
inline constexpr uint32_t kTextNativeFormat = 28980;

// 1 when the window class is registered (the canvas's is registered too).
int RegisterDesignerClasses();
// At the frame's end: the menu when no designer lives and the frame does
// not show it, and each Insert popup that is not shown.
void DestroyDesignerMenus(WindowHandle frame);

// A designer on an existing format in mode 0 to 3 (after the compatibility
// question in mode 0 and the lock), or on a new one made from template in
// mode 4; the window, or 0 when nothing was opened. Both take one
// reference of the format and of the font set they keep.
WindowHandle OpenFormatEditor(uint32_t origin, formats::Format* format, FontSet* fontSet,
                              EditMode mode, const PrintSpecification* printerSettings);
WindowHandle OpenNewFormatEditor(uint32_t origin, formats::Format* templateFormat,
                                 FontSet* fontSet);
// The MDI child, over the active child's rectangle or maximised; 0 when it
// cannot be made.
WindowHandle CreateDesignerWindow(WindowHandle mdiClient, FontSet* fontSet);
// "file - format", "file - native format" or "(untitled)" without one.
void SetDesignerTitle(WindowHandle window, const formats::Format* format);
LResult DesignerWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// The editor of a designer window; null for another window.
FormatEditor* DesignerEditorOf(WindowHandle window);

// The state of a command for the frame's menus and toolbar.
uint32_t GetDesignerCommandState(WindowHandle window, FormatEditor* editor, uint32_t command);
// Whether Insert Field can place a field (a free number where the format
// may change the file, or a deleted field to bring back).
bool CanInsertField(const FormatEditor* editor);

// Insert popup 0 or 1 in the designer menu, or none (-1).
void ShowInsertMenu(int index);
int ShownInsertMenu();

// The resources all designer windows share, counted.
struct DesignerResources {
  int useCount = 0;
  GdiHandle bitmap = 0;
  Size checkMark;
  GdiHandle solidBrushes[3] = {};   // yellow, green, white
  GdiHandle colourBrushes[6] = {};  // dithered below 15 bits per pixel
  MenuHandle menu = nullptr;
  MenuHandle windowPopup = nullptr;
  MenuHandle insertPopups[2] = {};
  char16_t insertTitle[41] = {};
  int insertPosition = -1;
  int shownInsert = -1;
};
const DesignerResources& SharedDesignerResources();
void AcquireDesignerResources();
void ReleaseDesignerResources();

// The two keyboard maps (121 normally, 122 while a text is edited in place).
KeyboardMap* DesignerKeys(bool inPlace);

// "Format Editing" "Show Printable Area" (default 1).
bool ReadShowPrintableArea();
void WriteShowPrintableArea(bool on);
// Reading: the cache filled once and the editor's flag set from it;
// storing: a changed flag of the editor written. The cached value.
bool SyncShowPrintableArea(FormatEditor* editor, bool storing);
// Tests: the cache as at the start (-1, read again on next use).
void ForgetShowPrintableArea();

// The designer as the frame and the record windows reach it.
void InstallDesignerServices();

}  // namespace norvane::designer
