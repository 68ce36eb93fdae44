#pragma once
// The Export Data wizard: the form (or a saved export specification), the
// fields and their options or the format, then the output file, character
// set and record range. Finish configures the export command the menu
// command made, removes the specifications marked for removal, saves the
// choices as a named specification when asked, and remembers the form in
// the registry ("Export\Format").
//
// REQUIRES: the UI thread, which is the frame's.

#include <cstdint>
#include <string>

#include "Client/Program/Source/transfer/ExportFieldList.h"
#include "Client/Program/Source/transfer/TransferSpec.h"
#include "Client/Program/Source/ui/Wizards.h"
#include "Platform/com/HResult.h"

namespace norvane {

class ExportCommand;
class FormatFile;
class MappingSection;
namespace selection {
class LFCB;
class Scan;
}  // namespace selection

// The dialogs of the pages.
inline constexpr std::uint32_t kExportFormPageId = 28834;
inline constexpr std::uint32_t kExportFieldsPageId = 28833;
inline constexpr std::uint32_t kExportFormattedPageId = 28837;
inline constexpr std::uint32_t kExportFilePageId = 28835;
inline constexpr std::uint32_t kExportHelpContext = 27249;

// The form of a saved specification in the registry's remembered form.
inline constexpr int kExportFormSaved = 4;

// The registry's remembered form ("Export\Format"), read once a run.
struct RememberedExport {
  int form = 0;               // ExportCommand's form, or kExportFormSaved
  std::string specification;  // with kExportFormSaved
};
RememberedExport ReadRememberedExport();
void ForgetRememberedExport();
// "Norvane Internal", "Norvane External", "Comma-Separated", "Print to
// Disk", "XML".
const char* ExportFormValue(int form);
// Writes the form (a specification's name when one was used) unless it is
// the remembered one; true when it wrote.
bool RememberExport(int form, const std::string& specification);

// A saved specification's type of a form and back.
int ExportSpecType(int form);
int ExportFormOfSpecType(int type);

class ExportWizard : public Wizard {
 public:
  ExportWizard(FormatFile* formatFile, selection::Scan* set, std::int32_t browsePosition,
               std::int32_t recordCount, bool canSave);
  ~ExportWizard() override;

  // Keeps a reference to the command Finish configures.
  void setCommand(ExportCommand* command);
  ExportCommand* command() const { return command_; }
  FormatFile* formatFile() const { return formatFile_; }
  bool canSave() const { return canSave_; }
  bool finished() const { return finished_; }
  std::int32_t browsePosition() const { return browsePosition_; }
  std::int32_t recordCount() const { return recordCount_; }

  // The database's export specifications, loaded once; a failure leaves
  // the list empty.
  void loadSpecifications();
  TransferSpecList& specifications() { return specs_; }
  // The saved specification at list position i (those not removed), or
  // null.
  TransferSpec* savedSpecification(int index);
  int savedCount();
  // Makes the saved transfer the chosen one and takes its form, fields
  // and options.
  void choose(TransferSpec* spec);
  // The options of a specification's items (the field list too unless
  // the form is print-to-disk).
  void loadItems(MappingSection* items);
  // The items a specification of the current choices is saved with.
  void saveItems(MappingSection* items) const;

  intptr_t finish(WizardPage* page) override;

  int form = 0;
  TransferSpec* chosen = nullptr;
  bool fieldHeading = false;
  bool translateUnderlines = false;
  bool alwaysQuote = false;
  bool omitBlankLines = false;
  bool infiniteWidth = false;
  std::u16string stylesheet;
  std::string formatName;
  ExportFieldList fields;
  std::u16string fileName;
  bool utf8 = false;
  bool fromCurrentRecord = false;
  bool save = false;
  std::string saveName;

 private:
  void saveSpecification();

  FormatFile* formatFile_;
  selection::Scan* set_;
  std::int32_t browsePosition_;
  std::int32_t recordCount_;
  bool canSave_;
  TransferSpecList specs_{kTransferWrite};
  bool specsLoaded_ = false;
  ExportCommand* command_ = nullptr;
  bool finished_ = false;
};

// The menu command Export (1306) of a record window, usable while a
// macro is recorded.
void RegisterExportCommandHandler();
// Tests: the wizard the command runs is handed to this instead of shown.
using ExportWizardRunner = intptr_t (*)(ExportWizard* wizard, WindowHandle owner,
                                        std::uint32_t startPage);
void SetExportWizardRunner(ExportWizardRunner runner);

}  // namespace norvane

namespace norvane {

// The four pages of an export wizard, made on it before it runs and
// destroyed after.
class ExportPages {
 public:
  explicit ExportPages(ExportWizard* wizard);
  ~ExportPages();
  ExportPages(const ExportPages&) = delete;
  ExportPages& operator=(const ExportPages&) = delete;

 private:
  WizardPage* pages_[4] = {};
};

}  // namespace norvane
