/*
 * Puts one static message filter in front of the one the thread had and chains to it. Registration
 * stores the replaced filter in previous_, the three call handlers pass their calls on to it or
 * answer themselves when it is null, and revoking registers it again. While an outgoing call
 * waits, the engine links are pumped before the question is passed on.
 */
#include "Client/Program/Source/frame/FrameMessageFilter.h"

#include "Client/Program/Source/serverlink/LocalServer.h"

namespace norvane {
namespace {

// The program's own interface that the filter also answers.
constexpr IID kProgramFilterInterface = {
    0xF06B7AE2, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

class FrameFilter final : public IMessageFilter {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMessageFilter || iid == kProgramFilterInterface) {
      *object = static_cast<IMessageFilter*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts, because the object is static and must not be destroyed by a last Release.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  DWORD HandleInComingCall(DWORD callType, HTASK caller, DWORD tickCount,
                           void* interfaceInfo) override {
    return previous_ != nullptr
               ? previous_->HandleInComingCall(callType, caller, tickCount, interfaceInfo)
               : SERVERCALL_ISHANDLED;
  }
  DWORD RetryRejectedCall(HTASK callee, DWORD tickCount, DWORD rejectType) override {
    // Without a filter before this one a rejected call is not retried.
    return previous_ != nullptr ? previous_->RetryRejectedCall(callee, tickCount, rejectType)
                                : static_cast<DWORD>(-1);
  }
  // The links are pumped on every call, with or without an earlier filter, and the pump's result
  // does not affect the answer.
  DWORD MessagePending(HTASK callee, DWORD tickCount, DWORD pendingType) override {
    (void)LSERVER::pumpLinks();
    return previous_ != nullptr ? previous_->MessagePending(callee, tickCount, pendingType)
                                : PENDINGMSG_WAITDEFPROCESS;
  }

  // Holds one reference to the replaced filter, taken over from CoRegisterMessageFilter and
  // released on revoking or when another filter takes its place.
  IMessageFilter* previous_ = nullptr;
};

FrameFilter g_frameFilter;

}  // namespace

IMessageFilter* FrameMessageFilter() { return &g_frameFilter; }

HRESULT RegisterFrameMessageFilter() {
  IMessageFilter* previous = nullptr;
  const HRESULT hr = CoRegisterMessageFilter(&g_frameFilter, &previous);
  // A second registration must not keep the filter as its own previous.
  if (previous == &g_frameFilter) {
    previous->Release();
  } else if (SUCCEEDED(hr)) {
    // The filter kept so far is released before its pointer is overwritten. If registration fails,
    // previous_ stays as it was.
    if (g_frameFilter.previous_ != nullptr) g_frameFilter.previous_->Release();
    g_frameFilter.previous_ = previous;
  }
  return hr;
}

void RevokeFrameMessageFilter() {
  IMessageFilter* previous = g_frameFilter.previous_;
  // Cleared before the switch, so that this filter no longer forwards to a filter about to be
  // registered in its own right.
  g_frameFilter.previous_ = nullptr;
  IMessageFilter* replaced = nullptr;
  (void)CoRegisterMessageFilter(previous, &replaced);
  // Released only after the registration above has taken its own reference, so the restored filter
  // cannot be destroyed in between.
  if (previous != nullptr) previous->Release();
  if (replaced != nullptr) replaced->Release();
}

}  // namespace norvane
