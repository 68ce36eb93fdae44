/*
 * Serves one peer's calls to objects of this process over a socket. service() gathers the bytes
 * that have arrived, and each complete request goes through handle() to the method for its first
 * byte, with one reply written before the next request is taken. A malformed request makes the
 * method return false, which ends the service; a failed call is instead answered with its HRESULT.
 * Objects given to the peer are counted by id in objects_, which decides the ids it may use and
 * what the destructor gives back.
 */
#include "Platform/com/ServerConnection.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Platform/com/Com.h"
#include "Platform/com/ComRuntime.h"
#include "Platform/com/ExportTable.h"
#include "Platform/core/MessageLoop.h"

namespace com_internal {
namespace {

constexpr int kReplyTimeoutMs = 5000;

// The decoded arguments of one Invoke; frees them when done.
struct InvokeArguments {
  std::vector<VARIANT> values;
  std::vector<DISPID> named;
  // Also runs when reading stops halfway, so the arguments decoded until then are freed.
  ~InvokeArguments() {
    for (VARIANT& v : values) VariantClear(&v);
  }
};

bool readArguments(WireReader* in, InvokeArguments* args) {
  std::uint32_t count;
  // The limit is tested before the reserve, so a number sent by the peer cannot ask for an
  // arbitrary amount of memory.
  if (!in->u32(&count) || count > kMaxArguments) return false;
  args->values.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    VARIANT v;
    if (!in->variant(&v)) return false;
    args->values.push_back(v);
  }
  std::uint32_t named;
  // Named arguments are among those already read, so there cannot be more of them than count.
  if (!in->u32(&named) || named > count) return false;
  args->named.resize(named);
  for (DISPID& id : args->named) {
    if (!in->i32(&id)) return false;
  }
  return true;
}

}  // namespace

ServerConnection::ServerConnection(int fd, const ucred& peer, const CLSID& clsid)
    : fd_(fd), peer_(peer), clsid_(clsid) {}

// A connection to one existing object instead of a class. The reference taken here is given back
// by the destructor.
ServerConnection::ServerConnection(int fd, const ucred& peer, IUnknown* root)
    : fd_(fd), peer_(peer), root_(root) {
  root_->AddRef();
}

ServerConnection::~ServerConnection() {
  // Take the table first: a release may call back into the runtime.
  std::map<std::uint32_t, std::uint32_t> objects;
  objects.swap(objects_);
  for (auto& [id, references] : objects) {
    // One release for each reference the peer still had, so a peer that died gives back as much as
    // one that released everything.
    for (std::uint32_t i = 0; i < references; ++i) releaseExportHolder(id);
  }
  if (serverLocks_ > 0) {
    // Undoes the locks the peer left on the class. The factory is looked up again, as the
    // connection keeps no pointer to it.
    if (IClassFactory* factory = findClassObject(clsid_)) {
      for (; serverLocks_ > 0; --serverLocks_) factory->LockServer(false);
      factory->Release();
    }
  }
  if (root_ != nullptr) root_->Release();
  ::close(fd_);
}

bool ServerConnection::service() {
  std::uint8_t chunk[16384];
  bool open = true;
  for (;;) {
    // Reads until nothing is waiting, without blocking the thread's loop.
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      input_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // The peer closed its end or the socket failed. Requests that had already arrived are still
    // handled below before false is returned.
    open = false;
    break;
  }
  std::vector<std::uint8_t> body;
  while (input_.next(&body)) {
    WireWriter reply;
    if (!handle(body, &reply)) return false;
    if (!writeAll(fd_, reply.frame(), kReplyTimeoutMs)) return false;
  }
  return open && !input_.damaged();
}

bool ServerConnection::handle(const std::vector<std::uint8_t>& body, WireWriter* reply) {
  WireReader in(body.data(), body.size());
  std::uint8_t op;
  if (!in.u8(&op)) return false;
  CallerScope caller(peer_);
  // Stays false for an operation byte that matches no case, which ends the connection.
  bool ok = false;
  switch (static_cast<WireOp>(op)) {
    case WireOp::kCreateInstance:
      ok = createInstance(&in, reply);
      break;
    case WireOp::kQueryInterface:
      ok = queryInterface(&in, reply);
      break;
    case WireOp::kAddRef:
      ok = changeCount(&in, reply, true);
      break;
    case WireOp::kRelease:
      ok = changeCount(&in, reply, false);
      break;
    case WireOp::kInvoke:
      ok = invoke(&in, reply);
      break;
    case WireOp::kLockServer:
      ok = lockServer(&in, reply);
      break;
  }
  return ok;
}

