/*
 * Answers questions about the active record window by starting from the frame's active child each
 * time, so nothing about the window is cached here. ActiveRecordWindow turns that child into its
 * data, and activeConversation goes on through the window's database to the conversation that
 * knows tags, flags and security. Either step may yield null, and the queries then fall back to
 * their empty values. ActiveDatabaseHint builds on ActiveHelpLocation, so both agree on whether
 * there is help.
 */
#include "Client/Program/Source/frame/ActiveWindowQueries.h"

#include <algorithm>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kHelpForDatabaseText = 4507;
constexpr const char* kHelpDataFile = "helpdata.ini";
constexpr const char* kHelpLocationsSection = "Help Locations";
constexpr std::uint32_t kHelpLocationBytes = 1024;

ROpenDataFile* activeConversation() {
  PerWindow* window = ActiveRecordWindow();
  LFCB* database = window != nullptr ? window->getDatabase() : nullptr;
  return database != nullptr ? database->conversation : nullptr;
}

// [Test] "Filename In Description", read once.
bool filenameInDescription() {
  // Kept for the life of the process, so a later edit of the ini file has no effect until a
  // restart.
  static const int value = ReadIniInt("Test", "Filename In Description", 0, GetPrivateIniPath());
  return value != 0;
}

}  // namespace

PerWindow* ActiveRecordWindow() {
  const WindowHandle child = TheFrame().activeChild;
  // IsWindow keeps a handle whose window is already gone from being looked up.
  return child != 0 && IsWindow(child) ? GetPerWindow(child) : nullptr;
}

std::int32_t ActiveRecordCount() {
  PerWindow* window = ActiveRecordWindow();
  return window != nullptr ? std::max(window->getRecordCount(), 0) : 0;
}

std::int32_t ActiveTagCounts(std::int32_t* black, std::int32_t* red) {
  const ROpenDataFile* file = activeConversation();
  const auto blackCount =
      static_cast<std::int32_t>(ROpenDataFile::countTagged(file, ROpenDataFile::kTagBlack));
  const auto redCount =
      static_cast<std::int32_t>(ROpenDataFile::countTagged(file, ROpenDataFile::kTagRed));
  if (black != nullptr) *black = blackCount;
  if (red != nullptr) *red = redCount;
  return blackCount + redCount;
}

int ActiveWindowLinkSecurity() {
  if (ActiveRecordWindow() == nullptr) return -1;
  const ROpenDataFile* file = activeConversation();
  // A level of 5 would read as 3, and a negative one as 0, so that -1 stays reserved for a missing
  // window or conversation.
  return file != nullptr ? std::clamp(file->serverSecurityLevel(), 0, 3) : -1;
}

int ActiveMaintenanceState() {
  const ROpenDataFile* file = activeConversation();
  if (file == nullptr) return 0;
  const std::uint32_t state = file->rebuildState();
  // Values above 3 read as none, so callers can rely on 0 to 3.
  return state <= 3 ? static_cast<int>(state) : 0;
}

int ActiveDatabaseStatus(bool* marked) {
  const ROpenDataFile* file = activeConversation();
  const std::uint32_t flags = file != nullptr ? file->stateFlags() : 0;
  if (marked != nullptr) *marked = (flags & ROpenDataFile::kStateMarked) != 0;
  // A needed rebuild outranks the other flag when both are set; marked has been written by then,
  // even if 0 is returned.
  if ((flags & ROpenDataFile::kStateNeedsRebuild) != 0) return 3;
  if ((flags & ROpenDataFile::kStateEngineFlag10) != 0) return 4;
  return 0;
}

std::u16string ActiveHelpLocation() {
  PerWindow* window = ActiveRecordWindow();
  if (window == nullptr) return {};
  const char* name = LFCB::getName(window->getDatabase());
  // The ini file is asked only when the database has a name; a missing path or an empty entry
  // falls through to the window's own help file.
  if (name != nullptr && name[0] != '\0') {
    char path[kHelpLocationBytes] = {};
    if (GetPathBesideProgram(kHelpDataFile, path, sizeof path) != 0) {
      char location[kHelpLocationBytes] = {};
      if (ReadIniString(kHelpLocationsSection, name, "", location, sizeof location, path) > 0)
        return Utf8ToUtf16(location);
    }
  }
  return Utf8ToUtf16(window->databaseHelpFile());
}

std::u16string ActiveDatabaseHint() {
  PerWindow* window = ActiveRecordWindow();
  if (window == nullptr) return {};
  std::u16string hint = GetWindowText(window->getWindow());
  if (!ActiveHelpLocation().empty()) {
    char16_t help[256] = {};
    LoadInstalledUiStringW(kHelpForDatabaseText, help, 256);
    if (!hint.empty()) hint += u' ';
    hint += help;
  }
  if (filenameInDescription() && window->getDatabase() != nullptr) {
    // Put in front last, so for a database db the title Cards becomes db, a line break, a blank
    // and then Cards.
    hint = Utf8ToUtf16(LFCB::getName(window->getDatabase())) + u"\r\n " + hint;
  }
  return hint;
}

}  // namespace norvane
