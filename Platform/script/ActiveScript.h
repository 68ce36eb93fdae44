#pragma once
// The script engines' contract with their host: an engine is made by
// language name, given a site and named items (host objects, visible by
// name and optionally answering names as globals), type libraries whose
// enumerations become read-only constants, and script text, which it runs.
// Errors reach the site as an IActiveScriptError with the engine's
// EXCEPINFO and a 0-based line and character.

#include <cstdint>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/TypeLib.h"
#include "Platform/com/Variant.h"
#include "Platform/core/WindowMessages.h"

inline constexpr IID IID_IActiveScript = {
    0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IActiveScriptParse = {
    0xBB1A2AE2, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IActiveScriptSite = {
    0x5C1D1F21, 0x3B4E, 0x4E6A, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x11, 0x01}};
inline constexpr IID IID_IActiveScriptSiteWindow = {
    0x5C1D1F22, 0x3B4E, 0x4E6A, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x11, 0x01}};
inline constexpr IID IID_IActiveScriptError = {
    0x5C1D1F23, 0x3B4E, 0x4E6A, {0x9A, 0x61, 0x3E, 0x52, 0x0B, 0x7D, 0x11, 0x01}};

enum SCRIPTSTATE : DWORD {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
};

inline constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x2;
inline constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x8;
inline constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x1;
inline constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x2;
inline constexpr DWORD SCRIPTTHREADID_CURRENT = 0xFFFFFFFD;
inline constexpr DWORD SCRIPTTHREADID_BASE = 0xFFFFFFFE;
inline constexpr DWORD SCRIPTTHREADID_ALL = 0xFFFFFFFF;
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND_SCRIPT = hresultFrom(0x8002802Bu);
inline constexpr HRESULT OLESCRIPT_E_SYNTAX = hresultFrom(0x80020101u);

struct IActiveScriptError : IUnknown {
  virtual HRESULT GetExceptionInfo(EXCEPINFO* exception) = 0;
  // The line (0-based) and character (0-based) of the error.
  virtual HRESULT GetSourcePosition(DWORD* context, ULONG* line, std::int32_t* character) = 0;
  virtual HRESULT GetSourceLineText(BSTR* text) = 0;

 protected:
  ~IActiveScriptError() = default;
};

struct IActiveScriptSite : IUnknown {
  virtual HRESULT GetLCID(LCID* locale) = 0;
  // The object (mask SCRIPTINFO_IUNKNOWN) and type information
  // (SCRIPTINFO_ITYPEINFO) of a named item.
  virtual HRESULT GetItemInfo(const OLECHAR* name, DWORD mask, IUnknown** object,
                              ITypeInfo** info) = 0;
  virtual HRESULT GetDocVersionString(BSTR* version) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* exception) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;

 protected:
  ~IActiveScriptSite() = default;
};

struct IActiveScriptSiteWindow : IUnknown {
  virtual HRESULT GetWindow(norvane::WindowHandle* window) = 0;
  virtual HRESULT EnableModeless(bool enable) = 0;

 protected:
  ~IActiveScriptSiteWindow() = default;
};

struct IActiveScript : IUnknown {
  virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
  virtual HRESULT GetScriptSite(const IID& iid, void** site) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT AddNamedItem(const OLECHAR* name, DWORD flags) = 0;
  // Every enumeration value of the library becomes a read-only global.
  virtual HRESULT AddTypeLib(const GUID& library, DWORD major, DWORD minor, DWORD flags) = 0;
  // The script's own procedures as an object (itemName null).
  virtual HRESULT GetScriptDispatch(const OLECHAR* itemName, IDispatch** dispatch) = 0;
  // From any thread: the run stops with exception's error at its next
  // statement or loop turn, or right after the host call it is in.
  virtual HRESULT InterruptScriptThread(DWORD thread, const EXCEPINFO* exception, DWORD flags) = 0;

 protected:
  ~IActiveScript() = default;
};

struct IActiveScriptParse : IUnknown {
  virtual HRESULT InitNew() = 0;
  // Runs the text's top-level code (its procedures known first). On an
  // error the site hears of it and the call returns DISP_E_EXCEPTION with
  // exception (when given) filled.
  virtual HRESULT ParseScriptText(const OLECHAR* code, const OLECHAR* itemName, IUnknown* context,
                                  const OLECHAR* delimiter, DWORD sourceContext, ULONG startingLine,
                                  DWORD flags, VARIANT* result, EXCEPINFO* exception) = 0;

 protected:
  ~IActiveScriptParse() = default;
};

namespace norvane {

// A new engine for the language ("VBScript", without regard to case):
// S_OK with *engine, or REGDB_E_CLASSNOTREG for a language there is none of.
[[nodiscard]] HRESULT CreateScriptEngine(const OLECHAR* language, IActiveScriptParse** engine);

}  // namespace norvane
