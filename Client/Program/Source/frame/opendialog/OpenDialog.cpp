/*
 * Runs the tabbed Open and New dialog and hands what was chosen to the frame. OpenDialog::run
 * builds an OpenSheet, points g_sheet at it for as long as the property sheet is up, and each page
 * writes its choice, flags and acceptance there. Only after the sheet has closed does run ask
 * about a database that is already open and post the open request. The remaining functions check a
 * chosen file, resolve shortcuts, classify server addresses and copy samples.
 */
#include "Client/Program/Source/frame/opendialog/OpenDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/Splash.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/opendialog/ServerPage.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/serverlink/FileListRequests.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Texts of the dialog.
constexpr std::uint32_t kTextOpenCaption = 4149;
constexpr std::uint32_t kTextNewCaption = 4153;
constexpr std::uint32_t kTextDatabaseFilter = 6330;
constexpr std::uint32_t kTextFormatFilter = 6333;
constexpr std::uint32_t kTextNewDatabaseTitle = 4243;
constexpr std::uint32_t kTextNameTaken = 4244;

// "File Already Open" (28832).
constexpr int kAlreadyOpenName = 1036;
constexpr int kAlreadyOpenText = 1037;
constexpr int kAlreadyOpenList = 1129;
constexpr int kAlreadyOpenSwitch = 1032;
constexpr int kAlreadyOpenNew = 1034;

constexpr std::uint32_t kBnDoubleClicked = 5;

constexpr const char* kSettingsKey = "Open";
constexpr const char* kPostTraceName = "OpenServerPage::postOpenCommand";
// The size of the file name buffers in UTF-16 units, which also bounds the length of a sample's
// title.
constexpr std::size_t kFileUnits = 260;

// The buffer starts zeroed, so a load that writes nothing gives an empty text. The result ends at
// the first NUL, so a text with NULs inside cannot come through here.
std::u16string uiText(std::uint32_t id) {
  char16_t text[512] = {};
  LoadInstalledUiStringW(id, text, 512);
  return text;
}

