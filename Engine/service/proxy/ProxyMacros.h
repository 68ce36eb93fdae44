#pragma once
// Macros: text files in ".qvs" folders beside a database (names starting
// "./" in the database's own "<base>.fil.qvs" folder). A format-file
// conversation lists, reads, renames and deletes them and makes folders;
// an edit conversation (ProxyMACROEDIT, type 12) holds one macro's file
// open against other writers until the client saves or gives up. Every
// change is announced to the other format-file conversations (S_CHANGED),
// and a save tells those whose client cached the macro
// (S_MACRO_FLUSH_CACHE).
//
// Names from a client are checked (IsValidMacroName) before any path is
// made of them, and a path never leaves the macro folders. Changes need
// the profile's right to change macros.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/service/Conversation.h"
#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/shared/MacroFiles.h"

namespace norvane {
class FmtFileRef;
}

namespace norvane::engine {

class CommandEntry;
class ProxyFMTFILE;

inline constexpr int32_t kConvTypeMacroEdit = 12;

// Change bits of a format-file conversation for macros.
using wire::kChangedMacrosBeside;
using wire::kChangedOwnMacros;

// The profile right to change macros (CheckProfileOption).
inline constexpr uint32_t kOptionChangeMacros = 0x200000;

class ProxyMACROEDIT final : public ConvObject {
 public:
  ProxyMACROEDIT(Client* client, uint32_t number);
  ~ProxyMACROEDIT() override;
  const char* name() const override { return "ProxyMACROEDIT"; }

  // C_MACRO_EDIT_START; true when the conversation is live.
  bool open(CommandEntry& entry);
  // C_MACRO_SAVE: writes the macro, tells the others and ends the
  // conversation. No reply.
  void save(CommandEntry& entry);

  const std::string& macroName() const { return macroName_; }
  // The format file's database file the edit is on.
  const DataFile* formatData() const {
    return formatFile_ != nullptr ? formatFile_->file_ : nullptr;
  }

 private:
  Status start(CommandEntry& entry);

  uint32_t parentNumber_ = 0;
  MacroFileTarget target_;
  bool fileOpen_ = false;          // false for an edit that deleted the macro
  FmtFile* formatFile_ = nullptr;  // one use held
  std::shared_ptr<FmtFileRef> profile_;
  std::string macroName_;
  bool listed_ = false;
};

// The file path of a macro name of the format file, or "" when memory ran
// out. REQUIRES: a valid name (or a pattern "*", "./*").
std::string MacroPathOf(const FmtFile* formatFile, const char* name);
// Makes the folder of the database's own macros; an existing one is fine.
void MakeOwnMacroFolder(const FmtFile* formatFile);

// What the body sent for a format file tells about its macros: no macro
// file at any depth, beside the database or among its own; its own
// "./Startup" exists; the digest of the format file's folder.
MacroFacts MacroFactsOf(const FmtFile* formatFile);

// S_CHANGED with the bits to every other live format-file conversation on
// the same format file (with sameFolder, on any format file of the same
// folder) that lacks some of them; the bits are added first.
void SendChanged(ProxyFMTFILE& origin, uint8_t bits, bool sameFolder);
// A change of the macro name: nothing for "", bit 16 on the same format
// file for "./..." names, else bit 4 in the whole folder.
void NotifyMacrosChanged(ProxyFMTFILE& origin, const std::string& name);
// S_MACRO_FLUSH_CACHE to every other format-file conversation whose client
// cached a macro of that hash; the hash leaves its set.
void FlushMacroCache(ProxyFMTFILE& origin, uint8_t nameHash);

// Registers the rows of the macro commands; once.
void RegisterMacroCommands();

}  // namespace norvane::engine
