/*
 * Runs the dialog page on which a user picks a server and one of its databases. Looking a server
 * up releases what the previous lookup held and opens the new one, whose status calls update the
 * status line and, on success, post a command that requests the database list. Names arrive
 * through a sink that fills the database box, and the end of the list posts another command that
 * selects the first name and asks for its description. Pressing OK builds an address from the
 * looked-up server and the database text and offers it to the host. All steps share one global
 * page state, so callbacks and commands first compare their window with the one stored there.
 */
#include "Client/Program/Source/frame/opendialog/ServerPage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/MacroTrustLevels.h"
#include "Client/Program/Source/frame/ServerList.h"
#include "Client/Program/Source/frame/opendialog/OpenDialog.h"
#include "Client/Program/Source/serverdialogs/ServerAdministration.h"
#include "Client/Program/Source/serverlink/FileListRequests.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kViewButton = 1022;
constexpr int kAddButton = 1020;
constexpr int kRemoveButton = 1021;
constexpr int kSafetyButton = 1123;
constexpr int kDatabaseBox = 1024;
constexpr int kDescription = 1023;
constexpr int kStatusLine = 1025;
constexpr int kLevelBox = 1124;
constexpr int kManageButton = 1125;
constexpr int kCannotCreate = 1221;
constexpr int kCannotCreatePicture = 1222;

// The page's own commands: the server is signed on; the list has ended.
constexpr int kListDatabases = 12543;
// Both commands travel in the low word of wParam, just as control ids do, so their numbers must
// fit in 16 bits and differ from the control ids handled in onCommand.
constexpr int kListEnded = 0x3100;

constexpr std::uint32_t kTextCannotAdminister = 2102;
constexpr std::uint32_t kTextAdministration = 2096;
constexpr std::uint32_t kHelpServer = 28003;
constexpr std::uint32_t kHelpNewServer = 28005;
// Servers below this level cannot create databases; above the other they
// can be administered from here.
constexpr std::uint32_t kCreateLevel = 12;
// The two levels are compared differently: a server at 12 can create databases and one at 11
// cannot, while a server at 15 is still refused administration and one at 16 is let through.
constexpr std::uint32_t kAdministrationLevel = 15;
constexpr std::size_t kStatusBytes = 512;
// Limits what can be typed into the database box. The limit counts UTF-16 units, not the UTF-8
// bytes the rest of the page works with.
constexpr int kDatabaseUnits = 259;

constexpr const char* kLookupTrace = "LookupServerName";
constexpr const char* kCancelTrace = "CancelNameLookup";

// Borrowed from the sheet and not released here. It may be null, so each use checks it first.
ServerPageHost* g_host = nullptr;
ServerOpener g_opener = nullptr;

std::u16string pageText(std::uint32_t id) {
  char16_t text[512] = {};
  LoadInstalledUiStringW(id, text, 512);
  return text;
}

// Strips blanks at both ends but keeps inner ones, and leaves tabs alone. For "  a b " first is 2
// and the last non-blank is 4, so three characters, "a b", remain. Text of blanks alone gives an
// empty string.
std::string trimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Compares byte by byte, so it is meant for case differences in single-byte letters. The size test
// must come first because std::equal reads as many bytes from b as a has.
bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters: tolower is undefined for negative values other than EOF, and bytes
           // of UTF-8 text can be negative where char is signed.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A sink that hands each result to the page as long as the page is there.
class PageSink final : public ServerSink {
 public:
  using Take = void (*)(WindowHandle page, int control, const std::string& text);
  PageSink(WindowHandle page, int control, Take take)
      : page_(page), control_(control), take_(take) {}
  // Results can arrive after the window is gone, so they are then dropped. The data need not end
  // in a null: the text stops at the first null or at length, whichever comes first. The sink
  // returns 0 in both cases.
  int receive(const void* data, std::size_t length) override {
    if (!IsWindow(page_)) return 0;
    const auto* bytes = static_cast<const char*>(data);
    take_(page_, control_, std::string(bytes, strnlen(bytes, length)));
    return 0;
  }

 private:
  WindowHandle page_;
  int control_;
  Take take_;
};

void takeText(WindowHandle page, int control, const std::string& text) {
  SetDlgItemText(page, control, Utf8ToUtf16(text));
}

