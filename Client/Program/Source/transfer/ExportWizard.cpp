/*
 * Turns the choices held by a wizard into calls on an export command, and keeps those choices in
 * two stores: a settings value for the last form used and a list of named specifications. The
 * settings value is read once into file-level state that the constructor uses for the starting
 * form and finish updates. Choosing a specification sets the form first and then loads the items,
 * since both loading and saving branch on the form. Finish fills in the command, and only when
 * that has succeeded does it delete marked specifications, save a new one and remember the form.
 */
#include "Client/Program/Source/transfer/ExportWizard.h"

#include <strings.h>

#include <cstring>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/transfer/ExportCommand.h"
#include "Client/Program/Source/transfer/IniSection.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr const char* kExportKey = "Export";
constexpr const char* kFormatValue = "Format";
constexpr const char* kCustomPrefix = "Custom=";
constexpr std::size_t kMostFormatValue = 88;
constexpr std::size_t kMostSpecName = 80;

// While true, g_remembered stands in for the stored setting. Clearing it makes the next read go
// back to the settings.
bool g_read = false;
RememberedExport g_remembered;

bool SameText(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Null means there is no database to work with; callers then skip loading, deleting or saving
// specifications.
RFORMATFILE* ConnectionOf(FormatFile* formatFile) {
  return formatFile != nullptr ? formatFile->conversation() : nullptr;
}

// The index is the type number stored in a specification, so the order must stay the inverse of
// ExportSpecType: index 2 is CSV, and CSV maps back to 2.
constexpr int kForms[] = {ExportCommand::kFormInternal, ExportCommand::kFormExternal,
                          ExportCommand::kFormCsv, ExportCommand::kFormFormatted,
                          ExportCommand::kFormXml};

}  // namespace

const char* ExportFormValue(int form) {
  switch (form) {
    case ExportCommand::kFormInternal:
      return "Norvane Internal";
    case ExportCommand::kFormExternal:
      return "Norvane External";
    case ExportCommand::kFormFormatted:
      return "Print to Disk";
    case ExportCommand::kFormXml:
      return "XML";
    default:
      return "Comma-Separated";
  }
}

RememberedExport ReadRememberedExport() {
  if (g_read) return g_remembered;
  // Set before the read, so a missing or overlong value is not looked up again and the default
  // form 0 stands.
  g_read = true;
  g_remembered = RememberedExport{};
  std::string text;
  if (!ReadSettingsText(kExportKey, kFormatValue, &text) || text.size() > kMostFormatValue) {
    return g_remembered;
  }
  const std::size_t prefix = std::strlen(kCustomPrefix);
  // The text must be longer than the 7 characters of the prefix. "Custom=" alone falls through to
  // the form names, matches none and leaves form 0.
  if (text.size() > prefix && SameText(text.substr(0, prefix), kCustomPrefix)) {
    g_remembered.form = kExportFormSaved;
    // Keeps at most 80 characters of the name: a value of the full 88 characters has 81 after the
    // prefix, and the last is dropped.
    g_remembered.specification = text.substr(prefix, kMostSpecName);
    return g_remembered;
  }
  for (const int form : kForms) {
    if (SameText(text, ExportFormValue(form))) g_remembered.form = form;
  }
  return g_remembered;
}

void ForgetRememberedExport() { g_read = false; }

bool RememberExport(int form, const std::string& specification) {
  // This read also sets g_read, so the values assigned to g_remembered below are what later reads
  // return.
  const RememberedExport cached = ReadRememberedExport();
  // Without a specification the forms are compared; with one, the names, ignoring case. If
  // "Monthly" is remembered, "monthly" writes nothing, while plain CSV is written because the
  // cached form is kExportFormSaved.
  if (specification.empty()
          ? form == cached.form
          : cached.form == kExportFormSaved && SameText(specification, cached.specification)) {
    return false;
  }
  if (specification.empty()) {
    g_remembered = RememberedExport{form, {}};
    (void)WriteSettingsText(kExportKey, kFormatValue, ExportFormValue(form));
  } else {
    g_remembered = RememberedExport{kExportFormSaved, specification};
    (void)WriteSettingsText(kExportKey, kFormatValue, (kCustomPrefix + specification).c_str());
  }
  return true;
}

