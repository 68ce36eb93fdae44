/*
 * Checks HtmlToText through two tables of cases. Each row gives an HTML text or a meta tag and the
 * exact plain text expected, and a loop renders the row with Rendered() and compares. The first
 * test covers tags, spacing, references and broken markup; the second puts the meta tag in a head
 * and looks at how three fixed bytes after it are read.
 */
#include "Client/Program/Source/internet/HtmlToText.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Converts the result to UTF-8 so that it compares with plain std::string literals, and a mismatch
// prints as ordinary text.
std::string Rendered(const std::u16string& html) { return Utf16ToUtf8(HtmlToText(html)); }

TEST(HtmlToText, RendersMarkupAsPlainText) {
  struct Case {
    const char* name;
    std::u16string html;
    std::string text;
  };
  const Case cases[] = {
      {"br and p break the line, the end of p adds nothing", u"a<br>b<p>c</p>d<BR/>e",
       "a\r\nb\r\ncd\r\ne"},
      {"a p with attributes still breaks", u"a<p class=x>b", "a\r\nb"},
      {"a tag that only starts with p does not", u"a<pre>b<param>c", "abc"},
      {"a div after a p gives no second break", u"x<p><div>y</div><div>z", "x\r\ny\r\nz"},
      {"white space collapses, leading space goes", u"  one \r\n\t two\n\rthree  ",
       "one two three "},
      {"references", u"&lt;tag&gt; &#65;&#x41;&#X42; &amp; &euro;&nbsp;",
       "<tag> AAB & \u20AC\u00A0"},
      {"spaces around a reference stay single", u"fish &amp;  chips", "fish & chips"},
      {"an unknown or control reference gives nothing", u"a&bogus;b&#7;c&#x;d", "abcd"},
      {"a reference beyond the basic plane", u"&#x1F600;", "\U0001F600"},
      {"head text and tags are dropped", u"<html><head><title>T</title></head><body>B", "B"},
      {"an ampersand with no semicolon ends the text", u"a & b", "a "},
      {"an unclosed comment ends the text at its start", u"a<!-- b", "a"},
      {"a comment is skipped", u"a<!-- <p> -->b", "ab"},
      {"a tag without its end ends the text", u"a<b", "a"},
      {"script tags are dropped, their text kept", u"a<script type=x>s<p>t</script>b", "astb"},
      {"bytes go through Windows-1252 at first", u"\u0080\u00E9", "\u20AC\u00E9"},
      {"characters above U+00FF stay as they are", u"\u0416\u4E2D", "\u0416\u4E2D"},
  };
  // EXPECT_EQ goes on after a failure, so the remaining rows still run, and the row's name in the
  // message tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(Rendered(c.html), c.text) << c.name;
}

TEST(HtmlToText, AMetaTagInTheHeadChoosesTheCharacterSet) {
  struct Case {
    const char* name;
    std::u16string meta;
    std::string text;  // of the bytes C0 C1 E9
  };
  const Case cases[] = {
      {"windows-1251 in any case",
       u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Windows-1251\">",
       "\u0410\u0411\u0439"},
      {"cp1251, spaces stripped",
       u"<META HTTP-EQUIV = 'content-type' CONTENT = 'text/html; "
       u"CHARSET = cp1251'>",
       "\u0410\u0411\u0439"},
      {"KOI8-R", u"<meta http-equiv=content-type content=\"text/html;charset=koi8-r\">",
       "\u044E\u0430\u0418"},
      {"ISO_8859-5", u"<meta http-equiv=x content=\"charset=iso_8859-5\">", "\u0420\u0421\u0449"},
      {"an unknown name keeps Windows-1252", u"<meta http-equiv=x content=\"charset=x-klingon\">",
       "\u00C0\u00C1\u00E9"},
      {"without http-equiv nothing changes", u"<meta content=\"charset=windows-1251\">",
       "\u00C0\u00C1\u00E9"},
  };
  for (const Case& c : cases) {
    // The three bytes stand after the closed head, since head text would be dropped. The sets read
    // them differently: windows-1251 as U+0410, U+0411 and U+0439, KOI8-R as U+044E, U+0430 and
    // U+0418.
    const std::u16string html = u"<head>" + c.meta + u"</head>\u00C0\u00C1\u00E9";
    EXPECT_EQ(Rendered(html), c.text) << c.name;
  }
  // UTF-8 works without a table, so U+00E9 is kept as a character, just like U+0416, which lies
  // above the byte range.
  EXPECT_EQ(Rendered(u"<head><meta http-equiv=a content='charset=utf-8'></head>\u00E9\u0416"),
            "\u00E9\u0416");
}

}  // namespace
}  // namespace norvane
