#pragma once
// Internal state of the user-interface layer: what the layer keeps per window
// beside the platform's window record, the UI thread's host, captured input
// and the control factories. Not for use outside Platform/ui.
//
// REQUIRES: everything here is used on the UI thread only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"

class QComboBox;
class QDialog;
class QEvent;
class QTextEdit;

namespace norvane::ui_internal {

// Set while the layer makes a dialog's window: the next window made is
// dialog-typed whatever its class (and takes the flag back).
bool& MakingDialog();

struct UiWindowRecord {
  WindowHandle handle = 0;
  std::string className;  // as registered
  QPointer<QWidget> widget;
  // The sub-window frame around the widget of an MDI child (Mdi.h); null
  // for other windows. It stands for the window in moves, sizes, z-order
  // and showing.
  QPointer<QWidget> frame;
  // A top-level window's focused child while the window is disabled (a
  // modal dialog over it): Qt takes the focus from a disabled widget, and
  // the next activation would otherwise give it to the first control that
  // takes focus (the status line's Cancel) rather than to the one that had
  // it.
  QPointer<QWidget> focusWhileDisabled;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  uintptr_t id = 0;
  WindowHandle parent = 0;             // child windows: the parent; top-level: the owner
  std::vector<WindowHandle> children;  // creation order, which is tab order
  std::u16string text;
  intptr_t userData = 0;
  QImage backing;  // what paint and owner draw draw on
  // What the window must paint at its next kMsgPaint: what was invalidated,
  // shown or resized, and what a paint event exposed where the backing
  // image holds nothing yet. BeginPaint validates it.
  QRegion updateRegion;
  // Where the backing image holds what the window painted (BeginPaint's
  // areas since the image was made or grown).
  QRegion backingHeld;
  // While the window's own paint event runs: the area it puts on the
  // screen, so that drawing inside it asks for no second copy.
  QRegion showing;
  bool erasepending = true;
  QFont font;
  bool hasFont = false;
  uint32_t fontObject = 0;  // the font object of the last kMsgSetFont (a GdiHandle)
  // The class's icon, cursor and background brush (WindowClass), as they
  // were when the window was made.
  uint32_t classIcon = 0;
  uint32_t classCursor = 0;
  uint32_t classBackground = 0;
  // The client area's origin that the last kMsgMove reported (or that the
  // window was made with): in the parent's client coordinates for a child,
  // on the screen for a top-level window.
  QPoint origin;
  // The place the window has when neither minimised nor maximised, kept
  // before it is minimised or maximised (WindowPlacement.h), and the
  // minimised and maximised positions a placement gave, carried as given.
  QRect normalPlace;
  bool normalPlaceKnown = false;
  QPoint minimisedPosition{-1, -1};
  QPoint maximisedPosition{-1, -1};

