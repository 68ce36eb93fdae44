/*
 * Turns COM calls made in the client into framed requests to a local server and rebuilds the
 * answers from the reply bytes. A creation goes from the class factory proxy through the shared
 * channel, and the object id in the reply becomes a new object proxy that keeps the same channel
 * alive. Later calls write an operation code, that id and their arguments, then parse a reply that
 * starts with an HRESULT. The channel's mutex pairs a request with its reply, and its broken flag
 * ends its use after a failed exchange.
 */
#include "Platform/com/DispatchProxy.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/com/ComRuntime.h"
#include "Platform/com/MessageFilter.h"
#include "Platform/core/TickCount.h"

namespace com_internal {
namespace {

// Reads the HRESULT that starts every reply; RPC_E_INVALID_DATA for a reply
// too short to hold one.
HRESULT replyResult(WireReader* in) {
  std::int32_t hr;
  return in->i32(&hr) ? hr : RPC_E_INVALID_DATA;
}

// Waits until the reply starts to arrive, asking the calling thread's
// message filter after each slice whether to go on waiting.
HRESULT awaitReply(int fd, ClientChannel::Wait wait) {
  const std::uint64_t start = norvane::MonotonicMilliseconds();
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int got = ::poll(&ready, 1, kMessageFilterSliceMs);
    // A hang-up also makes poll return a positive count, so S_OK here does not promise a reply;
    // the read that follows finds out.
    if (got > 0) return S_OK;
    // An interrupted poll is not a failure: it skips the filter below but still passes the timeout
    // check, so signals cannot stretch a limited wait.
    if (got < 0 && errno != EINTR) return RPC_E_DISCONNECTED;
    if (wait == ClientChannel::Wait::kWithinStartTimeout && serverStartTimeoutPassed(start)) {
      return RPC_E_TIMEOUT;
    }
    // Fetched again in each round, so a filter changed during the wait takes effect at the next
    // slice. An answer other than PENDINGMSG_CANCELCALL goes on waiting.
    IMessageFilter* filter = CurrentMessageFilter();
    if (got < 0 || filter == nullptr) continue;
    const auto waited = static_cast<DWORD>(norvane::MonotonicMilliseconds() - start);
    if (filter->MessagePending(nullptr, waited, PENDINGTYPE_TOPLEVEL) == PENDINGMSG_CANCELCALL) {
      return RPC_E_CALL_CANCELED;
    }
  }
}

// Reads "HRESULT, object id" and makes the proxy for a successful reply.
HRESULT proxyFromReply(const std::shared_ptr<ClientChannel>& channel,
                       const std::vector<std::uint8_t>& body, void** object) {
  WireReader in(body.data(), body.size());
  HRESULT hr = replyResult(&in);
  std::uint32_t id = 0;
  // The id is read before the HRESULT is judged because a failed reply carries one too; a body of
  // the wrong length is reported as invalid data whatever its HRESULT says.
  if (!in.u32(&id) || !in.atEnd()) return RPC_E_INVALID_DATA;
  if (FAILED(hr)) return hr;
  // The proxy starts with a local count of one, matching the server reference that came with the
  // id, so no AddRef is sent.
  auto* proxy = new (std::nothrow) DispatchProxy(channel, id);
  if (proxy == nullptr) return E_OUTOFMEMORY;
  *object = static_cast<IDispatch*>(proxy);
  return hr;
}

bool isProxiedInterface(const IID& iid) { return iid == IID_IUnknown || iid == IID_IDispatch; }

}  // namespace

// The channel owns the descriptor. Proxies share the channel through shared_ptr, so the close
// happens when the last holder lets go.
ClientChannel::~ClientChannel() { ::close(fd_); }

