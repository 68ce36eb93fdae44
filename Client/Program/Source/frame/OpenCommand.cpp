/*
 * Runs the opening of a database as one command made of five sub-commands and hands the results to
 * a window. The format file comes first, then its profile; after that the database and the format
 * are started together, and the baseset follows once the database is open. Completions arrive
 * through subCommandDone, which sets bits in completion_ and starts what depends on them.
 * Unfinished commands stay linked in g_pending, so an answer about a profile, password or key can
 * serve other commands opening the same file. A refused step that can be retried drops its
 * sub-command and raises a flag, and interact later asks the question and starts the step again.
 */
#include "Client/Program/Source/frame/OpenCommand.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/ProfileCommand.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/passwords/PasswordPrompts.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Head of a list threaded through next_. The constructor pushes at the head and the destructor
// unlinks, so a walk meets the newest command first and the list holds no references of its own.
OpenCommand* g_pending = nullptr;
// Replacement prompts, or null for the built-in dialogs. The object is not owned here and must
// stay alive while it is set.
OpenPrompts* g_prompts = nullptr;

constexpr std::uint32_t kRecordWindowStyle = 0x56cf0000;
constexpr std::uint32_t kKeyTitleText = IDS_ENCRYPTION_KEY;
constexpr std::uint32_t kKeyNotCorrectText = IDS_ENCRYPTION_KEY_NOT_CORRECT;
constexpr std::uint32_t kNeedsRebuildText = IDS_DATABASE_NEEDS_REBUILD;
constexpr std::uint32_t kMessageCaption = IDS_MESSAGE_CAPTION;
// Counts tries made after the first refusal. keyAttempts_ is 0, 1 and 2 at the first three
// refusals, and each allows another try; at the fourth it is 3 and the refusal stands.
constexpr int kMaxKeyAttempts = 3;
// One budget for database and creation passwords together, since both kinds of refusal raise the
// same passwordRetries_.
constexpr int kMaxPasswordQuestions = 3;

// Keeps a command alive while it walks the pending list or completes.
class Hold {
 public:
  explicit Hold(Command* command) : command_(command) { command_->AddRef(); }
  ~Hold() { command_->Release(); }
  // A copy would release the same reference twice.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Command* command_;
};

}  // namespace

int OpenPrompts::chooseProfile(FormatFile* formatFile, int profile, const std::uint8_t* key) {
  return AskProfileAndPassword(formatFile, profile, key);
}

int OpenPrompts::databasePassword(const char* fileTitle, std::uint8_t key[16]) {
  return AskDatabaseFilePassword(fileTitle, key);
}

int OpenPrompts::creationPassword(const char* fileTitle, std::uint8_t digest[20]) {
  return AskCreationPassword(fileTitle, digest);
}

// True only for OK. Any other answer makes askEncryptionKey cancel the commands open on the file.
bool OpenPrompts::tryKeyAgain(WindowHandle owner) {
  char text[256] = {};
  char title[128] = {};
  LoadInstalledUiString(kKeyNotCorrectText, text, sizeof text);
  LoadInstalledUiString(kKeyTitleText, title, sizeof title);
  return ShowInstalledMessageBox(owner, 0, text, title,
                                 kMbOkCancel | kMbIconExclamation | kMbTaskModal) == kIdOk;
}

void OpenPrompts::databaseNeedsRebuild(WindowHandle owner, const char* databaseName) {
  char format[512] = {};
  char title[128] = {};
  // A language file's text is the format only when it takes the name as the
  // library's own text does.
  LoadInstalledUiFormat(kNeedsRebuildText, format, sizeof format);
  LoadInstalledUiString(kMessageCaption, title, sizeof title);
  char text[1024] = {};
  // The loaded text is used as the format string, so it must take exactly one string argument.
  // Output longer than the buffer is cut, not overrun.
  std::snprintf(text, sizeof text, format, databaseName);
  (void)ShowInstalledMessageBox(owner, 0, text, title, kMbOk | kMbIconExclamation);
}

