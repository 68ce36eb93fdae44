#pragma once
// The import wizards: from a file (the file page 28841, then the
// comma-separated mapping page 28840) and from another record window (the
// window page 28843, then the window mapping page 28844). Each wizard owns
// its column source, the mapping list of its mapping page and the saved
// specifications of its kind; the menu command hands it the import
// command, which Finish configures, and runs the command once the wizard
// has finished. Finish also removes the specifications marked for
// removal, saves the mapping when asked, remembers the file method in the
// registry ("Import\Format") and records the macro statement.
//
// The file page's Browse opens the Open dialog with a character-set panel
// (28842); the folder it closes with OK in is "Import\Directory".
//
// REQUIRES: the UI thread, which is the frame's.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Program/Source/transfer/TransferSpec.h"
#include "Client/Program/Source/ui/Wizards.h"
#include "Platform/com/HResult.h"
#include "Platform/odbc/OdbcSource.h"

namespace norvane {

class DatabaseColumns;
class DelimitedColumns;
class FormatFile;
class ImportColumns;
class ImportCommand;
class MappingList;
class PerWindow;
class WindowColumns;
namespace selection {
class LFCB;
}  // namespace selection

// The dialogs of the pages.
inline constexpr std::uint32_t kFilePageId = 28841;
inline constexpr std::uint32_t kOpenPanelId = 28842;
inline constexpr std::uint32_t kFileMappingPageId = 28840;
inline constexpr std::uint32_t kWindowPageId = 28843;
inline constexpr std::uint32_t kWindowMappingPageId = 28844;
inline constexpr std::uint32_t kDatabasePageId = 28845;
inline constexpr std::uint32_t kDatabaseMappingPageId = 28846;

// A data source whose product is this system itself, refused.
inline constexpr HRESULT kHresultOwnDataSource = hresultFrom(0x8004123Cu);

// File methods as the file page offers them (ImportCommand's formats).
inline constexpr int kMethodDelimited = 0;
inline constexpr int kMethodInternal = 2;
inline constexpr int kMethodExternal = 3;

// The registry's remembered method ("Import\Format"), read once a run.
struct RememberedFormat {
  int method = kMethodDelimited;
  std::string specification;  // "Custom=" and this name
};
RememberedFormat ReadRememberedFormat();
void ForgetRememberedFormat();
// "Norvane Internal", "Norvane External", "Comma-Separated".
const char* FormatValueOfMethod(int method);

// The name with the method's default extension when it has none (no '.'
// after its last '\', '/' or ':').
std::u16string WithDefaultExtension(const std::u16string& name, int method);

// The file can be read as an import: S_OK, or the system's failure (a
// folder or other file that is no regular file gives EISDIR's or
// EINVAL's), with the system's text of it in *text.
HRESULT CheckImportFile(const std::u16string& name, std::u16string* text);

class ImportWizard : public Wizard {
 public:
  ImportWizard(FormatFile* formatFile, selection::LFCB* database, PerWindow* target, int kind,
               bool canSave);
  ~ImportWizard() override;

  // Keeps a reference to the command Finish configures.
  void setCommand(ImportCommand* command);
  ImportCommand* command() const { return command_; }
  virtual ImportColumns* columns() = 0;
  MappingList* mapping() const { return mapping_; }
  FormatFile* formatFile() const { return formatFile_; }
  PerWindow* target() const { return target_; }
  TransferSpecList& specifications() { return specs_; }
  bool canSave() const { return canSave_; }
  bool finished() const { return finished_; }
  // The lists of methods and saved specifications, loaded once; failures
  // leave them empty.
  void loadSpecifications();
  // The saved specification at list position i, or null.
  TransferSpec* savedSpecification(int index);
  int savedCount();
  // Removes the marked ones and saves the mapping when a name is given,
  // for the source (a file's or a window's name): the first failure.
  HRESULT storeSpecifications(const std::string& saveName, int type, const std::string& source);

  // The mapping page calls this before the page opens.
  virtual HRESULT prepareMapping(WindowHandle owner) = 0;

 protected:
  FormatFile* formatFile_;
  selection::LFCB* database_;
  PerWindow* target_;
  TransferSpecList specs_;
  bool specsLoaded_ = false;
  MappingList* mapping_ = nullptr;
  ImportCommand* command_ = nullptr;
  bool canSave_;
  bool finished_ = false;
};

class FileImportWizard final : public ImportWizard {
 public:
  FileImportWizard(FormatFile* formatFile, selection::LFCB* database, PerWindow* target,
                   bool canSave);
  ~FileImportWizard() override;

