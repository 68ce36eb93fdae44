/*
 * Opens a format file, its profile and its database in turn, each step begun when the one before
 * has ended. start() makes the format file command; the ends of the sub-commands arrive in
 * subCommandDone, whose handlers set a bit in completion_ and begin the next step. Where a step
 * needs the user, nothing runs until interact() has asked, and the answer leads on to the database
 * or to cancel(). A failed sub-command is kept when no question can follow, so that status and
 * error texts can be taken from it.
 */
#include "Client/Program/Source/frame/WindowlessOpenCommand.h"

#include <cstring>

#include "Client/Program/Source/frame/OpenCommand.h"
#include "Client/Program/Source/frame/ProfileCommand.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"

namespace norvane {
namespace {

constexpr int kMaxPasswordQuestions = 3;

}  // namespace

WindowlessOpenCommand::WindowlessOpenCommand() = default;

// The sub-commands go first because two of them were made with formatFile_; the references to the
// format file and the database follow.
WindowlessOpenCommand::~WindowlessOpenCommand() {
  DropSubCommand(formatFileCommand_);
  DropSubCommand(databaseCommand_);
  DropSubCommand(profileCommand_);
  if (formatFile_ != nullptr) formatFile_->release();
  LFCB::safeRelease(database_);
}

HRESULT WindowlessOpenCommand::start() {
  // A command that cannot be made sets this one's status; one that runs
  // ends through the sink.
  (void)startFormatFileCommand(&formatFileCommand_, openMode);
  return status();
}

void WindowlessOpenCommand::subCommandDone(Command* command) {
  if (command == formatFileCommand_) {
    formatFileDone();
  } else if (command == profileCommand_) {
    profileDone();
  } else if (command == databaseCommand_) {
    databaseDone();
  }
}

void WindowlessOpenCommand::formatFileDone() {
  // A second notice of the same end is ignored, and a failure starts nothing further.
  if ((completion_ & kFormatFileDone) != 0 || formatFileCommand_->status() != S_OK) return;
  formatFile_ = takeFormatFile(formatFileCommand_);
  if (formatFile_ == nullptr) return;
  completion_ |= kFormatFileDone;
  RFORMATFILE* conversation = formatFile_->conversation();
  // The profile is settled in this order: the one named, the one the format file already has, then
  // its conversation's default if a key was given. Otherwise nothing is started: needsProfile()
  // turns true for a sink that can ask, and one that cannot gets a refusal.
  if (!profileName_.empty()) {
    startProfile();
  } else if (formatFile_->currentProfile() != -1) {
    // No profile command runs in this case, so the bit is set here; without it completion_ could
    // not reach all three.
    completion_ |= kProfileDone;
    startDatabase();
  } else if (profileKeyGiven_ && conversation != nullptr &&
             conversation->defaultProfileIndex() >= 0) {
    startProfile();
  } else if (!sinkCanInteract()) {
    setStatus(kHresultProfileRefused);
  }
}

void WindowlessOpenCommand::startProfile() {
  startProfileCommand(&profileCommand_, formatFile_, true);
}

void WindowlessOpenCommand::profileDone() {
  if ((completion_ & kProfileDone) != 0) return;
  const HRESULT result = profileCommand_->status();
  if (result == S_OK) {
    completion_ |= kProfileDone;
    startDatabase();
  } else if (result == kHresultProfileRefused && sinkCanInteract()) {
    // needsProfile() holds only while profileCommand_ is null, so the refused command has to go
    // before the user can be asked.
    DropSubCommand(profileCommand_);
  }
}

void WindowlessOpenCommand::startDatabase() {
  // The database command's end comes to subCommandDone through the sink.
  if (makeDatabaseCommand(&databaseCommand_, formatFile_, openMode)) {
    (void)startSub(databaseCommand_);
  }
}

void WindowlessOpenCommand::databaseDone() {
  if ((completion_ & kDatabaseDone) != 0) return;
  const HRESULT result = databaseCommand_->status();
  if (result == S_OK) {
    completion_ |= kDatabaseDone;
    database_ = databaseCommand_->database();
    // This object keeps its own reference, apart from the command's, and gives it back in the
    // destructor.
    LFCB::safeAddRef(database_);
  } else if (result == kHresultDatabasePassword && sinkCanInteract() &&
             ++retries_ <= kMaxPasswordQuestions) {
    // Reached for the first three password failures; at the fourth, retries_ is 4, and the failed
    // command stays with its status.
    DropSubCommand(databaseCommand_);
    askDatabasePassword_ = true;
  }
}

// The format file bit is tested first because formatFile_ is null until it is set.
bool WindowlessOpenCommand::needsProfile() {
  return (completion_ & kFormatFileDone) != 0 && (completion_ & kProfileDone) == 0 &&
         profileCommand_ == nullptr && formatFile_->currentProfile() == -1;
}

bool WindowlessOpenCommand::needsInteraction() { return needsProfile() || askDatabasePassword_; }

void WindowlessOpenCommand::interact(WindowHandle owner) {
  (void)owner;
  // What follows may end this command, so a reference is held until the last line has run.
  AddRef();
  if (needsProfile()) {
    if (TheOpenPrompts().chooseProfile(formatFile_, profileNumber,
                                       profileKeyGiven_ ? profileKey_ : nullptr) == 1) {
      completion_ |= kProfileDone;
      startDatabase();
    } else {
      cancel();
    }
  } else if (askDatabasePassword_) {
    // Cleared before the new attempt, since another wrong password sets it again in
    // databaseDone().
    askDatabasePassword_ = false;
    if (TheOpenPrompts().databasePassword(fileName_.c_str(), databasePassword_) == 1) {
      databasePasswordGiven_ = true;
      startDatabase();
    } else {
      cancel();
    }
  }
  Release();
}

void WindowlessOpenCommand::cancel() {
  AddRef();
  // Set before the sub-commands are cancelled, so that the status is in place when their ends
  // arrive. They may already have completed this command, hence the check before complete().
  setStatus(kHresultCancelled);
  for (Command* c :
       {static_cast<Command*>(formatFileCommand_), static_cast<Command*>(databaseCommand_),
        static_cast<Command*>(profileCommand_)})
    if (c != nullptr) c->cancel();
  if (!completed()) complete();
  Release();
}

HRESULT WindowlessOpenCommand::status() {
  constexpr std::uint32_t kAll = kDatabaseDone | kFormatFileDone | kProfileDone;
  return openingStatus(completion_ == kAll, formatFileCommand_, databaseCommand_, profileCommand_);
}

void WindowlessOpenCommand::statusText(BSTR* out) {
  CommandGroupStatusText(out, formatFileCommand_, databaseCommand_, profileCommand_);
}

SharedText* WindowlessOpenCommand::description() {
  SharedText* text = CommandGroupDescription(formatFileCommand_, databaseCommand_, profileCommand_);
  return text != nullptr ? text : SharedText::empty();
}

std::uint32_t WindowlessOpenCommand::errorText(BSTR* out) {
  const std::uint32_t context =
      CommandGroupErrorText(out, formatFileCommand_, databaseCommand_, profileCommand_);
  // When no sub-command supplies a text, this command's own is used, together with its own help
  // context.
  if (out != nullptr && *out == nullptr) return Command::errorText(out);
  return context;
}

void WindowlessOpenCommand::onSuccess() { formatFile_->linkDatabase(database_); }

}  // namespace norvane
