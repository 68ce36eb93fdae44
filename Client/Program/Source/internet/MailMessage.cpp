/*
 * Turns a message's texts, addresses and attachments into mail format and passes the pieces to a
 * MailWriter. WriteMailMessage drives the work: it prepares both bodies first, because the
 * boundary is chosen against their finished bytes, then composes the header and writes the parts
 * in order until a call returns something other than S_OK. Body lines that would begin with a dot
 * are altered on the way, since SMTP ends the data at a line holding a single dot. Address lists
 * are built up beforehand with AddToAddressList, and ComposeHeaders takes them ready-made.
 */
#include "Client/Program/Source/internet/MailMessage.h"

#include <cstdio>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/WebEncoding.h"
#include "Platform/com/VariantTime.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {

namespace {

constexpr unsigned kBuildNumber = 4276;
// A multiple of 3, so a full block needs no padding: 57 / 3 * 4 = 76 characters.
constexpr std::size_t kBase64Block = 57;
constexpr std::int32_t kMaxLine = 76;
constexpr const char* kHtmlPartHeader =
    "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";

// The characters Windows-1252 puts at 0x80-0x9F.
constexpr char16_t kWindows1252High[] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool StartsWithMailto(std::u16string_view text) {
  // Seven characters are compared below, so shorter texts must leave here. The bare prefix itself
  // counts as a match.
  if (text.size() <= 6) return false;
  const char16_t* prefix = u"mailto:";
  for (int i = 0; i < 7; ++i) {
    char16_t c = text[static_cast<std::size_t>(i)];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// RFC 2047 words of UTF-8 text, each at most 75 characters, folded.
std::string EncodedWords(std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // 45 bytes become 60 Base64 characters; with 10 for the opening and 2 for the closing mark a
    // word has 72. In valid UTF-8 the step back below is at most three bytes, so each pass still
    // moves forward.
    std::size_t end = std::min(utf8.size(), at + 45);
    // Never split a character.
    while (end < utf8.size() && end > at &&
           (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?B?";
    out += Base64Encode(utf8.data() + at, static_cast<std::int64_t>(end - at)).c_str();
    out += "?=";
    at = end;
  }
  return out;
}

// Line breaks of a macro's text never reach a header.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    // CR is dropped and LF turns into a space, so a CR LF pair leaves one space, not two.
    if (c == '\t' || c == '\n') {
      out += ' ';
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// Appends one unit, a character or a whole =XX escape, which must not be torn apart by a soft
// break. Data stops at column 75 to leave room for the "=" of the break: at column 73 an escape
// would reach 76, so it goes to the next line.
void AppendQuotedPrintable(std::string* out, std::int32_t* column, std::string_view encoded) {
  if (*column + static_cast<std::int32_t>(encoded.size()) > kMaxLine - 1) {
    *out += "=\r\n";
    *column = 0;
  }
  *out += encoded;
  *column += static_cast<std::int32_t>(encoded.size());
}

std::string HexByte(unsigned char byte) {
  char text[4];
  std::snprintf(text, sizeof text, "=%02X", byte);
  return text;
}

// at may equal the body's size, as after a final LF; substr then gives an empty view, which
// matches no marker.
bool HasMarkerAt(std::string_view body, std::size_t at, std::string_view marker) {
  return body.substr(at, marker.size()) == marker;
}

bool StartsALine(std::string_view body, std::string_view marker) {
  if (HasMarkerAt(body, 0, marker)) return true;
  for (std::size_t at = body.find('\n'); at != std::string_view::npos;
       at = body.find('\n', at + 1)) {
    if (HasMarkerAt(body, at + 1, marker)) return true;
  }
  return false;
}

std::string PlainContentType(const PlainBody& plain) {
  // Indexed by the result of PlainCharsetKind, so the order here must follow its 0, 1 and 2.
  static const char* const kTypes[] = {"text/plain; charset=US_ASCII",
                                       "text/plain; charset=iso-8859-1",
                                       "text/plain; charset=\"utf-8\""};
  std::string type = kTypes[plain.kind];
  if (plain.flowed) type += "; format=flowed";
  return type;
}

std::string PlainPartHeaders(const PlainBody& plain) {
  return HeaderLine("Content-Type", PlainContentType(plain)) +
         HeaderLine("Content-Transfer-Encoding", plain.kind == 0 ? "7bit" : "8bit");
}

// The header value of a text the macro gave, without quotes or breaks.
std::string HeaderWord(std::u16string_view text) {
  std::string out;
  for (char c : OneLine(IsAscii(text) ? Utf16ToAnsiText(text) : EncodedWords(text))) {
    // The word is placed between double quotes, where a quote or backslash needs a backslash
    // before it: a"b becomes a\"b.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

HRESULT WriteAttachment(const MailAttachment& attachment, MailWriter* writer) {
  const std::string type = OneLine(Utf16ToAnsiText(attachment.mimeType));
  const std::string header = attachment.name.empty() ? "Content-Type: " + type
                                                     : "Content-Type: " + type + "; name=\"" +
                                                           HeaderWord(attachment.name) + "\"";
  HRESULT hr = writer->line(header);
  if (hr == S_OK) hr = writer->line("Content-Transfer-Encoding: base64");
  if (hr == S_OK) hr = writer->line("Content-Disposition: attachment");
  if (hr == S_OK) hr = writer->line("");
  // An attachment with a negative descriptor keeps its part headers but gets no content.
  if (hr != S_OK || attachment.file < 0) return hr;
  // Reading begins at the start of the file wherever the descriptor stood before, for instance
  // after an earlier sending.
  if (SeekDescriptor(attachment.file, 0, SEEK_SET) != 0) return hr;
  std::uint8_t block[kBase64Block];
  for (;;) {
    // Whole blocks of 57 bytes, so that every line but the last holds 76.
    std::uint32_t have = 0;
    int status = kFileStatusOk;
    // One read may give fewer bytes than asked for, so the block is topped up until it is full or
    // a read yields 0. A short block would otherwise put padding in the middle of the Base64 text.
    while (have < kBase64Block) {
      const std::uint32_t got = ReadFileBytes(
          attachment.file, block + have, static_cast<std::uint32_t>(kBase64Block - have), &status);
      if (got == 0) break;
      have += got;
    }
    // Reached when the file's size is a multiple of 57: 114 bytes give two full lines and then
    // stop here, without an empty third one.
    if (have == 0) break;
    hr = writer->line(Base64Encode(block, have).c_str());
    if (hr != S_OK || have < kBase64Block) break;
  }
  return hr;
}

}  // namespace

// Picks the smallest of three encodings that holds the whole text: 0 for ASCII, 1 when the other
// characters are below 0x100 or in the Windows-1252 table, 2 (UTF-8) as soon as one is neither.
// U+00E9 and U+20AC give 1, U+0416 gives 2. Surrogates are not in the table, so a character
// outside the basic plane also gives 2.
int PlainCharsetKind(std::u16string_view text) {
  int kind = 0;
  for (char16_t c : text) {
    if (c < 0x80) continue;
    if (c < 0x100) {
      kind = 1;
      continue;
    }
    bool inTable = false;
    for (char16_t high : kWindows1252High) inTable = inTable || high == c;
    if (!inTable) return 2;
    kind = 1;
  }
  return kind;
}

PlainBody PreparePlainBody(std::u16string_view message) {
  PlainBody body;
  body.kind = PlainCharsetKind(message);
  const std::string bytes = body.kind == 2 ? Utf16ToUtf8(message) : Utf16ToAnsiText(message);
  std::size_t lineLength = 0;
  // Lengths are counted in UTF-16 units of the original text, not in encoded bytes. A line of 76
  // leaves the body as it is; a single line of 77 makes the whole body flowed.
  for (char16_t c : message) {
    lineLength = c == u'\r' || c == u'\n' ? 0 : lineLength + 1;
    if (lineLength > 76) body.flowed = true;
  }
  std::string& out = body.bytes;
  if (!body.flowed) {
    bool lineStart = true;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == '\r' || c == '\n') {
        // CR LF, a lone CR and a lone LF each count as one line end here.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        out += "\r\n";
        lineStart = true;
        continue;
      }
      // SMTP receivers remove one dot from the start of a line, so ".x" is sent as "..x".
      if (lineStart && c == '.') out += '.';
      out += c;
      lineStart = false;
    }
  } else {
    // No CRs, and no spaces or TABs before a line end.
    std::string text;
    // In flowed text a space at the end of a line means that the paragraph goes on, so one left
    // before a real line end would join two lines at the reader.
    for (char c : bytes) {
      if (c == '\r') continue;
      if (c == '\n') {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      }
      text += c;
    }
    // column counts the characters put out on the current line, including the added ones. spaceOut
    // and spaceIn form a pair, the place in out and in text to which an overlong line is taken
    // back.
    std::int32_t column = 0;
    std::size_t spaceOut = std::string::npos;  // output just after the line's last space
    std::size_t spaceIn = 0;                   // and the input there
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '\n') {
        out += "\r\n";
        column = 0;
        spaceOut = std::string::npos;
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t') {
        // A reader of flowed text strips one leading space, so a line that really begins with a
        // space needs a second one.
        if (column == 0 && c == ' ') {
          out += ' ';
          ++column;
        }
        out += c;
        ++column;
        ++i;
        spaceOut = out.size();
        spaceIn = i;
        if (column > 74) {
          out += "\r\n";  // a soft break: the line ends in this space
          column = 0;
          spaceOut = std::string::npos;
        }
        continue;
      }
      if (column == 0) {
        // OR with 0x20 lowers a letter's case, so "From" and "FROM" both match, but the F must be
        // a capital. Such a line gets a space in front because mailbox stores treat "From " at a
        // line start as a separator; a leading ">" gets one because flowed text reads it as a
        // quote mark.
        const bool from = c == 'F' && text.size() >= i + 4 && (text[i + 1] | 0x20) == 'r' &&
                          (text[i + 2] | 0x20) == 'o' && (text[i + 3] | 0x20) == 'm';
        if (c == '.') {
          out += '.';
          ++column;
        } else if (c == '>' || from) {
          out += ' ';
          ++column;
        }
      }
      out += c;
      ++column;
      ++i;
      // With a space at column 71, the fifth letter of the next word brings the line to 76; the
      // output is cut back to that space and the word is read again from column 0, so the rules
      // for a line's first character apply to it. A word with no space before it on its line runs
      // on past the limit, as there is nowhere to break.
      if (column > 75 && spaceOut != std::string::npos) {
        // The word moves to the next line.
        out.resize(spaceOut);
        out += "\r\n";
        column = 0;
        i = spaceIn;
        spaceOut = std::string::npos;
      }
    }
  }
  // The body must end with a line end so that what follows starts on its own line. An empty
  // message becomes a single CR LF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return body;
}

// Quoted-printable works on the UTF-8 bytes, so U+00E9 becomes =C3=A9. No final line end is added;
// WriteMailMessage follows the result with an empty line call.
std::string PrepareHtmlBody(std::u16string_view html) {
  const std::string bytes = Utf16ToUtf8(html);
  std::string out;
  std::int32_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      // Every line end as CR LF: a bare LF has no place in the mail.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      // A blank before a line end may be lost in transport, so it is taken back and written as an
      // escape. column is lowered first, because the escape is three wide and may itself need a
      // soft break.
      if (!out.empty() && (out.back() == ' ' || out.back() == '\t') && column > 0) {
        const char last = out.back();
        out.pop_back();
        --column;
        AppendQuotedPrintable(&out, &column, last == ' ' ? "=20" : "=09");
      }
      out += "\r\n";
      column = 0;
      continue;
    }
    if (c == '.' && column + 1 > kMaxLine - 1) {
      // A dot must not start a line, not even after a soft break: the
      // server would take it for the stuffing of the end of the data.
      out += "=\r\n";
      column = 0;
    }
    // "=" introduces an escape and so must be escaped itself, as =3D. A dot at the start of a line
    // becomes =2E, which makes doubling it unnecessary.
    if (c == '=' || c >= 0x80 || (c == '.' && column == 0)) {
      AppendQuotedPrintable(&out, &column, HexByte(c));
      continue;
    }
    AppendQuotedPrintable(&out, &column,
                          std::string_view(reinterpret_cast<const char*>(&bytes[i]), 1));
  }
  return out;
}

