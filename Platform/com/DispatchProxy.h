#pragma once
// The client's side of a local server: one connection per activation, and
// proxies that stand for the server's objects and forward every call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/ComWire.h"

namespace com_internal {

// One connection to a server. Calls are synchronous: one request, then its
// reply; threads take turns. Once the connection fails every call gives
// RPC_E_DISCONNECTED.
class ClientChannel {
 public:
  explicit ClientChannel(int fd) : fd_(fd) {}
  ~ClientChannel();
  ClientChannel(const ClientChannel&) = delete;
  ClientChannel& operator=(const ClientChannel&) = delete;

  // How long a call waits for its reply: as long as the server works on it
  // (a killed server ends the wait), or, for a creation, at most the server
  // start timeout, since a server that is stopped never answers.
  enum class Wait { kWhileServerWorks, kWithinStartTimeout };

  // Sends the request and waits for the reply body. RPC_E_DISCONNECTED when
  // the server has gone or the connection failed before; RPC_E_TIMEOUT when
  // a limited wait ran out (the connection is then not used again).
  [[nodiscard]] HRESULT call(const WireWriter& request, std::vector<std::uint8_t>* reply,
                             Wait wait = Wait::kWhileServerWorks);

 private:
  std::mutex mutex_;
  int fd_;
  bool broken_ = false;
};

// Asks the server's class object for a new object; *object is a proxy.
// RPC_E_TIMEOUT when no answer came within the server start timeout.
[[nodiscard]] HRESULT remoteCreateInstance(const std::shared_ptr<ClientChannel>& channel,
                                           const IID& iid, void** object);

// Stands for the server's class object: creations and locks travel over
// the connection, which stays open while the proxy or an object made
// through it lives; the server gives back the locks of a connection that
// closes.
class ClassFactoryProxy final : public IClassFactory {
 public:
  explicit ClassFactoryProxy(std::shared_ptr<ClientChannel> channel)
      : channel_(std::move(channel)) {}

  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;
  // The new object's proxy answers IUnknown and IDispatch only.
  [[nodiscard]] HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  [[nodiscard]] HRESULT LockServer(bool lock) override;

 private:
  ~ClassFactoryProxy() = default;
  std::shared_ptr<ClientChannel> channel_;
  std::atomic<ULONG> references_{1};
};

// Stands for one interface reference of a server object: it holds one
// reference there, and each AddRef and Release is forwarded.
class DispatchProxy final : public IDispatch {
 public:
  DispatchProxy(std::shared_ptr<ClientChannel> channel, std::uint32_t objectId)
      : channel_(std::move(channel)), objectId_(objectId) {}

  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override;
  // Both return the server object's count; the proxy itself goes when its
  // own count does.
  ULONG AddRef() override;
  ULONG Release() override;
  [[nodiscard]] HRESULT GetTypeInfoCount(UINT* count) override;
  [[nodiscard]] HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  [[nodiscard]] HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                                      DISPID* ids) override;
  [[nodiscard]] HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                               UINT* puArgErr) override;

 private:
  ~DispatchProxy() = default;
  // Sends AddRef or Release for the object and returns the server's count.
  ULONG countCall(WireOp op);

  std::shared_ptr<ClientChannel> channel_;
  std::uint32_t objectId_;
  std::atomic<ULONG> localReferences_{1};
};

}  // namespace com_internal