  // Dialogs.
  bool isDialog = false;
  DialogProc dialogProc = nullptr;
  intptr_t dialogUser = 0;
  LResult messageResult = 0;
  bool ended = false;
  intptr_t result = 0;
  int baseUnitX = 8;
  int baseUnitY = 16;
  uint32_t defaultId = 0;
  WindowHandle lastFocus = 0;
};

// The widget property that names the window a widget stands for.
inline constexpr const char* kWindowHandleProperty = "norvaneWindow";
// Set on the widget of a top-level dialog without a sizing border: its
// size is fixed (the window manager offers neither resizing nor
// maximising), and only the program changes it.
inline constexpr const char* kFixedFrameProperty = "norvaneFixedFrame";
// Set (true) on a window's widget whose own Qt widgets take the keyboard
// and mouse directly, as Qt's file dialog does in its own event loop: the
// layer notes the key states but does not turn the input into messages.
inline constexpr const char* kQtInputProperty = "norvaneQtInput";

UiWindowRecord* Record(WindowHandle window);
// Adds area (clipped to the client area) to the window's update region:
// kMsgPaint paints it at the next turn of Qt's loop.
void InvalidateArea(UiWindowRecord& record, const QRegion& area);
// Puts what the backing image holds in area on the screen at the next turn
// of Qt's loop, without kMsgPaint: for drawing on the image outside a paint
// message (ReleaseDC, EndPaint, a scroll's move).
void ShowBacking(UiWindowRecord& record, const QRect& area);
// What erasing fills a window with: its palette's window colour, or
// nothing at all for a layered top-level window.
QColor BackgroundOf(const UiWindowRecord& record);
// Sends kMsgMove when the window's client area no longer lies where the
// last one said. Called for Qt's move events and after the layer moves it.
void NoteWindowMoved(WindowHandle window);
// Notes the window manager's frame of a shown top-level window for the
// windows of its kind not yet framed (GetWindowFrameRect).
void NoteWindowFrame(WindowHandle window);
// True while the user drags the MDI child's frame (its moves are told once,
// at the end; Mdi.h).
bool InUserFrameDrag(WindowHandle child);
// The widget under the pointer, which shows the cursor SetCursor sets.
void NotePointerOver(QWidget* widget);
// The icon of a window's class on a window frame (a top-level widget or an
// MDI child's sub-window frame); nothing for a class without one.
void ShowClassIcon(const UiWindowRecord& record, QWidget* frame);
// The top-level windows that window owns.
std::vector<WindowHandle> OwnedWindows(WindowHandle owner);
// Every top-level window of the layer, in the order they were made.
std::vector<WindowHandle> TopLevelWindows();
// The window a widget stands for, looking up through its parents within
// the same top-level widget; 0 when none.
WindowHandle WindowOfWidgetOrParents(const QWidget* widget);

// Makes the widget of a window of a class (built-in controls have their own
// widgets; other classes get a plain window widget).
using WidgetFactory =
    std::function<QWidget*(UiWindowRecord& record, const CreateInfo& info, QWidget* parent)>;
void RegisterWidgetFactory(const std::string& className, WidgetFactory factory);
void RegisterBuiltInControls();
void RegisterRichTextClass();
// The edit messages (selection, lines, replacing, undo, the clipboard) of
// an editable rich-text child; *handled false for others.
LResult RichEditMessage(QTextEdit* edit, uint32_t message, WParam wParam, LParam lParam,
                        bool* handled);
void RegisterDialogClass();

// The widget that stands for the window on screen: its MDI frame, else
// its own widget.
inline QWidget* OuterWidget(const UiWindowRecord& record) {
  return record.frame != nullptr ? record.frame.data() : record.widget.data();
}

// Places a window's outer widget. A top-level window is placed by the
// corner of its outer edge, the window manager's frame included, as a
// window made or moved to a point has its frame's corner there (a window at
// 0, 0 keeps its title bar on the screen); its size is its client's. A
// child is placed by its rectangle in its parent.
inline void PlaceOuter(QWidget* outer, const QRect& place) {
  if (outer->isWindow()) {
    if (outer->property(kFixedFrameProperty).toBool()) {
      outer->setFixedSize(place.size());
    } else {
      outer->resize(place.size());
    }
    outer->move(place.topLeft());
  } else {
    outer->setGeometry(place);
  }
}

// Where PlaceOuter put a window: for a top-level window the frame's corner
// with the client's size, so that placing it there again moves nothing.
inline QRect PlacedOuter(const QWidget* outer) {
  return outer->isWindow() ? QRect(outer->pos(), outer->size()) : outer->geometry();
}

// Keeps the window's place as its normal place while it is neither
// minimised nor maximised (before either happens to it).
inline void RememberNormalPlace(UiWindowRecord& record) {
  QWidget* outer = OuterWidget(record);
  if (outer == nullptr || outer->isMaximized() || outer->isMinimized()) return;
  record.normalPlace = PlacedOuter(outer);
  record.normalPlaceKnown = true;
}

// MDI clients (Mdi.cpp): a window made inside one becomes its child in a
// sub-window frame; a child going gives up its id and, when active, the
// activation.
bool IsMdiClient(const UiWindowRecord& record);
void AdoptMdiChild(UiWindowRecord& client, UiWindowRecord& child, const CreateInfo& info);
void MdiChildGone(UiWindowRecord& client, UiWindowRecord& child);

// The drop-down list of a combo box as a window of class "ComboLBox", owned
// by the combo box and lying over Qt's popup list while it is open.
void RegisterComboListClass();
void ShowComboList(UiWindowRecord& combo, bool show);
// A combo box's open list kept within the height SetComboDroppedHeight
// gave it (the box's own height counted), once the toolkit has placed it.
inline constexpr const char* kComboDroppedHeightProperty = "norvaneDroppedHeight";
void FitComboList(QComboBox* box);
// Lays the "ComboLBox" window over Qt's popup once the list is open.
void CoverOpenComboList(UiWindowRecord& combo);
// The always-shown list of a simple combo box has a "ComboLBox" child of
// the combo box lying over it, at place (the combo box's coordinates).
WindowHandle CoverSimpleComboList(UiWindowRecord& combo, const QRect& place);
// The combo box with its open list, in screen coordinates.
bool ComboDroppedRect(UiWindowRecord& combo, Rect* rect);

// Owner-drawn list boxes and combo boxes (OwnerDrawnEntries.cpp): which
// kind of entries they hold, and what they ask their parent of them. The
// data of entry i is read through dataAt.
bool OwnerDrawnEntries(const UiWindowRecord& record);
bool VariableHeightEntries(const UiWindowRecord& record);
bool EntriesAreDataOnly(const UiWindowRecord& record);
bool EntriesSortedByOwner(const UiWindowRecord& record);
// The height the parent gives an entry (ownHeight when it gives none).
int MeasureEntry(const UiWindowRecord& record, int index, uintptr_t data, int ownHeight);
// Where an entry with data goes among count entries, by the parent's order.
int OwnerSortedPlace(const UiWindowRecord& record, int count,
                     const std::function<uintptr_t(int)>& dataAt, uintptr_t data);
// Tells the parent that the entries first to last (excluded) go.
void TellEntriesGone(const UiWindowRecord& record, int first, int last,
                     const std::function<uintptr_t(int)>& dataAt);
// Has the parent draw one entry (kMsgDrawItem) at place, on an image
// filled with base first.
void PaintOwnerDrawnEntry(WindowHandle window, uint32_t controlType, QPainter* painter,
                          const QRect& place, uint32_t itemId, uint32_t state, uintptr_t data,
                          const QColor& base);
// The role under which an entry of variable height keeps the height its
// parent gave.
inline constexpr int kEntryHeightRole = Qt::UserRole + 1;

// The default handling of controls' input: the Qt event that made the
// message is handed to the widget it was meant for (a made-up one when the
// message was sent by code). True when the message was input.
bool ReplayInputToWidget(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam);

// The item messages of list boxes (selection, item data, rectangles) and
// the messages of list views; handled false for any other message.
LResult ListBoxItemMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                           bool* handled);
LResult ListViewMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                        bool* handled);
// The tree view (TreeView.h): its widget, its messages, and whether a
// label is being edited.
QWidget* MakeTreeView(UiWindowRecord& record, QWidget* parent);
LResult TreeViewMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                        bool* handled);
bool TreeViewEditing(const UiWindowRecord& record);