// The interface pointer as IUnknown, for interfaces handed out as void*.
static IUnknown* asUnknown(const IID& iid, void* object) {
  // The void* came from a request for exactly this interface, so it is cast back to that type
  // before it becomes an IUnknown; an object with several bases may have a different address for
  // each.
  if (iid == IID_IDispatch) return static_cast<IDispatch*>(object);
  if (iid == IID_IClassFactory) return static_cast<IClassFactory*>(object);
  return static_cast<IUnknown*>(object);
}

// Takes over the caller's reference to object and returns the id for the peer. Callers must not
// release the object afterwards.
std::uint32_t ServerConnection::exportObject(void* object, const IID& iid) {
  IUnknown* given = asUnknown(iid, object);
  IUnknown* identity = nullptr;
  // By COM's rules an object gives the same IUnknown pointer whichever interface is asked, so this
  // pointer stands for the object. If the query fails, the given pointer serves instead.
  if (FAILED(given->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) ||
      identity == nullptr) {
    identity = given;
    identity->AddRef();
  }
  // The objects live in the apartment of the thread that serves them.
  norvane::ThreadId home = 0;
  if (!currentHome(&home)) home = norvane::GetCurrentThreadId();
  // The export is held before both references are dropped, so the object cannot go away in
  // between.
  const std::uint32_t id = holdExport(identity, home);
  identity->Release();
  given->Release();
  // Exporting an object again under the same id adds one more reference that the peer has to
  // release.
  ++objects_[id];
  return id;
}

IUnknown* ServerConnection::find(std::uint32_t id) {
  // An id that exists in the process but was not given to this peer is treated as unknown. A
  // pointer returned from here carries a reference, which the callers release.
  return objects_.count(id) != 0 ? exportedObject(id) : nullptr;
}

bool ServerConnection::createInstance(WireReader* in, WireWriter* reply) {
  IID iid;
  if (!in->guid(&iid) || !in->atEnd()) return false;
  // The answer when the connection is to a class and the process is already stopping.
  HRESULT hr = CO_E_SERVER_STOPPING;
  void* object = nullptr;
  if (root_ != nullptr) {
    // On a connection to one object nothing is created: the peer gets that object through the
    // interface it asked for.
    hr = root_->QueryInterface(iid, &object);
  } else if (!serverProcessStopping()) {
    IClassFactory* factory = findClassObject(clsid_);
    hr = CLASS_E_CLASSNOTAVAILABLE;
    if (factory != nullptr) {
      hr = factory->CreateInstance(nullptr, iid, &object);
      factory->Release();
    }
  }
  std::uint32_t id = 0;
  if (SUCCEEDED(hr) && object != nullptr) id = exportObject(object, iid);
  // A success without an object becomes a failure, so that a success is not answered with id 0.
  if (SUCCEEDED(hr) && object == nullptr) hr = E_UNEXPECTED;
  reply->u32(static_cast<std::uint32_t>(hr));
  reply->u32(id);
  return true;
}

bool ServerConnection::queryInterface(WireReader* in, WireWriter* reply) {
  std::uint32_t id;
  IID iid;
  if (!in->u32(&id) || !in->guid(&iid) || !in->atEnd()) return false;
  IUnknown* entry = find(id);
  HRESULT hr = RPC_E_DISCONNECTED;
  std::uint32_t newId = 0;
  if (entry != nullptr) {
    void* object = nullptr;
    hr = entry->QueryInterface(iid, &object);
    if (SUCCEEDED(hr) && object != nullptr) newId = exportObject(object, iid);
    entry->Release();
  }
  reply->u32(static_cast<std::uint32_t>(hr));
  reply->u32(newId);
  return true;
}

