/*
 * Checks the order in which the folder functions consult their sources, by changing the real
 * environment of the process. ScopedEnvironment puts a variable back when its scope ends, so one
 * test's settings do not reach the next, and objects for the same variable unwind in reverse
 * order. The user-dirs.dirs cases point XDG_CONFIG_HOME at a temporary folder.
 */
#include "Platform/core/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "Platform/testing/TestEnvironment.h"

namespace norvane::platform {
namespace {

// Sets or unsets one environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may overwrite the text getenv points to. A variable
    // that was unset leaves old_ without a value, which the destructor tells apart from one set to
    // an empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, so the name must outlive the object.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KnownFolders, DocumentsVariableWinsAndLosesItsFinalSlash) {
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", "/data/my docs/");
  EXPECT_EQ(DocumentsFolder(), "/data/my docs");
}

TEST(KnownFolders, UserDirsFileThenHomeDocuments) {
  const std::string config = testing_env::makeTempFolder("config");
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
  ScopedEnvironment home("HOME", "/home/ann");
  ScopedEnvironment configHome("XDG_CONFIG_HOME", config.c_str());
  struct Case {
    const char* name;
    const char* fileText;  // null: no file
    const char* expected;
  };
  const Case cases[] = {
      {"NoFile", nullptr, "/home/ann/Documents"},
      {"HomeRelative", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "/home/ann/Papers"},
      {"Absolute", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"\n",
       "/srv/docs"},
      {"LastLineWins", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
      {"RelativeIgnored", "XDG_DOCUMENTS_DIR=\"Papers\"\n", "/home/ann/Documents"},
      {"UnclosedQuoteIgnored", "XDG_DOCUMENTS_DIR=\"/x\n", "/home/ann/Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = config + "/user-dirs.dirs";
    // Each case starts without the file; NoFile then leaves it missing.
    std::remove(file.c_str());
    if (c.fileText != nullptr) std::ofstream(file) << c.fileText;
    EXPECT_EQ(DocumentsFolder(), c.expected);
  }
}

TEST(KnownFolders, NothingKnownWithoutHome) {
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
  ScopedEnvironment home("HOME", nullptr);
  // With neither this nor HOME there is no path for user-dirs.dirs, so the lookup ends before a
  // file is opened.
  ScopedEnvironment configHome("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DocumentsFolder(), "");
}

TEST(KnownFolders, ConfigurationAndStateFoldersFollowTheirHomesOnlyWhenAbsolute) {
  struct Case {
    const char* variable;
    std::string (*folder)();
    const char* underHome;
  };
  const Case cases[] = {{"XDG_CONFIG_HOME", &ConfigurationFolder, "/home/ann/.config/norvane"},
                        {"XDG_STATE_HOME", &StateFolder, "/home/ann/.local/state/norvane"}};
  for (const Case& c : cases) {
    // The final slash must not show up as "//" in the expected paths.
    ScopedEnvironment home("HOME", "/home/ann/");
    {
      ScopedEnvironment set(c.variable, "/etc/ann-own/");
      EXPECT_EQ(c.folder(), "/etc/ann-own/norvane") << c.variable;
    }
    {
      ScopedEnvironment set(c.variable, "relative/own");
      EXPECT_EQ(c.folder(), c.underHome) << c.variable;
    }
    ScopedEnvironment unset(c.variable, nullptr);
    EXPECT_EQ(c.folder(), c.underHome) << c.variable;
  }
  // Only StateFolder is checked without HOME, since ConfigurationFolder would go on to the passwd
  // entry.
  ScopedEnvironment noHome("HOME", nullptr);
  ScopedEnvironment unset("XDG_STATE_HOME", nullptr);
  EXPECT_EQ(StateFolder(), "");
}

}  // namespace
}  // namespace norvane::platform
