/*
 * Runs a macro as a command: finds its text, starts it on a script host and follows it through
 * pause, detachment, cancellation and end. start takes a text set beforehand, asks the format
 * file's server lists or loads a local macro; when a list must fetch the text, the command stays
 * pending until textArrived resumes it. startScript then builds the script objects and launches
 * the host, whose end comes back through Completion. The running stack, the paused and detached
 * lists and the set of live commands are globals used without locks. Only the paused and detached
 * lists hold references.
 */
#include "Client/Program/Source/scripting/RealMacroCommand.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "Client/Program/Source/scripting/MacroPlay.h"
#include "Client/Program/Source/scripting/PauseWindow.h"
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

namespace {

constexpr std::uint32_t kCommandTrace = 4;
constexpr std::uint32_t kRunningMacroText = 472;

// Replaced as a whole by InstallMacroFrameHooks; a hook may be null and is tested before it is
// called.
MacroFrameHooks g_hooks;
// Newest first; frame thread only.
RealMacroCommand* g_runningTop = nullptr;
// Newest first, each held with a reference; frame thread only.
std::vector<RealMacroCommand*> g_paused;
// Each held with a reference.
std::vector<RealMacroCommand*> g_detached;
// Every command alive, so that a context's owner is known to be one.
std::set<const void*> g_live;
// The server's error code of a macro name it refuses.
constexpr std::uint32_t kServerBadMacroName = 25;

bool IsDatabaseLocation(int location) {
  return location == kPlayDatabase || location == kPlayAnyDatabase || location == kPlayAny;
}
bool IsGroupLocation(int location) {
  return location == kPlayRelated || location == kPlayAnyDatabase || location == kPlayAny;
}
// kPlayAny is left out although both server lists serve it: it alone may go on from them to a
// local macro.
bool IsServerOnlyLocation(int location) {
  return location == kPlayDatabase || location == kPlayRelated || location == kPlayAnyDatabase;
}

// The pause window follows the newest running macro: shown with its
// message while it is paused with one, else hidden.
void UpdatePauseWindow() {
  // Only the newest running macro counts: an older one that is still paused does not show its
  // message while a newer one runs.
  RealMacroCommand* newest = RealMacroCommand::newestRunning();
  std::u16string message;
  if (newest != nullptr && newest->context()->isPaused()) {
    message = newest->context()->pauseMessage();
  }
  if (message.empty()) {
    ThePauseWindow().hide();
    return;
  }
  ThePauseWindow().show(message, Utf8ToUtf16(newest->name()));
}

// On a 64-bit platform this keeps only the low half of the address, enough to match lines of a
// trace but not to find the object.
unsigned TraceIdOf(const void* object) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

// The leading comma continues the recorded statement, as in Play "Tidy",qvxPlayRelated. A location
// without a constant gives null, and the argument is then left out.
const char* LocationConstant(int location) {
  switch (location) {
    case kPlayGeneral:
      return ",qvxPlayGeneral";
    case kPlayWorkspace:
      return ",qvxPlayWorkspace";
    case kPlayRelated:
      return ",qvxPlayRelated";
    case kPlayDatabase:
      return ",qvxPlayDatabase";
    case kPlayAnyDatabase:
      return ",qvxPlayAnyDatabase";
    default:
      return nullptr;
  }
}

}  // namespace

void InstallMacroFrameHooks(const MacroFrameHooks& hooks) { g_hooks = hooks; }

const MacroFrameHooks& FrameHooks() { return g_hooks; }

// Takes over the caller's reference: it goes to the hook with the command, or is released here
// after the run.
void ExecuteMacroCommand(Command* command) {
  if (command == nullptr) return;
  if (g_hooks.executeCommand != nullptr) {
    g_hooks.executeCommand(command);
    return;
  }
  (void)command->prerun();
  (void)command->run();
  command->Release();
}

