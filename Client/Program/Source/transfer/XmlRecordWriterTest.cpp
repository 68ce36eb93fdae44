// The XML form on new records of a database on a server queue: the
// document's layout (checked by xmllint), escaped field names and text,
// marked runs, line breaks, pictures in base64 lines, the zone of the
// written time, and the stylesheet step (its result alone in the output,
// equal to xsltproc's; a stylesheet that writes a file fails and the
// document stays).

#include "Client/Program/Source/transfer/XmlRecordWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/transfer/ExportCommand.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Engine/storage/shared/Base32.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using namespace transfertest;
using fieldobjects::FieldObject;
using fieldobjects::FieldPicture;

class XmlFields final : public FormatFile {
 public:
  // Well above the ids the tests use, so that a field number up to 300 counts as existing whether
  // or not it has a name.
  int getFieldCount() override { return 300; }
  // A field that is not in the map gives null, which the layout test uses for its nameless field
  // 5. The pointer leads into the map's own string, so it holds only until names is assigned
  // again.
  const char* getFieldName(int field) override {
    const auto found = names.find(field);
    return found != names.end() ? found->second.c_str() : nullptr;
  }
  // The picture field is tested before the object field, so a number given to both counts as a
  // picture. With both left at -1 the fields a test lists are plain text.
  std::uint16_t fieldAttributes(int field) override {
    return field == picture ? kPictureField : field == object ? kObjectField : kTextField;
  }
  int pictureField() override { return picture; }
  int picture = -1;
  int object = -1;
  std::map<int, std::string> names{{1, "Name"}, {2, "Town"}};
};

