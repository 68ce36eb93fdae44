#pragma once
// The safety levels that say what a database's pushbuttons and macros may
// do: chosen per database, else per server, else by the standard level of
// servers in general (Untrusted unless the user chose another) or of this
// computer (Completely Trusted unless chosen otherwise). Kept below the
// program key's "Macro Safety": "Server" (its default value the standard
// server level), "Server\<host>" per server and "Local" for this computer,
// each with a named value per database (the database's path).
//
// No server counts as this computer: a host such as "localhost" or
// "127.0.0.1" is a server like any other and gets the server levels, since
// any program may listen on a loopback port. Only databases opened without
// a host (the local engine) get the Local levels.
//
// Registry failures are silent: a level that cannot be read counts as
// missing, a write that fails leaves the old value.
//
// REQUIRES: the UI thread (the standard levels are cached in plain
// memory).

#include <cstdint>
#include <string>

#include "Platform/core/Window.h"

namespace norvane {

inline constexpr int kTrustNone = 0;
inline constexpr int kTrustCompletelyUntrusted = 1;
inline constexpr int kTrustUntrusted = 2;
inline constexpr int kTrustTrusted = 3;
inline constexpr int kTrustHighlyTrusted = 4;
inline constexpr int kTrustCompletelyTrusted = 5;

inline constexpr std::uint32_t kStandardSafetyLevelsDialog = 28831;
inline constexpr int kGeneralLevelBox = 1125;
inline constexpr int kServerLevelBox = 1027;

// "Completely Untrusted" ... "Completely Trusted" for 1 to 5, else empty.
std::string TrustLevelName(int level);
// 1 to 5 for the five names in any letter case, else 0.
int TrustLevelFromName(const char* text);

// The standard levels, read once and cached.
int ServerStandardLevel();
int LocalStandardLevel();
// Caches the level and writes it (Untrusted as empty text); nothing when it
// is already the cached level or is no level.
void SetServerStandardLevel(int level);

// The host key's own level (host empty: the "Local" key's), 0 when none.
int HostLevel(const char* host);
// HostLevel, else the standard level of servers (a host) or of this
// computer (no host).
int EffectiveHostLevel(const char* host);
// A server's own level; 0 or the server standard level deletes it. No
// host changes nothing.
void SetHostLevel(int level, const char* host);

// The database's own level under its host (host empty: "Local"), 0 when
// none.
int DatabaseLevel(const char* host, const char* database);
// The database's own level, else its host's effective level.
int EffectiveDatabaseLevel(const char* host, const char* database);
// Stores the database's own level; a level its host already gives deletes
// the database's value instead, and 0 deletes it.
void SetDatabaseLevel(int level, const char* host, const char* database);

// A combo box of the levels, most trusted first ("As shown above", level 0,
// first when asked), each item's data its level.
void FillLevelBox(WindowHandle dialog, int control, bool withAsShownAbove);
// Selects the item whose data is the level, or none.
void SelectLevel(WindowHandle dialog, int control, int level);
// The selected item's level, 0 when none is selected.
int SelectedLevel(WindowHandle dialog, int control);

// The "Standard Safety Levels" dialog for a server (null or empty: the
// server box is disabled): 1 after OK wrote the levels, 0 after Cancel,
// -1 when the dialog cannot be made.
std::intptr_t RunStandardSafetyLevels(WindowHandle owner, const char* server);
// Its dialog procedure (tests run it modeless); the init parameter is the
// server name (const char*, may be null).
std::intptr_t StandardSafetyLevelsProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                       LParam lParam);

// Tests: both standard levels are read again.
void ForgetStandardTrustLevels();

}  // namespace norvane
