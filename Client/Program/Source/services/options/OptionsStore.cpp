/*
 * Reads and writes the user's settings for search, menus, mail, Amazon S3, spelling and logging in
 * the registry. Four of them are process-wide cached objects, whose set compares with get, writes
 * the registry and then broadcasts the change. Other plain values go to the registry on each call,
 * while spelling keeps one shared record that has to be loaded before it is saved. Passwords and
 * keys pass through ReadProtectedSetting and WriteProtectedSetting, with the S3 keys trying the
 * named-secret store first. Reading a protected value in its older form also rewrites it.
 */
#include "Client/Program/Source/services/options/OptionsStore.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/secrets/UserKeyProtection.h"
#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/RegistryCodes.h"

namespace norvane {
namespace {

constexpr const char* kSearch = "Search";
constexpr const char* kUserInterface = "User Interface";
constexpr const char* kEmail = "Email";
constexpr const char* kAmazonS3 = "Amazon S3";
constexpr const char* kSpelling = "Spelling";
constexpr const char* kDebug = "Debug";
// ReadProtectedSetting takes a value for the older form only when its size is a multiple of this,
// so the block loop never runs past the buffer.
constexpr std::uint32_t kOldProtectedBlockBytes = 40;

struct ProtectedValue {
  const char* subkey;
  const char* name;
};
// IsProtectedSettingValue and UpgradeProtectedSettings both walk this table. The getters and
// setters below spell the same value names themselves, so a new protected setting has to be added
// here as well, or neither function will know it.
constexpr ProtectedValue kProtectedValues[] = {
    {kEmail, "SMTP Server Password"},
    {kEmail, "POP3 Server Password"},
    {kAmazonS3, "Secret Key"},
    {kAmazonS3, "Encryption Key"},
};

// A setting stored as one of the words "Command", "Menu", "Both".
class ChoiceSetting final : public OptionSetting {
 public:
  ChoiceSetting(const char* subkey, const char* name, std::int32_t defaultValue)
      : value_(defaultValue), default_(defaultValue), subkey_(subkey), name_(name) {}

  // The default is put in place first and replaced only by a matching word, so a missing or
  // unknown text such as "Never" reads as the default. The loaded flag then keeps later calls off
  // the registry.
  std::int32_t get() {
    if (loaded()) return value_;
    value_ = default_;
    if (char* text = ReadOptionString(subkey_, name_)) {
      for (std::int32_t choice = 0; choice < 3; ++choice) {
        if (strcasecmp(text, kWords[choice]) == 0) value_ = choice;
      }
      std::free(text);
    }
    setLoaded();
    return value_;
  }

  // Comparing through get() loads the setting first. Without that, a later get() would still find
  // it not loaded and overwrite the new value_ from the registry.
  void set(std::int32_t value) {
    if (value == get()) return;
    value_ = value;
    // The range check comes before kWords is indexed. The default and numbers without a word both
    // pass null, which deletes the value: with the default 2, setting 0 stores "Command", while 2
    // and 7 leave nothing stored.
    const bool storable = value >= 0 && value < 3 && value != default_;
    WriteOptionString(subkey_, name_, storable ? kWords[value] : nullptr);
    BroadcastOptionsChanged(0, 0);
  }

 private:
  static constexpr const char* kWords[3] = {"Command", "Menu", "Both"};
  std::int32_t value_;
  std::int32_t default_;
  const char* subkey_;
  const char* name_;
};

// A number with its own mapping from the stored to the read value and from
// the given to the stored value.
class NumberSetting final : public OptionSetting {
 public:
  using Map = std::int32_t (*)(std::int32_t);
  NumberSetting(const char* subkey, const char* name, std::int32_t defaultValue, Map onRead,
                Map onWrite)
      : default_(defaultValue), subkey_(subkey), name_(name), onRead_(onRead), onWrite_(onWrite) {}

  std::int32_t get() {
    if (loaded()) return value_;
    // The default goes through onRead_ too, so it has to be a number that the mapping leaves
    // unchanged, as 6 and 4 are for the two settings below.
    value_ = onRead_(static_cast<std::int32_t>(
        GetRegistryDword(subkey_, name_, static_cast<std::uint32_t>(default_))));
    setLoaded();
    return value_;
  }

  void set(std::int32_t value) {
    if (value == get()) return;
    // The cache takes onRead_ of the stored number, not the given one, so this process sees what a
    // fresh read would give. For the pick list, 5000 is stored as 999 and cached as INT32_MAX.
    const std::int32_t stored = onWrite_(value);
    value_ = onRead_(stored);
    SetRegistryDword(subkey_, name_, static_cast<std::uint32_t>(stored),
                     static_cast<std::uint32_t>(default_));
    BroadcastOptionsChanged(0, 0);
  }

