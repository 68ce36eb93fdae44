#pragma once
// The local link to the engine: LSERVER, the server object of every local
// database of the process, and its connection thread. The engine is started
// through activation, hands the link its shared memory (MemoryCommunication)
// and from then on both sides announce new bytes with window messages: the
// connection thread's hidden window takes 1124 (room or data to send) and
// 1125 (data to read), the server's hidden window on the UI thread takes
// what the thread has read (1225) and the close (1224).
//
// UI thread, except what the connection thread does through the queues.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Client/Program/Source/serverlink/Server.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Thread.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class LServerInThread;

// UI strings of the local link.
inline constexpr std::uint32_t kStringEngineUnreachable =
    IDS_ENGINE_UNREACHABLE;  // the engine cannot be reached
inline constexpr std::uint32_t kStringEngineStopped =
    IDS_ENGINE_STOPPED;  // the engine has stopped working
inline constexpr std::uint32_t kStringConnectingEngine = IDS_ENGINE_CONNECT;
inline constexpr std::uint32_t kStringSigningOnEngine = IDS_ENGINE_SIGNON;

// Whether the program's main frame window still exists, installed by the
// frame at start-up. Without it (or while it answers false, as when the
// program shuts down) a close outside the server window's procedure waits
// for the object to go.
using MainFrameQuery = bool (*)();
void InstallMainFrameQuery(MainFrameQuery query);

// Non-zero while a local link handles one of its window messages, inside
// which it dispatches the replies it received: a reply's callbacks may then
// not start anything that waits on the link.
std::int32_t LinkMessageNesting();

class LSERVER final : public IRServer {
 public:
  // Wait flag bit 0: closeNow runs its own loop.
  static constexpr std::uint32_t kWaitClosing = 0x1;

  // IRServer::openLServer's new object (on the local-server list); null
  // when out of memory.
  static LSERVER* create();
  // The newest local server, or null.
  static LSERVER* firstLocal();
  // True while a reference holds a local server; false once every user has
  // let go (the servers left are closing). UI thread.
  static bool anyReferenced();
  // Dispatches what every local link has handed over and not yet been
  // dispatched; true when anything was. For long operations that pump.
  static bool pumpLinks();
  // At shut-down, once the main loop has ended: dispatches messages until
  // every local server has gone (their goodbyes out and their links
  // closed), while none is referenced any more and for at most timeoutMs.
  // True when none is left.
  static bool finishClosing(std::uint32_t timeoutMs);

  // Creates the server window, starts the connection thread, waits until
  // the engine has been reached or not, and signs on (0x202) or fails
  // with (10061 << 16) | 0x203. The attempt's HRESULT.
  [[nodiscard]] HRESULT open();
  // Closes now (UI thread): the object goes once its window procedure has
  // unwound. Called from inside that procedure, or while the main frame
  // exists, this returns at once; otherwise it dispatches messages until
  // the procedure has unwound and then lets the object go.
  void closeNow();

  const char* name() const override { return "LSERVER"; }
  void close() override;
  void wake() override;
  int securityLevel() const override { return 3; }
  const char* address() const override { return ""; }
  std::size_t linkUrl(char* buffer) const override;
  SimpleWString urlText() const override { return SimpleWString(); }
  SharedText* progressText() override;
  std::uint32_t errorText(BSTR* out) override;
  void notifySend() override;
  bool isConnected() const override { return window_ != 0; }

  // The engine's process once the link is up, else 0 (tools and tests).
  pid_t enginePid() const;
  // Sees every message as the connection thread writes it (chunks as
  // chunks), on that thread; set before open (tests).
  void setWriteObserver(std::function<void(const std::uint8_t*, std::size_t)> observer);

 private:
  friend class LServerInThread;
  explicit LSERVER(std::uint32_t serverId);
  ~LSERVER() override;

  static LResult windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam);
  LResult onWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
  void stopConnection();

  std::uint32_t waitFlags_ = 0;
  LSERVER* nextLocal_ = nullptr;
  std::int32_t windowNesting_ = 0;
  WindowHandle window_ = 0;
  LServerInThread* connection_ = nullptr;
  platform::Thread thread_;
  std::function<void(const std::uint8_t*, std::size_t)> writeObserver_;
};

}  // namespace norvane
