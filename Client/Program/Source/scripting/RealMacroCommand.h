#pragma once
// Playing a macro as a command: the command finds the macro's text (given
// directly, a macro file named by its path, or a general or workspace
// macro), makes the run's Scripting and Application objects through the
// factory thread's factories, hands the text to a script host and
// completes when the host reports the end of the run. It also keeps the
// process-wide stack of running macros, whose depth bounds how many play
// at once, the lists of paused and of detached macros, and the window that
// shows the newest paused macro's message. A macro of a database comes
// from the server through the format file's macro lists.
//
// REQUIRES: the frame thread (the host's thread reaches the command only
// through the completion posted to the frame thread).

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Program/Source/scripting/MScript.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane::scripting {

inline constexpr HRESULT kHresultMacroNotFound = hresultFrom(0x8004121Fu);
inline constexpr HRESULT kHresultTooManyMacros = hresultFrom(0x8004123Fu);
inline constexpr HRESULT kHresultMacroCancelled = hresultFrom(0x80041206u);
inline constexpr HRESULT kHresultNoScriptFactories = hresultFrom(0x80041243u);
inline constexpr HRESULT kHresultBadMacroName = hresultFrom(0x80041223u);
inline constexpr int kMaxRunningMacros = 10;
// The frame command that pauses the newest running macro or resumes it,
// and the one that stops the newest paused macro.
inline constexpr std::uint32_t kPauseMacroCommand = 9014;
inline constexpr std::uint32_t kStopMacroCommand = 9012;

// Locations of a macro name (the automation constants).
inline constexpr int kPlayGeneral = 0;
inline constexpr int kPlayWorkspace = 1;
inline constexpr int kPlayRelated = 2;
inline constexpr int kPlayDatabase = 3;
inline constexpr int kPlayAny = -2;
inline constexpr int kPlayAnyDatabase = -3;

// What the frame lends the macro commands; installed by the program, each
// may stay null (no frame application, the documents folder for the
// workspace's macros, the command run where it is made).
struct MacroFrameHooks {
  automation::_Application* (*frameApplication)() = nullptr;
  std::string (*workspaceMacroFolder)() = nullptr;
  // Takes over the caller's reference and shows a failure in the error box.
  void (*executeCommand)(Command* command) = nullptr;
  WindowHandle (*frameWindow)() = nullptr;
  bool (*debugMacrosOnError)() = nullptr;
  // The frame's status bar, which the pause window stays above.
  WindowHandle (*statusBar)() = nullptr;
};
void InstallMacroFrameHooks(const MacroFrameHooks& hooks);
const MacroFrameHooks& FrameHooks();
// Runs the command through the installed executor, else at once; takes
// over the caller's reference.
void ExecuteMacroCommand(Command* command);

class RealMacroCommand final : public Command {
 public:
  // formatFile (may be null) is held while the command lives.
  explicit RealMacroCommand(FormatFile* formatFile);

  // The name, or a path, and the text after its first comma as the run's
  // CommandLine (none without a comma).
  void setName(std::u16string_view nameAndParameters, int location);
  void setText(std::u16string text, std::u16string language);
  void setLevel(int level) { context_->setLevel(level); }
  void setMaxLevel(int level) { context_->setMaxLevel(level); }
  void setDebugOnError(bool on);
  void setParentWindow(WindowHandle window);
  // Parent window, debug flag and family of the calling macro's command
  // when it is alive, else the frame's.
  void inheritFrom(const void* callingContext);

  void record(norvane::MacroRecorder* recorder) override;
  [[nodiscard]] HRESULT prerun() override;
  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  [[nodiscard]] HRESULT status() override;
  void statusText(BSTR* out) override;
  std::uint32_t errorText(BSTR* out) override;
  void source(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;
  bool reportsFailureAtOnce() override { return false; }
  bool isPaused() override { return context_->familyPaused(); }
  void onFinished() override;

  const std::string& name() const { return name_; }
  const std::u16string& parameters() const { return parameters_; }
  bool hasParameters() const { return hasParameters_; }
  int location() const { return location_; }
  MacroContext* context() const { return context_; }

  // Pauses the macro (a null or empty message shows no pause window) and
  // puts it at the head of the paused list; resumes it and takes it off.
  void pauseOn(const char16_t* message);
  void pauseOff();
  // Marks the run detached with the message and completes the command for
  // whoever waits for it; the run goes on, on the detached list.
  void detachOn(const char16_t* message);
  // True until the host's completion has reached the command.
  bool waitingForHost() const { return running_; }

  // The live macro command that owns the context, else null.
  static RealMacroCommand* ofContext(const void* context);
  // The number of macros on the running stack, and its newest.
  static int runningCount();
  static RealMacroCommand* newestRunning();
  static int pausedCount();
  static int detachedCount();
  // Cancels the newest paused macro: 1, or 0 when none is paused.
  static int stopNewestPaused();
  // Cancels the paused macros, newest first, then the detached ones, then
  // any still running.
  static void stopAll();

 private:
  class Completion;

  ~RealMacroCommand() override;

  HRESULT startScript();
  HRESULT loadLocal();
  // Steps of a macro kept with the database: asks the list for the text;
  // S_OK with the text set, the pending status with the request held, or
  // kHresultMacroNotFound.
  HRESULT askServerList(bool group);
  static void onTextArrived(void* user, std::uint32_t status);
  void textArrived();
  // The run of a text that came late; the command completes with its result.
  void runArrived(HRESULT loaded);
  void releaseRequests();
  void pushRunning();
  void removeFromRunningStack();
  void removeFromPausedList();
  void removeFromDetachedList();

  FormatFile* formatFile_;
  std::string name_;
  std::u16string nameAndParameters_;
  std::u16string parameters_;
  bool hasParameters_ = false;
  int location_ = kPlayAny;
  std::u16string scriptText_;
  std::u16string scriptLanguage_;
  bool haveText_ = false;
  bool debugOnError_ = false;
  bool parentSet_ = false;
  WindowHandle parentWindow_ = 0;
  bool stopped_ = false;
  // The requests of a database's and of its group's macro text, with
  // their callbacks; the run has started from a text that arrived.
  IRConv* requests_[2] = {};
  ConvCallbackNode* callbacks_[2] = {};
  bool arrivedStarted_ = false;
  bool registering_ = false;
  int formatTrust_ = 5;
  automation::_Application* application_ = nullptr;
  automation::Scripting* scripting_ = nullptr;
  ThreadSafeMScripting* directScripting_ = nullptr;
  automation::IScript* script_ = nullptr;
  MacroContext* context_;
  Completion* completion_;
  std::int32_t completionId_ = 0;
  RealMacroCommand* nextRunning_ = nullptr;
  bool running_ = false;
};

}  // namespace norvane::scripting