// The host's thread tells the command through this object, on the frame
// thread; the command clears its pointer when it goes first.
class RealMacroCommand::Completion final : public StatusAdvise {
 public:
  explicit Completion(RealMacroCommand* command) : command_(command) {}
  void AddRef() override { references_.fetch_add(1); }
  void Release() override {
    if (references_.fetch_sub(1) == 1) delete this;
  }
  void signalScriptCompletion() override {
    RealMacroCommand* command = command_;
    // Null once the command has been destroyed; a late signal then does nothing.
    if (command == nullptr) return;
    // Leaving the detached list and giving back the run's hold may each drop a reference, so the
    // command is held until the last line.
    command->AddRef();
    MacroContext::clearDetached(command->context_);
    TraceLog(kCommandTrace, 0,
             "[%s]RealMacroCommand::StatusAdvise::signalScriptCompletion(%X:%X)=%X",
             command->name_.c_str(), TraceIdOf(command), TraceIdOf(this),
             static_cast<unsigned>(command->status()));
    command->complete();
    command->removeFromDetachedList();
    // The hold the run took when it started.
    if (command->running_) {
      command->running_ = false;
      command->Release();
    }
    command->Release();
  }
  void detach() { command_ = nullptr; }

 private:
  // Private, so that the object can go only through Release.
  ~Completion() = default;
  std::atomic<int> references_{1};
  RealMacroCommand* command_;
};

// The command takes a reference to the format file and holds its context and completion object
// until the destructor gives them back.
RealMacroCommand::RealMacroCommand(FormatFile* formatFile)
    : formatFile_(formatFile), context_(new MacroContext(this)), completion_(new Completion(this)) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  g_live.insert(this);
  // Pending until started: a waiter made around the command before its
  // run must not read the end of a run that has not begun.
  completionId_ = RegisterStatusAdvise(completion_);
}

RealMacroCommand::~RealMacroCommand() {
  TraceLog(kCommandTrace, 0, "[%s]RealMacroCommand::~RealMacroCommand starts", name_.c_str());
  // The running stack holds plain pointers without references, so a command must unlink itself
  // before its memory goes.
  removeFromRunningStack();
  // From here on ofContext no longer finds the command, even if its context lives on with another
  // holder.
  g_live.erase(this);
  // The callbacks carry this command as their user pointer, so they are withdrawn while it still
  // exists.
  releaseRequests();
  UnregisterStatusAdvise(completionId_);
  // Another holder may keep the completion object beyond this point, so its way back to the
  // command is cut before the reference is released.
  completion_->detach();
  completion_->Release();
  if (script_ != nullptr) script_->Release();
  if (application_ != nullptr) application_->Release();
  if (scripting_ != nullptr) scripting_->Release();
  if (formatFile_ != nullptr) formatFile_->release();
  const std::int32_t left = context_->Release();
  TraceLog(kCommandTrace, 0, "[%s]RealMacroCommand::macroContext.Release()=%d", name_.c_str(),
           left);
  TraceLog(kCommandTrace, 0, "[%s]RealMacroCommand::~RealMacroCommand ends", name_.c_str());
}

// The first comma parts the name from the parameters: "Tidy,a,b" gives the name "Tidy" and the
// parameters "a,b". "Tidy," has parameters too, though empty ones. Any text set before is dropped,
// so start looks it up by the new name.
void RealMacroCommand::setName(std::u16string_view nameAndParameters, int location) {
  nameAndParameters_ = std::u16string(nameAndParameters);
  location_ = location;
  const std::size_t comma = nameAndParameters.find(u',');
  hasParameters_ = comma != std::u16string_view::npos;
  parameters_ = hasParameters_ ? std::u16string(nameAndParameters.substr(comma + 1)) : u"";
  name_ = Utf16ToUtf8(nameAndParameters.substr(0, comma));
  haveText_ = false;
}

// With a text set, start skips the lookup by name and its format file checks.
void RealMacroCommand::setText(std::u16string text, std::u16string language) {
  scriptText_ = std::move(text);
  scriptLanguage_ = std::move(language);
  haveText_ = true;
}

void RealMacroCommand::setDebugOnError(bool on) { debugOnError_ = on; }

void RealMacroCommand::setParentWindow(WindowHandle window) {
  parentWindow_ = window;
  parentSet_ = true;
}

// A macro started by another macro takes over that one's window, debug setting and family. When
// the context belongs to no live command, the frame's window and setting are used.
void RealMacroCommand::inheritFrom(const void* callingContext) {
  RealMacroCommand* caller = ofContext(callingContext);
  if (caller != nullptr) {
    if (caller->parentSet_) setParentWindow(caller->parentWindow_);
    setDebugOnError(caller->debugOnError_);
    context_->setFamily(caller->context_->family());
    return;
  }
  setParentWindow(g_hooks.frameWindow != nullptr ? g_hooks.frameWindow() : 0);
  setDebugOnError(g_hooks.debugMacrosOnError != nullptr && g_hooks.debugMacrosOnError());
}