// Counts up from zeros until neither body has a line starting with the marker. The leftmost digit
// moves first and carries to the right: 9000000000 is followed by 0100000000. Testing the marker
// without its later suffix covers both the M and the A form.
std::string MakeBoundary(std::string_view plain, std::string_view html) {
  std::string boundary = "0000000000";
  while (StartsALine(plain, "--" + boundary) || StartsALine(html, "--" + boundary)) {
    for (char& digit : boundary) {
      if (digit != '9') {
        ++digit;
        break;
      }
      digit = '0';
    }
  }
  return boundary;
}

std::string HeaderLine(std::string_view name, std::string_view value, std::int32_t cut) {
  std::string text = std::string(name) + ": " + std::string(value);
  // The cut counts the name and the ": " as well as the value; 0 or less means no cut.
  if (cut > 0 && static_cast<std::size_t>(cut) < text.size())
    text.resize(static_cast<std::size_t>(cut));
  return OneLine(text) + "\r\n";
}

// Adds one entry to a list that grows over several calls. list->column carries the width of the
// current line from one call to the next, so text and column must change together.
void AddToAddressList(AddressList* list, std::u16string_view text) {
  if (!list->text.empty()) {
    list->text += ',';
    ++list->column;
  }
  const std::string words = OneLine(MailboxHeaderText(text));
  std::size_t at = 0;
  // The bound includes words.size() so that an empty text still gets one pass; after the last
  // word, at is one past the size and the loop ends.
  while (at <= words.size()) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    const auto length = static_cast<std::int32_t>(end - at);
    // At column 60 a word of 14 fits, as 60 + 14 + 1 = 75; one of 15 starts a new line, where the
    // leading space makes the column 1.
    if (list->column + length + 1 < kMaxLine) {
      list->text += ' ';
      ++list->column;
    } else {
      list->text += "\r\n ";
      list->column = 1;
    }
    list->text.append(words, at, end - at);
    list->column += length;
    at = end + 1;
  }
}

