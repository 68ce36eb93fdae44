/*
 * Registers the client's file types with a freedesktop desktop and takes them back. One table,
 * ClientFileTypes, feeds both the MIME package text and the type list of the client's desktop
 * entry, so a new row reaches both. Registration goes in order: package file, MIME database,
 * desktop entries, then the defaults that refer to those entries. Folder or package failures end
 * it early, while the results of the tools and of writing the entries are ignored.
 */
#include "Client/Program/Source/frame/registration/DesktopIntegration.h"

#include <unistd.h>

#include <algorithm>

#include "Platform/core/AtomicReplace.h"
#include "Platform/core/DesktopEntry.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/ProgramStart.h"

namespace norvane {
namespace {

// Registering and unregistering build the same path from this name; changing it would leave an
// already installed package behind.
constexpr const char* kPackageName = "norvane.xml";
constexpr const char* kClientName = "Norvane 3.0";
constexpr const char* kWorkspaceSwitch = "-s";
constexpr mode_t kDataFolderMode = 0755;
constexpr mode_t kPackageMode = 0644;
// The freedesktop tools are small scripts; one that hangs is given up.
constexpr int kToolTimeoutMs = 30000;

std::string MimeFolder() {
  const std::string data = UserDataFolder();
  return data.empty() ? data : data + "/mime";
}

// The tool compiles the files in the folder's packages subfolder, so it has to run after the
// package is written or removed.
void UpdateMimeDatabase(const std::string& mimeFolder) {
  (void)RunProgramToEnd({"update-mime-database", mimeFolder}, kToolTimeoutMs);
}

// The types the client's entry opens: all but workspaces, each once.
std::vector<std::string> EntryTypes() {
  // The table has ten rows. Without the workspace row and the second row of the vbscript type
  // eight types remain, and the address scheme makes nine.
  std::vector<std::string> types;
  for (const ClientFileType& type : ClientFileTypes()) {
    const std::string name = type.mimeType;
    if (name == kWorkspaceMimeType) continue;
    if (std::find(types.begin(), types.end(), name) == types.end()) types.push_back(name);
  }
  types.push_back(kSchemeMimeType);
  return types;
}

// The XML text of a comment or pattern: the client's own texts, escaped.
std::string XmlText(const char* text) {
  std::string out;
  // One pass over the source characters, so the ampersand of an inserted entity is not escaped
  // again.
  for (const char* c = text; *c != '\0'; ++c) {
    switch (*c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *c;
        break;
    }
  }
  return out;
}

}  // namespace

// Built on the first call and shared afterwards. Several rows may carry the same type; the comment
// of the first one is the one that reaches the package.
const std::vector<ClientFileType>& ClientFileTypes() {
  static const std::vector<ClientFileType> types = {
      {kWorkspaceMimeType, "*.qvw", "Norvane workspace"},
      {"application/x-norvane-database", "*.fil", "Norvane database"},
      {"application/x-norvane-format", "*.fmt", "Norvane format file"},
      {"application/x-norvane-vbscript", "*.qvs", "Norvane macro script"},
      {"application/x-norvane-jscript", "*.qvjs", "Norvane macro script"},
      {"application/x-norvane-vbscript", "*.qvvs", "Norvane macro script"},
      {"application/x-norvane-spelling-word-list", "*.tlx", "Spelling Word List"},
      {"application/x-norvane-spelling-dictionary", "*.clx", "Spelling Dictionary"},
      {"application/x-norvane-data-link", "*.qdl", "Norvane data link"},
      {"application/x-norvane-link", "*.qvl", "Norvane Link"},
  };
  return types;
}

std::string UserDataFolder() {
  // Drops the last path component: "/home/u/.local/share/applications" gives
  // "/home/u/.local/share". An empty path has no slash and gives an empty result, which callers
  // take as a reason to do nothing.
  const std::string applications = platform::ApplicationsFolder();
  const std::size_t slash = applications.rfind('/');
  return slash == std::string::npos ? std::string() : applications.substr(0, slash);
}

std::string MimePackageText(bool withWorkspace) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  // A type with two patterns is one element holding both.
  const std::vector<ClientFileType>& types = ClientFileTypes();
  for (std::size_t i = 0; i < types.size(); ++i) {
    const std::string type = types[i].mimeType;
    if (type == kWorkspaceMimeType && !withWorkspace) continue;
    bool seen = false;
    // A type is written at its first row, so later rows are skipped. The vbscript type stands at
    // indexes 3 and 5: at 3 the loop below gathers both patterns, and at 5 this finds the earlier
    // row.
    for (std::size_t j = 0; j < i; ++j) seen = seen || type == types[j].mimeType;
    if (seen) continue;
    text += "  <mime-type type=\"" + XmlText(types[i].mimeType) + "\">\n";
    text += "    <comment>" + XmlText(types[i].comment) + "</comment>\n";
    for (std::size_t j = i; j < types.size(); ++j) {
      if (type != types[j].mimeType) continue;
      text += "    <glob pattern=\"" + XmlText(types[j].pattern) + "\"/>\n";
    }
    text += "  </mime-type>\n";
  }
  text += "</mime-info>\n";
  return text;
}

