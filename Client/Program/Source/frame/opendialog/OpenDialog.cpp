#include "Client/Program/Source/frame/opendialog/OpenDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"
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
constexpr std::size_t kFileUnits = 260;

std::u16string uiText(std::uint32_t id) {
  char16_t text[512] = {};
  LoadInstalledUiStringW(id, text, 512);
  return text;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool endsWithNoCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
        std::tolower(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

// The name without its last extension (in its last component).
std::string withoutExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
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
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
    out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

// The filter text "description|pattern|" with its bars as NULs, ended by
// an empty text.
std::u16string filterOf(std::uint32_t id) {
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
  AlreadyOpenDialog(WindowHandle owner, const std::string& name, DatabaseWindows* windows)
      : UiModalDialog(IDDLG_QUERY_DUPLICATE, owner), name_(name), windows_(windows) {}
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
    if (SendDlgItemMessage(window, kAlreadyOpenSwitch, kBmGetCheck, 0, 0) != 0) {
      const WindowHandle list = GetDlgItem(window, kAlreadyOpenList);
      const LResult at = SendMessage(list, kLbGetCurSel, 0, 0);
      if (at < 0) return;  // nothing to switch to: the dialog stays
      chosen_ = static_cast<int>(SendMessage(list, kLbGetItemData, static_cast<WParam>(at), 0));
    }
    EndDialog(window, kIdOk);
  }

 private:
  void choose(int button) {
    SendDlgItemMessage(window, kAlreadyOpenSwitch, kBmSetCheck, button == kAlreadyOpenSwitch, 0);
    SendDlgItemMessage(window, kAlreadyOpenNew, kBmSetCheck, button == kAlreadyOpenNew, 0);
  }

  std::string name_;
  DatabaseWindows* windows_;
  int chosen_ = 0;
};

struct RunState {
  int kind = kOpenDialogOpen;
  WindowHandle owner = 0;
  bool accepted = false;
};
RunState* g_run = nullptr;

uintptr_t filePageHook(WindowHandle window, std::uint32_t message, WParam, LParam lParam) {
  if (message != kMsgNotify || g_run == nullptr) return 0;
  const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
  if (notify == nullptr || notify->header.code != kCdnFileOk) return 0;
  const std::u16string chosen = GetFileDialogPath(notify->header.from);
  if (chosen.empty()) return 1;
  const WindowHandle owner = notify->header.from != 0 ? notify->header.from : window;
  if (!AcceptChosenFile(owner, g_run->kind, Utf16ToUtf8(chosen))) return 1;
  g_run->accepted = true;
  return 0;
}

}  // namespace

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
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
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
    local = url;
  } else {
    return ShortcutResult::kRefused;
  }
  if (::access(local.c_str(), R_OK) != 0) return ShortcutResult::kRefused;
  *target = local;
  return ShortcutResult::kResolved;
}

bool PostOpenRequest(const std::string& name, std::uint32_t flags, IRServer* server) {
  const WindowHandle frame = Startup().frameWindow;
  if (frame == 0 || name.empty()) return false;
  auto* request = new OpenFileRequest();
  request->flags = flags;
  request->names.push_back(name);
  if (server != nullptr) {
    server->addRefTraced(nullptr, kPostTraceName);
    request->server = server;
  }
  TraceLog(2, 0, "Posting WMC_OPENFILEHANDLE(%s)", name.c_str());
  if (PostMessage(frame, kFrameOpenFileHandle, 0, reinterpret_cast<LParam>(request)) !=
      kPlatformOk) {
    IRServer::unlinkAndRelease(request->server, nullptr, kPostTraceName);
    delete request;
    return false;
  }
  return true;
}

bool CheckAlreadyOpen(WindowHandle owner, const std::string& name) {
  std::string wanted = name;
  if (ClassifyServerAddress(name) == 5) {
    wanted = withoutExtension(name) + ".fil";
    char resolved[PATH_MAX];
    if (::realpath(wanted.c_str(), resolved) != nullptr) wanted = resolved;
  }
  DatabaseWindows* windows = Automation().findWindowsShowingDatabase(wanted.c_str());
  if (windows == nullptr) return false;
  AlreadyOpenDialog dialog(owner, name, windows);
  bool settled = true;
  if (dialog.runW()) {
    if (dialog.chosen() > 0) {
      windows->activate(dialog.chosen());
    } else {
      settled = false;  // "Open a new window"
    }
  }
  windows->release();
  return settled;
}

bool AcceptChosenFile(WindowHandle owner, int kind, const std::string& chosen) {
  std::string path = chosen;
  switch (ResolveShortcut(chosen, &path)) {
    case ShortcutResult::kRefused:
      return false;
    case ShortcutResult::kResolved:
    case ShortcutResult::kNotShortcut:
      break;
  }
  const bool create = kind == kOpenDialogNew;
  if (create) {
    const std::string base = withoutExtension(path);
    if (exists(base + ".fil") && exists(base + ".fmt")) {
      const std::u16string text = uiText(kTextNameTaken);
      const std::u16string caption = uiText(kTextNewDatabaseTitle);
      ShowInstalledMessageBoxW(owner, 0, text.c_str(), caption.c_str(), kMbIconHand);
      return false;
    }
  }
  if (CheckAlreadyOpen(owner, path)) return true;
  return PostOpenRequest(path, create ? OpenFileRequest::kCreateWhenMissing : 0, nullptr);
}

bool OpenDialog::run(WindowHandle owner, int kind) {
  const bool create = kind == kOpenDialogNew;
  const std::u16string filter = filterOf(create ? kTextFormatFilter : kTextDatabaseFilter);
  const std::u16string caption = uiText(create ? kTextNewCaption : kTextOpenCaption);
  std::string folder;
  (void)ReadSettingsText(kSettingsKey, "Directory", &folder);
  const std::u16string start = Utf8ToUtf16(folder);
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
  record.flags = kOfnExplorer | kOfnEnableHook | kOfnShowHelp | kOfnHideReadOnly |
                 (create ? 0 : kOfnFileMustExist);
  record.defExt = create ? u"fmt" : u"fil";
  record.hook = filePageHook;

  RunState run;
  run.kind = kind;
  run.owner = owner;
  RunState* outer = g_run;
  g_run = &run;
  const bool chosen = create ? GetSaveFileName(&record) : GetOpenFileName(&record);
  g_run = outer;
  // The folder the user ended in is where the next dialog starts.
  if (chosen) {
    std::string path = Utf16ToUtf8(file.data());
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash == 0 ? 1 : slash);
    if (!path.empty() && path != folder)
      (void)WriteSettingsText(kSettingsKey, "Directory", path.c_str());
  }
  return chosen && run.accepted;
}

}  // namespace norvane