 private:
  std::int32_t value_ = 0;
  std::int32_t default_;
  const char* subkey_;
  const char* name_;
  Map onRead_;
  Map onWrite_;
};

class MachineNameSetting final : public OptionSetting {
 public:
  // The returned pointer comes from text_, so a caller that needs the name beyond the next set or
  // reload should copy it.
  const char* get() {
    if (loaded()) return text_.text();
    char* stored = ReadOptionString("Machine Name", nullptr);
    text_.assign(stored != nullptr ? stored : kDefaultMachineName);
    // ReadOptionString hands over a malloc'd text or null. text_ is assigned before the free, and
    // free accepts null.
    std::free(stored);
    setLoaded();
    return text_.text();
  }

  void set(const char* text) {
    if (text == nullptr || std::strcmp(text, get()) == 0) return;
    text_.assign(text);
    // A null value name addresses the key's own default value, the same one that get() reads.
    // Giving the default name deletes it.
    WriteOptionString("Machine Name", nullptr,
                      std::strcmp(text, kDefaultMachineName) == 0 ? nullptr : text);
    BroadcastOptionsChanged(0, 0);
  }

 private:
  SimpleString text_;
};

// 999 is the stored mark for "no limit": 998 reads as 998, while 999 and 2000 both read as
// INT32_MAX. PickListOnWrite stores that same mark for anything above 998, so the two must change
// together.
std::int32_t PickListOnRead(std::int32_t stored) { return stored > 998 ? INT32_MAX : stored; }
std::int32_t PickListOnWrite(std::int32_t value) {
  return value > 998 ? 999 : (value < 0 ? 0 : value);
}
// Serves as both mappings, which works because clamping twice changes nothing: 12 becomes 9 and
// stays 9, -3 becomes 0.
std::int32_t RecentFilesClamp(std::int32_t value) {
  return value > 8 ? 9 : (value < 0 ? 0 : value);
}

ChoiceSetting g_popupAction(kSearch, "Popup Action", kPopupActionBoth);
NumberSetting g_pickListItems(kUserInterface, "Pick List Menu Items", 6, PickListOnRead,
                              PickListOnWrite);
NumberSetting g_recentFiles(kUserInterface, "Recent Files In Menu", 4, RecentFilesClamp,
                            RecentFilesClamp);
MachineNameSetting g_machineName;
SpellingSettings g_spelling;

// Fills the caller's text and returns that same object. A subkey whose path cannot be built within
// the 100 bytes gives an empty text, the same result a caller gets for an empty setting.
const SimpleString& ReadText(const char* subkey, const char* name, SimpleString& text) {
  char path[100];
  if (!SettingsKeyPath(subkey, path, sizeof path)) {
    text.assign("");
    return text;
  }
  text = ReadRegistryText(registry::kCurrentUser, path, name);
  return text;
}

void WriteText(const char* subkey, const char* name, const char* text) {
  // The empty text is passed as the default, so setting "" deletes the value.
  SetRegistryString(subkey, name, text, "");
}

// The text before the first zero of size bytes; empty when there is none.
void TextBeforeZero(const std::uint8_t* bytes, std::size_t size, SimpleString& text,
                    bool zeroRequired) {
  // Leaves before memchr and the string constructor, so bytes is not touched when there is nothing
  // to read.
  if (size == 0) {
    text.assign("");
    return;
  }
  // The two stored forms differ here. Older blocks are padded to 40 bytes and need the zero to
  // mark the end, whereas a blob holds exactly strlen bytes without one, so "open sesame" comes
  // back as 11 bytes with no zero and is taken whole.
  const void* zero = std::memchr(bytes, 0, size);
  if (zero == nullptr && zeroRequired) {
    text.assign("");
    return;
  }
  const std::size_t length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes)
                      : size;
  // The bytes need not end in a zero, so they go through a std::string, whose c_str() supplies the
  // one that assign relies on.
  text.assign(std::string(reinterpret_cast<const char*>(bytes), length).c_str());
}

// An older value: 40-byte blocks enciphered under a key of 40 zero bytes.
void ReadOldProtectedValue(std::uint8_t* bytes, std::uint32_t size, SimpleString& text) {
  static const std::uint8_t kZeroKey[kMixKeyBytes] = {};
  // Deciphers in place, block by block, so 80 bytes take two rounds at offsets 0 and 40.
  // Afterwards the caller's buffer holds the plain secret, which is why ReadProtectedSetting wipes
  // it before freeing it.
  for (std::uint32_t at = 0; at < size; at += kOldProtectedBlockBytes) {
    MixSecretBlock(kZeroKey, bytes + at, kSettingsMixSelector, MixDirection::kDecipher);
  }
  TextBeforeZero(bytes, size, text, true);
}

const SimpleString& GetNamedOrProtected(const char16_t* secretName, const char* name,
                                        SimpleString& text) {
  BSTR stored = nullptr;
  // A success ends the search even when the secret is null or empty. The registry value is read
  // only when GetSecret fails, so it cannot override what the named store answers.
  if (SUCCEEDED(GetSecret(secretName, &stored))) {
    text.assign("");
    if (stored != nullptr) {
      text.assignWide(stored);
      // The BSTR is owned here and is wiped before it is freed. SysStringLen counts UTF-16 units
      // of two bytes, so a secret of 7 units has 14 bytes to wipe.
      WipeKeyBytes(stored, static_cast<std::int64_t>(SysStringLen(stored)) * 2);
      SysFreeString(stored);
    }
    return text;
  }
  return ReadProtectedSetting(kAmazonS3, name, text);
}

void SetNamedOrProtected(const char16_t* secretName, const char* name, const char* text) {
  std::u16string wide = AnsiToUtf16Text(text != nullptr ? text : "");
  const HRESULT result = PutSecret(secretName, wide.c_str());
  // The wide copy is wiped before the result is looked at, so the plain secret is cleared from it
  // on both paths. The fallback then works from the caller's own text, where null or "" deletes
  // the registry value.
  WipeKeyBytes(wide.data(), static_cast<std::int64_t>(wide.size()) * 2);
  if (FAILED(result)) WriteProtectedSetting(kAmazonS3, name, text);
}

std::string EngineSubkey(const char* section) { return std::string("Engine\\") + section; }

}  // namespace