// This follows symbolic links and is true for folders too. A failure of any kind, a path that may
// not be searched included, counts as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool endsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which bytes of a UTF-8 name can
    // be.
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
        std::tolower(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

// The name without its last extension (in its last component).
std::string withoutExtension(const std::string& path) {
  // A dot before the last slash belongs to a folder name: "/a.b/file" stays as it is, while
  // "/a.b/file.fil" becomes "/a.b/file".
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  // A carriage return at the end goes as well, so a line ended by CR LF reads like one ended by LF
  // alone.
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// "%41" and the like decoded; false for a broken escape.
bool percentDecoded(const std::string& text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // The length is tested before the two digits are read, so a "%4" at the end is refused without
    // reading past the text.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
    // Escapes are decoded byte by byte, "%41" to "A", so a UTF-8 character written as several
    // escapes comes back whole.
    out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

// The filter text "description|pattern|" with its bars as NULs, ended by
// an empty text.
std::u16string filterOf(std::uint32_t id) {
  // The bars stand for NULs because uiText stops at the first NUL. "Text|*.x|" becomes "Text",
  // NUL, "*.x", NUL and two more NULs. The file dialog record only points at the result, so the
  // caller must keep the string alive.
  std::u16string filter = uiText(id);
  for (char16_t& c : filter) {
    if (c == u'|') c = 0;
  }
  filter.push_back(0);
  filter.push_back(0);
  return filter;
}

// "File Already Open": the windows that show the database.
class AlreadyOpenDialog final : public UiModalDialog {
 public:
  // The window list is borrowed: CheckAlreadyOpen releases it after the dialog has run.
  AlreadyOpenDialog(WindowHandle owner, const std::string& name, DatabaseWindows* windows)
      : UiModalDialog(IDDLG_QUERY_DUPLICATE, owner), name_(name), windows_(windows) {}
  // The number of the window to switch to, counted from 1, or 0 for opening a new window. It means
  // something only when the dialog ended with OK, because it is also 0 after a cancel.
  int chosen() const { return chosen_; }

  intptr_t onInitDialog() override {
    SetDlgItemText(window, kAlreadyOpenName, Utf8ToUtf16(name_));
    SetDlgItemText(window, kAlreadyOpenText,
                   u"You already have this database open within Norvane.\r\n"
                   u"What do you want to do?");
    const WindowHandle list = GetDlgItem(window, kAlreadyOpenList);
    for (int item = 1; item <= windows_->count(); ++item) {
      const std::u16string title = windows_->name(item);
      const LResult at =
          SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(title.c_str()));
      // The window's number travels as item data, so onOK does not depend on the row where the
      // list box put the title. A negative result means that the row was not added.
      if (at >= 0) SendMessage(list, kLbSetItemData, static_cast<WParam>(at), item);
    }
    SendMessage(list, kLbSetCurSel, 0, 0);
    choose(kAlreadyOpenSwitch);
    return 1;
  }
  intptr_t dialogProc(std::uint32_t message, WParam wParam, LParam) override {
    if (message != kMsgCommand) return 0;
    const int id = LowWord(wParam);
    const std::uint32_t code = HighWord(wParam);
    // Picking a window in the list implies switching to it, so the switch button is set along with
    // it.
    if (id == kAlreadyOpenList && code == kLbnSelChange) {
      choose(kAlreadyOpenSwitch);
      return 1;
    }
    if ((id == kAlreadyOpenList && code == kLbnDoubleClick) ||
        ((id == kAlreadyOpenSwitch || id == kAlreadyOpenNew) && code == kBnDoubleClicked)) {
      onOK();
      return 1;
    }
    return 0;
  }
  void onOK() override {
    chosen_ = 0;
    // The list counts only while the switch button is checked; otherwise the 0 set above stands
    // for a new window.
    if (SendDlgItemMessage(window, kAlreadyOpenSwitch, kBmGetCheck, 0, 0) != 0) {
      const WindowHandle list = GetDlgItem(window, kAlreadyOpenList);
      const LResult at = SendMessage(list, kLbGetCurSel, 0, 0);
      if (at < 0) return;  // nothing to switch to: the dialog stays
      chosen_ = static_cast<int>(SendMessage(list, kLbGetItemData, static_cast<WParam>(at), 0));
    }
    EndDialog(window, kIdOk);
  }

 private:
  // Both buttons are set each time, because checking one by message does not clear the other.
  void choose(int button) {
    SendDlgItemMessage(window, kAlreadyOpenSwitch, kBmSetCheck, button == kAlreadyOpenSwitch, 0);
    SendDlgItemMessage(window, kAlreadyOpenNew, kBmSetCheck, button == kAlreadyOpenNew, 0);
  }

  std::string name_;
  DatabaseWindows* windows_;
  int chosen_ = 0;
};

// The pages, as the sheet knows them whichever of them the kind has.
constexpr int kMyComputerPage = 0;
constexpr int kServerPage = 1;
constexpr int kSamplesPage = 2;
constexpr int kRecentPage = 3;
constexpr std::uint32_t kTextMyComputer = 6334;
constexpr std::uint32_t kTextServer = 27309;
constexpr std::uint32_t kTextSamples = 27312;
constexpr std::uint32_t kTextRecentlyUsed = 27311;
constexpr std::uint32_t kHelpMyComputer = 28004;
constexpr std::uint32_t kHelpNewMyComputer = 28006;
constexpr std::uint32_t kHelpSamples = 28019;
constexpr std::uint32_t kHelpRecentlyUsed = 28002;
constexpr int kRecentList = 1322;
constexpr std::uint32_t kFilePageFocus = kMsgUser + 1;
constexpr int kRecentRemove = 1021;

// What one running Open dialog holds for its pages.
struct OpenSheet {
  // Starts as a plain open and is then set by run. The pages read it to choose their help context
  // and the checks on a new name.
  int kind = kOpenDialogOpen;
  WindowHandle owner = 0;
  bool accepted = false;
  std::string choice;          // handed to the frame once the dialog has closed
  std::uint32_t flags = 0;     // of the open request for the choice
  IRServer* server = nullptr;  // a Server page's choice's, counted
  int shownPage = kMyComputerPage;
  bool fileOkDue = false;  // the file page has an empty OK waiting
  std::string directory;   // remembered as "Directory" when the dialog ends
  // Holds plain pointers into filter, start and file below, so those must not be reassigned, nor
  // the sheet copied, while the dialog runs.
  OpenFileNameW record;
  std::u16string filter;
  std::u16string start;
  std::vector<char16_t> file;
};
// The way from the page procedures to the running sheet; null when no dialog runs, and the
// procedures then do nothing. run saves and restores the previous value, so one dialog inside
// another gets its own sheet back.
OpenSheet* g_sheet = nullptr;

// A dialog procedure cannot return a notification's result directly: the result goes into the
// page's message result slot, and the 1 says that the message was handled.
intptr_t pageResult(WindowHandle page, LResult result) {
  SetWindowLongPtr(page, kDwlpMsgResult, result);
  return 1;
}

// Called by the file view when a name is about to be accepted: 1 keeps the view open, 0 lets the
// name through. A name that passes CheckChosenFile is left in the sheet's choice, already resolved
// if it was a shortcut.
uintptr_t filePageHook(WindowHandle window, std::uint32_t message, WParam, LParam lParam) {
  if (message != kMsgNotify || g_sheet == nullptr) return 0;
  const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
  if (notify == nullptr || notify->header.code != kCdnFileOk) return 0;
  const std::u16string chosen = GetFileDialogPath(notify->header.from);
  if (chosen.empty()) return 1;
  const WindowHandle owner = notify->header.from != 0 ? notify->header.from : window;
  if (!CheckChosenFile(owner, g_sheet->kind, Utf16ToUtf8(chosen), &g_sheet->choice)) return 1;
  g_sheet->accepted = true;
  return 0;
}

intptr_t filePageProc(WindowHandle page, std::uint32_t message, WParam, LParam lParam) {
  if (g_sheet == nullptr) return 0;
  if (message == kMsgInitDialog) {
    (void)EmbedFileDialog(page, &g_sheet->record, g_sheet->kind == kOpenDialogNew);
    return 1;
  }
  // After the sheet has put the focus where it puts it.
  if (message == kFilePageFocus) {
    (void)FocusEmbeddedFileDialog(page);
    return 1;
  }
  if (message != kMsgNotify) return 0;
  const auto* notify = reinterpret_cast<const PropSheetNotify*>(lParam);
  if (notify->header.code == kPsnSetActive) {
    g_sheet->shownPage = kMyComputerPage;
    // Shown first after another page: the file view takes the OK that
    // brings it up to date with an empty name, which opens nothing.
    if (g_sheet->fileOkDue) {
      // Cleared before the OK is sent, so the step runs once per dialog however often the page is
      // shown again.
      g_sheet->fileOkDue = false;
      (void)AcceptEmbeddedFileDialog(page);
      g_sheet->accepted = false;
    }
    PostLocalMessage(page, kFilePageFocus, 0, 0);
    SetHelpContext(g_sheet->kind == kOpenDialogNew ? kHelpNewMyComputer : kHelpMyComputer);
    return pageResult(page, 0);
  }
  if (notify->header.code == kPsnApply) {
    // The view's own OK runs filePageHook, which sets accepted. Both must agree before the sheet
    // may close; otherwise the page stays as it is.
    const bool taken = AcceptEmbeddedFileDialog(page) && g_sheet->accepted;
    return pageResult(page, taken ? kPsnRetNoError : kPsnRetInvalidNoChangePage);
  }
  return 0;
}

// The Recently Used list: the index of the selected item, -1 for none.
int selectedItem(WindowHandle list) {
  const auto count = static_cast<int>(SendMessage(list, kLvmGetItemCount, 0, 0));
  for (int i = 0; i < count; ++i) {
    if ((SendMessage(list, kLvmGetItemState, static_cast<WParam>(i), kLvisSelected) &
         kLvisSelected) != 0) {
      return i;
    }
  }
  return -1;
}

// The item data is the letter under which RecentFiles keeps the entry, so it still names the right
// file after sorting. An item that cannot be read gives 0.
char letterOf(WindowHandle list, int item) {
  ListViewItem read;
  read.mask = kLvifParam;
  read.item = item;
  if (SendMessage(list, kLvmGetItem, 0, reinterpret_cast<LParam>(&read)) == 0) return 0;
  return static_cast<char>(read.data);
}

std::u16string itemText(WindowHandle list, int item, int column) {
  char16_t text[512] = {};
  ListViewItem read;
  read.subItem = column;
  read.text = text;
  read.textMax = 512;
  SendMessage(list, kLvmGetItemText, static_cast<WParam>(item), reinterpret_cast<LParam>(&read));
  return text;
}

// Reads the digits at the start and stops at the first other character; a text without any gives
// 0. The test against 1000 keeps the value at 10009 or less, so a long run of digits cannot
// overflow.
int orderOf(const std::u16string& text) {
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9' || value > 1000) break;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Refills the list in the order of column: 0 the name, 1 the location
// (local files first), 2 the order of use.
void fillRecent(WindowHandle list, int column) {
  // The recent list fills the control in its own order. The rows are then read back, sorted and
  // inserted again, so the control serves as the source of the texts.
  SendMessage(list, kLvmDeleteAllItems, 0, 0);
  RecentFiles().fill(list, RecentFillMode::kListView);
  struct Row {
    std::u16string texts[3];
    char letter;
    bool server;
  };
  std::vector<Row> rows;
  const auto count = static_cast<int>(SendMessage(list, kLvmGetItemCount, 0, 0));
  for (int i = 0; i < count; ++i) {
    Row row{{itemText(list, i, 0), itemText(list, i, 1), itemText(list, i, 2)},
            letterOf(list, i),
            false};
    // Class 5 is a local path. Any other class counts as a server here, a blank or malformed
    // address included.
    row.server = ClassifyServerAddress(RecentFiles().value(row.letter)) != 5;
    rows.push_back(std::move(row));
  }
  // Folds ASCII capitals only, so names sort without regard to case while other letters compare by
  // their code.
  const auto folded = [](std::u16string text) {
    for (char16_t& c : text) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
  };
  // Rows that compare equal keep the order in which the recent list gave them. For the location
  // column, local files come before servers, and within each group the location text decides.
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (column == 1 && a.server != b.server) return !a.server;
    if (column == 2) return orderOf(a.texts[2]) < orderOf(b.texts[2]);
    return folded(a.texts[column == 1 ? 1 : 0]) < folded(b.texts[column == 1 ? 1 : 0]);
  });
  SendMessage(list, kLvmDeleteAllItems, 0, 0);
  for (Row& row : rows) {
    ListViewItem item;
    item.mask = kLvifText | kLvifParam;
    // The present count is the index after the last row, so rows are appended in sorted order.
    item.item = static_cast<int>(SendMessage(list, kLvmGetItemCount, 0, 0));
    item.text = row.texts[0].data();
    item.data = static_cast<LParam>(row.letter);
    const auto index =
        static_cast<WParam>(SendMessage(list, kLvmInsertItem, 0, reinterpret_cast<LParam>(&item)));
    // An insert sets only the first column; the location and the order need a message each, sent
    // to the index the insert returned.
    for (int sub = 1; sub <= 2; ++sub) {
      ListViewItem text;
      text.subItem = sub;
      text.text = row.texts[sub].data();
      SendMessage(list, kLvmSetItemText, index, reinterpret_cast<LParam>(&text));
    }
  }
}

// The program's location marks: a local disk above a server, 16 x 16
// each, the masks on the right half.
constexpr std::uint16_t kLocationMarksBitmap = 132;
constexpr int kMarkSize = 16;

GdiHandle pageFont(WindowHandle page) {
  const auto font = static_cast<GdiHandle>(SendMessage(page, kMsgGetFont, 0, 0));
  // A page that reports no font is measured and drawn with the stock interface font, so row height
  // and text still agree.
  return font != 0 ? font : GetStockObject(kDefaultGuiFont);
}

// A row is a line of the dialog's font high.
int recentRowHeight(WindowHandle page) {
  const ScopedWindowDc dc(page);
  const ScopedSelect font(dc.get(), pageFont(page));
  TextMetrics metrics;
  // 16 is the fallback height when the font cannot be measured, the same as the height of a
  // location mark.
  if (!GetTextMetrics(dc.get(), &metrics)) return 16;
  return metrics.height + metrics.externalLeading;
}

// The mark of a local file or of a server's, its mask put first.
void drawLocationMark(DcHandle dc, int x, int y, bool server) {
  // Loaded at the first draw and kept for the life of the program. If the load fails, rows are
  // drawn without marks, and the load is not tried again.
  static const GdiHandle marks = LoadBitmap(FrameResources(), kLocationMarksBitmap);
  if (marks == 0) return;
  const ScopedMemoryDc source(dc);
  const ScopedSelect chosen(source.get(), marks);
  const int row = server ? kMarkSize : 0;
  // The mask, 16 pixels to the right of its picture, turns the mark's own pixels white and leaves
  // the rest alone. The picture is then ANDed in, so its colours land on white and the row's
  // background shows around it. The other order would spoil the colours.
  BitBlt(dc, x, y, kMarkSize, kMarkSize, source.get(), kMarkSize, row, kMergePaint);
  BitBlt(dc, x, y, kMarkSize, kMarkSize, source.get(), 0, row, kSrcAnd);
}

// One row of the Recently Used list: the name plain, the location after
// its mark, the order right-aligned on the button face.
void drawRecentRow(WindowHandle page, const DrawItemInfo& info) {
  const auto dc = static_cast<DcHandle>(info.dc);
  const WindowHandle list = GetDlgItem(page, kRecentList);
  const bool selected = (info.itemState & kOdsSelected) != 0;
  // The whole row is painted first and the texts are drawn transparently over it, so the later
  // cells need no background of their own.
  FillRect(dc, info.area, GetSysColorBrush(selected ? kColorHighlight : kColorWindow));
  const ScopedSelect font(dc, pageFont(page));
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
  const auto item = static_cast<int>(info.itemId);
  const bool server = ClassifyServerAddress(RecentFiles().value(letterOf(list, item))) != 5;
  constexpr std::uint32_t kCell = kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis;
  int x = info.area.left;
  for (int column = 0; column < 3; ++column) {
    // The widths are asked for at each draw, so the cells follow columns the user has resized.
    const auto width =
        static_cast<int>(SendMessage(list, kLvmGetColumnWidth, static_cast<WParam>(column), 0));
    Rect cell{x, info.area.top, x + width, info.area.bottom};
    x += width;
    const std::u16string text = itemText(list, item, column);
    if (column == 1) {
      drawLocationMark(dc, cell.left + 2, cell.top + (cell.height() - kMarkSize) / 2, server);
      // The location text starts 20 pixels further in, past the 16 pixel mark and a gap of 4.
      cell.left += kMarkSize + 4;
    } else if (column == 2 && !selected) {
      // A selected row keeps its highlight across all columns, so the button face is left out
      // there.
      FillRect(dc, cell, GetSysColorBrush(kColorBtnFace));
    }
    Rect inside{cell.left + 2, cell.top, cell.right - 2, cell.bottom};
    DrawText(dc, text, &inside, kCell | (column == 2 ? kDtRight : 0));
  }
  if ((info.itemState & kOdsFocus) != 0) DrawFocusRect(dc, info.area);
}

// The list control's own procedure, stored when the page is set up. recentListProc passes on to it
// whatever it does not handle itself.
WindowProc g_recentListProc = nullptr;

char16_t upperAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool isRecentKey(WParam key) {
  return key == kVkUp || key == kVkDown || (key >= '0' && key <= '9') ||
         (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

// The list's own keys, in place of the control's.
LResult recentListProc(WindowHandle list, std::uint32_t message, WParam wParam, LParam lParam) {
  // Letters and digits are handled on key down, so their characters are swallowed to keep the
  // control's own search from moving the selection again. The codes of Up and Down are also the
  // characters "&" and "(", which is why those two are let through.
  if (message == kMsgChar && isRecentKey(wParam) && wParam != kVkUp && wParam != kVkDown) return 0;
  // The control's own procedure back before it goes: a window made later
  // under the same handle must not get this one.
  if (message == kMsgDestroy) {
    SetWindowLongPtr(list, kGwlpWndProc, reinterpret_cast<intptr_t>(g_recentListProc));
  }
  if (message != kMsgKeyDown || !isRecentKey(wParam)) {
    return CallWindowProc(g_recentListProc, list, message, wParam, lParam);
  }
  std::vector<std::u16string> names;
  const auto count = static_cast<int>(SendMessage(list, kLvmGetItemCount, 0, 0));
  for (int i = 0; i < count; ++i) names.push_back(itemText(list, i, 0));
  // A negative key state means that Shift is held, which makes a letter search backwards.
  const int target = RecentKeyTarget(names, selectedItem(list), static_cast<std::uint32_t>(wParam),
                                     GetKeyState(kVkShift) < 0);
  if (target >= 0) {
    ListViewItem select;
    // Only the selected bit is in the mask, so the item's other states are left as they are.
    select.state = select.stateMask = kLvisSelected;
    SendMessage(list, kLvmSetItemState, static_cast<WParam>(target),
                reinterpret_cast<LParam>(&select));
    SendMessage(list, kLvmEnsureVisible, static_cast<WParam>(target), 0);
  }
  // The key ends here even when no row matched; the control never sees it.
  return 0;
}

intptr_t recentPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_sheet == nullptr) return 0;
  const WindowHandle list = GetDlgItem(page, kRecentList);
  switch (message) {
    case kMsgInitDialog: {
      const auto before = reinterpret_cast<WindowProc>(
          SetWindowLongPtr(list, kGwlpWndProc, reinterpret_cast<intptr_t>(&recentListProc)));
      // If our procedure was already in place, storing it as the old one would make it call itself
      // without end. The pointer must also be set before fillRecent, whose messages already pass
      // through recentListProc.
      if (before != &recentListProc) g_recentListProc = before;
      fillRecent(list, RecentSortColumn());
      EnableWindow(GetDlgItem(page, kRecentRemove), false);
      return 1;
    }
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure->controlType != kOdtListView) return 0;
      measure->height = recentRowHeight(page);
      return 1;
    }
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw->controlType != kOdtListView) return 0;
      drawRecentRow(page, *draw);
      return 1;
    }
    case kMsgCommand:
      if (LowWord(wParam) == kRecentRemove && HighWord(wParam) == kBnClicked) {
        const int item = selectedItem(list);
        if (item >= 0) {
          // The letter is read before the refill, which replaces the items. Nothing is selected
          // afterwards, so the Remove button is disabled again.
          RecentFiles().remove(letterOf(list, item));
          fillRecent(list, RecentSortColumn());
          EnableWindow(GetDlgItem(page, kRecentRemove), false);
        }
        return 1;
      }
      return 0;
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header->from == list) {
        const auto* notify = reinterpret_cast<const NmListView*>(lParam);
        if (header->code == kNmDoubleClick && notify->item >= 0) {
          // A double click presses the sheet's OK button, so it takes the same path through the
          // apply notice as a click on OK. It is posted, so the list finishes its own handling
          // first.
          PostLocalMessage(GetParent(page), kPsmPressButton, kPsbtnOk, 0);
        } else if (header->code == kLvnItemChanged) {
          EnableWindow(GetDlgItem(page, kRecentRemove), selectedItem(list) >= 0);
        } else if (header->code == kLvnColumnClick && notify->subItem >= 0 &&
                   notify->subItem <= 2) {
          // The column is stored before the refill, so later refills and the next dialog sort in
          // the same way.
          SetRecentSortColumn(notify->subItem);
          fillRecent(list, notify->subItem);
        }
        return 1;
      }
      if (header->code == kPsnSetActive) {
        g_sheet->shownPage = kRecentPage;
        SetHelpContext(kHelpRecentlyUsed);
        SetFocus(list);
        return pageResult(page, 0);
      }
      if (header->code == kPsnApply) {
        const int item = selectedItem(list);
        if (item < 0) return pageResult(page, kPsnRetInvalidNoChangePage);
        // An entry whose value is empty is refused, and the sheet stays open on this page.
        g_sheet->choice = RecentFiles().value(letterOf(list, item));
        const bool taken = !g_sheet->choice.empty();
        g_sheet->accepted = taken;
        return pageResult(page, taken ? kPsnRetNoError : kPsnRetInvalidNoChangePage);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Samples page (28926).
constexpr int kSampleList = 1024;
constexpr int kSampleDescription = 1023;
constexpr int kSampleAction = 1314;
constexpr std::uint32_t kTextActionOpen = 4480;  // then 4481, 4482
// These values are also the rows of the action box and the offsets from the first action text, so
// they must stay consecutive and in this order.
constexpr int kActionOpen = 0;
constexpr int kActionSameFormat = 1;
constexpr int kActionExactCopy = 2;
constexpr std::uint32_t kTextFormatExists = 4117;
constexpr std::uint32_t kTextDatabaseExists = 4118;
constexpr std::uint32_t kTextCopyFailed = 4119;
// Explorer style, path must exist, help, no read-only box or return, long
// names.
constexpr std::uint32_t kSampleSaveFlags = 0x288814;

// Empty means the default, the Samples folder under the program's own.
std::string g_samplesFolder;
constexpr const char* kSampleTrace = "SamplesPage";

// The local engine and the description asked of it for the sample chosen.
struct SampleDescription {
  // Opened when the first sample is chosen and then kept for the next ones, while the request is
  // replaced with each choice.
  IRServer* engine = nullptr;
  IRGetFileDescription* request = nullptr;
};
SampleDescription g_sampleDescription;

// The request goes before the engine it was asked of. Both pointers are cleared, so a later page
// starts with nothing held.
void dropSampleDescription() {
  IRConv::SafeRelease(g_sampleDescription.request);
  g_sampleDescription.request = nullptr;
  if (g_sampleDescription.engine != nullptr) {
    IRServer::unlinkAndRelease(g_sampleDescription.engine, nullptr, kSampleTrace);
  }
  g_sampleDescription.engine = nullptr;
}

// The chosen sample's description, as the local engine reads it.
void describeSample(WindowHandle page, const std::u16string& title) {
  // The old request and its text go before anything is checked, so a choice without a usable title
  // leaves an empty description and not that of the previous sample.
  IRConv::SafeRelease(g_sampleDescription.request);
  g_sampleDescription.request = nullptr;
  SetDlgItemText(page, kSampleDescription, u"");
  const std::string path = SamplesFolder() + "/" + Utf16ToUtf8(title) + ".fil";
  if (title.empty() || path.size() >= kFileUnits) return;
  if (g_sampleDescription.engine == nullptr) {
    g_sampleDescription.engine = OpenServerForPage(std::string(), kSampleTrace);
  }
  if (g_sampleDescription.engine == nullptr) return;
  g_sampleDescription.request =
      RequestDescriptionInto(page, kSampleDescription, g_sampleDescription.engine, path);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // The root keeps its slash: "/x.fil" gives "/", while "/a/x.fil" gives "/a".
  return path.substr(0, slash == 0 ? 1 : slash);
}

// The titles of the sample databases, sorted.
std::vector<std::string> sampleTitles() {
  std::vector<std::string> titles;
  std::error_code error;
  // A folder that cannot be opened sets the error and yields no entries, so the list comes back
  // empty and run leaves out the Samples page.
  for (const auto& entry : std::filesystem::directory_iterator(SamplesFolder(), error)) {
    const std::string name = entry.path().filename().string();
    // The size test leaves out a file named just ".fil", which would have an empty title.
    if (entry.is_regular_file(error) && endsWithNoCase(name, ".fil") && name.size() > 4) {
      titles.push_back(withoutExtension(name));
    }
  }
  std::sort(titles.begin(), titles.end());
  return titles;
}

bool copyMacroFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string* error) {
  std::error_code code;
  std::filesystem::create_directory(to, code);
  // Only the error code is tested, because create_directory also returns false, without an error,
  // when the folder is already there.
  if (code) {
    *error = code.message();
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(from, code)) {
    const std::string name = entry.path().filename().string();
    // Files and folders alike are copied only when their names end in ".qvs"; folders are walked
    // in turn.
    if (!endsWithNoCase(name, ".qvs")) continue;
    const std::filesystem::path target = to / entry.path().filename();
    const bool copied = entry.is_directory(code)
                            ? copyMacroFolder(entry.path(), target, error)
                            : CopyNewFile(entry.path().string(), target.string(), error);
    // The first failure stops the copy. What was copied up to then stays in place.
    if (!copied) return false;
  }
  if (code) *error = code.message();
  return !code;
}

