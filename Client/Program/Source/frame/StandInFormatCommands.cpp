/*
 * Opens format files over a conversation with their server and shares each opened file between the
 * commands that ask for the same canonical name. A format-file command first searches the list
 * headed by g_first and opens a new conversation only when nothing usable is there. The
 * conversation then reports its status through a callback, which ends the command with an HRESULT.
 * A format command needs no server reply and finishes inside start(). Its format creates term
 * rules only when asked, from the database linked to the file by then.
 */
#include "Client/Program/Source/frame/StandInFormatCommands.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/services/TraceLog.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {
namespace {

constexpr int kFormatFileExtension = 1;

FormatFileOpenRoute g_route = nullptr;
// Head of a chain through next_. The chain owns no references: a file enters it in its constructor
// and leaves it in its destructor.
StandInFormatFile* g_first = nullptr;

HRESULT openThroughConversation(RFORMATFILE** out, const char* name, std::uint32_t openArgument,
                                const MessageCache* cache) {
  return RFORMATFILE::open(out, name, nullptr, openArgument, false, nullptr, cache);
}

// The canonical name of a format file: as a server address, or the local
// path with the extension "fmt"; empty for a malformed name.
std::string canonicalFormatFileName(const char* name) {
  // BuildServerUrl hands over a C-allocated buffer, so the text is copied before std::free gives
  // the buffer back.
  char* url = BuildServerUrl(name, kFormatFileExtension);
  if (url == nullptr) return {};
  std::string text = url;
  std::free(url);
  return text;
}

class StandInFormatFileCommand final : public FormatFileCommand {
 public:
  // S_OK rather than COMMAND_PENDING marks a command that has not started, so cancel() on it does
  // nothing.
  StandInFormatFileCommand() { setStatus(S_OK); }
  ~StandInFormatFileCommand() override {
    // The callback must go first, because detach() reaches the conversation through result.
    detach();
    if (result != nullptr) result->release();
  }

  // Returns a failure at once, COMMAND_PENDING while the server's answer is awaited, or the final
  // status when the conversation was already done or failed as the callback was added.
  HRESULT start() override {
    const std::string canonical = canonicalFormatFileName(name().c_str());
    if (canonical.empty()) return kHResultBadFileName;
    StandInFormatFile* file = StandInFormatFile::find(canonical);
    if (file != nullptr) {
      // The destructor releases result whichever way it was obtained, so a file found in the list
      // needs a reference for this command.
      file->addRef();
    } else {
      RFORMATFILE* conversation = nullptr;
      const FormatFileOpenRoute route = g_route != nullptr ? g_route : &openThroughConversation;
      const HRESULT opened = route(&conversation, name().c_str(), openMode, nullptr);
      if (FAILED(opened)) return opened;
      file = new (std::nothrow) StandInFormatFile(conversation, canonical);
      if (file == nullptr) {
        // No file object exists to take over the conversation's reference, so it is given back
        // here.
        conversation->Release();
        return E_OUTOFMEMORY;
      }
    }
    result = file;
    // The order matters: addCallback may report a status at once, and finish() ignores it unless
    // the command is pending. While starting_ is set, finish() stores the status without calling
    // complete(), and start() returns that status instead.
    setStatus(COMMAND_PENDING);
    starting_ = true;
    IRConv::addCallback(file->conversation(), &node_, &StandInFormatFileCommand::onStatus, this);
    starting_ = false;
    return storedStatus();
  }

  void cancel() override {
    if (storedStatus() != COMMAND_PENDING) return;
    // Removing the callback before the status changes keeps a later server answer from reaching a
    // cancelled command.
    detach();
    setStatus(kHresultCancelled);
    complete();
  }

 private:
  // Passes on final states only; progress reports in between leave the command pending.
  static void onStatus(void* user, std::uint32_t status) {
    const std::uint32_t state = StatusState(status);
    if (state == kStateDone || state == kStateFailed)
      static_cast<StandInFormatFileCommand*>(user)->finish(status);
  }
  void finish(std::uint32_t status) {
    // The first final status wins. Later ones, or one after a cancel, find the status no longer
    // pending and are dropped.
    if (completed() || storedStatus() != COMMAND_PENDING) return;
    const HRESULT result = ConvStatusToHResult(status);
    // A file without user profiles opens with its empty profile applied.
    if (result == S_OK && this->result->conversation()->profileCount() == 0 &&
        this->result->currentProfile() == -1)
      this->result->clearProfile();
    // Stored after the empty profile has been applied, so whoever is told of completion finds that
    // step already made. The local result hides the member of that name, hence this->result above.
    setStatus(result);
    if (!starting_) complete();
  }
  // node_ is null before registration and after removal, so the destructor can call this again
  // after cancel().
  void detach() {
    if (node_ != nullptr && result != nullptr) result->conversation()->removeCallback(node_);
    node_ = nullptr;
  }

