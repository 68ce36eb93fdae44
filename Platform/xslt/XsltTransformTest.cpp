// The stylesheet step: results equal xsltproc's for a document read from a
// file or from bytes (whitespace kept), the refusals (a URL for a name, a
// file written through exsl:document, the network, other files unless the
// loader allows them) and what does not parse.

#include "Platform/xslt/XsltTransform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace norvane::xslt {
namespace {

// The line ends are CR LF, which an XML parser turns into a single LF, and the é is a character
// reference, so the results show both conversions. The doubled blanks show whether whitespace
// survives.
constexpr const char* kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<data xmlns=\"http://example.invalid/n\">\r\n"
    "<r id=\"1\">  two  blanks &#233;t&#233;</r>\r\n"
    "<r id=\"2\">line\r\nbreak</r>\r\n"
    "</data>\r\n";

// Copies every r with its text, and the text nodes between them.
constexpr const char* kCopyStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
    " xmlns:n=\"http://example.invalid/n\">\n"
    "<xsl:template match=\"/n:data\"><out><xsl:apply-templates/></out></xsl:template>\n"
    "<xsl:template match=\"n:r\"><row n=\"{@id}\"><xsl:value-of select=\".\"/></row>"
    "</xsl:template>\n"
    "</xsl:stylesheet>\n";

// The brackets make blanks at the edges of each r visible. Only the r elements are visited, so the
// line ends between them do not reach the output.
constexpr const char* kTextStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
    " xmlns:n=\"http://example.invalid/n\">\n"
    "<xsl:output method=\"text\"/>\n"
    "<xsl:template match=\"/\"><xsl:for-each select=\"//n:r\">[<xsl:value-of select=\".\"/>]"
    "</xsl:for-each></xsl:template>\n"
    "</xsl:stylesheet>\n";

// True for a folder as well as a file, which the test of made folders relies on.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class StylesheetTest : public ::testing::Test {
 protected:
  // Every test gets a folder and a document of its own, so files written by one do not affect
  // another.
  void SetUp() override {
    folder_ = testing_env::makeTempFolder("xslt");
    documentPath_ = write("data.xml", kDocument);
  }
  // The stream is a temporary, closed at the end of its statement, so the file is complete when
  // the path is returned. Binary mode keeps the CR LF of kDocument as written. A second write to
  // the same name replaces the first.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A stylesheet file with the template body given, inside a stylesheet
  // that declares the EXSLT common namespace.
  std::string stylesheetWith(const std::string& name, const std::string& body) {
    // The text output method leaves out the XML declaration, so that results compare with plain
    // strings.
    return write(name,
                 "<xsl:stylesheet version=\"1.0\" "
                 "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
                 " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">\n"
                 "<xsl:output method=\"text\"/>\n"
                 "<xsl:template match=\"/\">" +
                     body + "</xsl:template>\n</xsl:stylesheet>\n");
  }
  // A failed load is recorded without ending the test and gives null, so callers assert on the
  // pointer before using it.
  std::unique_ptr<Stylesheet> load(const std::string& path, bool mayReadFiles = false) {
    std::unique_ptr<Stylesheet> sheet;
    EXPECT_EQ(Stylesheet::load(path, mayReadFiles, &sheet), kXsltOk) << path;
    return sheet;
  }

  std::string folder_;
  std::string documentPath_;
};