std::string ReadXmlFile(const std::string& path) {
  // Binary mode keeps the CR LF pairs, which the tests compare byte for byte. A file that cannot
  // be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The written time made fixed, so that documents compare.
std::string WithoutTime(const std::string& document) {
  return std::regex_replace(document, std::regex("written=\"[^\"]*\""), "written=\"T\"");
}

class XmlWriter : public QueueTargetTest {
 protected:
  // The base class is set up first, as the records made later come from its database. The settings
  // keep a plain pointer to names_, so a test may still change names, picture and object until it
  // writes.
  void SetUp() override {
    QueueTargetTest::SetUp();
    folder_ = testing_env::makeTempFolder("xml");
    names_ = new XmlFields;
    settings_.formatFile = names_;
    settings_.fields = {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1)};
  }
  void TearDown() override {
    // Records go back before the format file and before the base class takes down the database
    // they were got from.
    for (RECHDR* record : records_) selection::RECHDR::release(record);
    names_->release();
    QueueTargetTest::TearDown();
  }
  // A new record with the cells given in field 1 (UTF-8 text when utf8).
  RECHDR* record(const std::vector<TextCell>& cells, bool utf8 = false) {
    RECHDR* made = RECHDR::get(database_, RECHDR::kNewRecord);
    EXPECT_NE(made, nullptr);
    // The fixture keeps the record and releases it in TearDown, so a test must not release it
    // itself.
    records_.push_back(made);
    made->unicode = utf8;
    // Returning before the text of field 1 is asked for leaves the record without a value there.
    // The layout test relies on this: record("") is written without any f element.
    if (cells.empty()) return made;
    AttributedText* value = nullptr;
    EXPECT_EQ(ImportFieldText(made, 1, &value), kStatusOk);
    EXPECT_TRUE(AppendCells(value, cells.data(), static_cast<std::int32_t>(cells.size())));
    return made;
  }
  RECHDR* record(const std::string& text, bool utf8 = false) {
    std::vector<TextCell> cells;
    // The cast through an unsigned byte keeps "\xE9" at 0xE9 where char is signed. The attribute 1
    // makes the cells unmarked.
    for (char c : text) cells.push_back(MakeCell(static_cast<std::uint8_t>(c), 1));
    return record(cells, utf8);
  }
  // The records written as a document, to a text or to the file named.
  HRESULT write(const std::vector<RECHDR*>& records, std::string* out,
                const std::string& file = "") {
    // Both settings are set anew on each call, so one test can write to a file and then to the
    // text. The stylesheet and the character set stay as the test left them.
    settings_.toFile = !file.empty();
    settings_.fileName = file;
    XmlRecordWriter writer(&settings_, &text_);
    // The range goes in before open(). For two records it is 0 to 2, and the layout test finds
    // count="2" in the document.
    writer.setRange(0, static_cast<std::int32_t>(records.size()));
    HRESULT status = writer.open();
    for (RECHDR* r : records) {
      // After the first failure the remaining records are passed over, but the loop ends normally
      // so that finish() still runs.
      if (!FAILED(status)) status = writer.writeRecord(r);
    }
    // finish() is called even when open() or a record failed. Its own status counts only when
    // nothing failed before it, so the caller gets the first error. The output is then read back
    // in either case, which lets the failure tests look at what was left.
    const HRESULT finished = writer.finish();
    if (!FAILED(status)) status = finished;
    *out = file.empty()
               ? std::string(text_.bytes.chars() != nullptr ? text_.bytes.chars() : "", text_.used)
               : ReadXmlFile(file);
    return status;
  }
  std::string written(const std::vector<RECHDR*>& records) {
    std::string out;
    // A failed write is reported here and the text is returned all the same, so the caller's own
    // comparison shows how far it got.
    EXPECT_EQ(write(records, &out), S_OK);
    return out;
  }
  // The content of the first field element of the document.
  static std::string FirstField(const std::string& document) {
    // The start tag searched for is 10 characters long, hence the 10 added to the start and taken
    // off the length. The end tag is looked for together with its CR LF, which stays out of the
    // result.
    const std::size_t start = document.find("<f id=\"1\">");
    const std::size_t end = document.find("</f>\r\n", start);
    if (start == std::string::npos || end == std::string::npos) return "(no field)";
    return document.substr(start + 10, end - start - 10);
  }
  // xmllint's verdict on the document.
  bool wellFormed(const std::string& document) {
    const std::string path = folder_ + "/lint.xml";
    // The temporary stream is closed at the end of this statement, so the whole document is on
    // disk before xmllint opens it.
    std::ofstream(path, std::ios::binary) << document;
    // Starting at -1 means that a status never filled in counts as not well formed.
    int status = -1;
    (void)testing_env::runCommand("xmllint --noout '" + path + "' 2>&1", &status);
    return status == 0;
  }
  // The body goes into a single template for the document root. The prefix n is bound to the
  // document's default namespace, because an XPath name without a prefix would match none of its
  // elements. The default output is text, so a result has no XML declaration.
  std::string stylesheet(const std::string& name, const std::string& body,
                         const std::string& output = "<xsl:output method=\"text\"/>") {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
           " xmlns:n=\"http://norvane.example/norvane3\" xmlns:exsl=\"http://exslt.org/common\"\n"
           " extension-element-prefixes=\"exsl\">\n"
        << output << "\n<xsl:template match=\"/\">" << body
        << "</xsl:template>\n</xsl:stylesheet>\n";
    return path;
  }

  // Made with new in SetUp and given up through release() in TearDown.
  XmlFields* names_ = nullptr;
  ExportSettings settings_;
  // Receives the document when no file is named.
  ExportText text_;
  std::vector<RECHDR*> records_;
  std::string folder_;
};

// Each field shows one rule of the list: markup in a name is escaped, byte 0xE9 becomes &#233;, a
// name starting with an asterisk is written as an underscore, the picture field gets the type
// image, and a nameless object field keeps an empty name. The second record is empty and yields an
// empty record element.
TEST_F(XmlWriter, TheLayoutHoldsTheFieldListTheRecordsAndEscapedNames) {
  names_->names = {{1, "Name \"&<quoted>\""}, {2, "caf\xE9"}, {3, "*Hidden"}, {4, "Picture"}};
  names_->picture = 4;
  names_->object = 5;
  settings_.fields = {MakeFieldEntry(1, 1), MakeFieldEntry(2, 1), MakeFieldEntry(3, 1),
                      MakeFieldEntry(4, 1), MakeFieldEntry(5, 1)};
  const std::string document = written({record("one"), record("")});
  EXPECT_EQ(WithoutTime(document),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<data xmlns=\"http://norvane.example/norvane3\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
            " xsi:schemaLocation=\"http://norvane.example/norvane3 "
            "http://norvane.example/schemas/norvane3.xsd\"\r\n"
            " >\r\n"
            "<fields>\r\n"
            " <field name=\"Name &quot;&amp;&lt;quoted&gt;&quot;\" id=\"1\"/>\r\n"
            " <field name=\"caf&#233;\" id=\"2\"/>\r\n"
            " <field name=\"_\" id=\"3\"/>\r\n"
            " <field name=\"Picture\" id=\"4\" type=\"image\"/>\r\n"
            " <field name=\"\" id=\"5\" type=\"object\"/>\r\n"
            "</fields>\r\n"
            "<records count=\"2\" written=\"T\">\r\n"
            "<record>\r\n<f id=\"1\">one</f>\r\n</record>\r\n"
            "<record>\r\n</record>\r\n"
            "</records>\r\n</data>\r\n");
  // The check runs on the document with its real time, not on the copy made comparable.
  EXPECT_TRUE(wellFormed(document)) << document;
  // The comparison above blanked the time out, so its form is checked here: date, T, time, then Z
  // or a signed offset of hours and minutes.
  EXPECT_TRUE(std::regex_search(
      document,
      std::regex("written=\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\"")))
      << document;
}

