/*
 * Runs the designer's MDI child windows, from creation for an existing or new format to
 * destruction, and answers the frame's queries about menus, keys, command states and texts. An
 * open call locks the format, creates the window, then fills in the FormatEditor that the window
 * procedure allocated at kMsgNcCreate. Commands and close requests pass on to the canvas, whose
 * installed host handles them. The windows share one use-counted set of bitmap and brushes; the
 * shared menu outlives the last window until it is destroyed separately. The window classes must
 * be registered before the first window is made.
 */
#include "Client/Program/Source/designer/DesignerWindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/DesignerCommands.h"
#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/FormatLoading.h"
#include "Client/Program/Source/designer/FormatSaving.h"
#include "Client/Program/Source/designer/PicturePropertyPages.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/Help.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/ClipboardViewer.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kMsgCancelDrag = 0x001F;  // WM_CANCELMODE
constexpr uint32_t kEditCanUndo = 0x00C6;
constexpr uint32_t kClipboardUnicodeText = 13;
constexpr uint32_t kWsClipSiblings = 0x04000000;
constexpr uint32_t kWsClipChildrenStyle = 0x02000000;
constexpr uint32_t kWsSizingBorder = 0x00040000;
constexpr uint32_t kWindowStyle = kWsChild | kWsVisible | kWsClipSiblings | kWsClipChildrenStyle |
                                  kWsCaption | kWsSysMenu | kWsSizingBorder | kWsMaximizeBox;
constexpr char kSettingsKey[] = "Format Editing";
constexpr char kSettingName[] = "Show Printable Area";

// Shared by the designer windows on the UI thread. useCount governs the bitmap and brushes; the
// menu is loaded by the first user but not freed with the last one.
DesignerResources g_resources;
// The cached setting: -1 until it is read from the registry, then 0 or 1. It is shared by the
// editors, so a window opened later starts with what the last closed one stored.
int32_t g_showPrintableArea = -1;
// Editors whose outline is still to be turned on by the posted command: one
// closed before it ran showed the area all the same.
std::vector<const FormatEditor*> g_outlinePending;

// Answers true once per entry, because it removes what it finds. The pointer is only compared,
// never dereferenced, but the entry must be gone before its editor is deleted: a later editor
// could be given the same address and be mistaken for it.
bool takeOutlinePending(const FormatEditor* editor) {
  const auto at = std::find(g_outlinePending.begin(), g_outlinePending.end(), editor);
  if (at == g_outlinePending.end()) return false;
  g_outlinePending.erase(at);
  return true;
}

// Built at first use and kept for the rest of the program, so the pointers DesignerKeys hands out
// stay valid.
DesignerKeyboardMap& normalKeys() {
  static DesignerKeyboardMap map(kDesignerKeys);
  return map;
}
DesignerKeyboardMap& inPlaceKeys() {
  static DesignerKeyboardMap map(kDesignerInPlaceKeys);
  return map;
}

// Without a frame the answer is 0, which CreateDesignerWindow turns into a failed open.
WindowHandle mdiClientOf(WindowHandle frame) { return frame != 0 ? FindMdiClient(frame) : 0; }

// Detaches the two Insert popups and finds the Window popup, last popup
// first, as the menu was loaded.
void takeMenuApart(DesignerResources* r) {
  // Counting down keeps the remaining positions valid while popups are removed. A popup is
  // recognised by the id of its first item, so reordering the items inside one of these popups in
  // the menu resource would break this.
  for (int i = GetMenuItemCount(r->menu) - 1; i >= 0; --i) {
    MenuHandle popup = GetSubMenu(r->menu, i);
    if (popup == nullptr) continue;
    const int first = GetMenuItemID(popup, 0);
    if (first == static_cast<int>(kCommandWindowPopupFirst)) {
      r->windowPopup = popup;
      // The Window popup is only remembered; it stays in the menu bar and is freed with it.
      continue;
    }
    const int index = first == static_cast<int>(kCommandInsertField)        ? 0
                      : first == static_cast<int>(kCommandInsertMergeField) ? 1
                                                                            : -1;
    if (index < 0) continue;
    MenuItemInfo info;
    info.mask = kMiimString;
    if (GetMenuItemInfoW(r->menu, static_cast<uint32_t>(i), true, &info)) {
      // Cut to 40 characters to bound the copy. The array is cleared first, so a shorter title
      // leaves nothing of the previous one behind.
      const std::u16string title = info.text.substr(0, 40);
      std::memset(r->insertTitle, 0, sizeof(r->insertTitle));
      std::copy(title.begin(), title.end(), r->insertTitle);
    }
    RemoveMenu(r->menu, static_cast<uint32_t>(i), kMfByPosition);
    r->insertPopups[index] = popup;
    // The last value written wins, and that is the lowest position. With the popups at 3 and 4, 4
    // is stored first and then 3, which is where either popup belongs once both are out.
    r->insertPosition = i;
  }
  // ShowInsertMenu works on g_resources and leaves at once if the index is already shown, so the
  // state must say that nothing is shown before the field popup is put back.
  r->shownInsert = -1;
  ShowInsertMenu(0);
}

