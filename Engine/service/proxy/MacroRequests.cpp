// The macro requests on a format-file conversation (C_MACRO_LIST,
// C_MACRO_GET, C_MACRO_RENAME) and the rows of every macro command.

#include <cstdlib>
#include <iterator>
#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/FileStatus.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyMacros.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/Hash64.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kMacroLogMask = 12;

// Gathers listed entries into S_LIST messages of at most kMacroListChunk
// bytes, never splitting an entry.
struct ListSink {
  Client* client = nullptr;
  uint32_t conversation = 0;
  std::vector<uint8_t> chunk;

  void flush() {
    // With nothing gathered no message goes out, so an empty listing consists of the end message
    // alone.
    if (chunk.empty()) return;
    std::vector<uint8_t> reply = wire::BuildNameListReply(conversation, chunk);
    SendBuilt(client, std::move(reply));
    chunk.clear();
  }
  static int add(void* context, const char* name) {
    ListSink& sink = *static_cast<ListSink*>(context);
    const std::string_view entry(name);
    // The 1 is the entry's zero byte. With five bytes left in the chunk, "Print" needs six, so the
    // chunk is sent first and the entry starts the next one.
    if (sink.chunk.size() + entry.size() + 1 > wire::kMacroListChunk) sink.flush();
    sink.chunk.insert(sink.chunk.end(), entry.begin(), entry.end());
    sink.chunk.push_back(0);
    // Tells the enumeration to go on; a listing is never stopped early.
    return 1;
  }
};

// Sends the names of one scope and then the end message. A message that cannot be parsed is
// treated as a request with default values, and an unresolved pattern gives an empty list, so the
// client gets its end message in either case.
bool MacroListRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const wire::MacroListCommand request =
      wire::ParseMacroListCommand(entry.message()).value_or(wire::MacroListCommand{});
  // Listing a scope asks to hear of its next change.
  f.changeBits_[0] &=
      static_cast<uint8_t>(~(request.ownMacros ? kChangedOwnMacros : kChangedMacrosBeside));
  ListSink sink{f.client(), entry.conversation(), {}};
  const std::string pattern = MacroPathOf(f.formatFile(), request.ownMacros ? "./*" : "*");
  if (f.formatFile() != nullptr && !pattern.empty()) {
    EnumerateMacroFiles(pattern.c_str(), (request.options & wire::kMacroListFolders) != 0,
                        (request.options & wire::kMacroListDescend) != 0, &ListSink::add, &sink);
  }
  // Sends the last, partly filled chunk. It must go before the end message.
  sink.flush();
  SendEnd(f.client(), entry.conversation());
  return true;
}

// The description and the body as ReadMacroFile hands them out (C heap).
struct MacroParts {
  char* description = nullptr;
  char* body = nullptr;
  ~MacroParts() {
    std::free(description);
    std::free(body);
  }
};

// Always answers, also when the request is malformed, the name invalid or the file unreadable; the
// client tells success by the kMacroGetFound flag alone.
bool MacroGetRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const std::optional<wire::MacroGetCommand> request = wire::ParseMacroGetCommand(entry.message());
  wire::MacroGetReply reply;
  reply.conversation = f.number();
  // For a message that cannot be parsed the flags byte is still taken from offset 22 if it is
  // there, so that the reply can repeat it; the name stays empty.
  reply.flags = request ? request->flags : wire::MessageReader(entry.message()).u8(22).value_or(0);
  if (request) reply.name = request->name;
  ClientLog(f.client()->logTag(), kMacroLogMask, 0, "C_MACRO_GET(%X,conv=%d,%s)",
            static_cast<uint32_t>(f.client()->clientId()), static_cast<int32_t>(f.number()),
            reply.name.c_str());
  if (request && f.formatFile() != nullptr && IsValidMacroName(reply.name.c_str()) != 0) {
    const std::string path = MacroPathOf(f.formatFile(), reply.name.c_str());
    MacroParts parts;
    const bool wantBody = (reply.flags & wire::kMacroGetBody) != 0;
    const bool wantDescription = (reply.flags & wire::kMacroGetDescription) != 0;
    // A null pointer stands for a part that was not asked for, so only wanted parts are handed
    // out.
    if (!path.empty() && ReadMacroFile(path.c_str(), wantDescription ? &parts.description : nullptr,
                                       wantBody ? &parts.body : nullptr) == kStatusOk) {
      reply.flags |= wire::kMacroGetFound;
      if (parts.description != nullptr) reply.description = parts.description;
      if (parts.body != nullptr) reply.body = parts.body;
    }
  }
  reply.nameHash = HashNameByte(reply.name.c_str());
  // Set even when the macro was not found: a client that remembers a name as missing has to hear
  // when a macro of that name hash changes.
  f.macroCache_.set(reply.nameHash);
  std::vector<uint8_t> bytes = wire::BuildMacroGetReply(reply);
  SendBuilt(f.client(), std::move(bytes));
  return true;
}