// Cell codes 2 to 7 are pairs that mark a run: 2, 4 and 6 write a space, a line break or a tab and
// then open an x element, while 3, 5 and 7 close it and write the same blank after it. So 2, a, b,
// 3, c gives a space, the element with ab, a space and c. A run still open at the end of the field
// is closed there.
TEST_F(XmlWriter, TextIsEscapedCharacterByCharacterWithMarkedRunsInXElements) {
  const struct {
    const char* name;
    // These are bare character codes; the loop below gives them their attribute. In UTF-8 the
    // bytes C3 A9 join to one character, 0x03 * 64 + 0x29 = 233, whereas in Windows-1252 the
    // single byte E9 is already 233.
    std::vector<TextCell> cells;
    bool utf8;
    std::string expected;
  } cases[] = {
      {"markup", {'a', '<', 'b', ']', '&', '>'}, false, "a&lt;b&#93;&amp;&gt;"},
      {"e acute in UTF-8", {'c', 0xC3, 0xA9}, true, "c&#233;"},
      {"e acute in Windows-1252", {'c', 0xE9}, false, "c&#233;"},
      {"euro sign, quote and dash of Windows-1252",
       {0x80, 0x93, 0x96},
       false,
       "&#8364;&#8220;&#8211;"},
      {"delete", {0x7F}, false, "&#127;"},
      {"a marked run between spaces", {2, 'a', 'b', 3, 'c'}, false, " <x>ab</x> c"},
      {"a marked run between line breaks", {4, 'a', 5}, false, "\r\n<x>a</x>\r\n"},
      {"a marked run between tabs, closed at the end",
       {6, 'a', 7, 6, 'b'},
       false,
       "\t<x>a</x>\t\t<x>b</x>"},
      {"CR LF once, a lone CR dropped", {'a', 13, 10, 'b', 13, 'c'}, false, "a\r\nbc"},
      {"controls dropped, tab kept, bytes 0 and 1 as ?", {8, 9, 11, 31, 0, 1}, false, "\t??"},
  };
  for (const auto& c : cases) {
    // The vector type is spelled out because a bare {} would fit both overloads of record().
    RECHDR* r = record(std::vector<TextCell>(), c.utf8);
    AttributedText* value = nullptr;
    ASSERT_EQ(ImportFieldText(r, 1, &value), kStatusOk);
    std::vector<TextCell> cells;
    // The attribute 1 leaves the cells unmarked, so any x element in the result comes from the
    // codes 2 to 7 and not from an attribute.
    for (TextCell cell : c.cells) cells.push_back(MakeCell(static_cast<std::uint8_t>(cell), 1));
    ASSERT_TRUE(AppendCells(value, cells.data(), static_cast<std::int32_t>(cells.size())));
    const std::string document = written({r});
    EXPECT_EQ(FirstField(document), c.expected) << c.name;
    EXPECT_TRUE(wellFormed(document)) << c.name;
  }
  // Text whose first cell is marked starts inside an x element.
  const std::vector<TextCell> cells = {MakeCell('a', 2), MakeCell('b', 2), MakeCell(3, 1),
                                       MakeCell('c', 1)};
  // Here the attribute 2 does the marking: a and b open the element without a code before them,
  // and code 3 closes it and writes its space.
  const std::string marked = written({record(cells)});
  EXPECT_EQ(FirstField(marked), "<x>ab</x> c");
}

// The pictures the records name: two made here.
RIMAGE* gXmlPictures[2] = {};

