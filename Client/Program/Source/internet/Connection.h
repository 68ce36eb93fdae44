#pragma once
// MConnection: the Connection object of macros, a plain TCP line client,
// and the transport of the mail and storage objects, which make their own
// instances and use the internal operations below as well.
//
// Connect looks the host up (IPv4) and connects on a short-lived thread of
// its own ("NameLookup"); afterwards the socket is non-blocking and every
// read and write polls it in slices (20 ms reading, 200 ms writing) with
// WaitOrInterrupt, so that Timeout bounds each step and an interrupted
// macro stops waiting (0x80041206). A step that runs out of time or finds
// the connection closed sets TimedOut; ReadLine then returns the object's
// time-out result (S_OK with no text for a macro's object, 0x80070102 for
// an internal one), ReadBytes always 0x80070102.
//
// REQUIRES: the object is used from the thread that made it (a macro's
// script thread or a storage worker); the look-up thread holds a reference
// of its own. Every read and write holds the object's mutex.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Program/Source/internet/InternetObject.h"
#include "Client/Program/Source/internet/TrafficLog.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/core/Event.h"
#include "Platform/net/AsyncSocket.h"
#include "Platform/net/SecureSocket.h"

namespace norvane {

inline constexpr HRESULT kHresultNotConnected = hresultFrom(0x8004124Bu);
inline constexpr HRESULT kHresultTimeout = hresultFrom(0x80070102u);  // ERROR_TIMEOUT
inline constexpr HRESULT kHresultUntrustedMacro = hresultFrom(0x80041222u);
// The safety level the Scripting member Connection needs.
inline constexpr int kConnectionSafetyLevel = 4;

// Told the byte count of each block a bulk transfer moved.
class TransferProgress {
 public:
  virtual ~TransferProgress() = default;
  virtual void transferred(std::int64_t bytes) = 0;
};
// Takes the blocks receiveToSink reads.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  virtual HRESULT write(int file, const std::uint8_t* bytes, std::uint32_t length) = 0;
};

class MConnection final : public InternetObject<automation::Connection> {
 public:
  // internal: ReadLine's time-out result is 0x80070102 instead of S_OK.
  static MConnection* create(bool internal);

  HRESULT Connect(BSTR address, std::int32_t port) override;
  HRESULT get_Timeout(std::int32_t* value) override;
  HRESULT put_Timeout(std::int32_t value) override;
  HRESULT get_UTF8(VARIANT_BOOL* value) override;
  HRESULT put_UTF8(VARIANT_BOOL value) override;
  HRESULT get_TimedOut(VARIANT_BOOL* value) override;
  HRESULT ReadLine(BSTR* line) override;
  HRESULT WriteLine(BSTR text) override;
  HRESULT ReadBytes(std::int32_t count, BSTR* bytes) override;

  // Internal operations of the other internet objects.
  HRESULT sendBytes(const char* data, std::int64_t length = -1);
  HRESULT sendLine(const char* text);
  // Appends exactly count received bytes to target.
  HRESULT readExact(std::int64_t count, std::string* target);
  // A multi-line reply ended by a line holding "." alone, dot-unstuffed,
  // its lines joined by CR LF, into target (emptied first).
  HRESULT readDotTerminated(std::string* target);
  // Bytes start..end-1 of an open file, 16,384 at a time.
  HRESULT sendFileRange(int file, std::int64_t start, std::int64_t end, TransferProgress* progress);
  // count received bytes, 16,384 at a time, to the sink (unless file is -1).
  HRESULT receiveToSink(int file, std::int64_t count, TransferProgress* progress,
                        TransferSink* sink);

  // Set by the storage requests when a response was read to its end: the
  // next Connect to the same host and port keeps the socket.
  void setReusable(bool reusable) { reusable_ = reusable; }
  // The connect trace lines.
  void setLogging(bool logging) { logging_ = logging; }
  // Where the traffic goes (tests); the process's log otherwise.
  void setTrafficLog(TrafficLog* log) {
    trafficLog_ = log;
    trafficLogSet_ = true;
  }
  bool connected() const { return channel_.socket() != net::kInvalidSocket; }

  // Switches the open connection to TLS (1.2 or 1.3), the server's chain
  // verified against the system's store (or against trustedCertificateFile
  // when it is not empty) and its certificate checked for host. Refused
  // while received bytes are waiting: they came before the switch and must
  // not pass for protected ones. On failure the connection is closed.
  HRESULT startTls(const std::string& host, const std::string& trustedCertificateFile = {});
  bool secure() const { return channel_.mode() == net::QUASISOCKET::kSecure; }
  // True when the peer is this machine (127.0.0.0/8).
  bool peerIsLoopback() const;

  // What Connect and its look-up thread share.
  struct Lookup;

 private:
  explicit MConnection(bool internal);
  ~MConnection() override;

  void closeSocket();
  // Takes the mutex for a read (reading: TimedOut cleared, a time-out
  // answered as the object's time-out result) or a write. *taken tells
  // whether the caller goes on; when not, the result is the answer.
  HRESULT take(bool reading, bool* taken);
  void release();
  HRESULT waitSlice(std::uint32_t start, std::uint32_t slice);
  void dropSkippedLf();
  // The offset of the end of the first line in received_, or -1; *width
  // gets the terminator's length.
  std::int64_t findLineEnd(std::size_t* width);
  // Receives more into received_: 1 when something arrived, 0 at a
  // time-out or closed connection, else the error as an HRESULT (< 0).
  HRESULT receiveMore(std::uint32_t start);
  HRESULT sendLocked(const char* data, std::size_t length);
  void logReceived(const void* bytes, std::size_t length);
  TrafficLog* trafficLog();

  bool logging_ = false;
  bool reusable_ = false;
  HRESULT timeoutResult_;
  std::int32_t timeout_ = -1;
  bool timedOut_ = false;
  bool utf8_ = false;
  std::uint16_t port_ = 0;
  std::string host_;
  platform::Event mutex_{platform::Event::Reset::kAuto, true};
  std::string received_;
  net::QUASISOCKET channel_;
  bool skipLf_ = false;
  TrafficMask mask_;
  TrafficLog* trafficLog_ = nullptr;
  bool trafficLogSet_ = false;
};

// The Scripting member Connection: a new object for the macro, refused
// with 0x80041222 below safety level 4.
HRESULT ScriptingConnection(automation::Connection** result);

}  // namespace norvane
