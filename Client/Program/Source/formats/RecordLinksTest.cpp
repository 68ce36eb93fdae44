#include "Client/Program/Source/formats/RecordLinks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/formats/TextRuns.h"
#include "Client/Program/Source/formats/TextRunsTestSupport.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/ShellOpen.h"

namespace norvane {
namespace {

std::vector<std::string>& desktopQueries() {
  static std::vector<std::string> asked;
  return asked;
}

// Registered in the test's own HKEY_CLASSES_ROOT: http, https, mailto and
// file; the desktop knows no scheme.
class RecordLinksTest : public formats_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    const char* before = std::getenv("XDG_CONFIG_HOME");
    savedConfig_ = before != nullptr ? before : "";
    ::setenv("XDG_CONFIG_HOME", testing_env::makeTempFolder("config").c_str(), 1);
    for (const char* scheme : {"http", "https", "mailto", "file"}) {
      registry::Key key = 0;
      ASSERT_EQ(registry::CreateKey(registry::kClassesRoot, scheme, &key), registry::kSuccess);
      registry::SetValue(key, "URL Protocol", registry::kRegSz, "", 1);
      registry::CloseKey(key);
    }
    registry::Key gopher = 0;
    registry::CreateKey(registry::kClassesRoot, "gopher", &gopher);  // no "URL Protocol"
    registry::CloseKey(gopher);
    desktopQueries().clear();
    InstallSchemeHandlerQuery([](const std::string& scheme) {
      desktopQueries().push_back(scheme);
      return false;
    });
    ForgetLinkSchemes();
  }
  void TearDown() override {
    InstallSchemeHandlerQuery(nullptr);
    InstallShellOpener(nullptr);
    ForgetLinkSchemes();
    ::setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1);
    DrawingTest::TearDown();
  }
  std::string savedConfig_;
};

// Which characters each routine marks, as a string of '^' under them.
std::string marked8(const std::string& text) {
  std::vector<uint8_t> attributes(text.size(), 0);
  MarkLinks(text.data(), attributes.data(), static_cast<int>(text.size()));
  std::string marks;
  for (uint8_t a : attributes) marks += a == kLinkAttributeBits ? '^' : ' ';
  return marks;
}
std::string markedCells(const std::string& text) {
  std::vector<uint8_t> cells;
  for (char c : text) {
    cells.push_back(static_cast<uint8_t>(c));
    cells.push_back(0);
  }
  MarkLinksInCells(cells.data(), static_cast<int>(text.size()));
  std::string marks;
  for (size_t i = 0; i < text.size(); ++i)
    marks += cells[2 * i + 1] == kLinkAttributeBits ? '^' : ' ';
  return marks;
}
std::string markedWide(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  std::vector<uint8_t> attributes(wide.size(), 0);
  MarkLinksW(wide.data(), attributes.data(), static_cast<int>(wide.size()));
  std::string marks;
  for (uint8_t a : attributes) marks += a == kLinkAttributeBits ? '^' : ' ';
  return marks;
}

TEST_F(RecordLinksTest, LinksOfRegisteredSchemesAreMarkedWithoutTrailingPunctuation) {
  struct Row {
    const char* name;
    const char* text;
    const char* marks;
  };
  const Row rows[] = {
      {"a sentence's full stop stays out", "see http://a.b/c.", "    ^^^^^^^^^^^^ "},
      {"nothing after the colon", "http: x", "       "},
      {"a scheme without URL Protocol", "gopher://x", "          "},
      {"schemes match in any case", "HTTP://A", "^^^^^^^^"},
      {"leading punctuation and closing marks", "(mailto:a@b),", " ^^^^^^^^^^  "},
      {"a name not in the table", "xyz:abc", "       "},
      {"file links count", "file:/x y", "^^^^^^^  "},
      {"only punctuation after the colon", "http:.;)", "        "},
      {"two links", "http://a\thttps://b", "^^^^^^^^ ^^^^^^^^^"},
      {"a scheme glued to a word", "ahttp://x", "         "},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(marked8(row.text), row.marks) << row.name;
    EXPECT_EQ(markedCells(row.text), row.marks) << row.name << " (cells)";
    EXPECT_EQ(markedWide(row.text), row.marks) << row.name << " (UTF-16)";
  }
}

