/*
 * Stores macro safety levels in the current user's registry, resolves which one applies, and runs
 * the dialog that edits them. A lookup falls from the database's value to its host's and then to a
 * standard level, with 0 meaning "nothing stored here, ask the next". The setters keep that chain
 * short by deleting a value that only repeats what is inherited. The two standard levels are
 * cached after their first read, while host and database levels are read from the registry on each
 * call.
 */
#include "Client/Program/Source/frame/MacroTrustLevels.h"

#include <cstring>

#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The texts of the selection boxes: "As shown above" (0), then levels 5
// down to 1.
constexpr std::uint32_t kAsShownAboveText = IDS_TRUST_AS_SHOWN_ABOVE;
// FillLevelBox counts up from this identifier as the level goes down, so the five level texts must
// stay consecutive: level 5 is +0, level 3 is +2, level 1 is +4.
constexpr std::uint32_t kCompletelyTrustedText = IDS_TRUST_COMPLETELY;
// A stored level longer than this (with its zero) counts as missing.
constexpr std::uint32_t kLevelValueBytes = 30;

std::string safetyKey(const char* below) {
  return std::string(kProgramKeyPath) + "\\Macro Safety" + (below != nullptr ? below : "");
}

// The key of a host ("Server\<host>") or of this computer ("Local"); empty
// when the host cannot name one key (a separator in it).
std::string hostKey(const char* host) {
  if (host == nullptr || *host == '\0') return safetyKey("\\Local");
  // A separator would make the host name address a deeper key. The empty result makes readLevel
  // answer 0 and writeLevelName do nothing.
  if (std::strchr(host, '\\') != nullptr) return {};
  return safetyKey("\\Server\\") + host;
}

// The level a REG_SZ value names; 0 when the key or value is missing, of
// another type, too long or no level's name.
int readLevel(const std::string& key, const char* name, bool* keyExists = nullptr) {
  if (keyExists != nullptr) *keyExists = false;
  if (key.empty()) return kTrustNone;
  registry::Key opened = 0;
  if (registry::OpenKey(registry::kCurrentUser, key, &opened) != registry::kSuccess) {
    return kTrustNone;
  }
  if (keyExists != nullptr) *keyExists = true;
  char text[kLevelValueBytes] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof text;
  const bool read = registry::QueryValue(opened, name, &type, text, &size) == registry::kSuccess &&
                    type == registry::kRegSz;
  registry::CloseKey(opened);
  if (!read) return kTrustNone;
  // A registry string may be stored without its terminating zero. The zeroed buffer ends a shorter
  // text, and this line ends one that fills all 30 bytes.
  text[sizeof text - 1] = '\0';
  return TrustLevelFromName(text);
}

// Writes the level's name, or deletes the value for an empty name.
void writeLevelName(const std::string& key, const char* name, const std::string& text,
                    bool deleteWhenEmpty) {
  if (key.empty()) return;
  if (deleteWhenEmpty && text.empty()) {
    registry::Key opened = 0;
    if (registry::OpenKey(registry::kCurrentUser, key, &opened) != registry::kSuccess) return;
    registry::DeleteValue(opened, name);
    registry::CloseKey(opened);
    return;
  }
  registry::WriteString(registry::kCurrentUser, key, name, text);
}

// The separate flag tells "not read yet" from a level, so a default is cached just like a stored
// value.
struct CachedLevel {
  int value = kTrustNone;
  bool loaded = false;
};
CachedLevel g_serverStandard;
CachedLevel g_localStandard;

std::intptr_t CompleteDialog(WindowHandle dialog) {
  const auto* server = reinterpret_cast<const char*>(GetWindowLongPtr(dialog, kDwlpUser));
  // The general level is set first because SetHostLevel compares with the standard level. If the
  // user picks 3 in both boxes, the standard is 3 by then and the server's own value is deleted as
  // inherited. With nothing selected the level is 0, which SetServerStandardLevel ignores.
  SetServerStandardLevel(SelectedLevel(dialog, kGeneralLevelBox));
  if (server != nullptr && *server != '\0') {
    SetHostLevel(SelectedLevel(dialog, kServerLevelBox), server);
  }
  EndDialog(dialog, 1);
  return 1;
}

}  // namespace

