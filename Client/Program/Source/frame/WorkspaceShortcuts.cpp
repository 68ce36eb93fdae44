// The workspace's launchers: freedesktop desktop entries that open the
// workspace file with norvane3, on the desktop and in the applications
// menu's folder of workspaces.

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/DesktopEntry.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr const char* kClientProgramName = "norvane3";
constexpr mode_t kFolderMode = 0755;

std::string FolderOf(ShortcutPlace place) {
  if (place == ShortcutPlace::kDesktop) return platform::DesktopFolder();
  const std::string applications = platform::ApplicationsFolder();
  if (applications.empty()) return {};
  char16_t name[128];
  const int length = LoadInstalledUiStringW(kWorkspacesMenuFolderTextId, name, 128);
  if (length <= 0) return applications;
  return applications + "/" +
         Utf16ToUtf8(std::u16string_view(name, static_cast<std::size_t>(length)));
}

// The client program beside the running one.
std::string ClientProgramPath() {
  std::string path = GetModulePath();
  const std::size_t slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash + 1);
  return path + kClientProgramName;
}

// The file's name part without its extension.
std::string BaseName(const std::string& file) {
  std::string name = file.substr(file.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

std::string WorkspacePaths::shortcutPath(ShortcutPlace place) const {
  if (fileName_.empty()) return {};
  const std::string folder = FolderOf(place);
  if (folder.empty()) return {};
  return folder + "/" + BaseName(fileName_) + ".desktop";
}

void WorkspacePaths::createShortcut(ShortcutPlace place) {
  const std::string path = shortcutPath(place);
  if (path.empty()) return;
  // A folder that cannot be made lets the write fail, without a message.
  (void)MakeFolders(path.substr(0, path.rfind('/')), kFolderMode);
  // The entry keeps the full path: a launcher runs in another folder.
  std::error_code error;
  std::string target = std::filesystem::absolute(fileName_, error).lexically_normal().string();
  if (error) target = fileName_;
  platform::WriteApplicationEntry(path, BaseName(fileName_), {ClientProgramPath(), target});
}

bool WorkspacePaths::hasShortcut(ShortcutPlace place) const {
  const std::string path = shortcutPath(place);
  if (path.empty()) return false;
  std::vector<std::string> arguments;
  if (!platform::ReadApplicationEntryExec(path, &arguments) || arguments.size() != 2) return false;
  return SamePath(arguments[1], fileName_);
}

void WorkspacePaths::removeShortcut(ShortcutPlace place) {
  if (hasShortcut(place)) ::unlink(shortcutPath(place).c_str());
}

}  // namespace norvane