void makeBrushes(DesignerResources* r) {
  r->solidBrushes[0] = CreateSolidBrush(Rgb(255, 255, 0));
  r->solidBrushes[1] = CreateSolidBrush(Rgb(0, 255, 0));
  r->solidBrushes[2] = CreateSolidBrush(Rgb(255, 255, 255));
  static constexpr ColorRef kColours[6] = {Rgb(128, 255, 255), Rgb(128, 192, 192),
                                           Rgb(192, 255, 255), Rgb(192, 224, 224),
                                           Rgb(255, 255, 128), Rgb(224, 224, 224)};
  // The screen's device context is needed only while the colour brushes are made and is given back
  // straight after.
  const DcHandle screen = GetDC(0);
  for (int i = 0; i < 6; ++i) r->colourBrushes[i] = CreateColorBrush(screen, kColours[i]);
  ReleaseDC(0, screen);
}

// The handles are zeroed as they are freed, because the structure is global and makeBrushes fills
// it again for the next first window.
void freeBrushes(DesignerResources* r) {
  for (GdiHandle& brush : r->solidBrushes) {
    if (brush != 0) DeleteObject(brush);
    brush = 0;
  }
  for (GdiHandle& brush : r->colourBrushes) {
    DeleteColorBrush(brush);
    brush = 0;
  }
}

// The canvas and the two rulers' places (the rulers' room is kept while
// they have no windows).
void layOut(WindowHandle window, FormatEditor* editor) {
  Rect client{};
  GetClientRect(window, &client);
  // The rulers' room follows the scroll bar metrics in integer arithmetic: a metric of 17 gives 17
  // * 5 / 4 = 21 pixels on the left and 17 * 3 / 2 = 25 at the top. paintCorner repeats both
  // formulas and must be changed together with them.
  const int v = UiMetric(kSmCxVScroll) * 5 / 4;
  const int h = UiMetric(kSmCyHScroll) * 3 / 2;
  const int left = client.left + v;
  const int top = client.top + h;
  const int width = client.right - client.left - v;
  const int height = client.bottom - client.top - h;
  constexpr uint32_t kFlags = kSwpNoActivate | kSwpNoZOrder;
  if (editor->canvasWindow != 0)
    SetWindowPos(editor->canvasWindow, 0, left, top, width, height, kFlags);
  if (editor->verticalRuler != 0)
    SetWindowPos(editor->verticalRuler, 0, left - v, top, v, height, kFlags);
  if (editor->horizontalRuler != 0)
    SetWindowPos(editor->horizontalRuler, 0, left, top - h, width, h, kFlags);
}

// Draws the two shadow lines that close off the corner between the rulers. The right line lies in
// column v - 1 and the bottom line in row h - 1, so both stay just inside the area that layOut
// leaves free.
void paintCorner(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(window, &paint);
  if (dc != 0) {
    const int v = UiMetric(kSmCxVScroll) * 5 / 4;
    const int h = UiMetric(kSmCyHScroll) * 3 / 2;
    const GdiHandle shadow = GetSysColorBrush(kColorBtnShadow);
    FillRect(dc, Rect{v - 1, 0, v, h}, shadow);
    FillRect(dc, Rect{0, h - 1, v, h}, shadow);
  }
  EndPaint(window, &paint);
}

void onCreate(WindowHandle window, FormatEditor* editor, const CreateInfo* info) {
  // The font set travels as the lParam of the MDI creation structure, which arrives here as the
  // creation parameter. Either may be missing, and the editor then has no font set.
  const auto* create =
      info != nullptr ? static_cast<const MdiCreateStruct*>(info->createParam) : nullptr;
  auto* fontSet = create != nullptr ? reinterpret_cast<FontSet*>(create->lParam) : nullptr;
  // The editor takes its own reference, so the caller may drop its one once the window exists.
  if (fontSet != nullptr) fontSet->addRef();
  editor->fontSet = fontSet;
  if (const WindowHandle frame = GetFrameMainWindow(); frame != 0)
    SendMessage(frame, kDesignerChildNotification, kChildMade, static_cast<LParam>(window));
  // From here on DesignerEditorOf recognises the window. While the frame handles kChildMade above,
  // it still answers null for it.
  SetWindowWord(window, kDesignerKindOffset, kDesignerWindowKind);
  AcquireDesignerResources();
  CreateCanvasWindow(window, editor);
  InitEditorGeometry(editor);
  // The sync has just set the flag from the setting. It is cleared again because the posted
  // command switches the outline, and with the flag still set it would switch it off.
  if (SyncShowPrintableArea(editor, false)) {
    // The canvas's own command turns the outline on.
    editor->canvasFlags &= ~kCanvasShowPrintableArea;
    g_outlinePending.push_back(editor);
    PostLocalMessage(window, kMsgCommand, kCommandPrintableArea, 0);
  }
  if (editor->canvasWindow != 0) ShowWindow(editor->canvasWindow, kSwShow);
}