HRESULT ClientChannel::call(const WireWriter& request, std::vector<std::uint8_t>* reply,
                            Wait wait) {
  // Held from the write to the end of the read, so another thread's request cannot slip in between
  // and take this reply.
  std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return RPC_E_DISCONNECTED;
  // The server answers each request before it reads the next, so no call
  // waits for longer than the server's own work.
  if (!writeAll(fd_, request.frame(), -1)) {
    // Part of the frame may already be sent, so a further request would start in the middle of a
    // frame.
    broken_ = true;
    return RPC_E_DISCONNECTED;
  }
  const HRESULT answered = awaitReply(fd_, wait);
  if (FAILED(answered) || !readFrame(fd_, reply)) {
    // A reply that comes after a cancelled call would answer the next one.
    broken_ = true;
    // A timeout or cancellation keeps its own code for this caller; later callers get
    // RPC_E_DISCONNECTED from the check at the top.
    return FAILED(answered) ? answered : RPC_E_DISCONNECTED;
  }
  return S_OK;
}

HRESULT remoteCreateInstance(const std::shared_ptr<ClientChannel>& channel, const IID& iid,
                             void** object) {
  *object = nullptr;
  // Refused before anything is sent, so the server never makes an object that no proxy here could
  // stand for.
  if (!isProxiedInterface(iid)) return E_NOINTERFACE;
  WireWriter request;
  request.u8(static_cast<std::uint8_t>(WireOp::kCreateInstance));
  request.guid(iid);
  std::vector<std::uint8_t> reply;
  HRESULT hr = channel->call(request, &reply, ClientChannel::Wait::kWithinStartTimeout);
  return FAILED(hr) ? hr : proxyFromReply(channel, reply, object);
}

HRESULT ClassFactoryProxy::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG ClassFactoryProxy::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT ClassFactoryProxy::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  const HRESULT hr = remoteCreateInstance(channel_, iid, object);
  // The timeout is an internal result of the channel; callers of a class factory see it as a
  // server that failed to start.
  return hr == RPC_E_TIMEOUT ? CO_E_SERVER_EXEC_FAILURE : hr;
}

HRESULT ClassFactoryProxy::LockServer(bool lock) {
  WireWriter request;
  request.u8(static_cast<std::uint8_t>(WireOp::kLockServer));
  request.u8(lock ? 1 : 0);
  std::vector<std::uint8_t> reply;
  HRESULT hr = channel_->call(request, &reply);
  if (FAILED(hr)) return hr;
  WireReader in(reply.data(), reply.size());
  hr = replyResult(&in);
  return in.atEnd() ? hr : RPC_E_INVALID_DATA;
}

HRESULT DispatchProxy::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!isProxiedInterface(iid)) return E_NOINTERFACE;
  WireWriter request;
  request.u8(static_cast<std::uint8_t>(WireOp::kQueryInterface));
  request.u32(objectId_);
  request.guid(iid);
  std::vector<std::uint8_t> reply;
  HRESULT hr = channel_->call(request, &reply);
  // Success gives a separate proxy with its own local count on the same channel, not another
  // reference to this one.
  return FAILED(hr) ? hr : proxyFromReply(channel_, reply, object);
}

ULONG DispatchProxy::countCall(WireOp op) {
  WireWriter request;
  request.u8(static_cast<std::uint8_t>(op));
  request.u32(objectId_);
  std::vector<std::uint8_t> reply;
  // Zero also stands for a failed exchange, so a caller cannot take it as proof that the object is
  // gone.
  if (FAILED(channel_->call(request, &reply))) return 0;
  WireReader in(reply.data(), reply.size());
  std::uint32_t count = 0;
  if (FAILED(replyResult(&in)) || !in.u32(&count)) return 0;
  return count;
}

ULONG DispatchProxy::AddRef() {
  ++localReferences_;
  return countCall(WireOp::kAddRef);
}

ULONG DispatchProxy::Release() {
  // The request goes out first because it needs channel_ and objectId_, which the delete below
  // destroys. The local count drops even when the exchange fails, so proxies of a dead server are
  // still freed. With one AddRef and two Releases it runs 1, 2, 1, 0.
  ULONG count = countCall(WireOp::kRelease);
  if (--localReferences_ == 0) delete this;
  return count;
}