std::string MailboxHeaderText(std::u16string_view text) {
  if (IsAscii(text)) return Utf16ToAnsiText(text);
  // Mailboxes at commas outside quotes; each display name encoded.
  std::string out;
  std::size_t start = 0;
  bool quoted = false;
  // The extra pass at i == text.size() handles the last mailbox, which has no comma after it.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      if (text[i] == u'"') quoted = !quoted;
      // An escaped character is skipped, so that \" neither opens nor closes a quoted part.
      if (text[i] == u'\\' && i + 1 < text.size()) {
        ++i;
        continue;
      }
      if (quoted || text[i] != u',') continue;
    }
    std::u16string_view mailbox = text.substr(start, i - start);
    if (!out.empty()) out += ',';
    const std::size_t angle = mailbox.find(u'<');
    // Without a "<" there is no display name to encode, and an ASCII name needs none, so the
    // mailbox goes through as it stands, quotes included.
    if (angle == std::u16string_view::npos || IsAscii(mailbox.substr(0, angle))) {
      out += Utf16ToAnsiText(mailbox);
    } else {
      std::u16string name;
      std::u16string_view raw = mailbox.substr(0, angle);
      while (!raw.empty() && raw.front() == u' ') raw.remove_prefix(1);
      while (!raw.empty() && raw.back() == u' ') raw.remove_suffix(1);
      const bool inQuotes = raw.size() >= 2 && raw.front() == u'"' && raw.back() == u'"';
      if (inQuotes) raw = raw.substr(1, raw.size() - 2);
      // An encoded word replaces the quoted form, so the quotes are gone by now and the escapes
      // are undone too: the name is encoded as a reader should see it.
      for (std::size_t k = 0; k < raw.size(); ++k) {
        if (inQuotes && raw[k] == u'\\' && k + 1 < raw.size()) ++k;
        name += raw[k];
      }
      // Trimming removed the space after the comma, so mailboxes after the first get it back.
      out += (start > 0 ? " " : "") + EncodedWords(name) + " " +
             Utf16ToAnsiText(mailbox.substr(angle));
    }
    start = i + 1;
  }
  return out;
}

