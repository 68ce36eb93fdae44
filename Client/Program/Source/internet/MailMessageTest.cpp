/*
 * Checks the text of mail messages against literal expected strings, from single header lines up
 * to whole multipart messages. The composing tests fill a MailMessage, run it through
 * WriteMailMessage with a fixed offset from UTC and compare what a collecting writer received. The
 * remaining tests call the helper functions directly, with inputs chosen on either side of a limit
 * such as 76 characters or at a point where two encodings differ. Nothing is shared between tests,
 * and the single file needed, for the attachment, is made in /tmp and removed again.
 */
#include "Client/Program/Source/internet/MailMessage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Platform/com/VariantTime.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Joins both kinds of output into one string and supplies the CR LF that line() promises, so that
// a comparison covers the exact bytes and order of the message.
class CollectingWriter : public MailWriter {
 public:
  HRESULT line(std::string_view text) override {
    text_ += std::string(text) + "\r\n";
    return S_OK;
  }
  HRESULT bytes(std::string_view data) override {
    text_ += data;
    return S_OK;
  }
  std::string text_;
};

// The day of the week stays zero in the SYSTEMTIME, and a DATE has no place for it, so the "Mon"
// expected in the header has to be worked out from the date itself.
DATE MondayMorning() {
  SYSTEMTIME time{};
  time.wYear = 2007;
  time.wMonth = 3;
  time.wDay = 5;
  time.wHour = 9;
  time.wMinute = 7;
  time.wSecond = 3;
  DATE date = 0;
  SystemTimeToVariantTime(&time, &date);
  return date;
}

// The offset is fixed at 60 minutes, which makes the Date header end in "+0100" whatever the
// machine's time zone. A failed write is reported but the text gathered so far is still returned.
std::string Composed(const MailMessage& message) {
  CollectingWriter writer;
  EXPECT_EQ(WriteMailMessage(message, 60, &writer), S_OK);
  return writer.text_;
}

// Two spaces follow "To:" because the list text brings its own leading space for the first address
// and the header adds another. The body's bare LF becomes CR LF, and its unfinished last line gets
// one too.
TEST(MailMessage, APlainAsciiMessageByteForByte) {
  MailMessage message;
  message.fromText = u"Ann <ann@example.org>";
  AddToAddressList(&message.toList, u"bob@example.org");
  message.date = MondayMorning();
  message.subject = u"Hello";
  message.message = u"one\ntwo";
  EXPECT_EQ(Composed(message),
            "From: Ann <ann@example.org>\r\n"
            "To:  bob@example.org\r\n"
            "Date: Mon, 05 Mar 2007 09:07:03 +0100\r\n"
            "Subject: Hello\r\n"
            "X-Mailer: Norvane 3.0.4276\r\n"
            "Content-Type: text/plain; charset=US_ASCII\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "one\r\ntwo\r\n");
  // An offset west of UTC: -330 minutes is 5 hours and 30 minutes, so the sign must apply to the
  // whole and the minutes must not come out negative.
  EXPECT_EQ(MailDateText(MondayMorning(), -330), "Mon, 05 Mar 2007 09:07:03 -0530");
}

TEST(MailMessage, PlainBodiesAreNormalisedOrFlowed) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string body;
    bool flowed;
  };
  // These two lengths stand on either side of the limit: 76 characters still leave the body
  // normalised, and one more turns on format=flowed.
  const std::u16string line76(76, u'x');
  const std::u16string line77(77, u'x');
  // In the long-line case 70 letters and a space make 71 characters, and the next word would reach
  // 81, so the line breaks after that space. The space stays, since under format=flowed it marks a
  // break that the reader may undo. For the same reason the spaces at the end of " trailing  "
  // must go. Lines starting with a space, "From" or ">" get a space in front, and a leading dot is
  // doubled for SMTP.
  const Case cases[] = {
      {"bare LF, CR LF, bare CR and a leading dot", u"a\nb\r\nc\r.d", "a\r\nb\r\nc\r\n..d\r\n",
       false},
      {"a dot at the very start", u".x", "..x\r\n", false},
      {"76 characters stay normalised", line76, Utf16ToUtf8(line76) + "\r\n", false},
      {"77 characters without a space are not broken", line77, Utf16ToUtf8(line77) + "\r\n", true},
      {"a long line breaks after its last space", std::u16string(70, u'a') + u" bbbbbbbbbb cc",
       std::string(70, 'a') + " \r\nbbbbbbbbbb cc\r\n", true},
      {"flowed lines are space-stuffed", line77 + u"\n From\n>q\n.d\n trailing  \n",
       Utf16ToUtf8(line77) + "\r\n  From\r\n >q\r\n..d\r\n  trailing\r\n", true},
  };
  for (const Case& c : cases) {
    const PlainBody body = PreparePlainBody(c.text);
    EXPECT_EQ(body.bytes, c.body) << c.name;
    EXPECT_EQ(body.flowed, c.flowed) << c.name;
  }
}