// Reads into a fixed buffer of 80 characters plus the terminator and wipes it once copied. The
// copy in keyText belongs to the caller, who has to wipe it after use.
int OpenPrompts::encryptionKey(WindowHandle owner, const char* fileTitle, std::string* keyText) {
  char text[81] = {};
  const int answer = AskEncryptionKey(owner, kDialogEncryptedFile, fileTitle, text, sizeof text);
  *keyText = text;
  WipeKeyBytes(text, sizeof text);
  return answer;
}

void SetOpenPrompts(OpenPrompts* prompts) { g_prompts = prompts; }

// Looks at g_prompts on every call, so a replacement takes effect at the next question and setting
// null brings the dialogs back.
OpenPrompts& TheOpenPrompts() {
  static OpenPrompts dialogs;
  return g_prompts != nullptr ? *g_prompts : dialogs;
}

// --- the pending list and the setters ------------------------------------

OpenCommand::OpenCommand() : next_(g_pending) { g_pending = this; }

// Unlinks the command before releasing anything, so a walk of the list cannot reach a
// half-destroyed entry. Walking by link address lets the head and a middle entry be removed the
// same way.
OpenCommand::~OpenCommand() {
  for (OpenCommand** link = &g_pending; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  DropSubCommand(formatFileCommand_);
  DropSubCommand(databaseCommand_);
  DropSubCommand(basesetCommand_);
  DropSubCommand(formatCommand_);
  DropSubCommand(profileCommand_);
  if (formatFile_ != nullptr) formatFile_->release();
  if (format_ != nullptr) format_->release();
  LFCB::safeRelease(database_);
  BMCB::release(baseset_);
  if (perWindow != nullptr) {
    // Withdraws the format name that startFormat announced. It matters for a command that ends
    // before onSuccess, which otherwise does this.
    perWindow->clearLoadingFormat(this);
    perWindow->release();
  }
  WipeKeyBytes(creationDigest_, sizeof creationDigest_);
}

OpenCommand* OpenCommand::firstPending() { return g_pending; }

// Null means no title was given, which differs from an empty one: prerun then uses fileTitle() and
// makes the window's title unique.
void OpenCommand::setTitle(const char* title) {
  hasTitle_ = title != nullptr;
  title_ = title != nullptr ? title : "";
}

// Gives the key to the other pending commands for the same file too, so that they do not each have
// to ask for it. Null counts as empty text.
void OpenCommand::setEncryptionKey(const char* text) {
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_) {
    if (c == this || sameFile(c)) c->key_.setFromText(text != nullptr ? text : "");
  }
}

// As with the title, null is kept apart from an empty name: only null lets startFormat fall back
// to the profile's own format name.
void OpenCommand::setFormatName(const char* name) {
  hasFormatName_ = name != nullptr;
  formatName_ = name != nullptr ? name : "";
}

void OpenCommand::setWindowRect(int x, int y, int width, int height) {
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
}

// Identical canonical names match at once; otherwise SameDatabaseName decides. This test settles
// which pending commands share an answer or a cancellation.
bool OpenCommand::sameFile(const OpenCommand* other) const {
  return other->canonicalName_ == canonicalName_ ||
         SameDatabaseName(other->canonicalName_.c_str(), canonicalName_.c_str());
}

// Removes the folder and a three-character extension. For "C:\data\sales.dat" the title is
// "sales.dat", its dot sits at 9 - 4 = 5, and "sales" remains. "x.json" stays whole because the
// fourth character from the end is not a dot, and "ab.c.d" stays whole because another dot
// follows.
std::string OpenCommand::fileTitle() const {
  const std::size_t cut = fileName_.find_last_of("/\\");
  std::string title = cut == std::string::npos ? fileName_ : fileName_.substr(cut + 1);
  const std::size_t dot = title.size() >= 4 ? title.size() - 4 : std::string::npos;
  if (dot != std::string::npos && title[dot] == '.' &&
      title.find('.', dot + 1) == std::string::npos)
    title.resize(dot);
  return title;
}

