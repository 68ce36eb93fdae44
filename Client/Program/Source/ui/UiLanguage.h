#pragma once
// The user-interface language: the languages available (language files
// "qvxm%04X.txt" in the program's folder, and always 2057, English as used
// in the United Kingdom, whose texts are the resource library's own), the
// current one, its language file loaded on the first string request, the
// string loaders every part of the client calls, and the change of
// language with its listeners.
//
// REQUIRES: the UI thread; nothing is locked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/LanguageText.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/ResourceData.h"

namespace norvane {

inline constexpr std::uint16_t kDefaultUiLanguage = 2057;
inline constexpr std::uint32_t kLanguageCommandFirst = 3000;
// The trace category of faults in language files.
inline constexpr std::uint32_t kLanguageTraceMask0 = 1u << 22;

// The stored choice: the number setting "Language" of the settings section
// "User Interface" (default 2057; storing 2057 deletes the value).
class UiLanguageSettings {
 public:
  virtual ~UiLanguageSettings() = default;
  virtual std::uint16_t language() = 0;
  virtual void storeLanguage(std::uint16_t language) = 0;
};

// The setting in the registry of the current user, under the program key.
class RegistryUiLanguageSettings : public UiLanguageSettings {
 public:
  std::uint16_t language() override;
  void storeLanguage(std::uint16_t language) override;
};

// The choice held in memory only, for tools and tests that must leave the
// registry alone.
class FixedLanguageSettings : public UiLanguageSettings {
 public:
  explicit FixedLanguageSettings(std::uint16_t language) : language_(language) {}
  std::uint16_t language() override { return language_; }
  void storeLanguage(std::uint16_t language) override { language_ = language; }

 private:
  std::uint16_t language_;
};

// An object told of every language change. It links itself at the head of
// the process-wide list when constructed and unlinks itself when destroyed.
class LanguageListener {
 public:
  LanguageListener();
  virtual ~LanguageListener();
  LanguageListener(const LanguageListener&) = delete;
  LanguageListener& operator=(const LanguageListener&) = delete;
  virtual void languageChanged() = 0;

 private:
  friend class UiLanguageList;
  LanguageListener* next_ = nullptr;
};

// What a language change needs of other parts of the client.
struct UiLanguageHooks {
  // Shows the message box of string text with caption string caption
  // (information icon, task-modal, no owner: style kLanguageChangedBoxStyle).
  std::function<void(std::uint32_t text, std::uint32_t caption, std::uint32_t style)> messageBox;
  // Drops the cached translated dialog templates.
  std::function<void()> freeDialogTemplateCache;
  // Writes a line of the trace log in category 22.
  LanguageTrace trace;
};
inline constexpr std::uint32_t kLanguageChangedBoxStyle = 0x2040;  // task-modal, information
inline constexpr std::uint32_t kLanguageChangedText = IDS_LANGUAGE_CHANGED;
inline constexpr std::uint32_t kLanguageChangedCaption = IDS_MESSAGE_CAPTION;

// The name of a language for menus: English ones by their sub-language
// (1 "English (United States)", 2 "English", 63 "English (Metał)"), every
// other the localized name of the language as a locale. Copies at most
// size - 1 characters and a NUL; returns the number copied.
int LanguageDisplayName(std::uint16_t language, char16_t* buffer, int size);
std::u16string LanguageDisplayName(std::uint16_t language);

class UiLanguageList {
 public:
  // Lists the language files of folder; the current language comes from
  // the settings. resources is the resource library's handle.
  UiLanguageList(std::string folder, UiLanguageSettings* settings, ModuleHandle resources,
                 UiLanguageHooks hooks);
  ~UiLanguageList();
  UiLanguageList(const UiLanguageList&) = delete;
  UiLanguageList& operator=(const UiLanguageList&) = delete;

  // Sorted by display name.
  const std::vector<std::uint16_t>& languages() const { return languages_; }
  std::uint16_t current() const { return current_; }

  // The text table of the current language, loading its file first when
  // that has not been tried; null when there is no language file.
  const LanguageTextTable* textTable();
  bool loadTried() const { return loadTried_; }

  // The loaders: the translation when the language file has one, else the
  // resource library's string; a '_' as the first or last character of the
  // result becomes a blank. size counts characters (W) or bytes (ANSI,
  // Windows-1252); returns the length, 0 with an empty buffer when neither
  // has the string.
  int loadUiStringW(std::uint32_t id, char16_t* buffer, int size);
  int loadUiString(std::uint32_t id, char* buffer, int size);
  // The resource library's own string, no language file asked.
  int loadLibraryStringW(std::uint32_t id, char16_t* buffer, int size);
  int loadLibraryString(std::uint32_t id, char* buffer, int size);

  // For a command id 3000 + i: takes language i as current, drops the
  // dialog cache and the loaded file, stores the choice, tells every
  // listener and, when the language changed, shows the box of string 6078.
  // Returns 1, or 0 when the id is no language command.
  int selectLanguage(std::uint32_t commandId);

  void loadLanguageFile();
  void unloadLanguageFile();

 private:
  std::string folder_;
  UiLanguageSettings* settings_;
  ModuleHandle resources_;
  UiLanguageHooks hooks_;
  std::vector<std::uint16_t> languages_;
  std::uint16_t current_ = kDefaultUiLanguage;
  bool loadTried_ = false;
  char16_t* fileText_ = nullptr;
  LanguageTextTable* table_ = nullptr;
};

// The process-wide list: the one installed, else one made on first use over
// the program's folder, the registry and the resource library.
UiLanguageList& UiLanguages();
void InstallUiLanguageList(UiLanguageList* list);

// The folder that holds the running program ("." when it cannot be read).
std::string ProgramFolder();

int LoadUiString(std::uint32_t id, char* buffer, int size);
int LoadUiStringW(std::uint32_t id, char16_t* buffer, int size);
int SelectLanguage(std::uint32_t commandId);
// The string for use as a printf format of the caller's arguments: the
// translation only when it reads them as the library's own text does
// (LoadCheckedFormat), else the library's own text.
int LoadUiFormat(std::uint32_t id, char* buffer, int size);

// Makes LoadUiString and LoadUiStringW the loaders the client services
// call, and the library's own strings the texts their formats are checked
// against (UiStringLoaders.h); the client does so at start-up.
void InstallUiLanguageLoaders();

}  // namespace norvane
