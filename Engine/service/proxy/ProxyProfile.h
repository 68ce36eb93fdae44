#pragma once
// The profile conversations of a format-file conversation: the list of its
// profiles (C_PROFILE_LIST) and one profile read for the administrator
// (C_PROFILE_GET) on the format-file conversation itself; ProxyPROFILE
// (type 11), one profile loaded with the client's password proof
// (C_PROFILE_LOAD) and made current (C_PROFILE_MAKE_CURRENT); and
// ProxyEDITPROFILE (type 7), the administrator's editing conversation
// (C_PROFILE_START_EDITING) in which profiles are saved (C_PROFILE_SAVE)
// and deleted (C_PROFILE_DELETE). At most one editing conversation exists
// per open format file across all clients: the format file's editing mark
// says who has it.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Conversation.h"

namespace norvane {
class DataFile;
class FmtFile;
class FmtFileRef;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;

inline constexpr int32_t kConvTypeEditProfile = 7;
inline constexpr int32_t kConvTypeProfile = 11;

// FmtFile::editing_ bit: a ProxyEDITPROFILE holds the format file.
inline constexpr uint32_t kFmtFileProfileEditing = 1;

// The administrator: profile 0 admitted, or a format file without any
// profile (which restricts nobody). A record still locked is nobody.
bool IsAdministrator(const FmtFileRef* profile);

// state_ bits of ProxyPROFILE.
inline constexpr uint32_t kProfileAccepted = 1;
inline constexpr uint32_t kProfileProtected = 2;

class ProxyPROFILE final : public ConvObject {
 public:
  ProxyPROFILE(Client* client, uint32_t number);
  ~ProxyPROFILE() override;
  const char* name() const override { return "ProxyPROFILE"; }

  // C_PROFILE_LOAD: true when S_PROFILE was sent.
  bool open(CommandEntry& entry);
  // C_PROFILE_MAKE_CURRENT: adopts an accepted profile, then closes.
  void makeCurrent();

  uint32_t formatFileNumber_ = 0;
  uint32_t profileState_ = 0;
  // The loaded profile's number, options and field rights.
  std::unique_ptr<FmtFileRef> loaded_;
};

class ProxyEDITPROFILE final : public ConvObject {
 public:
  ProxyEDITPROFILE(Client* client, uint32_t number);
  ~ProxyEDITPROFILE() override;
  const char* name() const override { return "ProxyEDITPROFILE"; }
  DataFile** dataFileReference() override { return &database_; }

  // C_PROFILE_START_EDITING: true when the conversation took the mark.
  bool open(CommandEntry& entry);
  // C_PROFILE_SAVE and C_PROFILE_DELETE; neither replies.
  void saveProfile(CommandEntry& entry);
  void deleteProfile(CommandEntry& entry);

  // One use of the format-file conversation's current-profile record.
  std::shared_ptr<FmtFileRef> profile_;
  // The database tied to the format file when editing began (one use).
  DataFile* database_ = nullptr;

 private:
  FmtFile* formatFile() const;
};

// Registers the rows of the profile conversations; once.
void RegisterProfileCommands();

}  // namespace norvane::engine
