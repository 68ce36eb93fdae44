// What other conversations hear of macro changes, and what a format file's
// body tells of its macros.

#include <sys/stat.h>

#include <cstring>

#include "Engine/service/ClientReplies.h"
#include "Engine/service/proxy/FolderDigest.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyMacros.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/MacroNames.h"

namespace norvane::engine {
namespace {

bool Live(const ConvObject& o) { return o.isOpen() && !o.isFinishedAtAll(); }

// Every live format-file conversation but origin.
template <typename Fn>
void ForEachOtherFormatFile(const ProxyFMTFILE& origin, Fn fn) {
  ForEachConversation([&](ConvObject& o) {
    if (&o == &origin || !Live(o) || o.type() != kConvTypeFormatFile) return;
    fn(static_cast<ProxyFMTFILE&>(o));
  });
}

std::string FormatFilePath(const FmtFile* formatFile) {
  return formatFile != nullptr && formatFile->file_ != nullptr ? formatFile->file_->fileName() : "";
}

void Send(ConvObject& to, const std::vector<uint8_t>& message) {
  SendCopy(to.client(), message.data(), message.size());
}

// Stops the enumeration at the first macro file (folders end in '/').
int StopAtFile(void* found, const char* name) {
  // Returning 1 goes on to the next name, 0 stops. The test for length 0 comes first, so that
  // name[length - 1] is not read for an empty name.
  const size_t length = std::strlen(name);
  if (length == 0 || name[length - 1] == '/') return 1;
  *static_cast<bool*>(found) = true;
  return 0;
}

bool AnyMacroFile(const FmtFile* formatFile, const char* pattern) {
  const std::string path = MacroPathOf(formatFile, pattern);
  bool found = false;
  if (!path.empty()) EnumerateMacroFiles(path.c_str(), false, true, StopAtFile, &found);
  return found;
}

}  // namespace

// Gives an empty string when the name cannot be resolved; callers test for that before they touch
// a file.
std::string MacroPathOf(const FmtFile* formatFile, const char* name) {
  const char* path = ResolveMacroPath(FormatFilePath(formatFile).c_str(), name, false);
  return path != nullptr ? path : "";
}

MacroFacts MacroFactsOf(const FmtFile* formatFile) {
  MacroFacts facts;
  if (formatFile == nullptr || formatFile->file_ == nullptr) return facts;
  // Both scopes have to be empty: the plain pattern covers the macros beside the format file, the
  // one with "./" its own.
  facts.hasNoMacros = !AnyMacroFile(formatFile, "*") && !AnyMacroFile(formatFile, "./*");
  const std::string startup = MacroPathOf(formatFile, "./Startup");
  struct stat st;
  // S_ISREG keeps a folder called Startup from counting as a startup macro.
  facts.hasStartupMacro =
      !startup.empty() && stat(startup.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  FolderDigestOf(FormatFilePath(formatFile), facts.folderDigest);
  return facts;
}

// Tells the other conversations that macros changed. Those on the same data file always qualify;
// with sameFolder, so do those whose format file lies in a folder with the same digest. The origin
// is left out, as its client made the change.
void SendChanged(ProxyFMTFILE& origin, uint8_t bits, bool sameFolder) {
  const DataFile* formatData = origin.dataFile();
  if (bits == 0 || formatData == nullptr) return;
  uint8_t folder[20] = {};
  if (sameFolder) FolderDigestOf(formatData->fileName(), folder);
  ForEachOtherFormatFile(origin, [&](ProxyFMTFILE& f) {
    const DataFile* data = f.dataFile();
    // A conversation that already has all these bits was told before and hears nothing more until
    // MacroListRun() clears its bit. Ten saves in a row thus cost it one notice, not ten.
    if (data == nullptr || (f.changeBits_[0] & bits) == bits) return;
    if (data != formatData) {
      uint8_t other[20];
      if (!sameFolder) return;
      FolderDigestOf(data->fileName(), other);
      if (std::memcmp(other, folder, sizeof other) != 0) return;
    }
    // Set before the notice is built, because the notice carries the bits from this field.
    f.changeBits_[0] |= bits;
    Send(f, wire::BuildChangedNotice(f.number(),
                                     {getLe32(f.changeBits_), getLe32(f.changeBits_ + 4)}));
  });
}

void NotifyMacrosChanged(ProxyFMTFILE& origin, const std::string& name) {
  if (name.empty()) return;
  // The name decides the scope: "./Print" is one of the format file's own macros and concerns only
  // conversations on that file, while "Print" lies beside it and concerns the whole folder.
  if (name.compare(0, 2, "./") == 0) {
    SendChanged(origin, kChangedOwnMacros, false);
  } else {
    SendChanged(origin, kChangedMacrosBeside, true);
  }
}

// Tells each other client that fetched a macro with this name hash to drop it. The bit is cleared
// with the notice, so a client hears of it once until MacroGetRun() sets it again. Different names
// can share the one-byte hash; that costs a needless notice but misses none.
void FlushMacroCache(ProxyFMTFILE& origin, uint8_t nameHash) {
  ForEachOtherFormatFile(origin, [&](ProxyFMTFILE& f) {
    if (!f.macroCache_.test(nameHash)) return;
    f.macroCache_.reset(nameHash);
    Send(f, wire::BuildMacroFlushCacheNotice(f.number(), nameHash));
  });
}

}  // namespace norvane::engine
