#pragma once
// The remote link: RSERVER, the server object of one remote server (named
// by an address "host" or "host:port", port 3105 unless given), and the one
// process-wide connection thread that owns every remote connection. Each
// connection (RServerInThread) has a hidden socket window on that thread
// which takes the socket's events, looks the host up on a worker, connects,
// reads and writes through QUASISOCKET (plain TCP until the server offers
// TLS in S_HALLO) and hands whole messages to the RSERVER's hidden window on
// the UI thread.
//
// After C_HALLO nothing more is written until sign-on has ended, so that no
// request goes out before the connection is secured (or found to need no
// securing): commands queued early go out, in order, after sign-on.
//
// Settings: [Network] of the private ini file maps a host to the one to
// connect to; per server (registry subkey "Servers\<host>") the values
// "Require Secure Connection" (default 1 unless the connection is to a
// loopback address) and "Trusted Certificate" (a PEM file trusted in place
// of the system's store).
//
// UI thread, except what the connection thread does through the queues.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Program/Source/serverlink/Server.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class RServerInThread;

inline constexpr std::uint16_t kDefaultRemotePort = 3105;
inline constexpr const char* kServerSettingsKey = "Servers";
inline constexpr const char* kRequireSecureSetting = "Require Secure Connection";
inline constexpr const char* kTrustedCertificateSetting = "Trusted Certificate";

// UI strings of the remote link's progress.
inline constexpr std::uint32_t kStringLookingUp = IDS_LOOKING_UP_SERVER;
inline constexpr std::uint32_t kStringSigningOnServer = IDS_SIGNING_ON_SERVER;
inline constexpr std::uint32_t kStringConnectingServer = IDS_CONNECTING_SERVER;
inline constexpr std::uint32_t kStringSecuringServer = IDS_SECURING_SERVER;

// The connection thread, started with the first remote server and left
// running until the process ends.
class RServer {
 public:
  // 0 when it runs (or was started now), else the start's HRESULT.
  [[nodiscard]] static HRESULT start();
  static void postStartConnection(RServerInThread* connection);
  static void postEndConnection(RServerInThread* connection);
};

class RSERVER final : public IRServer {
 public:
  // IRServer::open for a remote address.
  [[nodiscard]] static HRESULT open(IRServer** server, const char* address,
                                    ServerCallbackNode** node, ServerCallback function, void* user);
  // The newest remote server, or null.
  static RSERVER* firstRemote();
  // Dispatches every pending message of every remote server's window;
  // true when any was. For long operations that pump.
  static bool pumpAll();

  // Creates the server window and the connection and starts connecting;
  // 0 or E_OUTOFMEMORY.
  [[nodiscard]] HRESULT connect(const char* address);

  const char* name() const override { return "RSERVER"; }
  void close() override;
  void wake() override;
  int securityLevel() const override;
  void tlsFinished(const std::uint8_t** data, std::size_t* length) const override;
  int startSecure() override;
  const char* address() const override { return address_ != nullptr ? address_ : ""; }
  std::size_t linkUrl(char* buffer) const override;
  SimpleWString urlText() const override;
  SharedText* progressText() override;
  std::uint32_t errorText(BSTR* out) override;
  void notifySend() override;
  bool isConnected() const override;
  std::uint32_t helloLevel() const override;
  bool requiresSecureConnection() const override;

  // The host and port the address named (blanks as "_", the port cut off).
  const char* host() const { return host_ != nullptr ? host_ : ""; }
  std::uint16_t port() const { return port_; }

 private:
  explicit RSERVER(std::uint32_t serverId);
  ~RSERVER() override;

  static LResult windowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam);
  LResult onWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
  // Lets the connection write everything once sign-on has ended.
  void openWritesWhenSignedOn();

  char* address_ = nullptr;
  RSERVER* nextRemote_ = nullptr;
  std::int32_t windowNesting_ = 0;
  char* host_ = nullptr;
  std::uint16_t port_ = kDefaultRemotePort;
  RServerInThread* connection_ = nullptr;
  WindowHandle window_ = 0;
  bool writesOpened_ = false;
};

// The host and port of an address text: blanks become "_"; a ":" cuts the
// host, and a port text shorter than 9 characters gives the port (atoi),
// else the port stays 3105.
std::string SplitRemoteAddress(const char* address, std::uint16_t* port);

}  // namespace norvane