void RealMacroCommand::record(norvane::MacroRecorder* recorder) {
  if (recorder == nullptr || recorder->notRecording()) return;
  // A macro with a name is recorded as a Play statement, one without as its own source text.
  if (!nameAndParameters_.empty()) {
    recorder->appendText("Play ");
    recorder->appendQuoted(nameAndParameters_.c_str());
    if (const char* constant = LocationConstant(location_)) recorder->appendText(constant);
  } else {
    // Line ends at the end of the text are dropped, because endStatement closes the statement
    // itself.
    std::u16string text = scriptText_;
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.pop_back();
    recorder->appendText(Utf16ToUtf8(text).c_str());
  }
  recorder->endStatement(0);
}

HRESULT RealMacroCommand::prerun() { return 1; }

// Must not be called for a command already on the stack: pushing the top one again would link it
// to itself, and every walk down the stack would loop.
void RealMacroCommand::pushRunning() {
  nextRunning_ = g_runningTop;
  g_runningTop = this;
}

// Does nothing for a command that is not on the stack, so several paths may call it for the same
// run. Only a removal from below the top is traced.
void RealMacroCommand::removeFromRunningStack() {
  if (g_runningTop != this) {
    bool onStack = false;
    for (RealMacroCommand* c = g_runningTop; c != nullptr; c = c->nextRunning_) {
      onStack = onStack || c == this;
    }
    if (!onStack) return;
    TraceLog(kCommandTrace, 0, "[%s]removeFromRunningStack", name_.c_str());
  }
  // Walks over the links, not the commands, so the top needs no case of its own. With A, B and C
  // stacked, removing B makes A's link point to C.
  for (RealMacroCommand** link = &g_runningTop; *link != nullptr; link = &(*link)->nextRunning_) {
    if (*link == this) {
      *link = nextRunning_;
      break;
    }
  }
  nextRunning_ = nullptr;
}

int RealMacroCommand::runningCount() {
  int count = 0;
  for (RealMacroCommand* c = g_runningTop; c != nullptr; c = c->nextRunning_) ++count;
  return count;
}

RealMacroCommand* RealMacroCommand::newestRunning() { return g_runningTop; }

int RealMacroCommand::pausedCount() { return static_cast<int>(g_paused.size()); }

int RealMacroCommand::detachedCount() { return static_cast<int>(g_detached.size()); }

// The context's pointer may be out of date, so it is only compared with the live set before it is
// cast; it is not followed here.
RealMacroCommand* RealMacroCommand::ofContext(const void* context) {
  void* command = MacroContext::commandOf(context);
  return command != nullptr && g_live.count(command) != 0 ? static_cast<RealMacroCommand*>(command)
                                                          : nullptr;
}

// Gives back the list's reference, which may be the last one. Callers that use the command
// afterwards hold a reference of their own.
void RealMacroCommand::removeFromPausedList() {
  const auto at = std::find(g_paused.begin(), g_paused.end(), this);
  if (at == g_paused.end()) return;
  g_paused.erase(at);
  Release();
}

void RealMacroCommand::removeFromDetachedList() {
  const auto at = std::find(g_detached.begin(), g_detached.end(), this);
  if (at == g_detached.end()) return;
  g_detached.erase(at);
  Release();
}

// The command first leaves both lists, so it is never listed twice, and then goes to the front,
// where stopNewestPaused looks. The outer AddRef keeps it alive while the lists give up their
// references.
void RealMacroCommand::pauseOn(const char16_t* message) {
  AddRef();
  removeFromDetachedList();
  removeFromPausedList();
  context_->pause(message);
  AddRef();
  g_paused.insert(g_paused.begin(), this);
  UpdatePauseWindow();
  Release();
}

// The context is resumed before the window is updated, because UpdatePauseWindow reads the
// context's paused state.
void RealMacroCommand::pauseOff() {
  context_->resume();
  AddRef();
  removeFromPausedList();
  UpdatePauseWindow();
  Release();
}

// The list's reference keeps the command alive after its waiters have let go, until
// signalScriptCompletion or stopAll removes it.
void RealMacroCommand::detachOn(const char16_t* message) {
  AddRef();
  removeFromDetachedList();
  removeFromPausedList();
  context_->detach(message);
  UpdatePauseWindow();
  AddRef();
  g_detached.push_back(this);
  // Whoever waits for the command carries on; the run goes on.
  complete();
  Release();
}

