#pragma once
// The object model's runtime: per-thread initialisation, class objects of
// local servers, activation and the server process's reference count.
//
// A local server registers its class object with CoRegisterClassObject; the
// class object then listens on a per-user socket named by its class id, and
// the registering thread's message loop services every call that arrives on
// it. A client's CoCreateInstance connects to that socket, or first starts
// the program registered under HKCR "CLSID\{...}\LocalServer" with
// -Embedding, and receives a proxy whose calls travel over the connection.

#include <sys/types.h>

#include "Platform/com/Bstr.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Guid.h"
#include "Platform/com/HResult.h"
#include "Platform/com/Variant.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 4;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

inline constexpr HRESULT CO_E_OBJISREG = hresultFrom(0x800401FBu);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresultFrom(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = hresultFrom(0x800401F9u);

// The entry points an in-process server library exports (extern "C"):
// "DllGetClassObject" gives the class object of a class it serves and
// "DllCanUnloadNow" S_OK once it holds no object and no lock.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

// Counts per thread: the first call gives S_OK, later ones S_FALSE. The
// reserved argument must be null. The last CoUninitialize of a thread revokes
// the class objects it registered and closes the connections it serviced
// (releasing what their clients still held). With a null argument the only
// failure is a thread made multithreaded before (RPC_E_CHANGED_MODE), which
// the program's threads never are: its callers may drop the result.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Registers `object` (which must answer IClassFactory) as the class object of
// `clsid` for CLSCTX_LOCAL_SERVER. *cookie receives a non-zero value for
// CoRevokeClassObject. CO_E_OBJISREG when a running process already serves the
// class. REQUIRES: a thread with a message loop that stays alive while the
// class object is registered; calls into the object run on that thread,
// from inside its GetMessage, and must not run a nested message loop.
[[nodiscard]] HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* object, DWORD clsctx,
                                            DWORD flags, DWORD* cookie);
// Stops listening and releases the class object; objects already created
// keep serving their clients. A zero or unknown cookie gives E_INVALIDARG.
// REQUIRES: the registering thread.
[[nodiscard]] HRESULT CoRevokeClassObject(DWORD cookie);

// Creates an object of `clsid` and gives its `iid` interface. A class object
// registered in this process is called directly; otherwise, for
// CLSCTX_INPROC_SERVER, the library registered under HKCR
// "CLSID\{...}\InprocServer32" is loaded (once) and its class object
// asked; otherwise, for CLSCTX_LOCAL_SERVER, the running server is asked or the registered program
// is started and waited for (at most 10 s). Results: E_POINTER for a null
// out, CLASS_E_NOAGGREGATION for an outer object, REGDB_E_CLASSNOTREG when no
// local server is registered, CO_E_SERVER_EXEC_FAILURE when the program
// cannot be started or does not register in time, CO_E_SERVER_STOPPING from a
// server whose count has gone to 0, else the class object's result. Proxies
// answer IUnknown and IDispatch. For an in-process class: CO_E_DLLNOTFOUND
// when its library path is not absolute or the library cannot be loaded,
// CO_E_ERRORINDLL when it lacks the entry points, else the library's result.
[[nodiscard]] HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD clsctx,
                                       const IID& iid, void** object);

// The class object of an in-process class, as CoCreateInstance finds it
// for CLSCTX_INPROC_SERVER. REGDB_E_CLASSNOTREG when no library is
// registered. For CLSCTX_LOCAL_SERVER (without a library) a proxy of the
// local server's class object (IUnknown or IClassFactory), the server
// found or started as CoCreateInstance does: its LockServer holds the
// server while the proxy, or an object made through it, lives.
[[nodiscard]] HRESULT CoGetClassObject(const CLSID& clsid, DWORD clsctx, const IID& iid,
                                       void** object);

// Asks every loaded in-process library whether it may go (DllCanUnloadNow)
// and unloads those that answer S_OK. REQUIRES: the caller holds no object
// or class object of those libraries.
void CoFreeUnusedLibraries();

// The server process's reference count. When CoReleaseServerProcess brings
// it to 0, the process's class objects stop accepting creations (they fail
// with CO_E_SERVER_STOPPING from then on); the server itself then revokes
// them and ends its loop. Both return the new count.
ULONG CoAddRefServerProcess();
ULONG CoReleaseServerProcess();

// The process that made the call now being served on this thread, as the
// kernel reported it for the connection (SO_PEERCRED). S_OK inside a call
// from another process; S_FALSE with this process's own ids otherwise.
struct CallerCredentials {
  pid_t pid;
  uid_t uid;
};
[[nodiscard]] HRESULT CoGetCallerCredentials(CallerCredentials* caller);
