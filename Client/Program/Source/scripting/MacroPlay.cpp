/*
 * Loads a macro's text from a file path or from the workspace and general lists, and starts macros
 * by building a RealMacroCommand. Loading first decides whether the name is a path; only a plain
 * name goes through the name check and the lists. The play functions give the command its name or
 * text, then its level, then its inherited settings, and hand it to ExecuteMacroCommand last,
 * since it must be complete by then. MakePlayCommand stops before that last step and returns the
 * command to its caller.
 */
#include "Client/Program/Source/scripting/MacroPlay.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "Client/Program/Source/scripting/MacroFolder.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Engine/storage/shared/MacroText.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

namespace {

constexpr std::uint32_t kPlayTrace = 4;

// The language is settled from the path before the file is opened, so a file type that
// LanguageOfFile rejects fails with that function's own code and its bytes are never read. The
// text is written only after a full read, but the language may already be set when a later step
// fails.
HRESULT LoadMacroFile(const std::string& path, std::u16string* text, std::u16string* language) {
  struct stat st {};
  if (OsStat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kHresultMacroNotFound;
  const HRESULT typed = LanguageOfFile(Utf8ToUtf16(path), language);
  if (FAILED(typed)) return typed;
  const int fd = OpenSharedDescriptor(path.c_str(), kOsAccessRead, kOsShareReadWrite,
                                      OsCreation::kOpenExisting);
  if (fd < 0) return kHresultMacroNotFound;
  std::string bytes;
  const bool read = ReadWholeDescriptor(fd, &bytes);
  // Closed before the read result is looked at, so a failed read does not leak the descriptor.
  CloseDescriptor(fd);
  if (!read) return kHresultMacroNotFound;
  char* body = nullptr;
  // The body comes back in memory that is released with free, unlike the body of a list item in
  // LoadFromList, which goes back through PrivateHeapFree. The two must not be swapped.
  SplitMacroText(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, &body);
  *text = DecodeMacroText(body);
  std::free(body);
  return S_OK;
}

// The general and the workspace lists, one each per process, read again at
// every look-up so that a file placed meanwhile is found.
MacroFileList* LocationList(int location) {
  // The location is used directly as the index, so only 0 and 1 may be passed. The lists stay the
  // owners of what is returned: a later call that finds another folder replaces the list, and a
  // pointer kept from before would dangle.
  static std::unique_ptr<MacroFileList> lists[2];
  const std::string workspace =
      FrameHooks().workspaceMacroFolder != nullptr ? FrameHooks().workspaceMacroFolder() : "";
  const std::string folder = MacroLocationFolder(location, workspace);
  std::unique_ptr<MacroFileList>& list = lists[location];
  // A list belongs to one folder, so a change of workspace makes a new list instead of scanning
  // the old one again.
  if (list == nullptr || list->folder() != folder) {
    list = std::make_unique<MacroFileList>(location, folder);
  }
  list->scan();
  return list.get();
}

HRESULT LoadFromList(int location, const std::string& name, std::u16string* text,
                     std::u16string* language) {
  MacroFileList* list = LocationList(location);
  MacroListItem* item = list->findItem(name.c_str());
  if (item == nullptr || item->isFolder()) return kHresultMacroNotFound;
  char* body = nullptr;
  // Every failure becomes "not found", which lets LoadLocalMacro go on to the next list.
  if (FAILED(item->getContents(nullptr, &body, nullptr))) return kHresultMacroNotFound;
  *text = DecodeMacroText(body);
  PrivateHeapFree(body);
  *language = Utf8ToUtf16(item->language());
  return S_OK;
}

}  // namespace

std::u16string DecodeMacroText(const char* body) {
  if (body == nullptr) return {};
  // The view ends at the first zero byte, so anything after one in the body is not decoded.
  const std::string_view bytes(body);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(bytes.substr(3));
  return AnsiToUtf16Text(bytes);
}

// For "C:\m.qvs" the first slash is at 2 and "C:" before it holds the colon, so it is a path. In
// "sub/a:b" only "sub" is searched, so it is a name.
bool IsMacroPath(std::u16string_view name) {
  if (name.empty()) return false;
  if (name[0] == u'/' || name[0] == u'\\') return true;
  const std::size_t slash = name.find_first_of(u"/\\");
  if (slash == std::u16string_view::npos) return false;
  return name.substr(0, slash).find(u':') != std::u16string_view::npos;
}

HRESULT LoadLocalMacro(int location, const std::string& name, std::u16string* text,
                       std::u16string* language) {
  // A path skips both the name check and the location.
  if (IsMacroPath(Utf8ToUtf16(name))) return LoadMacroFile(name, text, language);
  if (IsValidMacroName(name.c_str()) == 0) return kHresultMacroNotFound;
  // The workspace is asked first, so with kPlayAny a workspace macro hides a general one of the
  // same name. A location that matches neither test reads no list.
  if (location == kPlayWorkspace || location == kPlayAny) {
    if (SUCCEEDED(LoadFromList(kPlayWorkspace, name, text, language))) return S_OK;
  }
  if (location == kPlayGeneral || location == kPlayAny) {
    if (SUCCEEDED(LoadFromList(kPlayGeneral, name, text, language))) return S_OK;
  }
  return kHresultMacroNotFound;
}

int FormatFileMacroLevel(FormatFile* formatFile) {
  return formatFile != nullptr ? formatFile->macroTrustLevel() : 5;
}

HRESULT PlayMacroFromFormatFile(FormatFile* formatFile, std::u16string_view name, bool useAllMacros,
                                bool fromLocalSource) {
  if (name.empty()) return S_OK;
  TraceLog(kPlayTrace, 0, "PlayMacroFromFormatFile(%s, %s, %s, %s)",
           formatFile != nullptr ? "fmtfile" : "general", Utf16ToUtf8(name).c_str(),
           useAllMacros ? "TRUE" : "FALSE", fromLocalSource ? "TRUE" : "FALSE");
  auto* command = new RealMacroCommand(formatFile);
  if (command == nullptr) return E_OUTOFMEMORY;
  command->setName(name, useAllMacros ? kPlayAny : kPlayAnyDatabase);
  // A local source gets level 5 even when the format file's own level is different.
  command->setLevel(fromLocalSource ? 5 : FormatFileMacroLevel(formatFile));
  command->inheritFrom(nullptr);
  // The command is not touched or deleted after this call, and the S_OK below says nothing about
  // how the macro ended.
  ExecuteMacroCommand(command);
  return S_OK;
}

std::u16string LaunchMacroText(std::u16string_view line, bool minimise, bool wait) {
  std::size_t at = line.find_first_not_of(u" \t");
  if (at == std::u16string_view::npos) return {};
  std::u16string_view program;
  std::u16string_view parameters;
  if (line[at] == u'"') {
    const std::size_t close = line.find(u'"', at + 1);
    // Without a closing quote the count is npos, so the whole rest of the line becomes the program
    // and the parameters stay empty.
    program = line.substr(at + 1, close == std::u16string_view::npos ? close : close - at - 1);
    const std::size_t rest =
        close == std::u16string_view::npos ? line.size() : line.find_first_not_of(u' ', close + 1);
    parameters = rest == std::u16string_view::npos ? u"" : line.substr(rest);
  } else {
    const std::size_t end = line.find_first_of(u" \t", at);
    program = line.substr(at, end == std::u16string_view::npos ? end : end - at);
    // Exactly one separator is dropped; further blanks belong to the parameters.
    parameters = end == std::u16string_view::npos ? u"" : line.substr(end + 1);
  }
  WideTextBuffer text;
  text.appendString(wait ? u"Run " : u"Launch ");
  // The views point into the line and have no terminator, hence the explicit sizes. Inner quotes
  // are doubled, so they do not end the literal.
  text.appendVBScriptLiteral(program.data(), static_cast<std::int64_t>(program.size()));
  text.appendString(u",");
  text.appendVBScriptLiteral(parameters.data(), static_cast<std::int64_t>(parameters.size()));
  if (minimise) text.appendString(u",qvxWindowStateMinimize");
  if (!text.ok()) return {};
  return std::u16string(text.text(), static_cast<std::size_t>(text.length()));
}

HRESULT RunOrLaunchFromLink(FormatFile* formatFile, std::u16string_view commandLine, bool minimise,
                            bool wait) {
  std::u16string text = LaunchMacroText(commandLine, minimise, wait);
  if (text.empty()) return S_OK;
  auto* command = new RealMacroCommand(formatFile);
  if (command == nullptr) return E_OUTOFMEMORY;
  const int level = FormatFileMacroLevel(formatFile);
  command->setText(std::move(text), u"VBScript");
  // Level and ceiling are both the format file's; playing by name sets only a level.
  command->setMaxLevel(level);
  command->setLevel(level);
  command->inheritFrom(nullptr);
  ExecuteMacroCommand(command);
  return S_OK;
}

RealMacroCommand* MakePlayCommand(FormatFile* formatFile, const char16_t* text, int location,
                                  std::int32_t callingContext) {
  auto* command = new RealMacroCommand(formatFile);
  if (command == nullptr) return nullptr;
  MacroContext* caller = MacroContext::fromValue(callingContext);
  if (caller != nullptr) command->setLevel(caller->level());
  const std::u16string_view given = text != nullptr ? text : u"";
  // Tested before the range check below, which would turn the negative text location into
  // kPlayAny. Of the others, 2 is passed on as it is and 7 becomes kPlayAny.
  if (location == kMacroLocationPath) {
    command->setText(std::u16string(given), u"VBScript");
  } else {
    command->setName(given, location < 0 || location > 3 ? kPlayAny : location);
  }
  command->inheritFrom(caller);
  // Gives back the reference fromValue returned, after inheritFrom as the last use of the caller.
  if (caller != nullptr) caller->Release();
  return command;
}

}  // namespace norvane::scripting
