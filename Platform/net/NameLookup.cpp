/*
 * Resolves host names on detached threads and reports the end to a window. A table under one lock
 * ties the parts together: starting adds an entry, the worker fills it in and posts, and taking
 * the address or cancelling removes it. A worker that finds its entry gone stays silent.
 */
#include "Platform/net/NameLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/core/MessageLoop.h"
#include "Platform/net/SocketErrors.h"

namespace norvane::net {
namespace {

struct Lookup {
  WindowHandle window = 0;
  std::uint32_t message = 0;
  bool ended = false;
  int error = 0;
  std::uint32_t address = 0;
};

// Never destroyed: a worker may still end while the process exits.
std::mutex& g_lock = *new std::mutex;
std::map<LookupHandle, Lookup>& g_lookups = *new std::map<LookupHandle, Lookup>;
LookupHandle g_nextHandle = 0;

void resolve(LookupHandle handle, const std::string& host) {
  std::uint32_t address = 0;
  // Resolved before the lock is taken, so that a slow server holds up no other lookup or cancel.
  const int error = LookUpHostNow(host.c_str(), &address);
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_lookups.find(handle);
  if (it == g_lookups.end()) return;  // cancelled
  it->second.ended = true;
  it->second.error = error;
  it->second.address = address;
  // Posted under the lock, so a cancel cannot fall between the check above and the post.
  PostLocalMessage(it->second.window, it->second.message, static_cast<WParam>(handle),
                   static_cast<LParam>(static_cast<std::uint32_t>(error) << 16));
  // A failed lookup has no address to take, so its entry goes here.
  if (error != 0) g_lookups.erase(it);
}

}  // namespace

int LookUpHostNow(const char* host, std::uint32_t* address) {
  *address = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps an address from being listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host, nullptr, &hints, &found);
  int error = result == 0 ? 0 : SocketErrorFromLookup(result);
  if (result == 0) {
    if (found != nullptr && found->ai_addr != nullptr && found->ai_family == AF_INET) {
      *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    } else {
      error = kErrorNoData;
    }
  }
  if (found != nullptr) ::freeaddrinfo(found);
  return error;
}

LookupHandle StartHostLookup(WindowHandle window, std::uint32_t message, const char* host) {
  LookupHandle handle;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    handle = ++g_nextHandle;
    if (handle == 0) handle = ++g_nextHandle;
    // Entered before the worker starts; a quick worker would otherwise take the missing entry for
    // a cancel.
    g_lookups[handle] = Lookup{window, message};
  }
  try {
    std::thread(resolve, handle, std::string(host != nullptr ? host : "")).detach();
  } catch (...) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_lookups.erase(handle);
    SetLastSocketError(kErrorNoBuffers);
    return 0;
  }
  return handle;
}

bool TakeLookupAddress(LookupHandle handle, std::uint32_t* address) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_lookups.find(handle);
  // An unfinished lookup stays in the table and can be taken later.
  if (it == g_lookups.end() || !it->second.ended) return false;
  const bool ok = it->second.error == 0;
  *address = it->second.address;
  g_lookups.erase(it);
  return ok;
}

// The worker is not interrupted; it ends its query and then finds no entry.
void CancelHostLookup(LookupHandle handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lookups.erase(handle);
}

}  // namespace norvane::net
