/*
 * Sends mail over SMTP for macros, holding one server session for as long as the object lives.
 * ScriptingEmailSender settles server, sender and login, and create then runs the whole opening
 * dialogue: connect, greeting, EHLO, TLS, login and MAIL FROM. Recipients are offered to the
 * server as they are added, and Send transmits the message and ends that transaction; the next use
 * opens another on the same connection. Commands and replies go in lockstep, and the text of the
 * last reply is kept both for the macro and for error messages. The message's fields and
 * attachments outlast a send, while its address lists do not.
 */
#include "Client/Program/Source/internet/EmailSender.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Client/Program/Source/internet/HtmlToText.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/WebEncoding.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/com/VariantTime.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/net/AsyncSocket.h"

namespace norvane {

namespace {

ClassTypeInfo g_emailSenderTypeInfo{automation::IID_EmailSender};
// While this is null, a server given as a mail domain is contacted under the domain's own name.
MailExchangerLookup g_exchangerLookup = nullptr;

constexpr std::uint32_t kSmtpTrace = 0x2000000;
// Applies to each line of a reply, as readReply sets it before reading.
constexpr std::int32_t kReplyTimeoutMs = 60000;
constexpr std::uint16_t kSmtpsPort = 465;
constexpr std::uint32_t kAuthPlain = 1;
constexpr std::uint32_t kAuthLogin = 2;
constexpr std::uint32_t kAuthCramMd5 = 4;
// This flag and the next are added to the recipient kind in the same options value, so
// AddRecipient masks both out before it looks at the kind.
constexpr std::int32_t kNoSplit = 0x10;
constexpr std::int32_t kAllowNoAddress = 0x20;
constexpr std::int32_t kToList = 2;
constexpr std::int32_t kTooManyRecipients = 452;
constexpr const char16_t* kNoEncryptionText =
    u"The mail server offered no encryption, so the password was not sent to it.";

// Takes the length from the BSTR itself, so embedded null characters survive and a null BSTR
// counts as empty text.
std::u16string Text(BSTR value) {
  return value != nullptr ? std::u16string(value, SysStringLen(value)) : std::u16string();
}

// Empty text is handed out as a null BSTR, which is valid. A null result therefore means lack of
// memory just when there was text to copy.
HRESULT CopyOut(const std::u16string& text, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return text.empty() || *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The lines of a message to the connection, gathered into sends of up to
// 16 KiB.
class ConnectionMailWriter : public MailWriter {
 public:
  explicit ConnectionMailWriter(MConnection* connection) : connection_(connection) {}
  HRESULT line(std::string_view text) override {
    pending_ += text;
    pending_ += "\r\n";
    return flushWhenFull();
  }
  HRESULT bytes(std::string_view data) override {
    pending_ += data;
    return flushWhenFull();
  }
  // Must be called after the last line, since whatever stays below the limit is not sent
  // otherwise. The buffer is emptied even when the send fails, so the same bytes are not sent
  // twice.
  HRESULT flush() {
    if (pending_.empty()) return S_OK;
    const HRESULT hr =
        connection_->sendBytes(pending_.data(), static_cast<std::int64_t>(pending_.size()));
    pending_.clear();
    return hr;
  }

 private:
  // The size is tested after the data was added, so a send can exceed the limit: 16,000 pending
  // bytes and a piece of 1,000 go out together as 17,000.
  HRESULT flushWhenFull() { return pending_.size() >= 16384 ? flush() : S_OK; }
  MConnection* connection_;
  std::string pending_;
};

// The type of a file by its extension: the "Content Type" of its class,
// else the system's table of media types, else application/octet-stream.
std::u16string MimeTypeOf(const std::u16string& fileName) {
  const std::size_t dot = fileName.rfind(u'.');
  std::string extension;
  if (dot != std::u16string::npos) {
    for (char16_t c : fileName.substr(dot + 1)) {
      // Lowers ASCII letters so that "PDF" matches the "pdf" of the media type table. The registry
      // look-up below uses the extension as it was written.
      extension += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
  }
  if (!extension.empty()) {
    // The program's own registration of the extension first.
    const SimpleWString registered = ReadRegistryTextW(
        registry::kClassesRoot, ("." + Utf16ToAnsiText(fileName.substr(dot + 1))).c_str(),
        "Content Type");
    // An empty registration counts as none and falls through to the table.
    if (registered.text() != nullptr && registered.text()[0] != 0) return registered.text();
    std::ifstream types("/etc/mime.types");
    std::string line;
    while (std::getline(types, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string type;
      std::string word;
      // The first word of a line is the type and the others are its extensions. A type listed
      // without extensions matches nothing.
      words >> type;
      while (words >> word) {
        if (word == extension) return Utf8ToUtf16(type);
      }
    }
  }
  return u"application/octet-stream";
}

}  // namespace

// Cuts a port off the server text and returns it, with 25 as the default. "mail:465" becomes
// "mail" and 465, and "mail:" becomes "mail" and 25. In "mail:x" the part after the colon is no
// number, so the text stays whole and the port is 25.
std::uint16_t SplitServerPort(std::string* server) {
  const std::size_t colon = server->rfind(':');
  if (colon == std::string::npos) return 25;
  const std::string digits = server->substr(colon + 1);
  for (char c : digits) {
    if (c < '0' || c > '9') return 25;
  }
  server->resize(colon);
  return digits.empty() ? 25
                        : static_cast<std::uint16_t>(std::strtoul(digits.c_str(), nullptr, 10));
}

void SetMailExchangerLookup(MailExchangerLookup lookup) { g_exchangerLookup = lookup; }

// Takes one address from a comma-separated list and leaves the cursor behind its comma, or at the
// end of the text, so that repeated calls walk the list. From "Desk <box>, other" it returns "box"
// and the cursor stands before " other". Comments in parentheses are dropped, and quoted parts
// keep their quotes. An empty result means that no address was found at this place.
std::string ParseMailAddress(const char** cursor) {
  std::string address;
  const char* at = *cursor;
  enum { kPlain, kQuoted, kComment, kAngle, kDone } state = kPlain;
  for (; *at != 0; ++at) {
    const char c = *at;
    // The result is put into an SMTP command line, where a line break would end the command and
    // begin another one.
    if (c == '\r' || c == '\n') continue;
    // After the closing angle bracket nothing belongs to the address any more, so the rest is
    // skipped up to the comma.
    if (state == kDone) {
      if (c == ',') {
        ++at;
        break;
      }
      continue;
    }
    if (c == '\\' && state != kComment) {
      // The escaped character is taken literally, so "\\," does not end the address. Line breaks
      // are excepted for the reason above, and a backslash at the very end is dropped.
      if (at[1] != 0 && at[1] != '\r' && at[1] != '\n') address += *++at;
      continue;
    }
    if (state == kComment) {
      // Steps over an escaped character, so that an escaped parenthesis does not end the comment.
      if (c == '\\' && at[1] != 0) ++at;
      if (c == ')') state = kPlain;
      continue;
    }
    // Inside quotes, commas, parentheses and angle brackets are plain text.
    if (state == kQuoted) {
      address += c;
      if (c == '"') state = kPlain;
      continue;
    }
    if (state == kAngle) {
      if (c == '>') {
        state = kDone;
      } else {
        address += c;
      }
      continue;
    }
    if (c == ',') {
      ++at;
      break;
    }
    if (c == '(') {
      state = kComment;
    } else if (c == '<') {
      // What was gathered up to here was the display name.
      address.clear();
      state = kAngle;
    } else {
      address += c;
      if (c == '"') state = kQuoted;
    }
  }
  *cursor = at;
  // The text around the address: spaces at its ends are no part of it.
  const std::size_t first = address.find_first_not_of(' ');
  // Text made up of spaces alone becomes empty, which callers treat as no address.
  address = first == std::string::npos ? std::string() : address.substr(first);
  while (!address.empty() && address.back() == ' ') address.pop_back();
  // Accepts an address copied from a link; the comparison ignores case.
  if (address.size() >= 7 && strncasecmp(address.c_str(), "mailto:", 7) == 0) address.erase(0, 7);
  return address;
}

// The message starts with the local time of creation as its date, which put_Date can replace.
MEmailSender::MEmailSender(const EmailSenderSetup& setup)
    : InternetObject(g_emailSenderTypeInfo), setup_(setup) {
  message_.fromText = setup.fromText;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  SystemTimeToVariantTime(&now, &message_.date);
}

MEmailSender::~MEmailSender() {
  // The farewell is sent without waiting for an answer, and its result is ignored, as there is no
  // caller left to tell.
  if (connection_ && connection_->connected()) {
    TraceLog(kSmtpTrace, 0, "%s", "QUIT");
    (void)connection_->sendLine("QUIT");
  }
  RemoveAttachments();
  // The password is held only as long as the object.
  WipeKeyBytes(setup_.password.data(), static_cast<std::int64_t>(setup_.password.size()));
}

// Builds the object in two steps, because opening the session can fail and a constructor returns
// no result. On failure the new object is released and the caller's pointer stays null, so a
// sender that is handed out has a session opened with the server.
HRESULT MEmailSender::create(const EmailSenderSetup& setup, MEmailSender** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  auto* sender = new (std::nothrow) MEmailSender(setup);
  if (sender == nullptr) return E_OUTOFMEMORY;
  // An internal connection reports a time-out in ReadLine as an error. With a macro's kind, a
  // silent server would look like an empty reply.
  sender->connection_ = Ref<MConnection>::adopt(MConnection::create(true));
  if (!sender->connection_) {
    sender->Release();
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = sender->open();
  if (FAILED(hr)) {
    sender->Release();
    return hr;
  }
  *result = sender;
  return S_OK;
}

HRESULT MEmailSender::connectTo(const std::string& host) {
  TraceLog(kSmtpTrace, 0, "Connecting to port %u on server %s", port_, host.c_str());
  ScopedBstr address(SysAllocString(AnsiToUtf16Text(host).c_str()));
  HRESULT hr = connection_->Connect(address.get(), port_);
  if (hr == S_OK) {
    // Kept for the later STARTTLS, where the certificate is checked against the name that was
    // really connected to, which may be a mail exchanger and not the configured server.
    connectedHost_ = host;
    // On this port the server expects TLS from the first byte, so the switch comes before the
    // greeting is read. The time-out is set here because readReply has not run yet.
    if (port_ == kSmtpsPort) {
      connection_->put_Timeout(kReplyTimeoutMs);
      hr = connection_->startTls(host, setup_.trustedCertificateFile);
    }
  }
  return hr;
}

// Runs the opening dialogue in the order SMTP needs, each step only if the one before gave S_OK.
// The port is split off first, so it applies to every exchanger tried: "@domain:2525" uses 2525
// for all of them.
HRESULT MEmailSender::open() {
  server_ = setup_.server;
  port_ = SplitServerPort(&server_);
  bool connected = false;
  const std::size_t at = server_.find('@');
  // A server with an "@" names a mail domain and not a host. Its exchangers are tried in the order
  // the look-up returns them until one connects; if none does, the domain itself is used. A user
  // name cannot be combined with this form.
  if (at != std::string::npos) {
    if (!setup_.userName.empty()) return E_INVALIDARG;
    const std::string domain = server_.substr(at + 1);
    if (g_exchangerLookup != nullptr) {
      for (const std::string& host : g_exchangerLookup(domain)) {
        if (connectTo(host) == S_OK) {
          connected = true;
          break;
        }
      }
    }
    if (!connected) server_ = domain;
  }
  HRESULT hr = connected ? S_OK : connectTo(server_);
  // The server speaks first: its greeting must be read before any command is sent, or every later
  // reply would be matched to the wrong command.
  if (hr == S_OK) hr = readReply(true);
  if (hr == S_OK) hr = hello();
  if (hr == S_OK) hr = secureLink();
  if (hr == S_OK) hr = authenticate();
  if (hr == S_OK) hr = openTransaction();
  return hr;
}

HRESULT MEmailSender::command(const std::string& text) {
  TraceLog(kSmtpTrace, 0, "%s", text.c_str());
  return connection_->sendLine(text.c_str());
}

// Collects a whole reply into lastResponse_, its lines joined by CR LF, and derives the number
// from its first line. With check set, 400 to 599 become an error carrying the server's text.
// Without it the caller judges the code, as offerRecipients must do to recognise 452.
HRESULT MEmailSender::readReply(bool check, int* code) {
  connection_->put_Timeout(kReplyTimeoutMs);
  lastResponse_.clear();
  for (;;) {
    ScopedBstr line;
    const HRESULT hr = connection_->ReadLine(line.put());
    if (hr != S_OK) return hr;
    const std::u16string text = Text(line.get());
    TraceLog(kSmtpTrace, 0, "%s", Utf16ToUtf8(text).c_str());
    if (!lastResponse_.empty()) lastResponse_ += u"\r\n";
    lastResponse_ += text;
    // A hyphen after the number announces another line: "250-SIZE" goes on, while "250 OK" or a
    // bare "250" is the last.
    if (text.size() <= 3 || text[3] != u'-') break;
  }
  int number = 0;
  // Reads three digits at most and stops at the first other character, so the number is 0 when the
  // reply starts with no digit.
  for (std::size_t i = 0; i < 3 && i < lastResponse_.size(); ++i) {
    const char16_t c = lastResponse_[i];
    if (c < u'0' || c > u'9') break;
    number = number * 10 + (c - u'0');
  }
  if (code != nullptr) *code = number;
  if (check && number >= 400 && number <= 599) {
    return SetInternetError(kHresultServerRefused, lastResponse_.c_str());
  }
  return S_OK;
}

// Introduces the client and reads what the server offers. A server that refuses EHLO is greeted
// with the older HELO. Other failures, such as a time-out, are returned without that second
// attempt.
HRESULT MEmailSender::hello() {
  std::string name = net::LocalHostName();
  if (name.empty()) name = "Norvane";
  HRESULT hr = command("EHLO " + name);
  if (hr == S_OK) hr = readReply(true);
  if (hr == kHresultServerRefused) {
    hr = command("HELO " + name);
    if (hr == S_OK) hr = readReply(true);
  }
  if (hr != S_OK) return hr;
  // What the reply's lines offer: "250-AUTH PLAIN LOGIN", "250-STARTTLS".
  authMethods_ = 0;
  startTlsOffered_ = false;
  std::size_t start = 0;
  while (start <= lastResponse_.size()) {
    std::size_t end = lastResponse_.find(u"\r\n", start);
    if (end == std::u16string::npos) end = lastResponse_.size();
    const std::u16string line = lastResponse_.substr(start, end - start);
    // The keyword starts at index 4, behind "250-" or "250 ", so the line needs at least 4 + 8 =
    // 12 characters.
    if (line.size() >= 12 && line.compare(4, 8, u"STARTTLS") == 0) startTlsOffered_ = true;
    // Index 9 is where the list begins: four characters of prefix, four of "AUTH" and one
    // separator. That separator is not examined, so "250-AUTH=LOGIN" is understood too.
    if (line.size() >= 8 && line.compare(4, 4, u"AUTH") == 0 && line.size() > 9) {
      std::string words = Utf16ToAnsiText(line.substr(9));
      std::istringstream list(words);
      std::string word;
      while (list >> word) {
        if (word.rfind("PLAIN", 0) == 0) authMethods_ |= kAuthPlain;
        if (word.rfind("LOGIN", 0) == 0) authMethods_ |= kAuthLogin;
        if (word.rfind("CRAM-MD5", 0) == 0) authMethods_ |= kAuthCramMd5;
      }
    }
    // For the last line end is the length of the text, so start moves past it and the loop ends.
    start = end + 2;
  }
  return S_OK;
}

// Changes to TLS when the server offers it and the link is not secure already, as it is on port
// 465. Without the offer the session goes on unencrypted, and authenticate then decides whether
// the password may be sent.
HRESULT MEmailSender::secureLink() {
  if (connection_->secure() || !startTlsOffered_) return S_OK;
  HRESULT hr = command("STARTTLS");
  if (hr == S_OK) hr = readReply(true);
  if (hr == S_OK) hr = connection_->startTls(connectedHost_, setup_.trustedCertificateFile);
  // The server's offers before the switch count for nothing.
  if (hr == S_OK) hr = hello();
  return hr;
}

// Logs in with PLAIN if offered, else with LOGIN. Without a user name, or when neither method is
// offered, the session goes on with no login. The trace lines show asterisks in place of the
// credentials.
HRESULT MEmailSender::authenticate() {
  if (setup_.userName.empty()) return S_OK;
  if ((authMethods_ & (kAuthPlain | kAuthLogin)) == 0) return S_OK;
  // The password needs TLS, a server on this machine, or the user's explicit permission. This test
  // must stay ahead of both methods, as each of them sends the password in mere Base64.
  if (!connection_->secure() && !connection_->peerIsLoopback() && !setup_.allowUnencryptedLogin) {
    return SetInternetError(kHresultServerRefused, kNoEncryptionText);
  }
  HRESULT hr = S_OK;
  if ((authMethods_ & kAuthPlain) != 0) {
    // PLAIN carries a null byte, the user name, another null byte and the password. User "u" with
    // password "p" gives four bytes, encoded as "AHUAcA==". The null bytes are added as single
    // characters because a string literal would end at them.
    std::string plain(1, '\0');
    plain += setup_.userName;
    plain += '\0';
    plain += setup_.password;
    const SimpleString encoded =
        Base64Encode(plain.data(), static_cast<std::int64_t>(plain.size()));
    WipeKeyBytes(plain.data(), static_cast<std::int64_t>(plain.size()));
    TraceLog(kSmtpTrace, 0, "%s", "AUTH PLAIN ********");
    hr = connection_->sendLine((std::string("AUTH PLAIN ") + encoded.c_str()).c_str());
    return hr == S_OK ? readReply(true) : hr;
  }
  const SimpleString user =
      Base64Encode(setup_.userName.data(), static_cast<std::int64_t>(setup_.userName.size()));
  TraceLog(kSmtpTrace, 0, "%s", "AUTH LOGIN ********");
  hr = connection_->sendLine((std::string("AUTH LOGIN ") + user.c_str()).c_str());
  int code = 0;
  if (hr == S_OK) hr = readReply(true, &code);
  // 334 is the server's request for the next part, here the password. After any other accepted
  // reply nothing more is sent.
  if (hr == S_OK && code == 334) {
    const SimpleString password =
        Base64Encode(setup_.password.data(), static_cast<std::int64_t>(setup_.password.size()));
    TraceLog(kSmtpTrace, 0, "%s", "********");
    hr = connection_->sendLine(password.c_str());
    if (hr == S_OK) hr = readReply(true);
  }
  return hr;
}

// RSET first clears whatever an earlier, unfinished transaction left on the server. The flag is
// set only once MAIL FROM has been accepted, so after a failure the next call starts over from
// here.
HRESULT MEmailSender::openTransaction() {
  HRESULT hr = command("RSET");
  if (hr == S_OK) hr = readReply(true);
  if (hr != S_OK) return hr;
  const std::string from = Utf16ToAnsiText(message_.fromText);
  const char* cursor = from.c_str();
  const std::string address = ParseMailAddress(&cursor);
  if (address.empty()) return E_INVALIDARG;
  hr = command("MAIL FROM:<" + address + ">");
  if (hr == S_OK) hr = readReply(true);
  if (hr == S_OK) transactionOpen_ = true;
  return hr;
}

// Offers every address of a comma-separated list and stops at the first one refused. A refusal is
// no error: the result is S_OK with accepted false, and lastResponse_ holds the reason. Addresses
// accepted before it remain recipients of the open transaction.
HRESULT MEmailSender::offerRecipients(const std::string& text, std::int32_t options,
                                      bool* accepted) {
  *accepted = false;
  HRESULT hr = transactionOpen_ ? S_OK : openTransaction();
  if (hr != S_OK) return hr;
  const char* cursor = text.c_str();
  std::string address = ParseMailAddress(&cursor);
  if (address.empty()) {
    // A text without any address is an error unless the caller allowed it, in which case it counts
    // as accepted and nothing is sent.
    if ((options & kAllowNoAddress) == 0) return E_INVALIDARG;
    *accepted = true;
    return S_OK;
  }
  bool all = true;
  for (;;) {
    bool firstTry = true;
    for (;;) {
      hr = command("RCPT TO:<" + address + ">");
      int code = 0;
      if (hr == S_OK) hr = readReply(false, &code);
      if (hr != S_OK) return hr;
      // Splitting is tried once for each address. If the fresh transaction answers 452 again,
      // firstTry is false and the address counts as refused, which keeps this loop from running
      // forever.
      if (code == kTooManyRecipients && firstTry && (options & kNoSplit) == 0) {
        // The message so far goes to those accepted so far; this address
        // opens the next transaction.
        firstTry = false;
        hr = sendMessage();
        if (hr == S_OK) hr = openTransaction();
        if (hr != S_OK) return hr;
        continue;
      }
      if (code >= 400 && code <= 599) all = false;
      break;
    }
    if (!all || *cursor == 0) break;
    address = ParseMailAddress(&cursor);
    // A trailing comma leaves an empty address, which ends the list without an error.
    if (address.empty()) break;
  }
  *accepted = all;
  return S_OK;
}

HRESULT MEmailSender::AddRecipient(BSTR address, std::int32_t options, VARIANT_BOOL* accepted) {
  if (accepted == nullptr) return E_POINTER;
  *accepted = VARIANT_FALSE;
  const std::u16string text = Text(address);
  bool ok = false;
  const HRESULT hr = offerRecipients(Utf16ToAnsiText(text), options, &ok);
  if (hr != S_OK) return hr;
  if (ok) {
    *accepted = VARIANT_TRUE;
    // With the two flags removed the kind remains: 0x22 gives 2, the To list. Any other non-zero
    // kind goes to the Cc list, and 0 enters neither, so the recipient gets the mail without being
    // listed.
    const std::int32_t kind = options & ~(kNoSplit | kAllowNoAddress);
    if (kind == kToList) {
      AddToAddressList(&message_.toList, text);
    } else if (kind != 0) {
      AddToAddressList(&message_.ccList, text);
    }
  }
  return S_OK;
}

HRESULT MEmailSender::sendMessage() {
  HRESULT hr = transactionOpen_ ? S_OK : openTransaction();
  if (hr != S_OK) return hr;
  // The copy is needed because Reset empties the address lists on the next line. It also copies
  // the attachments' descriptors, but message_ goes on owning them, so they are not closed here.
  MailMessage message = message_;
  // Done before DATA, so that after a failure at any later step the transaction counts as closed
  // and the next use begins a new one.
  Reset(0);
  hr = command("DATA");
  if (hr == S_OK) hr = readReply(true);
  if (hr != S_OK) return hr;
  ConnectionMailWriter writer(connection_.get());
  hr = WriteMailMessage(message, GetTimeZoneOffsetMinutes(), &writer);
  // The buffered rest must go out before the final dot, because command writes to the connection
  // directly and would overtake it.
  if (hr == S_OK) hr = writer.flush();
  // A line holding a dot alone ends the message; the reply to it tells whether the server took the
  // mail.
  if (hr == S_OK) hr = command(".");
  if (hr == S_OK) hr = readReply(true);
  return hr;
}

// Adds the given address, if any, as a To recipient and sends the message. With an empty address
// it goes to the recipients added before. When signalErrors is false a failure shows only as sent
// being false.
HRESULT MEmailSender::Send(BSTR address, VARIANT_BOOL signalErrors, VARIANT_BOOL* sent) {
  if (sent == nullptr) return E_POINTER;
  *sent = VARIANT_FALSE;
  HRESULT hr = transactionOpen_ ? S_OK : openTransaction();
  const std::u16string text = Text(address);
  if (hr == S_OK && !text.empty()) {
    VARIANT_BOOL accepted = VARIANT_FALSE;
    hr = AddRecipient(address, kToList, &accepted);
    // AddRecipient reports a refusal without an error, so it is turned into one here, with the
    // server's own words.
    if (hr == S_OK && accepted == VARIANT_FALSE) {
      hr = SetInternetError(kHresultServerRefused, lastResponse_.c_str());
    }
  }
  if (hr == S_OK) hr = sendMessage();
  if (hr == S_OK) {
    *sent = VARIANT_TRUE;
    return S_OK;
  }
  if (signalErrors != VARIANT_FALSE) return hr;
  // Clears the error text recorded for this thread, so that it does not turn up with a later,
  // unrelated error.
  SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT MEmailSender::put_Subject(BSTR value) {
  message_.subject = Text(value);
  return S_OK;
}
HRESULT MEmailSender::get_Subject(BSTR* value) { return CopyOut(message_.subject, value); }
HRESULT MEmailSender::put_Message(BSTR value) {
  message_.message = Text(value);
  return S_OK;
}
HRESULT MEmailSender::get_Message(BSTR* value) { return CopyOut(message_.message, value); }
HRESULT MEmailSender::put_Date(DATE value) {
  message_.date = value;
  return S_OK;
}
HRESULT MEmailSender::get_Date(DATE* value) {
  if (value == nullptr) return E_POINTER;
  *value = message_.date;
  return S_OK;
}
HRESULT MEmailSender::put_MessageHTML(BSTR value) {
  message_.messageHtml = Text(value);
  // The plain text is derived anew and replaces any Message set before. To send a different plain
  // text, set Message after MessageHTML.
  message_.message = HtmlToText(message_.messageHtml);
  return S_OK;
}
HRESULT MEmailSender::get_MessageHTML(BSTR* value) { return CopyOut(message_.messageHtml, value); }
HRESULT MEmailSender::get_LastResponse(BSTR* value) { return CopyOut(lastResponse_, value); }

HRESULT MEmailSender::get_LastResponseNumber(std::int32_t* value) {
  if (value == nullptr) return E_POINTER;
  *value = 0;
  // Computed from the stored reply at each call: "250 OK" gives 250, and an empty reply gives 0.
  for (char16_t c : lastResponse_) {
    if (c < u'0' || c > u'9') break;
    *value = *value * 10 + (c - u'0');
  }
  return S_OK;
}

// Forgets recipients and the open transaction on this side only; the server hears of it through
// the RSET of the next openTransaction. Subject, texts, date and attachments stay.
HRESULT MEmailSender::Reset(std::int32_t) {
  message_.toList = AddressList{};
  message_.ccList = AddressList{};
  transactionOpen_ = false;
  return S_OK;
}

// Opens the file at once and keeps the descriptor until RemoveAttachments, so a missing file is
// reported here and not while sending. An empty file name is accepted and does nothing.
HRESULT MEmailSender::AttachFile(BSTR fileName, BSTR mimeType) {
  const std::u16string name = Text(fileName);
  if (name.empty()) return S_OK;
  MailAttachment attachment;
  attachment.mimeType =
      mimeType != nullptr && SysStringLen(mimeType) > 0 ? Text(mimeType) : MimeTypeOf(name);
  // Both kinds of slash and the drive colon count as separators, so "C:\\docs\\a.txt" is attached
  // as "a.txt".
  const std::size_t slash = name.find_last_of(u"\\/:");
  attachment.name = slash == std::u16string::npos ? name : name.substr(slash + 1);
  attachment.file = OpenFileShared(Utf16ToUtf8(name).c_str());
  if (attachment.file < 0)
    return HresultFromWin32(static_cast<std::int32_t>(OsErrorFromErrno(errno)));
  message_.attachments.push_back(attachment);
  return S_OK;
}

// Writes the image to a temporary file and attaches that through its open descriptor. The macro's
// name is used as given, and type 2 is labelled GIF, all others JPEG.
HRESULT MEmailSender::AttachImage(automation::Image* image, BSTR name) {
  if (image == nullptr) return E_POINTER;
  std::int32_t type = 0;
  HRESULT hr = image->get_Type(&type);
  if (FAILED(hr)) return hr;
  const std::string path = MakeOwnerOnlyTempFile("img");
  if (path.empty()) return HresultFromWin32(static_cast<std::int32_t>(OsErrorFromErrno(errno)));
  ScopedBstr widePath(SysAllocString(Utf8ToUtf16(path).c_str()));
  hr = image->WriteToFile(widePath.get(), 9, 0, 0, -1);
  MailAttachment attachment;
  attachment.file = SUCCEEDED(hr) ? OpenFileShared(path.c_str()) : -1;
  // Saved at once, because removing the file may change errno before it is reported below.
  const int error = errno;
  // Open, the file needs no name: it goes when the attachment is closed.
  std::remove(path.c_str());
  if (FAILED(hr)) return hr;
  if (attachment.file < 0)
    return HresultFromWin32(static_cast<std::int32_t>(OsErrorFromErrno(error)));
  attachment.mimeType = type == 2 ? u"image/gif" : u"image/jpeg";
  attachment.name = Text(name);
  message_.attachments.push_back(attachment);
  return S_OK;
}

// Closes the descriptors that message_ owns and then drops the entries, so a second call, such as
// the destructor's, closes nothing twice.
HRESULT MEmailSender::RemoveAttachments() {
  for (const MailAttachment& attachment : message_.attachments) CloseDescriptor(attachment.file);
  message_.attachments.clear();
  return S_OK;
}

HRESULT ScriptingEmailSender(BSTR fromAddress, BSTR smtpServer, BSTR userName, BSTR password,
                             automation::EmailSender** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (Scripting().currentMacroSafetyLevel() < kEmailSenderSafetyLevel) {
    return kHresultUntrustedMacro;
  }
  const auto given = [](BSTR text) { return text != nullptr && SysStringLen(text) > 0; };
  SimpleString stored;
  // Copied into a string of its own because the same buffer is passed to the other settings calls
  // below.
  const std::string storedServer = GetSmtpServer(stored).c_str();
  EmailSenderSetup setup;
  setup.server = given(smtpServer) ? Utf16ToAnsiText(Text(smtpServer)) : storedServer;
  // Compares the texts exactly, so "mail:25" differs from a stored "mail". The stored login is
  // used only when both are equal, which keeps it from going to a server that a macro chose.
  const bool sameServer = setup.server == storedServer;
  if (given(fromAddress)) {
    setup.fromText = Text(fromAddress);
  } else {
    SimpleString name;
    SimpleString address;
    setup.fromText = EmailNameAndAddress(AnsiToUtf16Text(GetEmailSenderName(name).c_str()),
                                         AnsiToUtf16Text(GetEmailSenderAddress(address).c_str()));
  }
  if (sameServer) {
    const std::string storedUser = GetSmtpUserName(stored).c_str();
    setup.userName = given(userName) ? Utf16ToAnsiText(Text(userName)) : storedUser;
    if (given(password)) {
      setup.password = Utf16ToAnsiText(Text(password));
    } else if (!given(userName) || setup.userName == storedUser) {
      setup.password = GetSmtpPassword(stored).c_str();
      stored.wipe();
    }
  } else {
    setup.userName = Utf16ToAnsiText(Text(userName));
    setup.password = Utf16ToAnsiText(Text(password));
  }
  setup.allowUnencryptedLogin = GetAllowUnencryptedLogin() == 1;
  MEmailSender* sender = nullptr;
  const HRESULT hr = MEmailSender::create(setup, &sender);
  // The sender wipes its own copy when it is destroyed; this one is wiped here, before the result
  // is looked at, so that a failure is covered too.
  WipeKeyBytes(setup.password.data(), static_cast<std::int64_t>(setup.password.size()));
  if (FAILED(hr)) return hr;
  *result = sender;
  return S_OK;
}

}  // namespace norvane