int ExportSpecType(int form) {
  switch (form) {
    case ExportCommand::kFormFormatted:
      return 3;
    case ExportCommand::kFormInternal:
      return 0;
    case ExportCommand::kFormExternal:
      return 1;
    case ExportCommand::kFormXml:
      return 4;
    default:
      return 2;
  }
}

// A type outside 0 to 4 is read as CSV: 4 gives XML, while 5 or -1 gives CSV.
int ExportFormOfSpecType(int type) {
  return type >= 0 && type < 5 ? kForms[type] : ExportCommand::kFormCsv;
}

ExportWizard::ExportWizard(FormatFile* formatFile, selection::Scan* set,
                           std::int32_t browsePosition, std::int32_t recordCount, bool canSave)
    : formatFile_(formatFile),
      set_(selection::Scan::addRef(set)),
      browsePosition_(browsePosition),
      recordCount_(recordCount),
      canSave_(canSave) {
  const RememberedExport remembered = ReadRememberedExport();
  // A remembered specification has only a name and no form of its own here, so the wizard starts
  // at CSV.
  form = remembered.form == kExportFormSaved ? ExportCommand::kFormCsv : remembered.form;
}

ExportWizard::~ExportWizard() {
  if (command_ != nullptr) command_->Release();
  selection::Scan::release(set_);
}

void ExportWizard::setCommand(ExportCommand* command) {
  // Adding the new reference before releasing the old keeps the object alive when the same command
  // is set again.
  if (command != nullptr) command->AddRef();
  if (command_ != nullptr) command_->Release();
  command_ = command;
}

void ExportWizard::loadSpecifications() {
  if (specsLoaded_) return;
  // Set before loading, so a failed load is not retried.
  specsLoaded_ = true;
  (void)specs_.loadMethods();
  if (ConnectionOf(formatFile_) != nullptr) (void)specs_.loadSaved(ConnectionOf(formatFile_));
}

int ExportWizard::savedCount() { return specs_.savedCount(); }

TransferSpec* ExportWizard::savedSpecification(int index) { return specs_.savedAt(index); }

// Null clears the choice but leaves the form, fields and options as they were.
void ExportWizard::choose(TransferSpec* spec) {
  chosen = spec;
  if (spec == nullptr) return;
  // Must come before loadItems, which uses the form to decide which items to read.
  form = ExportFormOfSpecType(spec->type);
  if (!spec->settings) (void)specs_.loadSettings(spec, ConnectionOf(formatFile_));
  if (spec->settings) loadItems(spec->settings.get());
  // A name with wildcards is a pattern, not an output file: "*.csv" leaves fileName alone,
  // "out.csv" replaces it.
  if (spec->sourceName.find_first_of("*?") == std::string::npos) {
    fileName = AnsiToUtf16Text(spec->sourceName);
  }
}

void ExportWizard::loadItems(MappingSection* items) {
  translateUnderlines = items->getInt("Translate", 0) != 0;
  if (form == ExportCommand::kFormFormatted) {
    const std::string name = items->getString("Format");
    // A missing format name keeps the one already set.
    if (!name.empty()) formatName = name;
    omitBlankLines = items->getInt("Omit", 0) != 0;
    infiniteWidth = items->getInt("Infinite", 0) != 0;
    return;
  }
  fields.enablePictures(form == ExportCommand::kFormInternal || form == ExportCommand::kFormXml);
  fields.loadItems(items, formatFile_);
  fieldHeading = items->getInt("WORDHeader", 0) != 0;
  // Missing means on here, unlike the other flags, so saveItems writes an explicit "0" for CSV to
  // turn quoting off.
  alwaysQuote = items->getInt("Quote", 1) != 0;
  stylesheet = AnsiToUtf16Text(items->getString("XSLT"));
}

void ExportWizard::saveItems(MappingSection* items) const {
  if (form == ExportCommand::kFormFormatted) {
    // A name starting with a parenthesis is not stored, so loading such a specification leaves the
    // current format name in place.
    if (!formatName.empty() && formatName[0] != '(') (void)items->setString("Format", formatName);
    // The flags of this form are written only when on, because loadItems reads a missing one as 0.
    if (translateUnderlines) (void)items->setString("Translate", "1");
    if (omitBlankLines) (void)items->setString("Omit", "1");
    if (infiniteWidth) (void)items->setString("Infinite", "1");
    (void)items->setString("NItems", "3");
    return;
  }
  fields.saveItems(items, formatFile_);
  if (form == ExportCommand::kFormCsv) {
    (void)items->setString("WORDHeader", fieldHeading ? "1" : "0");
    (void)items->setString("Quote", alwaysQuote ? "1" : "0");
  }
  if (form == ExportCommand::kFormXml) (void)items->setString("XSLT", Utf16ToAnsiText(stylesheet));
  (void)items->setString("Translate", translateUnderlines ? "1" : "0");
}