std::int32_t GetSearchPopupAction() { return g_popupAction.get(); }
void SetSearchPopupAction(std::int32_t value) { g_popupAction.set(value); }

std::int32_t GetSearchMatchAll() { return GetRegistryDword(kSearch, "Match All", 0) != 0 ? 1 : 0; }
// The comparison reduces any nonzero flag to 1, so 5 is stored as 1, and 0 equals the default and
// is deleted.
void SetSearchMatchAll(std::int32_t flag) { SetRegistryDword(kSearch, "Match All", flag != 0, 0); }

std::int32_t GetPickListMenuItems() { return g_pickListItems.get(); }
void SetPickListMenuItems(std::int32_t count) { g_pickListItems.set(count); }
std::int32_t GetRecentFilesInMenu() { return g_recentFiles.get(); }
void SetRecentFilesInMenu(std::int32_t count) { g_recentFiles.set(count); }

const char* GetMachineName() { return g_machineName.get(); }
void SetMachineName(const char* text) { g_machineName.set(text); }

const SimpleString& GetEmailSenderName(SimpleString& text) {
  return ReadText(kEmail, "Sender Name", text);
}
const SimpleString& GetEmailSenderAddress(SimpleString& text) {
  return ReadText(kEmail, "Sender Address", text);
}
const SimpleString& GetSmtpServer(SimpleString& text) {
  return ReadText(kEmail, "SMTP Server", text);
}
const SimpleString& GetPop3Server(SimpleString& text) {
  return ReadText(kEmail, "POP3 Server", text);
}
const SimpleString& GetSmtpUserName(SimpleString& text) {
  return ReadText(kEmail, "SMTP Server User Name", text);
}
const SimpleString& GetPop3UserName(SimpleString& text) {
  return ReadText(kEmail, "POP3 Server User Name", text);
}
void SetEmailSenderName(const char* text) { WriteText(kEmail, "Sender Name", text); }
void SetEmailSenderAddress(const char* text) { WriteText(kEmail, "Sender Address", text); }
void SetSmtpServer(const char* text) { WriteText(kEmail, "SMTP Server", text); }
void SetSmtpUserName(const char* text) { WriteText(kEmail, "SMTP Server User Name", text); }
std::uint32_t GetAllowUnencryptedLogin() {
  return GetRegistryDword(kEmail, "Allow Unencrypted Login", 0);
}
std::uint32_t GetSmtpBatchLimit() { return GetRegistryDword(kEmail, "SMTP Batch Limit", 0); }
void SetSmtpBatchLimit(std::uint32_t limit) {
  SetRegistryDword(kEmail, "SMTP Batch Limit", limit, 0);
}
const SimpleString& GetSmtpPassword(SimpleString& text) {
  return ReadProtectedSetting(kEmail, "SMTP Server Password", text);
}
void SetSmtpPassword(const char* text) {
  WriteProtectedSetting(kEmail, "SMTP Server Password", text);
}
const SimpleString& GetPop3Password(SimpleString& text) {
  return ReadProtectedSetting(kEmail, "POP3 Server Password", text);
}

