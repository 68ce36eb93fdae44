#pragma once
// OpeningCommand: what the Open command and the windowless open share:
// the file name (a server address with '_' turned into blanks) and its
// canonical form, the profile by name or number with its key, the
// database password, the format-file creation digest, a sink of its own
// through which the sub-commands report (each completion runs the derived
// command's handler, then completes the command), the making of the
// format-file, profile and database commands, and the rule that turns the
// sub-commands' joint status into the open's.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

class DatabaseCommand;
class ProfileCommand;

// A file name as the open commands keep it: in a server address every '_'
// becomes a blank; a local name is kept as given.
std::string OpenFileNameFromText(const char* name);

// Drops a sub-command of an open command: clears its sink pointer,
// releases it and empties the field.
template <class T>
void DropSubCommand(T*& command) {
  if (command == nullptr) return;
  T* held = command;
  command = nullptr;
  held->setSink(nullptr);
  held->Release();
}

class OpeningCommand : public Command {
 public:
  void setFileName(const char* name);
  // Null or empty text clears the name and the profile number.
  void setProfileName(const char* name);
  // A ready 16-byte key; null clears it.
  void setProfileKey(const std::uint8_t* key);
  // Non-empty text only: the key derived from it.
  void setProfilePassword(const char* text);
  void setDatabasePassword(const char* text);
  // 20 bytes for the format-file open; null clears it.
  void setFormatFileCreationDigest(const std::uint8_t* digest);

  std::uint32_t openMode = 0;
  std::int32_t profileNumber = -1;
  // A reply the caller already holds for the format-file open (a restored
  // workspace's), handed to the format-file command; empty for none.
  std::string formatFileReply;
  const std::string& fileName() const { return fileName_; }

 protected:
  OpeningCommand() { setStatus(S_OK); }
  ~OpeningCommand() override;

  // Runs a sub-command with the sink part as its sink: prerun, then run.
  [[nodiscard]] HRESULT startSub(Command* command);
  // The format-file command of the file with the open mode given and the
  // creation digest; null when the formats cannot make one.
  FormatFileCommand* makeFormatFileCommand(std::uint32_t mode);
  // Makes that command into *field (set before it runs, since it may
  // complete at once) and starts it: what starting it returned, or
  // E_OUTOFMEMORY (also the own status) when it cannot be made.
  [[nodiscard]] HRESULT startFormatFileCommand(FormatFileCommand** field, std::uint32_t mode);
  // The format file of a command that succeeded, referenced for the
  // caller; null (and the own status E_UNEXPECTED) when it has none.
  FormatFile* takeFormatFile(FormatFileCommand* command);
  // Starts the profile command on the format file into *field (set before
  // it runs, since it may complete at once): by name when one was given,
  // else by number; with the given key, or when keyAlways with the stored
  // key (zeros when none was set). E_OUTOFMEMORY when it cannot be made.
  void startProfileCommand(ProfileCommand** field, FormatFile* formatFile, bool keyAlways);
  // Makes the database command on the format file into *field (set first,
  // so that the command releases it whatever follows) with the file name,
  // the open mode given and the database password when one was given; the
  // caller adds what else it needs and starts it. False, with the own
  // status E_OUTOFMEMORY or the naming's failure, when it cannot be made
  // or named.
  bool makeDatabaseCommand(DatabaseCommand** field, FormatFile* formatFile, std::uint32_t mode);
  // The status of an open: its own failure; else from its sub-commands'
  // joint status (CommandGroupStatus of the commands given, asked only when
  // the own status has not failed): their failure; pending while a question
  // is being asked or waits (kHresultNeedsUserInput when the sink cannot ask);
  // pending while nothing failed yet a step is still to come (allDone
  // false); else the joint status.
  [[nodiscard]] HRESULT openingStatus(bool allDone, Command* a, Command* b, Command* c,
                                      Command* d = nullptr, Command* e = nullptr);
  // A sub-command reported; the command is completed afterwards.
  virtual void subCommandDone(Command* command) = 0;

  std::string fileName_;
  std::string canonicalName_;
  std::string profileName_;
  bool profileKeyGiven_ = false;
  std::uint8_t profileKey_[16] = {};
  bool databasePasswordGiven_ = false;
  std::uint8_t databasePassword_[16] = {};
  bool formatFileDigestGiven_ = false;
  std::uint8_t formatFileDigest_[20] = {};

 private:
  class SinkPart final : public CommandSink {
   public:
    explicit SinkPart(OpeningCommand* owner) : owner_(owner) {}
    void onCommandComplete(Command* command) override;
    bool canInteract() override { return owner_->sinkCanInteract(); }

   private:
    OpeningCommand* owner_;
  };

  SinkPart sinkPart_{this};
};

}  // namespace norvane
