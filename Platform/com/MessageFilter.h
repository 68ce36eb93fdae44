#pragma once
// A thread's message filter: while a call of this thread to another
// process waits for its answer, the filter is asked now and then whether
// to keep waiting (and may meanwhile do the thread's most urgent work). A
// call answered within the first slice never consults it.
//
// The other two operations are kept for the filters that pass them on;
// this layer neither rejects nor retries incoming calls.

#include "Platform/com/ComInterfaces.h"

inline constexpr IID IID_IMessageFilter = {
    0x00000016, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using HTASK = void*;

inline constexpr DWORD SERVERCALL_ISHANDLED = 0;
inline constexpr DWORD PENDINGTYPE_TOPLEVEL = 1;
inline constexpr DWORD PENDINGMSG_CANCELCALL = 0;
inline constexpr DWORD PENDINGMSG_WAITNOPROCESS = 1;
inline constexpr DWORD PENDINGMSG_WAITDEFPROCESS = 2;

inline constexpr HRESULT RPC_E_CALL_CANCELED = hresultFrom(0x80010002u);

// How long a waiting call waits between two questions to the filter.
inline constexpr int kMessageFilterSliceMs = 50;

struct IMessageFilter : IUnknown {
  virtual DWORD HandleInComingCall(DWORD callType, HTASK caller, DWORD tickCount,
                                   void* interfaceInfo) = 0;
  virtual DWORD RetryRejectedCall(HTASK callee, DWORD tickCount, DWORD rejectType) = 0;
  // Asked while a call waits; tickCount is the milliseconds waited so far.
  // PENDINGMSG_CANCELCALL ends the call with RPC_E_CALL_CANCELED (its
  // connection cannot be used again); the other answers keep waiting.
  virtual DWORD MessagePending(HTASK callee, DWORD tickCount, DWORD pendingType) = 0;

 protected:
  ~IMessageFilter() = default;
};

// Makes filter (null for none) the calling thread's; *previous (when
// given) receives the one it replaces, with the reference the thread held.
// The thread holds a reference to its filter.
[[nodiscard]] HRESULT CoRegisterMessageFilter(IMessageFilter* filter, IMessageFilter** previous);

namespace com_internal {

// The calling thread's filter, or null; no reference added.
IMessageFilter* CurrentMessageFilter();

}  // namespace com_internal
