#pragma once
// The desktop's half of the registration: the client's file types in a
// shared-mime-info package of the user's data folder, the desktop entries
// that open them and "norvane:" addresses, and the user's default handler
// of each type (xdg-mime). Failures are silent: without the freedesktop
// tools the types are simply not known to the desktop.

#include <string>
#include <vector>

namespace norvane {

struct ClientFileType {
  const char* mimeType;
  const char* pattern;  // the glob, "*.fil"
  const char* comment;
};

// The client's file types; the workspace type first.
const std::vector<ClientFileType>& ClientFileTypes();
inline constexpr const char* kWorkspaceMimeType = "application/x-norvane-workspace";
inline constexpr const char* kSchemeMimeType = "x-scheme-handler/norvane";
// The desktop entries: the one that opens files and addresses, and the one
// that opens workspaces ("-s" before the file).
inline constexpr const char* kClientEntryName = "norvane3.desktop";
inline constexpr const char* kWorkspaceEntryName = "norvane3-workspace.desktop";

class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;
  // Writes the types (without the workspace type when withWorkspace is
  // false), the entries for program and the defaults.
  virtual void registerTypes(const std::string& program, bool withWorkspace);
  // Removes the package and the entries.
  virtual void unregisterTypes();
};

DesktopIntegration& SystemDesktopIntegration();

// The shared-mime-info package text of the types.
std::string MimePackageText(bool withWorkspace);
// The user's data folder ($XDG_DATA_HOME, else $HOME/.local/share); empty
// without HOME.
std::string UserDataFolder();

}  // namespace norvane