void DesktopIntegration::registerTypes(const std::string& program, bool withWorkspace) {
  const std::string mime = MimeFolder();
  const std::string applications = platform::ApplicationsFolder();
  // Without a data folder the paths below would start at the file system's root.
  if (mime.empty() || applications.empty()) return;
  const std::string packages = mime + "/packages";
  if (MakeFolders(packages, kDataFolderMode) != 0) return;
  // The package is replaced as a whole, so a type dropped from the table, or the workspace type
  // when it is not wanted, disappears from it too.
  if (ReplaceFileAtomically(packages + "/" + kPackageName, MimePackageText(withWorkspace),
                            kPackageMode) != 0) {
    return;
  }
  UpdateMimeDatabase(mime);

  if (MakeFolders(applications, kDataFolderMode) != 0) return;
  // "%u" stands for one address or file, as this entry also handles the scheme; the workspace
  // entry takes "%f", a single local file.
  platform::ApplicationEntry client{kClientName, {program}, "%u", EntryTypes(), true};
  (void)platform::WriteApplicationEntry(applications + "/" + kClientEntryName, client);
  const std::string workspaceEntry = applications + "/" + kWorkspaceEntryName;
  // The else branch removes an entry left by an earlier registration with workspaces; if there is
  // none, the failed unlink does no harm.
  if (withWorkspace) {
    platform::ApplicationEntry workspace{
        kClientName, {program, kWorkspaceSwitch}, "%f", {kWorkspaceMimeType}, true};
    (void)platform::WriteApplicationEntry(workspaceEntry, workspace);
  } else {
    ::unlink(workspaceEntry.c_str());
  }

  // One run names the entry the default of all its types.
  std::vector<std::string> defaults = {"xdg-mime", "default", kClientEntryName};
  for (const std::string& type : EntryTypes()) defaults.push_back(type);
  (void)RunProgramToEnd(defaults, kToolTimeoutMs);
  // Workspaces need a run of their own, because their default is the other entry.
  if (withWorkspace) {
    (void)RunProgramToEnd({"xdg-mime", "default", kWorkspaceEntryName, kWorkspaceMimeType},
                          kToolTimeoutMs);
  }
}

void DesktopIntegration::unregisterTypes() {
  const std::string mime = MimeFolder();
  const std::string applications = platform::ApplicationsFolder();
  if (mime.empty() || applications.empty()) return;
  const std::string package = mime + "/packages/" + kPackageName;
  // The database is rebuilt only if a package was really removed; the entries below are deleted in
  // either case.
  if (::unlink(package.c_str()) == 0) UpdateMimeDatabase(mime);
  for (const char* entry : {kClientEntryName, kWorkspaceEntryName}) {
    ::unlink((applications + "/" + entry).c_str());
  }
}

DesktopIntegration& SystemDesktopIntegration() {
  static DesktopIntegration integration;
  return integration;
}

}  // namespace norvane
