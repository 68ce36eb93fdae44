/*
 * Finds databases, a workspace and a macro file on the command line and opens or plays what it
 * names. NextDatabaseArgument walks on from the line's current position, so its caller resets the
 * line first, while the workspace, macro and dump readers reset it themselves.
 * OpenCommandLineDatabases ties the pieces together: it offers each database to a running client,
 * then to a window already showing it, then to a new open, and afterwards settles which macro
 * plays.
 */
#include "Client/Program/Source/frame/CommandLineArguments.h"

#include <strings.h>

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/StartupSteps.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

bool isSwitchNamed(std::string_view word, std::string_view name) {
  // The length is compared first, so word[0] exists and "-qvwx" does not pass for "qvw"; case is
  // ignored.
  return word.size() == name.size() + 1 && (word[0] == '-' || word[0] == '/') &&
         ::strncasecmp(word.data() + 1, name.data(), name.size()) == 0;
}

// A word starting with '-' is a switch. One starting with '/' is a switch
// only when it is one of the whole-word switches: any other is an absolute
// path ("/srv/cards" is a database, not the "s" switch).
bool isSwitch(std::string_view word) {
  if (word.empty()) return false;
  if (word[0] == '-') return true;
  if (word[0] != '/') return false;
  for (std::string_view name : {"regserver", "unregserver", "automation", "embedding", "qvw"}) {
    if (isSwitchNamed(word, name)) return true;
  }
  return false;
}

// A word that starts with a double quote loses it and its last character.
std::string_view unquoted(std::string_view word) {
  if (word.empty() || word[0] != '"') return word;
  return word.size() < 2 ? std::string_view() : word.substr(1, word.size() - 2);
}

bool endsWithNoCase(std::string_view word, std::string_view suffix) {
  return word.size() >= suffix.size() && ::strncasecmp(word.data() + word.size() - suffix.size(),
                                                       suffix.data(), suffix.size()) == 0;
}

}  // namespace

std::string FullArgumentPath(const std::string& path) {
  char buffer[513];
  // At most 512 bytes are taken, which leaves room for the terminator in the 513-byte buffer; a
  // longer path is cut.
  const std::size_t length = path.size() < 512 ? path.size() : 512;
  path.copy(buffer, length);
  buffer[length] = '\0';
  MakeFullPath(buffer);
  return buffer;
}

bool NextDatabaseArgument(engine::CommandLine& line, std::string* argument) {
  for (std::string_view word = line.nextToken(); !word.empty(); word = line.nextToken()) {
    // Tested before the quotes come off, so a quoted name that starts with a dash still counts as
    // a database.
    if (isSwitch(word)) continue;
    const std::string_view name = unquoted(word);
    const std::string text(name);
    TraceLog(1, 0, "Filename passed was \"%s\"", text.c_str());
    // Too short to be a name with a four-character suffix, so it is taken as it stands.
    if (name.size() < 4) {
      *argument = text;
      return true;
    }
    // Workspace files are left to WorkspaceArgument, and a link file that yields no address is
    // passed over in the same way.
    if (endsWithNoCase(name, ".qvw")) continue;
    if (endsWithNoCase(name, ".qvl")) {
      std::string address;
      if (!LinkFileAddress(text, &address)) continue;
      *argument = line.keepText(address);
      return true;
    }
    *argument = text;
    return true;
  }
  return false;
}

bool WorkspaceArgument(engine::CommandLine& line, std::string* workspace) {
  line.reset();
  for (std::string_view word = line.nextToken(); !word.empty(); word = line.nextToken()) {
    word = unquoted(word);
    if (isSwitch(word)) {
      // Only the s switch carries a workspace, with the name directly behind the letter: -scards
      // and -s"cards" both give cards, and a bare -s is passed over.
      if (word[0] != '-' || word.size() < 2 || (word[1] != 's' && word[1] != 'S')) continue;
      const std::string_view rest = word.substr(2);
      if (!rest.empty() && rest[0] == '"') {
        *workspace =
            std::string(rest.size() < 2 ? std::string_view() : rest.substr(1, rest.size() - 2));
        return true;
      }
      if (!rest.empty()) {
        *workspace = std::string(rest);
        return true;
      }
      continue;
    }
    if (endsWithNoCase(word, ".qvw")) {
      *workspace = std::string(word);
      return true;
    }
  }
  return false;
}

