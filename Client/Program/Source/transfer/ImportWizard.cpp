/*
 * Carries a user's choices in the file and window wizards over to an ImportCommand. prepareMapping
 * opens the source and fills the mapping list from options, headings and saved entries, in that
 * order; finish configures the command, stores specifications, records the macro and only then
 * sets finished_. The command must be set before finish, which otherwise returns 1. The remembered
 * file format is cached for the whole process and shared by the file wizards.
 */
#include "Client/Program/Source/transfer/ImportWizard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/transfer/DelimitedColumns.h"
#include "Client/Program/Source/transfer/FieldSearch.h"
#include "Client/Program/Source/transfer/FieldSeparatorsDialog.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/ImportStatements.h"
#include "Client/Program/Source/transfer/MappingList.h"
#include "Client/Program/Source/transfer/WindowColumns.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr const char* kImportKey = "Import";
constexpr const char* kFormatValue = "Format";
constexpr const char* kCustomPrefix = "Custom=";

// While this is false g_format is stale and must not be used; ReadRememberedFormat fills it.
bool g_formatRead = false;
RememberedFormat g_format;

RFORMATFILE* ConnectionOf(FormatFile* formatFile) {
  return formatFile != nullptr ? formatFile->conversation() : nullptr;
}

// The number stored as a saved specification's type, which differs from the method's: 2 becomes 0,
// 3 becomes 1 and comma-separated 0 becomes 2.
int TypeOfMethod(int method) {
  return method == kMethodInternal ? 0 : method == kMethodExternal ? 1 : 2;
}

}  // namespace

// Reads the registry on the first call only, whatever comes of it. A missing or unknown value
// leaves the comma-separated method and no specification.
RememberedFormat ReadRememberedFormat() {
  if (g_formatRead) return g_format;
  g_formatRead = true;
  g_format = RememberedFormat{};
  std::string text;
  if (!ReadSettingsText(kImportKey, kFormatValue, &text)) return g_format;
  if (text == FormatValueOfMethod(kMethodInternal)) {
    g_format.method = kMethodInternal;
  } else if (text == FormatValueOfMethod(kMethodExternal)) {
    g_format.method = kMethodExternal;
  } else if (text.rfind(kCustomPrefix, 0) == 0) {
    // "Custom=Towns first" gives the name "Towns first" and leaves the method comma-separated.
    g_format.specification = text.substr(std::strlen(kCustomPrefix));
  }
  return g_format;
}

// Only the flag is dropped; the next read resets g_format before filling it.
void ForgetRememberedFormat() { g_formatRead = false; }

const char* FormatValueOfMethod(int method) {
  return method == kMethodInternal   ? "Norvane Internal"
         : method == kMethodExternal ? "Norvane External"
                                     : "Comma-Separated";
}

std::u16string WithDefaultExtension(const std::u16string& name, int method) {
  if (name.empty()) return name;
  const std::size_t last = name.find_last_of(u"\\/:");
  const std::size_t dot = name.rfind(u'.');
  // The dot must come after the last separator: "/a.b/people" still gets an extension, while
  // "/a/people." counts as having one.
  if (dot != std::u16string::npos && (last == std::u16string::npos || dot > last)) return name;
  return name + (method == kMethodInternal   ? u".dmp"
                 : method == kMethodExternal ? u".ext"
                                             : u".txt");
}

HRESULT CheckImportFile(const std::u16string& name, std::u16string* text) {
  const std::string path = Utf16ToUtf8(name);
  int error = 0;
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the type check
  // below then refuses the pipe.
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    error = errno;
  } else {
    struct stat facts {};
    // Asked of the open descriptor, so the facts belong to the very file that was opened, even if
    // the name changes hands meanwhile. errno is copied at once, before close can overwrite it.
    if (::fstat(file, &facts) != 0) {
      error = errno;
    } else if (S_ISDIR(facts.st_mode)) {
      error = EISDIR;
    } else if (!S_ISREG(facts.st_mode)) {
      error = EINVAL;
    }
    ::close(file);
  }
  if (error == 0) return S_OK;
  if (text != nullptr) *text = Utf8ToUtf16(path + ": " + std::strerror(error));
  // The errno goes into the low 16 bits: 2 for a missing file gives 0x80070002.
  return hresultFrom(0x80070000u | static_cast<std::uint32_t>(error));
}

