#pragma once
// Scripting and the internet objects as the frame and search code use
// them: the macro recorder (every user action with a macro equivalent
// records one script statement while it records), macro lookup and play,
// the safety level of the calling script thread, the macro selection
// dialog and the script-object thread that start-up and shut-down drive.
// The default recorder never records; the defaults play and find nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

struct MenuObject;

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class MacroRecorder : public NeighbourService {
 public:
  // Non-zero when nothing is to be recorded; every recording caller asks first.
  virtual int notRecording() {
    called("MacroRecorder::notRecording");
    return 1;
  }
  void recordStatement(const char* text) {
    if (notRecording()) return;
    appendText(text);
    endStatement(0);
  }
  // A chosen option button's index (kind 0x10002): "SetOption n". The
  // recorder merges it with a statement of the same kind just before it.
  virtual void recordValue(std::uint32_t kind, std::int32_t value) {
    called("MacroRecorder::recordValue");
    if (kind != kRecordedOptionValue || notRecording()) return;
    appendText("SetOption ");
    appendNumber(value);
    endStatement(1);
  }
  // A check box switched: "SetOption n,True" or ",False", never merged.
  virtual void recordSetOption(std::int32_t option, bool on) {
    called("MacroRecorder::recordSetOption");
    if (notRecording()) return;
    appendText("SetOption ");
    appendNumber(option);
    appendText(on ? ",True" : ",False");
    endStatement(0);
  }
  static constexpr std::uint32_t kRecordedOptionValue = 0x10002;
  virtual void appendText(const char* text) {
    (void)text;
    called("MacroRecorder::appendText");
  }
  virtual void appendQuoted(const char16_t* text) {
    (void)text;
    called("MacroRecorder::appendQuoted");
  }
  virtual void appendQuotedN(const char16_t* text, int length) {
    (void)text, (void)length;
    called("MacroRecorder::appendQuotedN");
  }
  virtual void appendQuotedAnsi(const char* text) {
    (void)text;
    called("MacroRecorder::appendQuotedAnsi");
  }
  virtual void appendNumber(std::int32_t number) {
    (void)number;
    called("MacroRecorder::appendNumber");
  }
  virtual void endStatement(int status) {
    (void)status;
    called("MacroRecorder::endStatement");
  }
  virtual void recordWindowPosition(int kind, const WindowRect& before, const WindowRect& after) {
    (void)kind, (void)before, (void)after;
    called("MacroRecorder::recordWindowPosition");
  }
  virtual void recordWindowName(WindowHandle window) {
    (void)window;
    called("MacroRecorder::recordWindowName");
  }
  virtual void startRecording() { called("MacroRecorder::startRecording"); }
  virtual void stopRecording() { called("MacroRecorder::stopRecording"); }
  virtual void togglePause() { called("MacroRecorder::togglePause"); }
  virtual void runInsertionDialog(WindowHandle window, std::uint32_t command) {
    (void)window, (void)command;
    called("MacroRecorder::runInsertionDialog");
  }
  virtual void showMenu() { called("MacroRecorder::showMenu"); }
  // Every popup the frame opens: the Tools menu shows the recorder's
  // submenu in place of Record while recording, and Continue Playing while
  // a macro is paused.
  virtual void adjustMacroMenu(MenuObject* popup) {
    (void)popup;
    called("MacroRecorder::adjustMacroMenu");
  }
  virtual void saveRecording(WindowHandle frame) {
    (void)frame;
    called("MacroRecorder::saveRecording");
  }
  // 0 idle, 1 recording, 2 recording paused.
  virtual int state() {
    called("MacroRecorder::state");
    return 0;
  }
};

inline MacroRecorder& TheMacroRecorder() { return Neighbour<MacroRecorder>(); }

// A macro found by LookUpMacroOrFile; its text is here or comes from the server.
class MacroNode : public CountedNeighbour {
 public:
  virtual std::u16string text() {
    called("MacroNode::text");
    return {};
  }
};

class MacroContext : public NeighbourService {
 public:
  virtual bool isPaused() {
    called("MacroContext::isPaused");
    return false;
  }
};

// The Select Macro dialog (28894).
class MacroSelectDialog : public NeighbourService {
 public:
  MacroSelectDialog(int location, void* context, std::u16string name)
      : location_(location), context_(context), name_(std::move(name)) {}
  // The button that ended it; the default shows nothing and cancels (2).
  virtual int run(WindowHandle owner) {
    (void)owner;
    called("MacroSelectDialog::run");
    return 2;
  }
  void getSelection(int* location, std::u16string* name) const {
    if (location != nullptr) *location = location_;
    if (name != nullptr) *name = name_;
  }
  void* context() const { return context_; }

 protected:
  // Called when an entry is activated and when the selection changes.
  virtual void entryActivated(std::uint32_t flags, const std::u16string& name) {
    (void)flags, (void)name;
  }
  virtual void selectionChanged(std::uint32_t flags, const std::u16string& name) {
    (void)flags, (void)name;
  }

  int location_;
  void* context_;
  std::u16string name_;
};

// No macro runs on the thread.
inline constexpr int kNoMacroSafetyLevel = 5;

class ScriptingServices : public NeighbourService {
 public:
  // Locations: 3 database macros, 2 related macros, -3 and -2 the wider searches.
  virtual MacroNode* lookUpMacroOrFile(FormatFile* file, int location, const std::u16string& name) {
    (void)file, (void)location, (void)name;
    called("LookUpMacroOrFile");
    return nullptr;
  }
  virtual int writeMacroFile(const char* path, const char16_t* text, int length) {
    (void)path, (void)text, (void)length;
    called("WriteMacroFile");
    return 1;
  }
  virtual void playMacroByName(const std::u16string& name, WindowHandle window, int location,
                               int flags) {
    (void)name, (void)window, (void)location, (void)flags;
    called("PlayMacroByName");
  }
  // Plays text as a macro of the format file's database (a one-line
  // script): 1 when it started.
  virtual int playMacroText(const std::u16string& text, WindowHandle window, int flags) {
    (void)text, (void)window, (void)flags;
    called("PlayMacroText");
    return 0;
  }
  virtual int currentMacroSafetyLevel() {
    called("CurrentMacroSafetyLevel");
    return kNoMacroSafetyLevel;
  }
  virtual MacroContext* currentMacroContext() {
    called("currentMacroContext");
    return nullptr;
  }
  virtual int stopCurrentMacro() {
    called("StopCurrentMacro");
    return 0;
  }
  // True while a macro waits on the frame thread (for a command it runs):
  // meanwhile the user may only move, size and close windows.
  virtual bool macroWaitsOnFrameThread() {
    called("MacroWaitsOnFrameThread");
    return false;
  }
  // True while a macro is paused, with its name (empty when not known).
  virtual bool macroPaused(std::u16string* name) {
    if (name != nullptr) name->clear();
    called("MacroPaused");
    return false;
  }
  virtual void stopAllMacros() { called("StopAllMacros"); }
  virtual void releaseScriptObjectReferences() { called("ReleaseScriptObjectReferences"); }
  // Starts the script-object thread and waits until it has its class factories.
  virtual void startScriptObjectThread() { called("StartScriptObjectThread"); }
  // Stops it (at most 2,000 ms) and releases the factories; nothing when it never started.
  virtual void stopScriptObjectThread() { called("StopScriptObjectThread"); }
  // The Select Macro dialog for location and the name typed so far; the
  // default one shows nothing and cancels.
  virtual std::unique_ptr<MacroSelectDialog> makeMacroSelectDialog(int location,
                                                                   std::u16string name) {
    called("makeMacroSelectDialog");
    return std::make_unique<MacroSelectDialog>(location, nullptr, std::move(name));
  }
  virtual std::u16string emailNameAndAddress(const std::u16string& name,
                                             const std::u16string& address) {
    (void)name, (void)address;
    called("EmailNameAndAddress");
    return {};
  }
};

inline ScriptingServices& Scripting() { return Neighbour<ScriptingServices>(); }

}  // namespace norvane