bool ServerConnection::changeCount(WireReader* in, WireWriter* reply, bool add) {
  std::uint32_t id;
  if (!in->u32(&id) || !in->atEnd()) return false;
  auto held = objects_.find(id);
  // addExportHolder runs only for an id the peer holds, and only when adding. If either check
  // fails, the peer's count stays as it was.
  if (held == objects_.end() || (add && !addExportHolder(id))) {
    reply->u32(static_cast<std::uint32_t>(RPC_E_DISCONNECTED));
    reply->u32(0);
    return true;
  }
  // The count answered is the peer's own on the object.
  ULONG count;
  if (add) {
    count = ++held->second;
  } else {
    // The table is settled before the release, which may run the server's
    // shut-down.
    count = --held->second;
    // With its last reference gone the id is no longer the peer's, and later requests for it get
    // RPC_E_DISCONNECTED.
    if (count == 0) objects_.erase(held);
    releaseExportHolder(id);
  }
  reply->u32(S_OK);
  reply->u32(count);
  return true;
}

bool ServerConnection::invoke(WireReader* in, WireWriter* reply) {
  std::uint32_t id;
  std::int32_t member;
  IID iid;
  std::uint32_t locale;
  std::uint16_t flags;
  std::uint8_t wantResult;
  InvokeArguments args;
  if (!in->u32(&id) || !in->i32(&member) || !in->guid(&iid) || !in->u32(&locale) ||
      !in->u16(&flags) || !in->u8(&wantResult) || !readArguments(in, &args) || !in->atEnd()) {
    return false;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception;
  std::memset(&exception, 0, sizeof exception);
  // Goes back to the peer as it is when Invoke does not name a faulty argument.
  UINT argErr = kArgErrUntouched;
  HRESULT hr = RPC_E_DISCONNECTED;
  if (IUnknown* entry = find(id)) {
    IDispatch* dispatch = nullptr;
    hr = entry->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    entry->Release();
    if (SUCCEEDED(hr)) {
      DISPPARAMS params{args.values.empty() ? nullptr : args.values.data(),
                        args.named.empty() ? nullptr : args.named.data(),
                        static_cast<UINT>(args.values.size()),
                        static_cast<UINT>(args.named.size())};
      hr = dispatch->Invoke(member, iid, locale, flags, &params, wantResult ? &result : nullptr,
                            &exception, &argErr);
      dispatch->Release();
    }
  }
  // Written apart from the reply for two reasons: a failed attempt can be thrown away, and hr,
  // which goes first in the reply, may still change below.
  WireWriter carried;
  carried.u8(kResultByValue);
  if (!carried.variant(result)) {
    carried = WireWriter();
    IDispatch* referenced = nullptr;
    if ((result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.punkVal != nullptr &&
        SUCCEEDED(
            result.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&referenced))) &&
        referenced != nullptr) {
      // An object that does not marshal itself stays here; the peer gets
      // its id on this connection and calls it through a proxy.
      carried.u8(kResultByReference);
      // exportObject uses up the reference from the query above. The one in result is dropped by
      // VariantClear later, and the export keeps the object alive.
      carried.u32(exportObject(referenced, IID_IDispatch));
    } else {
      // A result the wire does not carry (an array) is not sent.
      VariantClear(&result);
      carried.u8(kResultByValue);
      carried.variant(result);
      // Only a success is replaced; an error from the call itself tells the peer more.
      if (SUCCEEDED(hr)) hr = DISP_E_BADVARTYPE;
    }
  }
  reply->u32(static_cast<std::uint32_t>(hr));
  reply->append(carried);
  VariantClear(&result);
  reply->u32(argErr);
  // The exception's details follow only with this HRESULT, so the reader has to decide by the same
  // value whether to expect them.
  if (hr == DISP_E_EXCEPTION) reply->exception(exception);
  freeException(&exception);
  return true;
}

bool ServerConnection::lockServer(WireReader* in, WireWriter* reply) {
  std::uint8_t lock;
  if (!in->u8(&lock) || !in->atEnd()) return false;
  HRESULT hr = CLASS_E_CLASSNOTAVAILABLE;
  if (root_ != nullptr) {
    hr = E_NOTIMPL;
  } else if (IClassFactory* factory = findClassObject(clsid_)) {
    // Without a lock of its own the peer's unlock is answered with S_OK but not passed on, as it
    // would take away a lock held by someone else.
    if (lock != 0 || serverLocks_ > 0) {
      hr = factory->LockServer(lock != 0);
      // Only changes the factory accepted are counted, since the destructor unlocks exactly this
      // many times.
      if (SUCCEEDED(hr)) serverLocks_ += lock != 0 ? 1 : -1;
    } else {
      hr = S_OK;
    }
    factory->Release();
  }
  reply->u32(static_cast<std::uint32_t>(hr));
  return true;
}

}  // namespace com_internal