FieldObject* XmlPictureOf(RECHDR*, int, const char* name) {
  // The name "second" picks the second picture and any other name the first.
  RIMAGE* picture = gXmlPictures[std::strcmp(name, "second") == 0 ? 1 : 0];
  // Takes one more reference for the field object. The test's own reference stays until its last
  // line.
  picture->retain();
  return FieldPicture::make(picture);
}

// The bytes of a base64 text (whitespace skipped).
std::vector<std::uint8_t> FromBase64(const std::string& text) {
  // Decodes six bits per character and gives out a byte as soon as eight are there. "TWE=" brings
  // 18 bits, of which 16 become 0x4D and 0x61; the two left over are filling and are dropped.
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t value = alphabet.find(c);
    // Line ends and the fill character are not in the alphabet and are passed over here.
    if (value == std::string::npos) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // The cast keeps the lowest eight bits; older bits still in the accumulator fall away.
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// The expected bytes are built from the pictures themselves and compared with what the document
// decodes to. The line lengths are checked apart from that, because FromBase64 ignores line
// breaks.
TEST_F(XmlWriter, PicturesAreTheirDigestAndTheirBytesInBase64Lines) {
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint32_t> colours;
    // The colours and the width depend on i, so the two pictures differ and so do the heads
    // searched for below.
    for (std::uint32_t c = 0; c < 8; ++c) colours.push_back(c * 0x1F2F3F + i);
    test::TestDib dib = test::MakeTestDib(40 + i, 30, 8, 8, colours);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40 + i; ++x) dib.row(y)[x] = static_cast<std::uint8_t>((x / 3 + y) % 8);
    }
    gXmlPictures[i] = RIMAGE::create("Paste");
    gXmlPictures[i]->setDib(GlobalFromBytes(dib.data(), dib.size()));
    ASSERT_EQ(gXmlPictures[i]->applyChanges(), 1);
  }
  // Must be in place before the document is written, since the pictures named in the field are
  // found through this function.
  fieldobjects::SetFieldObjectMaker(XmlPictureOf);
  names_->picture = 1;
  settings_.fields = {MakeFieldEntry(1, 1)};
  // Code 2 separates the two names. The escape ends before the s, which is no hexadecimal digit.
  RECHDR* r = record("first\x02second");
  const std::string document = written({r});
  EXPECT_TRUE(wellFormed(document));

  std::string expected;
  for (int i = 0; i < 2; ++i) {
    // The expected value is the digest followed by the header blob, in one buffer. The blob's size
    // is asked with the same flag as is used to write it.
    std::vector<std::uint8_t> bytes(RIMAGE::kDigestBytes + gXmlPictures[i]->headerBlobSize(true));
    gXmlPictures[i]->writeHeaderBlob(bytes.data(), bytes.data() + RIMAGE::kDigestBytes, true);
    char digest[32];
    // The digest's text is taken from the second byte on. It fills all 32 characters and leaves no
    // room for a terminator, so the string below is made with its length.
    DigestToBase32(digest, bytes.data() + 1);
    // The blank in front of the second head belongs to the text searched for, which also proves
    // the separator.
    const std::string head =
        std::string(i == 0 ? "" : " ") + "H" + std::string(digest, 32) + "<image>";
    const std::size_t at = document.find(head);
    ASSERT_NE(at, std::string::npos) << i;
    const std::size_t end = document.find("</image>", at);
    const std::string base64 = document.substr(at + head.size(), end - at - head.size());
    EXPECT_EQ(FromBase64(base64), bytes) << i;
    // 72 characters after the tag, then lines of 76, each ended by CR LF.
    std::vector<std::size_t> lengths;
    for (std::size_t from = 0; from < base64.size();) {
      const std::size_t crlf = base64.find("\r\n", from);
      ASSERT_NE(crlf, std::string::npos) << "every line ends with CR LF";
      lengths.push_back(crlf - from);
      from = crlf + 2;
    }
    // Three lines at least, so that there is a first line, a full one in the middle and a last one
    // to check.
    ASSERT_GE(lengths.size(), 3u);
    EXPECT_EQ(lengths[0], 72u);
    // Stops before the last line, which may be shorter.
    for (std::size_t l = 1; l + 1 < lengths.size(); ++l) EXPECT_EQ(lengths[l], 76u) << l;
    EXPECT_LE(lengths.back(), 76u);
    expected += head;
  }
  EXPECT_EQ(document.find("</image>H"), std::string::npos) << "a blank before the second";
  EXPECT_NE(document.find("</image> H"), std::string::npos);
  // The objects made for the record are freed before the test gives up its own references, and the
  // maker is taken out so that later tests do not reach these pictures.
  fieldobjects::FreeFieldObjectTable(r);
  fieldobjects::SetFieldObjectMaker(nullptr);
  for (RIMAGE*& picture : gXmlPictures) picture->release();
}

