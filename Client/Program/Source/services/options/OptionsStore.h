#pragma once
// The client's named user settings, kept below the program key (one subkey
// per feature). Getters return the value, text getters fill the caller's
// SimpleString and return it; setters store the value and delete it
// instead when it equals the default. The search popup action, the two
// menu counts and the machine name are cached settings (OptionSetting.h):
// their setters broadcast "NorvaneOptions" so that every running client
// reads them again.
//
// Secrets (mail passwords, storage keys) are protected values: binary
// values holding a blob of UserKeyProtection.h. An older value of 40n bytes
// enciphered under the zero key is read once and rewritten as a blob.
//
// REQUIRES: UI thread.

#include <cstdint>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/storage/shared/SimpleString.h"

namespace norvane {

inline constexpr std::int32_t kPopupActionCommand = 0;
inline constexpr std::int32_t kPopupActionMenu = 1;
inline constexpr std::int32_t kPopupActionBoth = 2;
inline constexpr const char* kDefaultMachineName = "UnknownID";
inline constexpr const char* kDefaultS3Host = "s3.amazonaws.com";
inline constexpr std::uint32_t kDefaultSpellingLanguage = 2057;
// MixSecretBlock's selector of the older protected values.
inline constexpr std::uint32_t kSettingsMixSelector = 0x53544F50;

// Search: "Popup Action" ("Command", "Menu" or "Both", any case; default
// Both) and "Match All" (0 or 1).
std::int32_t GetSearchPopupAction();
void SetSearchPopupAction(std::int32_t value);
std::int32_t GetSearchMatchAll();
void SetSearchMatchAll(std::int32_t flag);

// User Interface: "Pick List Menu Items" (default 6; above 998 reads as no
// limit, INT32_MAX; stored at most 999, at least 0) and "Recent Files In
// Menu" (default 4, kept to 0..9).
std::int32_t GetPickListMenuItems();
void SetPickListMenuItems(std::int32_t count);
std::int32_t GetRecentFilesInMenu();
void SetRecentFilesInMenu(std::int32_t count);

// Machine Name: the key's default value, "UnknownID" when missing. A null
// text or the current one changes nothing.
const char* GetMachineName();
void SetMachineName(const char* text);

// Email. Texts may be plain or expandable strings (the latter expanded).
const SimpleString& GetEmailSenderName(SimpleString& text);
const SimpleString& GetEmailSenderAddress(SimpleString& text);
const SimpleString& GetSmtpServer(SimpleString& text);
const SimpleString& GetPop3Server(SimpleString& text);
const SimpleString& GetSmtpUserName(SimpleString& text);
const SimpleString& GetPop3UserName(SimpleString& text);
void SetEmailSenderName(const char* text);
void SetEmailSenderAddress(const char* text);
void SetSmtpServer(const char* text);
void SetSmtpUserName(const char* text);
// "Allow Unencrypted Login" (default 0): 1 lets a password go to a mail
// server that is not on this machine over a link without TLS.
std::uint32_t GetAllowUnencryptedLogin();
std::uint32_t GetSmtpBatchLimit();
void SetSmtpBatchLimit(std::uint32_t limit);
const SimpleString& GetSmtpPassword(SimpleString& text);
void SetSmtpPassword(const char* text);
const SimpleString& GetPop3Password(SimpleString& text);

// Amazon S3. The two keys live in the named-secret store first ("Amazon S3
// Secret Key", "Amazon S3 Encryption Key"); only when it fails are they
// read from or written to the protected registry value.
const SimpleString& GetS3Host(SimpleString& text);
void SetS3Host(const char* text);
const SimpleString& GetS3KeyId(SimpleString& text);
void SetS3KeyId(const char* text);
const SimpleString& GetS3SecretKey(SimpleString& text);
void SetS3SecretKey(const char* text);
const SimpleString& GetS3EncryptionKey(SimpleString& text);
void SetS3EncryptionKey(const char* text);

// Spelling: one process-wide record. While hold is set, Language and the
// options are not read again.
struct SpellingSettings {
  std::int32_t options[4] = {};
  std::uint32_t language = kDefaultSpellingLanguage;
  std::int32_t overrideDatabaseSettings = 0;
  SimpleString userDictionaryFolder;
  std::int32_t hold = 0;
};
SpellingSettings& LoadSpellingSettings();
// Works on a copy of settings; without includeLanguageAndOptions the copy
// keeps the record's Language and options. When the copy differs from the
// record, the record becomes the copy and all its values are written.
void SaveSpellingSettings(const SpellingSettings& settings, int includeLanguageAndOptions);

// Log settings of the client ("Debug", numbers) or, with engine set, of
// the engine ("Engine\Debug" masks, "Engine\Server" limit, as decimal text).
// GetLogLimit(engine) and GetLogMaskSettings(engine, ...), which the trace
// log reads, are declared with it (TraceLog.h).
void SaveLogMaskSettings(bool engine, std::uint32_t mask0, std::uint32_t mask1);
void SaveLogLimitSetting(bool engine, std::uint32_t limit);
// Writes value as decimal text at "Engine\<section>" and name, deleting it
// when it equals the default.
void SetEngineSetting(const char* section, const char* name, std::uint32_t value,
                      std::uint32_t defaultValue);

// Protected texts: read (empty when missing, damaged or not readable) and
// write (an empty text deletes the value).
const SimpleString& ReadProtectedSetting(const char* subkey, const char* name, SimpleString& text);
void WriteProtectedSetting(const char* subkey, const char* name, const char* text);
// True for the values that hold protected texts (subkey below the program
// key, value name; case ignored).
bool IsProtectedSettingValue(const char* subkey, const char* name);
// Rewrites every older protected value still stored as a blob.
void UpgradeProtectedSettings();

}  // namespace norvane