// Returns 1 when it took a command off the list and 0 when the list was empty, which is how
// stopAll knows when to end its loop.
int RealMacroCommand::stopNewestPaused() {
  if (g_paused.empty()) return 0;
  RealMacroCommand* newest = g_paused.front();
  newest->AddRef();
  newest->cancel();
  // Needed even after cancel, which returns at once for a command already stopped; without the
  // removal, stopAll would meet the same command again and again.
  newest->removeFromPausedList();
  // The window follows the macro that is now the newest.
  UpdatePauseWindow();
  newest->Release();
  return 1;
}

// Goes through the paused, then the detached, then the remaining running commands. Each turn takes
// its command off the list itself and does not rely on cancel for that, so the loops move on.
void RealMacroCommand::stopAll() {
  while (stopNewestPaused() != 0) {
  }
  while (!g_detached.empty()) {
    RealMacroCommand* detached = g_detached.front();
    detached->AddRef();
    detached->cancel();
    detached->removeFromDetachedList();
    detached->Release();
  }
  while (RealMacroCommand* top = g_runningTop) {
    top->AddRef();
    top->cancel();
    // A command the cancel could not end leaves the stack all the same.
    top->removeFromRunningStack();
    top->Release();
  }
}

HRESULT RealMacroCommand::start() {
  if (context_->level() <= 1) return kHresultMacroNotFound;
  // Counted before this command is pushed, so at most kMaxRunningMacros are on the stack after the
  // push.
  if (runningCount() >= kMaxRunningMacros) return kHresultTooManyMacros;
  if (haveText_) {
    pushRunning();
    return startScript();
  }
  if (name_.empty()) return E_UNEXPECTED;
  // Pushed before the lookup, so a command that still waits for its text counts as running.
  pushRunning();
  const bool path = IsMacroPath(Utf8ToUtf16(name_));
  if (formatFile_ != nullptr && !path) {
    formatTrust_ = FormatFileMacroLevel(formatFile_);
    TraceLog(kCommandTrace, 0, "Format file safety level = %d", formatTrust_);
    // The lower of the two levels decides: with 3 for the context and 1 for the format file the
    // server lists are not asked at all.
    if (std::min(context_->level(), formatTrust_) > 1 && IsValidMacroName(name_.c_str()) != 0) {
      HRESULT found = kHresultMacroNotFound;
      if (IsDatabaseLocation(location_)) found = askServerList(false);
      if (found != S_OK && IsGroupLocation(location_)) {
        // A text the group's list holds already plays at once.
        const HRESULT group = askServerList(true);
        // The group's answer replaces the database's, except that a pending database request is
        // kept unless the group has the text now. Pending and not found stays pending; not found
        // and pending becomes pending.
        if (group == S_OK || found != COMMAND_PENDING) found = group;
      }
      if (found == S_OK) {
        // A request still out finds the run started.
        arrivedStarted_ = true;
        releaseRequests();
        // The format file's trust limits the context before the script starts. A macro loaded
        // locally does not pass through here.
        context_->setCeilingFromTrust(formatTrust_);
        return startScript();
      }
      // The command waits for the text.
      if (requests_[0] != nullptr || requests_[1] != nullptr) return COMMAND_PENDING;
    }
    // Reached when neither list has the text or the checks kept them from being asked. Locations
    // that name only server lists end here; the others go on to the local lookup.
    if (IsServerOnlyLocation(location_)) return kHresultMacroNotFound;
  }
  const HRESULT loaded = loadLocal();
  if (FAILED(loaded)) return loaded;
  return startScript();
}