// The new name for a copy of a sample, asked until it names neither a
// format file nor a database that exists; false when cancelled.
bool askCopyName(WindowHandle owner, std::string* base) {
  // The record holds bare pointers, so the filter, caption, start folder and name buffer are
  // locals that live through the whole loop.
  const std::u16string filter = filterOf(kTextFormatFilter);
  const std::u16string caption = uiText(kTextNewCaption);
  const std::u16string start = Utf8ToUtf16(g_sheet->directory);
  std::vector<char16_t> file(kFileUnits, 0);
  OpenFileNameW record;
  record.structSize = kOpenFileNameSizeOld;
  record.owner = owner;
  record.filter = filter.c_str();
  record.filterIndex = 1;
  record.file = file.data();
  record.maxFile = kFileUnits;
  record.initialDir = start.empty() ? nullptr : start.c_str();
  record.title = caption.c_str();
  record.flags = kSampleSaveFlags;
  record.defExt = u"fmt";
  for (;;) {
    if (!GetSaveFileName(&record)) return false;
    const std::string chosen = Utf16ToUtf8(file.data());
    *base = withoutExtension(chosen);
    // Both extensions are tested whichever one was typed, since a copy may write both:
    // "/d/Orders.fmt" is refused when "/d/Orders.fil" exists.
    const std::uint32_t taken = exists(*base + ".fmt")   ? kTextFormatExists
                                : exists(*base + ".fil") ? kTextDatabaseExists
                                                         : 0;
    if (taken == 0) {
      // The folder goes into the sheet, from where run saves it for the next dialog.
      g_sheet->directory = folderOf(chosen);
      return true;
    }
    ShowInstalledMessageBoxW(owner, 0, uiText(taken).c_str(), caption.c_str(), kMbIconExclamation);
  }
}

