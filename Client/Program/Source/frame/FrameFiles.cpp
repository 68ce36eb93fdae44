// Files the frame opens: dropped files, the names another client, the Open
// dialog or the format designer hand over (open requests), the welcome file
// and the samples folder.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/FileOpenRequest.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Size in bytes of the buffer for one setting, terminator included, so a value has room for at
// most 255 characters.
constexpr std::uint32_t kIniTextLimit = 256;

// Puts a name into the form realpath gives it, with links and relative parts worked out, before
// windows are searched by path. realpath fails for a file that does not exist, and then the name
// goes on as it was given. The buffer must hold PATH_MAX bytes because realpath is not told its
// size.
std::string resolvedPath(const std::string& name) {
  char resolved[PATH_MAX];
  return ::realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : name;
}

// Activates the first window that shows the database; false when none does.
bool activateShowingWindow(const std::string& name) {
  DatabaseWindows* windows = Automation().findWindowsShowingDatabase(resolvedPath(name).c_str());
  if (windows == nullptr) return false;
  (void)windows->activate(1);  // a window that cannot come forward is still shown
  // The lookup's result is given back here, after its last use, whether or not the activation
  // worked.
  windows->release();
  return true;
}

// Folder of the program's module with its closing separator kept, so callers can append a name
// directly: "C:\Apps\client.exe" gives "C:\Apps\". Without a separator the result is empty and an
// appended name stays relative.
std::string programFolder() {
  const std::string& module = GetModulePath();
  const std::size_t cut = module.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : module.substr(0, cut + 1);
}

// Reads one text from the private ini file. The default passed is "", so callers take an empty
// result as "not set" and do nothing.
std::string readQuendal(const char* key) {
  char text[kIniTextLimit] = {};
  ReadIniString("Quendal", key, "", text, sizeof text, GetPrivateIniPath());
  return text;
}

}  // namespace

// The loaded format must take exactly one unsigned value, since the status is the only argument
// handed to snprintf. The finished text is cut at 999 characters.
void ShowOpenFailure(WindowHandle owner, std::int32_t status) {
  char format[900] = {};
  char caption[200] = {};
  LoadInstalledUiFormat(kTextOpenFailed, format, sizeof format);
  LoadInstalledUiString(kTextOpenFailedCaption, caption, sizeof caption);
  char text[1000] = {};
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(status));
  ShowInstalledMessageBox(owner, kOpenFailedHelpContext, text, caption, kMbIconHand | kMbHelp);
}

// Returns 0 when a window already shows the database, without opening anything, and otherwise the
// status of InternalOpenFile. Reporting a failure is left to the caller.
std::int32_t OpenFileAsDropped(const std::string& name, bool create) {
  if (activateShowingWindow(name)) return 0;
  const std::uint32_t options = kOpenAsynchronous | kOpenRemember | (create ? kOpenCreate : 0);
  return InternalOpenFile(TheFrame().frameWindow, options, name.c_str());
}

// Opens the dropped files one by one. The status of each is ignored, so one that fails does not
// keep the later ones from opening, unlike in OpenFileHandle.
void OpenDroppedFiles(DropHandle drop) {
  const std::uint32_t count = DragQueryFile(drop, kDragQueryCount, nullptr, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t length = DragQueryFile(drop, i, nullptr, 0);
    // The length queried does not count the terminator, but the copy writes one. For a path of 8
    // characters the buffer has 9, and the resize below takes it back to 8 so that no NUL stays in
    // the name.
    std::string name(length + 1, '\0');
    DragQueryFile(drop, i, name.data(), length + 1);
    name.resize(length);
    if (!name.empty()) OpenFileAsDropped(name, false);
  }
  // Frees the drop's memory, so it has to come after the last query.
  DragFinish(drop);
}