// Has three outcomes: S_OK with the text set, COMMAND_PENDING with a request kept in requests_,
// and kHresultMacroNotFound for the rest, a failed load included.
HRESULT RealMacroCommand::askServerList(bool group) {
  RFORMATFILE* conversation = formatFile_->conversation();
  if (conversation == nullptr || (group && !conversation->serverLevelAbove16())) {
    return kHresultMacroNotFound;
  }
  MacroListHolder& list = group ? conversation->groupMacros() : conversation->databaseMacros();
  MacroListItemDatabase* item = conversation->findOrAddMacro(list, name_.c_str());
  TraceLog(kCommandTrace, 0,
           group ? "LookUpMacroOrFile(MACROLOC_GROUP) returns %x"
                 : "LookUpMacroOrFile(MACROLOC_DATABASE) returns %x",
           TraceIdOf(item));
  if (item == nullptr || item->isFolder()) return kHresultMacroNotFound;
  char* text = nullptr;
  IRConv* waiter = nullptr;
  const HRESULT hr = item->getContents(nullptr, &text, &waiter);
  if (FAILED(hr)) {
    TraceLog(kCommandTrace, 0, "load() failed, code = %.8X", static_cast<unsigned>(hr));
    return kHresultMacroNotFound;
  }
  // No waiter means the answer is already known. The returned text is freed here after decoding,
  // also when the item turns out to be gone.
  if (waiter == nullptr) {
    const bool present = text != nullptr && item->state() != MacroListItem::kStateGone;
    if (present) setText(DecodeMacroText(text), Utf8ToUtf16(item->language()));
    PrivateHeapFree(text);
    return present ? S_OK : kHresultMacroNotFound;
  }
  // Slot 0 is the database's and slot 1 the group's, in requests_ and callbacks_ alike;
  // textArrived relies on this order.
  const int which = group ? 1 : 0;
  requests_[which] = waiter;
  // The callback is told the current status at once: nothing is done then.
  registering_ = true;
  IRConv::addCallback(waiter, &callbacks_[which], &RealMacroCommand::onTextArrived, this);
  registering_ = false;
  return COMMAND_PENDING;
}

void RealMacroCommand::onTextArrived(void* user, std::uint32_t status) {
  auto* command = static_cast<RealMacroCommand*>(user);
  if (command->registering_ || StatusState(status) == kStatePending) return;
  command->textArrived();
}

// Called when a request leaves the pending state, and looks at both requests each time. The
// database comes first: while it is still out, a finished group request waits. Calls after the
// start or a cancel are ignored.
void RealMacroCommand::textArrived() {
  if (arrivedStarted_ || stopped_) return;
  RFORMATFILE* conversation = formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
  for (int which = 0; which < 2; ++which) {
    IRConv* request = requests_[which];
    if (request == nullptr) continue;
    const std::uint32_t status = request->status();
    const std::uint32_t state = StatusState(status);
    // A failed request ends the command with an error; neither the other list nor a local macro is
    // tried. The server's code 25 becomes kHresultBadMacroName, and codes not singled out here
    // become kHresultMacroNotFound.
    if (state == kStateFailed) {
      const std::uint32_t error = StatusError(status);
      runArrived(error == kServerBadMacroName ? kHresultBadMacroName
                 : error == static_cast<uint32_t>(kStatusNotUnderstood)
                     ? ConvStatusToHResult(status)
                     : kHresultMacroNotFound);
      return;
    }
    // Anything else but done waits for the next call.
    if (state != kStateDone) return;
    TraceLog(kCommandTrace, 0,
             which == 0 ? "MacroTextArrived(%s): Database" : "MacroTextArrived(%s): Group",
             name_.c_str());
    if (conversation == nullptr) continue;
    MacroListHolder& list =
        which == 0 ? conversation->databaseMacros() : conversation->groupMacros();
    // The item is looked up again by name, since askServerList keeps no pointer to it. One that is
    // missing, a folder, gone or without text passes the turn to the next request.
    auto* item = static_cast<MacroListItemDatabase*>(list.findItem(name_.c_str()));
    if (item != nullptr && !item->isFolder() && item->state() != MacroListItem::kStateGone &&
        item->text() != nullptr) {
      // This text belongs to the item and is not freed here, unlike the one from getContents.
      setText(DecodeMacroText(item->text()), Utf8ToUtf16(item->language()));
      context_->setCeilingFromTrust(formatTrust_);
      runArrived(S_OK);
      return;
    }
  }
  if (IsServerOnlyLocation(location_)) {
    runArrived(kHresultMacroNotFound);
    return;
  }
  TraceLog(kCommandTrace, 0, "MacroTextArrived(%s): Local", name_.c_str());
  runArrived(loadLocal());
}

void RealMacroCommand::runArrived(HRESULT loaded) {
  // Set first, so that a further callback finds the command started and returns from textArrived
  // at once.
  arrivedStarted_ = true;
  AddRef();
  releaseRequests();
  const HRESULT result = SUCCEEDED(loaded) ? startScript() : loaded;
  // A failed lookup stores its own error here, and the result of startScript takes the same way.
  setStatus(result);
  // Nothing ends while the host reports the run as pending.
  complete();
  Release();
}