// What the shown Server page holds.
struct ServerPageState {
  WindowHandle page = 0;
  bool create = false;
  bool viewed = false;  // "View »" pressed for the user once
  ServerListState servers;
  std::string lookedUp;  // the server name looked up last
  // The page holds a reference here. serverNode belongs to the same opening and is needed to
  // unlink the status callback, so the two are set and cleared together.
  IRServer* server = nullptr;
  ServerCallbackNode* serverNode = nullptr;
  // Set while a listing runs. listNode is its callback registration and stays null if the request
  // could not be started.
  IRGetFileList* list = nullptr;
  ConvCallbackNode* listNode = nullptr;
  IRGetFileDescription* description = nullptr;
  bool failed = false;   // the status line shows a failure
  bool opening = false;  // inside the opener, whose callback comes again after
  // Width of the widest name in the database box so far, which sets the horizontal scroll range.
  // lookUp resets it when it empties the box.
  int widestName = 0;
};
ServerPageState g_page;

// Releases the request together with its callback registration. Clearing both pointers makes a
// second call harmless, which matters because lookUp, listDatabases, kListEnded and closePage can
// each get here with no list running.
void dropList() {
  if (g_page.list != nullptr) IRConv::releaseWithCallback(g_page.list, g_page.listNode);
  g_page.list = nullptr;
  g_page.listNode = nullptr;
}

void dropDescription() {
  IRConv::SafeRelease(g_page.description);
  g_page.description = nullptr;
}

// The trace name is passed on to the release call, so a server replaced by a new lookup can be
// told apart from one dropped when the page closes.
void dropServer(const char* traceName) {
  if (g_page.server != nullptr) {
    IRServer::unlinkAndRelease(g_page.server, g_page.serverNode, traceName);
  }
  g_page.server = nullptr;
  g_page.serverNode = nullptr;
}

void setStatus(WindowHandle page, const std::string& text, bool failed) {
  // The flag is set before the text because painting the status line sends kMsgCtlColorStatic,
  // which reads it to choose red.
  g_page.failed = failed;
  SetDlgItemText(page, kStatusLine, Utf8ToUtf16(text));
  InvalidateRect(GetDlgItem(page, kStatusLine), nullptr, true);
}

std::string databaseText(WindowHandle page) {
  return trimmedBlanks(Utf16ToUtf8(GetDlgItemText(page, kDatabaseBox)));
}

// The level box shows the typed database's effective level.
void showLevel(WindowHandle page) {
  const std::string database = databaseText(page);
  // A level belongs to a server and database pair, so without a looked-up server the first entry
  // is shown.
  if (g_page.lookedUp.empty()) {
    SelectLevel(page, kLevelBox, 0);
    return;
  }
  SelectLevel(page, kLevelBox, EffectiveDatabaseLevel(g_page.lookedUp.c_str(), database.c_str()));
}

// Restarts the description for the current database text. The old request is dropped and the
// control emptied first, so with no server or no database name the description simply stays blank.
// The level is refreshed in either case.
void describe(WindowHandle page) {
  dropDescription();
  SetDlgItemText(page, kDescription, u"");
  const std::string database = databaseText(page);
  if (g_page.server != nullptr && !database.empty()) {
    g_page.description = RequestDescriptionInto(page, kDescription, g_page.server, database);
  }
  showLevel(page);
}

void takeName(WindowHandle page, int, const std::string& name) {
  if (name.empty() || name.find('_') != std::string::npos) return;
  const WindowHandle box = GetDlgItem(page, kDatabaseBox);
  const std::u16string wide = Utf8ToUtf16(name);
  // Starting at -1 searches the whole box, and the match ignores case. Listing can run again over
  // a filled box after administration, so names already present are skipped.
  if (SendMessage(box, kCbFindStringExact, static_cast<WParam>(-1),
                  reinterpret_cast<LParam>(wide.c_str())) != kCbErr) {
    return;
  }
  SendMessage(box, kCbAddString, 0, reinterpret_cast<LParam>(wide.c_str()));
  const int width = ControlTextWidth(box, wide);
  // The extent is only ever raised, so a short name arriving after a long one does not cut off the
  // scroll range.
  if (width > g_page.widestName) {
    g_page.widestName = width;
    SendMessage(box, kCbSetHorizontalExtent, static_cast<WParam>(width), 0);
  }
}

void listStatus(void* user, std::uint32_t status) {
  const auto page = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(user));
  const std::uint32_t state = StatusState(status);
  // A status for an earlier page, or for a window already destroyed, must not touch the present
  // page's state.
  if (page != g_page.page || !IsWindow(page)) return;
  if (state == kStateDone || state == kStateFailed) {
    // Posted rather than handled here, because ending the list releases the request and the very
    // callback registration this call is running from.
    PostLocalMessage(page, kMsgCommand, MakeWParam(kListEnded, 0), 0);
  }
}