void onDestroy(WindowHandle window, FormatEditor* editor) {
  // A window closed before its posted command ran has the flag cleared only for the time being.
  // Without this line the sync below would store "off" although the setting was on.
  if (takeOutlinePending(editor)) editor->canvasFlags |= kCanvasShowPrintableArea;
  SyncShowPrintableArea(editor, true);
  // The canvas goes before the record it shows.
  if (editor->canvasWindow != 0) DestroyWindow(editor->canvasWindow);
  // Cleared before the delete, so that messages still to come find no editor and go to the default
  // procedure.
  SetWindowLongPtr(window, 0, 0);
  delete editor;
  ReleaseDesignerResources();
  if (const WindowHandle frame = GetFrameMainWindow(); frame != 0)
    SendMessage(frame, kDesignerChildNotification, kChildGone, static_cast<LParam>(window));
}

// The frame asks for one resource at a time by number. The menu and the Window popup are the
// shared ones, the same handles for each designer window; the keys change while text is edited in
// place.
LResult resourceQuery(WindowHandle window, FormatEditor* editor, WParam what, LParam lParam) {
  switch (what) {
    case 0:
      return reinterpret_cast<LResult>(g_resources.menu);
    case 1:
      return reinterpret_cast<LResult>(DesignerKeys(editor->inPlaceEditor != 0));
    case 2:
      return reinterpret_cast<LResult>(Parts().designerToolbarSet());
    case 3:
      return reinterpret_cast<LResult>(g_resources.windowPopup);
    case 4:
    case 5:
      return kDesignerContext;
    case 6:
      return 0;
    default:
      return DefMDIChildProc(window, kDesignerResourceQuery, what, lParam);
  }
}

// The buffer's address comes in as a message parameter and must have room for kCommandTextMax
// characters. At most kCommandTextMax - 1 are copied, so the terminator fits. Each byte is widened
// by its value, through unsigned char so that bytes from 0x80 up do not turn negative.
void copyText(const std::string& text, LParam buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (out == nullptr) return;
  int n = 0;
  for (; n < static_cast<int>(text.size()) && n < kCommandTextMax - 1; ++n)
    out[n] = static_cast<unsigned char>(text[static_cast<size_t>(n)]);
  out[n] = 0;
}

// Both the window losing activation and the one gaining it come through here; they are told apart
// by comparing the activated handle with their own.
void onActivate(WindowHandle window, LParam activated) {
  const WindowHandle frame = GetFrameMainWindow();
  const bool on = static_cast<WindowHandle>(activated) == window;
  if (frame != 0)
    SendMessage(frame, kDesignerChildNotification, kChildActivation,
                on ? static_cast<LParam>(window) : 0);
  // Between two designers the line passes straight across.
  if (on)
    AttachStatusLine(DesignerEditorOf(window));
  else if (DesignerEditorOf(static_cast<WindowHandle>(activated)) == nullptr)
    AttachStatusLine(nullptr);
  // The focus does not stay here: kMsgSetFocus hands it on to the canvas.
  if (on) SetFocus(window);
}

// Picks one of five answers by edit mode. The switch has no default; a value outside the
// enumeration falls through to 0.
uint32_t byMode(EditMode mode, uint32_t edit, uint32_t duplicate, uint32_t viewOnly,
                uint32_t saveAsOnly, uint32_t newFormat) {
  switch (mode) {
    case EditMode::kEdit:
      return edit;
    case EditMode::kDuplicate:
      return duplicate;
    case EditMode::kViewOnly:
      return viewOnly;
    case EditMode::kSaveAsOnly:
      return saveAsOnly;
    case EditMode::kNewFormat:
      return newFormat;
  }
  return 0;
}

uint32_t checked(bool on) { return on ? 0x2000 : 0x1000; }