HRESULT DispatchProxy::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT DispatchProxy::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT DispatchProxy::GetIDsOfNames(const IID&, OLECHAR**, UINT count, LCID, DISPID* ids) {
  // The ids are set even though the call fails, so a caller that ignores the result does not use
  // stale identifiers.
  for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return E_NOTIMPL;
}

HRESULT DispatchProxy::Invoke(DISPID member, const IID& iid, LCID locale, WORD flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                              UINT* puArgErr) {
  UINT count = params != nullptr ? params->cArgs : 0;
  UINT named = params != nullptr ? params->cNamedArgs : 0;
  // Named arguments are counted within cArgs, so more names than arguments is malformed. These
  // checks come before the loops that index both arrays.
  if (named > count || count > kMaxArguments) return E_INVALIDARG;
  if (count > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (named > 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
  WireWriter request;
  request.u8(static_cast<std::uint8_t>(WireOp::kInvoke));
  request.u32(objectId_);
  request.u32(static_cast<std::uint32_t>(member));
  request.guid(iid);
  request.u32(locale);
  request.u16(flags);
  // Tells the server whether the caller wants a result.
  request.u8(result != nullptr ? 1 : 0);
  request.u32(count);
  for (UINT i = 0; i < count; ++i) {
    // Nothing has been sent yet, so giving up on an argument that cannot be encoded leaves the
    // connection usable.
    if (!request.variant(params->rgvarg[i])) return DISP_E_BADVARTYPE;
  }
  request.u32(named);
  for (UINT i = 0; i < named; ++i)
    request.u32(static_cast<std::uint32_t>(params->rgdispidNamedArgs[i]));

  std::vector<std::uint8_t> reply;
  HRESULT hr = channel_->call(request, &reply);
  if (FAILED(hr)) return hr;
  WireReader in(reply.data(), reply.size());
  // A failure is not returned at once: the result form, argument index and any exception still
  // follow in the body and must be read in that order.
  hr = replyResult(&in);
  VARIANT value;
  VariantInit(&value);
  std::uint32_t argErr = 0;
  std::uint8_t form = 0;
  if (!in.u8(&form)) return RPC_E_INVALID_DATA;
  if (form == kResultByReference) {
    std::uint32_t id = 0;
    if (!in.u32(&id) || id == 0) return RPC_E_INVALID_DATA;
    // The reference is the server's on this connection: the proxy's
    // release gives it back.
    auto* proxy = new (std::nothrow) DispatchProxy(channel_, id);
    if (proxy == nullptr) return E_OUTOFMEMORY;
    value.vt = VT_DISPATCH;
    // The variant now owns the proxy's single reference, so clearing it on a later error also
    // releases the server's object.
    value.pdispVal = proxy;
  } else if (form != kResultByValue || !in.variant(&value)) {
    return RPC_E_INVALID_DATA;
  }
  EXCEPINFO received;
  // Zeroed so that freeException can run on the paths where no exception was read.
  std::memset(&received, 0, sizeof received);
  // The order of the operands is the order on the wire. The exception is present only for
  // DISP_E_EXCEPTION, and left-over bytes make the reply invalid.
  bool ok = in.u32(&argErr) && (hr != DISP_E_EXCEPTION || in.exception(&received)) && in.atEnd();
  if (!ok) {
    VariantClear(&value);
    freeException(&received);
    return RPC_E_INVALID_DATA;
  }
  if (result != nullptr) {
    // The caller's variant must be initialised, since its old value is released before the new one
    // is moved in without a copy.
    VariantClear(result);
    *result = value;
  } else {
    VariantClear(&value);
  }
  // The exception's strings pass to the caller here; otherwise they are freed.
  if (exception != nullptr && hr == DISP_E_EXCEPTION) {
    *exception = received;
  } else {
    freeException(&received);
  }
  // The marker means the server's object left the index alone, so the caller's variable is left
  // alone too.
  if (puArgErr != nullptr && argErr != kArgErrUntouched) *puArgErr = argErr;
  return hr;
}

}  // namespace com_internal