// Deletes, makes a folder or renames; 0 or the status for S_FAIL.
Status RenameMacro(ProxyFMTFILE& f, const wire::MacroRenameCommand& request) {
  FmtFile* formatFile = f.formatFile();
  if (formatFile == nullptr) return kStatusNoParentConversation;
  if (CheckProfileOption(f.profile_.get(), kOptionChangeMacros) != kStatusOk)
    return kStatusRefusedByRights;
  const bool hasOld = !request.oldName.empty();
  const bool hasNew = !request.newName.empty();
  if (!hasOld && !hasNew) return kStatusInvalidName;
  if ((hasOld && IsValidMacroName(request.oldName.c_str()) == 0) ||
      (hasNew && IsValidMacroName(request.newName.c_str()) == 0)) {
    return kStatusInvalidName;
  }
  // An absent name skips the lookup, so an empty path counts as a failure only for a name that was
  // given.
  const std::string oldPath = hasOld ? MacroPathOf(formatFile, request.oldName.c_str()) : "";
  const std::string newPath = hasNew ? MacroPathOf(formatFile, request.newName.c_str()) : "";
  if ((hasOld && oldPath.empty()) || (hasNew && newPath.empty())) return kStatusOutOfMemory;
  Status status = kStatusOk;
  if (!hasNew) {
    status = DeleteFileStatus(oldPath.c_str());
  } else if (!hasOld) {
    // True for a folder directly under the format file's own macros. "./Tools" has no slash after
    // the first two characters and passes; "./Tools/Old" has one at position 7 and does not.
    if (request.newName.compare(0, 2, "./") == 0 &&
        request.newName.find('/', 2) == std::string::npos) {
      MakeOwnMacroFolder(formatFile);
    }
    status = MakeFolder(newPath.c_str());
  } else {
    status = RenameFileStatus(oldPath.c_str(), newPath.c_str());
  }
  // Nobody is told of a change that did not happen.
  if (status != kStatusOk) return status;
  // Both names are reported, since a rename can cross scopes: from "Print" to "./Print" changes
  // the macros beside the format file and its own. An empty name is passed over, and within one
  // scope the second call finds the bits already set and sends nothing.
  NotifyMacrosChanged(f, request.oldName);
  NotifyMacrosChanged(f, request.newName);
  return kStatusOk;
}

// Gives exactly one answer: the end message on success, else a failure with the status. A message
// that cannot be parsed counts as an invalid name.
bool MacroRenameRun(ConvObject& conversation, CommandEntry& entry) {
  ProxyFMTFILE& f = static_cast<ProxyFMTFILE&>(conversation);
  const std::optional<wire::MacroRenameCommand> request =
      wire::ParseMacroRenameCommand(entry.message());
  const Status status = request ? RenameMacro(f, *request) : kStatusInvalidName;
  if (status == kStatusOk) {
    SendEnd(f.client(), entry.conversation());
  } else {
    SendFail(f.client(), entry.conversation(), status);
  }
  return true;
}

ConvObject* CreateMacroEdit(Client& client, uint32_t number) {
  // Gives null instead of throwing when memory runs out.
  return new (std::nothrow) ProxyMACROEDIT(&client, number);
}

bool MacroEditStartRun(ConvObject& conversation, CommandEntry& entry) {
  return static_cast<ProxyMACROEDIT&>(conversation).open(entry);
}

bool MacroSaveRun(ConvObject& conversation, CommandEntry& entry) {
  static_cast<ProxyMACROEDIT&>(conversation).save(entry);
  return true;
}

}  // namespace

void RegisterMacroCommands() {
  // Makes a second call do nothing, so the rows are registered once.
  static bool registered = false;
  if (registered) return;
  registered = true;

  // At least the flags it reads.
  CommandRow editStart =
      OpeningConversationRow(wire::C_MACRO_EDIT_START, "C_MACRO_EDIT_START", kConvTypeMacroEdit,
                             CreateMacroEdit, MacroEditStartRun, wire::kMacroEditNameOffset);
  // Added to the references the row already has, so it must be done before the row is copied into
  // the table below.
  editStart.refers |= kRefersBody;

  CommandRow save = OnOwnConversationRow(wire::C_MACRO_SAVE, "C_MACRO_SAVE", kConvTypeMacroEdit,
                                         MacroSaveRun, wire::kMacroSaveTextOffset);
  save.holds = kHoldsTarget;

  const CommandRow rows[] = {
      OnOwnConversationRow(wire::C_MACRO_GET, "C_MACRO_GET", kConvTypeFormatFile, MacroGetRun,
                           wire::kMacroGetNameOffset),
      OnParentConversationRow(wire::C_MACRO_LIST, "C_MACRO_LIST", kConvTypeFormatFile, MacroListRun,
                              22),
      editStart,
      OnParentConversationRow(wire::C_MACRO_RENAME, "C_MACRO_RENAME", kConvTypeFormatFile,
                              MacroRenameRun, wire::kMacroRenameNamesOffset, kRefersOwn),
      save,
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
