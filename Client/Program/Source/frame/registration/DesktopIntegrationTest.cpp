/*
 * Checks the registration through the real freedesktop tools: it registers types under the
 * fixture's root folder and then asks xdg-mime what a sample file is and which entry opens it.
 * Tests on the fixture are skipped where a tool is not installed. The package text has a test of
 * its own that needs neither tools nor folders.
 */
#include "Client/Program/Source/frame/registration/DesktopIntegration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/frame/registration/RegistrationTestSupport.h"
#include "Platform/core/DesktopEntry.h"

namespace norvane {
namespace {

using registration_test::CommandOutput;
using registration_test::ToolInstalled;

class DesktopIntegrationTest : public frame_test::WorkspaceSettingsTest {
 protected:
  // The base set-up comes first. GTEST_SKIP returns from this function and keeps the test body
  // from running.
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    for (const char* tool : {"xdg-mime", "update-mime-database", "desktop-file-validate"}) {
      if (!ToolInstalled(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
    }
    registration_test::UseDesktopNeutralTools();
    // Only the path matters: it is written into the entries and compared, and the tests do not
    // start it.
    program_ = root_ + "/bin/norvane3";
  }

  // The file has to exist for the query. Its content is plain text, so the expected type can come
  // only from the name's pattern.
  std::string sample(const std::string& name) {
    const std::string path = root_ + "/" + name;
    std::ofstream(path) << "sample";
    return path;
  }
  std::string entry(const char* name) { return root_ + "/data/applications/" + name; }

  std::string program_;
};

TEST_F(DesktopIntegrationTest, TheTypesOpenWithTheClientsEntriesAndTheEntriesAreValid) {
  SystemDesktopIntegration().registerTypes(program_, true);
  struct Case {
    const char* file;
    const char* type;
    const char* entry;
  } cases[] = {
      {"cards.fil", "application/x-norvane-database", kClientEntryName},
      {"cards.fmt", "application/x-norvane-format", kClientEntryName},
      {"macro.qvvs", "application/x-norvane-vbscript", kClientEntryName},
      {"link.qvl", "application/x-norvane-link", kClientEntryName},
      {"work.qvw", kWorkspaceMimeType, kWorkspaceEntryName},
  };
  // "macro.qvvs" covers the second pattern of a type that has two, and "work.qvw" the type that
  // belongs to the other entry.
  for (const Case& c : cases) {
    EXPECT_EQ(CommandOutput("xdg-mime query filetype '" + sample(c.file) + "'"), c.type) << c.file;
    EXPECT_EQ(CommandOutput(std::string("xdg-mime query default ") + c.type), c.entry) << c.file;
  }
  EXPECT_EQ(CommandOutput(std::string("xdg-mime query default ") + kSchemeMimeType),
            kClientEntryName);

  for (const char* name : {kClientEntryName, kWorkspaceEntryName}) {
    // The exit status decides. The second run, which collects the validator's output, takes place
    // only when the check fails.
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry(name) + "' >/dev/null").c_str()), 0)
        << CommandOutput("desktop-file-validate '" + entry(name) + "'");
  }
  std::vector<std::string> arguments;
  ASSERT_TRUE(platform::ReadApplicationEntryExec(entry(kWorkspaceEntryName), &arguments));
  // The entry was registered with "%f", and the arguments read back are expected without that
  // field code.
  EXPECT_EQ(arguments, (std::vector<std::string>{program_, "-s"}));
  const std::string text = frame_test::ReadWholeFileText(entry(kClientEntryName));
  EXPECT_NE(text.find("Exec=" + program_ + " %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("x-scheme-handler/norvane;"), std::string::npos) << text;
}

TEST_F(DesktopIntegrationTest, WithoutWorkspacesAndAfterUnregisteringTheTypesAreGone) {
  SystemDesktopIntegration().registerTypes(program_, false);
  EXPECT_EQ(CommandOutput("xdg-mime query filetype '" + sample("cards.fil") + "'"),
            "application/x-norvane-database");
  // The sample still gets some type from the desktop, so the check is that it is not the workspace
  // type.
  EXPECT_NE(CommandOutput("xdg-mime query filetype '" + sample("work.qvw") + "'"),
            kWorkspaceMimeType);
  EXPECT_FALSE(std::ifstream(entry(kWorkspaceEntryName)).good());

  SystemDesktopIntegration().unregisterTypes();
  // This also depends on the database being rebuilt after the package is removed, since the query
  // reads the compiled data.
  EXPECT_NE(CommandOutput("xdg-mime query filetype '" + sample("cards.fil") + "'"),
            "application/x-norvane-database");
  EXPECT_FALSE(std::ifstream(entry(kClientEntryName)).good());
}

TEST(MimePackage, EachTypeIsOneElementWithAllItsPatterns) {
  const std::string text = MimePackageText(true);
  // The jscript row stands between these two patterns in the table, so the fragment shows that
  // separated rows are joined in table order.
  EXPECT_NE(text.find("<mime-type type=\"application/x-norvane-vbscript\">\n"
                      "    <comment>Norvane macro script</comment>\n"
                      "    <glob pattern=\"*.qvs\"/>\n"
                      "    <glob pattern=\"*.qvvs\"/>\n"),
            std::string::npos)
      << text;
  std::size_t count = 0;
  // The trailing space in the search text keeps closing tags and the root element out of the
  // count. Ten table rows with one repeated type give nine elements.
  for (std::size_t at = text.find("<mime-type "); at != std::string::npos;
       at = text.find("<mime-type ", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(MimePackageText(false).find(kWorkspaceMimeType), std::string::npos);
}

}  // namespace
}  // namespace norvane