// --- the Command interface ------------------------------------------------

void OpenCommand::record(MacroRecorder* recorder) {
  if (recorder == nullptr || recorder->notRecording()) return;
  recorder->appendText("OpenFile ");
  recorder->appendQuotedAnsi(fileName_.c_str());
  recorder->endStatement(0);
}

void OpenCommand::setWindowPlacement(const WindowPlacement& placement) {
  placement_ = placement;
  // The rectangle is cleared because prerun works it out from the stored placement, overwriting
  // whatever was set before.
  setWindowRect(0, 0, 0, 0);
  openFlags |= kPlacementGiven;
}

// Creates the window that will show the database and gives it an empty bottom level. perWindow
// must have been set beforehand. An error is returned if it is missing, or if the window or the
// level cannot be made.
HRESULT OpenCommand::prerun() {
  if (perWindow == nullptr) return E_UNEXPECTED;
  // Paired with openingDone at the end of onSuccess.
  perWindow->markOpening();
  const std::string title = hasTitle_ ? title_ : fileTitle();
  std::uint32_t style = kRecordWindowStyle;
  const WindowHandle client = TheFrame().mdiClient;
  const WindowHandle active =
      client != 0 ? static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)) : 0;
  // With no active child window the new one counts as following a maximised one, so the first
  // window opens maximised unless the flags or a minimised owner prevent it.
  const bool activeMaximised =
      active == 0 || (GetWindowLongPtr(active, kGwlStyle) & kWsMaximize) != 0;
  const bool ownerMinimised = owner != 0 && (GetWindowLongPtr(owner, kGwlStyle) & kWsMinimize) != 0;
  if ((openFlags & kNeverMaximise) == 0 && activeMaximised && !ownerMinimised) style |= kWsMaximize;
  const bool placed = (openFlags & kPlacementGiven) != 0;
  if (placed) {
    // A saved maximised placement wins even over kNeverMaximise and a minimised owner, since it is
    // applied after that test.
    if (placement_.showCommand == static_cast<std::uint32_t>(kSwShowMaximized))
      style |= kWsMaximize;
    const Rect& normal = placement_.normalPosition;
    // Turns edges into a size: left 10, top 20, right 410, bottom 320 gives x 10, y 20, width 400,
    // height 300.
    setWindowRect(normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top);
  }
  MdiCreateStruct create;
  create.className = "QorvMDIChild";
  // The pointer need only last through the SendMessage below, which returns after the window has
  // been created.
  create.title = title.c_str();
  create.x = x_;
  create.y = y_;
  create.cx = width_;
  create.cy = height_;
  create.style = style;
  // Carries the per-window object to the new window while it is being created.
  create.lParam = reinterpret_cast<LParam>(perWindow);
  recordWindow_ = client != 0 ? static_cast<WindowHandle>(SendMessage(
                                    client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)))
                              : 0;
  TraceLog(2, 0, "OpenCommand::prerun: hWnd=%X, pFilename=%X", static_cast<unsigned>(recordWindow_),
           TraceAddress(fileName_.c_str()));
  if (recordWindow_ == 0) return E_UNEXPECTED;
  TraceLog(2, 0, "OpenCommand::prerun(%s): hWnd=%04X, FRM=%04X, FIL=%04X", fileName_.c_str(),
           static_cast<unsigned>(recordWindow_), TraceAddress(perWindow->getFormatFile()),
           TraceAddress(perWindow->getDatabase()));
  // Applied after creation because the create structure holds only a rectangle and a style, not
  // the whole placement.
  if (placed) SetWindowPlacement(recordWindow_, placement_);
  if (!hasTitle_) SetUniqueWindowTitle(recordWindow_, AnsiToUtf16Text(title));
  // The bottom level, empty until the baseset arrives.
  selection::Level* bottom = selection::Level::create();
  if (bottom == nullptr) return E_OUTOFMEMORY;
  perWindow->setBottomLevel(bottom);
  // Gives up the reference from create(); perWindow has been handed the level by now.
  selection::Level::release(bottom);
  return S_OK;
}

