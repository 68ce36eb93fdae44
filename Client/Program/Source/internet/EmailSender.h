#pragma once
// MEmailSender: the EmailSender object of macros, an SMTP client over an
// internal MConnection. Making it connects, greets the server, logs in when
// a user name is known and opens the first mail transaction; each Send
// streams one message (MailMessage.h) and closes the transaction, and the
// next AddRecipient or Send opens another on the same connection.
//
// The link is kept safe: on port 465 it is TLS from the start; when the
// server offers STARTTLS it is used before anything else is sent and EHLO
// is repeated; the server's certificate is checked for its name. A password
// goes only over TLS or to this machine, unless the "Email" setting "Allow
// Unencrypted Login" is 1; otherwise making the object fails with
// 0x8004125a.
//
// REQUIRES: used by the thread that made it.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/internet/Connection.h"
#include "Client/Program/Source/internet/InternetObject.h"
#include "Client/Program/Source/internet/MailMessage.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/core/Ref.h"

namespace norvane {

// The server's refusal, its reply text as the description.
inline constexpr HRESULT kHresultServerRefused = hresultFrom(0x8004125Au);
// The safety level the member EmailSender needs of a macro.
inline constexpr int kEmailSenderSafetyLevel = 4;

struct EmailSenderSetup {
  std::string server;  // a host with an optional ":port", or a mail address
  std::u16string fromText;
  std::string userName;
  std::string password;
  bool allowUnencryptedLogin = false;
  // Not empty: the one certificate (an authority's) the server's chain must
  // lead to, in place of the system's store (tests).
  std::string trustedCertificateFile;
};

// Cuts ":digits" (or a bare ":") off a server text; the port, else 25.
std::uint16_t SplitServerPort(std::string* server);

// The mail exchangers of a domain, most preferred first.
using MailExchangerLookup = std::vector<std::string> (*)(const std::string& domain);
// Installed by the script utilities; without one a mail address as server
// reaches its domain itself.
void SetMailExchangerLookup(MailExchangerLookup lookup);

class MEmailSender final : public InternetObject<automation::EmailSender> {
 public:
  // Connects, greets, logs in and opens the first transaction.
  static HRESULT create(const EmailSenderSetup& setup, MEmailSender** result);

  HRESULT put_Subject(BSTR value) override;
  HRESULT get_Subject(BSTR* value) override;
  HRESULT put_Message(BSTR value) override;
  HRESULT get_Message(BSTR* value) override;
  HRESULT put_Date(DATE value) override;
  HRESULT get_Date(DATE* value) override;
  HRESULT AddRecipient(BSTR address, std::int32_t options, VARIANT_BOOL* accepted) override;
  HRESULT get_LastResponse(BSTR* value) override;
  HRESULT get_LastResponseNumber(std::int32_t* value) override;
  HRESULT Send(BSTR address, VARIANT_BOOL signalErrors, VARIANT_BOOL* sent) override;
  HRESULT AttachFile(BSTR fileName, BSTR mimeType) override;
  HRESULT AttachImage(automation::Image* image, BSTR name) override;
  HRESULT RemoveAttachments() override;
  HRESULT Reset(std::int32_t options) override;
  HRESULT put_MessageHTML(BSTR value) override;
  HRESULT get_MessageHTML(BSTR* value) override;

  MConnection* connection() { return connection_.get(); }

 private:
  explicit MEmailSender(const EmailSenderSetup& setup);
  ~MEmailSender() override;

  HRESULT open();
  HRESULT connectTo(const std::string& host);
  HRESULT command(const std::string& text);
  HRESULT readReply(bool check, int* code = nullptr);
  HRESULT hello();
  HRESULT secureLink();
  HRESULT authenticate();
  HRESULT openTransaction();
  HRESULT offerRecipients(const std::string& text, std::int32_t options, bool* accepted);
  HRESULT sendMessage();

  EmailSenderSetup setup_;
  std::string server_;
  std::string connectedHost_;
  std::uint16_t port_ = 25;
  Ref<MConnection> connection_;
  MailMessage message_;
  std::u16string lastResponse_;
  std::uint32_t authMethods_ = 0;
  bool startTlsOffered_ = false;
  bool transactionOpen_ = false;
};

// One address from a comma-separated list at *cursor (moved past it):
// comments, quoted parts and angle addresses as in a mail header; never a
// CR or LF; a leading "mailto:" dropped.
std::string ParseMailAddress(const char** cursor);

// The member EmailSender of the Application and Scripting objects: the
// stored "Email" settings fill what is not given; refused with 0x80041222
// below safety level 4.
HRESULT ScriptingEmailSender(BSTR fromAddress, BSTR smtpServer, BSTR userName, BSTR password,
                             automation::EmailSender** result);

}  // namespace norvane
