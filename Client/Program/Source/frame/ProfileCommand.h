#pragma once
// ProfileCommand: applies a user profile, chosen by name or by number and
// confirmed by a password key, to an open format file. The format file's
// conversation decides whether the engine is asked (another profile) or the
// answer comes from the profile already applied; a profile whose key is not
// accepted fails the command and leaves the format file's profile as it
// was. SetDatabaseProfile is the automation method Database.SetProfile.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

// "The profile you requested does not exist."
inline constexpr HRESULT kHresultNoSuchProfile = hresultFrom(0x80041209u);
// "You have failed to enter a valid profile name or password."
inline constexpr HRESULT kHresultProfileRefused = hresultFrom(0x80048023u);
// "You cannot perform this action while a record is being edited in the
// same database."
inline constexpr HRESULT kHresultRecordEditedInDatabase = hresultFrom(0x80041263u);

class ProfileCommand final : public Command {
 public:
  // Takes a reference to each object given; the database (may be null) is
  // told when the profile changed.
  ProfileCommand(FormatFile* formatFile, LFCB* database);
  ~ProfileCommand() override;

  // A name puts the number out of force; a number frees the name.
  [[nodiscard]] HRESULT setProfileName(const char* name);
  [[nodiscard]] HRESULT setProfileNumber(std::int32_t number);
  [[nodiscard]] HRESULT setPassword(const char* text);
  [[nodiscard]] HRESULT setKey(const std::uint8_t key[16]);

  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  // "Loading user profile...".
  void statusText(BSTR* out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  const char* profileName() const { return profileName_; }
  std::int32_t profileNumber() const { return profileNumber_; }

 private:
  static void onConversationStatus(void* user, std::uint32_t status);
  void finish(std::uint32_t status);

  char* profileName_ = nullptr;
  std::int32_t profileNumber_ = -1;
  FormatFile* formatFile_;
  LFCB* database_;
  ProfileConversation* conversation_ = nullptr;
  ConvCallbackNode* callbackNode_ = nullptr;
  std::uint8_t key_[16] = {};
  bool keyGiven_ = false;
  bool starting_ = false;
};

// Database.SetProfile: refused with kHresultRecordEditedInDatabase while a
// record of the database is being edited; else a started ProfileCommand for
// the named profile with the password's key (an absent password gives the
// default key) in *out (one reference), its status returned. A failed start
// releases the command.
[[nodiscard]] HRESULT SetDatabaseProfile(FormatFile* formatFile, LFCB* database,
                                         const char16_t* name, const char16_t* password,
                                         CommandSink* sink, ProfileCommand** out);

}  // namespace norvane