std::uint32_t OpenCommand::modeOfFlags() const {
  return openMode | ((openFlags & kReadOnly) != 0 ? kDatabaseOpenReadOnly : 0);
}

HRESULT OpenCommand::start() {
  record(&TheMacroRecorder());
  // The format file opens read-only with the flag too.
  const HRESULT started = startFormatFileCommand(&formatFileCommand_, modeOfFlags());
  // A failed start that left a sub-command still reporting S_OK would not show in status(), so the
  // error is recorded on this command. A sub-command that carries its own failure already shows
  // it.
  if (FAILED(started) && formatFileCommand_ != nullptr && formatFileCommand_->status() == S_OK)
    setStatus(started);
  return status();
}

// Identifies the finished step by comparing pointers. Each handler reads the sub-command's own
// status, because a completion may equally be a failure.
void OpenCommand::subCommandDone(Command* command) {
  if (command == formatFileCommand_) {
    formatFileDone();
  } else if (command == profileCommand_) {
    profileDone();
  } else if (command == databaseCommand_) {
    databaseDone();
  } else if (command == formatCommand_) {
    formatDone();
  } else if (command == basesetCommand_) {
    basesetDone();
  }
}

// Takes the format file and decides how the profile is settled: an explicitly requested profile is
// started, one already in use is accepted, and otherwise the default profile is started. The done
// bit makes a repeated notification harmless.
void OpenCommand::formatFileDone() {
  if ((completion_ & kFormatFileDone) != 0 || formatFileCommand_->status() != S_OK) return;
  formatFile_ = takeFormatFile(formatFileCommand_);
  if (formatFile_ == nullptr) return;
  completion_ |= kFormatFileDone;
  if (profileNumber == -1 && profileName_.empty()) {
    if (formatFile_->currentProfile() != -1) {
      // Another window uses the format file with its profile; a creator
      // that wants the user to choose (open flag bit 0) waits for interact.
      if ((openFlags & kAskProfile) != 0) return;
      completion_ |= kProfileDone;
      startDatabaseAndFormat();
      return;
    }
    RFORMATFILE* conversation = formatFile_->conversation();
    profileNumber = conversation != nullptr ? conversation->defaultProfileIndex() : -1;
    // With no default profile the number goes back to -1 and no profile command is started. That
    // is the state needsInteraction recognises as a question for the user; a sink that cannot
    // interact gets a refusal instead.
    if (profileNumber < 0) {
      profileNumber = -1;
      if (!sinkCanInteract()) setStatus(kHresultProfileRefused);
      return;
    }
  }
  startProfile();
}

void OpenCommand::startProfile() { startProfileCommand(&profileCommand_, formatFile_, false); }

// Success moves on to the database and the format. A refusal is overruled when the caller's
// profile key equals the one the format file already uses; otherwise it becomes a question for the
// user, if one can be asked.
void OpenCommand::profileDone() {
  if ((completion_ & kProfileDone) != 0) return;
  const HRESULT result = profileCommand_->status();
  if (result == S_OK) {
    completion_ |= kProfileDone;
    startDatabaseAndFormat();
  } else if (result == kHresultProfileRefused) {
    std::int16_t number = -1;
    std::uint8_t key[16] = {};
    RFORMATFILE* conversation = formatFile_->conversation();
    if (conversation != nullptr) conversation->getProfileKey(&number, key);
    // Number starts at -1 and must have been changed by getProfileKey, so the zeroed buffer cannot
    // pass for a match when there is no conversation or no profile.
    const bool sameKey =
        profileKeyGiven_ && number != -1 && std::memcmp(key, profileKey_, sizeof key) == 0;
    WipeKeyBytes(key, sizeof key);
    if (sameKey) {
      completion_ |= kProfileDone;
      startDatabaseAndFormat();
    } else if (sinkCanInteract()) {
      openFlags |= kAskProfile;
      // needsInteraction and interact ask for a profile only while profileCommand_ is null, so the
      // refused command has to go.
      DropSubCommand(profileCommand_);
    }
  }
}