void listDatabases(WindowHandle page) {
  dropList();
  if (g_page.server == nullptr) return;
  // Matters only when a new database is being made: the box then gives way to a notice and its
  // picture, and no list is requested. Opening an existing database works at any level.
  const bool cannotCreate = g_page.create && g_page.server->level() < kCreateLevel;
  ShowWindow(GetDlgItem(page, kDatabaseBox), cannotCreate ? kSwHide : kSwShow);
  ShowWindow(GetDlgItem(page, kCannotCreate), cannotCreate ? kSwShow : kSwHide);
  ShowWindow(GetDlgItem(page, kCannotCreatePicture), cannotCreate ? kSwShow : kSwHide);
  EnableWindow(GetDlgItem(page, kManageButton), true);
  if (cannotCreate) return;
  auto* sink = new PageSink(page, kDatabaseBox, takeName);
  Status started = kStatusOutOfMemory;
  if (sink != nullptr) {
    started = RequestFileList(&g_page.list, g_page.server, sink, g_page.create);
    // The page gives back its own reference at once, whether or not the request started.
    sink->release();
  }
  if (started != kStatusOk) {
    g_page.list = nullptr;
    // A list that cannot start goes through the same ending as a finished one, so focus still
    // moves to the database box.
    PostLocalMessage(page, kMsgCommand, MakeWParam(kListEnded, 0), 0);
    return;
  }
  IRConv::addCallback(g_page.list, &g_page.listNode, listStatus,
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(page)));
}

// Turns server status into the status line, the cursor and the next step. Failure shows red text
// with the server's own error, success shows the server's text and posts the listing, and other
// states show progress words.
void serverStatus(void* user, std::uint32_t status) {
  const auto page = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(user));
  // During the opener g_page.server is still null, so a success reported then would show empty
  // text and start a listing without a server. lookUp sends the status again once the server is
  // stored.
  if (g_page.opening || page != g_page.page || !IsWindow(page)) return;
  const std::uint32_t state = StatusState(status);
  if (state == kStateFailed) {
    std::string error;
    if (g_page.server != nullptr) {
      BSTR text = nullptr;
      (void)g_page.server->errorText(&text);
      if (text != nullptr) error = Utf16ToUtf8(text);
      // The error text is a BSTR handed to the caller, who must free it. SysFreeString accepts
      // null, so the case without text needs no test.
      SysFreeString(text);
    }
    setStatus(page, ServerStatusText(status, error), true);
    SetCursor(LoadCursor(0, kIdcArrow));
  } else if (state == kStateDone) {
    std::string text;
    if (g_page.server != nullptr) {
      // The first call, given null, returns the size needed. The second fills the string sized
      // from it.
      text.assign(g_page.server->serverText(nullptr), '\0');
      g_page.server->serverText(text.data());
    }
    setStatus(page, text, false);
    SetCursor(LoadCursor(0, kIdcArrow));
    // Posted so that listing starts after the server's callback has returned.
    PostLocalMessage(page, kMsgCommand, MakeWParam(kListDatabases, 0), 0);
  } else {
    setStatus(page, ServerStatusText(status, std::string()), false);
  }
}

