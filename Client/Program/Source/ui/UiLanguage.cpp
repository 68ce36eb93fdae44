/*
 * Serves user-interface strings in the chosen language, taking each from that language's text file
 * and falling back to the resource library when the file or the string is absent. The language
 * list finds the files in a folder, reads the current one at the first lookup and keeps it until
 * another selection drops it. A selection also stores the choice and tells the listeners, which
 * are chained through a global head. The free functions forward to the installed list, and a
 * default one is built on first use if none was installed. The globals have no lock, so calls
 * belong on one thread.
 */
#include "Client/Program/Source/ui/UiLanguage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/TextFiles.h"
#include "Client/Program/Source/services/text/FormatConversions.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/Registry.h"

namespace norvane {
namespace {

constexpr const char* kUserInterfaceKey = "Software\\Norvane\\Norvane 3.0\\User Interface";
constexpr const char* kLanguageValue = "Language";
constexpr std::size_t kMaxFolderBytes = 520;

// Head of a chain that runs through the listeners themselves; nothing is allocated for it.
LanguageListener* listenerHead = nullptr;
// Not owned. A list that is destroyed while installed clears this pointer itself.
UiLanguageList* installed = nullptr;

// The language of a file name "qvxm" + hexadecimal digits + ".txt", four
// characters between prefix and extension.
bool LanguageOfFileName(std::string_view name, std::uint16_t* language) {
  // Twelve characters with a four-character extension leave exactly four digits, so the value fits
  // 16 bits: "qvxm0409.txt" gives 0x0409, or 1033. The prefix must be in lower case, the extension
  // may be in either.
  if (name.size() != 12 || name.substr(0, 4) != "qvxm") return false;
  std::uint32_t value = 0;
  std::size_t i = 4;
  for (; i < name.size(); ++i) {
    const char c = name[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  if (!EqualsIgnoringAsciiCase(name.substr(i), ".txt")) return false;
  *language = static_cast<std::uint16_t>(value);
  return true;
}

std::vector<std::uint16_t> ListLanguageFiles(const std::string& folder) {
  std::vector<std::uint16_t> languages;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::uint16_t language = 0;
      if (!LanguageOfFileName(entry->d_name, &language)) continue;
      struct stat info {};
      // Some file systems report no entry type, and then stat has to decide.
      const bool directory =
          entry->d_type == DT_DIR ||
          (entry->d_type == DT_UNKNOWN &&
           stat((folder + "/" + entry->d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode));
      if (directory) continue;
      languages.push_back(language);
    }
    closedir(dir);
  }
  // The default language is offered even without a file, so the list is never empty.
  if (std::find(languages.begin(), languages.end(), kDefaultUiLanguage) == languages.end()) {
    languages.push_back(kDefaultUiLanguage);
  }
  // The sorted position matters beyond display, because selectLanguage uses a command's offset as
  // an index into this order. Names are compared with case folded, and a language without a name
  // sorts first.
  std::sort(languages.begin(), languages.end(), [](std::uint16_t a, std::uint16_t b) {
    const std::u16string x = LanguageDisplayName(a), y = LanguageDisplayName(b);
    UErrorCode status = U_ZERO_ERROR;
    return u_strCaseCompare(reinterpret_cast<const UChar*>(x.data()),
                            static_cast<int32_t>(x.size()),
                            reinterpret_cast<const UChar*>(y.data()),
                            static_cast<int32_t>(y.size()), U_FOLD_CASE_DEFAULT, &status) < 0;
  });
  return languages;
}

// The '_' rule of the loaders on a loaded result.
template <typename Char>
int BlankUnderscores(Char* buffer, int length) {
  // Changes one underscore at each end, so "_Copy_" becomes " Copy " with the same length. The
  // first character is read even when length is 0, so the buffer must hold at least one.
  if (buffer[0] == '_') buffer[0] = ' ';
  if (length > 0 && buffer[length - 1] == '_') buffer[length - 1] = ' ';
  return length;
}

// text cut to size - 1 characters in Windows-1252 (one byte a character, so
// the cut counts either), with its underscores made blanks.
int CutToWindows1252(std::u16string_view text, char* buffer, int size) {
  // The size must be at least 1, which both callers check; a size of 0 would turn into a huge
  // unsigned limit and cancel the cut.
  const int length =
      static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1)));
  WideToWindows1252(text.data(), reinterpret_cast<std::uint8_t*>(buffer), length);
  buffer[length] = 0;
  return BlankUnderscores(buffer, length);
}

}  // namespace

std::string ProgramFolder() {
  char path[4096];
  // readlink writes no terminating null, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string folder(path, static_cast<std::size_t>(n));
  folder.erase(folder.find_last_of('/'));
  return folder;
}

