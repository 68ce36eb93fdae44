// The macro edit conversation: C_MACRO_EDIT_START opens (or deletes) one
// macro's file and holds it against other writers; C_MACRO_SAVE writes the
// new text in its place and ends the conversation.

#include <algorithm>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyMacros.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/FmtFileRef.h"
#include "Engine/storage/shared/Hash64.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Engine/storage/shared/MacroText.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane::engine {
namespace {

constexpr uint32_t kMacroLogMask = 12;

// The open edits, each on its format file under its name.
std::vector<ProxyMACROEDIT*>& OpenEdits() {
  // Holds plain pointers and owns nothing. An edit enters as the last step of start and leaves in
  // its destructor, so no entry outlives its object.
  static std::vector<ProxyMACROEDIT*> edits;
  return edits;
}

// Edits collide when they are on the same database file, whichever client holds them, and their
// names match byte for byte; "Report" and "report" can both be open.
bool EditOpen(const DataFile* formatData, const std::string& name) {
  const std::vector<ProxyMACROEDIT*>& edits = OpenEdits();
  return std::any_of(edits.begin(), edits.end(), [&](const ProxyMACROEDIT* e) {
    return e->formatData() == formatData && e->macroName() == name;
  });
}

// A "./name" without a further folder lives in the database's own macro
// folder, which may not exist yet.
bool InOwnFolderTop(const std::string& name) {
  // True for "./Tools", false for "./Tools/Run", where a second slash follows, and false for
  // "Tools", which has no "./" in front.
  return name.compare(0, 2, "./") == 0 && name.find('/', 2) == std::string::npos;
}

}  // namespace

void MakeOwnMacroFolder(const FmtFile* formatFile) {
  std::string folder = MacroPathOf(formatFile, "./*");
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return;
  folder.resize(slash);
  (void)MakeFolder(folder.c_str());  // an existing folder is what is wanted
}

ProxyMACROEDIT::ProxyMACROEDIT(Client* client, uint32_t number)
    : ConvObject(kConvTypeMacroEdit, client, number) {}

ProxyMACROEDIT::~ProxyMACROEDIT() {
  // The edit must leave the list before its format file is released, because EditOpen reads the
  // format file of the edits it finds there. An edit whose start failed was never listed.
  if (listed_) {
    std::vector<ProxyMACROEDIT*>& edits = OpenEdits();
    edits.erase(std::remove(edits.begin(), edits.end(), this), edits.end());
  }
  FmtFileRelease(formatFile_);
}

// Leaves the checks and the work to start, so that a refusal, whatever its reason, is sent as
// S_FAIL from this one place.
bool ProxyMACROEDIT::open(CommandEntry& entry) {
  const Status status = start(entry);
  if (status != kStatusOk) {
    SendFail(client(), number(), status);
    return false;
  }
  std::vector<uint8_t> reply = wire::BuildNoticeReply(wire::S_MACRO_EDIT_START, number());
  SendBuilt(client(), std::move(reply));
  return true;
}

Status ProxyMACROEDIT::start(CommandEntry& entry) {
  const std::optional<wire::MacroEditStartCommand> request =
      wire::ParseMacroEditStartCommand(entry.message());
  if (!request) return kStatusInvalidName;
  ClientLog(client()->logTag(), kMacroLogMask, 0, "C_MACRO_EDIT_START(%X,conv=%d,%s)",
            static_cast<uint32_t>(client()->clientId()), static_cast<int32_t>(number()),
            request->name.c_str());
  parentNumber_ = request->formatFile;
  ProxyFMTFILE* parent = FindFormatFileConversation(client(), parentNumber_);
  // The profile is tested here because the rights check below needs one.
  if (parent == nullptr || parent->profile_ == nullptr || parent->formatFile() == nullptr) {
    return kStatusNoParentConversation;
  }
  if (CheckProfileOption(parent->profile_.get(), kOptionChangeMacros) != kStatusOk)
    return kStatusRefusedByRights;
  FmtFile* formatFile = parent->formatFile();
  // This comes before the name check, which does no harm since the name is only compared here. No
  // path may be made from it until IsValidMacroName has passed it.
  if (EditOpen(formatFile->file_, request->name)) return kStatusInUse;
  if (IsValidMacroName(request->name.c_str()) == 0) return kStatusInvalidName;
  macroName_ = request->name;

  const uint8_t flags = request->flags;
  const bool mustExist = (flags & wire::kMacroEditMustExist) != 0;
  // When the macro must exist already, a missing folder only means that it does not, so none is
  // made.
  if (InOwnFolderTop(macroName_) && !mustExist) MakeOwnMacroFolder(formatFile);
  const std::string path = MacroPathOf(formatFile, macroName_.c_str());
  if (path.empty()) return kStatusOutOfMemory;

  // A deletion happens at once and is announced at once. No file is opened, but the edit is still
  // listed below, so the name stays taken until the conversation ends.
  if ((flags & wire::kMacroEditDelete) != 0) {
    const Status deleted = DeleteIfUnused(path.c_str());
    if (deleted != kStatusOk) return deleted;
    NotifyMacrosChanged(*parent, macroName_);
  } else {
    // "Must exist" wins when both bits are sent: the file is then opened as an existing one and
    // the other bit is ignored.
    const bool mustBeNew = !mustExist && (flags & wire::kMacroEditMustBeNew) != 0;
    const Status opened = target_.open(path.c_str(), mustExist, mustBeNew);
    if (opened != kStatusOk) return opened;
    fileOpen_ = true;
  }
  // Nothing below returns a failure, so the edit is listed only when it has really started. It
  // takes its own use of the format file and shares the profile, and does not keep a pointer to
  // the parent conversation.
  formatFile_ = formatFile;
  FmtFileAddRef(formatFile_);
  profile_ = parent->profile_;
  OpenEdits().push_back(this);
  listed_ = true;
  return kStatusOk;
}

void ProxyMACROEDIT::save(CommandEntry& entry) {
  // The hash is a single byte, so different names can share one, and a client may be told to flush
  // for a macro it never read.
  const uint8_t hash = HashNameByte(macroName_.c_str());
  if (fileOpen_) {
    const std::optional<wire::MacroSaveCommand> request =
        wire::ParseMacroSaveCommand(entry.message());
    std::string text;
    // Stands when the message cannot be parsed, so such a save is logged as not written.
    Status written = kStatusBadRequest;
    if (request) {
      written = ComposeMacroText(request->description, request->body, &text)
                    ? target_.writeAll(text.data(), text.size())
                    : kStatusOutOfMemory;
    }
    if (written != kStatusOk) {
      ClientLog(client()->logTag(), 1, 0, "C_MACRO_SAVE(%d,%s): not written, error %d",
                static_cast<int32_t>(number()), macroName_.c_str(), StatusCode(written));
    }
    // The parent is looked up again by number because it may have ended since the edit began; then
    // nobody is told.
    if (ProxyFMTFILE* parent = FindFormatFileConversation(client(), parentNumber_)) {
      FlushMacroCache(*parent, hash);
      // The saving client now counts as having the macro cached, so a later save by someone else
      // reaches it. FlushMacroCache, called before, deals only with the other conversations.
      parent->macroCache_.set(hash);
      // Only a macro that began as an empty file is announced as a change; saving over existing
      // text leaves the list of names as it was.
      if (target_.empty()) NotifyMacrosChanged(*parent, macroName_);
    }
  }
  // Reached on every path: after a good save, a failed one, and for an edit that deleted its
  // macro.
  finish();
}

}  // namespace norvane::engine
