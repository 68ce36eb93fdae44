#pragma once
// Tests only: a private registry, documents, desktop and data folder for
// each test of the workspace and user-interface settings, and a sink that
// records the workspace items written.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/frame/WorkspaceItemSink.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::frame_test {

class WorkspaceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_env::makeTempFolder("settings");
    for (const auto& [name, folder] : kFolders) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::setenv(name, (root_ + folder).c_str(), 1);
    }
    ForgetNorvaneDocumentsFolder();
    ForgetUserInterfaceSettings();
  }
  // The folders are the process's again, so that later tests of the
  // program (and the clients they start) find theirs.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.has_value()) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    saved_.clear();
    ForgetNorvaneDocumentsFolder();
    ForgetUserInterfaceSettings();
  }
  // The system's documents folder of this test.
  std::string documents() const { return root_ + "/docs/Norvane"; }

  std::string root_;

 private:
  static constexpr std::pair<const char*, const char*> kFolders[] = {
      {"XDG_CONFIG_HOME", "/config"},
      {"XDG_DOCUMENTS_DIR", "/docs"},
      {"XDG_DESKTOP_DIR", "/desktop"},
      {"XDG_DATA_HOME", "/data"}};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct RecordingItemSink : WorkspaceItemSink {
  std::vector<std::pair<std::uint32_t, std::string>> items;
  int writeItemOfType(std::uint32_t type, const void* data, std::uint32_t length) override {
    items.emplace_back(type, std::string(static_cast<const char*>(data), length));
    return 0;
  }
  std::vector<std::uint32_t> types() const {
    std::vector<std::uint32_t> out;
    for (const auto& item : items) out.push_back(item.first);
    return out;
  }
  // The data of every item of the type, in writing order.
  std::vector<std::string> all(std::uint32_t type) const {
    std::vector<std::string> out;
    for (const auto& item : items) {
      if (item.first == type) out.push_back(item.second);
    }
    return out;
  }
  const std::string* find(std::uint32_t type) const {
    for (const auto& item : items) {
      if (item.first == type) return &item.second;
    }
    return nullptr;
  }
};

// A whole file's bytes; empty when it cannot be read.
inline std::string ReadWholeFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace norvane::frame_test