// "View »": the typed server looked up, unless it is the one looked up
// last.
void lookUp(WindowHandle page) {
  const std::string name = trimmedBlanks(Utf16ToUtf8(GetDlgItemText(page, kServerEdit)));
  // An empty lookedUp does not count as a match, so an empty name still runs on and clears the
  // page.
  if (!g_page.lookedUp.empty() && equalNoCase(name, g_page.lookedUp)) return;
  SendDlgItemMessage(page, kDatabaseBox, kCbResetContent, 0, 0);
  SetDlgItemText(page, kDatabaseBox, u"");
  SetDlgItemText(page, kDescription, u"");
  SelectLevel(page, kLevelBox, 0);
  g_page.widestName = 0;
  dropList();
  dropDescription();
  dropServer(kLookupTrace);
  g_page.lookedUp = name;
  if (name.empty()) {
    setStatus(page, std::string(), false);
    return;
  }
  // Stays disabled until listDatabases enables it again, which happens once the server has
  // reported success.
  EnableWindow(GetDlgItem(page, kManageButton), false);
  SetCursor(LoadCursor(0, kIdcWait));
  setStatus(page, "Looking up server name...", false);
  const ServerOpener open = g_opener != nullptr ? g_opener : &IRServer::open;
  IRServer* server = nullptr;
  ServerCallbackNode* node = nullptr;
  void* user = reinterpret_cast<void*>(static_cast<std::uintptr_t>(page));
  g_page.opening = true;
  const HRESULT opened = open(&server, name.c_str(), &node, serverStatus, user);
  g_page.opening = false;
  if (FAILED(opened) || server == nullptr) {
    // An opener may fail and still hand out a server. It has not been stored in the page state, so
    // dropServer would not find it and it is released here.
    if (server != nullptr) IRServer::unlinkAndRelease(server, node, kLookupTrace);
    // Reuses the failure branch, which also restores the arrow cursor. g_page.server is null at
    // this point, so no server error text is added.
    serverStatus(user, FailedStatus(kStatusFailed));
    return;
  }
  g_page.server = server;
  g_page.serverNode = node;
  // What the opener told while the page did not know the server yet.
  serverStatus(user, server->status());
}

void selectListedServer(WindowHandle page) {
  const std::u16string typed = GetDlgItemText(page, kServerEdit);
  const LResult at =
      SendDlgItemMessage(page, kServerListBox, kLbFindStringExact, static_cast<WParam>(-1),
                         reinterpret_cast<LParam>(typed.c_str()));
  // Setting the selection by message sends no selection-change notification, so following the
  // typed text does not start a lookup. An index of -1 clears the selection.
  SendDlgItemMessage(page, kServerListBox, kLbSetCurSel, static_cast<WParam>(at < 0 ? -1 : at), 0);
  EnableWindow(GetDlgItem(page, kRemoveButton), at >= 0);
}