void showCopyFailure(WindowHandle owner, const std::string& error) {
  const std::u16string text = uiText(kTextCopyFailed) + u"\r\n\r\n" + Utf8ToUtf16(error);
  const std::u16string caption = uiText(kTextNewCaption);
  ShowInstalledMessageBoxW(owner, 0, text.c_str(), caption.c_str(), kMbIconHand);
}

// The sample chosen and what to do with it, as the choice of the sheet;
// false refuses the OK.
bool acceptSample(WindowHandle page) {
  const WindowHandle list = GetDlgItem(page, kSampleList);
  const LResult at = SendMessage(list, kLbGetCurSel, 0, 0);
  if (at < 0) return false;
  char16_t title[kFileUnits + 1] = {};
  // Reading a list box text takes no buffer size, so the length is checked beforehand. The buffer
  // has one unit more for the ending NUL.
  if (SendMessage(list, kLbGetTextLen, static_cast<WParam>(at), 0) > LResult{kFileUnits}) {
    return false;
  }
  SendMessage(list, kLbGetText, static_cast<WParam>(at), reinterpret_cast<LParam>(title));
  const std::string sample = SamplesFolder() + "/" + Utf16ToUtf8(title);
  const auto action = static_cast<int>(SendDlgItemMessage(page, kSampleAction, kCbGetCurSel, 0, 0));
  // Anything but the two copying actions opens the sample itself, also when the box has no
  // selection.
  if (action != kActionSameFormat && action != kActionExactCopy) {
    g_sheet->choice = sample + ".fil";
    g_sheet->flags = 0;
    return true;
  }
  std::string base;
  if (!askCopyName(page, &base)) return false;
  std::string error;
  // The format file comes first, and the database follows only for an exact copy. If either fails,
  // the message is shown and the page stays open.
  if (!CopyFormatFile(sample + ".fmt", base + ".fmt", &error) ||
      (action == kActionExactCopy && !CopyNewFile(sample + ".fil", base + ".fil", &error))) {
    showCopyFailure(page, error);
    return false;
  }
  if (action == kActionSameFormat) {
    // Only the format was copied, so there is no database yet; the request names the format file
    // and asks for creation when missing.
    g_sheet->choice = base + ".fmt";
    g_sheet->flags = OpenFileRequest::kCreateWhenMissing;
  } else {
    g_sheet->choice = base + ".fil";
    g_sheet->flags = 0;
  }
  return true;
}

