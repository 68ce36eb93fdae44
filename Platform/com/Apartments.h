#pragma once
// Apartments: which threads may call an object directly. A thread joins the
// multithreaded apartment (COINIT_MULTITHREADED), whose objects any of its
// threads calls directly, or makes a single-threaded apartment of its own
// (COINIT_APARTMENTTHREADED, what CoInitialize does), whose objects run only
// on that thread, from inside its message loop.
//
// An interface passes to another apartment in marshalled form: the owning
// apartment writes it into a stream (CoMarshalInterThreadInterfaceInStream)
// and the other reads it back (CoGetInterfaceAndReleaseStream). The reader
// in the same apartment gets the object itself; any other reader a proxy.
// A proxy of a single-threaded apartment's object queues each call to that
// thread's loop, where it is served whatever the loop is waiting for (a
// modal dialog's loop and the link's waits among them), and blocks its
// caller until the call has run; the callee's error information moves to
// the caller's thread. A proxy of a multithreaded apartment's object calls
// it directly. Proxies answer IUnknown and IDispatch, and a dual interface
// through its type information (DualProxy.h).
//
// Every object that has gone out to another apartment or process has one
// entry in the process's export table, by id. CoDisconnectObject removes
// it: from then on its proxies fail with RPC_E_DISCONNECTED and nothing of
// the object runs. While peers hold it the entry holds one reference on the
// object, and tells an object that answers IExternalConnection of its
// first holder (AddConnection(EXTCONN_STRONG)) and of its last holder's
// going (ReleaseConnection(EXTCONN_STRONG, 0, true)), on the object's own
// thread.

#include <functional>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Stream.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 2;

inline constexpr HRESULT RPC_E_CHANGED_MODE = hresultFrom(0x80010106u);
inline constexpr HRESULT RPC_E_WRONG_THREAD = hresultFrom(0x8001010Eu);

// As CoInitialize, in the given apartment model: RPC_E_CHANGED_MODE when the
// thread was initialised in the other one (and it stays so, uncounted).
[[nodiscard]] HRESULT CoInitializeEx(void* reserved, DWORD model);

// *stream receives the marshalled form of object's interface iid, to be read
// once by any thread of this process. CO_E_NOTINITIALIZED on a thread that
// has no apartment; E_NOINTERFACE when the object does not answer iid.
[[nodiscard]] HRESULT CoMarshalInterThreadInterfaceInStream(const IID& iid, IUnknown* object,
                                                            IStream** stream);
// Reads the form and releases the stream (whatever the result). The object
// itself in its own apartment; else a proxy for IUnknown, IDispatch or the
// object's dual interface iid, or for IClassFactory, whose objects stay in
// the factory's apartment and come back as proxies too. RPC_E_DISCONNECTED when the object has been
// disconnected or its apartment has ended; E_NOINTERFACE for another iid.
[[nodiscard]] HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, const IID& iid,
                                                     void** object);

// Calls between the apartments of this process hand the interfaces they
// return over as they are. For the object's own thread to keep serving
// them, an interface that a call through `proxy` gave back (one reference,
// which this takes over) becomes a proxy for iid in the apartment of
// proxy's object. When proxy is no proxy of another apartment's object, or
// object is one itself, *out is object's own iid. RPC_E_DISCONNECTED when
// proxy's object has gone with its thread (the reference is then left, as
// nothing may release it elsewhere); E_NOINTERFACE.
[[nodiscard]] HRESULT CoProxyBeside(IUnknown* proxy, IUnknown* object, const IID& iid, void** out);
// On an object's own thread: a proxy for iid through which other
// apartments reach it (the object's reference, which this takes over,
// becomes the proxy's). In the multithreaded apartment the object's own
// iid. CO_E_NOTINITIALIZED on a thread without an apartment.
[[nodiscard]] HRESULT CoProxyForOwnObject(const IID& iid, IUnknown* object, void** out);
// Runs call on the thread of proxy's object and waits for it, as a call
// through proxy would: the callee's error information comes back. On the
// calling thread when proxy is no proxy of another apartment's object;
// RPC_E_DISCONNECTED when proxy's object has gone (call does not run).
[[nodiscard]] HRESULT CoRunBeside(IUnknown* proxy, const std::function<HRESULT()>& call);

// Cuts every proxy of the object (its identity, the IUnknown it answers)
// off and drops the references its entry held. S_OK also for an object
// that never went out; the reserved argument must be 0.
[[nodiscard]] HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved);
// The same for an object in its destructor (its identity is the address
// it answered IUnknown with): the entry's reference is dropped without a
// call into the object, whose counting may be gone already.
void CutOffDyingObject(IUnknown* identity);
