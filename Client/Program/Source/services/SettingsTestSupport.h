#pragma once
// Shared by the settings tests: every test starts with empty hives, a fresh
// configuration folder and no cached option loaded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Client/Program/Source/services/OptionSetting.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::settings_test {

class FreshSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        configHome_ = testing_env::makeTempFolder("config");
        ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
        ReloadOptionSettings();
    }
    void TearDown() override { ReloadOptionSettings(); }
    std::string configHome_;
};

}  // namespace norvane::settings_test