intptr_t samplesPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_sheet == nullptr) return 0;
  switch (message) {
    case kMsgInitDialog: {
      const WindowHandle list = GetDlgItem(page, kSampleList);
      for (const std::string& title : sampleTitles()) {
        const std::u16string text = Utf8ToUtf16(title);
        SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
      }
      const WindowHandle actions = GetDlgItem(page, kSampleAction);
      for (int action = kActionOpen; action <= kActionExactCopy; ++action) {
        const std::u16string text = uiText(kTextActionOpen + static_cast<std::uint32_t>(action));
        SendMessage(actions, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
      }
      SendMessage(actions, kCbSetCurSel, kActionOpen, 0);
      SetDlgItemText(page, kSampleDescription, u"");
      return 1;
    }
    case kMsgDestroy:
      // Runs while the sheet is being destroyed and only if g_sheet is still set, so run must not
      // clear g_sheet before PropertySheet has returned.
      dropSampleDescription();
      return 0;
    case kMsgCommand:
      if (LowWord(wParam) == kSampleList && HighWord(wParam) == kLbnSelChange) {
        const WindowHandle list = GetDlgItem(page, kSampleList);
        const LResult at = SendMessage(list, kLbGetCurSel, 0, 0);
        char16_t title[kFileUnits + 1] = {};
        if (at >= 0 &&
            SendMessage(list, kLbGetTextLen, static_cast<WParam>(at), 0) <= LResult{kFileUnits}) {
          SendMessage(list, kLbGetText, static_cast<WParam>(at), reinterpret_cast<LParam>(title));
        }
        // With no selection, or with a title too long for the buffer, the title is still empty,
        // and the call then just clears the description.
        describeSample(page, title);
        return 1;
      }
      if (LowWord(wParam) == kSampleList && HighWord(wParam) == kLbnDoubleClick) {
        PostLocalMessage(GetParent(page), kPsmPressButton, kPsbtnOk, 0);
        return 1;
      }
      return 0;
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header->code == kPsnSetActive) {
        g_sheet->shownPage = kSamplesPage;
        SetHelpContext(kHelpSamples);
        SetFocus(GetDlgItem(page, kSampleList));
        return pageResult(page, 0);
      }
      if (header->code == kPsnApply) {
        const bool taken = acceptSample(page);
        g_sheet->accepted = taken;
        return pageResult(page, taken ? kPsnRetNoError : kPsnRetInvalidNoChangePage);
      }
      return 0;
    }
    default:
      return 0;
  }
}
}  // namespace