TEST_F(StylesheetTest, TheResultIsXsltprocsForADocumentFromAFileOrFromBytes) {
  if (!Exists("/usr/bin/xsltproc")) GTEST_SKIP() << "xsltproc is not installed";
  // One stylesheet gives XML and the other plain text, so both kinds of serialisation are
  // compared.
  for (const char* text : {kCopyStylesheet, kTextStylesheet}) {
    const std::string path = write("sheet.xsl", text);
    int status = -1;
    const std::string expected =
        testing_env::runCommand("xsltproc '" + path + "' '" + documentPath_ + "'", &status);
    ASSERT_EQ(status, 0);
    // An empty expectation would let an empty result pass as equal.
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<Stylesheet> sheet = load(path);
    ASSERT_NE(sheet, nullptr);
    std::string fromFile;
    EXPECT_EQ(sheet->transformFile(documentPath_, &fromFile), kXsltOk);
    EXPECT_EQ(fromFile, expected) << text;
    std::string fromBytes;
    const std::string bytes = kDocument;
    EXPECT_EQ(sheet->transformBytes(bytes.data(), bytes.size(), &fromBytes), kXsltOk);
    EXPECT_EQ(fromBytes, expected) << text;
  }
  std::unique_ptr<Stylesheet> sheet = load(write("text.xsl", kTextStylesheet));
  std::string result;
  ASSERT_EQ(sheet->transformFile(documentPath_, &result), kXsltOk);
  // A fixed expectation beside the comparison with xsltproc: the leading and doubled blanks stay,
  // each &#233; becomes the bytes C3 A9, and the CR LF inside the second r becomes one LF.
  EXPECT_EQ(result, "[  two  blanks \xC3\xA9t\xC3\xA9][line\nbreak]") << "whitespace kept";
}

TEST_F(StylesheetTest, AStylesheetNeitherWritesFilesNorMakesFoldersAndTheTransformFails) {
  const std::string written = folder_ + "/written.txt";
  const std::string folder = folder_ + "/made/inner.txt";
  // The target is what must not exist afterwards. For the second case it is the folder, not the
  // file inside it, so a folder made before the write was refused would be noticed too.
  const struct {
    const char* name;
    std::string body;
    std::string target;
  } cases[] = {
      {"a file", "<exsl:document href=\"" + written + "\" method=\"text\">x</exsl:document>",
       written},
      {"a file in a new folder",
       "<exsl:document href=\"" + folder + "\" method=\"text\">x</exsl:document>",
       folder_ + "/made"},
  };
  for (const auto& c : cases) {
    // The load succeeds, since the write is attempted only when the template runs. The text
    // "before" gives the transform some output ahead of the refusal, which must be dropped.
    std::unique_ptr<Stylesheet> sheet = load(stylesheetWith("write.xsl", "before" + c.body));
    ASSERT_NE(sheet, nullptr) << c.name;
    // Filled beforehand, so that the empty result proves the call cleared it.
    std::string result = "stale";
    EXPECT_EQ(sheet->transformFile(documentPath_, &result), kXsltRefused) << c.name;
    EXPECT_EQ(result, "") << c.name;
    EXPECT_FALSE(Exists(c.target)) << c.name;
  }
}

TEST_F(StylesheetTest, NoURLIsFetchedAndNoneNamesAStylesheet) {
  // A listener on loopback sees any attempt to fetch from it.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The zeroed port lets the system choose a free one; getsockname reads it back for the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/sheet.xsl";

  std::unique_ptr<Stylesheet> sheet;
  // Files are allowed in every load of this test, so a refusal comes from the network rule or the
  // URL check and not from the file rule.
  EXPECT_EQ(Stylesheet::load(url, true, &sheet), kXsltRefused);
  EXPECT_EQ(sheet, nullptr);
  // The added "x" names a file that was never written. Nothing is refused there, so the status is
  // kXsltFailed and not kXsltRefused.
  EXPECT_EQ(Stylesheet::load(stylesheetWith("include.xsl", "") + "x", true, &sheet), kXsltFailed)
      << "a missing file";
  const std::string including =
      write("including.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
            "<xsl:include href=\"" +
                url + "\"/>\n</xsl:stylesheet>\n");
  // The include is followed while the stylesheet is parsed, so the load itself is refused.
  EXPECT_EQ(Stylesheet::load(including, true, &sheet), kXsltRefused);

  // document() is evaluated only during a transform, so this stylesheet loads and the refusal
  // comes from transformFile.
  sheet =
      load(stylesheetWith("fetch.xsl", "<xsl:value-of select=\"document('" + url + "')\"/>"), true);
  ASSERT_NE(sheet, nullptr);
  std::string result;
  EXPECT_EQ(sheet->transformFile(documentPath_, &result), kXsltRefused);
  EXPECT_EQ(result, "");

  // Without this, accept would wait forever in the good case, where no connection is queued.
  ASSERT_EQ(::fcntl(listener, F_SETFL, O_NONBLOCK), 0);
  const int connected = ::accept(listener, nullptr, nullptr);
  // Not an assertion, so that the sockets are still closed after a failure.
  EXPECT_LT(connected, 0) << "a connection was made";
  if (connected >= 0) ::close(connected);
  ::close(listener);
}

