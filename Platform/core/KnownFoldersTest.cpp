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
    std::remove(file.c_str());
    if (c.fileText != nullptr) std::ofstream(file) << c.fileText;
    EXPECT_EQ(DocumentsFolder(), c.expected);
  }
}

TEST(KnownFolders, NothingKnownWithoutHome) {
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
  ScopedEnvironment home("HOME", nullptr);
  ScopedEnvironment configHome("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DocumentsFolder(), "");
}

TEST(KnownFolders, ConfigurationFolderFollowsTheConfigHomeOnlyWhenAbsolute) {
  ScopedEnvironment home("HOME", "/home/ann/");
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/etc/ann-config/");
    EXPECT_EQ(ConfigurationFolder(), "/etc/ann-config/norvane");
  }
  {
    ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(ConfigurationFolder(), "/home/ann/.config/norvane");
  }
  ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(ConfigurationFolder(), "/home/ann/.config/norvane");
}

TEST(KnownFolders, StateFolderFollowsTheStateHomeOnlyWhenAbsolute) {
  ScopedEnvironment home("HOME", "/home/ann");
  {
    ScopedEnvironment state("XDG_STATE_HOME", "/var/ann-state/");
    EXPECT_EQ(StateFolder(), "/var/ann-state/norvane");
  }
  {
    ScopedEnvironment state("XDG_STATE_HOME", "relative");
    EXPECT_EQ(StateFolder(), "/home/ann/.local/state/norvane");
  }
  ScopedEnvironment state("XDG_STATE_HOME", nullptr);
  EXPECT_EQ(StateFolder(), "/home/ann/.local/state/norvane");
  ScopedEnvironment noHome("HOME", nullptr);
  EXPECT_EQ(StateFolder(), "");
}

}  // namespace
}  // namespace norvane::platform