std::string SamplesFolder() {
  return g_samplesFolder.empty() ? ProgramFolder() + "/Samples" : g_samplesFolder;
}

void SetSamplesFolder(const std::string& folder) { g_samplesFolder = folder; }

bool IsSamplesPath(const std::string& path) {
  // The slash keeps a sibling such as "Samples2" from matching. Only the text is compared, so
  // links are not followed, and the folder itself does not count.
  const std::string folder = SamplesFolder() + "/";
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

bool CopyNewFile(const std::string& from, const std::string& to, std::string* error) {
  std::error_code code;
  // Without an overwrite option an existing target is an error, so no file is replaced.
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, code)) {
    *error = code ? code.message() : std::string();
    return false;
  }
  // The copy takes over the source's permissions, so one made from a read-only sample could not be
  // changed. The copy still counts as made if this step fails.
  std::filesystem::permissions(to, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, code);
  return true;
}

bool CopyFormatFile(const std::string& from, const std::string& to, std::string* error) {
  if (!CopyNewFile(from, to, error)) return false;
  // The macros of "x.fmt" lie in the folder "x.fil.qvs" beside it. The folder is optional: without
  // it the copy goes on to the help file.
  const std::string macros = withoutExtension(from) + ".fil.qvs";
  std::error_code code;
  if (std::filesystem::is_directory(macros, code) &&
      !copyMacroFolder(macros, withoutExtension(to) + ".fil.qvs", error)) {
    return false;
  }
  // Its help file, when it is a file of its own (not a topic of the
  // program's help), goes beside the copy with its own extension.
  const std::string help = FindDatabaseHelpFile(from.c_str());
  const std::size_t slash = help.rfind('/');
  const std::size_t dot = help.rfind('.');
  if (help.empty() || help[0] == '#' || dot == std::string::npos ||
      (slash != std::string::npos && dot < slash)) {
    return true;
  }
  // The help file takes the copy's name and keeps its own extension: "notes.txt" for a copy named
  // "/d/New.fmt" becomes "/d/New.txt".
  return CopyNewFile(help, withoutExtension(to) + help.substr(dot), error);
}

