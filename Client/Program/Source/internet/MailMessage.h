#pragma once
// The text of an Internet mail message as the EmailSender streams it after
// DATA: the header lines in their order, the Date, the character set and
// transfer encoding of the plain text, the normalised or format=flowed
// plain body, the quoted-printable HTML body, the MIME boundary, the
// multipart layout and the base64 attachments. Lines go to a MailWriter
// as they are made, so that an attachment is never held whole.
//
// Texts that are not ASCII leave here in a form that names its character
// set: the HTML as UTF-8 under quoted-printable with charset=utf-8, a
// Subject or a display name as an RFC 2047 word ("=?utf-8?B?...?="). No
// line break of a text given by the macro reaches the header.
//
// Plain functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/com/Bstr.h"
#include "Platform/com/HResult.h"
#include "Platform/com/Variant.h"

namespace norvane {

// Where the message goes: line() sends the text and CR LF, bytes() the
// bytes as they are. Each returns S_OK or the failure that ends the message.
class MailWriter {
 public:
  virtual ~MailWriter() = default;
  virtual HRESULT line(std::string_view text) = 0;
  virtual HRESULT bytes(std::string_view data) = 0;
};

// A To or Cc list: its text and the column its last line has reached (4
// after "To: ").
struct AddressList {
  std::string text;
  std::int32_t column = 4;
};

struct MailAttachment {
  int file = -1;  // open for reading; read from its start
  std::u16string name;
  std::u16string mimeType;
};

struct MailMessage {
  std::u16string fromText;
  AddressList toList;
  AddressList ccList;
  DATE date = 0;  // local time
  std::u16string subject;
  std::u16string message;
  std::u16string messageHtml;
  std::vector<MailAttachment> attachments;
  std::string headerExtra;
};

// The plain text's character set: 0 US-ASCII (7bit), 1 iso-8859-1 (8bit,
// Windows-1252's characters at 0x80-0x9F included), 2 utf-8 (8bit).
int PlainCharsetKind(std::u16string_view text);

struct PlainBody {
  std::string bytes;
  int kind = 0;
  bool flowed = false;
};
PlainBody PreparePlainBody(std::u16string_view message);
std::string PrepareHtmlBody(std::u16string_view html);
// The ten digits B of the boundaries B+"M" and B+"A": the first value from
// "0000000000" up (its first digit the least significant) that starts no
// line of either body after "--".
std::string MakeBoundary(std::string_view plain, std::string_view html);

// "name: value", cut to cut characters when cut > 0, TAB and LF as spaces,
// CR dropped, then CR LF.
std::string HeaderLine(std::string_view name, std::string_view value, std::int32_t cut = 0);
// Appends an address text to a list, folding before column 76.
void AddToAddressList(AddressList* list, std::u16string_view text);
// The header form of a mailbox text: as given (in Windows-1252) when it is
// ASCII, else each display name as an RFC 2047 word.
std::string MailboxHeaderText(std::u16string_view text);
// "Mon, 05 Mar 2007 09:07:03 +0100" of a local date and the local offset
// from UTC in minutes.
std::string MailDateText(DATE date, std::int32_t offsetMinutes);

std::string ComposeHeaders(const MailMessage& message, const PlainBody& plain,
                           std::string_view boundary, std::int32_t offsetMinutes);
// The whole message: header text, the empty line, the body.
HRESULT WriteMailMessage(const MailMessage& message, std::int32_t offsetMinutes,
                         MailWriter* writer);

// "Name <address>", the name quoted where it holds specials; either alone
// when the other is empty; a leading "mailto:" dropped from both.
std::u16string EmailNameAndAddress(std::u16string_view name, std::u16string_view address);
// The member of the Application and Scripting objects: the same as a new
// BSTR (null for an empty text); E_POINTER, E_OUTOFMEMORY.
HRESULT EmailNameAndAddressMember(BSTR name, BSTR address, BSTR* result);

}  // namespace norvane
