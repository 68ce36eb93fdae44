#pragma once
// Shared by the settings tests: every test starts with empty hives, a fresh
// configuration folder and no cached option loaded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::settings_test {

class FreshSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("XDG_CONFIG_HOME");
    savedConfigHome_ = before != nullptr ? before : "";
    configHome_ = testing_env::makeTempFolder("config");
    ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
    ReloadOptionSettings();
  }
  // The folder goes back, so that tests run later in the same process
  // (the private ini file's path is kept from its first use) see the
  // process's own configuration folder.
  void TearDown() override {
    ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    ReloadOptionSettings();
  }
  std::string configHome_;
  std::string savedConfigHome_;
};

}  // namespace norvane::settings_test
