/*
 * Collects what an open needs and helps a derived command run its sub-commands in steps. The
 * setters come first, because the make and start helpers hand the stored names and keys to a
 * sub-command when they create it. A finished sub-command reports through the sink part to the
 * derived handler, which can start the next step, and then the open itself is completed. A failure
 * to make a sub-command is left in the own status, which openingStatus ranks above the joint
 * status.
 */
#include "Client/Program/Source/frame/OpeningCommand.h"

#include <cstring>

#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/ProfileCommand.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane {

// With "a_b" the result is "a b" if IsServerName accepts the text and "a_b" otherwise; null gives
// an empty name.
std::string OpenFileNameFromText(const char* name) {
  std::string text = name != nullptr ? name : "";
  if (IsServerName(text.c_str())) {
    for (char& c : text) c = c == '_' ? ' ' : c;
  }
  return text;
}

OpeningCommand::~OpeningCommand() {
  WipeKeyBytes(profileKey_, sizeof profileKey_);
  WipeKeyBytes(databasePassword_, sizeof databasePassword_);
}

void OpeningCommand::setFileName(const char* name) {
  fileName_ = OpenFileNameFromText(name);
  // The canonical name falls back to the plain file name, so a failed conversion does not leave
  // the one from an earlier call.
  if (FAILED(CanonicalDatabaseName(fileName_.c_str(), &canonicalName_))) canonicalName_ = fileName_;
}

void OpeningCommand::setProfileName(const char* name) {
  profileName_ = name != nullptr ? name : "";
  // Clearing the name also resets the number to -1, so a caller choosing by number must set it
  // after this call.
  if (profileName_.empty()) profileNumber = -1;
}

void OpeningCommand::setProfileKey(const std::uint8_t* key) {
  profileKeyGiven_ = key != nullptr;
  if (key != nullptr) std::memcpy(profileKey_, key, sizeof profileKey_);
}

void OpeningCommand::setProfilePassword(const char* text) {
  if (text == nullptr || *text == '\0') return;
  PasswordKeyFromText(profileKey_, text);
  profileKeyGiven_ = true;
}

void OpeningCommand::setDatabasePassword(const char* text) {
  if (text == nullptr || *text == '\0') return;
  PasswordKeyFromText(databasePassword_, text);
  databasePasswordGiven_ = true;
}

void OpeningCommand::setFormatFileCreationDigest(const std::uint8_t* digest) {
  formatFileDigestGiven_ = digest != nullptr;
  if (digest != nullptr) std::memcpy(formatFileDigest_, digest, sizeof formatFileDigest_);
}

HRESULT OpeningCommand::startSub(Command* command) {
  // The sink goes in before prerun and run, so a command that completes inside run still reaches
  // subCommandDone.
  command->setSink(&sinkPart_);
  HRESULT result = command->prerun();
  if (SUCCEEDED(result)) result = command->run();
  return result;
}

FormatFileCommand* OpeningCommand::makeFormatFileCommand(std::uint32_t mode) {
  FormatFileCommand* command = Formats().createFormatFileCommand();
  if (command == nullptr) return nullptr;
  (void)command->setName(fileName_.c_str());  // refuses only a null name
  command->optionWord = 1;
  command->openMode = mode;
  command->cachedReply = formatFileReply;
  if (formatFileDigestGiven_) command->setCreationDigest(formatFileDigest_);
  return command;
}

HRESULT OpeningCommand::startFormatFileCommand(FormatFileCommand** field, std::uint32_t mode) {
  *field = makeFormatFileCommand(mode);
  if (*field == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  // A failed start is returned but not put in the own status, and the command stays in *field.
  return startSub(*field);
}

FormatFile* OpeningCommand::takeFormatFile(FormatFileCommand* command) {
  FormatFile* file = command->result;
  if (file == nullptr) {
    setStatus(E_UNEXPECTED);
    return nullptr;
  }
  // This reference keeps the file alive after the command that opened it is dropped.
  file->addRef();
  return file;
}

void OpeningCommand::startProfileCommand(ProfileCommand** field, FormatFile* formatFile,
                                         bool keyAlways) {
  // With no database given, ProfileCommand::finish applies the profile without notifying
  // ProfileChanges.
  auto* command = new ProfileCommand(formatFile, nullptr);
  *field = command;
  if (command == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return;
  }
  // A profile asked for by name that cannot be named would open another.
  if (!profileName_.empty()) {
    const HRESULT named = command->setProfileName(profileName_.c_str());
    if (FAILED(named)) {
      setStatus(named);
      return;
    }
  } else {
    (void)command->setProfileNumber(profileNumber);  // cannot fail
  }
  // setKey marks the key as given, so with keyAlways loadProfile receives a key pointer and not
  // null.
  if (profileKeyGiven_ || keyAlways) (void)command->setKey(profileKey_);  // cannot fail
  (void)startSub(command);  // its end comes to subCommandDone through the sink
}

bool OpeningCommand::makeDatabaseCommand(DatabaseCommand** field, FormatFile* formatFile,
                                         std::uint32_t mode) {
  auto* command = new DatabaseCommand(formatFile);
  *field = command;
  if (command == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return false;
  }
  const HRESULT named = command->setName(fileName_.c_str());
  if (FAILED(named)) {
    setStatus(named);
    return false;
  }
  command->openMode = mode;
  if (databasePasswordGiven_) command->setPasswordKey(databasePassword_);
  return true;
}

HRESULT OpeningCommand::openingStatus(bool allDone, Command* a, Command* b, Command* c, Command* d,
                                      Command* e) {
  const HRESULT own = storedStatus();
  if (FAILED(own)) return own;
  const HRESULT group = CommandGroupStatus(a, b, c, d, e);
  if (FAILED(group)) return group;
  if (interactionDepth() != 0 || needsInteraction())
    return sinkCanInteract() ? COMMAND_PENDING : kHresultNeedsUserInput;
  // Example: the format-file command ended with S_OK and the profile command is yet to start, so
  // allDone is false and the open stays COMMAND_PENDING instead of reporting success early.
  if (group == S_OK && !allDone) return COMMAND_PENDING;
  return group;
}

void OpeningCommand::SinkPart::onCommandComplete(Command* command) {
  OpeningCommand* open = owner_;
  // The command must outlive its handlers and its own completion.
  open->AddRef();
  open->subCommandDone(command);
  open->complete();
  // The sink part lives inside the open command, so this release may destroy both; nothing may
  // follow it.
  open->Release();
}

}  // namespace norvane