// The bounds are fetched through pointers, because the message's packed return value has only 16
// bits for each. Equal bounds mean a bare caret with nothing selected.
bool editSelectionEmpty(WindowHandle edit) {
  uint32_t start = 0;
  uint32_t end = 0;
  SendMessage(edit, kEmGetSel, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
  return start == end;
}

bool clipboardHoldsDefinition() {
  // If the clipboard cannot be opened, for instance because another program holds it, the answer
  // is the same as for no definition. Each successful open must be matched by the close below.
  if (OpenClipboardChecked(0, "designer") == 0) return false;
  const bool holds = Parts().definitionOnClipboard();
  CloseClipboardChecked();
  return holds;
}

}  // namespace

// Must run before the first CreateDesignerWindow. The icon is asked of the parts here, so parts
// installed later do not change it. The result speaks for the designer class alone; the canvas
// class and its host are set up either way.
int RegisterDesignerClasses() {
  WindowClass designerClass;
  designerClass.name = kDesignerClassName;
  designerClass.proc = &DesignerWindowProc;
  designerClass.dataSlots = 1;
  designerClass.extraBytes = 6;
  designerClass.cursor = static_cast<uint32_t>(LoadCursor(0, kIdcArrow));
  designerClass.background = GetStockObject(kLtGrayBrush);
  designerClass.icon = Parts().windowIcon();
  const int registered = RegisterWindowClass(designerClass);
  RegisterCanvasClass();
  InstallCanvasHost(&DesignerCommandHost());
  return registered != 0 ? 1 : 0;
}

void DestroyDesignerMenus(WindowHandle frame) {
  DesignerResources& r = g_resources;
  // An Insert popup that is not shown is detached from the menu bar, so destroying the bar would
  // not free it and it has to go by itself. The shown one is left to the menu.
  for (int i = 0; i < 2; ++i) {
    if (r.insertPopups[i] == nullptr || i == r.shownInsert) continue;
    DestroyUiMenu(r.insertPopups[i]);
    r.insertPopups[i] = nullptr;
  }
  // The bar may go only when no designer window is left and the given frame does not display it; a
  // frame of 0 skips the second test. The handles and positions are then reset, so that the next
  // AcquireDesignerResources loads and splits a new menu.
  if (r.menu != nullptr && r.useCount == 0 && (frame == 0 || GetMenu(frame) != r.menu)) {
    if (r.shownInsert >= 0) r.insertPopups[r.shownInsert] = nullptr;  // goes with the menu
    DestroyUiMenu(r.menu);
    r.menu = nullptr;
    r.windowPopup = nullptr;
    r.shownInsert = -1;
    r.insertPosition = -1;
  }
}