// The slots are emptied before the release, so a call that comes back in during it finds nothing
// to release twice. Repeated calls do no harm.
void RealMacroCommand::releaseRequests() {
  for (int which = 0; which < 2; ++which) {
    IRConv* request = requests_[which];
    ConvCallbackNode* node = callbacks_[which];
    requests_[which] = nullptr;
    callbacks_[which] = nullptr;
    if (request != nullptr) IRConv::releaseWithCallback(request, node);
  }
}

HRESULT RealMacroCommand::loadLocal() {
  std::u16string text;
  std::u16string language;
  const HRESULT hr = LoadLocalMacro(location_, name_, &text, &language);
  TraceLog(kCommandTrace, 0, "LookUpMacroOrFile(%d) returns %x", location_,
           static_cast<unsigned>(hr));
  if (FAILED(hr)) return hr;
  setText(std::move(text), std::move(language));
  return S_OK;
}

HRESULT RealMacroCommand::startScript() {
  // A command starts one script at most: objects left from an earlier attempt, even a failed one,
  // make it refuse.
  if (!haveText_ || scriptLanguage_.empty() || scripting_ != nullptr || application_ != nullptr) {
    return E_UNEXPECTED;
  }
  IClassFactory* scriptingFactory = ScriptObjectFactory(FactorySlot::kMScripting);
  IClassFactory* applicationFactory = ScriptObjectFactory(FactorySlot::kMApplication);
  if (scriptingFactory == nullptr || applicationFactory == nullptr) {
    return kHresultNoScriptFactories;
  }
  HRESULT hr = scriptingFactory->CreateInstance(nullptr, automation::IID_Scripting,
                                                reinterpret_cast<void**>(&scripting_));
  if (FAILED(hr)) return hr;
  hr = applicationFactory->CreateInstance(nullptr, automation::IID__Application,
                                          reinterpret_cast<void**>(&application_));
  if (FAILED(hr)) return hr;
  if (g_hooks.frameApplication != nullptr) {
    hr = application_->putS(g_hooks.frameApplication());
    if (FAILED(hr)) {
      // Cleared after the release, so that the destructor does not release it a second time.
      application_->Release();
      application_ = nullptr;
      return hr;
    }
  }
  std::int32_t direct = 0;
  hr = scripting_->l1lll11ll1l11l11(application_, &direct);
  if (FAILED(hr)) return hr;
  // The number handed out by the scripting object is turned into a table for direct calls. It may
  // be null; then the parameters are not passed on, and statusText and progress use their
  // fallbacks.
  directScripting_ = FindDirectTable(direct);
  if (directScripting_ != nullptr && hasParameters_) {
    // For "Tidy,a,b" the command line is "a,b". The string is freed here once the call returns.
    BSTR line = SysAllocString(parameters_.c_str());
    (void)directScripting_->put_CommandLine(directScripting_, line);
    SysFreeString(line);
  }
  // The host's own interface does not cross apartments and its members
  // may be called from any thread: it is made here, and runs the macro on
  // a thread of its own in the multithreaded apartment.
  script_ = MScript::create();
  if (script_ == nullptr) return E_OUTOFMEMORY;
  (void)script_->adviseStatus(completionId_);
  (void)script_->setContext(application_, scripting_, context_->value());
  if (debugOnError_) (void)script_->setDebugOnError(-1);
  // parentSet_ is tested, not the handle, so a window of 0 that was set on purpose is passed on
  // too. Like the other settings, it has to be in place before LaunchString starts the macro.
  if (parentSet_) (void)script_->setParentWindow(static_cast<std::int32_t>(parentWindow_));
  BSTR text = SysAllocString(scriptText_.c_str());
  BSTR language = SysAllocString(scriptLanguage_.c_str());
  const std::u16string wideName = Utf8ToUtf16(name_);
  BSTR name = SysAllocString(wideName.c_str());
  hr = script_->LaunchString(text, language, name);
  SysFreeString(text);
  SysFreeString(language);
  SysFreeString(name);
  // The hold is taken only for a run that started, because signalScriptCompletion gives it back
  // only when running_ is set.
  if (SUCCEEDED(hr)) {
    // Held until the host's completion reaches the command.
    running_ = true;
    AddRef();
  }
  return hr;
}