void OpenCommand::startDatabaseAndFormat() {
  startDatabase();
  startFormat();
}

// Runs again after each password or key answer, so it builds a new command from the current
// members every time. The database command is then started with the read-only choice that the
// format file had.
void OpenCommand::startDatabase() {
  if (!makeDatabaseCommand(&databaseCommand_, formatFile_, modeOfFlags())) return;
  if (creationDigestGiven_) databaseCommand_->setCreationDigest(creationDigest_);
  if (key_.isSet()) {
    databaseCommand_->setEncryptionKey(key_);
  } else {
    databaseCommand_->setEncryptionKey("");
  }
  (void)startSub(databaseCommand_);  // its end comes to subCommandDone through the sink
}

void OpenCommand::startFormat() {
  // The format is started once only; retries call startDatabase alone and leave a format that is
  // loading or loaded untouched.
  if (formatCommand_ != nullptr) return;
  formatCommand_ = Formats().createFormatCommand(formatFile_);
  if (formatCommand_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return;
  }
  RFORMATFILE* conversation = formatFile_->conversation();
  // An explicitly set name comes first, even an empty one, then the format name of the profile,
  // then an empty name.
  const char* name = hasFormatName_            ? formatName_.c_str()
                     : conversation != nullptr ? conversation->profileFormatName()
                                               : "";
  (void)formatCommand_->setName(name);  // a format command takes any name, null as ""
  if (perWindow != nullptr) perWindow->setLoadingFormat(this, name != nullptr ? name : "");
  formatCommand_->formatFile = formatFile_;
  formatCommand_->optionWord = 1;
  formatCommand_->cachedReply = formatReply;
  (void)startSub(formatCommand_);  // as the database command's
}

void OpenCommand::dropDatabaseCommand() { DropSubCommand(databaseCommand_); }

// Keeps the database and asks for the baseset, or turns a refusal into a question. When no more
// questions are allowed, the refused command is left in place so that its status becomes the
// outcome of the opening.
void OpenCommand::databaseDone() {
  if ((completion_ & kDatabaseDone) != 0) return;
  const HRESULT result = databaseCommand_->status();
  if (result == S_OK) {
    completion_ |= kDatabaseDone;
    database_ = databaseCommand_->database();
    // The command takes its own reference, because databaseCommand_ may be dropped while database_
    // is still needed; the destructor releases it.
    LFCB::safeAddRef(database_);
    requestBaseset();
  } else if (result == kHresultDatabaseEncrypted) {
    if (sinkCanInteract() && keyAttempts_ < kMaxKeyAttempts) {
      // Bit 2 of keyState_ means a key must be asked for, and bit 1 that the user typed one.
      keyState_ |= 2;
      // A null databaseCommand_ is the mark by which the ask methods find the commands to start
      // again.
      dropDatabaseCommand();
    }
  } else if (result == kHresultDatabasePassword || result == kHresultCreationPasswordNeeded) {
    // The count rises only when the sink can interact, and then with each refusal: the first three
    // lead to a question, the fourth does not.
    if (sinkCanInteract() && ++passwordRetries_ <= kMaxPasswordQuestions) {
      if (result == kHresultDatabasePassword) {
        askDatabasePassword_ = true;
      } else {
        askCreationPassword_ = true;
      }
      dropDatabaseCommand();
    }
  }
}

// Needs database_ to be set, as its conversation is passed to the baseset command; databaseDone
// calls it right after storing the database.
void OpenCommand::requestBaseset() {
  basesetCommand_ = new selection::BasesetCommand(database_->conversation);
  if (basesetCommand_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return;
  }
  const HRESULT result = startSub(basesetCommand_);
  TraceLog(2, 0, "OpenCommand::requestBaseset - BasesetCommand status = %X",
           static_cast<unsigned>(result));
}