// Sends the creation message synchronously, so the structure on the stack outlives its use.
// Answers 0 when there is no MDI client or the creation fails.
WindowHandle CreateDesignerWindow(WindowHandle mdiClient, FontSet* fontSet) {
  if (mdiClient == 0) return 0;
  MdiCreateStruct create;
  create.className = kDesignerClassName;
  create.title = "";
  create.style = kWindowStyle;
  create.lParam = reinterpret_cast<LParam>(fontSet);
  int32_t maximised = 0;
  const auto active = static_cast<WindowHandle>(
      SendMessage(mdiClient, kMsgMdiGetActive, 0, reinterpret_cast<LParam>(&maximised)));
  Rect rect{};
  // A new window takes the exact place of the active child if that one is not maximised; otherwise
  // it opens maximised.
  if (active != 0 && maximised == 0 && GetWindowRect(active, &rect)) {
    Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    // The rectangle is in screen coordinates, but a child is placed relative to the MDI client.
    // With the client's origin at (100, 120), an active window from (110, 150) to (510, 450) gives
    // x 10, y 30, width 400 and height 300.
    MapWindowPoints(0, mdiClient, corners, 2);
    create.x = corners[0].x;
    create.y = corners[0].y;
    create.cx = corners[1].x - corners[0].x;
    create.cy = corners[1].y - corners[0].y;
  } else {
    create.x = create.y = create.cx = create.cy = kCwUseDefault;
    create.style |= kWsMaximize;
  }
  return static_cast<WindowHandle>(
      SendMessage(mdiClient, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
}

// Answers 0 when the format is null, the user declines, the lock is refused or no window can be
// made. The confirmation comes before the lock, so declining leaves nothing to undo.
WindowHandle OpenFormatEditor(uint32_t origin, formats::Format* format, FontSet* fontSet,
                              EditMode mode, const PrintSpecification* printerSettings) {
  if (format == nullptr) return 0;
  if (mode == EditMode::kEdit && ConfirmOldFormatFile(format) == 0) return 0;
  if (LockFormatForEditing(format, mode) == 0) return 0;
  const WindowHandle window = CreateDesignerWindow(mdiClientOf(GetFrameMainWindow()), fontSet);
  FormatEditor* editor = DesignerEditorOf(window);
  if (editor == nullptr) {
    // No window's editor exists to hand to UnlockEditedFormat, so a temporary one carries the mode
    // the lock was taken with.
    FormatEditor unopened;  // the lock of the mode given back
    unopened.mode = mode;
    UnlockEditedFormat(format, &unopened);
    return 0;
  }
  SetUpEditor(editor, format, mode, false);
  editor->format = format;
  // The editor holds references of its own to the format and its file, so both outlast the
  // caller's.
  format->addRef();
  editor->formatFile = formats::Format::getFormatFile(format);
  if (editor->formatFile != nullptr) editor->formatFile->addRef();
  editor->origin = origin;
  // A copy, so that changes made in the designer do not reach the caller's specification.
  if (printerSettings != nullptr)
    editor->printSpecification = new PrintSpecification(*printerSettings);
  BeginFormatFileEditing(editor->formatFile, MayChangeFormatFile(editor));
  UpdateEditorScale(editor);
  SetDesignerTitle(window, format);
  return window;
}

// The template serves for the set-up and supplies the format file. It is not stored in
// editor->format here, and the null passed for the title shows the window as untitled.
WindowHandle OpenNewFormatEditor(uint32_t origin, formats::Format* templateFormat,
                                 FontSet* fontSet) {
  if (templateFormat == nullptr) return 0;
  if (CheckNativeNotEdited(formats::Format::getFormatFile(templateFormat)) == 0) return 0;
  if (LockFormatForEditing(templateFormat, EditMode::kNewFormat) == 0) return 0;
  const WindowHandle window = CreateDesignerWindow(mdiClientOf(GetFrameMainWindow()), fontSet);
  FormatEditor* editor = DesignerEditorOf(window);
  if (editor == nullptr) return 0;
  SetUpEditor(editor, templateFormat, EditMode::kNewFormat, true);
  editor->formatFile = formats::Format::getFormatFile(templateFormat);
  if (editor->formatFile != nullptr) editor->formatFile->addRef();
  editor->origin = origin;
  BeginFormatFileEditing(editor->formatFile, MayChangeFormatFile(editor));
  UpdateEditorScale(editor);
  SetDesignerTitle(window, nullptr);
  return window;
}

// Builds "file - format" from the conversation's display name, or the untitled text for a null
// format. The editor's own name for the format comes before the format's, and an empty name is
// replaced by the native format's text.
void SetDesignerTitle(WindowHandle window, const formats::Format* format) {
  char16_t buffer[64] = {};
  std::u16string title;
  if (format == nullptr) {
    LoadUiStringW(kTextUntitled, buffer, 32);
    title = buffer;
  } else {
    formats::FormatFile* file = formats::Format::getFormatFile(format);
    RFORMATFILE* conversation = file != nullptr ? file->conversation() : nullptr;
    std::string name = conversation != nullptr ? conversation->displayName() : "";
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // Only a dot followed by exactly three characters counts as an extension: "Sales.abc" becomes
    // "Sales", while "Sales.2024" and "Sales.v1" stay whole.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && name.size() - dot == 4)
      name.erase(dot);
    for (const char c : name) title.push_back(static_cast<unsigned char>(c));
    title += u" - ";
    const FormatEditor* editor = DesignerEditorOf(window);
    std::u16string formatName = editor != nullptr ? editor->formatName : format->getName();
    if (formatName.empty()) {
      LoadUiStringW(kTextNativeFormat, buffer, 64);
      formatName = buffer;
    }
    title += formatName;
  }
  std::string utf8;
  // The title is encoded as UTF-8 for SetWindowText, in one, two or three bytes per unit. For
  // example 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  for (const char16_t c : title) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  SetWindowText(window, utf8.c_str());
}

// Safe to ask of a window of another kind: the kind word is compared first, since a foreign
// window's first data slot could hold something else. Null also comes back for handle 0 and once
// onDestroy has cleared the slot.
FormatEditor* DesignerEditorOf(WindowHandle window) {
  if (window == 0 || GetWindowWord(window, kDesignerKindOffset) != kDesignerWindowKind)
    return nullptr;
  return reinterpret_cast<FormatEditor*>(GetWindowLongPtr(window, 0));
}

LResult DesignerWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) {
    auto* editor = new (std::nothrow) FormatEditor;
    // Answering 0 here refuses the window, so the creation fails and the open call sees a handle
    // of 0.
    if (editor == nullptr) return 0;
    SetWindowLongPtr(window, 0, reinterpret_cast<intptr_t>(editor));
    return DefMDIChildProc(window, message, wParam, lParam);
  }
  auto* editor = reinterpret_cast<FormatEditor*>(GetWindowLongPtr(window, 0));
  // Messages that arrive before kMsgNcCreate or after onDestroy have no editor and get the default
  // handling.
  if (editor == nullptr) return DefMDIChildProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgCreate:
      onCreate(window, editor, reinterpret_cast<const CreateInfo*>(lParam));
      return 0;
    case kMsgDestroy:
      onDestroy(window, editor);
      // The editor is already deleted at this point and must not be touched again.
      return DefMDIChildProc(window, message, wParam, lParam);
    case kMsgSize:
      layOut(window, editor);
      return DefMDIChildProc(window, message, wParam, lParam);
    case kMsgSetFocus:
      if (editor->canvasWindow != 0) SetFocus(editor->canvasWindow);
      return 0;
    case kMsgPaint:
      paintCorner(window);
      return 0;
    case kMsgClose:
      // The default handling is not called, since it would destroy the window without asking. The
      // canvas gets the close query instead and what follows is up to its host.
      SendMessage(window, kMsgQueryEndSession, 0, 0);
      return 0;
    case kMsgQueryEndSession:
      return editor->canvasWindow != 0
                 ? SendMessage(editor->canvasWindow, kCanvasCloseQuery, wParam, lParam)
                 : 1;
    case kMsgCommand: {
      // A drag in progress on the canvas is ended before any command runs.
      if (editor->canvasWindow != 0) SendMessage(editor->canvasWindow, kMsgCancelDrag, 0, 0);
      const uint32_t id = LowWord(wParam);
      // The outline command is about to reach the canvas and set the flag there, so the editor no
      // longer counts as waiting and onDestroy will trust the flag.
      if (id == kCommandPrintableArea) takeOutlinePending(editor);
      if (id == kCommandClose || id == kCommandCloseAlias) {
        // The window and its editor may be gone after this call, hence the immediate return.
        SendMessage(window, kMsgQueryEndSession, 0, 0);
        return 0;
      }
      // A nonzero lParam marks a notification from a control; only menu and accelerator commands
      // go on to the canvas.
      if (lParam != 0) return DefMDIChildProc(window, message, wParam, lParam);
      return editor->canvasWindow != 0
                 ? SendMessage(editor->canvasWindow, kMsgCommand, wParam, lParam)
                 : 0;
    }
    case kMsgMdiActivate:
      onActivate(window, lParam);
      return 0;
    case kMsgDrawClipboard:
      // Whether Paste is available depends on the clipboard, so the buttons are refreshed at each
      // change. An open picture page hears of it too.
      DesignerCommandHost().refreshToolbar();
      if (WindowHandle page = OpenPicturePage()) SendMessage(page, kMsgDrawClipboard, 0, 0);
      return 0;
    case kDesignerResourceQuery:
      return resourceQuery(window, editor, wParam, lParam);
    case kDesignerCommandState:
      return static_cast<LResult>(
          GetDesignerCommandState(window, editor, static_cast<uint32_t>(wParam)));
    case kDesignerCommandText:
      copyText(wParam == kCommandUndo   ? DescribeUndoMenuText(editor)
               : wParam == kCommandRedo ? DescribeRedoMenuText(editor)
                                        : std::string(),
               lParam);
      return 0;
    default:
      return DefMDIChildProc(window, message, wParam, lParam);
  }
}