bool MacroArgument(engine::CommandLine& line, std::string* macroFile) {
  line.reset();
  for (std::string_view word = line.nextToken(); !word.empty(); word = line.nextToken()) {
    // The name lies between the quote at index 3 and the last character: -m:"a.txt" has 10
    // characters, so 5 are taken from index 4, giving a.txt.
    if (word[0] != '-' || word.size() < 4 || (word[1] != 'm' && word[1] != 'M') || word[3] != '"')
      continue;
    *macroFile = std::string(word.substr(4, word.size() - 5));
    return true;
  }
  return false;
}

bool DumpArgument(engine::CommandLine& line, std::string* workspace) {
  line.reset();
  for (std::string_view word = line.nextToken(); !word.empty(); word = line.nextToken()) {
    if (!isSwitchNamed(word, "qvw")) continue;
    // The name is the next word, not part of the switch; a switch at the end of the line counts as
    // no request.
    const std::string_view file = line.nextToken();
    if (file.empty()) return false;
    *workspace = std::string(unquoted(file));
    return true;
  }
  return false;
}

bool LinkFileAddress(const std::string& path, std::string* address) {
  char server[kLinkAddressLimit + 1];
  char database[kLinkAddressLimit + 1];
  ReadIniString("Norvane Link", "Server", "", server, sizeof server, path);
  ReadIniString("Norvane Link", "Database", "", database, sizeof database, path);
  if (server[0] == '\0' || database[0] == '\0') return false;
  std::string text = std::string("norvane://") + server + "/" + database;
  // A server or database that fills its buffer has kLinkAddressLimit characters, so with the
  // scheme and the slash added it is refused here.
  if (text.size() > kLinkAddressLimit) return false;
  *address = std::move(text);
  return true;
}

// Opens nothing itself: a failure, such as E_FAIL when no window shows the database, tells the
// caller to open it.
HRESULT ActivateOrOpen(const std::string& path) {
  DatabaseWindows* windows =
      Automation().findWindowsShowingDatabase(FullArgumentPath(path).c_str());
  if (windows == nullptr) return E_FAIL;
  const HRESULT hr = windows->count() > 0 ? windows->activate(1) : E_FAIL;
  windows->release();
  return hr;
}

HRESULT OpenThroughWindows(const std::string& path, bool create, bool addToRecent) {
  const std::string full = FullArgumentPath(path);
  // The options of the object model's OpenFile: 16 asynchronous, 32 into
  // the recent lists, 64 create.
  const std::uint32_t options =
      kOpenAsynchronous | (addToRecent ? kOpenRemember : 0u) | (create ? kOpenCreate : 0u);
  const HRESULT hr = InternalOpenFile(Startup().frameWindow, options, full.c_str());
  TraceLog(2, 0, "%x->OpenFile(%s) = %X", static_cast<unsigned>(Startup().frameWindow),
           full.c_str(), static_cast<unsigned>(hr));
  return hr;
}

void OpenCommandLineDatabases(engine::CommandLine& line) {
  if (Automation().shuttingDown()) return;
  int opened = 0;
  line.reset();
  for (std::string argument; NextDatabaseArgument(line, &argument);) {
    // A database taken by a running client is not counted, while one activated or sent to open
    // counts even if the open fails.
    if (SUCCEEDED(Steps().connectToRunningClient(argument))) continue;
    // OpenThroughWindows traces its own result.
    if (FAILED(ActivateOrOpen(argument))) (void)OpenThroughWindows(argument, false, true);
    ++opened;
  }
  // A macro file named with -m:"file" plays in place of the start-up macro.
  if (std::string macroFile; MacroArgument(line, &macroFile) && !macroFile.empty()) {
    Scripting().playMacroByName(Utf8ToUtf16(FullArgumentPath(macroFile)), 0, 1, 1);
    return;
  }
  // The start-up macro plays only when no database was handled here and no macro file was named.
  if (opened > 0) return;

  const std::u16string macro = Steps().startupMacroName();
  if (macro.empty()) return;
  // With Shift held the user is asked first, with No as the default button; an answer other than
  // Yes leaves the macro unplayed.
  if (Steps().shiftHeld() &&
      MessageBoxResW(0, kStartupMacroQuestion, kProductCaption,
                     kMbYesNo | kMbIconQuestion | kMbDefButton2, macro.c_str()) != kIdYes) {
    return;
  }
  Scripting().playMacroByName(macro, 0, 1, 1);
}

}  // namespace norvane