void OpenCommand::formatDone() {
  if ((completion_ & kFormatDone) != 0 || formatCommand_->status() != S_OK) return;
  completion_ |= kFormatDone;
  format_ = formatCommand_->result;
  // The result is kept beyond the life of formatCommand_, so it needs a reference of its own.
  if (format_ != nullptr) format_->addRef();
  TraceLog(2, 0, "OpenCommand::statusChangedFormat() = %X, global status = %X",
           static_cast<unsigned>(formatCommand_->status()), static_cast<unsigned>(status()));
}

void OpenCommand::basesetDone() {
  if ((completion_ & kBasesetDone) != 0 || basesetCommand_->status() != S_OK) return;
  completion_ |= kBasesetDone;
  baseset_ = BMCB::addRef(basesetCommand_->baseset());
}

// Must test the same conditions as interact. If the two differed, a command could report a
// question that interact never asks.
bool OpenCommand::needsInteraction() {
  if (askDatabasePassword_ || askCreationPassword_ || (keyState_ & 2) != 0) return true;
  return (completion_ & kFormatFileDone) != 0 && profileCommand_ == nullptr &&
         (completion_ & kProfileDone) == 0 &&
         (formatFile_->currentProfile() == -1 || (openFlags & kAskProfile) != 0);
}

HRESULT OpenCommand::status() {
  return openingStatus(completion_ == kAllDone, formatFileCommand_, databaseCommand_,
                       profileCommand_, basesetCommand_, formatCommand_);
}

void OpenCommand::statusText(BSTR* out) {
  CommandGroupStatusText(out, formatFileCommand_, databaseCommand_, profileCommand_,
                         basesetCommand_, formatCommand_);
}

SharedText* OpenCommand::description() {
  SharedText* text = CommandGroupDescription(formatFileCommand_, databaseCommand_, profileCommand_,
                                             basesetCommand_, formatCommand_);
  return text != nullptr ? text : SharedText::empty();
}

// The sub-commands' text comes first; this command's own error is used only when a caller wants
// text and none of them supplied it.
std::uint32_t OpenCommand::errorText(BSTR* out) {
  const std::uint32_t context = CommandGroupErrorText(
      out, formatFileCommand_, databaseCommand_, profileCommand_, basesetCommand_, formatCommand_);
  if (out != nullptr && *out == nullptr) return Command::errorText(out);
  return context;
}

void OpenCommand::cancel() {
  // Completing may drop the last outside reference, and members are still read afterwards.
  Hold hold(this);
  // The own status first: the sub-commands' completions then end the
  // command as cancelled.
  setStatus(kHresultCancelled);
  for (Command* c :
       {static_cast<Command*>(formatFileCommand_), static_cast<Command*>(databaseCommand_),
        static_cast<Command*>(basesetCommand_), static_cast<Command*>(formatCommand_),
        static_cast<Command*>(profileCommand_)}) {
    if (c != nullptr) c->cancel();
  }
  // A cancelled sub-command may already have completed this command through its notification, and
  // it must complete only once.
  if (!completed()) complete();
}

// Used when the user declines a question: the other unfinished commands for the file end first,
// then this one, so none is left waiting for an answer.
void OpenCommand::cancelSameFile() {
  Hold hold(this);
  for (OpenCommand* c = g_pending; c != nullptr;) {
    // Read before cancel, since the command may be destroyed and unlinked once the hold is
    // released.
    OpenCommand* next = c->next_;
    if (c != this && sameFile(c) && !c->completed()) {
      Hold other(c);
      c->cancel();
    }
    c = next;
  }
  cancel();
}

// --- interaction ----------------------------------------------------------

void OpenCommand::interact(WindowHandle ownerWindow) {
  Hold hold(this);
  if ((completion_ & kFormatFileDone) != 0 && profileCommand_ == nullptr &&
      (completion_ & kProfileDone) == 0 &&
      (formatFile_->currentProfile() == -1 || (openFlags & kAskProfile) != 0)) {
    askProfile();
  } else if (askDatabasePassword_) {
    askDatabasePassword();
  } else if (askCreationPassword_) {
    askCreationPassword();
  } else if ((keyState_ & 2) != 0) {
    askEncryptionKey(ownerWindow);
  }
}