// The macros' own names of the levels serve the registry too.
std::string TrustLevelName(int level) { return SafetyLevelName(level); }

int TrustLevelFromName(const char* text) { return SafetyLevelFromName(text); }

int ServerStandardLevel() {
  if (!g_serverStandard.loaded) {
    // A missing key is a fresh profile: no server is trusted for being on
    // a loopback address, so nothing is seeded.
    const int stored = readLevel(safetyKey("\\Server"), "");
    g_serverStandard.value = stored != kTrustNone ? stored : kTrustUntrusted;
    g_serverStandard.loaded = true;
  }
  return g_serverStandard.value;
}

int LocalStandardLevel() {
  if (!g_localStandard.loaded) {
    const int stored = readLevel(safetyKey("\\Local"), "");
    g_localStandard.value = stored != kTrustNone ? stored : kTrustCompletelyTrusted;
    g_localStandard.loaded = true;
  }
  return g_localStandard.value;
}

void SetServerStandardLevel(int level) {
  if (level < kTrustCompletelyUntrusted || level > kTrustCompletelyTrusted) return;
  if (g_serverStandard.loaded && g_serverStandard.value == level) return;
  g_serverStandard.value = level;
  g_serverStandard.loaded = true;
  // Untrusted is written as empty text, which reads back as 0 and so becomes Untrusted again in
  // ServerStandardLevel. The value is overwritten rather than deleted, hence the false.
  writeLevelName(safetyKey("\\Server"), "",
                 level == kTrustUntrusted ? std::string() : TrustLevelName(level), false);
}

int HostLevel(const char* host) { return readLevel(hostKey(host), ""); }

int EffectiveHostLevel(const char* host) {
  const int own = HostLevel(host);
  if (own != kTrustNone) return own;
  return host != nullptr && *host != '\0' ? ServerStandardLevel() : LocalStandardLevel();
}

void SetHostLevel(int level, const char* host) {
  if (host == nullptr || *host == '\0' || level == HostLevel(host)) return;
  // A host given the standard level keeps no value of its own and so follows later changes of the
  // standard. With a standard of 2, setting 2 deletes the value, while setting 4 writes its name.
  const bool inherited = level == kTrustNone || level == ServerStandardLevel();
  writeLevelName(hostKey(host), "", inherited ? std::string() : TrustLevelName(level), true);
}

int DatabaseLevel(const char* host, const char* database) {
  if (database == nullptr || *database == '\0') return kTrustNone;
  return readLevel(hostKey(host), database);
}

int EffectiveDatabaseLevel(const char* host, const char* database) {
  const int own = DatabaseLevel(host, database);
  // For example, with no value for the database, none for its server and a server standard of 2,
  // the answer is 2; a value of 4 on the server would make it 4.
  return own != kTrustNone ? own : EffectiveHostLevel(host);
}

void SetDatabaseLevel(int level, const char* host, const char* database) {
  if (database == nullptr || *database == '\0') return;
  const int stored = DatabaseLevel(host, database);
  // The effective level is at least 1, so level 0 does not match here. It goes on to the last
  // line, where its empty name deletes the stored value, or stops before that when nothing is
  // stored.
  if (level == EffectiveHostLevel(host)) {
    // The host gives this level already: the database's own value goes.
    if (stored != kTrustNone) writeLevelName(hostKey(host), database, std::string(), true);
    return;
  }
  if (level == stored) return;
  writeLevelName(hostKey(host), database, TrustLevelName(level), true);
}

