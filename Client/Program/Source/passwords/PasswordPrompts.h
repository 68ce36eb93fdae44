#pragma once
// The dialogs that ask for the secrets guarding a database: a profile and
// its password when a format file with profiles opens (10171 "Enter
// Password", 10172 "Select Profile"), the database file's own password
// when it differs from the format file's (10179), the server's database
// creation password (28925) and an encryption key (10074, 28862). All are
// modal, on the resource library's templates, with their help context
// pushed while they run; control 102 is the password edit and 122 the
// colour swatch that lets a user see a mistyped password without showing it.
//
// Typed texts are wiped before they are released; keys are never logged.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

class FormatFile;

inline constexpr std::uint32_t kDialogEnterPassword = 10171;
inline constexpr std::uint32_t kDialogSelectProfile = 10172;
inline constexpr std::uint32_t kDialogConflictingPasswords = 10179;
inline constexpr std::uint32_t kDialogEncryptedFile = 10074;
inline constexpr std::uint32_t kDialogCheckOldKey = 28862;
inline constexpr std::uint32_t kDialogCreationPassword = 28925;
inline constexpr std::uint32_t kDialogMasterPassword = 10175;
// The master-profile gate's texts.
inline constexpr std::uint32_t kRestrictedOperationText = IDS_RESTRICTED_OPERATION;
inline constexpr std::uint32_t kRetryPasswordText = IDS_PASSWORD_RETRY;
inline constexpr std::uint32_t kWrongPasswordText = IDS_PASSWORD_INCORRECT;
inline constexpr std::uint32_t kMasterProfileNeededText = IDS_MASTER_PROFILE_NEEDED;

inline constexpr int kPasswordEdit = 102;
inline constexpr int kPasswordSwatch = 122;
inline constexpr int kProfileCombo = 101;
inline constexpr int kProfileNameText = 112;
inline constexpr int kOtherProfilesButton = 115;
inline constexpr int kDatabaseNameText = 121;
inline constexpr int kKeyPromptText = 1233;
inline constexpr int kPromptHelpButton = 8;
// Posted to a password dialog when its request completes; lParam is the
// error code of the request's status.
inline constexpr std::uint32_t kProfileRequestDone = 12346;

// The swatch colour of a text: the top two bits of bytes 0, 3 and 7 of its
// fast hash as red, green and blue.
ColorRef PasswordColour(const char* text);
// Paints the swatch: the password's colour from 8 characters on, else the
// dialog's own background.
void PaintPasswordSwatch(WindowHandle dialog, const DrawItemInfo& item);
void InvalidatePasswordSwatch(WindowHandle dialog);
// What every dialog with a password edit does with the swatch: paints it
// (true) and repaints it when the edit changes.
bool HandlePasswordSwatch(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam);

// Applies a profile to the format file: the empty profile when it has none,
// else the given number (-1: its default) with the key (null: the default
// key), asking for the password (10171) when the key is refused and for
// another profile (10172) when the user wants one or the load fails.
// 1 when a profile was applied, else 0.
int AskProfileAndPassword(FormatFile* formatFile, int profile, const std::uint8_t* key);
// Dialog 10172 with the format file's profiles, the wanted one selected;
// 1 when a profile was applied.
int SelectProfile(FormatFile* formatFile, int profile);
// A request error in the dialog: 17 is "The profile you requested does not
// exist.", any other code c the text of 0x80048000 + c.
void ShowProfileError(WindowHandle dialog, Status error);

// Dialog 10179: OK (enabled while the edit is empty or holds 8 or more
// characters) turns the text into a password key. 1 on OK.
int AskDatabaseFilePassword(const char* databaseName, std::uint8_t key[16]);
// Dialog 28925: OK with a text stores its SHA-1 digest. 1 on OK.
int AskCreationPassword(const char* databaseName, std::uint8_t digest[20]);
// Dialog 10074 or 28862: a key of 8 or more characters is copied into
// keyText (at most size - 1 bytes and a zero). 1 on OK.
int AskEncryptionKey(WindowHandle parent, std::uint32_t dialogId, const char* databaseName,
                     char* keyText, std::size_t size);

// Shift and Ctrl held on OK of a profile password dialog put a replayable
// equivalent of the password on the clipboard instead of logging in. That
// is a developer's aid (CopyPasswordHashToClipboard): it happens only when
// the [Debug] setting "Password Hash To Clipboard" is 1.
bool PasswordHashToClipboardAllowed();

// Whether the format file's current profile may do what only the master
// profile may (manage profiles, encrypt): never under a user profile
// (nothing shown); under a master profile with a password only when the
// master password is typed in dialog 10175; else when the database's server
// announced in its hello that it checks the master profile itself (option
// bit 0x4), otherwise refused with text 29000.
bool MasterProfileGate(WindowHandle owner, FormatFile* formatFile);

}  // namespace norvane