HRESULT MatchMappingByHeadings(MappingList* mapping, const std::uint16_t* fields, int count) {
  FormatFile* formatFile = mapping->formatFile();
  return mapping->matchAll([&](const std::string& heading) {
    const std::uint16_t field = FindFieldForHeading(formatFile, heading, fields, count);
    // The search's own "none" value is translated to -1 for matchAll.
    return field == kNoFieldFound ? -1 : int{field};
  });
}

ImportWizard::ImportWizard(FormatFile* formatFile, selection::LFCB* database, PerWindow* target,
                           int kind, bool canSave)
    : formatFile_(formatFile),
      database_(database),
      target_(target),
      specs_(kind),
      canSave_(canSave) {}

// Runs after the derived destructor, which has by then released its columns. mapping_ is created
// by the derived constructors but released here.
ImportWizard::~ImportWizard() {
  if (command_ != nullptr) command_->Release();
  if (mapping_ != nullptr) mapping_->release();
}

void ImportWizard::setCommand(ImportCommand* command) {
  // Taken before the old reference is dropped, so setting the same command again cannot destroy it
  // in between.
  if (command != nullptr) command->AddRef();
  if (command_ != nullptr) command_->Release();
  command_ = command;
}

void ImportWizard::loadSpecifications() {
  if (specsLoaded_) return;
  // Set before loading, so a failed load is not tried again.
  specsLoaded_ = true;
  (void)specs_.loadMethods();
  if (ConnectionOf(formatFile_) != nullptr) (void)specs_.loadSaved(ConnectionOf(formatFile_));
}

int ImportWizard::savedCount() { return specs_.savedCount(); }

TransferSpec* ImportWizard::savedSpecification(int index) { return specs_.savedAt(index); }

// Removal of the marked specifications comes first and happens even when there is no name to save
// under. Without a connection nothing is done and S_OK is returned.
HRESULT ImportWizard::storeSpecifications(const std::string& saveName, int type,
                                          const std::string& source) {
  RFORMATFILE* connection = ConnectionOf(formatFile_);
  if (connection == nullptr) return S_OK;
  if (specs_.deleteMarked(connection) != kStatusOk) return E_FAIL;
  if (saveName.empty()) return S_OK;
  Ref<IniSection> settings = Ref<IniSection>::adopt(IniSection::create());
  // Each kind is written in the form its own prepareMapping reads back, with loadFileEntries or
  // loadNamedEntries.
  if (specs_.kind() == kTransferRead) {
    mapping_->saveFileEntries(settings.get(), columns());
  } else {
    mapping_->saveNamedEntries(settings.get(), columns());
  }
  // A specification already bearing the name is reused and overwritten; otherwise fresh owns the
  // new one until this method returns.
  TransferSpec* spec = specs_.findByName(saveName);
  Ref<TransferSpec> fresh;
  if (spec == nullptr) {
    fresh = Ref<TransferSpec>::adopt(TransferSpec::create());
    spec = fresh.get();
    spec->name = saveName;
  }
  spec->type = type;
  spec->sourceName = source;
  return specs_.save(spec, settings.get(), connection) == kStatusOk ? S_OK : E_FAIL;
}

FileImportWizard::FileImportWizard(FormatFile* formatFile, selection::LFCB* database,
                                   PerWindow* target, bool canSave)
    : ImportWizard(formatFile, database, target, kTransferRead, canSave),
      columns_(new DelimitedColumns()) {
  mapping_ = new MappingList(0, formatFile, true);
  mapping_->setColumns(columns_);
  const RememberedFormat remembered = ReadRememberedFormat();
  // Just the method is taken over; a remembered specification's name does not set chosen.
  method = remembered.method;
}

FileImportWizard::~FileImportWizard() { columns_->release(); }

ImportColumns* FileImportWizard::columns() { return columns_; }

HRESULT FileImportWizard::prepareMapping(WindowHandle owner) {
  std::u16string text;
  // Checked ahead of the column source, so that a missing file or a folder fails with the system's
  // code.
  if (HRESULT checked = CheckImportFile(fileName, &text); FAILED(checked)) return checked;
  if (HRESULT opened = columns_->open(Utf16ToUtf8(fileName).c_str(), characterSet);
      FAILED(opened)) {
    return opened;
  }
  IniSection* settings = nullptr;
  if (chosen != nullptr) {
    // Loaded once and kept in the specification, so preparing again reuses the same settings.
    if (!chosen->settings) (void)specs_.loadSettings(chosen, ConnectionOf(formatFile_));
    settings = chosen->settings.get();
  }
  mapping_->loadOptions(settings, headingDefault);
  // Without an owner window no separators dialog is offered, which lets the mapping be prepared
  // with no window at all.
  if (owner != 0) {
    if (HRESULT asked = AskFieldSeparatorsOnShift(owner, mapping_); FAILED(asked)) return asked;
  }
  // Taken once options and separators are settled, and before the saved entries are loaded on top.
  mapping_->takeHeadings(columns_);
  if (settings != nullptr) mapping_->loadFileEntries(settings);
  prepared = true;
  return S_OK;
}

