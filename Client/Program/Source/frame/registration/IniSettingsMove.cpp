#include "Client/Program/Source/frame/registration/IniSettingsMove.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

constexpr const char* kNorvaneSection = "Norvane";
constexpr const char* kFilesSection = "Files";
// A value longer than this is no setting of the client's and no path.
constexpr std::uint32_t kIniValueRoom = 1024;
// The old recent files: "File1", "File2", ... until the first missing one.
constexpr int kMaxOldRecentFiles = 99;
constexpr std::uint32_t kDefaultDateLanguage = 2057;
// The measurement unit is written even when 0.
constexpr std::uint32_t kNoMeasureDefault = 0xFFFFFFFFu;

struct ObsoleteKey {
  const char* section;
  const char* key;
};
constexpr std::array<ObsoleteKey, 11> kObsoleteKeys = {{
    {"Norvane", "Exists"},
    {"Norvane", "Group"},
    {"NorvaneNet", "Exists"},
    {"Norvane", "ThumbnailSize"},
    {"Norvane", "PictureDefaultMode"},
    {"Norvane", "Remember"},
    {"Norvane", "LastOpenCommand"},
    {"Norvane", "3-D controls"},
    {"Norvane", "PickDlgWidth"},
    {"Norvane", "PickDlgHeight"},
    {"Norvane", "TrueColour"},
}};

struct MovedSwitch {
  const char* key;
  void (*set)(std::uint32_t);
};
constexpr std::array<MovedSwitch, 6> kMovedSwitches = {{
    {"RelationalUpdateOnStart", &SetRelationalUpdateOnStart},
    {"AllowCopy", &SetAllowCopy},
    {"Toolbar", &SetToolbarShown},
    {"LargeButtons", &SetLargeButtons},
    {"DisableValidation", &SetDisableValidation},
    {"KeyScroll", &SetKeyScroll},
}};

class OldIni {
 public:
  explicit OldIni(const std::string& path) : path_(path) {}

  // The value of a present key that fits; nothing for a missing or too long one.
  std::optional<std::string> text(const char* section, const char* key) const {
    // A missing key gives the default: two defaults that differ tell it.
    char first[2];
    char second[2];
    (void)ReadIniString(section, key, "a", first, sizeof first, path_);
    (void)ReadIniString(section, key, "b", second, sizeof second, path_);
    if (first[0] == 'a' && second[0] == 'b') return std::nullopt;
    std::string value(kIniValueRoom, '\0');
    const std::uint32_t length =
        ReadIniString(section, key, "", value.data(), kIniValueRoom, path_);
    if (length + 1 >= kIniValueRoom) return std::nullopt;
    value.resize(length);
    return value;
  }

  // A present key's decimal number; nothing when missing or no number.
  std::optional<std::uint32_t> number(const char* section, const char* key) const {
    const std::optional<std::string> value = text(section, key);
    if (!value || value->empty()) return std::nullopt;
    std::string_view digits(*value);
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoll(*value));
  }

  void remove(const char* section, const char* key) const {
    (void)WriteIniString(section, key, nullptr, path_);
  }
  bool has(const char* section, const char* key) const { return text(section, key).has_value(); }

 private:
  const std::string& path_;
};

void RemoveObsoleteKeys(const OldIni& ini) {
  for (const ObsoleteKey& entry : kObsoleteKeys) {
    if (ini.has(entry.section, entry.key)) ini.remove(entry.section, entry.key);
  }
}

// Moves a number when it is one; a key that holds anything else stays.
template <typename Apply>
void MoveNumber(const OldIni& ini, const char* key, Apply apply) {
  const std::optional<std::uint32_t> value = ini.number(kNorvaneSection, key);
  if (!value) return;
  apply(*value);
  ini.remove(kNorvaneSection, key);
}

void MoveUserInterfaceSettings(const OldIni& ini) {
  for (const MovedSwitch& entry : kMovedSwitches) MoveNumber(ini, entry.key, entry.set);
  MoveNumber(ini, "HighlightMatches", [](std::uint32_t value) {
    if (value != 0) SetUserInterfaceSetting(kHighlightByDefaultSetting, 1);
  });
  MoveNumber(ini, "Measure", [](std::uint32_t value) {
    SetRegistryDword(kUserInterfaceSubkey, "Measurement Unit", value, kNoMeasureDefault);
  });
  MoveNumber(ini, "Language", [](std::uint32_t value) {
    SetRegistryDword(kUserInterfaceSubkey, "Date Language", value, kDefaultDateLanguage);
  });
  // No setting of this release reads the printable area any more.
  ini.remove(kNorvaneSection, "PrintableArea");
  MoveNumber(ini, "Promoted", [](std::uint32_t value) { SetPromoteMenus(value); });
  ini.remove(kNorvaneSection, "Promoted");
}

void MoveRecentFiles(const OldIni& ini) {
  if (!ini.has(kFilesSection, "LastUsed")) return;
  ini.remove(kFilesSection, "LastUsed");
  std::vector<std::string> files;
  for (int n = 1; n <= kMaxOldRecentFiles; ++n) {
    const std::string key = "File" + std::to_string(n);
    if (!ini.has(kFilesSection, key.c_str())) break;
    const std::optional<std::string> path = ini.text(kFilesSection, key.c_str());
    ini.remove(kFilesSection, key.c_str());
    if (path && !path->empty()) files.push_back(*path);
  }
  // File1 was the most recent: it is added last, so that it leads the list.
  for (auto file = files.rbegin(); file != files.rend(); ++file) RecentFiles().add(file->c_str());
}

}  // namespace

void MoveIniSettings(const std::string& iniPath) {
  const OldIni ini(iniPath);
  RemoveObsoleteKeys(ini);
  MoveUserInterfaceSettings(ini);
  MoveRecentFiles(ini);
}

void MoveIniSettings() { MoveIniSettings(GetPrivateIniPath()); }

}  // namespace norvane
