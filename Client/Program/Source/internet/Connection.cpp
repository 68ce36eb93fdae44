/*
 * Implements a scriptable TCP connection with line, byte-count and file transfers and an optional
 * switch to TLS. Connect hands name look-up and the blocking connect to a detached thread and
 * waits for it with a limit; after that the socket is non-blocking, and transfers alternate
 * between trying the channel and short interruptible waits. Each transfer first takes mutex_
 * through take() and gives it back through release(). Received bytes that a line read did not use
 * stay in received_, which later reads drain before they turn to the socket. The flag skipLf_
 * carries a CR LF pair split between two receives across calls.
 */
#include "Client/Program/Source/internet/Connection.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/serverlink/WinsockErrors.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/Thread.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/net/NameLookup.h"
#include "Platform/net/SocketErrors.h"

namespace norvane {

namespace {

ClassTypeInfo g_connectionTypeInfo{automation::IID_Connection};

constexpr int kTextUtf8 = 0;
constexpr int kTextWindows1252 = 3;
constexpr std::size_t kLineChunk = 1000;
constexpr std::size_t kTransferBlock = 16384;
// How long a transfer waits before it tries the channel again, in milliseconds. A timeout or a
// cancellation is noticed between these waits.
constexpr std::uint32_t kReadSliceMs = 20;
constexpr std::uint32_t kWriteSliceMs = 200;

std::uint32_t WaitLimit(std::int32_t timeout) {
  return timeout < 0 ? platform::kInfinite : static_cast<std::uint32_t>(timeout);
}

BSTR AllocUtf16(const char16_t* units, std::size_t count) {
  return SysAllocStringLen(units, static_cast<UINT>(count));
}

}  // namespace

// What the look-up thread and Connect share. The thread owns the socket
// until it has finished; a Connect that gave up marks the look-up
// abandoned, and the thread then closes the socket itself, so that no
// descriptor is closed while another thread still uses its number.
struct MConnection::Lookup {
  // Guards finished, abandoned and the handover of the socket. The host, port and logging fields
  // are set before the thread starts and are not changed afterwards.
  std::mutex lock;
  bool finished = false;
  bool abandoned = false;
  net::Socket socket = net::kInvalidSocket;
  std::string host;
  std::uint16_t port = 0;
  bool logging = false;
  int connectError = 0;
  platform::Event done{platform::Event::Reset::kManual};
};

namespace {

void ConnectTrace(bool logging, const char* format, const std::string& host, int port) {
  if (logging) TraceLog(1, 0, format, host.c_str(), port);
}

// Takes the shared pointer so that the Lookup, with its lock and event, lives until both sides are
// done with it, even if Connect has long returned.
void NameLookup(const std::shared_ptr<MConnection::Lookup>& lookup) {
  platform::SetCurrentThreadName("NameLookup");
  std::uint32_t address = 0;
  int error = 0;
  // A dotted IPv4 address needs no look-up, so a name query is made only when parsing fails.
  if (!net::ParseIpv4(lookup->host.c_str(), &address)) {
    error = net::LookUpHostNow(lookup->host.c_str(), &address);
  }
  if (error == 0) {
    ConnectTrace(lookup->logging, "Connecting to %s:%d", lookup->host, lookup->port);
    if (net::ConnectSocket(lookup->socket, address, lookup->port) == 0) {
      ConnectTrace(lookup->logging, "Connected to %s:%d", lookup->host, lookup->port);
      // The connect itself runs in blocking mode. The transfer loops rely on the would-block error
      // to get control back, so a socket that cannot be made non-blocking counts as a failed
      // connection.
      if (net::SetSocketBlocking(lookup->socket, false) != 0) error = net::LastSocketError();
    } else {
      // Read at once, before the tracing below can make calls that replace the last error.
      error = net::LastSocketError();
      if (lookup->logging) {
        BSTR text = WinsockErrorText(error, nullptr);
        const std::string reason = Utf16ToUtf8(text != nullptr ? text : u"");
        TraceLog(1, 0, "Connection to %s:%d failed (%d = %s)", lookup->host.c_str(), lookup->port,
                 error, reason.c_str());
        SysFreeString(text);
      }
    }
  }
  // finished is set and abandoned is tested under one lock, so either Connect sees the result and
  // takes the socket, or this thread sees that it was given up and closes it, never both.
  std::lock_guard<std::mutex> guard(lookup->lock);
  lookup->connectError = error;
  lookup->finished = true;
  if (lookup->abandoned) {
    net::CloseSocket(lookup->socket);
    lookup->socket = net::kInvalidSocket;
  }
  lookup->done.set();
}

}  // namespace

// Returns null when memory runs out instead of throwing; ScriptingConnection turns that into
// E_OUTOFMEMORY.
MConnection* MConnection::create(bool internal) { return new (std::nothrow) MConnection(internal); }

// An internal connection gets a timed-out ReadLine as an error. A scripted one gets S_OK and has
// to look at TimedOut.
MConnection::MConnection(bool internal)
    : InternetObject(g_connectionTypeInfo), timeoutResult_(internal ? kHresultTimeout : S_OK) {}

MConnection::~MConnection() { closeSocket(); }

void MConnection::closeSocket() {
  if (connected()) {
    net::ShutdownBoth(channel_.socket());
    channel_.close();
    channel_.init();
  }
  // Cleared even without a connection, so bytes or a pending LF from one peer cannot show up in
  // the data of the next.
  received_.clear();
  skipLf_ = false;
}

HRESULT MConnection::Connect(BSTR address, std::int32_t port) {
  timedOut_ = false;
  const std::string host =
      Utf16ToAnsiText(address != nullptr ? std::u16string_view(address) : std::u16string_view());
  // Keeps the low 16 bits of the port: 65616 becomes 80. Both the reuse test and the new
  // connection work with this value.
  const auto wirePort = static_cast<std::uint16_t>(port);
  // reusable_ is good for one Connect. Whether or not host and port match, it is cleared here, and
  // a mismatch closes the old connection and opens a new one.
  if (reusable_ && wirePort == port_ && EqualsIgnoringAsciiCase(host, host_) && connected()) {
    reusable_ = false;
    if (logging_) TraceLog(1, 0, "Connect(%s:%d) - connection reused.", host.c_str(), port);
    return S_OK;
  }
  reusable_ = false;
  closeSocket();

  net::Socket socket = net::OpenStreamSocket();
  if (socket == net::kInvalidSocket) return HresultFromWin32(net::LastSocketError());
  // Stored before the connection exists. A failed attempt cannot be reused under this name,
  // because the test above also needs connected().
  host_ = host;
  port_ = wirePort;
  if (net::SetNoDelay(socket) != 0 || net::BindAnyAddress(socket) != 0 ||
      net::SetSocketBlocking(socket, true) != 0) {
    const int error = net::LastSocketError();
    net::CloseSocket(socket);
    return HresultFromWin32(error);
  }

  auto lookup = std::make_shared<Lookup>();
  lookup->socket = socket;
  lookup->host = host;
  lookup->port = wirePort;
  lookup->logging = logging_;
  // std::thread throws when no thread can be started. Nobody else has the socket at that point, so
  // it is closed here.
  try {
    std::thread(NameLookup, lookup).detach();
  } catch (const std::system_error& error) {
    net::CloseSocket(socket);
    return HresultFromWin32(error.code().value());
  }

  // The one limit covers name look-up and connect together.
  const HRESULT waited = WaitOrInterrupt(&lookup->done, WaitLimit(timeout_));
  std::lock_guard<std::mutex> guard(lookup->lock);
  // The wait may end just before the thread finishes. finished, read under the lock, settles it:
  // if it is still false, the socket is left to the thread, otherwise this side must use or close
  // it.
  if (waited != 0 && !lookup->finished) {
    // The thread runs on and closes the socket when it ends.
    lookup->abandoned = true;
    return waited == kWaitTimedOut ? kHresultTimeout : waited;
  }
  if (waited < 0 && waited != kHresultCancelled) {
    net::CloseSocket(lookup->socket);
    return waited;
  }
  if (waited == kHresultCancelled || lookup->connectError != 0) {
    net::CloseSocket(lookup->socket);
    return waited == kHresultCancelled ? waited : HresultFromWin32(lookup->connectError);
  }
  // The channel takes over the socket here, and closeSocket() closes it from now on.
  channel_.setSocket(lookup->socket);
  return S_OK;
}

HRESULT MConnection::get_Timeout(std::int32_t* value) {
  if (value == nullptr) return E_POINTER;
  *value = timeout_;
  return S_OK;
}

HRESULT MConnection::put_Timeout(std::int32_t value) {
  // Folds all negative values into -1, because waitSlice() recognizes an unlimited wait by exactly
  // that value.
  timeout_ = value < 0 ? -1 : value;
  return S_OK;
}

HRESULT MConnection::get_UTF8(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = utf8_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MConnection::put_UTF8(VARIANT_BOOL value) {
  utf8_ = value != 0;
  return S_OK;
}

HRESULT MConnection::get_TimedOut(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = timedOut_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Waits for sole use of the channel. Callers must test *taken and not the result, since a
// timed-out read on a scripted connection returns S_OK without holding anything. Once *taken is
// true, release() has to follow on every path.
HRESULT MConnection::take(bool reading, bool* taken) {
  *taken = false;
  if (!connected()) return kHresultNotConnected;
  // TimedOut describes the latest read, so a read resets it and a write leaves it alone.
  if (reading) timedOut_ = false;
  const HRESULT waited = WaitOrInterrupt(&mutex_, WaitLimit(timeout_));
  if (waited == kWaitTimedOut) {
    if (!reading) return kHresultTimeout;
    timedOut_ = true;
    return timeoutResult_;
  }
  // A positive result would pass for success with the caller, so it is turned into E_FAIL.
  if (waited != 0) return waited < 0 ? waited : E_FAIL;
  *taken = true;
  return S_OK;
}

void MConnection::release() { mutex_.set(); }

// Waits for one slice, cut to what is left of the timeout counted from start. With a timeout of
// 50, a slice of 20 and 35 ms gone, it waits 15 ms; at 50 ms it returns kHresultTimeout. A timeout
// of 0 ends at the first wait, though data already there is still read, as callers try the channel
// first.
HRESULT MConnection::waitSlice(std::uint32_t start, std::uint32_t slice) {
  if (timeout_ != -1) {
    // The unsigned subtraction stays right when the tick counter wraps: from FFFFFFF0 to 00000010
    // hex is 32 ms.
    const auto remaining =
        static_cast<std::int64_t>(timeout_) - static_cast<std::int32_t>(GetTickCount() - start);
    if (remaining <= 0) return kHresultTimeout;
    slice = static_cast<std::uint32_t>(std::min<std::int64_t>(slice, remaining));
  }
  // Nothing ever sets this event, so the wait ends by time or by interruption. Only a cancellation
  // is passed on; otherwise the caller tries the channel again.
  platform::Event never(platform::Event::Reset::kManual);
  const HRESULT waited = WaitOrInterrupt(&never, slice);
  return waited == kHresultCancelled ? waited : S_OK;
}

void MConnection::dropSkippedLf() {
  // With nothing buffered the flag has to stay, as the LF may still come. The first byte that does
  // arrive settles it, whether it is an LF or not.
  if (!skipLf_ || received_.empty()) return;
  skipLf_ = false;
  if (received_[0] == '\n') received_.erase(0, 1);
}

// Returns the offset of the first CR or LF, or -1 without setting *width. "ab\r\ncd" gives 2 and
// width 2, "ab\n" gives 2 and width 1. For "ab\r" the line is delivered at once with width 1, so
// that the caller need not wait for a byte that may never come.
std::int64_t MConnection::findLineEnd(std::size_t* width) {
  const std::size_t end = received_.find_first_of("\r\n");
  if (end == std::string::npos) return -1;
  *width = 1;
  if (received_[end] == '\r') {
    if (end + 1 < received_.size()) {
      if (received_[end + 1] == '\n') *width = 2;
    } else {
      // The LF of this CR may come with the next data.
      skipLf_ = true;
    }
  }
  return static_cast<std::int64_t>(end);
}

TrafficLog* MConnection::trafficLog() {
  // The separate flag remembers that the check was made, so a null result is kept as well and not
  // asked for again.
  if (!trafficLogSet_) {
    trafficLog_ = TrafficLog::checked();
    trafficLogSet_ = true;
  }
  return trafficLog_;
}

void MConnection::logReceived(const void* bytes, std::size_t length) {
  // Uses the pointer that trafficLog() has cached and does not look it up itself.
  if (trafficLog_ != nullptr && length > 0) trafficLog_->write(bytes, length);
}

// Returns 1 when bytes were added to received_, 0 when the peer closed or time ran out, and a
// failure code otherwise. start comes from the caller, so the limit spans all the receives of one
// line and does not begin anew with each.
HRESULT MConnection::receiveMore(std::uint32_t start) {
  char chunk[kLineChunk];
  for (;;) {
    const long got = channel_.recv(chunk, sizeof chunk);
    if (got > 0) {
      logReceived(chunk, static_cast<std::size_t>(got));
      received_.append(chunk, static_cast<std::size_t>(got));
      return 1;
    }
    if (got == 0) return 0;  // closed: the same as a time-out
    const int error = net::LastSocketError();
    if (error != net::kErrorWouldBlock) return HresultFromWin32(error);
    const HRESULT waited = waitSlice(start, kReadSliceMs);
    if (waited == kHresultTimeout) return 0;
    if (waited != S_OK) return waited;
  }
}

HRESULT MConnection::ReadLine(BSTR* line) {
  if (line == nullptr) return E_POINTER;
  *line = nullptr;
  trafficLog();
  // Taken before the lock is requested, so time spent waiting for another transfer counts against
  // this read.
  const std::uint32_t start = GetTickCount();
  bool taken = false;
  const HRESULT took = take(true, &taken);
  if (!taken) return took;
  HRESULT result = S_OK;
  for (;;) {
    dropSkippedLf();
    std::size_t width = 0;
    const std::int64_t end = findLineEnd(&width);
    if (end >= 0) {
      mask_.received(std::string_view(received_.data(), static_cast<std::size_t>(end)));
      // An empty line leaves *line null with S_OK; a null BSTR stands for the empty string.
      if (end > 0) {
        const char16_t* units = nullptr;
        std::size_t length = static_cast<std::size_t>(end);
        const std::size_t count =
            BytesToUtf16(&units, reinterpret_cast<const std::uint8_t*>(received_.data()), &length,
                         utf8_ ? kTextUtf8 : kTextWindows1252, nullptr);
        *line = AllocUtf16(units, count);
        if (*line == nullptr) result = E_OUTOFMEMORY;
      }
      // Erased after the conversion, which reads from this buffer. The line is consumed even when
      // allocating the result failed.
      received_.erase(0, static_cast<std::size_t>(end) + width);
      break;
    }
    const HRESULT more = receiveMore(start);
    if (more == 1) continue;
    if (more == 0) {
      // Any unfinished line stays in received_, so a later read continues with it.
      timedOut_ = true;
      result = timeoutResult_;
    } else {
      result = more;
    }
    break;
  }
  release();
  return result;
}

// Needs the lock from take(). The timeout starts afresh with each call, so in a file transfer it
// applies to each block and not to the whole file.
HRESULT MConnection::sendLocked(const char* data, std::size_t length) {
  const std::uint32_t start = GetTickCount();
  std::size_t sent = 0;
  HRESULT result = S_OK;
  while (sent < length) {
    const long n = channel_.send(data + sent, length - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // A send of 0 bytes sets no error, so it is treated as a full buffer and tried again after a
    // wait.
    const int error = n < 0 ? net::LastSocketError() : net::kErrorWouldBlock;
    if (error != net::kErrorWouldBlock) {
      result = HresultFromWin32(error);
      break;
    }
    const HRESULT waited = waitSlice(start, kWriteSliceMs);
    if (waited != S_OK) {
      result = waited;
      break;
    }
  }
  // Logs what really went out, even when the send failed partway. maskSent() also runs when there
  // is no log, so mask_ is shown the sent bytes either way.
  TrafficLog* log = trafficLog();
  if (log != nullptr && sent > 0) {
    const std::string masked = mask_.maskSent(std::string_view(data, sent));
    log->write(masked.data(), masked.size());
  } else if (sent > 0) {
    mask_.maskSent(std::string_view(data, sent));
  }
  return result;
}

HRESULT MConnection::sendBytes(const char* data, std::int64_t length) {
  if (data == nullptr) data = "";
  // A negative length means NUL-terminated text, so null data with it sends nothing.
  if (length < 0) length = static_cast<std::int64_t>(std::char_traits<char>::length(data));
  bool taken = false;
  const HRESULT took = take(false, &taken);
  if (!taken) return took;
  const HRESULT result = sendLocked(data, static_cast<std::size_t>(length));
  release();
  return result;
}

HRESULT MConnection::sendLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  // The line end goes into the same send as the text, so no other writer can get in between. The
  // bytes are sent as given, without the conversion that WriteLine makes.
  line += "\r\n";
  return sendBytes(line.data(), static_cast<std::int64_t>(line.size()));
}

HRESULT MConnection::WriteLine(BSTR text) {
  if (!connected()) return kHresultNotConnected;
  const std::uint8_t* bytes = nullptr;
  // SysStringLen gives the stored length of the BSTR, so the text is not measured up to a NUL. A
  // null text sends a bare line end.
  const std::size_t count = text != nullptr
                                ? ConvertFromUtf16(&bytes, text, SysStringLen(text),
                                                   utf8_ ? kTextUtf8 : kTextWindows1252, nullptr)
                                : 0;
  std::string line;
  if (bytes != nullptr) line.assign(reinterpret_cast<const char*>(bytes), count);
  line += "\r\n";
  return sendBytes(line.data(), static_cast<std::int64_t>(line.size()));
}

// Appends to target and does not clear it. For 10 bytes with 4 buffered, 4 come from received_ and
// 6 from the socket. On failure the bytes read so far are in target and are not put back.
HRESULT MConnection::readExact(std::int64_t count, std::string* target) {
  const std::uint32_t start = GetTickCount();
  bool taken = false;
  const HRESULT took = take(true, &taken);
  if (!taken) return took;
  HRESULT result = S_OK;
  dropSkippedLf();
  const std::size_t fromBuffer = static_cast<std::size_t>(
      std::min<std::int64_t>(count, static_cast<std::int64_t>(received_.size())));
  target->append(received_, 0, fromBuffer);
  received_.erase(0, fromBuffer);
  std::int64_t left = count - static_cast<std::int64_t>(fromBuffer);
  char chunk[kTransferBlock];
  while (left > 0) {
    // Never asks for more than is still missing, so bytes that belong to the next read stay in the
    // socket.
    const long got =
        channel_.recv(chunk, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof chunk)));
    if (got > 0) {
      logReceived(chunk, static_cast<std::size_t>(got));
      // The LF of a line that ended on the last byte received before.
      const std::size_t skip = skipLf_ && chunk[0] == '\n' ? 1 : 0;
      skipLf_ = false;
      target->append(chunk + skip, static_cast<std::size_t>(got) - skip);
      // A skipped LF does not count: with 5 bytes left, a chunk of an LF and "abcd" adds 4 bytes
      // and leaves 1 to read.
      left -= got - static_cast<long>(skip);
      continue;
    }
    // The peer closed before the count was reached. This is an error for scripted connections too,
    // since the data is incomplete.
    if (got == 0) {
      timedOut_ = true;
      result = kHresultTimeout;
      break;
    }
    const int error = net::LastSocketError();
    if (error != net::kErrorWouldBlock) {
      result = HresultFromWin32(error);
      break;
    }
    const HRESULT waited = waitSlice(start, kReadSliceMs);
    if (waited != S_OK) {
      timedOut_ = true;
      result = waited;
      break;
    }
  }
  release();
  return result;
}

HRESULT MConnection::ReadBytes(std::int32_t count, BSTR* bytes) {
  if (bytes == nullptr) return E_POINTER;
  *bytes = nullptr;
  if (!connected()) return kHresultNotConnected;
  if (count <= 0) return S_OK;
  std::string read;
  const HRESULT result = readExact(count, &read);
  if (result != S_OK) return result;
  std::u16string widened(read.begin(), read.end());
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Each byte becomes one code unit of the same value, without a code page. The unsigned cast
    // matters where char is signed: E9 would otherwise widen to FFE9 and not 00E9.
    widened[i] = static_cast<char16_t>(static_cast<unsigned char>(read[i]));
  }
  *bytes = AllocUtf16(widened.data(), widened.size());
  return *bytes != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MConnection::readDotTerminated(std::string* target) {
  target->clear();
  const std::uint32_t start = GetTickCount();
  bool taken = false;
  const HRESULT took = take(true, &taken);
  if (!taken) return took;
  HRESULT result = S_OK;
  for (;;) {
    dropSkippedLf();
    std::size_t width = 0;
    const std::int64_t end = findLineEnd(&width);
    if (end >= 0) {
      std::string_view line(received_.data(), static_cast<std::size_t>(end));
      // Tested before the leading dot is removed, so a data line sent as ".." becomes "." and does
      // not end the text. The lines "a", "..b" and "." give "a", CR LF, ".b", with no line end
      // after the last line.
      if (line == ".") {
        received_.erase(0, static_cast<std::size_t>(end) + width);
        break;
      }
      if (!line.empty() && line[0] == '.') line.remove_prefix(1);
      if (!target->empty()) *target += "\r\n";
      target->append(line);
      received_.erase(0, static_cast<std::size_t>(end) + width);
      continue;
    }
    const HRESULT more = receiveMore(start);
    if (more == 1) continue;
    if (more == 0 || more == kHresultTimeout) {
      timedOut_ = true;
      result = kHresultTimeout;
    } else {
      result = more;
    }
    break;
  }
  release();
  return result;
}

// Sends the bytes from start up to but not including end, holding the lock throughout so that no
// other write can fall between blocks. A range of 0 to 40000 goes out as 16384, 16384 and 7232
// bytes when reads are full; a shorter read just moves at by less.
HRESULT MConnection::sendFileRange(int file, std::int64_t start, std::int64_t end,
                                   TransferProgress* progress) {
  bool taken = false;
  const HRESULT took = take(false, &taken);
  if (!taken) return took;
  HRESULT result = S_OK;
  std::string block(kTransferBlock, '\0');
  for (std::int64_t at = start; at < end && result == S_OK;) {
    const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(end - at, kTransferBlock));
    int status = kFileStatusReadError;
    std::uint32_t got = 0;
    if (SeekDescriptor(file, static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at)) {
      got = ReadFileBytes(file, block.data(), want, &status);
    }
    // A file that ends before end is an error, not a shorter transfer, because the caller asked
    // for the exact range.
    if (got == 0) {
      result = HresultFromWin32(status == kFileStatusEndOfFile ? 38 : 30);  // EOF, read fault
      break;
    }
    result = sendLocked(block.data(), static_cast<std::size_t>(got));
    at += got;
    // Counts a block only once it has been sent in full.
    if (result == S_OK && progress != nullptr) progress->transferred(got);
  }
  release();
  return result;
}