// Returns 0 when done, or 1 with finished_ still false when the command could not be configured.
// Failures to store the specification or the setting do not stop it.
intptr_t FileImportWizard::finish(WizardPage* page) {
  const WindowHandle owner = page != nullptr ? page->window : 0;
  if (command_ == nullptr) return 1;
  // A saved specification finished from the first page prepares the
  // mapping as the mapping page would.
  if (method == kMethodDelimited && !prepared) {
    if (FAILED(prepareMapping(owner))) return 1;
  }
  // Source, character set and format are needed for each method; the mapping goes to the command
  // for the comma-separated one alone.
  if (FAILED(command_->setFile(fileName.c_str(), ImportCommand::kSourceFile)) ||
      FAILED(command_->setCharacterSet(characterSet)) || FAILED(command_->setFileFormat(method))) {
    return 1;
  }
  if (method == kMethodDelimited && FAILED(command_->setFieldMapping(mapping_))) return 1;
  (void)storeSpecifications(save ? saveName : std::string(), TypeOfMethod(method),
                            Utf16ToAnsiText(fileName));
  // The method remembered for the next run.
  const RememberedFormat remembered = ReadRememberedFormat();
  if (chosen != nullptr) {
    // The registry is written only when the name changes, and the cached copy is updated with it
    // because later reads do not go back to the registry.
    if (chosen->name != remembered.specification) {
      (void)WriteSettingsText(kImportKey, kFormatValue, (kCustomPrefix + chosen->name).c_str());
      g_format.specification = chosen->name;
    }
  } else if (method != remembered.method || !remembered.specification.empty()) {
    (void)WriteSettingsText(kImportKey, kFormatValue, FormatValueOfMethod(method));
    // Clears the specification too, so that the plain method replaces an earlier "Custom=" choice.
    g_format = RememberedFormat{method, {}};
  }
  RecordFileImport(TheMacroRecorder(),
                   {method, characterSet, fileName,
                    method == kMethodDelimited ? static_cast<FieldMapping*>(mapping_) : nullptr});
  finished_ = true;
  return 0;
}

WindowImportWizard::WindowImportWizard(FormatFile* formatFile, selection::LFCB* database,
                                       PerWindow* target, bool canSave, std::int32_t macroContext)
    : ImportWizard(formatFile, database, target, kTransferWindow, canSave),
      columns_(new WindowColumns(macroContext)) {
  mapping_ = new MappingList(0, formatFile, false);
  // Columns of a window are always treated as having headings; the user is not asked.
  mapping_->setHeadings(true);
  mapping_->setColumns(columns_);
  // A preview row's record arriving paints the list again.
  columns_->setRepaint([this] { mapping_->setSampleRow(mapping_->sampleRow()); });
}

WindowImportWizard::~WindowImportWizard() { columns_->release(); }

ImportColumns* WindowImportWizard::columns() { return columns_; }

HRESULT WindowImportWizard::prepareMapping(WindowHandle) {
  // The window is looked up by name, so one that is gone fails here before the mapping is touched.
  if (HRESULT found = columns_->setWindowByName(windowName.c_str()); FAILED(found)) return found;
  IniSection* settings = nullptr;
  if (chosen != nullptr) {
    if (!chosen->settings) (void)specs_.loadSettings(chosen, ConnectionOf(formatFile_));
    settings = chosen->settings.get();
  }
  mapping_->loadOptions(settings, true);
  mapping_->takeHeadings(columns_);
  if (settings != nullptr) mapping_->loadNamedEntries(settings);
  return S_OK;
}

intptr_t WindowImportWizard::finish(WizardPage*) {
  if (command_ == nullptr) return 1;
  // The flag is inverted here and in the macro choice below: allSelected false means from the
  // current record.
  if (FAILED(command_->setWindowSourceByName(windowName.c_str(), !allSelected)) ||
      FAILED(command_->setFieldMapping(mapping_))) {
    return 1;
  }
  (void)storeSpecifications(save ? saveName : std::string(), 0, Utf16ToAnsiText(windowName));
  RecordWindowImport(TheMacroRecorder(), {windowName, !allSelected, mapping_});
  finished_ = true;
  return 0;
}

}  // namespace norvane
