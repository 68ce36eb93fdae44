#include "Client/Program/Source/frame/WindowlessOpenCommand.h"

#include <cstring>

#include "Client/Program/Source/frame/OpenCommand.h"
#include "Client/Program/Source/frame/ProfileCommand.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/PasswordKeys.h"

namespace norvane {
namespace {

constexpr int kMaxPasswordQuestions = 3;

}  // namespace

WindowlessOpenCommand::WindowlessOpenCommand() { setStatus(S_OK); }

WindowlessOpenCommand::~WindowlessOpenCommand() {
  DropSubCommand(formatFileCommand_);
  DropSubCommand(databaseCommand_);
  DropSubCommand(profileCommand_);
  if (formatFile_ != nullptr) formatFile_->release();
  LFCB::safeRelease(database_);
  WipeKeyBytes(profileKey_, sizeof profileKey_);
  WipeKeyBytes(databasePassword_, sizeof databasePassword_);
}

void WindowlessOpenCommand::setFileName(const char* name) {
  fileName_ = OpenFileNameFromText(name);
}

void WindowlessOpenCommand::setProfileName(const char* name) {
  profileName_ = name != nullptr ? name : "";
  if (profileName_.empty()) profileNumber = -1;
}

void WindowlessOpenCommand::setProfileKey(const std::uint8_t* key) {
  profileKeyGiven_ = key != nullptr;
  if (key != nullptr) std::memcpy(profileKey_, key, sizeof profileKey_);
}

void WindowlessOpenCommand::setProfilePassword(const char* text) {
  if (text == nullptr || *text == '\0') return;
  PasswordKeyFromText(profileKey_, text);
  profileKeyGiven_ = true;
}

void WindowlessOpenCommand::setDatabasePassword(const char* text) {
  if (text == nullptr || *text == '\0') return;
  PasswordKeyFromText(databasePassword_, text);
  state_ |= 2;
}

void WindowlessOpenCommand::setFormatFileCreationDigest(const std::uint8_t* digest) {
  if (digest == nullptr) {
    state_ &= ~4u;
    return;
  }
  std::memcpy(formatFileDigest_, digest, sizeof formatFileDigest_);
  state_ |= 4;
}

HRESULT WindowlessOpenCommand::startSub(Command* command) {
  command->setSink(&sinkPart_);
  HRESULT result = command->prerun();
  if (SUCCEEDED(result)) result = command->run();
  return result;
}

HRESULT WindowlessOpenCommand::start() {
  formatFileCommand_ = Formats().createFormatFileCommand();
  if (formatFileCommand_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return status();
  }
  formatFileCommand_->setName(fileName_.c_str());
  formatFileCommand_->openMode = openMode;
  formatFileCommand_->optionWord = 1;
  if ((state_ & 4) != 0) formatFileCommand_->setCreationDigest(formatFileDigest_);
  startSub(formatFileCommand_);
  return status();
}

void WindowlessOpenCommand::SinkPart::onCommandComplete(Command* command) {
  WindowlessOpenCommand* open = owner_;
  open->AddRef();
  if (command == open->formatFileCommand_) {
    open->formatFileDone();
  } else if (command == open->profileCommand_) {
    open->profileDone();
  } else if (command == open->databaseCommand_) {
    open->databaseDone();
  }
  open->complete();
  open->Release();
}

void WindowlessOpenCommand::formatFileDone() {
  if ((completion_ & kFormatFileDone) != 0 || formatFileCommand_->status() != S_OK) return;
  if (formatFileCommand_->result == nullptr) {
    setStatus(E_UNEXPECTED);
    return;
  }
  completion_ |= kFormatFileDone;
  formatFile_ = formatFileCommand_->result;
  formatFile_->addRef();
  RFORMATFILE* conversation = formatFile_->conversation();
  if (!profileName_.empty()) {
    startProfile();
  } else if (formatFile_->currentProfile() != -1) {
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
  profileCommand_ = new ProfileCommand(formatFile_, nullptr);
  if (profileCommand_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return;
  }
  if (!profileName_.empty()) {
    profileCommand_->setProfileName(profileName_.c_str());
  } else {
    profileCommand_->setProfileNumber(profileNumber);
  }
  // Zeros when no profile key or password was set.
  profileCommand_->setKey(profileKey_);
  startSub(profileCommand_);
}

void WindowlessOpenCommand::profileDone() {
  if ((completion_ & kProfileDone) != 0) return;
  const HRESULT result = profileCommand_->status();
  if (result == S_OK) {
    completion_ |= kProfileDone;
    startDatabase();
  } else if (result == kHresultProfileRefused && sinkCanInteract()) {
    DropSubCommand(profileCommand_);
  }
}

void WindowlessOpenCommand::startDatabase() {
  databaseCommand_ = new DatabaseCommand(formatFile_);
  if (databaseCommand_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return;
  }
  const HRESULT named = databaseCommand_->setName(fileName_.c_str());
  if (FAILED(named)) {
    setStatus(named);
    return;
  }
  databaseCommand_->openMode = openMode;
  if ((state_ & 2) != 0) databaseCommand_->setPasswordKey(databasePassword_);
  startSub(databaseCommand_);
}

void WindowlessOpenCommand::databaseDone() {
  if ((completion_ & kDatabaseDone) != 0) return;
  const HRESULT result = databaseCommand_->status();
  if (result == S_OK) {
    completion_ |= kDatabaseDone;
    database_ = databaseCommand_->database();
    LFCB::safeAddRef(database_);
  } else if (result == kHresultDatabasePassword && sinkCanInteract() &&
             ++retries_ <= kMaxPasswordQuestions) {
    DropSubCommand(databaseCommand_);
    state_ |= 1;
  }
}

bool WindowlessOpenCommand::needsProfile() {
  return (completion_ & kFormatFileDone) != 0 && (completion_ & kProfileDone) == 0 &&
         profileCommand_ == nullptr && formatFile_->currentProfile() == -1;
}

bool WindowlessOpenCommand::needsInteraction() { return needsProfile() || (state_ & 1) != 0; }

void WindowlessOpenCommand::interact(WindowHandle owner) {
  (void)owner;
  AddRef();
  if (needsProfile()) {
    if (TheOpenPrompts().chooseProfile(formatFile_, profileNumber,
                                       profileKeyGiven_ ? profileKey_ : nullptr) == 1) {
      completion_ |= kProfileDone;
      startDatabase();
    } else {
      cancel();
    }
  } else if ((state_ & 1) != 0) {
    state_ &= ~1u;
    if (TheOpenPrompts().databasePassword(fileName_.c_str(), databasePassword_) == 1) {
      state_ |= 2;
      startDatabase();
    } else {
      cancel();
    }
  }
  Release();
}

void WindowlessOpenCommand::cancel() {
  AddRef();
  setStatus(kHresultCancelled);
  for (Command* c :
       {static_cast<Command*>(formatFileCommand_), static_cast<Command*>(databaseCommand_),
        static_cast<Command*>(profileCommand_)})
    if (c != nullptr) c->cancel();
  if (!completed()) complete();
  Release();
}

HRESULT WindowlessOpenCommand::status() {
  const HRESULT own = storedStatus();
  if (FAILED(own)) return own;
  const HRESULT group = CommandGroupStatus(formatFileCommand_, databaseCommand_, profileCommand_);
  if (FAILED(group)) return group;
  if (interactionDepth() != 0 || needsInteraction())
    return sinkCanInteract() ? COMMAND_PENDING : kHresultCannotAsk;
  constexpr std::uint32_t kAll = kDatabaseDone | kFormatFileDone | kProfileDone;
  if (group == S_OK && completion_ != kAll) return COMMAND_PENDING;
  return group;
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
  if (out != nullptr && *out == nullptr) return Command::errorText(out);
  return context;
}

void WindowlessOpenCommand::onSuccess() { formatFile_->linkDatabase(database_); }

}  // namespace norvane