// Sends kMsgCommand(id, code) with the control as lParam to its parent.
void NotifyParent(WindowHandle control, uint32_t code);

// True while input that the layer hands to widgets is being delivered.
bool Replaying();

// The layer's default window procedure part; false for messages it leaves
// to the platform's.
bool UiDefaultProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                   LResult* result);

// The font a template asks for, its face mapped to an installed one.
QFont DialogTemplateFont(const DialogTemplate& dialogTemplate);

// One visible child item of a template built in code (message boxes,
// property sheets), in dialog units.
DialogItemTemplate TemplateItem(const char16_t* className, std::u16string title, uint32_t style,
                                int x, int y, int cx, int cy, int id);

// A window's kMsgPaint runs inside its widget's paint event, and a
// retrieval made meanwhile (a look for waiting input) runs Qt's events.
// While it runs, Qt's requests to bring its top-level window's backing
// store up to date wait, and are made again once that window's paints are
// over: a paint nested in another would put the half-painted image on the
// screen, and the outer paint's finished one would then never reach it.
// The keys and clicks that come for that top-level window meanwhile join
// the queue once the paints are over: a paint that stops when it sees
// input waiting (leaving the rest of its area unpainted) is not cut short
// by a key's release that followed the press that started it. Other
// top-level windows (a message box the paint opens) paint and take input
// on.
class WindowPaintScope {
 public:
  explicit WindowPaintScope(QWidget* widget);
  ~WindowPaintScope();
  WindowPaintScope(const WindowPaintScope&) = delete;
  WindowPaintScope& operator=(const WindowPaintScope&) = delete;
};

// Whether a window's widget may paint by kMsgPaint now. As on the desktop,
// a paint message comes only once the thread's queue holds no input that
// the retrieval running takes: keys and clicks are handled before the
// screen is brought up to date, and a paint that stops when it sees input
// waiting does not stop for input that came before it. A paint asked for
// at once (UpdateWindow) runs whatever waits. One that must wait keeps its
// update region: NotePaintWaiting has it asked for again once the input is
// taken.
bool PaintMayRunNow();
void NotePaintWaiting(WindowHandle window);
class ImmediatePaintScope {
 public:
  ImmediatePaintScope();
  ~ImmediatePaintScope();
  ImmediatePaintScope(const ImmediatePaintScope&) = delete;
  ImmediatePaintScope& operator=(const ImmediatePaintScope&) = delete;
};

// Runs a retrieval through the WH_GETMESSAGE hooks; false when one swallowed it.
bool RunGetMessageHooks(Msg* msg);

// Turns kMsgKeyDown/kMsgSysKeyDown into kMsgChar/kMsgSysChar posts.
bool TranslateKey(const Msg* msg);

// Runs a Qt dialog's own loop and gives its result. Once the dialog is done
// the thread's messages wait until that loop has returned: work its answer
// posted (an open request) runs after the dialog, in the loop that ran it,
// never in a loop that is about to end, whose caller would wait for it and
// whose retrievals skip the frame's keys.
int ExecQtDialog(QDialog& dialog);

// The text of the characters of a captured key press, by the keydown's
// window and lParam; empty when none was recorded.
std::u16string TakeKeyText(WindowHandle window, WParam wParam, LParam lParam);

}  // namespace norvane::ui_internal