// 200 bytes are 66 groups of three and two bytes more. The pieces of 33 end on a group boundary,
// and the last one, starting at 198, holds the two odd bytes. Filling is thus needed only at the
// end, and both ways must give the same text.
TEST(XmlBase64, PiecesOfThreeContinueTheLinesAndTheEndIsFilled) {
  std::vector<std::uint8_t> bytes(200);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  std::string whole;
  // The argument is the number of characters already on the line: 76 - 8 leaves 68 for the first
  // line.
  XmlBase64Lines one(8);
  one.append(bytes.data(), bytes.size(), &whole);
  one.finish(&whole);
  std::string pieces;
  XmlBase64Lines many(8);
  for (std::size_t at = 0; at < bytes.size(); at += 33) {
    many.append(bytes.data() + at, std::min<std::size_t>(33, bytes.size() - at), &pieces);
  }
  many.finish(&pieces);
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(whole.substr(0, whole.find("\r\n")).size(), 68u) << "after an 8-character tag";
  EXPECT_EQ(FromBase64(whole), bytes);
  EXPECT_EQ(whole.substr(whole.size() - 3), "=\r\n") << "two bytes left: one fill character";
  std::string empty;
  XmlBase64Lines none(8);
  none.finish(&empty);
  EXPECT_EQ(empty, "\r\n") << "an empty object still ends its line";
}

