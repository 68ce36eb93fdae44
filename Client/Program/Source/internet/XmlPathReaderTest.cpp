/*
 * Parses short documents and compares the recorded calls, in order, with what the path rules
 * demand. A recording subclass keeps each start, end and text call as a line, and keeps the raw
 * UTF-16 texts as well. The tests go from well-formed documents to cut-off or mismatched ones, and
 * then to control characters that must survive the escape and its reversal.
 */
#include "Client/Program/Source/internet/XmlPathReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Every call as one line: "start path name", "chars path text", "end path name".
class RecordingReader : public XmlPathReader {
 public:
  // The pairs are walked two at a time up to the null name. The root's path is empty, so its line
  // has two spaces: "start  A".
  void onStart(const char* path, const char* name, const char** attributes) override {
    std::string line = std::string("start ") + path + " " + name;
    for (int i = 0; attributes[i] != nullptr; i += 2)
      line += std::string(" ") + attributes[i] + "=" + attributes[i + 1];
    calls.push_back(line);
  }
  void onEnd(const char* path, const char* name) override {
    calls.push_back(std::string("end ") + path + " " + name);
  }
  // The text is kept twice: as UTF-8 in the line to compare, and unconverted in texts, so that
  // single UTF-16 units can be checked.
  void onChars(const char* path, const char16_t* text) override {
    calls.push_back(std::string("chars ") + path + " " + Utf16ToUtf8(text));
    texts.emplace_back(text);
  }
  int read(const std::string& document) {
    return parse(document.data(), static_cast<std::int64_t>(document.size()));
  }
  std::vector<std::string> calls;
  std::vector<std::u16string> texts;
};

TEST(XmlPathReader, CallsCarryTheElementPathAndTextBetweenTagsArrivesOnce) {
  RecordingReader reader;
  // Entity and character references stand between plain letters here, yet one call must bring them
  // joined: &#65; is A and &#x42; is B, hence "x & ABy".
  ASSERT_EQ(reader.read("<A><B k=\"v\">x &amp; &#65;&#x42;y</B><C/></A>"), kXmlParsed);
  const std::vector<std::string> expected = {"start  A", "start /A B k=v", "chars /A/B x & ABy",
                                             "end /A B", "start /A C",     "end /A C",
                                             "end  A"};
  EXPECT_EQ(reader.calls, expected);
  EXPECT_EQ(reader.errorText(), "");
}

TEST(XmlPathReader, WhitespaceBetweenElementsIsTheEnclosingElementsText) {
  RecordingReader reader;
  ASSERT_EQ(reader.read("<A>\n <B>t</B>\n</A>"), kXmlParsed);
  const std::vector<std::string> expected = {"start  A",     "chars /A \n ", "start /A B",
                                             "chars /A/B t", "end /A B",     "chars /A \n",
                                             "end  A"};
  EXPECT_EQ(reader.calls, expected);
}

TEST(XmlPathReader, ACutOffDocumentReportsUpToTheCutAndThenItsError) {
  RecordingReader reader;
  // The cut falls inside the second K's text. No tag follows "tw", so it stays pending and only
  // K's start is recorded.
  EXPECT_EQ(reader.read("<L><K>one</K><K>tw"), kXmlMalformed);
  const std::vector<std::string> expected = {"start  L", "start /L K", "chars /L/K one", "end /L K",
                                             "start /L K"};
  EXPECT_EQ(reader.calls, expected);
  EXPECT_NE(reader.errorText().find("line 1"), std::string::npos) << reader.errorText();

  RecordingReader broken;
  EXPECT_EQ(broken.read("<L><K>a</J></L>"), kXmlMalformed);
  EXPECT_NE(broken.errorText().find("mismatched tag"), std::string::npos) << broken.errorText();
  // The text before the bad tag is never closed by a tag, so it is not reported.
  EXPECT_EQ(broken.calls.back(), "start /L K");
}

TEST(XmlPathReader, ControlCharactersOfAKeyComeBackWhole) {
  struct Case {
    const char* name;
    std::string document;
    std::u16string text;
  };
  // The raw U+0002 literal is split because \x02 would otherwise take the following b as another
  // hex digit. The bytes EF 9C 80 and EF 9C 82 are U+F700 and U+F702; they and the reference to
  // U+F700 must come back unchanged.
  const Case cases[] = {
      {"raw U+0002",
       std::string("<K>a\x02"
                   "b</K>"),
       u"a\u0002b"},
      {"decimal reference", "<K>a&#2;b&#1;</K>", u"a\u0002b\u0001"},
      {"hexadecimal reference", "<K>&#x1F;&#X2;</K>", u"\u001F\u0002"},
      {"the escape character itself", "<K>\xEF\x9C\x80\xEF\x9C\x82&#xF700;</K>",
       u"\uF700\uF702\uF700"},
      {"tab and line ends stay", "<K>&#9;&#10;</K>", u"\t\n"},
      {"inside CDATA a reference is text", std::string("<K><![CDATA[&#2;\x01]]></K>"),
       u"&#2;\u0001"},
      {"a declared UTF-8 document", "<?xml version=\"1.0\" encoding=\"utf-8\"?><K>&#2;</K>",
       u"\u0002"},
      {"a Latin-1 document is read as it is",
       "<?xml version='1.0' encoding='ISO-8859-1'?><K>\xE9</K>", u"\u00e9"},
  };
  for (const Case& c : cases) {
    RecordingReader reader;
    EXPECT_EQ(reader.read(c.document), kXmlParsed) << c.name << ": " << reader.errorText();
    // One text per document also shows that escapes do not split the run, and it makes texts[0]
    // valid below.
    ASSERT_EQ(reader.texts.size(), 1u) << c.name;
    EXPECT_EQ(reader.texts[0], c.text) << c.name;
  }
}

TEST(XmlPathReader, ANulByteIsAParseError) {
  RecordingReader reader;
  // The explicit length of 10 keeps the NUL and what follows it; without it the string would end
  // after "<K>a".
  EXPECT_EQ(reader.read(std::string("<K>a\0b</K>", 10)), kXmlMalformed);
}

}  // namespace
}  // namespace norvane
