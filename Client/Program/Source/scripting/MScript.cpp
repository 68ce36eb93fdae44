/*
 * Runs a macro's text in a script engine on a thread of its own and reports how it ended. A launch
 * by file finds the language and the text, then goes the way of a launch by string: a detached
 * thread feeds the text to the engine, stores the final status, signals the registered listener
 * and closes the engine. The engine pointer, the interrupt flag and the status are shared with
 * other threads under one lock. The context and the parent window must be set before the launch,
 * because the script thread reads them without that lock.
 */
#include "Client/Program/Source/scripting/MScript.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/NumberedTable.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/scripting/UiThreadCall.h"
#include "Client/Program/Source/scripting/WrapperFactory.h"
#include "Client/Program/Source/scripting/WrapperObject.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/TextFiles.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/com/ComObject.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiThreadPost.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {

namespace {

// The engine gets this locale from GetLCID and setContext asks for type information with it, so
// both sides work with the same one.
constexpr LCID kScriptLocale = 2048;
// SCRIPTITEM_GLOBALMEMBERS lets a macro call the members of the Scripting object without naming
// the object. The application item is added without this flag, so its name must be written out.
constexpr DWORD kGlobalItemFlags = SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS;
constexpr char16_t kApplicationItem[] = u"Norvane";
// Spelt so: the macros of the field know the Scripting object by it.
constexpr char16_t kScriptingItem[] = u"Scriptig";
constexpr std::uint32_t kTextPosition = 4465;
constexpr std::uint32_t kTextError = 4466;
constexpr std::uint32_t kFacilityControl = 10;
constexpr HRESULT kHresultSmtpServer = hresultFrom(0x8004125Au);
constexpr HRESULT kHresultPop3Server = hresultFrom(0x8004125Bu);
constexpr HRESULT kHresultStorageServer = hresultFrom(0x8004125Cu);

// The table is built at the first call, so a registration made while other statics are still being
// initialised finds it ready.
NumberedTable<StatusAdvise>& StatusAdvises() {
  static NumberedTable<StatusAdvise> advises;
  return advises;
}

// Atomic because a poster can be installed on one thread while a script thread that is ending
// loads it in statusChanged.
std::atomic<FrameTaskPoster> g_framePoster{&PostToUiThread};

// Guards g_lastError, which script threads write in OnScriptError while other threads may be
// reading it. The record is shared by all hosts, so a later failure replaces an earlier one.
std::mutex g_lastErrorLock;
LastScriptError g_lastError;

// Identifies a script by its text without keeping the text. The fixed byte order makes the digest
// the same on every machine: the unit 0x20AC goes in as AC, then 20.
std::array<std::uint8_t, 20> ScriptTextDigest(std::u16string_view text) {
  // The UTF-16 units, low byte first.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  std::array<std::uint8_t, 20> digest{};
  Sha1Digest(digest.data(), bytes.data(), bytes.size());
  return digest;
}

bool HostHasText(BSTR text) { return text != nullptr && SysStringLen(text) > 0; }

// The length comes from the BSTR itself, so zero characters inside the text survive. A null BSTR
// is an empty string.
std::u16string HostTextOf(BSTR text) {
  return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// Gives an empty string when the loader reports no characters; callers test for that and fall
// back.
std::u16string HostString(std::uint32_t id) {
  char16_t buffer[512] = {};
  const int length = LoadInstalledUiStringW(id, buffer, 512);
  return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Frees the strings the structure owns and then empties it, so clearing twice is harmless:
// SysFreeString accepts null. Only structures whose strings belong to this code may be passed.
void ClearHostException(EXCEPINFO* exception) {
  SysFreeString(exception->bstrSource);
  SysFreeString(exception->bstrDescription);
  SysFreeString(exception->bstrHelpFile);
  *exception = EXCEPINFO{};
}

// The caller owns the result and frees it with SysFreeString; null means that memory ran out.
BSTR HostBstr(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

// The number returned is the one adviseStatus expects, which takes a 32-bit integer and not a
// pointer.
std::int32_t RegisterStatusAdvise(StatusAdvise* advise) { return StatusAdvises().add(advise); }

// Ends lookups by this number only. A host that already took the advise through adviseStatus holds
// its own reference and still signals it.
void UnregisterStatusAdvise(std::int32_t id) { StatusAdvises().remove(id); }

// Null puts the default poster back, so the stored pointer is never null and statusChanged can
// call it without a test.
void InstallFrameTaskPoster(FrameTaskPoster poster) {
  g_framePoster = poster != nullptr ? poster : &PostToUiThread;
}

FrameTaskPoster InstalledFrameTaskPoster() { return g_framePoster.load(); }

// The two built-in extensions are answered before the registry is asked, so a registration cannot
// change their language. On failure the language is left empty.
HRESULT LanguageOfFile(std::u16string_view fileName, std::u16string* language) {
  language->clear();
  const std::size_t folder = fileName.find_last_of(u"/\\");
  const std::size_t dot = fileName.rfind(u'.');
  // A dot before the last separator belongs to a folder, not to the file. In C:\tools.v2\macro the
  // dot is at 8 and the last separator at 11, so the extension is empty and the file is refused
  // below.
  const std::u16string extension(dot == std::u16string_view::npos ||
                                         (folder != std::u16string_view::npos && dot < folder)
                                     ? std::u16string_view()
                                     : fileName.substr(dot));
  const std::string ascii = Utf16ToUtf8(extension);
  if (EqualsIgnoringAsciiCase(ascii, ".qvs")) {
    *language = u"VBScript";
    return S_OK;
  }
  if (EqualsIgnoringAsciiCase(ascii, ".qvjs")) {
    *language = u"JScript";
    return S_OK;
  }
  // Our HKEY_CLASSES_ROOT: the extension names a file type, whose
  // ScriptEngine names the language.
  std::u16string fileType;
  // The extension and the file type become parts of a key path, so a backslash in either is
  // refused: it would lead to a deeper key than the one meant. An empty name would address the
  // root itself.
  if (ascii.empty() || ascii.find('\\') != std::string::npos ||
      registry::ReadStringW(registry::kClassesRoot, ascii, u"", &fileType) != registry::kSuccess ||
      fileType.empty() || fileType.size() > 50 || fileType.find(u'\\') != std::u16string::npos) {
    return kHresultScriptType;
  }
  std::u16string engine;
  if (registry::ReadStringW(registry::kClassesRoot, Utf16ToUtf8(fileType) + "\\ScriptEngine", u"",
                            &engine) != registry::kSuccess ||
      engine.empty()) {
    return kHresultScriptType;
  }
  *language = engine;
  return S_OK;
}

LastScriptError LastFailedScript() {
  std::lock_guard<std::mutex> lock(g_lastErrorLock);
  return g_lastError;
}

// Matches by digest, so a text changed by a single character no longer counts as the failed one.
// The outputs are written only on a match. Line and column are as the engine gave them;
// getErrorText adds 1 to each for display.
bool IsLastFailedScript(std::u16string_view text, std::uint32_t* line, std::int32_t* column) {
  const LastScriptError last = LastFailedScript();
  if (!last.any || last.digest != ScriptTextDigest(text)) return false;
  if (line != nullptr) *line = last.line;
  if (column != nullptr) *column = last.column;
  return true;
}

// ---- the relay of Halt to the engine that runs now.

class MScript::EngineRelay final : public IActiveScript {
 public:
  // The relay stays registered for the host's whole life, while the engine behind it comes and
  // goes. Each call therefore looks up the host's current engine or dispatch under the host's
  // lock.
  explicit EngineRelay(MScript* host) : host_(host) {}
  HRESULT QueryInterface(const IID&, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  // The host owns the relay and deletes it in its destructor, so references are not counted.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT SetScriptSite(IActiveScriptSite*) override { return E_NOTIMPL; }
  HRESULT GetScriptSite(const IID&, void**) override { return E_NOTIMPL; }
  HRESULT SetScriptState(SCRIPTSTATE) override { return E_NOTIMPL; }
  HRESULT GetScriptState(SCRIPTSTATE*) override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT AddNamedItem(const OLECHAR*, DWORD) override { return E_NOTIMPL; }
  HRESULT AddTypeLib(const GUID&, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  // The script's procedures, for the events of the objects it creates.
  HRESULT GetScriptDispatch(const OLECHAR*, IDispatch** dispatch) override {
    if (dispatch == nullptr) return E_POINTER;
    // The reference is added under the lock that performOperation holds when it stores the
    // dispatch. The caller must release what it gets.
    std::lock_guard<std::mutex> lock(host_->lock_);
    *dispatch = host_->scriptDispatch_;
    if (*dispatch == nullptr) return E_UNEXPECTED;
    (*dispatch)->AddRef();
    return S_OK;
  }
  HRESULT InterruptScriptThread(DWORD thread, const EXCEPINFO* exception, DWORD flags) override {
    // The lock is held during the call, so runInThread cannot take the engine away and release it
    // meanwhile. Before the engine is made and after it is closed the answer is E_UNEXPECTED.
    std::lock_guard<std::mutex> lock(host_->lock_);
    if (host_->engine_ == nullptr) return E_UNEXPECTED;
    return host_->engine_->InterruptScriptThread(thread, exception, flags);
  }

 private:
  MScript* host_;
};

// ---- life.

MScript* MScript::create(std::nullptr_t) {
  MScript* made = new (std::nothrow) MScript();
  // Without a relay the host could not be reached for Halt, so a half-built host is deleted and
  // reported as null, like a failed allocation.
  if (made != nullptr && made->relay_ == nullptr) {
    delete made;
    return nullptr;
  }
  return made;
}

MScript::MScript() : relay_(new (std::nothrow) EngineRelay(this)) {
  if (relay_ != nullptr) relayId_ = RegisterScriptHost(relay_);
}

MScript::~MScript() {
  // No Halt reaches this host any more.
  if (relayId_ != 0) UnregisterScriptHost(relayId_);
  // Deleted only after its number is withdrawn; in the other order a lookup by number could still
  // find the deleted relay.
  delete relay_;
  if (application_ != nullptr) application_->Release();
  if (scripting_ != nullptr) scripting_->Release();
  if (applicationTypeInfo_ != nullptr) applicationTypeInfo_->Release();
  if (scriptingTypeInfo_ != nullptr) scriptingTypeInfo_->Release();
  if (scriptDispatch_ != nullptr) scriptDispatch_->Release();
  if (StatusAdvise* advise = statusAdvise_.exchange(nullptr)) advise->Release();
  if (macroContext_ != nullptr) macroContext_->Release();
  ClearHostException(&excepInfo_);
  TraceLog(4, 0, "[%s]~MScript", name_.c_str());
}

HRESULT MScript::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The host inherits IUnknown along several bases. Answering IID_IUnknown with the IScript face
  // each time keeps the one identity that COM demands.
  if (iid == IID_IUnknown || iid == automation::IID_IScript) {
    *object = static_cast<IScript*>(this);
  } else if (iid == IID_IActiveScriptSite) {
    *object = static_cast<IActiveScriptSite*>(this);
  } else if (iid == IID_IActiveScriptSiteWindow) {
    *object = static_cast<IActiveScriptSiteWindow*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The macro command and the script thread both release the host, from
// different threads: the count is atomic.
ULONG MScript::AddRef() { return ++references_; }

ULONG MScript::Release() {
  // The count is kept in a local because the members are gone after the delete.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// ---- IScript.

HRESULT MScript::LaunchFile(BSTR filename) {
  // Makes getErrorText add the position in the macro even when the host has no name.
  launchedFromFile_ = true;
  const std::u16string name = HostTextOf(filename);
  std::u16string language;
  if (HRESULT hr = LanguageOfFile(name, &language); FAILED(hr)) return hr;
  char16_t* text = nullptr;
  std::size_t length = 0;
  if (HRESULT hr = ReadTextFileW(Utf16ToUtf8(name).c_str(), &text, &length); FAILED(hr)) {
    return hr;
  }
  // The text is copied into a BSTR, so the buffer from ReadTextFileW can be freed at once.
  BSTR string = SysAllocStringLen(text, static_cast<UINT>(length));
  std::free(text);
  BSTR languageName = HostBstr(language);
  const HRESULT hr = string == nullptr || languageName == nullptr
                         ? E_OUTOFMEMORY
                         : LaunchString(string, languageName, filename);
  // LaunchString has copied the strings into members before it starts the thread, so they may go
  // although the script still runs. Either may be null here, which SysFreeString accepts.
  SysFreeString(string);
  SysFreeString(languageName);
  return hr;
}

// Returns as soon as the thread is started: S_OK says nothing about the script's result, which
// getStatus gives later.
HRESULT MScript::LaunchString(BSTR String, BSTR Language, BSTR NameForDebugLog) {
  if (HostHasText(NameForDebugLog)) name_ = Utf16ToUtf8(HostTextOf(NameForDebugLog));
  scriptText_ = HostTextOf(String);
  languageName_ = HostTextOf(Language);
  {
    std::lock_guard<std::mutex> lock(lock_);
    // An interrupt that came before the launch must stay in force, so the event is reset only when
    // the flag is not set.
    if (!interrupted_) interruptEvent_.reset();
  }
  // This reference belongs to the script thread and keeps the host alive if the caller releases it
  // early. runInThread gives it back as its last step.
  AddRef();
  try {
    std::thread([this] { runInThread(); }).detach();
  } catch (...) {
    // No thread was started, so nobody else would give back the reference taken above.
    Release();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT MScript::setContext(_Application* pApp, Scripting* pScripting, std::int32_t macrocontext) {
  // The new objects are referenced before the old ones are released, so passing the same object
  // again cannot destroy it in between.
  if (pApp != nullptr) pApp->AddRef();
  if (pScripting != nullptr) pScripting->AddRef();
  if (application_ != nullptr) application_->Release();
  if (scripting_ != nullptr) scripting_->Release();
  application_ = pApp;
  scripting_ = pScripting;
  if (macroContext_ != nullptr) macroContext_->Release();
  macroContext_ = MacroContext::fromValue(macrocontext);
  if (applicationTypeInfo_ != nullptr) applicationTypeInfo_->Release();
  if (scriptingTypeInfo_ != nullptr) scriptingTypeInfo_->Release();
  applicationTypeInfo_ = nullptr;
  scriptingTypeInfo_ = nullptr;
  if (application_ != nullptr) application_->GetTypeInfo(0, kScriptLocale, &applicationTypeInfo_);
  if (scripting_ != nullptr) {
    scripting_->GetTypeInfo(0, kScriptLocale, &scriptingTypeInfo_);
    // The Scripting object gets the relay's number, not an engine pointer: no engine exists yet,
    // and the relay finds the one that runs when it is called.
    scripting_->put_xEngine(relayId_);
  }
  return S_OK;
}

HRESULT MScript::getStatus() {
  HRESULT status;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The interrupt outranks the stored status, because runInThread overwrites status_ with
    // whatever the stopped engine returned.
    if (interrupted_) return kHresultCancelled;
    status = status_;
  }
  // Bits 16 to 28 of an HRESULT hold its facility: 0x800A01A8 shifted by 16 is 0x800A, and masked
  // with 0x1FFF it is 10. Such a code without a description tells the user nothing, so a general
  // one takes its place.
  if (FAILED(status) && ((static_cast<std::uint32_t>(status) >> 16) & 0x1FFF) == kFacilityControl &&
      !HostHasText(excepInfo_.bstrDescription)) {
    return kHresultNoScriptInformation;
  }
  // A detached macro that is still pending counts as success, so its caller need not wait for the
  // end. Once the final status is stored, that status is returned instead.
  if (status == kHresultPending && macroContext_ != nullptr && macroContext_->detached()) {
    return S_OK;
  }
  if (!FAILED(status)) return status;
  // A failure also leaves error information for the caller. Both strings stay null when the engine
  // reported no error, hence the fallbacks in the call.
  BSTR heading = nullptr;
  BSTR text = nullptr;
  (void)getErrorHeading(&heading);
  (void)getErrorText(0, &text);
  (void)BuildErrorInfo(heading != nullptr ? heading : kErrorSource, text != nullptr ? text : u"",
                       excepInfo_.dwHelpContext, nullptr);
  SysFreeString(heading);
  SysFreeString(text);
  return status;
}

HRESULT MScript::interrupt() {
  std::lock_guard<std::mutex> lock(lock_);
  // A finished script has status 0 or a negative failure code and keeps its result; only a
  // positive status lets the interrupt go on.
  if (status_ <= 0) return S_OK;
  // Set under the lock that performOperation takes when it stores the engine. Either the engine is
  // already there and is stopped below, or the script thread sees the flag and runs nothing.
  interrupted_ = true;
  if (engine_ != nullptr) {
    EXCEPINFO exception{};
    exception.bstrSource = SysAllocString(u"Norvane");
    exception.bstrDescription = SysAllocString(u"The user has interrupted this operation.");
    exception.scode = kHresultCancelled;
    engine_->InterruptScriptThread(SCRIPTTHREADID_ALL, &exception, 0);
    ClearHostException(&exception);
  }
  // A script may be inside a call to an object, waiting, where the engine cannot stop it. This is
  // the event runInThread set for its thread, so waits that watch it end as well.
  interruptEvent_.set();
  status_ = kHresultCancelled;
  return S_OK;
}

HRESULT MScript::advise(IUnknown*) { return E_NOTIMPL; }

HRESULT MScript::adviseStatus(std::int32_t pStatusAdvise) {
  // The reference is taken inside the lookup, before the table lets go of the entry. An unknown
  // number gives null, which removes the present advise and still returns S_OK.
  StatusAdvise* advise = StatusAdvises().with(pStatusAdvise, [](StatusAdvise* found) {
    if (found != nullptr) found->AddRef();
    return found;
  });
  if (StatusAdvise* old = statusAdvise_.exchange(advise)) old->Release();
  return S_OK;
}

HRESULT MScript::setParentWindow(std::int32_t hWnd) {
  // The detour through the unsigned type prevents sign extension of a handle whose top bit is set,
  // should WindowHandle be wider than 32 bits.
  parentWindow_ = static_cast<WindowHandle>(static_cast<std::uint32_t>(hWnd));
  interactive_ = hWnd != 0;
  return S_OK;
}

HRESULT MScript::getErrorHeading(BSTR* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  // S_FALSE with a null string means there is nothing to show, which is different from a failure.
  if (!errorReported_ || !HostHasText(excepInfo_.bstrSource)) return S_FALSE;
  *pRet = SysAllocStringLen(excepInfo_.bstrSource, SysStringLen(excepInfo_.bstrSource));
  return *pRet != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Builds the text in up to three parts: the help code if asked for, the message, and the position
// in the macro. S_FALSE means that the engine has reported no error.
HRESULT MScript::getErrorText(std::int32_t bIncludeHelpCode, BSTR* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if (!errorReported_) return S_FALSE;
  std::u16string text;
  std::uint32_t helpContext = excepInfo_.dwHelpContext;
  std::u16string message;
  // For the three server codes an introductory sentence goes before the description. The first two
  // also set their own help context, which the error table below then cannot replace, as it fills
  // in only a zero.
  if (excepInfo_.scode == kHresultSmtpServer) {
    message = HostString(30859);
    helpContext = 28045;
  } else if (excepInfo_.scode == kHresultPop3Server) {
    message = HostString(30860);
    helpContext = 28046;
  } else if (excepInfo_.scode == kHresultStorageServer) {
    message = HostString(6750);
  }
  if (HostHasText(excepInfo_.bstrDescription)) {
    message += HostTextOf(excepInfo_.bstrDescription);
  } else {
    BSTR tableText = nullptr;
    const std::uint32_t tableContext = ErrorTextFromHresult(excepInfo_.scode, &tableText);
    message += HostTextOf(tableText);
    SysFreeString(tableText);
    if (helpContext == 0) helpContext = tableContext;
  }
  if (message.empty()) message = HostString(kTextError);
  if (bIncludeHelpCode != 0) {
    char code[16];
    // The code is always eight hexadecimal digits, so a reader can cut it off the front: 28045
    // becomes 00006D8D.
    std::snprintf(code, sizeof code, "%08X", helpContext);
    text = Utf8ToUtf16(code);
  }
  text += message;
  if (launchedFromFile_ || !name_.empty()) {
    char16_t pattern[256] = {};
    const int length = LoadInstalledUiStringW(kTextPosition, pattern, 256);
    std::string format = Utf16ToUtf8(std::u16string(pattern, length > 0 ? length : 0));
    if (format.empty()) format = "\r\n(Position in the macro: line %u, character %d)";
    char position[300];
    std::snprintf(position, sizeof position, format.c_str(), errorLine_ + 1, errorColumn_ + 1);
    text += Utf8ToUtf16(position);
  }
  *pRet = HostBstr(text);
  return *pRet != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MScript::setDebugOnError(VARIANT_BOOL b) {
  debugOnError_ = b != 0;
  return S_OK;
}

// ---- IActiveScriptSite.

HRESULT MScript::GetLCID(LCID* locale) {
  if (locale == nullptr) return E_POINTER;
  *locale = kScriptLocale;
  return S_OK;
}

HRESULT MScript::GetItemInfo(const OLECHAR* name, DWORD mask, IUnknown** object, ITypeInfo** info) {
  // The outputs are cleared before any test, so an engine that ignores the return code finds null
  // and not a stray pointer.
  if (object != nullptr) *object = nullptr;
  if (info != nullptr) *info = nullptr;
  const std::u16string_view item = name != nullptr ? name : u"";
  // Names are compared exactly, including case. Before setContext has supplied a Scripting object,
  // even the known names are not found.
  if ((item != kScriptingItem && item != kApplicationItem) || scripting_ == nullptr) {
    return TYPE_E_ELEMENTNOTFOUND_SCRIPT;
  }
  if ((mask & SCRIPTINFO_ITYPEINFO) != 0) {
    if (info == nullptr) return E_POINTER;
    if (scriptingTypeInfo_ == nullptr) return TYPE_E_ELEMENTNOTFOUND_SCRIPT;
    scriptingTypeInfo_->AddRef();
    *info = scriptingTypeInfo_;
  }
  if ((mask & SCRIPTINFO_IUNKNOWN) != 0) {
    if (object == nullptr) return E_POINTER;
    scripting_->AddRef();
    *object = scripting_;
  }
  return S_OK;
}

HRESULT MScript::GetDocVersionString(BSTR* version) {
  if (version != nullptr) *version = nullptr;
  return E_NOTIMPL;
}

HRESULT MScript::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) { return S_OK; }

HRESULT MScript::OnStateChange(SCRIPTSTATE) { return S_OK; }

HRESULT MScript::OnScriptError(IActiveScriptError* error) {
  if (error == nullptr) return E_POINTER;
  // GetExceptionInfo overwrites the structure, so the strings of an earlier error must be freed
  // first.
  ClearHostException(&excepInfo_);
  error->GetExceptionInfo(&excepInfo_);
  DWORD context = 0;
  ULONG line = 0;
  std::int32_t column = 0;
  error->GetSourcePosition(&context, &line, &column);
  errorLine_ = line;
  errorColumn_ = column;
  {
    std::lock_guard<std::mutex> lock(g_lastErrorLock);
    // The digest covers the whole text that was launched, so IsLastFailedScript recognises it only
    // when given that same whole text.
    g_lastError.digest = ScriptTextDigest(scriptText_);
    g_lastError.line = errorLine_;
    g_lastError.column = errorColumn_;
    g_lastError.any = true;
  }
  TraceLog(4, 0, "MScript::OnScriptError(%X): line %d, col %d",
           static_cast<unsigned>(excepInfo_.scode), static_cast<int>(line), column);
  // From here on effectiveCode prefers the code stored in excepInfo_ to what the engine's methods
  // return, and the two error text methods give an answer.
  errorReported_ = true;
  return S_OK;
}

HRESULT MScript::OnEnterScript() { return S_OK; }

HRESULT MScript::OnLeaveScript() { return S_OK; }

// ---- IActiveScriptSiteWindow.

HRESULT MScript::GetWindow(WindowHandle* window) {
  if (window == nullptr) return E_POINTER;
  *window = 0;
  // The flag is shared with the closure and not a local variable, so it remains valid even if the
  // call gives up before the closure has run on the UI thread.
  auto visible = std::make_shared<bool>(false);
  if (interactive_) {
    const WindowHandle parent = parentWindow_;
    if (CallOnUiThread([visible, parent] { *visible = IsWindowVisible(parent); }) != S_OK) {
      *visible = false;
    }
  }
  TraceLog(4, 0, "MScript::GetWindow %s", *visible ? "gives the frame" : "fails");
  // Without a visible parent window the engine gets a failure, and so no owner for a window of its
  // own.
  if (!*visible) return E_FAIL;
  *window = parentWindow_;
  return S_OK;
}

HRESULT MScript::EnableModeless(bool enable) {
  TraceLog(4, 0, "MScript::EnableModeless(%d)", enable ? 1 : 0);
  return S_OK;
}

// ---- the script thread.

void MScript::runInThread() {
  platform::Event* const savedEvent = ThreadLocal::interruptEvent();
  MacroContext* const savedContext = ThreadLocal::macroContext();
  // Objects the macro calls on this thread find the interrupt event and the macro context here,
  // without being passed either.
  ThreadLocal::setInterruptEvent(&interruptEvent_);
  ThreadLocal::setMacroContext(macroContext_);
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const unsigned thread = static_cast<unsigned>(GetCurrentThreadId());
  TraceLog(4, 0, "[%x=%s] MScript::RunInThread - PerformOperation()", thread, name_.c_str());
  const HRESULT result = performOperation();
  TraceLog(4, 0, "[%x=%s] MScript::RunInThread - PerformOperation() = %X", thread, name_.c_str(),
           static_cast<unsigned>(result));
  {
    // The final status must be in place before statusChanged, since the listener it signals may
    // ask for it at once.
    std::lock_guard<std::mutex> lock(lock_);
    status_ = result;
  }
  if (macroContext_ != nullptr) MacroContext::clearDetached(macroContext_);
  statusChanged();
  // The objects the macro made deliver no more events to it.
  if (scriptDispatch_ != nullptr) WrapperObject::disconnectAll(scriptDispatch_);
  IActiveScript* engine = nullptr;
  {
    // After this block interrupt() and the relay find no engine, as both look under the same lock.
    // Closing happens outside the lock, because an engine that calls back into code taking it
    // would otherwise block for ever.
    std::lock_guard<std::mutex> lock(lock_);
    engine = engine_;
    engine_ = nullptr;
  }
  if (engine != nullptr) {
    engine->Close();
    engine->Release();
  }
  TraceLog(4, 0, "[%x=%s] MScript::RunInThread ends", thread, name_.c_str());
  // Only a successful CoInitializeEx may be balanced; S_FALSE counts as successful.
  if (SUCCEEDED(initialised)) CoUninitialize();
  ThreadLocal::setMacroContext(savedContext);
  ThreadLocal::setInterruptEvent(savedEvent);
  // Gives back the reference from LaunchString and may delete the host, so no member may be
  // touched afterwards. The thread's pointers to members are replaced above for the same reason.
  Release();
}

// Finds the code that counts. An error the engine reported through OnScriptError comes first, then
// the exception's code if hr is DISP_E_EXCEPTION, then hr itself.
HRESULT MScript::effectiveCode(HRESULT hr, const EXCEPINFO& exception, bool* silent) {
  HRESULT code = hr == DISP_E_EXCEPTION ? exception.scode : hr;
  if (errorReported_) {
    code = excepInfo_.scode;
    // Halt ends a script by raising an error with this code and no texts. That is a normal end, so
    // it becomes S_OK and silent tells the caller to stop there.
    if (code == kHresultHalted && !HostHasText(excepInfo_.bstrDescription) &&
        !HostHasText(excepInfo_.bstrSource)) {
      *silent = true;
      return S_OK;
    }
  }
  // Any success becomes S_OK: a positive code such as S_FALSE, stored as the status, would make
  // interrupt() take the finished script for a running one.
  return FAILED(code) ? code : S_OK;
}

// Runs on the script thread and returns the final status. It may leave at any step, because
// runInThread closes and releases whatever engine_ holds.
HRESULT MScript::performOperation() {
  IActiveScriptParse* parse = nullptr;
  const std::string language = Utf16ToUtf8(languageName_);
  if (FAILED(CreateScriptEngine(languageName_.c_str(), &parse)) || parse == nullptr) {
    TraceLog(4, 0, "QVX_E_VBSCRIPT[CoCreateInstance] Cannot create the script interpreter for %s:",
             language.c_str());
    return kHresultNoInterpreter;
  }
  IActiveScript* engine = nullptr;
  if (FAILED(parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&engine)))) {
    TraceLog(4, 0, "QVX_E_VBSCRIPT[QueryInterface] Cannot set up the script interpreter for %s:",
             language.c_str());
    parse->Release();
    return kHresultNoInterpreter;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The reference from QueryInterface passes to engine_, so the early returns below release only
    // the parser.
    engine_ = engine;
    // Interrupted before there was an engine to stop: nothing runs.
    if (interrupted_) {
      parse->Release();
      return kHresultCancelled;
    }
  }
  HRESULT hr = engine->SetScriptSite(static_cast<IActiveScriptSite*>(this));
  if (SUCCEEDED(hr)) hr = parse->InitNew();
  if (SUCCEEDED(hr)) {
    std::lock_guard<std::mutex> lock(lock_);
    // An interrupt between the engine's making and its InitNew found no
    // run-time to stop: the script would run on for ever. From here on
    // interrupt() reaches the run-time.
    if (interrupted_) {
      parse->Release();
      return kHresultCancelled;
    }
  }
  // A missing type library is only traced: the macro still runs, but without the library's named
  // constants.
  if (SUCCEEDED(hr) && FAILED(engine->AddTypeLib(automation::LIBID_Norvane, 3, 0, 0))) {
    TraceLog(4, 0, "MScript: the type library's constants are missing");
  }
  if (SUCCEEDED(hr)) hr = engine->AddNamedItem(kApplicationItem, SCRIPTITEM_ISVISIBLE);
  if (SUCCEEDED(hr)) hr = engine->AddNamedItem(kScriptingItem, kGlobalItemFlags);
  if (SUCCEEDED(hr)) hr = engine->SetScriptState(SCRIPTSTATE_INITIALIZED);
  if (SUCCEEDED(hr) && scriptDispatch_ == nullptr) {
    // The dispatch is fetched outside the lock, as the engine may call back into the host, and
    // stored under it for the relay. The host keeps this reference until its destructor.
    IDispatch* dispatch = nullptr;
    (void)engine->GetScriptDispatch(nullptr, &dispatch);
    std::lock_guard<std::mutex> lock(lock_);
    scriptDispatch_ = dispatch;
  }
  if (FAILED(hr)) {
    parse->Release();
    return hr;
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The status kHresultCancelled that interrupt() stored must not be turned back into pending.
    if (!interrupted_) status_ = kHresultPending;
  }
  EXCEPINFO exception{};
  hr = parse->ParseScriptText(scriptText_.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                              &exception);
  parse->Release();
  bool silent = false;
  // Errors can come from the parse as well as from the change of state below, so both results go
  // through effectiveCode. This must happen before the exception is cleared, since its code is
  // read there.
  HRESULT code = effectiveCode(hr, exception, &silent);
  TraceLog(4, 0, "MScript: ParseScriptText = %X, SCODE %X", static_cast<unsigned>(hr),
           static_cast<unsigned>(code));
  ClearHostException(&exception);
  // A halted script leaves here with S_OK and is never connected.
  if (silent || FAILED(code)) return code;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!interrupted_) status_ = kHresultPending;
  }
  hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  // SetScriptState returns no exception details, so an empty structure stands in; the details of
  // an error arrive through OnScriptError.
  EXCEPINFO none{};
  return effectiveCode(hr, none, &silent);
}

void MScript::statusChanged() {
  StatusAdvise* advise = statusAdvise_.load();
  TraceLog(4, 0, "[%x=%s] MScript::statusChanged sends SignalMacroStatus to %X (hr=%X)",
           static_cast<unsigned>(GetCurrentThreadId()), name_.c_str(),
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(advise)),
           static_cast<unsigned>(getStatus()));
  if (advise == nullptr) return;
  // This reference belongs to the posted task, which may run after the host and its own reference
  // are gone.
  advise->AddRef();
  const FrameTaskPoster post = g_framePoster.load();
  if (!post([advise] {
        advise->signalScriptCompletion();
        advise->Release();
      })) {
    // The task was refused and will not run, so its reference is given back here.
    advise->Release();
  }
}

// ---- the class factory.

IClassFactory* MakeScriptFactory() { return WrapperFactory<MScript>::make(); }

}  // namespace norvane::scripting
