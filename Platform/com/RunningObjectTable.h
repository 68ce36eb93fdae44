#pragma once
// The running object table of the user: objects registered under a moniker
// by any process of the user, found by that moniker from any other.
//
// Each registration is a pair of files in "<runtime folder>/rot": a socket
// "<pid>-<random>" on which the registering thread's message loop serves
// calls to the object (same user only), and "<pid>-<random>.name" holding
// the registering process's start time on the first line and the moniker's
// display name (UTF-8) after it. A lookup from this process gets the object
// itself; from another process a proxy over the socket (IUnknown and
// IDispatch, as for local servers). Entries of ended processes are skipped
// and their files removed by the next lookup.

#include <string>
#include <vector>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Moniker.h"

inline constexpr IID IID_IRunningObjectTable = {
    0x00000010, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 1;

inline constexpr HRESULT MK_E_UNAVAILABLE = hresultFrom(0x800401E3u);
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = hresultFrom(0x000401E7u);

struct IRunningObjectTable : IUnknown {
  // Enters object under name; the table holds a reference until Revoke.
  // *cookie receives a non-zero value. MK_S_MONIKERALREADYREGISTERED (a
  // success) when a live entry of that name exists already. REQUIRES: an
  // initialised thread with a message loop that stays alive while the entry
  // is registered; calls from other processes run on it.
  virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
  // E_INVALIDARG for an unknown cookie. REQUIRES: the registering thread.
  virtual HRESULT Revoke(DWORD cookie) = 0;
  // S_OK when a live entry of that name exists, else S_FALSE.
  virtual HRESULT IsRunning(IMoniker* name) = 0;
  // MK_E_UNAVAILABLE when no live entry of that name answers. An entry of
  // another process is reached through its socket. REQUIRES: not the
  // thread that serves the entry when the entry was made by another copy of
  // this layer inside the same process (an in-process server's own), as
  // that call would wait for itself.
  virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;

 protected:
  ~IRunningObjectTable() = default;
};

// The table; its counts do nothing, it lives as long as the process. The
// reserved argument must be 0.
[[nodiscard]] HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);

// The display names of the table's live entries, of every process of the
// user, in no particular order.
[[nodiscard]] HRESULT RunningObjectNames(std::vector<std::u16string>* names);

// Active objects: the running object of a class, entered in the table
// under the item moniker "!{clsid}". A weak registration (the only kind
// this layer makes: the table never keeps a server alive) is revoked by
// its cookie. GetActiveObject gives MK_E_UNAVAILABLE when none is running.
inline constexpr DWORD ACTIVEOBJECT_STRONG = 0;
inline constexpr DWORD ACTIVEOBJECT_WEAK = 1;
[[nodiscard]] HRESULT RegisterActiveObject(IUnknown* object, const CLSID& clsid, DWORD flags,
                                           DWORD* cookie);
[[nodiscard]] HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
[[nodiscard]] HRESULT GetActiveObject(const CLSID& clsid, void* reserved, IUnknown** object);