// Asks once and applies the answer to the unfinished commands that share this format file and
// still lack a profile. Only an answer of 1 continues; with any other they are cancelled, this one
// included.
bool OpenCommand::askProfile() {
  // The flags are cleared before the dialog opens, so the other commands for the file do not ask
  // for the same thing.
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_)
    if (sameFile(c)) c->openFlags &= ~kAskProfile;
  const int chosen = TheOpenPrompts().chooseProfile(formatFile_, profileNumber,
                                                    profileKeyGiven_ ? profileKey_ : nullptr);
  FormatFile* file = formatFile_;
  for (OpenCommand* c = g_pending; c != nullptr;) {
    OpenCommand* next = c->next_;
    if (c->formatFile_ == file && (c->completion_ & kProfileDone) == 0 && !c->completed()) {
      Hold other(c);
      if (chosen == 1) {
        c->completion_ |= kProfileDone;
        c->startDatabaseAndFormat();
        // The other commands are completed here because they have no interact call of their own
        // under way; this one is still inside its own.
        if (c != this) c->complete();
      } else {
        c->cancel();
      }
    }
    c = next;
  }
  return chosen == 1;
}

// Works in passes: clear the request flags, ask, store the answer in the file's unfinished
// commands, and only then restart those whose database command was dropped. Storing before
// restarting means no command starts while others still lack the answer.
void OpenCommand::askDatabasePassword() {
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_)
    if (sameFile(c)) c->askDatabasePassword_ = false;
  std::uint8_t key[16] = {};
  if (TheOpenPrompts().databasePassword(fileTitle().c_str(), key) != 1) {
    cancelSameFile();
    return;
  }
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_) {
    if (!sameFile(c) || c->completed()) continue;
    std::memcpy(c->databasePassword_, key, sizeof key);
    c->databasePasswordGiven_ = true;
  }
  WipeKeyBytes(key, sizeof key);
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_) {
    if (sameFile(c) && !c->completed() && c->databaseCommand_ == nullptr) {
      Hold other(c);
      c->startDatabase();
      if (c != this) c->complete();
    }
  }
}

// Follows the same passes as askDatabasePassword, but the answer is a 20-byte digest, which
// startDatabase hands to the new database command.
void OpenCommand::askCreationPassword() {
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_)
    if (sameFile(c)) c->askCreationPassword_ = false;
  std::uint8_t digest[20] = {};
  if (TheOpenPrompts().creationPassword(fileTitle().c_str(), digest) != 1) {
    cancelSameFile();
    return;
  }
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_) {
    if (!sameFile(c) || c->completed()) continue;
    std::memcpy(c->creationDigest_, digest, sizeof digest);
    c->creationDigestGiven_ = true;
  }
  WipeKeyBytes(digest, sizeof digest);
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_) {
    // A command that still has its database command was not refused, or is still running, and must
    // not be started twice.
    if (sameFile(c) && !c->completed() && c->databaseCommand_ == nullptr) {
      Hold other(c);
      c->startDatabase();
      if (c != this) c->complete();
    }
  }
}