const SimpleString& GetS3Host(SimpleString& text) {
  ReadText(kAmazonS3, "Host", text);
  // A missing host and an empty one look the same after ReadText, and both become the default
  // host.
  if (text.empty()) text.assign(kDefaultS3Host);
  return text;
}
void SetS3Host(const char* text) { SetRegistryString(kAmazonS3, "Host", text, kDefaultS3Host); }
const SimpleString& GetS3KeyId(SimpleString& text) { return ReadText(kAmazonS3, "Key ID", text); }
void SetS3KeyId(const char* text) { WriteText(kAmazonS3, "Key ID", text); }
const SimpleString& GetS3SecretKey(SimpleString& text) {
  return GetNamedOrProtected(u"Amazon S3 Secret Key", "Secret Key", text);
}
void SetS3SecretKey(const char* text) {
  SetNamedOrProtected(u"Amazon S3 Secret Key", "Secret Key", text);
}
const SimpleString& GetS3EncryptionKey(SimpleString& text) {
  return GetNamedOrProtected(u"Amazon S3 Encryption Key", "Encryption Key", text);
}
void SetS3EncryptionKey(const char* text) {
  SetNamedOrProtected(u"Amazon S3 Encryption Key", "Encryption Key", text);
}

// Returns the shared record itself, not a copy. Callers should edit a copy and hand that to
// SaveSpellingSettings, because a change made directly in the record leaves that function no
// difference to find.
SpellingSettings& LoadSpellingSettings() {
  if (g_spelling.hold == 0) {
    g_spelling.language = GetRegistryDword(kSpelling, "Language", kDefaultSpellingLanguage);
    for (int option = 0; option < 4; ++option) {
      char name[16];
      // Value names count from 1 and the array from 0, so options[2] is "Option 3".
      // SaveSpellingSettings builds the names in the same way and has to stay in step.
      std::snprintf(name, sizeof name, "Option %d", option + 1);
      g_spelling.options[option] = static_cast<std::int32_t>(GetRegistryDword(kSpelling, name, 0));
    }
  }
  // The folder and the override flag are read again on every call, even while hold is set.
  char folder[260];
  GetRegistryString(kSpelling, "User Dictionary Folder", "", folder, sizeof folder);
  g_spelling.userDictionaryFolder.assign(folder);
  // Only the lowest bit counts: a stored 3 reads as 1 and a stored 2 as 0.
  g_spelling.overrideDatabaseSettings =
      static_cast<std::int32_t>(GetRegistryDword(kSpelling, "Override Database Settings", 0) & 1);
  return g_spelling;
}

void SaveSpellingSettings(const SpellingSettings& settings, int includeLanguageAndOptions) {
  // Requires an earlier LoadSpellingSettings: the comparison and the kept Language and options
  // come from the record in memory, not from the registry.
  SpellingSettings copy = settings;
  if (includeLanguageAndOptions == 0) {
    copy.language = g_spelling.language;
    std::memcpy(copy.options, g_spelling.options, sizeof copy.options);
  }
  // hold always stays as it is in the record, so saving a copy taken earlier can neither start nor
  // end a hold.
  copy.hold = g_spelling.hold;
  if (copy.language == g_spelling.language &&
      std::memcmp(copy.options, g_spelling.options, sizeof copy.options) == 0 &&
      copy.overrideDatabaseSettings == g_spelling.overrideDatabaseSettings &&
      std::strcmp(copy.userDictionaryFolder.text(), g_spelling.userDictionaryFolder.text()) == 0) {
    return;
  }
  // The record is updated before the registry writes, so the next LoadSpellingSettings starts from
  // the new values even while hold keeps Language and options from being read.
  g_spelling = copy;
  SetRegistryDword(kSpelling, "Language", copy.language, kDefaultSpellingLanguage);
  for (int option = 0; option < 4; ++option) {
    char name[16];
    std::snprintf(name, sizeof name, "Option %d", option + 1);
    SetRegistryDword(kSpelling, name, static_cast<std::uint32_t>(copy.options[option]), 0);
  }
  SetRegistryDword(kSpelling, "Override Database Settings",
                   static_cast<std::uint32_t>(copy.overrideDatabaseSettings), 0);
  SetRegistryString(kSpelling, "User Dictionary Folder", copy.userDictionaryFolder.text(), "");
}