// Runs one open request on the frame and owns it from the call on: it releases the request's
// server, if there is one, and deletes the request. A null request is ignored.
void OpenFileHandle(WindowHandle frame, OpenFileRequest* request) {
  if (request == nullptr) return;
  TraceLog(2, 0, "Processing WMC_OPENFILEHANDLE(%s)",
           request->names.empty() ? "" : request->names[0].c_str());
  const bool create = (request->flags & OpenFileRequest::kCreateWhenMissing) != 0;
  const bool tryOpen = (request->flags & OpenFileRequest::kTryOpenDatabasesFirst) != 0;
  for (const std::string& name : request->names) {
    // Only with this flag is a window that already shows the database enough. Without it the name
    // goes to InternalOpenFile in any case.
    if (tryOpen && activateShowingWindow(name)) continue;
    const std::uint32_t options = kOpenAsynchronous | kOpenRemember | (create ? kOpenCreate : 0);
    const HRESULT status = InternalOpenFile(frame, options, name.c_str());
    if (FAILED(status)) {
      TraceLog(2, 0, "WMC_OPENFILEHANDLE: OpenFile returned %X", static_cast<unsigned>(status));
      ShowOpenFailure(frame, status);
      // The first failure is shown once and the names after it are dropped. Leaving the loop
      // rather than the function lets the server and the request still be released below.
      break;
    }
  }
  if (request->server != nullptr) {
    TraceLog(2, 0, "WMC_OPENFILEHANDLE: releasing server %p", static_cast<void*>(request->server));
    TheFrameParts().releaseServer(request->server, request->statusLink,
                                  "ProcessWMC_OPENFILEHANDLE");
  }
  delete request;
}

// Deleter for a request that never reached OpenFileHandle. It gives back the server as well,
// because a plain delete would leave that reference held.
void ReleaseOpenFileRequest::operator()(OpenFileRequest* request) const {
  if (request == nullptr) return;
  if (request->server != nullptr) {
    TheFrameParts().releaseServer(request->server, request->statusLink, "OpenFileRequest");
  }
  delete request;
}

bool PostOpenFileRequest(OwnedOpenFileRequest request) {
  if (!request) return false;
  // A task is copied as it is queued: the request rides in one shared
  // holder, taken out by the run and let go with the holder if it never runs.
  auto holder = std::make_shared<OwnedOpenFileRequest>(std::move(request));
  // release() empties the owner inside the holder, so OpenFileHandle alone deletes the request and
  // the holder's end finds nothing left to free.
  return PostToFrameThread([holder] { OpenFileHandle(Startup().frameWindow, holder->release()); });
}

namespace {

constexpr const char* kOpenRequestTrace = "FileOpenServices::postOpenRequest";

class FrameFileOpens final : public FileOpenServices {
 public:
  bool postOpenRequest(const std::string& name, std::uint32_t flags, IRServer* server) override {
    // Refused before a reference is taken, so the caller's server is untouched.
    if (name.empty()) return false;
    OwnedOpenFileRequest request(new OpenFileRequest());
    request->flags = flags;
    request->names.push_back(name);
    if (server != nullptr) {
      // The request keeps its own reference, since it runs after this call has returned.
      // releaseServer gives it back, either at the end of the run or from the deleter.
      server->addRefTraced(nullptr, kOpenRequestTrace);
      request->server = server;
    }
    return PostOpenFileRequest(std::move(request));
  }
};

}  // namespace

void InstallFrameFileOpens() {
  // Static because the installed pointer is used after this function returns. A repeated call
  // installs the same object.
  static FrameFileOpens opens;
  InstallNeighbour<FileOpenServices>(&opens);
}

// Asks the configured question and returns 1 only for Yes. Without a prompt nothing is shown and
// the answer is 0.
int ShowWelcome(WindowHandle frame) {
  (void)frame;
  const std::string prompt = readQuendal("WelcomePrompt");
  if (prompt.empty()) return 0;
  // The box has no owner window, so task modal is what keeps the thread's other top-level windows
  // disabled while it is up.
  const int answer = ShowInstalledMessageBox(0, 0, prompt.c_str(), "Norvane",
                                             kMbYesNo | kMbIconQuestion | kMbTaskModal);
  return answer == kIdYes ? 1 : 0;
}

void OpenWelcomeInfo() {
  const std::string file = readQuendal("WelcomeInfo");
  if (file.empty()) return;
  const std::string path = programFolder() + file;
  // The null verb asks for the file type's default action, so the welcome file opens in whatever
  // program is registered for it.
  ShellExecute(TheFrame().frameWindow, nullptr, path.c_str(), nullptr, ".", kSwShowMaximized);
}

void OpenSamplesFolder() {
  const std::string folder = programFolder() + "Samples";
  // The folder is created first so that the explore call has something to show even when no
  // samples were installed.
  CreateDirectoryPath(folder.c_str());
  ShellExecute(TheFrame().frameWindow, "explore", folder.c_str(), nullptr, ".", kSwShowNormal);
}

}  // namespace norvane