void RealMacroCommand::cancel() {
  TraceLog(kCommandTrace, 0, "%X->RealMacroCommand::stop(%d)", TraceIdOf(this), stopped_ ? 1 : 0);
  if (stopped_) return;
  // Set before anything is released, so that a text arriving during the cancel no longer starts
  // the script.
  stopped_ = true;
  AddRef();
  releaseRequests();
  // The interrupt comes before the resume, so that a paused macro wakes up already interrupted and
  // does not run on.
  if (script_ != nullptr) (void)script_->interrupt();
  context_->resume();
  UpdatePauseWindow();
  setStatus(kHresultMacroCancelled);
  complete();
  Release();
}

// A stored failure, such as that of a cancel, or a pending state takes precedence. Otherwise the
// host's own status counts, and a command that has no host reports E_FAIL.
HRESULT RealMacroCommand::status() {
  const HRESULT stored = storedStatus();
  if (FAILED(stored) || stored == COMMAND_PENDING) return stored;
  return script_ != nullptr ? script_->getStatus() : E_FAIL;
}

void RealMacroCommand::statusText(BSTR* out) {
  *out = nullptr;
  if (directScripting_ != nullptr) {
    BSTR text = nullptr;
    // A text set by the macro itself wins and passes to the caller, who must free it. An empty one
    // is freed below and the standard line is used.
    if (SUCCEEDED(directScripting_->get_StatusText(directScripting_, &text)) && text != nullptr &&
        text[0] != u'\0') {
      *out = text;
      return;
    }
    SysFreeString(text);
  }
  BSTR base = nullptr;
  statusTextFromString(kRunningMacroText, &base);
  std::u16string line = base != nullptr ? std::u16string(base) : std::u16string(u"Running macro");
  SysFreeString(base);
  // The name "Tidy" gives "Running macro: Tidy", and a command without a name gives "Running
  // macro...", when the text resource is missing.
  line += name_.empty() ? u"..." : u": " + Utf8ToUtf16(name_);
  *out = SysAllocString(line.c_str());
}

std::uint32_t RealMacroCommand::errorText(BSTR* out) {
  if (script_ != nullptr) {
    BSTR text = nullptr;
    // The host's text may start with eight hexadecimal digits, the help number: "0000001FBad name"
    // returns 31 and the message "Bad name". At least nine characters are needed, so that some
    // message remains.
    if (SUCCEEDED(script_->getErrorText(1, &text)) && text != nullptr && SysStringLen(text) >= 9) {
      std::uint32_t help = 0;
      bool hex = true;
      for (int i = 0; i < 8 && hex; ++i) {
        const char16_t c = text[i];
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        hex = digit >= 0;
        // After a wrong digit the sum is meaningless, but the loop ends there and the number is
        // not used.
        help = help * 16 + static_cast<std::uint32_t>(digit);
      }
      if (hex) {
        *out = SysAllocString(text + 8);
        SysFreeString(text);
        return help;
      }
    }
    SysFreeString(text);
  }
  return Command::errorText(out);
}

void RealMacroCommand::source(BSTR* out) {
  if (script_ != nullptr) {
    BSTR heading = nullptr;
    // A heading that is not empty goes to the caller without a copy and is the caller's to free.
    if (SUCCEEDED(script_->getErrorHeading(&heading)) && heading != nullptr &&
        heading[0] != u'\0') {
      *out = heading;
      return;
    }
    SysFreeString(heading);
  }
  Command::source(out);
}

void RealMacroCommand::progress(std::int32_t* done, std::int32_t* total) {
  *done = 0;
  *total = 0;
  // Without the direct table both values stay 0.
  if (directScripting_ == nullptr) return;
  (void)directScripting_->get_StatusPosition(directScripting_, done);
  (void)directScripting_->get_StatusRange(directScripting_, total);
}

// Takes the command off the paused list and the running stack, but leaves the detached list alone:
// signalScriptCompletion, pauseOn and stopAll see to that one. The reference held meanwhile covers
// the one that the paused list gives back.
void RealMacroCommand::onFinished() {
  AddRef();
  removeFromPausedList();
  removeFromRunningStack();
  UpdatePauseWindow();
  Release();
  // The toolbar's macro button follows the stack.
  Automation().postFrameMenuUpdate();
}

}  // namespace norvane::scripting