TEST(MailMessage, TheCharsetFollowsTheText) {
  EXPECT_EQ(PlainCharsetKind(u"plain"), 0);
  EXPECT_EQ(PlainCharsetKind(u"caf\u00e9 cr\u00e8me"), 1);
  // The euro sign is outside real iso-8859-1 but has a place in Windows-1252, at 0x80, so it does
  // not force UTF-8. U+0100 in the next line has no such place and does.
  EXPECT_EQ(PlainCharsetKind(u"\u00e9 \u20ac"), 1);
  EXPECT_EQ(PlainCharsetKind(u"\u00e9 \u0100"), 2);
  const PlainBody latin = PreparePlainBody(u"\u00e9\u20ac");
  // One byte per character here, 0xE9 and 0x80, while U+0100 below takes the two UTF-8 bytes C4
  // 80.
  EXPECT_EQ(latin.bytes, "\xE9\x80\r\n");
  const PlainBody utf8 = PreparePlainBody(u"\u0100");
  EXPECT_EQ(utf8.bytes, "\xC4\x80\r\n");
}

TEST(MailMessage, HtmlIsQuotedPrintableUtf8) {
  EXPECT_EQ(PrepareHtmlBody(u"a=b"), "a=3Db");
  // A dot at the start of a line is written as =2E rather than doubled, so the decoded HTML is
  // unchanged. Unlike the plain body, a last line without an end gets none added.
  EXPECT_EQ(PrepareHtmlBody(u".x\n.y"), "=2Ex\r\n=2Ey");
  // A dot that a soft break would put at the start of a line.
  EXPECT_EQ(PrepareHtmlBody(std::u16string(75, u'h') + u".\r\n"),
            std::string(75, 'h') + "=\r\n=2E\r\n");
  EXPECT_EQ(PrepareHtmlBody(u"caf\u00e9"), "caf=C3=A9");
  // Quoted-printable allows no bare space or tab at the end of a line, because mail relays may
  // strip it; both are therefore encoded.
  EXPECT_EQ(PrepareHtmlBody(u"a \r\nb\t\r\n"), "a=20\r\nb=09\r\n");
  // 200 characters split into 75, 75 and 50: the "=" of a soft break counts towards the limit of
  // 76.
  const std::string broken = PrepareHtmlBody(std::u16string(200, u'h'));
  EXPECT_EQ(broken,
            std::string(75, 'h') + "=\r\n" + std::string(75, 'h') + "=\r\n" + std::string(50, 'h'));
}

TEST(MailMessage, TheBoundaryAvoidsTheBodiesLines) {
  EXPECT_EQ(MakeBoundary("text\r\n", ""), "0000000000");
  // The first digit is the least significant, so the value after "0000000000" is "1000000000".
  EXPECT_EQ(MakeBoundary("a\r\n--0000000000\r\n", ""), "1000000000");
  // Each body rules out one value, so both must be searched, and the first line counts although no
  // line break precedes it. In the next case a space before the dashes means that no line starts
  // with the boundary.
  EXPECT_EQ(MakeBoundary("--0000000000", "x\n--1000000000"), "2000000000");
  EXPECT_EQ(MakeBoundary(" --0000000000", ""), "0000000000");
}

TEST(MailMessage, HeaderTextsCarryNoLineBreakAndNameTheirCharset) {
  // The CR vanishes and LF and TAB turn into spaces, so "Bcc:" remains part of the subject's value
  // instead of starting a header line.
  EXPECT_EQ(HeaderLine("Subject", "a\r\nBcc: x\ty"), "Subject: a Bcc: x y\r\n");
  // The cut counts the name as well: "Subject: " takes 9 characters, which leaves 91 of the 100
  // for the value. The CR LF comes on top.
  EXPECT_EQ(HeaderLine("Subject", std::string(200, 's'), 100),
            "Subject: " + std::string(91, 's') + "\r\n");
  MailMessage message;
  message.fromText = u"Zo\u00eb <zoe@example.org>";
  message.subject = u"Caf\u00e9";
  message.message = u"x";
  const std::string text = Composed(message);
  // Only the display name is encoded, its four UTF-8 bytes giving eight base64 characters; the
  // address must stay readable to mail servers.
  EXPECT_NE(text.find("From: =?utf-8?B?Wm/Dqw==?= <zoe@example.org>\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Subject: =?utf-8?B?Q2Fmw6k=?=\r\n"), std::string::npos) << text;
}

