/*
 * Spells the options of a recorded download statement and stores a macro listed by the server as a
 * local file. The write passes its gates in a fixed order: the name is checked, resolved against
 * the chosen path and compared with the folder its kind must land in, and only then is the macro
 * looked up. A refusal therefore comes before any folder is made or file written.
 */
#include "Client/Program/Source/frame/download/DownloadMacros.h"

#include <cerrno>
#include <cstring>

#include "Client/Program/Source/frame/download/DownloadCommand.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Engine/storage/shared/OsError.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr int kLocationDatabaseMacros = 3;
constexpr int kLocationRelatedMacros = 2;

// The folder every macro of that kind must land in, with its final '/'.
std::string MacroFolderOf(const std::string& chosenPath, bool databaseMacro) {
  const std::size_t slash = chosenPath.rfind('/');
  if (!databaseMacro) {
    return slash == std::string::npos ? std::string("./") : chosenPath.substr(0, slash + 1);
  }
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // A dot counts as the extension only inside the file name: /a/cards.fmt gives /a/cards.fil.qvs/,
  // while /a.b/cards keeps its whole path and gives /a.b/cards.fil.qvs/.
  const std::size_t dot = chosenPath.rfind('.');
  const std::string base =
      dot != std::string::npos && dot >= nameStart ? chosenPath.substr(0, dot) : chosenPath;
  return base + ".fil.qvs/";
}

}  // namespace

std::string DownloadOptionsMacroText(bool isFormat, std::uint32_t options) {
  if (!isFormat) return ",qvxDownloadFIL";
  static const struct {
    std::uint32_t bit;
    const char* name;
  } kNames[] = {{kDownloadOptionFile, "qvxDownloadFMT"},
                {kDownloadOptionDatabaseMacros, "qvxDownloadDatabaseMacros"},
                {kDownloadOptionRelatedMacros, "qvxDownloadRelatedMacros"}};
  // The file and related-macros bits together give ",qvxDownloadFMT+qvxDownloadRelatedMacros";
  // with none of the three bits set the result is a lone comma.
  std::string text = ",";
  bool first = true;
  for (const auto& entry : kNames) {
    if ((options & entry.bit) == 0) continue;
    if (!first) text += '+';
    text += entry.name;
    first = false;
  }
  return text;
}

bool IsSafeMacroNameFromServer(const char* name) {
  if (name == nullptr || *name == '\0' || *name == '/' || *name == '\\') return false;
  if (std::strstr(name, "..") != nullptr) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    // Compared as unsigned, so that bytes of 0x80 and above, as in UTF-8 names, do not count as
    // control characters where char is signed. A '/' inside the name passes, which allows
    // subfolders.
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == ':' || c == '\\') return false;
  }
  return true;
}

HRESULT WriteDownloadedMacro(FormatFile* formatFile, const std::string& chosenPath,
                             bool databaseMacro, const char* name) {
  if (!IsSafeMacroNameFromServer(name)) return kHresultDownloadProtocol;
  const std::string relative = databaseMacro ? std::string("./") + name : std::string(name);
  const char* resolved = ResolveMacroPath(chosenPath.c_str(), relative.c_str(), false);
  if (resolved == nullptr) return E_OUTOFMEMORY;
  const std::string path = resolved;
  const std::string folder = MacroFolderOf(chosenPath, databaseMacro);
  // The folder ends in '/', so a sibling such as /a/cards.fil.qvs2/ does not match
  // /a/cards.fil.qvs/.
  if (path.compare(0, folder.size(), folder) != 0 || path.find("/../") != std::string::npos) {
    return kHresultDownloadProtocol;
  }
  MacroNode* macro = Scripting().lookUpMacroOrFile(
      formatFile, databaseMacro ? kLocationDatabaseMacros : kLocationRelatedMacros,
      Utf8ToUtf16(name));
  if (macro == nullptr) return S_OK;
  // Copied before the release, because the node may go away with it.
  const std::u16string text = macro->text();
  (void)macro->release();
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // The result is an errno value, 0 on success.
    const int made = MakeFolders(path.substr(0, slash), 0777);
    if (made != 0) return SystemErrorToHResult(OsErrorFromErrno(made));
  }
  if (Scripting().writeMacroFile(path.c_str(), text.c_str(), static_cast<int>(text.size())) == 0) {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace norvane