// The first attempt uses a cached key without asking, if there is one. A later attempt first asks
// whether to try again, then forgets the cached key and prompts. With a cached key that is
// refused, keyAttempts_ is 1 at the next call, so two typed keys remain out of the three tries.
void OpenCommand::askEncryptionKey(WindowHandle ownerWindow) {
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_)
    if (sameFile(c)) c->keyState_ &= ~2u;
  if (keyAttempts_ > 0 && !TheOpenPrompts().tryKeyAgain(ownerWindow)) {
    cancelSameFile();
    return;
  }
  DatabaseKey cached;
  if (keyAttempts_ == 0 && cached.loadFromCache(canonicalName_.c_str())) {
    for (OpenCommand* c = g_pending; c != nullptr; c = c->next_)
      if (sameFile(c)) c->key_ = cached;
  } else {
    // Removes a cached key that has just been refused, so a later opening does not try it again.
    ForgetCachedKey(canonicalName_.c_str());
    std::string text;
    if (TheOpenPrompts().encryptionKey(ownerWindow, fileTitle().c_str(), &text) != 1) {
      cancelSameFile();
      return;
    }
    // Marks the key as typed by the user; onSuccess stores it in the cache only with this bit set.
    keyState_ |= 1;
    for (OpenCommand* c = g_pending; c != nullptr; c = c->next_)
      if (sameFile(c)) c->key_.setFromText(text);
    WipeKeyBytes(text.data(), static_cast<std::int64_t>(text.size()));
  }
  for (OpenCommand* c = g_pending; c != nullptr; c = c->next_) {
    if (!sameFile(c) || c->completed()) continue;
    // Counted for the file's other unfinished commands as well, so they share the limit even where
    // no restart was needed.
    ++c->keyAttempts_;
    if (c->databaseCommand_ == nullptr) {
      Hold other(c);
      c->startDatabase();
      if (c != this) c->complete();
    }
  }
}

// --- the hand-over --------------------------------------------------------

void OpenCommand::onSuccess() {
  ROpenDataFile* conversation = database_->conversation;
  TraceLog(2, 0, "POINTER hFIL(%08X) -> lprdf(%08X)", TraceAddress(database_),
           TraceAddress(conversation));
  // Stored only now, when the database has opened with it, so a mistyped key never reaches the
  // cache.
  if ((keyState_ & 1) != 0) key_.storeInCache(canonicalName_.c_str());
  formatFile_->linkDatabase(database_);
  perWindow->setFormatFile(formatFile_);
  perWindow->setDatabase(database_);
  if (SDatabase* object = Automation().findOrCreateDatabase(formatFile_, database_)) {
    // The Window object holds the Database object through its connection;
    // the lookup's reference is this command's.
    if (perWindow->getAutomationWindow() != nullptr)
      perWindow->getAutomationWindow()->setDatabase(object);
    object->releaseObject();
  }
  perWindow->setBaseset(baseset_);
  perWindow->changeFormat(format_);
  // Follows changeFormat, so the window has its real format before the announced name is
  // withdrawn.
  perWindow->clearLoadingFormat(this);
  perWindow->openingDone();
  if ((openFlags & kRemember) != 0) rememberInRecentLists();
  tellIfRebuildNeeded(conversation);
}

// Once for each open database, however many windows show it: after the
// window has its records, so that the message stands over the database
// it speaks of, and from the frame's queue, outside the command's run.
void OpenCommand::tellIfRebuildNeeded(ROpenDataFile* conversation) {
  if (conversation == nullptr) return;
  const std::uint32_t state = conversation->stateFlags();
  // Nothing is shown unless a rebuild is needed, or if the database has been marked already.
  if ((state & ROpenDataFile::kStateNeedsRebuild) == 0 || (state & ROpenDataFile::kStateMarked))
    return;
  // Marked before the message is queued, so a second window opening meanwhile does not queue
  // another.
  conversation->markState();
  TraceLog(2, 0, "OpenCommand: %s needs rebuilding (open flags 0x%X)", conversation->getName(),
           static_cast<unsigned>(conversation->openFlags()));
  const WindowHandle ownerWindow = owner;
  std::string name = conversation->getName();
  // Captures copies of the owner and the name, because the command and its conversation may be
  // gone when the queued call runs.
  auto tell = [ownerWindow, name] {
    TheOpenPrompts().databaseNeedsRebuild(ownerWindow, name.c_str());
  };
  // If the call cannot be queued, the message is shown at once rather than lost.
  if (!PostToFrameThread(tell)) tell();
}

void OpenCommand::rememberInRecentLists() { RememberRecentDatabase(fileName_.c_str()); }

}  // namespace norvane