void SaveLogMaskSettings(bool engine, std::uint32_t mask0, std::uint32_t mask1) {
  if (engine) {
    // The defaults are 1 for the first mask and 0 for the second, so saving (1, 0) deletes both
    // values. The client branch uses the same pair.
    SetEngineSetting(kDebug, "LogMask0", mask0, 1);
    SetEngineSetting(kDebug, "LogMask1", mask1, 0);
    return;
  }
  SetRegistryDword(kDebug, "LogMask0", mask0, 1);
  SetRegistryDword(kDebug, "LogMask1", mask1, 0);
}

void SaveLogLimitSetting(bool engine, std::uint32_t limit) {
  if (engine) {
    SetEngineSetting("Server", "Log limit", limit, kDefaultTraceLogLimit);
    return;
  }
  SetRegistryDword(kDebug, "Log Limit", limit, kDefaultTraceLogLimit);
}

void SetEngineSetting(const char* section, const char* name, std::uint32_t value,
                      std::uint32_t defaultValue) {
  // Signed, so that both readers (the client's saturates at 32 bits) give
  // back every 32-bit mask.
  char text[16];
  // The longest result, "-2147483648", takes 12 bytes with its zero and fits the buffer.
  // 0xFFFFFFFF is written as "-1".
  std::snprintf(text, sizeof text, "%d", static_cast<std::int32_t>(value));
  WriteSettingsText(EngineSubkey(section).c_str(), name, value == defaultValue ? nullptr : text);
}

const SimpleString& ReadProtectedSetting(const char* subkey, const char* name, SimpleString& text) {
  // Cleared first, so the paths that find nothing usable below return an empty text and not the
  // caller's previous contents.
  text.assign("");
  std::uint8_t* stored = nullptr;
  std::uint32_t size = 0;
  GetRegistryBinary(subkey, name, &stored, &size);
  if (stored == nullptr) return text;
  // The blob test has to come before the size test, since a blob's length may happen to be a
  // multiple of 40 and would then be deciphered as old blocks.
  if (IsProtectedBlob(stored, size)) {
    TextBuffer plain;
    if (UnprotectUserData(stored, size, &plain) == kProtectionOk) {
      TextBeforeZero(plain.data(), static_cast<std::size_t>(plain.length()), text, false);
    }
    plain.wipe();
  } else if (size % kOldProtectedBlockBytes == 0) {
    // Read once in the older form, then kept as a blob.
    ReadOldProtectedValue(stored, size, text);
    // An older value that yields no text is deleted by this call, as an empty text is. If
    // protecting fails, the older value stays and the next read tries again.
    WriteProtectedSetting(subkey, name, text.text());
  }
  WipeKeyBytes(stored, size);
  std::free(stored);
  return text;
}

void WriteProtectedSetting(const char* subkey, const char* name, const char* text) {
  // An empty secret is stored as no value at all, so reading it later gives the same empty text as
  // one that was never set.
  if (text == nullptr || *text == '\0') {
    SetRegistryBinary(subkey, name, nullptr, 0);
    return;
  }
  TextBuffer blob;
  const std::uint32_t status = ProtectUserData(text, std::strlen(text), &blob);
  // On failure the stored value is left untouched and only a trace line tells of it. The caller
  // gets no result, so a setter may return with the former secret still in place.
  if (status != kProtectionOk) {
    TraceLog(1, 0, "CryptProtectData failed: error code = %08X", status);
    return;
  }
  // blob.length() is stored as the exact size, without a terminator, because a blob may contain
  // zero bytes.
  SetRegistryBinary(subkey, name, blob.data(), static_cast<std::uint32_t>(blob.length()));
}

bool IsProtectedSettingValue(const char* subkey, const char* name) {
  if (subkey == nullptr || name == nullptr) return false;
  for (const ProtectedValue& value : kProtectedValues) {
    if (strcasecmp(subkey, value.subkey) == 0 && strcasecmp(name, value.name) == 0) return true;
  }
  return false;
}

void UpgradeProtectedSettings() {
  for (const ProtectedValue& value : kProtectedValues) {
    SimpleString text;
    // The rewriting is a side effect of the read. The text itself is not needed and is wiped at
    // once. Missing values and those already held as blobs are left as they are.
    ReadProtectedSetting(value.subkey, value.name, text);
    text.wipe();
  }
}

}  // namespace norvane
