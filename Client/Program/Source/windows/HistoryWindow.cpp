/*
 * Runs the one modeless dialog that lists the selection levels and history entries of the active
 * record window. The frame reaches it through a service object: a change of window refills the
 * list at once, while a change of history posts a message, so that several changes end in one
 * refill. A refill rebuilds items_, whose indexes match the rows of the owner-drawn list box;
 * painting, copying, printing and the term drop-down all start from it. Texts are read from the
 * live objects each time, not stored. Popping up is posted too, and position, visibility and the
 * pop-up choice can be saved to a workspace and restored.
 */
#include "Client/Program/Source/windows/HistoryWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/files/WorkspaceItems.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Client/Program/Source/windows/HistoryPrinting.h"
#include "Client/Program/Source/windows/HistoryTexts.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/com/DataObject.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/FontDialog.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/PrintDialog.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using selection::HistoryEntry;
using selection::Level;

// Posted to the dialog: read the shown window's levels again.
constexpr std::uint32_t kHistoryRefill = kMsgUser + 0x118;
constexpr std::uint32_t kHistoryHelpContext = 10050;
// At most this many terms of an entry are listed.
constexpr int kHistoryTermLimit = 1000;
// Clipboard text in CF_UNICODETEXT form ends its lines with CR LF.
constexpr char16_t kLineEnd[] = u"\r\n";

// Covers entries with and without terms. The kind also tells what item.object points to: a Level
// for a level item, a HistoryEntry otherwise.
bool isEntry(const HistoryItem& item) { return item.kind != kHistoryLevelItem; }

// The buffer starts zeroed, so a load that writes nothing yields an empty string.
std::u16string loadText(std::uint32_t id) {
  char16_t buffer[256] = {};
  LoadInstalledUiStringW(id, buffer, 256);
  return buffer;
}

// Tests the first condition alone; a bit of either kept kind is enough.
bool isKeptSearch(const HistoryEntry& entry) {
  return (entry.spec.conditions[0].flags & kConditionKeptKinds) != 0;
}

// The services of the frame, answered by the one history window.
class HistoryWindowServices final : public HistoryServices {
 public:
  void destroyWindow() override { HistoryWindow::instance().destroy(); }
  void followActive(WindowHandle active) override { HistoryWindow::instance().setWindow(active); }
  void forget(WindowHandle window) override { HistoryWindow::instance().forget(window); }
  // The level and its newness aren't needed, because a refill reads the whole chain of levels
  // again.
  void add(WindowHandle window, selection::Level* level, bool newLevel) override {
    (void)level, (void)newLevel;
    HistoryWindow::instance().historyChanged(window);
  }
  void show(bool visible) override { HistoryWindow::instance().show(visible); }
  std::int32_t freezeWindow(WorkspaceItemWriter* writer) override {
    return HistoryWindow::instance().freeze(writer);
  }
  void thawWindow(WorkspaceItemReader* reader, std::int32_t itemId) override {
    (void)HistoryWindow::instance().thaw(reader, itemId);
  }
};

}  // namespace

HistoryWindow& HistoryWindow::instance() {
  static HistoryWindow* window = new HistoryWindow();  // lives as long as the program
  return *window;
}

bool HistoryWindow::ensureCreated() {
  if (window != 0) return true;
  // The handle isn't taken from the result: dialogProc stores it in window when kMsgInitDialog
  // arrives.
  return CreateDialogObjectW(kHistoryDialog, TheFrame().frameWindow, this) != 0;
}

void HistoryWindow::setWindow(WindowHandle shown) {
  if (shown == shown_) return;
  shown_ = shown;
  // Clearing the shown window must not create a dialog that has nothing to show.
  if (shown_ == 0 && window == 0) return;
  if (!ensureCreated()) return;
  refill();
  // The first record window asks for a pop-up here as well, since refill() returns before its own
  // request when the window has no PerWindow. If both ask, popupPending_ keeps it to one message.
  if (!windowSetOnce_ && shown_ != 0) {
    windowSetOnce_ = true;
    requestPopup();
  }
}

void HistoryWindow::forget(WindowHandle closing) {
  // Zero means whichever window is shown; another window's closing changes nothing here.
  if (closing == 0 || closing == shown_) setWindow(0);
}