HRESULT MConnection::receiveToSink(int file, std::int64_t count, TransferProgress* progress,
                                   TransferSink* sink) {
  if (count == 0) return S_OK;
  if (!connected()) return kHresultNotConnected;
  std::string block;
  for (std::int64_t left = count; left > 0;) {
    // readExact() appends, so without this the sink would get earlier blocks again. The lock is
    // taken anew for each block.
    block.clear();
    const std::int64_t want = std::min<std::int64_t>(left, kTransferBlock);
    const HRESULT read = readExact(want, &block);
    if (read != S_OK) return read;
    // Without a file or a sink the bytes are still read and counted as progress, which keeps the
    // stream in step for what follows.
    if (file != kInvalidFileHandle && sink != nullptr) {
      const HRESULT written = sink->write(file, reinterpret_cast<const std::uint8_t*>(block.data()),
                                          static_cast<std::uint32_t>(block.size()));
      if (FAILED(written)) return written;
    }
    if (progress != nullptr) progress->transferred(want);
    left -= want;
  }
  return S_OK;
}

HRESULT MConnection::startTls(const std::string& host, const std::string& trustedCertificateFile) {
  // Created at the first call and shared by all connections for the life of the process; the
  // language makes this initialization run once even with several threads.
  static ssl_ctx_st* const context = net::CreateTlsClientContext();
  bool taken = false;
  const HRESULT took = take(false, &taken);
  if (!taken) return took;
  const std::uint32_t start = GetTickCount();
  HRESULT result = S_OK;
  // Bytes already buffered came in before encryption and would later be read as if they had come
  // over TLS, so the switch is refused. A pending LF is refused too, because it would land in the
  // middle of the handshake.
  if (!received_.empty() || skipLf_ ||
      channel_.switchToSecureMode(context, net::TlsPeerCheck{host, trustedCertificateFile}, false,
                                  nullptr, nullptr) != 1) {
    result = HresultFromWin32(net::kErrorTlsFailed);
  }
  // The handshake runs inside reads of nothing until the channel is secure.
  while (result == S_OK && !secure()) {
    char none = 0;
    const long got = channel_.recv(&none, 0);
    if (got >= 0 && secure()) break;
    // A read that returns without an error while the channel is still not secure means the
    // handshake cannot go on, so it counts as an aborted connection.
    const int error = got < 0 ? net::LastSocketError() : net::kErrorConnectionAborted;
    if (error != net::kErrorWouldBlock) {
      if (logging_) {
        TraceLog(1, 0, "TLS with %s failed: %s", host.c_str(), net::TlsErrorText(channel_));
      }
      result = HresultFromWin32(error);
      break;
    }
    const HRESULT waited = waitSlice(start, kReadSliceMs);
    if (waited != S_OK) result = waited;
  }
  release();
  // A half-made handshake leaves a stream that neither side can use, and closing it keeps the
  // caller from going on in plain text. The lock is released first.
  if (result != S_OK) closeSocket();
  return result;
}

// False as well when there is no connection or the peer's address cannot be read.
bool MConnection::peerIsLoopback() const {
  std::uint32_t address = 0;
  return connected() && net::PeerAddress(channel_.socket(), &address) &&
         net::IsLoopbackIpv4(address);
}

HRESULT ScriptingConnection(automation::Connection** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // Checked before anything is created, so a macro below the required level gets an error and a
  // null result.
  if (Scripting().currentMacroSafetyLevel() < kConnectionSafetyLevel) return kHresultUntrustedMacro;
  MConnection* connection = MConnection::create(false);
  if (connection == nullptr) return E_OUTOFMEMORY;
  *result = connection;
  return S_OK;
}

}  // namespace norvane