int RecentKeyTarget(const std::vector<std::u16string>& names, int current, std::uint32_t key,
                    bool shift) {
  const int count = static_cast<int>(names.size());
  if (count == 0) return -1;
  // With nothing selected, Up starts at the last row and Down at the first. At the ends they stay
  // where they are and do not wrap, unlike the letter search below.
  if (key == kVkUp) return current < 0 ? count - 1 : std::max(current - 1, 0);
  if (key == kVkDown) return current < 0 ? 0 : std::min(current + 1, count - 1);
  const char16_t wanted = upperAscii(static_cast<char16_t>(key));
  const int step = shift ? -1 : 1;
  // With nothing selected the search starts just outside the list, so its first step lands on row
  // 0, or on the last row with Shift.
  int at = current < 0 ? (shift ? count : -1) : current;
  for (int tried = 0; tried < count; ++tried) {
    // Adding count before the remainder keeps the index from going negative: stepping back from
    // row 0 of 3 gives (0 - 1 + 3) % 3 = 2. After count steps the search is back at the current
    // row, so a sole match finds itself again.
    at = (at + step + count) % count;
    if (!names[static_cast<std::size_t>(at)].empty() &&
        upperAscii(names[static_cast<std::size_t>(at)][0]) == wanted) {
      return at;
    }
  }
  return -1;
}

// Gives 2 for a blank text, 5 for a local path, 1 for an address with an empty part, 3 for one
// part and 4 for more. So "/data/a.fil" is 5, "//host" is 3, "//host/a.fil" is 4 and "//host/" is
// 1. Callers compare with 5 to tell local files from the rest.
int ClassifyServerAddress(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  text.remove_prefix(at);
  if (text.empty()) return 2;
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  std::size_t start = 0;
  if (text.substr(0, 8) == "norvane:") start = 8;
  if (text.size() < start + 2 || !separator(text[start]) || !separator(text[start + 1])) return 5;
  int components = 0;
  std::size_t length = 0;
  // The loop runs one step past the last character, so the final part is counted without a
  // separator after it.
  for (std::size_t i = start + 2; i <= text.size(); ++i) {
    if (i == text.size() || separator(text[i])) {
      if (length == 0) return 1;  // two separators in a row, or one at the end
      ++components;
      length = 0;
    } else {
      ++length;
    }
  }
  return components == 1 ? 3 : 4;
}

ShortcutResult ResolveShortcut(const std::string& path, std::string* target) {
  // Any other file is not a shortcut, and target is left alone; it is written only when a shortcut
  // resolves.
  if (!endsWithNoCase(path, ".desktop")) return ShortcutResult::kNotShortcut;
  std::ifstream file(path);
  if (!file) return ShortcutResult::kRefused;
  std::string line;
  bool inEntry = false;
  std::string type;
  std::string url;
  bool command = false;
  while (std::getline(file, line)) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Only keys under this heading count; those of any other group in the file are skipped.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    // The first equals sign separates key and value, so a URL may contain more of them.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (key == "Type") type = value;
    if (key == "URL") url = value;
    if (key == "Exec") command = true;
  }
  // A shortcut that runs something carries arguments of its own.
  if (command || type != "Link") return ShortcutResult::kRefused;
  std::string local;
  if (url.rfind("file://", 0) == 0) {
    if (!percentDecoded(url.substr(7), &local) || local.empty() || local[0] != '/') {
      return ShortcutResult::kRefused;
    }
  } else if (!url.empty() && url[0] == '/') {
    // A plain path is taken as written, without decoding percent signs.
    local = url;
  } else {
    return ShortcutResult::kRefused;
  }
  if (::access(local.c_str(), R_OK) != 0) return ShortcutResult::kRefused;
  *target = local;
  return ShortcutResult::kResolved;
}

bool PostOpenRequest(const std::string& name, std::uint32_t flags, IRServer* server) {
  if (name.empty()) return false;
  TraceLog(2, 0, "Posting WMC_OPENFILEHANDLE(%s)", name.c_str());
  return FileOpens().postOpenRequest(name, flags, server);
}

// Returns true when nothing is left to open: the user switched to a window or cancelled the
// question. False means that the caller should go on and post the request.
bool CheckAlreadyOpen(WindowHandle owner, const std::string& name) {
  std::string wanted = name;
  if (ClassifyServerAddress(name) == 5) {
    // Windows are looked up by the database, so a chosen format file is turned into its ".fil"
    // name. The resolved path makes links and relative names match; a file that does not exist
    // keeps the name it has.
    wanted = withoutExtension(name) + ".fil";
    char resolved[PATH_MAX];
    if (::realpath(wanted.c_str(), resolved) != nullptr) wanted = resolved;
  }
  DatabaseWindows* windows = Automation().findWindowsShowingDatabase(wanted.c_str());
  if (windows == nullptr) return false;
  AlreadyOpenDialog dialog(owner, name, windows);
  bool settled = true;
  // A cancelled question leaves settled true, so nothing is opened.
  if (dialog.runW()) {
    if (dialog.chosen() > 0) {
      (void)windows->activate(dialog.chosen());  // the window is shown either way
    } else {
      settled = false;  // "Open a new window"
    }
  }
  windows->release();
  return settled;
}

bool CheckChosenFile(WindowHandle owner, int kind, const std::string& chosen, std::string* path) {
  std::string target = chosen;
  // Only a refused shortcut stops here. A file that is no shortcut goes on under its own name,
  // which target already holds.
  if (ResolveShortcut(chosen, &target) == ShortcutResult::kRefused) return false;
  if (kind == kOpenDialogNew) {
    const std::string base = withoutExtension(target);
    // A new name is refused only when both the database and its format exist; with just one of
    // them it passes.
    if (exists(base + ".fil") && exists(base + ".fmt")) {
      const std::u16string text = uiText(kTextNameTaken);
      const std::u16string caption = uiText(kTextNewDatabaseTitle);
      ShowInstalledMessageBoxW(owner, 0, text.c_str(), caption.c_str(), kMbIconHand);
      return false;
    }
  }
  *path = target;
  return true;
}

bool HandOverChoice(WindowHandle owner, int kind, const std::string& path) {
  if (CheckAlreadyOpen(owner, path)) return true;
  return PostOpenRequest(path, kind == kOpenDialogNew ? OpenFileRequest::kCreateWhenMissing : 0,
                         nullptr);
}

// Does in one step what the sheet does in two, for a file chosen without it. The hand-over is
// skipped when the check refuses the file.
bool AcceptChosenFile(WindowHandle owner, int kind, const std::string& chosen) {
  std::string path;
  return CheckChosenFile(owner, kind, chosen, &path) && HandOverChoice(owner, kind, path);
}