void HistoryWindow::historyChanged(WindowHandle changed) {
  if (changed != shown_ || window == 0 || refillPending_) return;
  // The flag is set only if the post succeeded. After a failed post it stays false, so the next
  // change tries again instead of waiting for a message that never comes.
  refillPending_ = PostMessage(window, kHistoryRefill, 0, 0) == kPlatformOk;
}

void HistoryWindow::hide() {
  if (window == 0) return;
  // Focus must be read before ShowWindow, because hiding an active window moves activation and
  // focus elsewhere.
  const WindowHandle focus = GetFocus();
  const bool hadKeyboard =
      GetActiveWindow() == window || focus == window || (focus != 0 && IsChild(window, focus));
  NoteModelessDialogActivation(window, false);
  ShowWindow(window, kSwHide);
  // The keyboard goes back to the record window the user works in.
  if (hadKeyboard)
    SetFocus(TheFrame().activeChild != 0 ? TheFrame().activeChild : TheFrame().frameWindow);
}

void HistoryWindow::show(bool visible) {
  if (!visible) {
    hide();
    return;
  }
  if (!ensureCreated()) return;
  // Placed once per run: later shows keep the position the user chose, even after the dialog was
  // destroyed and made again.
  if (!placed_) {
    // The first time beside the frame's right edge, at its top.
    placed_ = true;
    Rect frame;
    Rect own;
    if (GetWindowRect(TheFrame().frameWindow, &frame) && GetWindowRect(window, &own)) {
      const int width = own.right - own.left;
      // With the frame's right edge at 1200 and a width of 300, the left edge lands at 1200 - 300
      // - 16 = 884. A narrow frame can't push it below 0.
      SetWindowPos(window, 0, std::max(0, frame.right - width - 16), frame.top + 64, 0, 0,
                   kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
    }
  }
  EnableWindow(window, true);
  ShowWindow(window, kSwShowNormal);
  // Its keys (Escape, Enter, Tab, mnemonics) go through the dialog manager
  // while it shows.
  NoteModelessDialogActivation(window, true);
  SetWindowPos(window, 0, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize);  // on top
}

void HistoryWindow::destroy() {
  if (window != 0) DestroyWindow(window);
  window = 0;
  // Without this reset, setWindow() with the same record window would return early and the dialog
  // would not be built again.
  shown_ = 0;
  items_.clear();
  termsOf_ = nullptr;
  popupPending_ = refillPending_ = false;
}

// Writes both the field and the check box. Setting the check by message sends no click command, so
// onCommand won't copy the value back.
void HistoryWindow::setAutoPopup(bool on) {
  autoPopup_ = on;
  if (window != 0) SendDlgItemMessage(window, kHistoryAutoPopup, kBmSetCheck, on ? 1 : 0, 0);
}

bool HistoryWindow::autoPopup() const {
  // The check box holds the answer while the dialog exists; the field stands in before creation
  // and after destruction.
  if (window == 0) return autoPopup_;
  return SendDlgItemMessage(window, kHistoryAutoPopup, kBmGetCheck, 0, 0) == 1;
}

void HistoryWindow::requestPopup() {
  if (window == 0 || popupPending_ || !autoPopup()) return;
  // A macro that waits on the frame thread suppresses the pop-up; the request is dropped, not
  // queued, and the next refill asks again.
  if (Scripting().macroWaitsOnFrameThread()) return;
  // Arrives in onCommand as if a control with this id had sent it, and is cleared there. Posting
  // lets the current work finish before the window shows.
  popupPending_ = PostMessage(window, kMsgCommand, kHistoryPopUp, 0) == kPlatformOk;
}

void HistoryWindow::refill() {
  // Cleared before anything else, so that the early returns can't leave it set and block later
  // refills.
  refillPending_ = false;
  if (window == 0) return;
  const WindowHandle list = GetDlgItem(window, kHistoryList);
  // appendItem() only ever widens the extent, so the old scroll width has to be dropped first.
  SendMessage(list, kLbSetHorizontalExtent, 0, 0);
  widest_ = 0;
  SendMessage(list, kLbResetContent, 0, 0);
  items_.clear();
  PerWindow* perWindow = shown_ != 0 ? PerWindow::fromWindow(shown_) : nullptr;
  if (perWindow == nullptr) {
    ShowWindow(window, kSwHide);
    return;
  }
  // From the current level down to the base one, each level's line and
  // then its entries (newest first) go in at the top: the list reads from
  // the oldest entry to the current level's line.
  std::vector<HistoryItem> items;
  // isLive() is asked before a level is read, which also ends the walk past the base level. With
  // level 2 holding entries b, a and level 1 holding c, items becomes 2, b, a, 1, c, and the
  // reversed append shows c, 1, a, b, 2.
  for (Level* level = perWindow->getCurrentLevel(); Level::isLive(level); level = level->parent) {
    items.push_back({level, kHistoryLevelItem});
    for (HistoryEntry* entry = level->history; entry != nullptr; entry = entry->next) {
      items.push_back({entry, HistoryEntryHasTerms(entry) ? kHistoryTermsItem : kHistoryEntryItem});
    }
  }
  for (auto it = items.rbegin(); it != items.rend(); ++it) appendItem(*it);
  std::u16string lines;
  for (const HistoryItem& item : items_) lines += (lines.empty() ? u"" : u" | ") + itemText(item);
  TraceLog(1, 0, "History window: %s", Utf16ToUtf8(lines).c_str());
  if (!items_.empty()) {
    // Selects the current level's line, the last one, and scrolls it into view. Selecting by
    // message sends no kLbnSelChange, so showTerms() isn't triggered.
    SendMessage(list, kLbSetCurSel, static_cast<WParam>(items_.size() - 1), 0);
  }
  requestPopup();
}

namespace {

// The window's light-cyan brush, made once for the run.
GdiHandle historyBrush() {
  // Shared by painting and the colour messages, so no caller may delete it.
  static const GdiHandle brush = CreateSolidBrush(kHistoryBackground);
  return brush;
}

}  // namespace

// The font is borrowed from the dialog or is a stock object; callers select it but must not delete
// it. A dialog that uses the system font answers 0, hence the fallback.
GdiHandle HistoryWindow::dialogFont() const {
  const auto font = static_cast<GdiHandle>(SendMessage(window, kMsgGetFont, 0, 0));
  return font != 0 ? font : GetStockObject(kDefaultGuiFont);
}

int HistoryWindow::listItemHeight() const {
  // Handle 0 gives the context of the whole screen, so the measure doesn't depend on the list
  // having been painted.
  const ScopedWindowDc dc(0);
  const ScopedSelect font(dc.get(), dialogFont());
  TextMetrics metrics;
  if (!GetTextMetrics(dc.get(), &metrics)) return 16;
  return metrics.height + metrics.externalLeading;
}

void HistoryWindow::drawListItem(const DrawItemInfo& info) const {
  const auto dc = static_cast<DcHandle>(info.dc);
  const bool selected = (info.itemState & kOdsSelected) != 0;
  // DrawFocusRect inverts pixels, so the same call draws the rectangle when focus comes and
  // removes it when focus goes. Nothing else may be repainted here.
  if (info.itemAction == kOdaFocus) {
    DrawFocusRect(dc, info.area);
    return;
  }
  FillRect(dc, info.area, selected ? GetSysColorBrush(kColorHighlight) : historyBrush());
  // An empty list box asks for item -1, which compares as a huge number, so only the background
  // and the focus rectangle are drawn.
  if (info.itemId < items_.size()) {
    const HistoryItem& item = items_[info.itemId];
    LogFont form;
    GetObject(dialogFont(), sizeof form, &form);
    // Level lines are set in italics to stand apart from the entries.
    form.italic = item.kind == kHistoryLevelItem ? 1 : 0;
    const ScopedGdiObject font(CreateFontIndirect(form));
    // Declared after the font so that it is undone first: the old font is back in the context
    // before the new one is deleted.
    const ScopedSelect chosen(dc, font.get());
    SetBkMode(dc, kTransparent);
    SetTextColor(dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
    const std::u16string line = itemText(item);
    TextOut(dc, info.area.left + 2, info.area.top, line);
  }
  // Drawn last, or the fill above would cover it.
  if ((info.itemState & kOdsFocus) != 0) DrawFocusRect(dc, info.area);
}

void HistoryWindow::appendItem(const HistoryItem& item) {
  const std::u16string line = itemText(item);
  const WindowHandle list = GetDlgItem(window, kHistoryList);
  if (const DcHandle dc = GetDC(list); dc != 0) {
    const GdiHandle old = SelectObject(dc, dialogFont());
    Size size;
    TextMetrics metrics;
    if (GetTextExtentPoint32(dc, line, &size) && GetTextMetrics(dc, &metrics)) {
      // Adds the 2 pixels at which drawListItem() starts the text, plus one average character so
      // the end of the line isn't cut at the edge.
      const int width = static_cast<int>(size.cx) + 2 + metrics.aveCharWidth;
      if (width > widest_) {
        widest_ = width;
        SendMessage(list, kLbSetHorizontalExtent, static_cast<WParam>(width), 0);
      }
    }
    // The context must get its own font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(list, dc);
  }
  // Goes in before the row is added, so a paint that follows at once finds its item. Both grow at
  // the end together, which keeps row n equal to items_[n].
  items_.push_back(item);
  SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(line.c_str()));
}

std::u16string HistoryWindow::itemText(const HistoryItem& item) const {
  if (!isEntry(item)) return HistoryLevelText(static_cast<const Level*>(item.object));
  // Built anew for each call, so that field names come from the window shown now.
  WindowHistorySources sources(shown_);
  return HistoryEntryText(static_cast<const HistoryEntry*>(item.object), sources);
}

std::vector<std::u16string> HistoryWindow::termLines(const HistoryItem& item) const {
  std::vector<std::u16string> lines;
  const auto* entry = static_cast<const HistoryEntry*>(item.object);
  // The kind was recorded at refill time, so the entry is asked again before its list is used.
  if (item.kind != kHistoryTermsItem || !HistoryEntryHasTerms(entry)) return lines;
  auto* cursor = static_cast<selection::IDESC*>(entry->spec.termList);
  WindowHistorySources sources(shown_);
  TermRules* rules = sources.rules();
  const bool kept = isKeptSearch(*entry);
  const std::u16string temp = loadText(IDS_HISTORY_TERM_TEMP);
  const std::u16string perm = loadText(IDS_HISTORY_TERM_PERM);
  // An unpositioned cursor steps to its first term.
  for (int count = 0; count < kHistoryTermLimit; ++count) {
    const std::uint8_t* key = nullptr;
    std::uint32_t keyLength = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t dataWidth = 0;
    std::uint32_t run = 0;
    // Any status but OK ends the list, whether the terms ran out or the step failed; lines read so
    // far are kept.
    if (selection::IDESC::step(cursor, &key, &keyLength, &data, &dataWidth, 1, &run) != kStatusOk ||
        key == nullptr) {
      break;
    }
    std::uint32_t length = keyLength;
    while (length > 0 && key[length - 1] == 0) --length;
    // In a kept search, the last byte left after the zero padding is a mark, not text: 1 means
    // permanent. Key bytes 41 42 01 00 00 shrink from length 5 to 3, the mark is read and dropped,
    // and 41 42 go on to be turned into text.
    const bool permanent = kept && length > 0 && key[length - 1] == 1;
    if (kept && length > 0) --length;
    std::u16string line;
    // Without term rules the text stays empty, but the term still gets its line and, in a kept
    // search, its temp or perm label.
    if (rules != nullptr) {
      const char16_t* text = nullptr;
      const std::size_t count16 = rules->keyToTextUtf16(&text, key, length, nullptr, nullptr);
      line.assign(text, count16);
    }
    if (kept) line += permanent ? perm : temp;
    lines.push_back(std::move(line));
  }
  return lines;
}

// One line for each item, followed by its terms indented by two spaces. Every line ends with CR
// LF, the last one too; an empty list gives an empty string.
std::u16string HistoryWindow::text() const {
  std::u16string out;
  for (const HistoryItem& item : items_) {
    out += itemText(item);
    out += kLineEnd;
    for (const std::u16string& term : termLines(item)) {
      out += u"  ";
      out += term;
      out += kLineEnd;
    }
  }
  return out;
}

bool HistoryWindow::copyToClipboard() {
  const std::u16string copied = text();
  // The clipboard requires a movable block and a closing zero. Ten characters need (10 + 1) * 2 =
  // 22 bytes. It is filled before the clipboard is opened, so the clipboard is held as briefly as
  // possible.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (copied.size() + 1) * sizeof(char16_t));
  if (block == nullptr) return false;
  auto* bytes = static_cast<char16_t*>(GlobalLock(block));
  std::memcpy(bytes, copied.c_str(), (copied.size() + 1) * sizeof(char16_t));
  GlobalUnlock(block);
  if (OpenClipboardChecked(window, "HistoryWindow") == 0) {
    // The block is still ours at this point, as nothing has been handed over.
    GlobalFree(block);
    MessageBoxRes(window, IDS_HISTORY_CLIPBOARD_BUSY, IDS_HISTORY_CLIPBOARD_CAPTION,
                  kMbIconHand | kMbTaskModal);
    return false;
  }
  EmptyClipboard();
  const bool handed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  // Once SetClipboardData succeeds the system owns the block, and freeing it would pull it from
  // under the clipboard; after a failure it is ours to free.
  if (!handed) GlobalFree(block);
  CloseClipboardChecked();
  return handed;
}

// The print dialog over the window's own template, then the printer's
// context; with Shift held as the dialog closed, the font dialog first
// changes the font (its heights are the screen's).
bool HistoryWindow::print() {
  // The record points to this template, so it has to outlive the PrintDlg call.
  DialogTemplate dialogTemplate;
  if (!ReadUiDialogTemplate(kHistoryPrintDialog, &dialogTemplate)) return false;
  PrintDialogRecord record;
  record.owner = window;
  record.flags = kPdNoSelection | kPdNoPageNums | kPdEnablePrintTemplateHandle |
                 kPdUseDevModeCopies | kPdHidePrintToFile;
  record.templateHandle = &dialogTemplate;
  record.copies = 1;
  record.helpContext = kHistoryPrintDialog;
  {
    HelpContextScope help(kHistoryPrintDialog);
    if (!PrintDlg(&record)) return false;
  }
  // Read right after the dialog closes, before further messages can change the key state; a
  // negative value means the key is down.
  const bool shiftHeld = GetKeyState(kVkShift) < 0;
  const DcHandle dc =
      CreatePrinterDC(record.printer, record.devMode.empty() ? nullptr : record.devMode.data());
  if (dc == 0) return false;
  LogFont font = HistoryPrintFont(dc);
  // The printer context belongs to this method from here on, so cancelling the font dialog must
  // delete it too.
  if (shiftHeld && !chooseHistoryFont(dc, &font)) {
    DeleteDC(dc);
    return false;
  }
  std::vector<HistoryPrintItem> lines;
  for (const HistoryItem& item : items_) {
    // Texts and terms are copied out first, so printing works on strings and doesn't touch the
    // live history objects.
    lines.push_back({itemText(item), item.kind == kHistoryLevelItem, termLines(item)});
  }
  const CursorHandle old = SetCursor(GetWaitCursor());
  const bool printed = PrintHistoryPages(dc, GetWindowText(window), lines, font, "");
  SetCursor(old);
  DeleteDC(dc);
  return printed;
}

bool HistoryWindow::chooseHistoryFont(DcHandle printer, LogFont* font) {
  // The floor of 1 keeps the two divisions below from dividing by zero if a device reports no
  // resolution.
  const int printerPerInch = std::max(1, GetDeviceCaps(printer, kLogPixelsY));
  int screenPerInch = 96;
  {
    const ScopedWindowDc screen(0);
    screenPerInch = std::max(1, GetDeviceCaps(screen.get(), kLogPixelsY));
  }
  LogFont shown = *font;
  // A font's height counts device pixels. At 600 dots per inch on the printer and 96 on the
  // screen, -100 becomes -100 * 96 / 600 = -16; the return trip below gives -16 * 600 / 96 = -100.
  shown.height = font->height * screenPerInch / printerPerInch;
  ChooseFontRecord record;
  record.owner = window;
  record.printer = printer;
  record.logFont = &shown;
  record.flags = kCfPrinterFonts | kCfInitToLogFontStruct | kCfAnsiOnly | kCfNoVectorFonts |
                 kCfLimitSize | kCfForceFontExist;
  record.sizeMin = 4;
  record.sizeMax = 144;
  // Cancelling leaves the caller's font as it was, since the dialog worked on a copy.
  if (!ChooseFont(&record)) return false;
  *font = shown;
  font->height = shown.height * printerPerInch / screenPerInch;
  return true;
}

namespace {

// Listed from left to right: measureLayout() takes the left margin from the first and the right
// margin from the last, and layOut() places them in this order.
constexpr int kHistoryButtons[] = {1, kHistoryCopy, kHistoryPrint, 2};

// A control's rectangle in its dialog's client area.
Rect ControlRect(WindowHandle dialog, int id) {
  Rect rect;
  if (!GetWindowRect(GetDlgItem(dialog, id), &rect)) return {};
  // GetWindowRect answers in screen coordinates; handle 0 as the source makes MapWindowPoints
  // convert from the screen.
  Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  MapWindowPoints(0, dialog, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void PlaceControl(WindowHandle dialog, int id, int x, int y, int width, int height) {
  // In a very small dialog the margins exceed the space, and the negative size is cut to 0.
  MoveWindow(GetDlgItem(dialog, id), x, y, std::max(0, width), std::max(0, height), true);
}

}  // namespace

// Records the distances to the client edges as the template laid them out. It must run before the
// first layOut(), which moves the controls and would spoil the measure.
void HistoryWindow::measureLayout() {
  Rect client;
  if (!GetClientRect(window, &client)) return;
  Layout& l = layout_;
  l.list = ControlRect(window, kHistoryList);
  l.terms = ControlRect(window, kHistoryTerms);
  l.check = ControlRect(window, kHistoryAutoPopup);
  l.listRight = client.right - l.list.right;
  l.listBottom = client.bottom - l.list.bottom;
  // Taken from the client bottom up to the control's top edge, as with the check box and the
  // buttons, so layOut() gets the top as height minus this. The list's distance runs to its bottom
  // edge instead, because the list grows.
  l.termsBottom = client.bottom - l.terms.top;
  l.checkBottom = client.bottom - l.check.top;
  const Rect first = ControlRect(window, kHistoryButtons[0]);
  const Rect last = ControlRect(window, kHistoryButtons[std::size(kHistoryButtons) - 1]);
  l.buttonsBottom = client.bottom - first.top;
  l.buttonsLeft = first.left;
  l.buttonsRight = client.right - last.right;
  l.buttonsWidth = 0;
  for (int id : kHistoryButtons) {
    const Rect button = ControlRect(window, id);
    l.buttonsWidth += button.right - button.left;
  }
  l.measured = true;
}

void HistoryWindow::layOut(int width, int height) {
  const Layout& l = layout_;
  // A size message may come before the controls have been measured.
  if (!l.measured) return;
  PlaceControl(window, kHistoryList, l.list.left, l.list.top, width - l.listRight - l.list.left,
               height - l.listBottom - l.list.top);
  PlaceControl(window, kHistoryTerms, l.terms.left, height - l.termsBottom,
               width - l.listRight - l.terms.left, l.terms.bottom - l.terms.top);
  PlaceControl(window, kHistoryAutoPopup, l.check.left, height - l.checkBottom,
               l.check.right - l.check.left, l.check.bottom - l.check.top);
  const int count = static_cast<int>(std::size(kHistoryButtons));
  // The space left over is shared among the gaps. At width 400 with margins of 10 and buttons 300
  // wide in total, 80 pixels remain, and each of the 3 gaps gets 80 / 3 = 26.
  const int spare = std::max(0, width - l.buttonsLeft - l.buttonsRight - l.buttonsWidth);
  int x = l.buttonsLeft;
  for (int i = 0; i < count; ++i) {
    const Rect button = ControlRect(window, kHistoryButtons[i]);
    const int buttonWidth = button.right - button.left;
    PlaceControl(window, kHistoryButtons[i], x, height - l.buttonsBottom, buttonWidth,
                 button.bottom - button.top);
    x += buttonWidth + (count > 1 ? spare / (count - 1) : 0);
  }
}

void HistoryWindow::showTerms() {
  const WindowHandle combo = GetDlgItem(window, kHistoryTerms);
  const LResult at = SendDlgItemMessage(window, kHistoryList, kLbGetCurSel, 0, 0);
  // No selection is reported as a negative index.
  if (at < 0 || static_cast<std::size_t>(at) >= items_.size()) return;
  const HistoryItem& item = items_[static_cast<std::size_t>(at)];
  // The entry may have been released since the refill, so its liveness is checked before
  // termLines() reads it. A row without terms closes a drop-down left open by the row before.
  if (item.kind != kHistoryTermsItem || !selection::IsLiveHistoryEntry(item.object)) {
    SendMessage(combo, kCbShowDropDown, 0, 0);
    return;
  }
  // The combo box is filled when a different entry is chosen; picking the same one again just
  // drops the list down.
  if (termsOf_ != item.object) {
    termsOf_ = item.object;
    SendMessage(combo, kCbResetContent, 0, 0);
    for (const std::u16string& term : termLines(item)) {
      SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(term.c_str()));
    }
    SendMessage(combo, kCbSetCurSel, 0, 0);
  }
  SendMessage(combo, kCbShowDropDown, 1, 0);
}

void HistoryWindow::onCommand(int id, int notification) {
  MacroRecorder& recorder = TheMacroRecorder();
  switch (id) {
    case 1:  // OK
      // Hands the keyboard to the frame but leaves the window showing.
      SetFocus(TheFrame().frameWindow);
      return;
    case 2:  // Close
      recorder.recordStatement("HistoryWindow.Visible=False");
      hide();
      // Without this, the next refill would pop the window up again. Closing by kMsgClose merely
      // hides it and keeps the pop-up choice.
      setAutoPopup(false);
      return;
    case kHistoryList:
      if (notification == static_cast<int>(kLbnSelChange)) showTerms();
      return;
    case kHistoryCopy:
      recorder.recordStatement("ClipboardText=HistoryWindow.Text");
      SendDlgItemMessage(window, kHistoryTerms, kCbShowDropDown, 0, 0);
      copyToClipboard();
      return;
    case kHistoryTerms:
      if (notification == static_cast<int>(kCbnKillFocus)) {
        SendDlgItemMessage(window, kHistoryTerms, kCbShowDropDown, 0, 0);
      }
      return;
    case kHistoryAutoPopup:
      // The button has already changed its check by now. Copying it to the field lets the choice
      // outlive the dialog, and kMsgInitDialog puts it back.
      autoPopup_ = autoPopup();
      SendDlgItemMessage(window, kHistoryTerms, kCbShowDropDown, 0, 0);
      return;
    case kHistoryPrint:
      SendDlgItemMessage(window, kHistoryTerms, kCbShowDropDown, 0, 0);
      print();
      return;
    case kHistoryPopUp:
      // Cleared before showing, so that later refills can ask for a pop-up again.
      popupPending_ = false;
      show(true);
      return;
    default:
      return;
  }
}

intptr_t HistoryWindow::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                   LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      // Must come first: measureLayout() finds the controls through window.
      window = dialog;
      SendDlgItemMessage(dialog, kHistoryAutoPopup, kBmSetCheck, autoPopup_ ? 1 : 0, 0);
      measureLayout();
      return 1;
    case kMsgSize:
      if (wParam != kSizeMinimized) {
        SendDlgItemMessage(dialog, kHistoryTerms, kCbShowDropDown, 0, 0);
        // The low word is the client width and the high word its height: 0x012C0190 means 400 by
        // 300.
        layOut(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
      }
      return 0;
    case kMsgCommand:
      onCommand(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
      return 1;
    case kHistoryRefill:
      refill();
      return 1;
    case kMsgCtlColorDialog:
    case kMsgCtlColorListBox:
    case kMsgCtlColorStatic: {
      // The dialog, its list and its check box on light cyan.
      const auto control = static_cast<WindowHandle>(lParam);
      // A check box asks for its colours with the static message, so the other static controls are
      // sorted out here and keep their default look.
      if (message == kMsgCtlColorStatic && control != GetDlgItem(dialog, kHistoryAutoPopup))
        return DialogObject::dialogProc(dialog, message, wParam, lParam);
      SetBkMode(static_cast<DcHandle>(wParam), kTransparent);
      return static_cast<intptr_t>(historyBrush());
    }
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure->controlId != static_cast<std::uint32_t>(kHistoryList))
        return DialogObject::dialogProc(dialog, message, wParam, lParam);
      measure->height = listItemHeight();
      return 1;
    }
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw->controlId != static_cast<std::uint32_t>(kHistoryList))
        return DialogObject::dialogProc(dialog, message, wParam, lParam);
      drawListItem(*draw);
      return 1;
    }
    case kMsgActivate:
      // The low word is 0 when the window loses activation; the other values mean it was
      // activated, by mouse or otherwise.
      if ((wParam & 0xFFFF) != 0) {
        TheMacroRecorder().recordStatement("HistoryWindow.Activate");
        SetHelpContext(kHistoryHelpContext);
      } else {
        SetHelpContext(0);
      }
      return 0;
    case kMsgClose:
      hide();
      return 1;
    case kMsgDestroy:
      NoteModelessDialogActivation(dialog, false);
      // With the handle cleared, ensureCreated() builds a new dialog the next time one is needed.
      window = 0;
      return 0;
    default:
      return DialogObject::dialogProc(dialog, message, wParam, lParam);
  }
}