void FillLevelBox(WindowHandle dialog, int control, bool withAsShownAbove) {
  auto add = [&](std::uint32_t textId, int level) {
    SimpleWString text;
    LoadUiWideString(&text, textId);
    const LResult index =
        SendDlgItemMessage(dialog, control, kCbAddString, 0, reinterpret_cast<LParam>(text.text()));
    // A negative index means that the item was not added, so there is nothing to attach the level
    // to.
    if (index >= 0) {
      SendDlgItemMessage(dialog, control, kCbSetItemData, static_cast<WParam>(index), level);
    }
  };
  if (withAsShownAbove) add(kAsShownAboveText, kTrustNone);
  for (int level = kTrustCompletelyTrusted; level >= kTrustCompletelyUntrusted; --level) {
    add(kCompletelyTrustedText + static_cast<std::uint32_t>(kTrustCompletelyTrusted - level),
        level);
  }
}

void SelectLevel(WindowHandle dialog, int control, int level) {
  const LResult count = SendDlgItemMessage(dialog, control, kCbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    // Items are matched by their data, not by position, because "As shown above" shifts the levels
    // down by one in a box that has it.
    if (SendDlgItemMessage(dialog, control, kCbGetItemData, static_cast<WParam>(i), 0) == level) {
      SendDlgItemMessage(dialog, control, kCbSetCurSel, static_cast<WParam>(i), 0);
      return;
    }
  }
  SendDlgItemMessage(dialog, control, kCbSetCurSel, static_cast<WParam>(-1), 0);
}

int SelectedLevel(WindowHandle dialog, int control) {
  const LResult selected = SendDlgItemMessage(dialog, control, kCbGetCurSel, 0, 0);
  if (selected < 0) return kTrustNone;
  const LResult level =
      SendDlgItemMessage(dialog, control, kCbGetItemData, static_cast<WParam>(selected), 0);
  // Level 0 of "As shown above" and an error result both fall outside 1 to 5 and come back as
  // kTrustNone.
  return level >= kTrustCompletelyUntrusted && level <= kTrustCompletelyTrusted
             ? static_cast<int>(level)
             : kTrustNone;
}

std::intptr_t StandardSafetyLevelsProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                       LParam lParam) {
  switch (message) {
    case kMsgInitDialog: {
      // Only the pointer is kept, and CompleteDialog reads it on OK, so the server name must
      // outlive the dialog.
      SetWindowLongPtr(dialog, kDwlpUser, static_cast<std::intptr_t>(lParam));
      const auto* server = reinterpret_cast<const char*>(lParam);
      FillLevelBox(dialog, kGeneralLevelBox, false);
      SelectLevel(dialog, kGeneralLevelBox, ServerStandardLevel());
      FillLevelBox(dialog, kServerLevelBox, true);
      if (server != nullptr && *server != '\0') {
        // A server without its own level gives 0, which selects "As shown above".
        SelectLevel(dialog, kServerLevelBox, HostLevel(server));
      } else {
        EnableWindow(GetDlgItem(dialog, kServerLevelBox), false);
      }
      return 1;
    }
    case kMsgCommand:
      switch (wParam & 0xFFFF) {
        case kIdOk:
          return CompleteDialog(dialog);
        case kIdCancel:
          EndDialog(dialog, 0);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

std::intptr_t RunStandardSafetyLevels(WindowHandle owner, const char* server) {
  // Pushed and popped around the modal call, so the help context is restored after OK, Cancel or a
  // dialog that could not be made.
  PushHelpContext(kStandardSafetyLevelsDialog);
  const std::intptr_t answer =
      UiDialogBox(kStandardSafetyLevelsDialog, owner, &StandardSafetyLevelsProc,
                  reinterpret_cast<LParam>(server));
  PopHelpContext();
  return answer;
}

void ForgetStandardTrustLevels() {
  g_serverStandard = {};
  g_localStandard = {};
}

}  // namespace norvane
