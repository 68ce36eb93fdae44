/*
 * Takes an import from an external database from connection to finished command. openConnection,
 * directly or through openLinkFile, sets the data source; prepareMapping then opens the table on
 * it and fills the mapping; finish hands table name, columns and mapping to the command. A
 * specification is saved as two files, the link file with the connection string and a companion
 * file with the rest, and openLinkFile and prepareMapping read them back. The columns read from
 * source_, so they are closed before it is replaced.
 */
#include <strings.h>

#include <fstream>
#include <memory>
#include <utility>

#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/transfer/DatabaseColumns.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/ImportWizard.h"
#include "Client/Program/Source/transfer/MappingList.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

constexpr const char16_t* kCaption = u"Import From Database";
constexpr const char16_t* kCannotOpenTable = u"The data source cannot open the specified table.";
// Limit for the first line of a link file, 65536 bytes, checked once the line has been read.
constexpr std::size_t kMostLinkFile = 64 * 1024;

// The connection string without its password (PWD=...), as a data link
// file keeps it.
std::string WithoutPassword(const std::string& connection) {
  // Copies the string part by part and leaves out the password: Driver=X;PWD=abc;Database=/a
  // becomes Driver=X;Database=/a.
  std::string result;
  std::size_t start = 0;
  while (start < connection.size()) {
    // A value in braces may hold ';'.
    std::size_t end = start;
    const std::size_t equals = connection.find('=', start);
    if (equals != std::string::npos && equals + 1 < connection.size() &&
        connection[equals + 1] == '{') {
      // The separator is looked for only after the closing brace, so {a;b} stays in one part; an
      // unclosed brace takes the rest of the string.
      end = connection.find('}', equals + 2);
      end = end == std::string::npos ? connection.size() : connection.find(';', end);
    } else {
      end = connection.find(';', start);
    }
    if (end == std::string::npos) end = connection.size();
    const std::string part = connection.substr(start, end - start);
    // Blanks around the key are trimmed and case is ignored below, so " pwd =x" is dropped too.
    std::string key = part.substr(0, part.find('='));
    while (!key.empty() && key.front() == ' ') key.erase(key.begin());
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (!part.empty() && strcasecmp(key.c_str(), "PWD") != 0 &&
        strcasecmp(key.c_str(), "Password") != 0) {
      if (!result.empty()) result += ';';
      result += part;
    }
    start = end + 1;
  }
  return result;
}

}  // namespace

DatabaseImportWizard::DatabaseImportWizard(FormatFile* formatFile, selection::LFCB* database,
                                           PerWindow* target)
    : ImportWizard(formatFile, database, target, kTransferRead, false),
      source_(std::make_unique<odbc::DataSource>()),
      columns_(new DatabaseColumns()) {
  mapping_ = new MappingList(0, formatFile, false);
  mapping_->setHeadings(true);
  mapping_->setColumns(columns_);
}

// The destructor body runs before source_ is destroyed, so this reference is given up while the
// source still exists.
DatabaseImportWizard::~DatabaseImportWizard() { columns_->release(); }

ImportColumns* DatabaseImportWizard::columns() { return columns_; }

HRESULT DatabaseImportWizard::openConnection(const std::string& connection, std::string* error) {
  // Opened apart from source_, so a failure leaves the current source and its columns untouched.
  auto opened = std::make_unique<odbc::DataSource>();
  if (!opened->open(connection)) {
    if (error != nullptr) *error = opened->diagnostics().text;
    return E_FAIL;
  }
  // The program's own driver is refused with a separate code and an empty text, so callers can
  // tell it from a driver error.
  if (strcasecmp(opened->detail(odbc::Detail::kDbmsName).c_str(), "Norvane") == 0) {
    if (error != nullptr) error->clear();
    return kHresultOwnDataSource;
  }
  // Must come before the move, which destroys the source that the columns may still be reading.
  columns_->close();
  source_ = std::move(opened);
  return S_OK;
}

HRESULT DatabaseImportWizard::openLinkFile(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  std::string connection;
  if (!file || !std::getline(file, connection) || connection.size() > kMostLinkFile) {
    if (error != nullptr) {
      *error =
          "The data in this Data Link file cannot be read: the file may be corrupted or in the "
          "wrong "
          "format.";
    }
    return E_FAIL;
  }
  // The file is read in binary, so a line ending in CR LF still has its CR here.
  if (!connection.empty() && connection.back() == '\r') connection.pop_back();
  if (HRESULT opened = openConnection(connection, error); opened != S_OK) return opened;
  // Set only after the connection has opened; a refused file leaves the former linkName and
  // tableName.
  linkName = path;
  // The table the companion file was saved for.
  char table[200] = {};
  (void)ReadIniString("Norvane Import", "Table", "", table, sizeof table, CompanionFilePath(path));
  tableName = table;
  return S_OK;
}

std::string DatabaseImportWizard::TableNameToOpen(const std::string& name) {
  std::string result = name;
  // With double quotes, a doubled quote inside stands for one: the loop copies the first and steps
  // over the second. With single quotes only the outer pair goes.
  if (result.size() >= 2 && result.front() == '"' && result.back() == '"') {
    std::string inner;
    for (std::size_t i = 1; i + 1 < result.size(); ++i) {
      inner += result[i];
      if (result[i] == '"' && i + 2 < result.size() && result[i + 1] == '"') ++i;
    }
    return inner;
  }
  if (result.size() >= 2 && result.front() == '\'' && result.back() == '\'') {
    result = result.substr(1, result.size() - 2);
  }
  return result;
}

HRESULT DatabaseImportWizard::prepareMapping(WindowHandle owner) {
  if (!source_->isOpen()) return E_FAIL;
  std::string error;
  if (FAILED(columns_->open(source_.get(), TableNameToOpen(tableName), &error))) {
    if (!error.empty()) {
      // The driver's text comes first, when there is one, and the general message follows in
      // either case.
      ShowInstalledMessageBoxW(owner, 0, Utf8ToUtf16(error).c_str(), kCaption, kMbOk | kMbIconHand);
    }
    ShowInstalledMessageBoxW(owner, 0, kCannotOpenTable, kCaption, kMbOk | kMbIconHand);
    return E_FAIL;
  }
  // The headings come first: the saved forms and links are then read on top of the table's fresh
  // entries.
  mapping_->takeHeadings(columns_);
  columns_->readCompanionFile(linkName);
  columns_->readCompanionMapping(linkName, mapping_);
  return S_OK;
}

bool DatabaseImportWizard::saveSpecification(const std::string& path) {
  {
    // The inner block closes the link file before the companion file is written.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << WithoutPassword(source_->connectionString()) << "\n";
    if (!file.good()) return false;
  }
  return columns_->writeCompanionFile(path, *mapping_);
}

intptr_t DatabaseImportWizard::finish(WizardPage*) {
  // Returns 1 when nothing was handed over; finished_ is set only once the command has accepted
  // all three parts.
  if (command_ == nullptr || !columns_->isOpen()) return 1;
  if (FAILED(command_->setTableName(columns_->tableName().c_str())) ||
      FAILED(command_->setColumnSource(columns_)) || FAILED(command_->setFieldMapping(mapping_))) {
    return 1;
  }
  finished_ = true;
  return 0;
}

}  // namespace norvane