namespace {

// Stores the low byte first and keeps 16 bits: -8 becomes F8 FF.
void putShort(std::uint8_t* at, int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFF);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

int getShort(const std::uint8_t* at) {
  // The cast through a signed 16-bit type brings negative positions back, as on a monitor left of
  // the main one: F8 FF reads as -8, not 65528.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

// What a read item stands for: the window itself (never freed).
void* applyHistoryItem(WorkspaceItemReader*, const std::uint8_t* data, std::uint32_t length) {
  if (data == nullptr || length < kHistoryItemSize) return nullptr;
  HistoryWindow& history = HistoryWindow::instance();
  // Applied before the window check, so the pop-up choice is restored even when no dialog could be
  // created.
  history.setAutoPopup(getShort(data + 10) != 0);
  if (history.window == 0) return &history;
  const int left = getShort(data);
  const int top = getShort(data + 2);
  // The item holds left, top, right, bottom, then the visible and pop-up flags, two bytes apiece.
  // Edges 100, 50, 500, 350 give a size of 400 by 300.
  MoveWindow(history.window, left, top, getShort(data + 4) - left, getShort(data + 6) - top, true);
  // Shows the window without activating it, so restoring a workspace doesn't take the keyboard
  // away.
  if (getShort(data + 8) != 0) ShowWindow(history.window, kSwShowNa);
  return &history;
}

// Does nothing on purpose: the object is the window from instance(), which lives as long as the
// program.
void keepHistoryItem(void*) {}

}  // namespace

std::int32_t HistoryWindow::freeze(WorkspaceItemWriter* writer) {
  if (writer == nullptr) return -1;
  std::int32_t itemId = -1;
  // A new item for each save: the identity is the save's writer.
  if (writer->itemFor(kItemHistoryWindow, reinterpret_cast<std::uintptr_t>(writer), &itemId) != 0)
    return itemId;
  Rect rect;
  // Without a dialog, or if its rectangle can't be read, four zeros are saved as the position.
  if (window == 0 || !GetWindowRect(window, &rect)) rect = Rect{};
  std::uint8_t data[kHistoryItemSize] = {};
  putShort(data, rect.left);
  putShort(data + 2, rect.top);
  putShort(data + 4, rect.right);
  putShort(data + 6, rect.bottom);
  putShort(data + 8, window != 0 && IsWindowVisible(window) ? 1 : 0);
  putShort(data + 10, autoPopup() ? 1 : 0);
  return writer->writeItem(itemId, data, kHistoryItemSize) == 0 ? itemId : -1;
}

bool HistoryWindow::thaw(WorkspaceItemReader* reader, std::int32_t itemId) {
  if (reader == nullptr) return false;
  // The dialog has to exist before the item is read, since applyHistoryItem() moves and shows it.
  ensureCreated();
  // applyHistoryItem() answers with this same window on success and null for a short item, so the
  // comparison tells whether a usable item was found.
  return reader->objectFor(kItemHistoryWindow, &keepHistoryItem, itemId, &applyHistoryItem) == this;
}

std::string HistoryWindow::dumpItem(std::int32_t itemId, const std::uint8_t* data,
                                    std::uint32_t length) {
  // The same length test as when restoring, so the fixed offsets below stay inside the data.
  if (data == nullptr || length < kHistoryItemSize) return {};
  char line[96];
  std::snprintf(line, sizeof line, "%04X HistoryWindow: bVisible=%u, bAutoPopup=%u",
                static_cast<unsigned>(itemId), static_cast<unsigned>(getShort(data + 8)),
                static_cast<unsigned>(getShort(data + 10)));
  return line;
}

void InstallHistoryWindow() {
  // Static, because its address is handed over and must stay valid after this function returns.
  static HistoryWindowServices services;
  InstallNeighbour<HistoryServices>(&services);
}

}  // namespace norvane::windows