  ConvCallbackNode* node_ = nullptr;
  bool starting_ = false;
};

// A format that knows only the built-in term rules of its database.
class StandInFormat final : public Format {
 public:
  // The format keeps its file referenced for as long as it lives, since termRules() goes back to
  // the file.
  StandInFormat(FormatFile* file, std::string name) : file_(file), name_(std::move(name)) {
    file_->addRef();
  }
  ~StandInFormat() override {
    if (rules_ != nullptr) rules_->release();
    file_->release();
  }
  FormatFile* formatFile() override { return file_; }
  // A null buffer asks for the length alone. Otherwise the buffer needs room for the terminator
  // too: the name "abc" writes 4 bytes and returns 3.
  int getName(char* buffer) override {
    if (buffer != nullptr) std::memcpy(buffer, name_.c_str(), name_.size() + 1);
    return static_cast<int>(name_.size());
  }
  // The rules are made once and kept, so a database linked after the first call does not change
  // them. Character set 3 is used when the file is of another class, has no linked database, or
  // its database has no conversation.
  const TermRules* termRules() override {
    if (rules_ == nullptr) {
      auto* standIn = dynamic_cast<StandInFormatFile*>(file_);
      LFCB* database = standIn != nullptr ? standIn->linkedDatabase() : nullptr;
      const int characterSet = database != nullptr && database->conversation != nullptr
                                   ? static_cast<int>(database->conversation->characterSet())
                                   : 3;
      rules_ = CreateTermRules(characterSet, false);
    }
    return rules_;
  }

 private:
  FormatFile* file_;
  std::string name_;
  TermRules* rules_ = nullptr;
};

class StandInFormatCommand final : public FormatCommand {
 public:
  StandInFormatCommand() { setStatus(S_OK); }
  ~StandInFormatCommand() override {
    if (result != nullptr) result->release();
  }
  // Completes synchronously: the caller gets S_OK, not COMMAND_PENDING, and result is set on
  // return. formatFile must be set beforehand.
  HRESULT start() override {
    if (formatFile == nullptr) return E_POINTER;
    result = new (std::nothrow) StandInFormat(formatFile, name());
    if (result == nullptr) return E_OUTOFMEMORY;
    setStatus(S_OK);
    return S_OK;
  }
};

}  // namespace

// Takes effect at the next open that finds no listed file; files already in the list are still
// shared.
void SetFormatFileOpenRoute(FormatFileOpenRoute route) { g_route = route; }

StandInFormatFile::StandInFormatFile(RFORMATFILE* conversation, std::string name)
    : conversation_(conversation), name_(std::move(name)), next_(g_first) {
  g_first = this;
}

// Walking the links rather than the files lets the head be removed like any other entry: with A
// before B, destroying A writes B into g_first.
StandInFormatFile::~StandInFormatFile() {
  for (StandInFormatFile** link = &g_first; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  LFCB::safeRelease(linked_);
  conversation_->Release();
}

// Skips files whose conversation failed, so a new command opens a fresh one even while the failed
// file is still referenced and listed. The reference is not counted here; the caller adds its own.
StandInFormatFile* StandInFormatFile::find(const std::string& name) {
  for (StandInFormatFile* f = g_first; f != nullptr; f = f->next_) {
    if (StatusState(f->conversation_->status()) == kStateFailed) continue;
    if (SameDatabaseName(f->name_.c_str(), name.c_str())) return f;
  }
  return nullptr;
}

std::int32_t StandInFormatFile::currentProfile() { return conversation_->currentProfile().number; }

void StandInFormatFile::applyProfile(ProfileConversation* request) {
  conversation_->applyProfile(*this, request);
}

void StandInFormatFile::clearProfile() { conversation_->clearProfile(*this); }

// The profile number is not stored because currentProfile() reads it from the conversation.
void StandInFormatFile::setRightsAndProfile(std::uint32_t rights, std::int32_t profile) {
  (void)profile;
  rights_ = rights;
}

// A null database, or one without a conversation, leaves the earlier link in place. The new
// reference is taken before the old one is dropped, so linking the same database again cannot
// destroy it in between. The link stays set locally even when the command could not be sent.
void StandInFormatFile::linkDatabase(LFCB* database) {
  if (database == nullptr || database->conversation == nullptr) return;
  LFCB::safeAddRef(database);
  LFCB::safeRelease(linked_);
  linked_ = database;
  const std::vector<std::uint8_t> link =
      wire::BuildFmtFileDatabaseLinkCommand(0, database->conversation->convId());
  if (conversation_->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0) == 0)
    TraceLog(2, 0, "C_FMTFILE_DATABASE_LINK not sent");
}

FormatFileCommand* StandInFormatServices::createFormatFileCommand() {
  return new StandInFormatFileCommand();
}

FormatCommand* StandInFormatServices::createFormatCommand(FormatFile* file) {
  auto* command = new StandInFormatCommand();
  if (command != nullptr) command->formatFile = file;
  return command;
}

}  // namespace norvane