// A deleted field stays in the object list with its mark, so it can be inserted again even when
// the file may not be changed or no identifier is free.
bool CanInsertField(const FormatEditor* editor) {
  if (MayChangeFormatFile(editor) && HasFreeFieldIdentifier(editor)) return true;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField && !o->isLive()) return true;
  return false;
}

// While text is edited in place, Undo, 1103, 1105 and 1107 are answered for the edit control
// instead of the selected objects. Redo is answered from the editor's own history in either case.
// An unknown command gives 0.
uint32_t GetDesignerCommandState(WindowHandle window, FormatEditor* editor, uint32_t command) {
  (void)window;
  const WindowHandle edit = editor->inPlaceEditor;
  const int selected = CountSelected(editor);
  switch (command) {
    case 776:
      // The reason's number is added to 0x4000: reason 5 would give 0x4005. A reason of 0 means
      // that help is available.
      return HelpUnavailableReason() == 0 ? 0x8000 : 0x4000 + HelpUnavailableReason();
    case kCommandUndo:
      if (edit != 0) return SendMessage(edit, kEditCanUndo, 0, 0) != 0 ? 0x8000 : 0x4025;
      return CanUndo(editor) ? 0x8800 : 0x4842;
    case kCommandRedo:
      return CanRedo(editor) ? 0x8800 : 0x4845;
    case 1102:
      return selected == 0 ? 0x4032 : 0x8000;
    case 1103:
      // For text, asking whether the format is there is enough and needs no opened clipboard;
      // looking for a definition has to open it.
      if (edit != 0) return IsClipboardFormatAvailable(kClipboardUnicodeText) ? 0x8000 : 0x401E;
      return clipboardHoldsDefinition() ? 0x8000 : 0x4044;
    case 1105:
      if (edit != 0) return editSelectionEmpty(edit) ? 0x481A : 0x8800;
      return selected == 0 ? 0x4432 : selected == 1 ? 0x8800 : 0x8400;
    case 1107:
      if (edit != 0) return editSelectionEmpty(edit) ? 0x401A : 0x8000;
      return 0x8000;
    case 40076:
      return IsAppearanceOnClipboard() != 0 ? 0x8000 : 0x403C;
    case 1156:
    case 1157:
      return selected == 0 ? 0x4032 : selected == 1 ? 0x8000 : 0x4033;
    case 40077:
      return selected <= 1 ? 0x8000 : 0x4033;
    case 40088:
      if (selected == 0) return 0x4032;
      if (selected > 1) return 0x4033;
      // Needs exactly one selected object, and the current object must be a merge block.
      return editor->currentObject != nullptr && editor->currentObject->kind() == kKindMerge
                 ? 0x8000
                 : 0x4071;
    case kCommandInsertField:
      return CanInsertField(editor) ? 0x8000 : 0x4037;
    case 1136:
      return checked(editor->pageHeadingRows > 0);
    case 40080:
      return checked(editor->continuationHeadingRows > 0);
    case 40082:
      return checked(editor->continuationFootingRows > 0);
    case 40081:
      return checked(editor->pageFootingRows > 0);
    case 1152:
      return byMode(editor->mode, 0x8800, 0x8400, 0x4860, 0x4860, 0x8400);
    case 1153:
      return byMode(editor->mode, 0x8800, 0x4400, 0x4860, 0x8800, 0x4400);
    case 1158:
      return editor->mode == EditMode::kEdit ? 0x8800 : 0x8400;
    case 1170:
      if (editor->formatFile == nullptr) return 0x403A;
      return (editor->flags & kEditorChangedSinceApply) != 0 ? 0x8000 : 0x403B;
    case 1173:
    case 1174:
    case 1175:
    case 1176:
    case 1177: {
      static constexpr int32_t kZooms[5] = {50, 66, 100, 150, 200};
      // The five commands are consecutive and index the table in order: 1175 - 1173 = 2 gives 100
      // per cent. A zoom outside the table leaves all five unchecked.
      return checked(editor->zoom == kZooms[command - 1173]);
    }
    case kCommandPrintableArea:
      return checked((editor->canvasFlags & kCanvasShowPrintableArea) != 0);
    case 1191:
    case 1193:
      return 0x8000;
    case 1192:
    case 1194:
      // A format that already has a name, or a duplicate, is refused first; the mode is looked at
      // only for an unnamed one.
      if (!editor->formatName.empty() || editor->mode == EditMode::kDuplicate) return 0x4038;
      return editor->mode == EditMode::kEdit || editor->mode == EditMode::kNewFormat ? 0x8000
                                                                                     : 0x4060;
    default:
      return 0;
  }
}