  ImportColumns* columns() override;
  HRESULT prepareMapping(WindowHandle owner) override;
  intptr_t finish(WizardPage* page) override;

  std::u16string fileName;
  int method = kMethodDelimited;
  int characterSet = 0;
  // The chosen saved specification (null: none).
  TransferSpec* chosen = nullptr;
  bool headingDefault = false;
  bool preview = false;
  // Set once the user has picked an entry of the list.
  bool userChose = false;
  std::string saveName;
  bool save = false;
  // How the mapping was prepared: for which file, method and choice.
  bool prepared = false;

 private:
  DelimitedColumns* columns_;
};

class WindowImportWizard final : public ImportWizard {
 public:
  WindowImportWizard(FormatFile* formatFile, selection::LFCB* database, PerWindow* target,
                     bool canSave, std::int32_t macroContext);
  ~WindowImportWizard() override;

  ImportColumns* columns() override;
  HRESULT prepareMapping(WindowHandle owner) override;
  intptr_t finish(WizardPage* page) override;

  std::u16string windowName;
  bool allSelected = true;
  TransferSpec* chosen = nullptr;
  std::string saveName;
  bool save = false;

 private:
  WindowColumns* columns_;
};

// The wizard of a table of an external database: the data-source page
// (28845) opens a data link file (".udl", a text file holding the ODBC
// connection string) or a connection string given by hand and chooses the
// table; the mapping page (28846) links its columns, chooses how
// true/false values and dates appear, and saves the choice as a data link
// file with its companion ".qdl" file. Nothing is recorded as a macro.
class DatabaseImportWizard final : public ImportWizard {
 public:
  DatabaseImportWizard(FormatFile* formatFile, selection::LFCB* database, PerWindow* target);
  ~DatabaseImportWizard() override;

  ImportColumns* columns() override;
  DatabaseColumns* tableColumns() const { return columns_; }
  HRESULT prepareMapping(WindowHandle owner) override;
  intptr_t finish(WizardPage* page) override;

  // Opens the data source the connection string describes, in place of the
  // one open (which stays when this one fails, with the driver's text in
  // *error); a source of this system itself is refused with
  // kHresultOwnDataSource.
  HRESULT openConnection(const std::string& connection, std::string* error);
  // The same from a data link file: also the file's name and the table
  // named in its companion file.
  HRESULT openLinkFile(const std::string& path, std::string* error);
  odbc::DataSource& dataSource() { return *source_; }
  // The table name the rowset is opened with: a name in double quotes is
  // taken without them (quotes doubled inside count once), and a name in
  // single quotes (as spreadsheet drivers list sheets) without those.
  static std::string TableNameToOpen(const std::string& name);
  // Writes the data link file (the connection string without its
  // password) and its companion file: false when either cannot be written.
  bool saveSpecification(const std::string& path);

  std::string linkName;
  std::string tableName;
  unsigned tableKinds = odbc::kTables | odbc::kViews | odbc::kSystemTables;

 private:
  std::unique_ptr<odbc::DataSource> source_;
  DatabaseColumns* columns_;
};

// The pages of a wizard, made on it (and destroyed with RunImportWizard's
// end): for a FileImportWizard the file page and its mapping page, for a
// WindowImportWizard the window page and its.
class ImportPages {
 public:
  explicit ImportPages(FileImportWizard* wizard);
  explicit ImportPages(WindowImportWizard* wizard);
  explicit ImportPages(DatabaseImportWizard* wizard);
  ~ImportPages();
  ImportPages(const ImportPages&) = delete;
  ImportPages& operator=(const ImportPages&) = delete;

 private:
  WizardPage* first_ = nullptr;
  WizardPage* mapping_ = nullptr;
};

// Match All on the mapping: each entry's heading searched among the
// fields in the list's order; 0, or the code of the entries left.
HRESULT MatchMappingByHeadings(MappingList* mapping, const std::uint16_t* fields, int count);

// The menu commands From File (110), From Norvane Window (128) and From
// External Database (40061), the last one not usable while recording.
void RegisterImportCommandHandlers();
// The commands' answer to whether they may run while a macro is recorded.
bool ImportCommandUsableWhileRecording(std::uint32_t commandId);
// Tests: the wizard a command runs is handed to this instead of shown.
using ImportWizardRunner = intptr_t (*)(ImportWizard* wizard, WindowHandle owner,
                                        std::uint32_t startPage);
void SetImportWizardRunner(ImportWizardRunner runner);

}  // namespace norvane
