#pragma once
// Tests only: a registration store that counts what it writes and can
// refuse the machine's classes root, and a context on a made-up program.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Client/Program/Source/frame/registration/Registration.h"
#include "Client/Program/Source/frame/registration/RegistrationStore.h"
#include "Client/Program/Source/frame/registration/ShortcutOffer.h"
#include "Platform/core/Registry.h"

namespace norvane::registration_test {

class CountingStore : public RegistrationStore {
 public:
  int writes = 0;  // values written, keys created and keys or values deleted
  bool machineRootWritable = true;

  bool classesRootWritable() override { return machineRootWritable; }
  registry::Result createKey(registry::Key root, std::string_view path) override {
    const bool existed = keyExists(root, path);
    const registry::Result result = RegistrationStore::createKey(root, path);
    if (result == registry::kSuccess && !existed) ++writes;
    return result;
  }
  registry::Result writeValue(registry::Key root, std::string_view path, std::string_view name,
                              std::uint32_t type, std::string_view bytes) override {
    ++writes;
    return RegistrationStore::writeValue(root, path, name, type, bytes);
  }
  registry::Result deleteValue(registry::Key root, std::string_view path,
                               std::string_view name) override {
    const registry::Result result = RegistrationStore::deleteValue(root, path, name);
    if (result == registry::kSuccess) ++writes;
    return result;
  }
  registry::Result deleteKey(registry::Key root, std::string_view path) override {
    const registry::Result result = RegistrationStore::deleteKey(root, path);
    if (result == registry::kSuccess) ++writes;
    return result;
  }
};

inline constexpr const char* kProgram = "/opt/norvane/bin/norvane3";

inline RegistrationContext MakeContext(RegistrationStore* store, const char* build = "3.0 one") {
  RegistrationContext context;
  context.store = store;
  context.program = kProgram;
  context.buildText = build;
  return context;
}

// A key's default or named text; "<missing>" when it cannot be read.
inline std::string TextAt(registry::Key root, const std::string& path,
                          const std::string& name = "") {
  std::string text;
  if (registry::ReadString(root, path, name, &text) != registry::kSuccess) return "<missing>";
  return text;
}

inline bool KeyThere(registry::Key root, const std::string& path) {
  registry::Key key = 0;
  if (registry::OpenKey(root, path, &key) != registry::kSuccess) return false;
  registry::CloseKey(key);
  return true;
}

// What a shell command prints, without its final line ends.
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline bool ToolInstalled(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// The freedesktop tools' desktop-neutral road, whatever desktop runs the tests.
inline void UseDesktopNeutralTools() {
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                           "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS", "BROWSER"}) {
    ::unsetenv(name);
  }
}

// Answers the first start's question about launchers with "no", so that a
// client started by a test does not wait for it.
inline void DeclineShortcutOffer() {
  for (const char* place : {"Start Menu", "Desktop"}) {
    (void)registry::WriteString(registry::kCurrentUser, std::string(kShortcutsKey) + "\\" + place,
                                "", "");
  }
}

}  // namespace norvane::registration_test