// Swaps the one Insert popup in the menu bar: 0 for fields, 1 for merge fields, any other index
// for neither. Asking for the shown one does nothing, which spares the bar a redraw.
void ShowInsertMenu(int index) {
  DesignerResources& r = g_resources;
  if (index == r.shownInsert || r.menu == nullptr || r.insertPosition < 0) return;
  // A maximised child's system menu has no place in this platform's menu
  // bars, so the popup's place does not move with it: the shown popup is
  // found by its handle, and the other one goes where it stood.
  if (r.shownInsert >= 0) {
    for (int i = GetMenuItemCount(r.menu) - 1; i >= 0; --i) {
      if (GetSubMenu(r.menu, i) != r.insertPopups[r.shownInsert]) continue;
      // Removing detaches the popup without destroying it, so it can be inserted again later.
      RemoveMenu(r.menu, static_cast<uint32_t>(i), kMfByPosition);
      break;
    }
  }
  // Set before the next check, so that an early return leaves the state agreeing with the menu
  // bar.
  r.shownInsert = -1;
  if (index < 0 || index > 1 || r.insertPopups[index] == nullptr) return;
  InsertMenuW(r.menu, static_cast<uint32_t>(r.insertPosition), kMfByPosition | kMfPopup,
              reinterpret_cast<uintptr_t>(r.insertPopups[index]), r.insertTitle);
  r.shownInsert = index;
  // The bar is redrawn only if the frame is displaying this menu; another child's menu may be up
  // at the moment.
  if (const WindowHandle frame = GetFrameMainWindow(); frame != 0 && GetMenu(frame) == r.menu)
    DrawMenuBar(frame);
}