TEST(MailMessage, AddressListsFoldBeforeColumn76) {
  AddressList list;
  for (int i = 0; i < 4; ++i) AddToAddressList(&list, u"someone.with.a.long.name@example.org");
  EXPECT_EQ(list.text,
            " someone.with.a.long.name@example.org,"
            "\r\n someone.with.a.long.name@example.org, someone.with.a.long.name@example.org,"
            "\r\n someone.with.a.long.name@example.org");
}

TEST(MailMessage, MultipartLayouts) {
  MailMessage message;
  message.fromText = u"a@b";
  message.message = u"plain";
  message.messageHtml = u"<p>x</p>";
  std::string text = Composed(message);
  EXPECT_NE(text.find("Content-Type: multipart/alternative; boundary=\"0000000000A\"\r\n\r\n"
                      "\r\n--0000000000A\r\nContent-Type: text/plain; charset=US_ASCII\r\n"
                      "Content-Transfer-Encoding: 7bit\r\n\r\nplain\r\n--0000000000A\r\n"
                      "Content-Type: text/html; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\n<p>x</p>\r\n"
                      "--0000000000A--\r\n"),
            std::string::npos)
      << text;

  // With the HTML alone there is no multipart wrapping, so the message ends in the empty line, the
  // body and one CR LF, 12 characters together.
  message.message.clear();
  text = Composed(message);
  EXPECT_EQ(text.substr(text.size() - 12), "\r\n<p>x</p>\r\n") << text;

  // A 100-byte attachment: lines of 76 and 60 characters.
  const std::string path = "/tmp/mail-attachment-" + std::to_string(::getpid());
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the file is opened for reading.
  std::ofstream(path, std::ios::binary) << std::string(100, 'z');
  MailAttachment attachment;
  // The attachment holds just the descriptor's number, so the test itself closes it, after the
  // message has been composed.
  attachment.file = ::open(path.c_str(), O_RDONLY);
  attachment.name = u"z.bin";
  attachment.mimeType = u"application/octet-stream";
  message.message = u"see";
  message.messageHtml.clear();
  message.attachments.push_back(attachment);
  text = Composed(message);
  const std::size_t part = text.find(
      "Content-Type: application/octet-stream; name=\"z.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment\r\n\r\n");
  ASSERT_NE(part, std::string::npos) << text;
  // Skips the part's headers and the four characters of the empty line, to land on the first
  // base64 character.
  const std::size_t data = text.find("\r\n\r\n", part) + 4;
  const std::size_t first = text.find("\r\n", data);
  const std::size_t second = text.find("\r\n", first + 2);
  // 57 bytes make 76 base64 characters; the remaining 43 fill 15 groups of four, padding included,
  // which makes 60.
  EXPECT_EQ(first - data, 76u);
  EXPECT_EQ(second - first - 2, 60u);
  EXPECT_EQ(text.substr(second + 2), "--0000000000M--\r\n");
  EXPECT_NE(text.find("MIME-Version: 1.0\r\nContent-Transfer-Encoding: 7bit\r\n"
                      "Content-Type: multipart/mixed; boundary=\"0000000000M\"\r\n"),
            std::string::npos);
  ::close(attachment.file);
  std::remove(path.c_str());
}

TEST(EmailNameAndAddress, Cases) {
  struct Case {
    std::u16string name, address, text;
  };
  // A comma in the name calls for quotes, and inside them quotes and backslashes are escaped. The
  // "mailto:" prefix is matched in any case but needs its colon: the name "mailto" stays.
  const Case cases[] = {
      {u"", u"a@b", u"a@b"},
      {u"Ann", u"", u"Ann"},
      {u"", u"", u""},
      {u"Ann Lee", u"ann@b", u"Ann Lee <ann@b>"},
      {u"Lee, Ann", u"ann@b", u"\"Lee, Ann\" <ann@b>"},
      {u"A. \"Q\" \\x", u"a@b", u"\"A. \\\"Q\\\" \\\\x\" <a@b>"},
      {u"MAILTO:Ann", u"mailto:ann@b", u"Ann <ann@b>"},
      {u"mailto", u"x@y", u"mailto <x@y>"},
  };
  for (const Case& c : cases) EXPECT_EQ(EmailNameAndAddress(c.name, c.address), c.text);

  BSTR name = SysAllocString(u"Ann");
  BSTR text = nullptr;
  // A null address counts as empty, so the name comes back alone, in a new string that the caller
  // frees.
  ASSERT_EQ(EmailNameAndAddressMember(name, nullptr, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"Ann");
  SysFreeString(text);
  SysFreeString(name);
  EXPECT_EQ(EmailNameAndAddressMember(nullptr, nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace norvane
