#pragma once
// OpenCommand: opens one database (its format file and database file, on
// this computer or on a server) into a new record window. prerun creates
// the window; the command then drives five sub-commands through a sink of
// its own: the format file, the profile, side by side the database and the
// format, and after the database the baseset. When all five have succeeded
// it hands them to the record window.
//
// Every open command sits in one list of pending opens, newest first, so
// that an answer the user gives for a file (a profile, a password, a key,
// a cancellation) reaches every pending open of that file. Two names are
// the same file by SameDatabaseName on their canonical forms.
//
// The questions (profile, database password, creation password,
// encryption key) are asked by interact, one per call, through
// OpenPrompts; the driver asks needsInteraction and calls runInteraction.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/OpeningCommand.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Platform/ui/WindowPlacement.h"

namespace norvane {

class ProfileCommand;
class ROpenDataFile;
namespace selection {
class BasesetCommand;
}

// The questions the Open command asks; the default shows the dialogs.
class OpenPrompts {
 public:
  virtual ~OpenPrompts() = default;
  // Profile choice on the format file: 1 when a profile was applied.
  virtual int chooseProfile(FormatFile* formatFile, int profile, const std::uint8_t* key);
  // Dialog 10179: 1 on OK with the key.
  virtual int databasePassword(const char* fileTitle, std::uint8_t key[16]);
  // Dialog 28925: 1 on OK with the digest.
  virtual int creationPassword(const char* fileTitle, std::uint8_t digest[20]);
  // Message 6042 before asking again: true on OK.
  virtual bool tryKeyAgain(WindowHandle owner);
  // Dialog 10074: 1 on OK with the key text.
  virtual int encryptionKey(WindowHandle owner, const char* fileTitle, std::string* keyText);
  // Message 4408: the database (its display name) was left in use by an
  // engine that stopped, or its index lags its records; Rebuild repairs it.
  virtual void databaseNeedsRebuild(WindowHandle owner, const char* databaseName);
};
// The prompts in use; null restores the dialogs.
void SetOpenPrompts(OpenPrompts* prompts);
OpenPrompts& TheOpenPrompts();

class OpenCommand : public OpeningCommand {
 public:
  // Completion bits.
  static constexpr std::uint32_t kDatabaseDone = 1;
  static constexpr std::uint32_t kFormatFileDone = 2;
  static constexpr std::uint32_t kFormatDone = 4;
  static constexpr std::uint32_t kProfileDone = 8;
  static constexpr std::uint32_t kBasesetDone = 16;
  static constexpr std::uint32_t kAllDone = 31;
  // Open flags.
  static constexpr std::uint32_t kAskProfile = 1;
  static constexpr std::uint32_t kPlacementGiven = 2;
  static constexpr std::uint32_t kNeverMaximise = 4;
  static constexpr std::uint32_t kReadOnly = 8;
  static constexpr std::uint32_t kRemember = 16;

  OpenCommand();
  ~OpenCommand() override;

  void setTitle(const char* title);
  // In every pending open of this file.
  void setEncryptionKey(const char* text);
  void setFormatName(const char* name);
  void setWindowRect(int x, int y, int width, int height);
  // The new window's placement: its normal rectangle becomes the creation
  // rectangle, a maximised one makes it maximised, and prerun applies it.
  void setWindowPlacement(const WindowPlacement& placement);
  // The encryption key to open the database with (a restored workspace's);
  // an unset one asks as usual.
  void setDatabaseKey(const DatabaseKey& key) { key_ = key; }

  void record(MacroRecorder* recorder) override;
  [[nodiscard]] HRESULT prerun() override;
  [[nodiscard]] HRESULT start() override;
  void interact(WindowHandle owner) override;
  void cancel() override;
  bool needsInteraction() override;
  [[nodiscard]] HRESULT status() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  void onSuccess() override;
  void onFinished() override {}

  // Set by the creator before prerun.
  PerWindow* perWindow = nullptr;  // one use held by the command
  WindowHandle owner = 0;
  std::uint32_t openFlags = 0;
  // A reply the caller already holds for the format's load, handed to the
  // format command; empty for none.
  std::string formatReply;

  WindowHandle recordWindow() const { return recordWindow_; }
  std::uint32_t completion() const { return completion_; }
  FormatFile* formatFile() const { return formatFile_; }
  LFCB* database() const { return database_; }
  // The first pending open command (newest first).
  static OpenCommand* firstPending();
  OpenCommand* nextPending() const { return next_; }

 private:
  void subCommandDone(Command* command) override;
  bool sameFile(const OpenCommand* other) const;
  void formatFileDone();
  void profileDone();
  void databaseDone();
  void formatDone();
  void basesetDone();
  // The open mode with the read-only bit from the open flag alone (the
  // mode's own bits, such as create, pass as given).
  std::uint32_t modeOfFlags() const;
  void startProfile();
  void startDatabaseAndFormat();
  void startDatabase();
  void startFormat();
  void requestBaseset();
  void dropDatabaseCommand();
  bool askProfile();
  void askDatabasePassword();
  void askCreationPassword();
  void askEncryptionKey(WindowHandle owner);
  void tellIfRebuildNeeded(ROpenDataFile* conversation);
  void cancelSameFile();
  std::string fileTitle() const;
  void rememberInRecentLists();

  DatabaseKey key_;
  OpenCommand* next_ = nullptr;
  std::uint32_t completion_ = 0;
  DatabaseCommand* databaseCommand_ = nullptr;
  FormatFileCommand* formatFileCommand_ = nullptr;
  FormatCommand* formatCommand_ = nullptr;
  ProfileCommand* profileCommand_ = nullptr;
  selection::BasesetCommand* basesetCommand_ = nullptr;
  int x_ = static_cast<int>(0x80000000u);
  int y_ = static_cast<int>(0x80000000u);
  int width_ = static_cast<int>(0x80000000u);
  int height_ = static_cast<int>(0x80000000u);
  WindowHandle recordWindow_ = 0;
  LFCB* database_ = nullptr;
  Format* format_ = nullptr;
  BMCB* baseset_ = nullptr;
  bool hasTitle_ = false;
  std::string title_;
  bool askDatabasePassword_ = false;
  std::uint8_t creationDigest_[20] = {};
  bool creationDigestGiven_ = false;
  bool askCreationPassword_ = false;
  std::int32_t passwordRetries_ = 0;
  std::uint32_t keyState_ = 0;  // 1 typed by the user, 2 ask
  std::int32_t keyAttempts_ = 0;
  FormatFile* formatFile_ = nullptr;
  WindowPlacement placement_;
  bool hasFormatName_ = false;
  std::string formatName_;
};

}  // namespace norvane
