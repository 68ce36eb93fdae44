#pragma once
// Message numbers, styles, notification codes and small structures of the
// user-interface layer, with the values that stored data, templates and
// resource files carry. The platform's own basic messages (create, destroy,
// timer, user, registered) are in Platform/core/WindowMessages.h.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// What kMsgGetMinMaxInfo fills in: sizes of the window (not only its client
// area) in pixels.
struct MinMaxInfo {
  Point reserved;
  Point maxSize;
  Point maxPosition;
  Point minTrackSize;
  Point maxTrackSize;
};

inline constexpr uint32_t LowWord(uintptr_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
inline constexpr uint32_t HighWord(uintptr_t v) {
  return static_cast<uint32_t>((v >> 16) & 0xFFFF);
}
inline constexpr WParam MakeWParam(uint32_t low, uint32_t high) {
  return static_cast<WParam>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// Window messages.
inline constexpr uint32_t kMsgMove = 0x0003;
inline constexpr uint32_t kMsgSize = 0x0005;
// Asked of a top-level window before it is sized or shown (lParam:
// MinMaxInfo*, filled with the defaults): sizes below minTrackSize are
// refused, by the window manager's drags too.
inline constexpr uint32_t kMsgGetMinMaxInfo = 0x0024;
// kMsgSize's wParam: how the window stands after the change.
inline constexpr uintptr_t kSizeRestored = 0;
inline constexpr uintptr_t kSizeMinimized = 1;
inline constexpr uintptr_t kSizeMaximized = 2;
// Sent to a top-level window that becomes the active window (wParam
// kWaActive) or stops being it (kWaInactive).
inline constexpr uint32_t kMsgActivate = 0x0006;
inline constexpr WParam kWaInactive = 0;
inline constexpr WParam kWaActive = 1;
// Sent to every top-level window of the program when the program becomes
// the active one (wParam 1) or another program does (wParam 0).
inline constexpr uint32_t kMsgActivateApp = 0x001C;
inline constexpr uint32_t kMsgSetFocus = 0x0007;
// Sent to the window holding the mouse when a modal dialog or message box
// takes it: a drag in progress ends without effect.
inline constexpr uint32_t kMsgCancelMode = 0x001F;
inline constexpr uint32_t kMsgKillFocus = 0x0008;
inline constexpr uint32_t kMsgEnable = 0x000A;
inline constexpr uint32_t kMsgSetText = 0x000C;  // lParam: const char16_t*
inline constexpr uint32_t kMsgGetText = 0x000D;  // wParam: capacity, lParam: char16_t*
inline constexpr uint32_t kMsgGetTextLength = 0x000E;
inline constexpr uint32_t kMsgPaint = 0x000F;
inline constexpr uint32_t kMsgEraseBackground = 0x0014;
inline constexpr uint32_t kMsgShowWindow = 0x0018;
// A window's shortcut menu is asked for: wParam the window, lParam the
// screen point, (-1, -1) when the keyboard asked (Shift+F10, the menu key).
// The default handling hands a child's request to its parent.
inline constexpr uint32_t kMsgContextMenu = 0x007B;
inline constexpr uint32_t kMsgDrawItem = 0x002B;
inline constexpr uint32_t kMsgMeasureItem = 0x002C;
inline constexpr uint32_t kMsgSetFont = 0x0030;
inline constexpr uint32_t kMsgGetFont = 0x0031;
// wParam: the control (lParam's low word 1) or 0 next / 1 previous tab stop.
inline constexpr uint32_t kMsgNextDlgCtl = 0x0028;
inline constexpr uint32_t kMsgNotify = 0x004E;
inline constexpr uint32_t kMsgHelp = 0x0053;
inline constexpr uint32_t kMsgGetDlgCode = 0x0087;
inline constexpr uint32_t kMsgKeyDown = 0x0100;
inline constexpr uint32_t kMsgKeyUp = 0x0101;
inline constexpr uint32_t kMsgChar = 0x0102;
inline constexpr uint32_t kMsgSysKeyDown = 0x0104;
inline constexpr uint32_t kMsgSysKeyUp = 0x0105;
inline constexpr uint32_t kMsgSysChar = 0x0106;
// A character as a code point (above U+FFFF in one message); wParam
// kUnicodeNoChar asks whether the window takes the message (answer 1).
inline constexpr uint32_t kMsgUniChar = 0x0109;
inline constexpr uint32_t kUnicodeNoChar = 0xFFFF;
inline constexpr uint32_t kMsgKeyFirst = 0x0100;
inline constexpr uint32_t kMsgKeyLast = 0x0109;
inline constexpr uint32_t kMsgInitDialog = 0x0110;
inline constexpr uint32_t kMsgCommand = 0x0111;
inline constexpr uint32_t kMsgSysCommand = 0x0112;
inline constexpr uint32_t kMsgCtlColorEdit = 0x0133;
inline constexpr uint32_t kMsgCtlColorListBox = 0x0134;
inline constexpr uint32_t kMsgCtlColorButton = 0x0135;
inline constexpr uint32_t kMsgCtlColorDialog = 0x0136;
inline constexpr uint32_t kMsgCtlColorScrollBar = 0x0137;
inline constexpr uint32_t kMsgCtlColorStatic = 0x0138;
inline constexpr uint32_t kMsgMouseMove = 0x0200;
inline constexpr uint32_t kMsgLButtonDown = 0x0201;
inline constexpr uint32_t kMsgLButtonUp = 0x0202;
inline constexpr uint32_t kMsgLButtonDoubleClick = 0x0203;
inline constexpr uint32_t kMsgRButtonDown = 0x0204;
inline constexpr uint32_t kMsgRButtonUp = 0x0205;
inline constexpr uint32_t kMsgRButtonDoubleClick = 0x0206;
inline constexpr uint32_t kMsgMButtonDown = 0x0207;
inline constexpr uint32_t kMsgMButtonUp = 0x0208;
inline constexpr uint32_t kMsgMButtonDoubleClick = 0x0209;
inline constexpr uint32_t kMsgMouseWheel = 0x020A;
inline constexpr uint32_t kMsgMouseFirst = 0x0200;
inline constexpr uint32_t kMsgSetRedraw = 0x000B;
inline constexpr uint32_t kMsgSetCursor = 0x0020;
inline constexpr uint32_t kMsgNcHitTest = 0x0084;  // lParam: screen x, y; result kHt*
inline constexpr uint32_t kMsgNcPaint = 0x0085;
inline constexpr uint32_t kMsgNcMouseMove = 0x00A0;
inline constexpr uint32_t kMsgNcLButtonDown = 0x00A1;
inline constexpr uint32_t kMsgNcLButtonDoubleClick = 0x00A3;
inline constexpr uint32_t kMsgNcMButtonDoubleClick = 0x00A9;
inline constexpr uint32_t kMsgMdiGetActive = 0x0229;
// Sent to the window under a button press that would activate it (its
// top-level window is not the active one, or its MDI child is not the
// client's active child). wParam: the top-level window; lParam: the hit-test
// code in the low word, the button message in the high word. The answer
// says whether the press activates and whether it is eaten (never queued);
// a child's default passes the question to its parent first.
inline constexpr uint32_t kMsgMouseActivate = 0x0021;
inline constexpr LResult kMaActivate = 1;
inline constexpr LResult kMaActivateAndEat = 2;
inline constexpr LResult kMaNoActivate = 3;
inline constexpr LResult kMaNoActivateAndEat = 4;
inline constexpr LResult kHtNowhere = 0;
inline constexpr LResult kHtClient = 1;
inline constexpr LResult kHtMenu = 5;
// The point belongs to the window beneath: mouse input over a child that
// answers this goes to its parent, in the parent's coordinates.
inline constexpr LResult kHtTransparent = -1;
inline constexpr uint32_t kMsgMouseLast = 0x020E;
// Dialog messages.
inline constexpr uint32_t kMsgDmGetDefId = 0x0400;
inline constexpr uint32_t kMsgDmSetDefId = 0x0401;
inline constexpr uint32_t kDcHasDefId = 0x534B;

// Window styles.
inline constexpr uint32_t kWsOverlapped = 0x00000000;
inline constexpr uint32_t kWsPopup = 0x80000000;
inline constexpr uint32_t kWsChild = 0x40000000;
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsDisabled = 0x08000000;
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsBorder = 0x00800000;
inline constexpr uint32_t kWsSysMenu = 0x00080000;
inline constexpr uint32_t kWsThickFrame = 0x00040000;  // a top-level window's sizing border
inline constexpr uint32_t kWsVScroll = 0x00200000;
inline constexpr uint32_t kWsHScroll = 0x00100000;
inline constexpr uint32_t kWsGroup = 0x00020000;
inline constexpr uint32_t kWsTabStop = 0x00010000;
// A top-level window's title-bar boxes (the bits of kWsGroup, kWsTabStop).
inline constexpr uint32_t kWsMinimizeBox = 0x00020000;
inline constexpr uint32_t kWsMaximizeBox = 0x00010000;
inline constexpr uint32_t kWsExControlParent = 0x00010000;
inline constexpr uint32_t kWsExTopmost = 0x00000008;      // above every other window
inline constexpr uint32_t kWsExTransparent = 0x00000020;  // the mouse goes through it
inline constexpr uint32_t kWsExToolWindow = 0x00000080;   // no task-bar entry, no shadow
// See-through where nothing is painted: each paint starts from a clear
// background, and what is drawn keeps its alpha.
inline constexpr uint32_t kWsExLayered = 0x00080000;

// Dialog styles.
inline constexpr uint32_t kDsFixedSys = 0x08;
inline constexpr uint32_t kDsSetFont = 0x40;
inline constexpr uint32_t kDsModalFrame = 0x80;
inline constexpr uint32_t kDsCenter = 0x0800;
inline constexpr uint32_t kDsControl = 0x0400;

// Button styles, codes and messages.
inline constexpr uint32_t kBsPushButton = 0x0;
inline constexpr uint32_t kBsDefPushButton = 0x1;
inline constexpr uint32_t kBsCheckBox = 0x2;
inline constexpr uint32_t kBsAutoCheckBox = 0x3;
inline constexpr uint32_t kBsRadioButton = 0x4;
inline constexpr uint32_t kBs3State = 0x5;
inline constexpr uint32_t kBsAuto3State = 0x6;
inline constexpr uint32_t kBsGroupBox = 0x7;
inline constexpr uint32_t kBsAutoRadioButton = 0x9;
inline constexpr uint32_t kBsOwnerDraw = 0xB;
inline constexpr uint32_t kBsTypeMask = 0xF;
inline constexpr uint32_t kBsLeft = 0x0100;
inline constexpr uint32_t kBsRight = 0x0200;
inline constexpr uint32_t kBsCenter = 0x0300;
inline constexpr uint32_t kBsTop = 0x0400;
inline constexpr uint32_t kBsBottom = 0x0800;
inline constexpr uint32_t kBsVCenter = 0x0C00;
inline constexpr uint32_t kBsMultiline = 0x2000;
// A check box drawn as a push button that stays pressed while checked.
inline constexpr uint32_t kBsPushLike = 0x1000;
inline constexpr uint32_t kBnClicked = 0;
inline constexpr uint32_t kBmGetCheck = 0x00F0;
inline constexpr uint32_t kBmSetCheck = 0x00F1;
inline constexpr uint32_t kBmGetState = 0x00F2;
inline constexpr uint32_t kBmSetState = 0x00F3;
inline constexpr uint32_t kBmSetStyle = 0x00F4;
inline constexpr uint32_t kBmClick = 0x00F5;

// Edit styles, codes and messages.
inline constexpr uint32_t kEsLeft = 0x0000;
inline constexpr uint32_t kEsCenter = 0x0001;
inline constexpr uint32_t kEsRight = 0x0002;
inline constexpr uint32_t kEsMultiline = 0x0004;
// A multi-line edit with either of these and without kWsBorder or scroll
// bars is bare (no frame, no bars); with kEsAutoHScroll its lines do not
// wrap and it scrolls sideways, without it they wrap at its width.
inline constexpr uint32_t kEsAutoVScroll = 0x0040;
inline constexpr uint32_t kEsAutoHScroll = 0x0080;
inline constexpr uint32_t kEsPassword = 0x0020;
inline constexpr uint32_t kEsReadOnly = 0x0800;
inline constexpr uint32_t kEsWantReturn = 0x1000;
inline constexpr uint32_t kEnSetFocus = 0x0100;
inline constexpr uint32_t kEnKillFocus = 0x0200;
inline constexpr uint32_t kEnChange = 0x0300;
// wParam, lParam: uint32_t* for the start and the end (either may be null);
// the result packs both in 16 bits each.
inline constexpr uint32_t kEmGetSel = 0x00B0;
inline constexpr uint32_t kEmSetSel = 0x00B1;
inline constexpr uint32_t kEmLimitText = 0x00C5;
inline constexpr uint32_t kEmSetReadOnly = 0x00CF;
inline constexpr uint32_t kEmGetRect = 0x00B2;  // lParam: Rect*, the format rectangle
inline constexpr uint32_t kEmGetLineCount = 0x00BA;
inline constexpr uint32_t kEmGetModify = 0x00B8;
inline constexpr uint32_t kEmSetModify = 0x00B9;   // wParam: the flag
inline constexpr uint32_t kEmReplaceSel = 0x00C2;  // lParam: const char16_t*
inline constexpr uint32_t kEmCanUndo = 0x00C6;
// wParam: a character's index (-1: the selection's start); its line as
// shown, counted from 0.
inline constexpr uint32_t kEmLineFromChar = 0x00C9;
// wParam: a line as shown (-1: the caret's); the index of its first
// character, -1 past the last line.
inline constexpr uint32_t kEmLineIndex = 0x00BB;
// Scrolls the caret into view.
inline constexpr uint32_t kEmScrollCaret = 0x00B7;
// wParam: a character's index; its top-left corner in the client area
// (x low, y high word), -1 past the end.
inline constexpr uint32_t kEmPosFromChar = 0x00D6;
// The clipboard and undo messages of edits.
inline constexpr uint32_t kMsgCut = 0x0300;
inline constexpr uint32_t kMsgCopy = 0x0301;
inline constexpr uint32_t kMsgPaste = 0x0302;
inline constexpr uint32_t kMsgUndo = 0x0304;

// Static styles.
inline constexpr uint32_t kSsCenter = 0x01;
inline constexpr uint32_t kSsRight = 0x02;
// An icon static shows the icon given by kStmSetIcon (wParam: the icon)
// and takes its size.
inline constexpr uint32_t kSsIcon = 0x03;
inline constexpr uint32_t kStmSetIcon = 0x0170;
inline constexpr uint32_t kSsTypeMask = 0x1F;
inline constexpr uint32_t kSsNoPrefix = 0x80;

// List box codes and messages.
inline constexpr uint32_t kLbnSelChange = 1;
inline constexpr uint32_t kLbnDoubleClick = 2;
// A list box that tells its parent of the user's selections, double clicks
// and the focus (the codes below are sent only with this style).
inline constexpr uint32_t kLbsNotify = 0x0001;
inline constexpr uint32_t kLbnSetFocus = 4;
inline constexpr uint32_t kLbnKillFocus = 5;
inline constexpr uint32_t kLbAddString = 0x0180;
inline constexpr uint32_t kLbDeleteString = 0x0182;
inline constexpr uint32_t kLbResetContent = 0x0184;
inline constexpr uint32_t kLbSetCurSel = 0x0186;
inline constexpr uint32_t kLbGetCurSel = 0x0188;
inline constexpr uint32_t kLbGetCount = 0x018B;
inline constexpr uint32_t kLbFindStringExact = 0x01A2;  // wParam: index to search after, -1 all
inline constexpr LResult kLbErr = -1;
// Multi-select list boxes and item data.
inline constexpr uint32_t kLbsMultipleSel = 0x0008;
inline constexpr uint32_t kLbsExtendedSel = 0x0800;
inline constexpr uint32_t kLbSetSel = 0x0185;  // wParam: select, lParam: index (-1 all)
inline constexpr uint32_t kLbGetSel = 0x0187;  // wParam: index; > 0 when selected
inline constexpr uint32_t kLbGetTopIndex = 0x018E;
inline constexpr uint32_t kLbSetTopIndex = 0x0197;  // wParam: the entry to show at the top
inline constexpr uint32_t kLbGetSelCount = 0x0190;
inline constexpr uint32_t kLbGetSelItems = 0x0191;  // wParam: room, lParam: int*; the count
inline constexpr uint32_t kLbGetItemRect = 0x0198;  // wParam: index, lParam: Rect*, client
inline constexpr uint32_t kLbGetItemData = 0x0199;
inline constexpr uint32_t kLbSetItemData = 0x019A;  // wParam: index, lParam: the data
inline constexpr uint32_t kLbGetItemHeight = 0x01A1;
// wParam: index, lParam: a buffer of kLbGetTextLen + 1 characters; the
// length copied, kLbErr for no such entry.
inline constexpr uint32_t kLbGetText = 0x0189;
inline constexpr uint32_t kLbGetTextLen = 0x018A;
// wParam: the count, lParam: int[] in dialog units (kept for the owner;
// the entries show tabs as Qt draws them).
inline constexpr uint32_t kLbSetTabStops = 0x0192;
inline constexpr uint32_t kLbGetHorizontalExtent = 0x0193;
inline constexpr uint32_t kLbSetHorizontalExtent = 0x0194;  // wParam: pixels
// A list box that keeps its entries in order (case ignored; an
// owner-drawn one without strings asks its parent, kMsgCompareItem).
inline constexpr uint32_t kLbsSort = 0x0002;
// A list box whose parent draws its rows, all of one height
// (kMsgMeasureItem, kMsgDrawItem with kOdtListBox); with kLbsHasStrings
// the entries keep their texts.
inline constexpr uint32_t kLbsOwnerDrawFixed = 0x0010;
// Rows of their own heights: the parent is asked each entry's height once,
// when it is added.
inline constexpr uint32_t kLbsOwnerDrawVariable = 0x0020;
inline constexpr uint32_t kLbsHasStrings = 0x0040;

// Combo box codes and messages.
// The kind in the low two bits: 1 simple (its list always shown under its
// edit; the one kind that tells kCbnDoubleClick), 2 drop-down, 3
// drop-down list.
inline constexpr uint32_t kCbsSimple = 0x0001;
inline constexpr uint32_t kCbsDropDown = 0x0002;
inline constexpr uint32_t kCbsDropDownList = 0x0003;
// A combo box whose parent draws the entries of its list, all of one
// height (kMsgMeasureItem, kMsgDrawItem with kOdtComboBox), and, for a
// drop-down list, the chosen entry in the shut box (kOdsComboBoxEdit);
// variable: each entry of its own height, asked once when it is added.
// Without kCbsHasStrings the entries are their data.
inline constexpr uint32_t kCbsOwnerDrawFixed = 0x0010;
inline constexpr uint32_t kCbsOwnerDrawVariable = 0x0020;
inline constexpr uint32_t kCbsSort = 0x0100;
inline constexpr uint32_t kCbsHasStrings = 0x0200;
// A combo box whose edit turns what is typed into capitals.
inline constexpr uint32_t kCbsUpperCase = 0x2000;
inline constexpr uint32_t kCbnSelChange = 1;
inline constexpr uint32_t kCbnEditChange = 5;
// The list dropped down; closed up, after one of: an entry chosen (ok) or
// none (cancel: Escape, a click elsewhere).
inline constexpr uint32_t kCbnDropDown = 7;
inline constexpr uint32_t kCbnCloseUp = 8;
inline constexpr uint32_t kCbnSelEndOk = 9;
inline constexpr uint32_t kCbnSelEndCancel = 10;
inline constexpr uint32_t kCbAddString = 0x0143;
inline constexpr uint32_t kCbDeleteString = 0x0144;
inline constexpr uint32_t kCbGetCount = 0x0146;
inline constexpr uint32_t kCbGetCurSel = 0x0147;
inline constexpr uint32_t kCbResetContent = 0x014B;
inline constexpr uint32_t kCbSetCurSel = 0x014E;
inline constexpr uint32_t kCbShowDropDown = 0x014F;           // wParam: open (1) or close (0)
inline constexpr uint32_t kCbGetDroppedControlRect = 0x0152;  // lParam: Rect*, screen
inline constexpr uint32_t kCbGetDroppedState = 0x0157;
inline constexpr uint32_t kCbFindStringExact = 0x0158;  // wParam: index to search after, -1 all
inline constexpr LResult kCbErr = -1;
inline constexpr uint32_t kCbnDoubleClick = 2;
inline constexpr uint32_t kCbnSetFocus = 3;
inline constexpr uint32_t kCbnKillFocus = 4;
inline constexpr uint32_t kCbLimitText = 0x0141;  // wParam: characters, 0 no limit
// wParam: index to search after (-1 all), lParam: text; selects the first
// entry that begins with the text (case ignored); its index or kCbErr.
inline constexpr uint32_t kCbSelectString = 0x014D;
inline constexpr uint32_t kCbGetHorizontalExtent = 0x015D;
inline constexpr uint32_t kCbSetHorizontalExtent = 0x015E;  // wParam: pixels
// Entries by index: wParam the index (-1 for kCbInsertString: the end),
// lParam the text or the data; kCbGetLbText copies into lParam (a buffer
// of kCbGetLbTextLen + 1 characters) and returns the length.
inline constexpr uint32_t kCbGetLbText = 0x0148;
inline constexpr uint32_t kCbGetLbTextLen = 0x0149;
inline constexpr uint32_t kCbInsertString = 0x014A;
inline constexpr uint32_t kCbGetItemData = 0x0150;
inline constexpr uint32_t kCbSetItemData = 0x0151;

// Scroll bar controls: kMsgHScroll / kMsgVScroll go to the parent with the
// scroll code in wParam's low word (the thumb position in its high word
// for kSbThumbPosition and kSbThumbTrack) and the bar in lParam.
inline constexpr uint32_t kMsgHScroll = 0x0114;
inline constexpr uint32_t kMsgVScroll = 0x0115;
inline constexpr uint32_t kSbLineLeft = 0;
inline constexpr uint32_t kSbLineRight = 1;
inline constexpr uint32_t kSbPageLeft = 2;
inline constexpr uint32_t kSbPageRight = 3;
inline constexpr uint32_t kSbThumbPosition = 4;
inline constexpr uint32_t kSbThumbTrack = 5;
inline constexpr uint32_t kSbLeft = 6;
inline constexpr uint32_t kSbRight = 7;
inline constexpr uint32_t kSbEndScroll = 8;
inline constexpr uint32_t kSbmSetPos = 0x00E0;  // wParam: position; the old one
inline constexpr uint32_t kSbmGetPos = 0x00E1;
inline constexpr uint32_t kSbmSetRange = 0x00E2;  // wParam: minimum, lParam: maximum

// List view messages, item fields and states (UTF-16 texts only).
inline constexpr uint32_t kLvmGetItemCount = 0x1004;
inline constexpr uint32_t kLvmDeleteItem = 0x1008;  // wParam: index
inline constexpr uint32_t kLvmDeleteAllItems = 0x1009;
inline constexpr uint32_t kLvmEnsureVisible = 0x1013;  // wParam: index, lParam: partial ok
inline constexpr uint32_t kLvmSetItemState =
    0x102B;  // wParam: index (-1 all), lParam: ListViewItem*
inline constexpr uint32_t kLvmGetItemState = 0x102C;  // wParam: index, lParam: state mask
inline constexpr uint32_t kLvmGetItem = 0x104B;       // lParam: ListViewItem*; 1 or 0
inline constexpr uint32_t kLvmSetItem = 0x104C;       // lParam: ListViewItem*; 1 or 0
inline constexpr uint32_t kLvmInsertItem = 0x104D;    // lParam: ListViewItem*; index or -1
// wParam: index, lParam: ListViewItem* (subItem, text, textMax); the
// characters copied (cut to textMax - 1 and terminated).
inline constexpr uint32_t kLvmGetItemText = 0x1073;
inline constexpr uint32_t kLvmSetItemText = 0x1074;
inline constexpr uint32_t kLvifText = 0x0001;
inline constexpr uint32_t kLvifParam = 0x0004;
inline constexpr uint32_t kLvifState = 0x0008;
inline constexpr uint32_t kLvisFocused = 0x0001;
inline constexpr uint32_t kLvisSelected = 0x0002;
// Report-view columns: kLvmInsertColumn wParam the index (past the end:
// appended), lParam a ListViewColumn; the new index or -1. Widths in
// pixels; kLvmGetColumnWidth wParam the index (0 for no such column).
inline constexpr uint32_t kLvmGetColumnWidth = 0x101D;
inline constexpr uint32_t kLvmSetColumnWidth = 0x101E;  // wParam: index, lParam: width
inline constexpr uint32_t kLvmInsertColumn = 0x1061;
// wParam: index, lParam: ListViewColumn (its text, and its width when
// above 0); 1 or 0.
inline constexpr uint32_t kLvmSetColumn = 0x1060;
// A report view with kLvsOwnerDrawFixed has rows of the height its parent
// gives (kMsgMeasureItem) and has each whole row drawn by the parent
// (kMsgDrawItem with kOdtListView, the row's rectangle across every
// column); the parent reads the columns' widths to lay the row out.
inline constexpr uint32_t kLvsOwnerDrawFixed = 0x0400;
// The height of a report view's column headings (0 without them).
inline constexpr uint32_t kLvmGetHeaderHeight = 0x10F0;

// Spin (up-down) controls: a pair of arrows that step a position within
// its range; each step tells the parent with kMsgVScroll (kMsgHScroll
// with kUdsHorz), kSbThumbPosition and the new position in wParam's high
// word, the control in lParam. With kUdsSetBuddyInt its buddy (the
// sibling whose id is one below its own) shows the position as a number.
inline constexpr uint32_t kUdsSetBuddyInt = 0x0002;
inline constexpr uint32_t kUdsHorz = 0x0040;
inline constexpr uint32_t kUdmSetRange32 = 0x046F;  // wParam: lowest, lParam: highest
inline constexpr uint32_t kUdmGetRange32 = 0x0470;  // wParam, lParam: int* (may be null)
inline constexpr uint32_t kUdmSetPos32 = 0x0471;    // lParam: position; the old one
inline constexpr uint32_t kUdmGetPos32 = 0x0472;
// Notifications of a list view (kMsgNotify to its parent, lParam a
// NmListView): a double-click on an item, a change of the selection and a
// click on a column's header.
inline constexpr uint32_t kNmDoubleClick = static_cast<uint32_t>(-3);
inline constexpr uint32_t kLvnItemChanged = static_cast<uint32_t>(-101);
inline constexpr uint32_t kLvnColumnClick = static_cast<uint32_t>(-108);
struct ListViewColumn {
  int width = 0;
  const char16_t* text = nullptr;
};
struct ListViewItem {
  uint32_t mask = 0;
  int item = 0;
  int subItem = 0;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  char16_t* text = nullptr;
  int textMax = 0;
  int image = 0;
  LParam data = 0;
};

// What a control wants of the dialog manager (kMsgGetDlgCode).
inline constexpr LResult kDlgcWantArrows = 0x0001;
inline constexpr LResult kDlgcWantTab = 0x0002;
inline constexpr LResult kDlgcWantAllKeys = 0x0004;
inline constexpr LResult kDlgcHasSetSel = 0x0008;
inline constexpr LResult kDlgcDefPushButton = 0x0010;
inline constexpr LResult kDlgcUndefPushButton = 0x0020;
inline constexpr LResult kDlgcRadioButton = 0x0040;
inline constexpr LResult kDlgcWantChars = 0x0080;
inline constexpr LResult kDlgcStatic = 0x0100;
inline constexpr LResult kDlgcButton = 0x2000;

// Dialog and message box results.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdHelp = 9;
inline constexpr int kIdTryAgain = 10;
inline constexpr int kIdContinue = 11;

// The header of kMsgNotify's lParam.
struct NotifyHeader {
  WindowHandle from = 0;
  uintptr_t id = 0;
  uint32_t code = 0;
};
// What a list view's notifications point to.
struct NmListView {
  NotifyHeader header;
  int item = -1;     // the item clicked, -1 for none
  int subItem = -1;  // the column clicked
};

// What kMsgHelp's lParam points to, and the help callback of a message box.
struct HelpInfo {
  uint32_t size = sizeof(HelpInfo);
  int contextType = 1;  // 1: a window (control), 2: a menu
  int controlId = 0;
  WindowHandle item = 0;
  uintptr_t contextId = 0;
  Point mouse;
};

// What kMsgDrawItem's lParam points to (owner-drawn controls and menu
// entries: for kOdtMenu the owner is the window that tracks the menu).
inline constexpr uint32_t kOdtMenu = 1;
inline constexpr uint32_t kOdtButton = 4;
inline constexpr uint32_t kOdaDrawEntire = 1;
inline constexpr uint32_t kOdaSelect = 2;
inline constexpr uint32_t kOdaFocus = 4;
inline constexpr uint32_t kOdsSelected = 0x01;
inline constexpr uint32_t kOdsGrayed = 0x02;
inline constexpr uint32_t kOdsDisabled = 0x04;
inline constexpr uint32_t kOdsFocus = 0x10;
// The chosen entry drawn in the shut box of a drop-down list.
inline constexpr uint32_t kOdsComboBoxEdit = 0x1000;
struct DrawItemInfo {
  uint32_t controlType = 0;
  uint32_t controlId = 0;
  uint32_t itemId = 0;
  uint32_t itemAction = 0;
  uint32_t itemState = 0;
  WindowHandle item = 0;
  uint32_t dc = 0;  // a DcHandle (DeviceContext.h)
  Rect area;
  uintptr_t itemData = 0;
};

// What kMsgMeasureItem's lParam points to: the owner fills width and
// height.
struct MeasureItemInfo {
  uint32_t controlType = 0;
  uint32_t controlId = 0;
  uint32_t itemId = 0;
  int width = 0;
  int height = 0;
  uintptr_t itemData = 0;
};

// What kMsgDeleteItem's lParam points to: an entry of an owner-drawn list
// box going (deleted, the list emptied or destroyed), with its data for the
// owner to free.
inline constexpr uint32_t kMsgDeleteItem = 0x002D;
struct DeleteItemInfo {
  uint32_t controlType = 0;
  uint32_t controlId = 0;
  uint32_t itemId = 0;
  WindowHandle item = 0;
  uintptr_t itemData = 0;
};

// What kMsgCompareItem's lParam points to: the owner of a sorted
// owner-drawn list orders two items (result negative, 0 or positive).
inline constexpr uint32_t kMsgCompareItem = 0x0039;
inline constexpr uint32_t kOdtListBox = 2;
inline constexpr uint32_t kOdtComboBox = 3;
inline constexpr uint32_t kOdtListView = 102;
struct CompareItemInfo {
  uint32_t controlType = 0;
  uint32_t controlId = 0;
  WindowHandle item = 0;
  uint32_t itemId1 = 0;
  uintptr_t itemData1 = 0;
  uint32_t itemId2 = 0;
  uintptr_t itemData2 = 0;
  uint32_t locale = 0;
};

// Tab control notifications and messages.
inline constexpr uint32_t kTcnSelChange = static_cast<uint32_t>(-551);
inline constexpr uint32_t kTcmGetCurSel = 0x130B;
inline constexpr uint32_t kTcmSetCurSel = 0x130C;
inline constexpr uint32_t kTcmGetItemCount = 0x1304;
inline constexpr uint32_t kTcmInsertItem = 0x133E;  // wParam: index, lParam: const TabItem*
inline constexpr uint32_t kTcifText = 0x0001;
struct TabItem {
  uint32_t mask = kTcifText;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  const char16_t* text = nullptr;
  int textMax = 0;
  int image = -1;
  LParam data = 0;
};

}  // namespace norvane