void ExportWizard::saveSpecification() {
  RFORMATFILE* connection = ConnectionOf(formatFile_);
  if (!save || saveName.empty() || connection == nullptr) return;
  // The chosen entry is overwritten only if the save name still matches it, ignoring case;
  // otherwise the list is searched for that name.
  TransferSpec* spec = chosen != nullptr && SameText(chosen->name, saveName) ? chosen : nullptr;
  if (spec == nullptr) {
    (void)specs_.loadSaved(connection);
    // Reloading the list may replace its entries, so the old pointer is dropped before the search.
    chosen = nullptr;
    for (std::size_t i = 0; i < specs_.size() && spec == nullptr; ++i) {
      if (specs_.at(i)->saved() && SameText(specs_.at(i)->name, saveName)) spec = specs_.at(i);
    }
  }
  // Owns a newly created specification until the function ends; spec itself is only a borrowed
  // pointer, to this object or to a list entry.
  Ref<TransferSpec> fresh;
  if (spec == nullptr) {
    fresh = Ref<TransferSpec>::adopt(TransferSpec::create());
    spec = fresh.get();
    spec->kind = kTransferWrite;
    spec->name = saveName;
  }
  spec->type = ExportSpecType(form);
  spec->sourceName = Utf16ToAnsiText(fileName);
  Ref<IniSection> items = Ref<IniSection>::adopt(IniSection::create());
  saveItems(items.get());
  (void)specs_.save(spec, items.get(), connection);
}

// Returns 1 without setting finished_ when the command, file name, form or field list cannot be
// used, and 0 once the command is configured. Results of deleting, saving and remembering are
// ignored, so they do not hold up the export.
intptr_t ExportWizard::finish(WizardPage*) {
  if (command_ == nullptr || fileName.empty()) return 1;
  if (FAILED(command_->setForm(form))) return 1;
  if (form == ExportCommand::kFormFormatted) {
    command_->setFormattedOptions(translateUnderlines, omitBlankLines, infiniteWidth);
    command_->setFormatName(formatName.c_str());
  } else {
    // The form is a public member that can change after loadItems ran, so this is worked out again
    // before the entries are taken.
    fields.enablePictures(form == ExportCommand::kFormInternal || form == ExportCommand::kFormXml);
    if (form == ExportCommand::kFormCsv) {
      command_->setFieldHeading(fieldHeading);
      command_->setCsvOptions(translateUnderlines, alwaysQuote);
    }
    if (form == ExportCommand::kFormXml) {
      command_->setTransform(stylesheet.c_str());
      command_->setByteOrderMark(false);
    }
    bool defaultList = false;
    const std::vector<std::uint32_t> entries = fields.exportEntries(&defaultList);
    if (entries.empty()) return 1;
    // Returns the command's own array with room for the given number of entries, which the copy
    // below fills.
    std::uint32_t* list = command_->setFieldList(static_cast<int>(entries.size()), defaultList);
    if (list == nullptr) return 1;
    std::copy(entries.begin(), entries.end(), list);
  }
  if (fromCurrentRecord) {
    command_->setRange(browsePosition_, -1, true);
  } else {
    command_->setRange(0, -1, false);
  }
  command_->setUtf8(utf8);
  // Passes an added reference, because the destructor releases the one the wizard holds.
  command_->setRecordSet(selection::Scan::addRef(set_));
  command_->setFileName(fileName.c_str());
  // Removing and saving change the list, which may replace the chosen
  // entry.
  const std::string used = chosen != nullptr ? chosen->name : std::string();
  if (RFORMATFILE* connection = ConnectionOf(formatFile_); connection != nullptr) {
    (void)specs_.deleteMarked(connection);
  }
  saveSpecification();
  (void)RememberExport(form, used);
  finished_ = true;
  return 0;
}

}  // namespace norvane