TEST_F(StylesheetTest, OtherFilesAreReadOnlyWhenTheLoaderAllowsIt) {
  write("other.xml", "<o>other text</o>");
  // The relative name is resolved against the stylesheet's own location, which is the folder
  // other.xml was written to.
  const std::string reading =
      stylesheetWith("read.xsl", "<xsl:value-of select=\"document('other.xml')\"/>");
  const std::string importing =
      write("import.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
            "<xsl:import href=\"text.xsl\"/>\n</xsl:stylesheet>\n");
  // Written after the stylesheet that imports it, which does no harm: the import is looked up at
  // load, further down.
  write("text.xsl", kTextStylesheet);
  // document('') is the stylesheet itself. It holds one xsl:template, so the count is 1.
  const std::string self =
      stylesheetWith("self.xsl", "<xsl:value-of select=\"count(document('')//xsl:template)\"/>");

  std::unique_ptr<Stylesheet> sheet;
  // The same import is refused and then accepted with only the flag changed, which shows that the
  // flag alone decides.
  EXPECT_EQ(Stylesheet::load(importing, false, &sheet), kXsltRefused);
  EXPECT_EQ(Stylesheet::load(importing, true, &sheet), kXsltOk);

  sheet = load(reading, false);
  ASSERT_NE(sheet, nullptr);
  std::string result;
  EXPECT_EQ(sheet->transformFile(documentPath_, &result), kXsltRefused);
  sheet = load(reading, true);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->transformFile(documentPath_, &result), kXsltOk);
  EXPECT_EQ(result, "other text");

  // Files are not allowed here; the read passes because the path asked for equals the one given to
  // load.
  sheet = load(self, false);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->transformFile(documentPath_, &result), kXsltOk) << "itself is no other file";
  EXPECT_EQ(result, "1");
}

TEST_F(StylesheetTest, WhatDoesNotParseFails) {
  std::unique_ptr<Stylesheet> sheet;
  // Not well-formed, so no document comes out of the parser. The next case is well-formed XML and
  // gets as far as the stylesheet parse before it fails.
  EXPECT_EQ(Stylesheet::load(write("broken.xsl", "<xsl:stylesheet"), true, &sheet), kXsltFailed);
  EXPECT_EQ(Stylesheet::load(write("plain.xsl", "<a/>"), true, &sheet), kXsltFailed)
      << "no stylesheet";
  sheet = load(write("text.xsl", kTextStylesheet));
  ASSERT_NE(sheet, nullptr);
  std::string result;
  const std::string broken = "<data><r>";
  EXPECT_EQ(sheet->transformBytes(broken.data(), broken.size(), &result), kXsltFailed);
  EXPECT_EQ(sheet->transformFile(folder_ + "/missing.xml", &result), kXsltFailed);
  // The failed documents were parsed apart from the stylesheet, so it can be applied again.
  EXPECT_EQ(sheet->transformFile(documentPath_, &result), kXsltOk) << "the stylesheet still works";
}

// The URLs include one without slashes after the colon and one with '+' in its scheme. Among the
// paths, "./a:b.xsl" has a colon but starts with a dot, which cannot open a scheme, and ":x" has
// no scheme at all.
TEST(XsltUrl, SchemesAreURLsAndPathsAreNot) {
  for (const char* url : {"http://h/x.xsl", "https://h/x", "ftp://h/x", "file:///tmp/x.xsl",
                          "data:text/xml,<a/>", "svn+ssh://h/x"}) {
    EXPECT_TRUE(IsUrl(url)) << url;
  }
  for (const char* path : {"/tmp/x.xsl", "x.xsl", "./a:b.xsl", "C:x.xsl", ":x", ""}) {
    EXPECT_FALSE(IsUrl(path)) << path;
  }
}

}  // namespace
}  // namespace norvane::xslt