std::uint16_t RegistryUiLanguageSettings::language() {
  std::uint32_t value = kDefaultUiLanguage;
  if (registry::ReadDword(registry::kCurrentUser, kUserInterfaceKey, kLanguageValue, &value) !=
      registry::kSuccess) {
    return kDefaultUiLanguage;
  }
  return static_cast<std::uint16_t>(value);
}

// The default language is stored as the absence of the value, which language() reads back as the
// default. If the key cannot be opened, nothing is deleted.
void RegistryUiLanguageSettings::storeLanguage(std::uint16_t language) {
  if (language != kDefaultUiLanguage) {
    registry::WriteDword(registry::kCurrentUser, kUserInterfaceKey, kLanguageValue, language);
    return;
  }
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, kUserInterfaceKey, &key) != registry::kSuccess)
    return;
  registry::DeleteValue(key, kLanguageValue);
  registry::CloseKey(key);
}

// New listeners go to the front, so the latest one is notified first.
LanguageListener::LanguageListener() : next_(listenerHead) { listenerHead = this; }

LanguageListener::~LanguageListener() {
  // Walking the links rather than the listeners lets the head be removed like any other entry.
  for (LanguageListener** link = &listenerHead; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

std::u16string LanguageDisplayName(std::uint16_t language) {
  // The low 10 bits hold the primary language, 9 being English, and the rest the sublanguage.
  // 0x0409 gives 1, the United States, and 0x0809 gives 2, named plain English; sublanguages not
  // listed go on to ICU.
  if ((language & 0x3FF) == 9) {
    switch (language >> 10) {
      case 1:
        return u"English (United States)";
      case 2:
        return u"English";
      case 63:
        return u"English (Meta\u0142)";
      default:
        break;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  uloc_getLocaleForLCID(language, locale, sizeof locale, &status);
  if (U_FAILURE(status) || locale[0] == 0) return {};
  UChar name[256];
  status = U_ZERO_ERROR;
  // With no display locale given, ICU names the language in its own default locale. A name too
  // long for the buffer is reported as an error and gives an empty result.
  const int32_t length = uloc_getDisplayName(locale, nullptr, name, 256, &status);
  if (U_FAILURE(status) || length <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(name), std::min<int32_t>(length, 255));
}

// Returns the count without the terminating null, cut to size - 1. A size of 0 or less leaves the
// buffer untouched.
int LanguageDisplayName(std::uint16_t language, char16_t* buffer, int size) {
  if (size <= 0) return 0;
  const std::u16string name = LanguageDisplayName(language);
  const std::size_t count = std::min<std::size_t>(name.size(), static_cast<std::size_t>(size - 1));
  name.copy(buffer, count);
  buffer[count] = 0;
  return static_cast<int>(count);
}

UiLanguageList::UiLanguageList(std::string folder, UiLanguageSettings* settings,
                               ModuleHandle resources, UiLanguageHooks hooks)
    : folder_(std::move(folder)),
      settings_(settings),
      resources_(resources),
      hooks_(std::move(hooks)) {
  // The folder is read once, here, so files added later do not appear in this list.
  languages_ = ListLanguageFiles(folder_);
  // The settings may be null, but otherwise must outlive the list, which writes to them on a
  // selection. The stored language is not checked against the files found; without its file, the
  // library strings serve.
  if (settings_) current_ = settings_->language();
}

UiLanguageList::~UiLanguageList() {
  unloadLanguageFile();
  if (installed == this) installed = nullptr;
}

void UiLanguageList::loadLanguageFile() {
  // Set before any attempt, so a missing file is not looked for again at each string until the
  // next unload.
  loadTried_ = true;
  if (folder_.size() > kMaxFolderBytes) return;
  char name[32];
  // Four upper-case hexadecimal digits, so language 1033 reads "/qvxm0409.txt".
  std::snprintf(name, sizeof name, "/qvxm%04X.txt", current_);
  char16_t* text = nullptr;
  std::size_t length = 0;
  if (FAILED(ReadTextFileW((folder_ + name).c_str(), &text, &length))) return;
  fileText_ = text;
  ParseLanguageText(fileText_, length, &table_, hooks_.trace);
}

// The table goes before the text it was parsed from. Clearing loadTried_ lets the next lookup read
// the file of the language current by then.
void UiLanguageList::unloadLanguageFile() {
  LanguageTextTable::destroy(table_);
  table_ = nullptr;
  std::free(fileText_);
  fileText_ = nullptr;
  loadTried_ = false;
}

const LanguageTextTable* UiLanguageList::textTable() {
  if (!loadTried_) loadLanguageFile();
  return table_;
}

int UiLanguageList::loadUiStringW(std::uint32_t id, char16_t* buffer, int size) {
  if (size <= 0 || !buffer) return 0;
  const LanguageTextTable* table = textTable();
  const char16_t* text = table ? table->text(id) : nullptr;
  // The fallback works string by string. An empty text in the table still counts as found and does
  // not reach the library.
  if (!text) return loadLibraryStringW(id, buffer, size);
  int length = 0;
  // One place is kept for the null: "Print" with a size of 5 becomes "Prin" and returns 4.
  while (text[length] && length < size - 1) {
    buffer[length] = text[length];
    ++length;
  }
  buffer[length] = 0;
  return BlankUnderscores(buffer, length);
}

int UiLanguageList::loadUiString(std::uint32_t id, char* buffer, int size) {
  if (size <= 0 || !buffer) return 0;
  buffer[0] = 0;
  const LanguageTextTable* table = textTable();
  const char16_t* text = table ? table->text(id) : nullptr;
  if (!text) return loadLibraryString(id, buffer, size);
  return CutToWindows1252(text, buffer, size);
}

int UiLanguageList::loadLibraryStringW(std::uint32_t id, char16_t* buffer, int size) {
  if (size <= 0 || !buffer) return 0;
  return BlankUnderscores(buffer, LoadStringW(resources_, id, buffer, size));
}

// Fetches the whole wide string first and cuts it afterwards. Without a resource module, or when
// the string is not found, the buffer holds an empty text and the result is 0.
int UiLanguageList::loadLibraryString(std::uint32_t id, char* buffer, int size) {
  if (size <= 0 || !buffer) return 0;
  buffer[0] = 0;
  std::u16string wide;
  if (!resources_ || resources_->string(id, &wide) != kPlatformOk) return 0;
  return CutToWindows1252(wide, buffer, size);
}

int UiLanguageList::selectLanguage(std::uint32_t commandId) {
  // The first test keeps the unsigned subtraction from wrapping for identifiers below the range.
  if (commandId < kLanguageCommandFirst || commandId - kLanguageCommandFirst >= languages_.size())
    return 0;
  const std::uint16_t previous = current_;
  current_ = languages_[commandId - kLanguageCommandFirst];
  if (hooks_.freeDialogTemplateCache) hooks_.freeDialogTemplateCache();
  // Dropped after current_ changes and before the listeners run, so a listener that loads strings
  // already gets the new language.
  unloadLanguageFile();
  if (settings_) settings_->storeLanguage(current_);
  // A listener must survive its own call, because next_ is read from it afterwards.
  for (LanguageListener* listener = listenerHead; listener; listener = listener->next_) {
    listener->languageChanged();
  }
  // Choosing the language already in use still reloads, stores and notifies, and returns 1, but
  // shows no message.
  if (current_ != previous && hooks_.messageBox) {
    hooks_.messageBox(kLanguageChangedText, kLanguageChangedCaption, kLanguageChangedBoxStyle);
  }
  return 1;
}

UiLanguageList& UiLanguages() {
  if (!installed) {
    // Declared before the list, so it is destroyed after the list that points to it.
    static RegistryUiLanguageSettings settings;
    UiLanguageHooks hooks;
    hooks.trace = [](const std::string& line) {
      TraceLogText(kLanguageTraceMask0, 0, line.c_str());
    };
    hooks.freeDialogTemplateCache = FreeDialogTemplateCache;
    hooks.messageBox = [](std::uint32_t text, std::uint32_t caption, std::uint32_t style) {
      MessageBoxResW(0, text, caption, style);
    };
    static UiLanguageList list(ProgramFolder(), &settings, NorvaneMessageInstance(),
                               std::move(hooks));
    installed = &list;
  }
  return *installed;
}

// The caller keeps ownership. Passing null makes the next use return to the default list.
void InstallUiLanguageList(UiLanguageList* list) { installed = list; }

int LoadUiString(std::uint32_t id, char* buffer, int size) {
  return UiLanguages().loadUiString(id, buffer, size);
}

int LoadUiStringW(std::uint32_t id, char16_t* buffer, int size) {
  return UiLanguages().loadUiStringW(id, buffer, size);
}

int SelectLanguage(std::uint32_t commandId) { return UiLanguages().selectLanguage(commandId); }

namespace {
// These go straight to the library strings, past the language file.
int LoadLibraryString(std::uint32_t id, char* buffer, int size) {
  return UiLanguages().loadLibraryString(id, buffer, size);
}
int LoadLibraryStringW(std::uint32_t id, char16_t* buffer, int size) {
  return UiLanguages().loadLibraryStringW(id, buffer, size);
}
}  // namespace

int LoadUiFormat(std::uint32_t id, char* buffer, int size) {
  return LoadCheckedFormat(LoadUiString, LoadLibraryString, id, buffer, size);
}

// The loaders look up the installed list at each call, so replacing the list needs no new
// registration.
void InstallUiLanguageLoaders() {
  InstallUiStringLoaders(LoadUiString, LoadUiStringW);
  InstallUiLibraryStringLoaders(LoadLibraryString, LoadLibraryStringW);
}

}  // namespace norvane