int ShownInsertMenu() { return g_resources.shownInsert; }

const DesignerResources& SharedDesignerResources() { return g_resources; }

// Only the first user loads anything. Each call needs one ReleaseDesignerResources, which onCreate
// and onDestroy provide. The menu is tested separately, because it may still be there from earlier
// windows.
void AcquireDesignerResources() {
  DesignerResources& r = g_resources;
  if (r.useCount++ > 0) return;
  InitUiLibrary();
  r.bitmap = LoadBitmap(ClientResources(), kDesignerBitmap);
  GetCheckMarkBitmap(&r.checkMark);
  makeBrushes(&r);
  if (r.menu == nullptr) {
    r.menu = LoadUiMenu(ResourceId(kDesignerMenu), static_cast<int>(kDesignerContext));
    if (r.menu != nullptr) {
      Parts().prepareMenu(r.menu);
      takeMenuApart(&r);
    }
  }
}

void ReleaseDesignerResources() {
  DesignerResources& r = g_resources;
  // The test for 0 keeps a surplus call from wrapping the count. The menu is left alone here,
  // since the frame may still display it; DestroyDesignerMenus frees it.
  if (r.useCount == 0 || --r.useCount > 0) return;
  if (r.bitmap != 0) DeleteObject(r.bitmap);
  r.bitmap = 0;
  freeBrushes(&r);
  TermUiLibrary();
}

KeyboardMap* DesignerKeys(bool inPlace) { return inPlace ? &inPlaceKeys() : &normalKeys(); }

// Where nothing is stored the default of 1 applies, so the area is shown.
bool ReadShowPrintableArea() { return GetRegistryDword(kSettingsKey, kSettingName, 1) != 0; }

void WriteShowPrintableArea(bool on) {
  SetRegistryDword(kSettingsKey, kSettingName, on ? 1 : 0, 1);
}

// With storing false, the setting is copied into the editor's flag, and the registry is read only
// the first time. With storing true, the flag becomes the setting, and the registry is written
// only on a difference: a shown outline with a cached 0 writes 1, with a cached 1 nothing.
bool SyncShowPrintableArea(FormatEditor* editor, bool storing) {
  const bool shown = (editor->canvasFlags & kCanvasShowPrintableArea) != 0;
  if (!storing) {
    if (g_showPrintableArea < 0) g_showPrintableArea = ReadShowPrintableArea() ? 1 : 0;
    if (g_showPrintableArea != 0)
      editor->canvasFlags |= kCanvasShowPrintableArea;
    else
      editor->canvasFlags &= ~kCanvasShowPrintableArea;
  } else if ((shown ? 1 : 0) != g_showPrintableArea) {
    g_showPrintableArea = shown ? 1 : 0;
    WriteShowPrintableArea(shown);
  }
  return g_showPrintableArea != 0;
}

// Makes the next loading sync read the registry again instead of using the cached value.
void ForgetShowPrintableArea() { g_showPrintableArea = -1; }

namespace {

// Adapts the services interface to the functions above, so that callers need not know the
// designer's own types.
class InstalledDesigner final : public DesignerServices {
 public:
  WindowHandle openFormatEditor(uint32_t origin, formats::Format* format, FontSet* fontSet,
                                int mode, const PrintSpecification* printerSettings) override {
    // The mode arrives as a plain number and is checked before it is cast to the enumeration;
    // anything outside 0 to 3 opens no window.
    if (mode < 0 || mode > 3) return 0;
    return OpenFormatEditor(origin, format, fontSet, static_cast<EditMode>(mode), printerSettings);
  }
  WindowHandle openNewFormatEditor(uint32_t origin, formats::Format* templateFormat,
                                   FontSet* fontSet) override {
    return OpenNewFormatEditor(origin, templateFormat, fontSet);
  }
  int registerFormatDesignerClasses() override { return RegisterDesignerClasses(); }
  void freeFormatDesignerMenus(WindowHandle frame) override { DestroyDesignerMenus(frame); }
};

}  // namespace

void InstallDesignerServices() {
  // Static, because its address is handed over and has to stay valid after this function returns.
  static InstalledDesigner designer;
  InstallNeighbour<DesignerServices>(&designer);
}

}  // namespace norvane::designer