std::string MailDateText(DATE date, std::int32_t offsetMinutes) {
  SYSTEMTIME time{};
  VariantTimeToSystemTime(date, &time);
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The sign is printed separately, so hours and minutes come from the magnitude: -90 gives -0130.
  // The date itself is not shifted and must already be in the zone of the offset.
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  // Both tables hold three letters per name, so 3 times the index finds one. Months run from 1:
  // January gives (1 + 11) % 12 = 0. The remainders keep the index inside the tables even for a
  // zeroed time.
  std::snprintf(text, sizeof text, "%.3s, %02d %.3s %d %02d:%02d:%02d %c%02d%02d",
                kDays + 3 * (time.wDayOfWeek % 7), time.wDay,
                kMonths + 3 * ((time.wMonth + 11) % 12), time.wYear, time.wHour, time.wMinute,
                time.wSecond, offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string ComposeHeaders(const MailMessage& message, const PlainBody& plain,
                           std::string_view boundary, std::int32_t offsetMinutes) {
  std::string header = HeaderLine("From", MailboxHeaderText(message.fromText));
  if (!message.toList.text.empty()) header += HeaderLine("To", message.toList.text);
  if (!message.ccList.text.empty()) header += HeaderLine("Cc", message.ccList.text);
  header += HeaderLine("Date", MailDateText(message.date, offsetMinutes));
  if (!message.subject.empty()) {
    // For ASCII the cut of 100 includes the 9 characters of "Subject: ", which leaves 91 of the
    // text.
    if (IsAscii(message.subject)) {
      header += HeaderLine("Subject", Utf16ToAnsiText(message.subject), 100);
    } else {
      // The same cut, on the characters before they are encoded.
      header += "Subject: " + EncodedWords(std::u16string(message.subject.substr(0, 91))) + "\r\n";
    }
  }
  char mailer[32];
  std::snprintf(mailer, sizeof mailer, "Norvane 3.0.%u", kBuildNumber);
  header += HeaderLine("X-Mailer", mailer);
  const std::string b(boundary);
  // Attachments decide first, since they need an outer container whatever the bodies are. A
  // message with neither body counts as plain. The suffixes M and A keep the outer boundary
  // distinct from the inner one.
  if (!message.attachments.empty()) {
    header += HeaderLine("MIME-Version", "1.0");
    header += HeaderLine("Content-Transfer-Encoding", "7bit");
    header += HeaderLine("Content-Type", "multipart/mixed; boundary=\"" + b + "M\"");
  } else if (message.messageHtml.empty()) {
    header += PlainPartHeaders(plain);
  } else if (!message.message.empty()) {
    header += PlainPartHeaders(plain);
    header += HeaderLine("Content-Type", "multipart/alternative; boundary=\"" + b + "A\"");
  } else {
    header += kHtmlPartHeader;
  }
  return header;
}

HRESULT WriteMailMessage(const MailMessage& message, std::int32_t offsetMinutes,
                         MailWriter* writer) {
  const PlainBody plain = PreparePlainBody(message.message);
  const std::string html = PrepareHtmlBody(message.messageHtml);
  const std::string b = MakeBoundary(plain.bytes, html);
  const bool hasHtml = !message.messageHtml.empty();
  const bool hasPlain = !message.message.empty();
  // headerExtra is appended as given, without going through HeaderLine, so it must already be in
  // header form.
  HRESULT hr = writer->line(ComposeHeaders(message, plain, b, offsetMinutes) + message.headerExtra);
  auto plainPart = [&] {
    HRESULT result = writer->bytes(PlainPartHeaders(plain));
    if (result == S_OK) result = writer->line("");
    if (result == S_OK) result = writer->bytes(plain.bytes);
    return result;
  };
  auto htmlPart = [&] {
    HRESULT result = writer->line(kHtmlPartHeader);
    if (result == S_OK) result = writer->bytes(html);
    if (result == S_OK) result = writer->line("");
    return result;
  };
  // Plain text goes first and HTML last, because in multipart/alternative a reader shows the last
  // form it can handle. The trailing "--" closes the container.
  auto alternatives = [&] {
    HRESULT result = writer->line("--" + b + "A");
    if (result == S_OK) result = plainPart();
    if (result == S_OK) result = writer->line("--" + b + "A");
    if (result == S_OK) result = htmlPart();
    if (result == S_OK) result = writer->line("--" + b + "A--");
    return result;
  };
  if (hr != S_OK) return hr;
  if (message.attachments.empty()) {
    // A single body without attachments needs no boundary: the header already describes it, so its
    // bytes follow directly.
    if (!hasHtml) return writer->bytes(plain.bytes);
    if (!hasPlain) {
      hr = writer->bytes(html);
      return hr == S_OK ? writer->line("") : hr;
    }
    hr = writer->line("");
    return hr == S_OK ? alternatives() : hr;
  }
  // The text comes as the first part, even when it is empty, and the attachments follow. When both
  // bodies exist, that first part is itself a container with the A boundary.
  hr = writer->line("");
  if (hr == S_OK) hr = writer->line("--" + b + "M");
  if (hr == S_OK) {
    if (!hasHtml) {
      hr = plainPart();
    } else if (hasPlain) {
      hr = writer->line("Content-Type: multipart/alternative; boundary=\"" + b + "A\"\r\n");
      if (hr == S_OK) hr = alternatives();
    } else {
      hr = htmlPart();
    }
  }
  for (const MailAttachment& attachment : message.attachments) {
    // After a failure the remaining passes do nothing, and the first failing result is what the
    // caller gets.
    if (hr == S_OK) hr = writer->line("--" + b + "M");
    if (hr == S_OK) hr = WriteAttachment(attachment, writer);
  }
  if (hr == S_OK) hr = writer->line("--" + b + "M--");
  return hr;
}

std::u16string EmailNameAndAddress(std::u16string_view name, std::u16string_view address) {
  // The prefixes go before the tests for empty, so a name or address that is only "mailto:" counts
  // as missing.
  if (StartsWithMailto(name)) name.remove_prefix(7);
  if (StartsWithMailto(address)) address.remove_prefix(7);
  if (name.empty()) return std::u16string(address);
  if (address.empty()) return std::u16string(name);
  const std::u16string_view specials = u"()<>@,;:\\\".[]";
  std::u16string text;
  // These characters have a meaning of their own in an address, so a name with one of them is
  // quoted: K, J with the address x gives "K, J" <x>. A name without them stays bare.
  if (name.find_first_of(specials) != std::u16string_view::npos) {
    text += u'"';
    for (char16_t c : name) {
      if (c == u'"' || c == u'\\') text += u'\\';
      text += c;
    }
    text += u'"';
  } else {
    text = name;
  }
  return text + u" <" + std::u16string(address) + u">";
}

HRESULT EmailNameAndAddressMember(BSTR name, BSTR address, BSTR* result) {
  if (result == nullptr) return E_POINTER;
  // A null BSTR stands for an empty string in Automation, and SysStringLen keeps characters after
  // an embedded zero.
  const auto view = [](BSTR text) {
    return text != nullptr ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
  };
  const std::u16string text = EmailNameAndAddress(view(name), view(address));
  *result = text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // A null result is a success for an empty text and a failed allocation for any other. The caller
  // frees the string.
  return text.empty() || *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane
