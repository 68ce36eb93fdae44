#pragma once
// The script host of one macro run: it chooses the engine from the macro's
// file extension or a language name, gives the engine the two named items
// through which the macro reaches the system ("Norvane" and the global
// "Scriptig", both the run's Scripting object), runs the text on a thread
// of its own in the multithreaded apartment, keeps the error the engine
// reports and tells the macro command on the frame thread when the run has
// ended.
//
// The frame thread holds only a proxy of the host (its class factory is
// the factory thread's script slot); `interrupt` and `getStatus` may come
// from any thread and touch only what the host's lock guards.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Client/Program/Source/scripting/MScripting.h"
#include "Platform/core/Event.h"
#include "Platform/script/ActiveScript.h"

namespace norvane::scripting {

using automation::IScript;

inline constexpr HRESULT kHresultPending = 0x41200;
inline constexpr HRESULT kHresultScriptType = hresultFrom(0x80041219u);
inline constexpr HRESULT kHresultNoInterpreter = hresultFrom(0x80041264u);
inline constexpr HRESULT kHresultNoScriptInformation = hresultFrom(0x80041216u);

// The macro command's completion object: its routine runs on the frame
// thread once the run has ended. Counted by the host while it holds it.
class StatusAdvise {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void signalScriptCompletion() = 0;

 protected:
  ~StatusAdvise() = default;
};
// The number adviseStatus takes for a completion object; the owner
// unregisters it before it goes. A number that names none is ignored.
std::int32_t RegisterStatusAdvise(StatusAdvise* advise);
void UnregisterStatusAdvise(std::int32_t id);

// How a finished run reaches the frame thread (message 1354 of the frame's
// queue of closures); until the program installs the frame's, the UI
// thread's queue.
using FrameTaskPoster = bool (*)(std::function<void()> task);
void InstallFrameTaskPoster(FrameTaskPoster poster);
FrameTaskPoster InstalledFrameTaskPoster();

// The language of a macro file: "VBScript" for .qvs, "JScript" for .qvjs
// (any case), else the ScriptEngine of the file type our HKEY_CLASSES_ROOT
// gives the extension. 0x80041219 when there is none.
HRESULT LanguageOfFile(std::u16string_view fileName, std::u16string* language);

// The failing macro text last reported by any host of the process, by
// the SHA-1 of its UTF-16 units, and where it failed (0-based).
struct LastScriptError {
  std::array<std::uint8_t, 20> digest{};
  std::uint32_t line = 0;
  std::int32_t column = 0;
  bool any = false;
};
LastScriptError LastFailedScript();
// True with the position when text is the one that failed last.
bool IsLastFailedScript(std::u16string_view text, std::uint32_t* line, std::int32_t* column);

class MScript final : public IScript, public IActiveScriptSite, public IActiveScriptSiteWindow {
 public:
  // A new pending host with one reference, or null (the argument, as the
  // wrappers' factory gives it, means nothing here).
  static MScript* create(std::nullptr_t = nullptr);

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ---- IScript.
  HRESULT LaunchFile(BSTR filename) override;
  HRESULT LaunchString(BSTR String, BSTR Language, BSTR NameForDebugLog) override;
  HRESULT setContext(_Application* pApp, Scripting* pScripting, std::int32_t macrocontext) override;
  HRESULT getStatus() override;
  HRESULT interrupt() override;
  HRESULT advise(IUnknown* pAdviseSink) override;
  HRESULT adviseStatus(std::int32_t pStatusAdvise) override;
  HRESULT setParentWindow(std::int32_t hWnd) override;
  HRESULT getErrorHeading(BSTR* pRet) override;
  HRESULT getErrorText(std::int32_t bIncludeHelpCode, BSTR* pRet) override;
  HRESULT setDebugOnError(VARIANT_BOOL b) override;

  // ---- IActiveScriptSite.
  HRESULT GetLCID(LCID* locale) override;
  HRESULT GetItemInfo(const OLECHAR* name, DWORD mask, IUnknown** object,
                      ITypeInfo** info) override;
  HRESULT GetDocVersionString(BSTR* version) override;
  HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* exception) override;
  HRESULT OnStateChange(SCRIPTSTATE state) override;
  HRESULT OnScriptError(IActiveScriptError* error) override;
  HRESULT OnEnterScript() override;
  HRESULT OnLeaveScript() override;

  // ---- IActiveScriptSiteWindow.
  HRESULT GetWindow(WindowHandle* window) override;
  HRESULT EnableModeless(bool enable) override;

 private:
  // Lets the Scripting object's Halt reach the running engine by number.
  class EngineRelay;

  MScript();
  ~MScript();

  void runInThread();
  HRESULT performOperation();
  // The SCODE a step of the run ends with; *silent when it is a halt
  // without title or text.
  HRESULT effectiveCode(HRESULT hr, const EXCEPINFO& exception, bool* silent);
  void statusChanged();

  std::atomic<ULONG> references_{1};
  EXCEPINFO excepInfo_{};
  std::uint32_t errorLine_ = 0;
  std::int32_t errorColumn_ = 0;
  bool errorReported_ = false;
  IActiveScript* engine_ = nullptr;
  std::string name_;
  IDispatch* scriptDispatch_ = nullptr;
  _Application* application_ = nullptr;
  Scripting* scripting_ = nullptr;
  bool interactive_ = false;
  bool debugOnError_ = false;
  WindowHandle parentWindow_ = 0;
  std::atomic<StatusAdvise*> statusAdvise_{nullptr};
  std::u16string scriptText_;
  std::u16string languageName_;
  platform::Event interruptEvent_{platform::Event::Reset::kManual, false};
  HRESULT status_ = kHresultPending;
  MacroContext* macroContext_ = nullptr;
  bool interrupted_ = false;
  bool launchedFromFile_ = false;
  ITypeInfo* applicationTypeInfo_ = nullptr;
  ITypeInfo* scriptingTypeInfo_ = nullptr;
  EngineRelay* relay_ = nullptr;
  std::int32_t relayId_ = 0;
  // Guards engine_, status_ and interrupted_.
  std::mutex lock_;
};

// The class factory of the script hosts (the factory thread's script
// slot). One reference.
IClassFactory* MakeScriptFactory();

}  // namespace norvane::scripting