std::u16string listedServer(WindowHandle page) {
  const LResult at = SendDlgItemMessage(page, kServerListBox, kLbGetCurSel, 0, 0);
  if (at < 0) return std::u16string();
  const LResult length =
      SendDlgItemMessage(page, kServerListBox, kLbGetTextLen, static_cast<WParam>(at), 0);
  // One unit more than the length makes room for the terminating null, and a failed length query,
  // which is negative, counts as 0. The later resize trims the text at that null.
  std::u16string text(static_cast<std::size_t>(std::max<LResult>(length, 0)) + 1, u'\0');
  SendDlgItemMessage(page, kServerListBox, kLbGetText, static_cast<WParam>(at),
                     reinterpret_cast<LParam>(text.data()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

void onCommand(WindowHandle page, int id, std::uint32_t code) {
  switch (id) {
    case kServerEdit:
      if (code == kEnChange) selectListedServer(page);
      return;
    case kServerListBox:
      // A double click arrives after the selection change of its first click. The name is then
      // already looked up, so lookUp returns at once and the double click merely adds the move of
      // focus.
      if (code == kLbnSelChange || code == kLbnDoubleClick) {
        const std::u16string name = listedServer(page);
        if (name.empty()) return;
        SetDlgItemText(page, kServerEdit, name);
        selectListedServer(page);
        lookUp(page);
        if (code == kLbnDoubleClick) SetFocus(GetDlgItem(page, kDatabaseBox));
      }
      return;
    case kViewButton:
      if (code == kBnClicked) lookUp(page);
      return;
    case kAddButton: {
      if (code != kBnClicked) return;
      const std::string name = trimmedBlanks(Utf16ToUtf8(GetDlgItemText(page, kServerEdit)));
      const std::u16string wide = Utf8ToUtf16(name);
      if (!name.empty() &&
          SendDlgItemMessage(page, kServerListBox, kLbFindStringExact, static_cast<WParam>(-1),
                             reinterpret_cast<LParam>(wide.c_str())) < 0) {
        AddServerName(page, &g_page.servers, name);
        // Adding and removing mark the list as changed. The page calls SaveServers only from
        // apply, after the host has accepted the address.
        g_page.servers.changed = true;
      }
      selectListedServer(page);
      return;
    }
    case kRemoveButton: {
      if (code != kBnClicked) return;
      const LResult at = SendDlgItemMessage(page, kServerListBox, kLbGetCurSel, 0, 0);
      if (at < 0) return;
      SendDlgItemMessage(page, kServerListBox, kLbDeleteString, static_cast<WParam>(at), 0);
      g_page.servers.changed = true;
      EnableWindow(GetDlgItem(page, kRemoveButton), false);
      return;
    }
    case kSafetyButton: {
      if (code != kBnClicked) return;
      const std::string name = trimmedBlanks(Utf16ToUtf8(GetDlgItemText(page, kServerEdit)));
      if (RunStandardSafetyLevels(page, name.c_str()) == 1) showLevel(page);
      return;
    }
    case kManageButton:
      if (code != kBnClicked || g_page.server == nullptr) return;
      if (g_page.server->level() <= kAdministrationLevel) {
        const std::u16string text = pageText(kTextCannotAdminister);
        const std::u16string caption = pageText(kTextAdministration);
        ShowInstalledMessageBoxW(page, 0, text.c_str(), caption.c_str(), kMbIconHand);
        return;
      }
      // The server's file list administered, then listed again.
      (void)RunServerAdministration(page, g_page.server);
      // The page may have been closed or replaced while administration ran, so it is checked again
      // before its controls are touched.
      if (IsWindow(page) && g_page.page == page) listDatabases(page);
      return;
    case kDatabaseBox:
      if (code == kCbnSelChange) {
        // The selection is the box's text only after the notification.
        PostLocalMessage(page, kMsgCommand, MakeWParam(kDatabaseBox, kCbnSelEndOk), 0);
      } else if (code == kCbnSelEndOk) {
        describe(page);
      } else if (code == kCbnEditChange) {
        showLevel(page);
      } else if (code == kCbnDoubleClick) {
        // A double click on a database acts as OK: the parent sheet presses its button, which
        // comes back to this page as kPsnApply.
        PostLocalMessage(GetParent(page), kPsmPressButton, kPsbtnOk, 0);
      }
      return;
    case kListDatabases:
      listDatabases(page);
      return;
    case kListEnded:
      dropList();
      if (SendDlgItemMessage(page, kDatabaseBox, kCbGetCount, 0, 0) > 0) {
        SendDlgItemMessage(page, kDatabaseBox, kCbSetCurSel, 0, 0);
        // Selecting an entry by message sends no selection-change notification, so the description
        // has to be requested directly. An empty box leaves the description as it is.
        describe(page);
      }
      SetFocus(GetDlgItem(page, kDatabaseBox));
      return;
    default:
      return;
  }
}

// OK: a server and a database, or the OK is refused.
bool apply(WindowHandle page) {
  if (g_host == nullptr || g_page.server == nullptr) return false;
  const std::string database = databaseText(page);
  const std::string address = "norvane://" + g_page.lookedUp + "/" + database;
  if (ClassifyServerAddress(address) != 4) return false;
  // The chosen level is stored before the host is called, so it is already in place when accept
  // receives the server.
  SetDatabaseLevel(SelectedLevel(page, kLevelBox), g_page.lookedUp.c_str(), database.c_str());
  // A host without an accept function refuses the OK, since calling an empty std::function would
  // throw.
  if (!g_host->accept || !g_host->accept(address, g_page.server)) return false;
  SaveServers(page, g_page.servers);
  return true;
}

void closePage() {
  dropServer(kCancelTrace);
  dropList();
  dropDescription();
  g_page.lookedUp.clear();
  // With no current page, late callbacks and commands already posted fail their window comparison
  // and are ignored.
  g_page.page = 0;
}

// A dialog procedure cannot return a notification's result directly. It stores the value in the
// window's message result and returns nonzero to say that it is there.
intptr_t answer(WindowHandle page, LResult result) {
  SetWindowLongPtr(page, kDwlpMsgResult, result);
  return 1;
}

}  // namespace

void SetServerPageHost(ServerPageHost* host) { g_host = host; }

void SetServerOpener(ServerOpener opener) { g_opener = opener; }

// Hands the caller a server reference that the caller must release. No status callback is
// registered, so progress and failure after opening are not reported through this function.
IRServer* OpenServerForPage(const std::string& address, const char* traceName) {
  const ServerOpener open = g_opener != nullptr ? g_opener : &IRServer::open;
  IRServer* server = nullptr;
  ServerCallbackNode* node = nullptr;
  if (FAILED(open(&server, address.c_str(), &node, nullptr, nullptr)) || server == nullptr) {
    return nullptr;
  }
  if (node != nullptr) {
    // No callback was asked for: only the reference is kept.
    server->addRef();
    IRServer::unlinkAndRelease(server, node, traceName);
  }
  return server;
}

// Works independently of the page state, so the caller owns the returned request and must release
// it. Whatever text arrives replaces the control's content.
IRGetFileDescription* RequestDescriptionInto(WindowHandle page, int control, IRServer* server,
                                             const std::string& database) {
  auto* sink = new PageSink(page, control, takeText);
  if (sink == nullptr) return nullptr;
  IRGetFileDescription* request = nullptr;
  if (RequestFileDescription(&request, server, database.c_str(), sink) != kStatusOk) {
    request = nullptr;
  }
  sink->release();
  return request;
}

std::string ServerStatusText(std::uint32_t status, const std::string& errorText) {
  const std::uint32_t phase = StatusPhase(status);
  switch (StatusState(status)) {
    case kStatePending:
    case kStateIdle:
      // Sign-on has no test of its own here: any phase other than lookup, connect or secure reads
      // as signing on. In the failed case below, the unnamed phases read as a lost connection
      // instead.
      return phase == kPhaseLookup    ? "Looking up server name..."
             : phase == kPhaseConnect ? "Connecting to server..."
             : phase == kPhaseSecure  ? "Making the connection secure"
                                      : "Signing on to server...";
    case kStateFailed: {
      std::string text = phase == kPhaseLookup    ? "Cannot find server name"
                         : phase == kPhaseConnect ? "Cannot connect to server"
                         : phase == kPhaseSignOn  ? "Cannot sign on to server"
                         : phase == kPhaseSecure  ? "Cannot set up secure connection to server"
                                                  : "Lost connection to the server";
      text += ":\r\n  " + errorText;
      if (text.size() > kStatusBytes - 1) {
        std::size_t cut = kStatusBytes - 1;
        // Not inside a character of several bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
      }
      return text;
    }
    default:
      return std::string();
  }
}

std::intptr_t ServerPageProc(WindowHandle page, std::uint32_t message, WParam wParam,
                             LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      // State left by an earlier page is released first, because the assignment that follows would
      // overwrite its pointers without releasing them.
      closePage();
      g_page = ServerPageState();
      // Set before the controls are filled, since commands they send meanwhile are ignored unless
      // the page is the current one.
      g_page.page = page;
      g_page.create = g_host != nullptr && g_host->create;
      FillLevelBox(page, kLevelBox, false);
      SendDlgItemMessage(page, kDatabaseBox, kCbLimitText, kDatabaseUnits, 0);
      LoadServers(page, &g_page.servers);
      selectListedServer(page);
      ShowWindow(GetDlgItem(page, kCannotCreate), kSwHide);
      ShowWindow(GetDlgItem(page, kCannotCreatePicture), kSwHide);
      return 1;
    case kMsgCommand:
      if (page != g_page.page) return 0;
      onCommand(page, LowWord(wParam), HighWord(wParam));
      return 1;
    case kMsgCtlColorStatic: {
      // Only the status line, and only while it shows a failure, is coloured here. Returning 0
      // leaves other static controls to the default painting.
      if (!g_page.failed || GetDlgCtrlID(static_cast<WindowHandle>(lParam)) != kStatusLine) {
        return 0;
      }
      const auto dc = static_cast<DcHandle>(wParam);
      SetTextColor(dc, Rgb(255, 0, 0));
      SetBkColor(dc, GetSysColor(kColorBtnFace));
      // The returned brush paints the control's background, and its colour matches the text
      // background set above so that no box shows around the letters.
      return static_cast<intptr_t>(GetSysColorBrush(kColorBtnFace));
    }
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header->code == kPsnSetActive) {
        SetHelpContext(g_page.create ? kHelpNewServer : kHelpServer);
        if (g_host != nullptr && g_host->shown) g_host->shown();
        // The first showing looks up the server already in the field as if View had been pressed.
        // Returning to the page later does not repeat it. The command is posted, so it runs after
        // activation has finished.
        if (!g_page.viewed) {
          g_page.viewed = true;
          PostLocalMessage(page, kMsgCommand, MakeWParam(kViewButton, kBnClicked), 0);
        }
        return answer(page, 0);
      }
      if (header->code == kPsnApply) {
        // The refusing value keeps the sheet open on this page.
        return answer(page, apply(page) ? kPsnRetNoError : kPsnRetInvalidNoChangePage);
      }
      return 0;
    }
    case kMsgDestroy:
      // An older page may be destroyed after a newer one has started, and its end must not release
      // what the newer page holds.
      if (page == g_page.page) closePage();
      return 0;
    default:
      return 0;
  }
}

}  // namespace norvane
