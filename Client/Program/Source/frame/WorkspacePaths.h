#pragma once
// The settings that belong to the current workspace and where things live:
// the workspace file and the default workspace, the title, the start-up
// macro and the macro folders, the trace log's name, the workspace
// password with the protected forms the workspace carries for the users
// who let the system remember it, and the workspace's launchers on the
// desktop and in the applications menu. One global object (TheWorkspacePaths)
// from start-up to exit; dialogs edit a copy and assign it back.
//
// Texts are UTF-8 (paths as the file system has them); registry values go
// through the wide forms, workspace items carry stored text (StoredText.h).
// Folders and workspace names compare as normalised full paths, exactly:
// two names that differ in letter case are two files here.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <optional>
#include <string>

#include "Client/Program/Source/frame/WorkspaceItemSink.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane {

inline constexpr const char* kDefaultWorkspaceSubkey = "Default Workspace";
inline constexpr const char* kStartupMacroSubkey = "Startup Macro";
inline constexpr const char* kSharedMacroDirectorySubkey = "Shared Macro Directory";
inline constexpr const char* kLogDirectorySubkey = "Log Directory";
inline constexpr const char* kDefaultWorkspaceName = "Norvane.qvw";
inline constexpr const char* kDefaultWorkspaceTitle = "Norvane";
inline constexpr std::uint32_t kWorkspaceFileTextId = IDS_WORKSPACE_FILE;  // "Workspace file = "
inline constexpr std::uint32_t kWorkspacesMenuFolderTextId =
    IDS_WORKSPACES_MENU_FOLDER;  // "Norvane Workspaces"

// Flag bits of the workspace settings (bits 1 and 2 are the remembered
// passwords' own, ProtectedSecrets.h).
inline constexpr std::uint32_t kDebugMacroOnErrorFlag = 0x1;
inline constexpr std::uint32_t kPasswordKnownFlag = kRememberedPasswordFlag;
inline constexpr std::uint32_t kRememberPasswordFlag = kRememberedEntriesFlag;

inline constexpr std::uint8_t kRememberedBlockWipeByte = 0xAE;
inline constexpr std::uint8_t kPasswordDigestWipeByte = 0x89;
inline constexpr std::size_t kPasswordCheckBytes = 8;

enum class ShortcutPlace { kDesktop, kApplicationsMenu };

// The documents folder of the system's files: the user's documents folder
// and "/Norvane", worked out once; "." when the user's folder is unknown.
const std::string& NorvaneDocumentsFolder();
// Tests: work it out again (after changing the environment).
void ForgetNorvaneDocumentsFolder();

// Two paths name the same file or folder: both made absolute (against the
// current folder) and lexically normal, without a final '/', then equal.
bool SamePath(const std::string& a, const std::string& b);

class WorkspacePaths {
 public:
  WorkspacePaths() = default;
  WorkspacePaths(const WorkspacePaths& other);
  // Takes the other's file name, title, explicit macro folder, startup
  // macro, flags, digest and remembered blocks; drops the cached general
  // settings.
  WorkspacePaths& operator=(const WorkspacePaths& other);
  ~WorkspacePaths();

  // The workspace file; empty when untitled. Null changes nothing; a new
  // name also forgets the folder worked out from the old one.
  void setFileName(const char* name);
  const std::string& fileName() const { return fileName_; }

  static std::string defaultWorkspace();
  static void setDefaultWorkspace(const char* name);
  void setIsDefault(bool isDefault);

  std::string title() const;
  void setTitle(const char* title);

  std::string workspaceDirectory();
  void setWorkspaceDirectory(const char* folder);
  bool hasExplicitDirectory() const { return !explicitDirectory_.empty(); }

  std::string sharedMacroDirectory();
  void setSharedMacroDirectory(const char* folder);

  // The workspace's own setting when it has one (also when empty), else the
  // general one, read afresh.
  std::string startupMacro();
  // The workspace's own startup macro (none: it follows the general one).
  const std::optional<std::string>& workspaceStartupMacro() const { return workspaceStartupMacro_; }
  // The general setting, read afresh.
  std::string generalStartupMacro();
  void setWorkspaceStartupMacro(const char* name);
  void setGeneralStartupMacro(const char* name);

  // The trace log's path; it also becomes the client's current log name
  // (CurrentLogFileName).
  std::string logFileName();
  std::u16string describeFile() const;

  bool checkPassword(const char* text) const;
  void setPassword(const char* text);
  void setRememberPassword(bool remember);
  std::uint32_t flags() const { return secrets_.flags; }
  void setDebugMacroOnError(bool on);
  const std::uint8_t* passwordDigest() const { return secrets_.secret; }
  int rememberedCount() const { return secrets_.count; }
  int provedBy() const { return secrets_.current; }
  const TextBuffer& rememberedBlock(int index) const { return secrets_.entries[index]; }

  // Items 998, 995, 997, 996 and 24, in that order.
  void writeItems(WorkspaceItemSink& sink);
  // Items 995 to 998 (the global object's static handler passes them on).
  void receiveItem(std::uint32_t itemType, const std::uint8_t* data, std::uint32_t length);
  // Keeps a copy of an item 24 while fewer than four are held.
  void addRememberedPassword(const std::uint8_t* data, std::uint32_t length);
  bool proveByRememberedPassword(const std::uint8_t check[kPasswordCheckBytes]);

  // Launchers of the workspace (nothing for an untitled one).
  std::string shortcutPath(ShortcutPlace place) const;
  void createShortcut(ShortcutPlace place);
  bool hasShortcut(ShortcutPlace place) const;
  void removeShortcut(ShortcutPlace place);

 private:
  const std::string& fileDirectory();
  void dropRememberedBlocks();
  void copySecretsFrom(const WorkspacePaths& other);

  std::string fileName_;
  std::optional<std::string> title_;
  std::string explicitDirectory_;
  std::optional<std::string> fileDirectory_;
  std::optional<std::string> sharedMacroDirectory_;
  std::optional<std::string> workspaceStartupMacro_;
  std::optional<std::string> generalStartupMacro_;
  // Flags, digest, blocks, their count and the block that proved the
  // password.
  RememberedPasswords secrets_;
};

// The global object, made on first use with the default workspace as its
// file name. A static handler that takes items 995 to 998 hands them to it.
WorkspacePaths& TheWorkspacePaths();

// The log file name last worked out by WorkspacePaths::logFileName.
const std::string& CurrentLogFileName();

}  // namespace norvane