// Offsets are minutes east of UTC. 330 is 5 hours and 30 minutes and gives +05:30, -570 gives
// -09:30, and 0 is written as Z.
TEST_F(XmlWriter, TheWrittenTimeEndsWithTheLocalZone) {
  const struct {
    std::int32_t minutes;
    const char* suffix;
  } zones[] = {{60, "+01:00"}, {-300, "-05:00"}, {0, "Z"}, {330, "+05:30"}, {-570, "-09:30"}};
  for (const auto& z : zones) EXPECT_EQ(XmlZoneSuffix(z.minutes), z.suffix) << z.minutes;

  const char* saved = std::getenv("TZ");
  // The value is copied, because setenv may overwrite or free what getenv pointed to.
  const std::string before = saved != nullptr ? saved : "";
  const struct {
    // POSIX counts these offsets westwards, so CET-1 is one hour ahead of UTC and EST5 five hours
    // behind.
    const char* tz;
    const char* suffix;
  } places[] = {{"CET-1", "+01:00\">"}, {"EST5", "-05:00\">"}, {"UTC0", "Z\">"}};
  for (const auto& p : places) {
    ::setenv("TZ", p.tz, 1);
    ::tzset();
    const std::string document = written({record("x")});
    // The time is the last attribute of this line, so the line must end with the zone, the quote
    // and the bracket.
    const std::size_t records = document.find("<records ");
    const std::size_t line = document.find("\r\n", records);
    EXPECT_EQ(document.substr(line - std::strlen(p.suffix), std::strlen(p.suffix)), p.suffix)
        << p.tz;
  }
  // A variable that was not set before is removed again and not left empty, which could mean
  // another zone.
  if (saved != nullptr) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST_F(XmlWriter, AStylesheetsResultAloneIsWrittenAsXsltprocGivesIt) {
  const std::string sheet = stylesheet(
      "rows.xsl",
      "<rows><xsl:for-each select=\"//n:record\"><row><xsl:value-of select=\"n:f[@id=1]\"/>"
      "</row></xsl:for-each></rows>",
      "<xsl:output method=\"xml\" indent=\"yes\"/>");
  const std::vector<RECHDR*> records = {record("caf\xE9 <one>"), record(""), record("two")};
  std::string plain;
  const std::string plainPath = folder_ + "/plain.xml";
  // Written before a stylesheet is set, since xsltproc needs the plain document as its input.
  ASSERT_EQ(write(records, &plain, plainPath), S_OK);
  EXPECT_TRUE(wellFormed(plain));
  int status = -1;
  const std::string expected =
      testing_env::runCommand("xsltproc '" + sheet + "' '" + plainPath + "'", &status);
  ASSERT_EQ(status, 0);
  // Makes sure that the expected text really holds the accented letter and the escaped markup;
  // otherwise the comparisons below would prove little.
  ASSERT_NE(expected.find("caf\xC3\xA9 &lt;one&gt;"), std::string::npos) << expected;

  settings_.transform = Utf8ToUtf16(sheet);
  // The result of xsltproc is UTF-8 here, so the writer is set to UTF-8 before the two are
  // compared.
  settings_.utf8 = true;
  std::string styled;
  ASSERT_EQ(write(records, &styled, folder_ + "/styled.xml"), S_OK);
  EXPECT_EQ(styled, expected);
  std::string text;
  ASSERT_EQ(write(records, &text), S_OK);
  EXPECT_EQ(text, expected) << "the text an automation caller gets";

  settings_.utf8 = false;
  std::string windows;
  ASSERT_EQ(write(records, &windows, folder_ + "/windows.xml"), S_OK);
  std::string latin = expected;
  // The accented letter occurs once, so replacing its two bytes by the one byte E9 turns the whole
  // expected text into Windows-1252.
  latin.replace(latin.find("\xC3\xA9"), 2, "\xE9");
  EXPECT_EQ(windows, latin) << "the result in Windows-1252";
}

TEST_F(XmlWriter, AStylesheetThatWritesAFileFailsAndTheDocumentStays) {
  const std::string target = folder_ + "/side.txt";
  const std::string path = folder_ + "/out.xml";
  settings_.transform = Utf8ToUtf16(stylesheet(
      "side.xsl", "<exsl:document href=\"" + target + "\" method=\"text\">x</exsl:document>"));
  std::string document;
  EXPECT_EQ(write({record("kept")}, &document, path), E_ACCESSDENIED);
  // The status alone would not show that nothing was written, so the target must not exist either.
  EXPECT_FALSE(std::ifstream(target).good());
  EXPECT_EQ(FirstField(document), "kept") << "the document as it was written";
  EXPECT_TRUE(wellFormed(document));

  // No server is needed: the expected status is the refusal of access, not a network error. This
  // time the output is the text, which must also keep the document.
  settings_.transform = Utf8ToUtf16(
      stylesheet("fetch.xsl", "<xsl:value-of select=\"document('http://127.0.0.1:1/x.xml')\"/>"));
  std::string text;
  EXPECT_EQ(write({record("kept")}, &text), E_ACCESSDENIED);
  EXPECT_EQ(FirstField(text), "kept");
}

TEST_F(XmlWriter, AStylesheetReadsOtherFilesOnlyAtTheLevelThatReadsFiles) {
  // The stylesheet lies in the same folder, and document() resolves a relative name against the
  // stylesheet's place.
  std::ofstream(folder_ + "/other.xml") << "<o>other text</o>";
  settings_.transform =
      Utf8ToUtf16(stylesheet("read.xsl", "<xsl:value-of select=\"document('other.xml')\"/>"));
  std::string text;
  settings_.stylesheetMayReadFiles = false;
  EXPECT_EQ(write({record("x")}, &text), E_ACCESSDENIED);
  settings_.stylesheetMayReadFiles = true;
  EXPECT_EQ(write({record("x")}, &text), S_OK);
  // The whole text is compared, so nothing of the document left by the refused attempt may remain
  // in front.
  EXPECT_EQ(text, "other text");

  // An automation request carries the asking macro's level.
  const struct {
    // The border lies between 3 and 4: the lower two levels refuse files, the upper two allow
    // them.
    int level;
    bool mayRead;
  } levels[] = {{2, false}, {3, false}, {4, true}, {5, true}};
  for (const auto& l : levels) {
    ExportCommand* command = nullptr;
    // The request points into the string held by settings_, which outlives the command made from
    // it.
    ExportRequest request{4, nullptr, u"", 0, 1, settings_.transform.c_str()};
    request.safetyLevel = l.level;
    ASSERT_EQ(MakeRecordsExport(fields_, database_, nullptr, request, &command), S_OK);
    EXPECT_EQ(command->settings().stylesheetMayReadFiles, l.mayRead) << l.level;
    command->Release();
  }
}

}  // namespace
}  // namespace norvane