bool OpenDialog::run(WindowHandle owner, int kind) {
  const bool create = kind == kOpenDialogNew;
  OpenSheet sheet;
  sheet.kind = kind;
  sheet.owner = owner;
  sheet.flags = create ? OpenFileRequest::kCreateWhenMissing : 0;
  sheet.filter = filterOf(create ? kTextFormatFilter : kTextDatabaseFilter);
  const std::u16string caption = uiText(create ? kTextNewCaption : kTextOpenCaption);
  std::string folder;
  (void)ReadSettingsText(kSettingsKey, "Directory", &folder);
  // The sheet's copy may change while the dialog runs; folder keeps the value read, so the setting
  // is written only when it differs.
  sheet.directory = folder;
  sheet.start = Utf8ToUtf16(folder);
  sheet.file.assign(kFileUnits, 0);
  OpenFileNameW& record = sheet.record;
  record.structSize = kOpenFileNameSizeOld;
  record.owner = owner;
  record.filter = sheet.filter.c_str();
  record.filterIndex = 1;
  record.file = sheet.file.data();
  record.maxFile = kFileUnits;
  record.initialDir = sheet.start.empty() ? nullptr : sheet.start.c_str();
  record.title = caption.c_str();
  record.flags = kOfnExplorer | kOfnEnableHook | kOfnShowHelp | kOfnHideReadOnly |
                 (create ? 0 : kOfnFileMustExist);
  record.defExt = create ? u"fmt" : u"fil";
  record.hook = filePageHook;

  // My Computer, Samples when there are samples, and Recently Used for the
  // open kinds; each known by its title.
  std::vector<PropSheetPage> pages;
  std::vector<int> shown;
  // pages and shown grow together, so shown[i] tells which page stands at index i. A page whose
  // template cannot be loaded is left out of both.
  const auto addPage = [&](int which, std::uint32_t dialogId, std::uint32_t titleId,
                           DialogProc proc) {
    PropSheetPage page;
    std::size_t size = 0;
    page.templateRef = reinterpret_cast<std::uintptr_t>(LoadDialogTemplate(dialogId, 0, 0, &size));
    page.templateSize = size;
    page.flags = kPspDlgIndirect | kPspUseTitle;
    page.instance = UiResourceModule();
    page.titleId = titleId;
    page.proc = proc;
    if (page.templateRef == 0) return;
    pages.push_back(page);
    shown.push_back(which);
  };
  addPage(kMyComputerPage, IDDLG_OPENSERVER_OPEN, kTextMyComputer, filePageProc);
  addPage(kServerPage, create ? IDDLG_CREATE_SERVER : IDDLG_OPEN_SERVER, kTextServer,
          ServerPageProc);
  if (!create && !sampleTitles().empty()) {
    addPage(kSamplesPage, IDDLG_OPEN_SAMPLES, kTextSamples, samplesPageProc);
  }
  if (!create) addPage(kRecentPage, IDDLG_OPEN_RECENT, kTextRecentlyUsed, recentPageProc);
  if (pages.empty()) return false;
  // The page is remembered by its title in the interface language, so a title saved in another
  // language may not match, and the first page then opens.
  const auto titleOf = [](int which) {
    return Utf16ToUtf8(uiText(which == kSamplesPage  ? kTextSamples
                              : which == kServerPage ? kTextServer
                                                     : kTextMyComputer));
  };

  // The page remembered, Recently Used for its own kind; a page the kind
  // lacks gives My Computer.
  std::string remembered;
  (void)ReadSettingsText(kSettingsKey, "Page", &remembered);
  // Index 0 holds unless a page matches.
  std::uint32_t startPage = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const bool wanted = kind == kOpenDialogRecent
                            ? shown[i] == kRecentPage
                            : shown[i] != kRecentPage && titleOf(shown[i]) == remembered;
    if (wanted) startPage = static_cast<std::uint32_t>(i);
  }

  PropSheetHeader header;
  header.flags = kPshNoApplyNow;
  header.parent = owner;
  header.instance = UiResourceModule();
  header.caption = caption.c_str();
  header.pageCount = static_cast<std::uint32_t>(pages.size());
  header.startPage = startPage;
  header.pages = pages.data();
  // When another page opens first, the file page has still to bring its view up to date at its
  // first showing.
  sheet.fileOkDue = shown[startPage] != kMyComputerPage;

  ServerPageHost serverHost;
  serverHost.create = create;
  // The callbacks refer to this call's sheet, so the host must be taken away again before the
  // sheet goes out of scope.
  serverHost.shown = [&sheet] { sheet.shownPage = kServerPage; };
  serverHost.accept = [&sheet](const std::string& address, IRServer* server) {
    if (sheet.server != nullptr) IRServer::unlinkAndRelease(sheet.server, nullptr, kPostTraceName);
    // The sheet takes its own count on the server, after giving up that of an earlier choice, so
    // the server outlives the page that offered it.
    server->addRefTraced(nullptr, kPostTraceName);
    sheet.server = server;
    sheet.choice = address;
    sheet.accepted = true;
    return true;
  };
  OpenSheet* outer = g_sheet;
  g_sheet = &sheet;
  SetServerPageHost(&serverHost);
  // Runs until the dialog is closed; the page procedures and the host callbacks above are called
  // from inside it.
  const intptr_t ended = PropertySheet(header);
  SetServerPageHost(nullptr);
  g_sheet = outer;
  // Unless the user ended on Recently Used, the page shown last is the one
  // shown first next time, and the folder last chosen in is where the next
  // file dialog starts.
  if (sheet.shownPage != kRecentPage) {
    // The name buffer is used only after an OK on My Computer; on a cancel or on another page, the
    // folder already in the sheet stands.
    if (ended == 1 && sheet.shownPage == kMyComputerPage) {
      sheet.directory = folderOf(Utf16ToUtf8(sheet.file.data()));
    }
    if (!sheet.directory.empty() && sheet.directory != folder) {
      (void)WriteSettingsText(kSettingsKey, "Directory", sheet.directory.c_str());
    }
    const std::string page = titleOf(sheet.shownPage);
    if (page != remembered) (void)WriteSettingsText(kSettingsKey, "Page", page.c_str());
  }
  // What was chosen goes to the frame once the dialog has gone, so that the
  // "File Already Open" question stands alone.
  const bool handed = ended == 1 && sheet.accepted &&
                      (CheckAlreadyOpen(owner, sheet.choice) ||
                       PostOpenRequest(sheet.choice, sheet.flags, sheet.server));
  // The sheet's count is given up only after the request has been posted, and also when the dialog
  // was cancelled after a server had been chosen.
  if (sheet.server != nullptr) IRServer::unlinkAndRelease(sheet.server, nullptr, kPostTraceName);
  return handed;
}

}  // namespace norvane