TEST_F(RecordLinksTest, EachSchemeIsLookedUpOncePerProcess) {
  EXPECT_FALSE(IsRegisteredLinkScheme(true, "gopher", 6));
  EXPECT_FALSE(IsRegisteredLinkScheme(true, "GOPHER", 6));
  EXPECT_TRUE(IsRegisteredLinkScheme(true, "http", 4));
  EXPECT_EQ(desktopQueries(), std::vector<std::string>{"gopher"})
      << "the desktop is asked only where the registry has no URL Protocol, and once";
  EXPECT_FALSE(IsRegisteredLinkScheme(false, "file", 4)) << "file only when asked for";
  EXPECT_FALSE(IsRegisteredLinkScheme(true, "htt", 3));

  // A scheme the desktop has a handler for counts.
  ForgetLinkSchemes();
  InstallSchemeHandlerQuery([](const std::string& scheme) { return scheme == "gopher"; });
  EXPECT_TRUE(IsRegisteredLinkScheme(true, "gopher", 6));
}

TEST_F(RecordLinksTest, HitTestingTellsWhetherTheCharacterIsPartOfALink) {
  formats_test::CellText text("see http://a.b");
  struct Row {
    int x;
    int position;
    int link;
  };
  for (const Row& row : {Row{1, 1, 0}, Row{6, 6, kStyleLink}, Row{14, 14, 0}}) {
    int position = -1, link = -1;
    PositionFromX(0, nullptr, RunText(&text, false), 0, row.x, 0, &position, &link, nullptr);
    EXPECT_EQ(position, row.position) << row.x;
    EXPECT_EQ(link, row.link) << row.x;
  }
}

TEST_F(RecordLinksTest, FlagLinksOffMarksNothing) {
  ASSERT_EQ(WritePrivateProfileInt("Test", "FlagLinks", 0, nullptr), 1);
  ForgetLinkSchemes();
  EXPECT_EQ(marked8("see http://a.b"), "              ");
  EXPECT_EQ(markedCells("see http://a.b"), "              ");
  WritePrivateProfileInt("Test", "FlagLinks", 1, nullptr);
  ForgetLinkSchemes();
  EXPECT_EQ(marked8("see http://a.b"), "    ^^^^^^^^^^");
}

TEST_F(RecordLinksTest, AFileLinkFromAnUntrustedDatabaseIsRefused) {
  std::vector<std::string> opened;
  InstallShellOpener([&](const std::string&, const std::string& target) {
    opened.push_back(target);
    return true;
  });
  formats::FormatFile* file = formats::FormatFile::create();
  formats::Format* format = formats::Format::create(file, u"Layout");
  formats::TextGenerator* generator = formats::TextGenerator::create(format, nullptr, false);
  ASSERT_NE(generator, nullptr);
  ASSERT_LT(format->getTrustLevel(), kTrustCompletelyTrusted);
  {
    uitest::RecordingBoxes boxes;
    OpenLinkText(generator, "FILE:/etc/passwd");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].helpContext, kHelpUntrustedLink);
    EXPECT_TRUE(opened.empty());
    OpenLinkText(generator, "http://a.b/c");
    EXPECT_EQ(boxes.boxes().size(), 1u);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"http://a.b/c"});
  OpenLinkText(nullptr, "file:/tmp/x");
  EXPECT_EQ(opened.back(), "file:/tmp/x") << "without a layout the database counts as trusted";
  OpenLinkText(generator, "");
  EXPECT_EQ(opened.size(), 2u);
  formats::TextGenerator::releaseUse(generator);
  formats::Format::release(format);
  formats::FormatFile::release(file);
}

TEST_F(RecordLinksTest, TheUrlCommandOpensThroughTheDesktopAndIsRunByTheInstalledRunner) {
  static std::vector<Command*> ran;
  ran.clear();
  InstallLinkCommandRunner([](Command* command) { ran.push_back(command); });
  EXPECT_EQ(OpenUrl(u"http://x.y"), S_OK);
  EXPECT_EQ(ran.size(), 1u) << "the command goes to the frame's runner";
  InstallLinkCommandRunner(nullptr);

  std::vector<std::string> opened;
  InstallShellOpener([&](const std::string&, const std::string& target) {
    opened.push_back(target);
    return true;
  });
  OpenUrlCommand empty(nullptr, 0);
  EXPECT_EQ(empty.start(), E_UNEXPECTED);
  OpenUrlCommand command(u"https://a.b/\u00e9", 0);
  EXPECT_EQ(command.start(), S_OK);
  EXPECT_EQ(opened, std::vector<std::string>{"https://a.b/\xC3\xA9"});
  SharedText* description = command.description();
  ASSERT_NE(description, nullptr);
  description->release();
}

}  // namespace
}  // namespace norvane
