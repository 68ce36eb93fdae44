// The pages of the Export Data wizard: the form, the fields (or, for
// print-to-disk, the format), and the output file.

#include <strings.h>
#include <algorithm>

#include <cctype>
#include <cstdio>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/transfer/ExportCommand.h"
#include "Client/Program/Source/transfer/ExportWizard.h"
#include "Client/Program/Source/transfer/TransferPages.h"
#include "Client/Program/Source/ui/FormatPicker.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace transferpages;

// Form page.
constexpr int kFirstFormRadio = 1135;
constexpr int kSavedRadio = 1139;
// The radios are numbered without gaps from kFirstFormRadio, and FormPage takes the distance as
// the form number: 1140 gives 5. The saved radio's distance, 4, is not stored as a form.
constexpr int kXmlRadio = 1140;
constexpr int kSpecList = 1155;
constexpr int kRemoveButton = 1156;
// Fields page.
constexpr int kTitle = 1133;
constexpr int kFieldList = 1134;
constexpr int kUpButton = 1058;
constexpr int kDownButton = 1059;
constexpr int kAllButton = 1160;
constexpr int kNoneButton = 1161;
constexpr int kLinesLabel = 1159;
constexpr int kLinesEdit = 1158;
constexpr int kLinesSpin = 1157;
constexpr int kHeadingBox = 1130;
constexpr int kTranslateBox = 1170;
constexpr int kQuoteBox = 1171;
constexpr int kStylesheetLabel = 1381;
constexpr int kStylesheetEdit = 1382;
constexpr int kStylesheetBrowse = 1383;
constexpr int kStylesheetNote = 1384;
// Formatted page.
constexpr int kFormatPicker = 1164;
// The number is also that of the fields page's quote box. The two do not clash because each page
// looks its controls up in its own dialog window.
constexpr int kOmitBox = 1171;
constexpr int kInfiniteBox = 1172;
constexpr std::uint32_t kPickerChange = 1;
constexpr std::uint32_t kPickerDoubleClick = 2;
// File page.
constexpr int kFileNameEdit = 1036;
constexpr int kBrowseButton = 1008;
constexpr int kCharacterSetLabel = 1261;
constexpr int kCharacterSetList = 1262;
constexpr int kWholeRadio = 1167;
constexpr int kFromCurrentRadio = 1168;
constexpr int kSaveBox = 1145;
constexpr int kSaveName = 1146;
constexpr int kSaveLabel = 1166;
constexpr int kFinishNote = 1169;
constexpr int kSaveNote = 1165;
constexpr std::size_t kMostSaveName = 80;

// The first of a run of strings indexed by form number: form 2 takes its title from string 2114.
constexpr std::uint32_t kFormTitles = 2112;
constexpr std::uint32_t kStylesheetFilters = 6335;
constexpr std::uint32_t kCharacterSets = 6502;
constexpr std::uint32_t kBnDoubleClicked = 5;

bool IsFormatted(const ExportWizard* wizard) {
  return wizard->form == ExportCommand::kFormFormatted;
}
bool PicturesAllowed(int form) {
  return form == ExportCommand::kFormInternal || form == ExportCommand::kFormXml;
}

void Show(WindowHandle dialog, int id, bool on) {
  if (const WindowHandle item = GetDlgItem(dialog, id); item != 0) {
    ShowWindow(item, on ? kSwShow : kSwHide);
  }
}

std::u16string RegistryFolder(const char16_t* name) {
  char16_t buffer[260] = {};
  // The buffer starts zeroed, so a read that stores nothing gives an empty name, and AskForFile
  // then passes no initial folder.
  GetRegistryStringW(u"Export", name, nullptr, buffer, 260);
  return buffer;
}

// Runs the Open (or Save) dialog over the page with its caption as the
// title, starting in the registry folder; the chosen file, or empty.
std::u16string AskForFile(WindowHandle page, const std::u16string& filters,
                          const std::u16string& current, const char16_t* folderValue,
                          const char16_t* extension, std::uint32_t flags, bool saving) {
  const std::u16string folder = RegistryFolder(folderValue);
  const std::u16string title = GetWindowText(GetParent(page));
  char16_t file[4096] = {};
  // At most 4095 characters are copied into the zeroed buffer, so the last one stays a terminator
  // even when the current name is longer.
  std::copy_n(current.begin(), std::min<std::size_t>(current.size(), 4095), file);
  // The record only points at the strings and the buffer, so they have to stay alive and unchanged
  // until the dialog returns.
  OpenFileNameW record;
  record.owner = page;
  record.filter = filters.c_str();
  record.filterIndex = 1;
  record.file = file;
  record.maxFile = 4096;
  record.initialDir = folder.empty() ? nullptr : folder.c_str();
  record.title = title.empty() ? nullptr : title.c_str();
  record.defExt = extension;
  record.flags = flags;
  // Zero covers a cancelled dialog as well as a failed one. Leaving here keeps the remembered
  // folder as it was; it is replaced only after a file has been chosen.
  if (RunFileDialog(&record, saving ? &GetSaveFileName : &GetOpenFileName) == 0) return {};
  (void)SetRegistryStringW(u"Export", folderValue, FolderOf(file).c_str(), nullptr);
  return file;
}

// The first page: either a form is picked by its radio, or a saved specification from the list.
// savedChosen_ holds which of the two applies and decides both the next page and whether the
// wizard has a chosen specification.
class FormPage final : public WizardPage {
 public:
  explicit FormPage(ExportWizard* wizard)
      : WizardPage(wizard, kExportFormPageId, kExportHelpContext), wizard_(wizard) {}

  int nextPageId() override {
    // With a saved specification the fields and formatted pages are passed over.
    if (savedChosen_) return static_cast<int>(kExportFilePageId);
    return static_cast<int>(IsFormatted(wizard_) ? kExportFormattedPageId : kExportFieldsPageId);
  }
  int previousPageId() override { return -1; }
  int next() override {
    if (savedChosen_) {
      const int at = static_cast<int>(SendDlgItemMessage(window, kSpecList, kLbGetCurSel, 0, 0));
      TransferSpec* spec = wizard_->savedSpecification(at);
      // No specification at the selected row means no page to go to, so -1 is returned and the
      // wizard's earlier choice is left alone.
      if (spec == nullptr) return -1;
      wizard_->choose(spec);
    } else {
      // The file page reads chosen for its file name and filter, so a specification picked on an
      // earlier pass must not linger when a plain form is used.
      wizard_->chosen = nullptr;
    }
    return nextPageId();
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgInitDialog) {
      window = dialog;
      fillList();
      showForm();
      return 1;
    }
    if (message != kMsgCommand) return 0;
    const int id = CommandOf(wParam);
    const std::uint32_t code = CodeOf(wParam);
    if (id >= kFirstFormRadio && id <= kXmlRadio) {
      if (code != kBnClicked && code != kBnDoubleClicked) return 1;
      // fillList looks at this flag: once a radio has been clicked, refilling the list no longer
      // selects the remembered specification over the user's choice.
      userClicked_ = true;
      savedChosen_ = id == kSavedRadio;
      // The saved radio leaves the form number untouched, so it is still there when savedChosen_
      // is cleared again.
      if (!savedChosen_) wizard_->form = id - kFirstFormRadio;
      showForm();
      // Tested again after showForm, which clears savedChosen_ when there are no saved
      // specifications; the focus then stays out of the disabled list.
      if (savedChosen_) SetFocus(GetDlgItem(window, kSpecList));
      if (code == kBnDoubleClicked) pressNext();
      return 1;
    }
    if (id == kSpecList) {
      // Reaching the list by focus alone already counts as choosing a saved specification, so its
      // radio follows without a click.
      if (code == kLbnSetFocus || code == kLbnSelChange) {
        savedChosen_ = true;
        showForm();
      } else if (code == kLbnDoubleClick) {
        pressNext();
      }
      return 1;
    }
    if (id == kRemoveButton) {
      removeSelected();
      return 1;
    }
    return 0;
  }

 private:
  void fillList() {
    wizard_->loadSpecifications();
    SendDlgItemMessage(window, kSpecList, kLbResetContent, 0, 0);
    const RememberedExport remembered = ReadRememberedExport();
    // Rows are added in the order of savedSpecification, and next() and removeSelected() use the
    // row number as its index, so the two orders must agree.
    for (int i = 0; i < wizard_->savedCount(); ++i) {
      TransferSpec* spec = wizard_->savedSpecification(i);
      AddListText(window, kSpecList, AnsiToUtf16Text(spec->name), false);
      // The remembered name is compared without regard to case. Selecting a row by message sends
      // no selection notice, as usual for list boxes, so savedChosen_ is set here by hand.
      if (!userClicked_ && remembered.form == kExportFormSaved &&
          strcasecmp(spec->name.c_str(), remembered.specification.c_str()) == 0) {
        SendDlgItemMessage(window, kSpecList, kLbSetCurSel, static_cast<WParam>(i), 0);
        savedChosen_ = true;
      }
    }
  }
  // Brings radios, list and buttons in line with the state. Callers change savedChosen_ or the
  // form first and call this last, because it may itself withdraw savedChosen_ when nothing is
  // saved.
  void showForm() {
    const bool any = wizard_->savedCount() > 0;
    if (!any) savedChosen_ = false;
    for (int id = kFirstFormRadio; id <= kXmlRadio; ++id) {
      Check(window, id,
            id == kSavedRadio ? savedChosen_
                              : !savedChosen_ && wizard_->form == id - kFirstFormRadio);
    }
    Enable(window, kSavedRadio, any);
    Enable(window, kSpecList, any);
    const bool selected = SendDlgItemMessage(window, kSpecList, kLbGetCurSel, 0, 0) >= 0;
    // Removal needs both a selected row and the right to save; removeSelected checks the same two
    // conditions again before it acts.
    Enable(window, kRemoveButton, selected && wizard_->canSave());
    updateButtons();
  }
  void removeSelected() {
    const int at = static_cast<int>(SendDlgItemMessage(window, kSpecList, kLbGetCurSel, 0, 0));
    TransferSpec* spec = wizard_->savedSpecification(at);
    if (spec == nullptr || !wizard_->canSave()) return;
    spec->markForDeletion(true);
    // Dropped before the row goes, so that the file page cannot take its name and filter from a
    // specification marked for deletion.
    if (wizard_->chosen == spec) wizard_->chosen = nullptr;
    SendDlgItemMessage(window, kSpecList, kLbDeleteString, static_cast<WParam>(at), 0);
    showForm();
  }

  ExportWizard* wizard_;
  bool savedChosen_ = false;
  bool userClicked_ = false;
};

// Edits the wizard's field list. The list box is only a picture of it: row i shows entry i,
// changes are made in the field list first, and refill() then draws all rows anew. The line count
// controls belong to the CSV form and the stylesheet controls to the XML form.
class FieldsPage final : public WizardPage {
 public:
  explicit FieldsPage(ExportWizard* wizard)
      : WizardPage(wizard, kExportFieldsPageId, kExportHelpContext), wizard_(wizard) {}

  int nextPageId() override { return static_cast<int>(kExportFilePageId); }
  int previousPageId() override { return static_cast<int>(kExportFormPageId); }

  void onSetActive() override {
    ExportWizard* w = wizard_;
    Check(window, kHeadingBox, w->fieldHeading);
    Check(window, kTranslateBox, w->translateUnderlines);
    Check(window, kQuoteBox, w->alwaysQuote);
    SetDlgItemText(window, kStylesheetEdit, w->stylesheet);
    SetDlgItemText(window, kTitle,
                   TransferString(kFormTitles + static_cast<std::uint32_t>(w->form)));
    // The form may have changed since the last visit. This must come before refill, because the
    // mark in front of each row depends on whether the entry is disabled.
    w->fields.enablePictures(PicturesAllowed(w->form));
    refill(selection());
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgInitDialog) {
      window = dialog;
      SendDlgItemMessage(dialog, kLinesEdit, kEmLimitText, 2, 0);
      // The arrows run from 1 to 99, while the edit takes two typed digits and so also accepts 0,
      // which setLines stores as no lines.
      SendDlgItemMessage(dialog, kLinesSpin, kUdmSetRange32, 1, ExportFieldList::kMostLines);
      return 1;
    }
    if (message != kMsgCommand) return 0;
    const int id = CommandOf(wParam);
    const std::uint32_t code = CodeOf(wParam);
    ExportFieldList& fields = wizard_->fields;
    switch (id) {
      case kFieldList:
        if (code == kLbnDoubleClick) {
          (void)fields.toggle(selection());
          // The selection is read before refill empties the list box, so the same row is selected
          // again afterwards.
          refill(selection());
        } else if (code == kLbnSelChange) {
          update();
        }
        return 1;
      case kUpButton:
      case kDownButton:
        // move() gives the entry's new index, so the selection follows it: row 3 moved up is
        // selected as row 2. A refused move gives the old index back.
        refill(fields.move(selection(), id == kUpButton ? -1 : 1));
        return 1;
      case kAllButton:
      case kNoneButton:
        fields.checkAll(id == kAllButton);
        refill(selection());
        return 1;
      case kLinesEdit:
        // Text set by update() also raises a change notice; filling_ tells it from typing, so that
        // showing a number is not taken as entering one.
        if ((code == kEnChange || code == kEnKillFocus) && !filling_) takeLines();
        return 1;
      case kHeadingBox:
        wizard_->fieldHeading = Checked(window, kHeadingBox);
        return 1;
      case kTranslateBox:
        wizard_->translateUnderlines = Checked(window, kTranslateBox);
        return 1;
      case kQuoteBox:
        wizard_->alwaysQuote = Checked(window, kQuoteBox);
        return 1;
      case kStylesheetEdit:
        if (code == kEnChange) wizard_->stylesheet = GetDlgItemText(window, kStylesheetEdit);
        return 1;
      case kStylesheetBrowse:
        browseStylesheet();
        return 1;
      default:
        return 0;
    }
  }

 private:
  int selection() const {
    return static_cast<int>(SendDlgItemMessage(window, kFieldList, kLbGetCurSel, 0, 0));
  }
  std::u16string itemText(const ExportFieldEntry& entry) const {
    // The disabled mark wins over the tick, since an entry may keep its tick while the chosen form
    // cannot use it. A count other than one follows the name, so two lines show as ×2.
    std::u16string text = entry.disabled ? u"\u2012 " : entry.checked ? u"\u2611 " : u"\u2610 ";
    const char* name = wizard_->formatFile()->getFieldName(entry.field);
    text += AnsiToUtf16Text(name != nullptr ? name : "");
    if (entry.lines != 1) text += u" (\u00d7" + Utf8ToUtf16(std::to_string(entry.lines)) + u")";
    return text;
  }
  void refill(int select) {
    filling_ = true;
    SendDlgItemMessage(window, kFieldList, kLbResetContent, 0, 0);
    for (int i = 0; i < wizard_->fields.size(); ++i) {
      AddListText(window, kFieldList, itemText(wizard_->fields.at(i)), false);
    }
    // The guard keeps the bounds of std::clamp in order, as an empty list would give an upper
    // bound of -1. Otherwise a select of -1 becomes row 0, and one past the end becomes the last
    // row.
    if (wizard_->fields.size() > 0) {
      SendDlgItemMessage(window, kFieldList, kLbSetCurSel,
                         static_cast<WParam>(std::clamp(select, 0, wizard_->fields.size() - 1)), 0);
    }
    filling_ = false;
    update();
  }
  // Derives what is visible and enabled from the form and the selected row. It changes no entry,
  // so it can run after every selection change.
  void update() {
    const int at = selection();
    const int count = wizard_->fields.size();
    Enable(window, kUpButton, at > 0);
    Enable(window, kDownButton, at >= 0 && at < count - 1);
    const bool csv = wizard_->form == ExportCommand::kFormCsv;
    for (const int id :
         {kLinesLabel, kLinesEdit, kLinesSpin, kHeadingBox, kTranslateBox, kQuoteBox}) {
      Show(window, id, csv);
    }
    // A line count can be edited only for an entry that will be exported: one that is ticked and
    // not disabled.
    const bool usable =
        at >= 0 && at < count && wizard_->fields.at(at).checked && !wizard_->fields.at(at).disabled;
    for (const int id : {kLinesLabel, kLinesEdit, kLinesSpin}) Enable(window, id, csv && usable);
    const bool xml = wizard_->form == ExportCommand::kFormXml;
    for (const int id : {kStylesheetLabel, kStylesheetEdit, kStylesheetBrowse, kStylesheetNote}) {
      Show(window, id, xml);
    }
    if (at >= 0 && at < count) {
      filling_ = true;
      SetDlgItemText(window, kLinesEdit, Utf8ToUtf16(std::to_string(wizard_->fields.at(at).lines)));
      filling_ = false;
    }
    updateButtons();
  }
  void takeLines() {
    const int at = selection();
    if (at < 0) return;
    const std::string text = Utf16ToUtf8(GetDlgItemText(window, kLinesEdit));
    int lines = 1;
    // Only one or two digits are taken as a number, which also keeps std::stoi from throwing. An
    // empty text or other characters count as 1.
    if (!text.empty() && text.size() <= 2 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
      lines = std::stoi(text);
    }
    // An unchanged count leaves list and edit alone: emptying the edit of an entry that has one
    // line leaves it empty, and no refill writes the 1 back while the user types.
    if (lines == wizard_->fields.at(at).lines) return;
    wizard_->fields.setLines(at, lines);
    refill(at);
  }
  void browseStylesheet() {
    const std::u16string file = AskForFile(
        window, DialogFilters(kStylesheetFilters), wizard_->stylesheet, u"XSLT Directory", nullptr,
        kOfnHideReadOnly | kOfnFileMustExist | kOfnExplorer, false);
    if (file.empty()) return;
    wizard_->stylesheet = file;
    SetDlgItemText(window, kStylesheetEdit, wizard_->stylesheet);
  }

  ExportWizard* wizard_;
  bool filling_ = false;
};

// Picks the print format by name. The picker control fills its own list through the format file's
// conversation; the page only hands it the wizard's name on entry and reads the chosen one back.
class FormattedPage final : public WizardPage {
 public:
  explicit FormattedPage(ExportWizard* wizard)
      : WizardPage(wizard, kExportFormattedPageId, kExportHelpContext), wizard_(wizard) {}

  int nextPageId() override { return static_cast<int>(kExportFilePageId); }
  int previousPageId() override { return static_cast<int>(kExportFormPageId); }

  void onSetActive() override {
    SendDlgItemMessage(window, kFormatPicker, kPickerSelectName, 0,
                       reinterpret_cast<LParam>(wizard_->formatName.c_str()));
    Check(window, kTranslateBox, wizard_->translateUnderlines);
    Check(window, kOmitBox, wizard_->omitBlankLines);
    Check(window, kInfiniteBox, wizard_->infiniteWidth);
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgInitDialog) {
      window = dialog;
      FormatFile* formatFile = wizard_->formatFile();
      // Without a format file the picker is started with a null conversation.
      SendMessage(
          GetDlgItem(dialog, kFormatPicker), kPickerStartListing,
          reinterpret_cast<WParam>(formatFile != nullptr ? formatFile->conversation() : nullptr),
          0);
      return 1;
    }
    if (message != kMsgCommand) return 0;
    const int id = CommandOf(wParam);
    const std::uint32_t code = CodeOf(wParam);
    switch (id) {
      case kFormatPicker:
        if (code == kPickerDoubleClick) {
          // The name is stored before moving on, so the wizard already holds it when the next page
          // opens.
          takeName();
          pressNext();
        } else if (code == kPickerChange) {
          takeName();
        }
        return 1;
      case kTranslateBox:
        wizard_->translateUnderlines = Checked(window, kTranslateBox);
        return 1;
      case kOmitBox:
        wizard_->omitBlankLines = Checked(window, kOmitBox);
        return 1;
      case kInfiniteBox:
        wizard_->infiniteWidth = Checked(window, kInfiniteBox);
        return 1;
      default:
        return 0;
    }
  }
  int next() override {
    // Read once more here, so the name does not depend on the picker having sent a change notice.
    takeName();
    return nextPageId();
  }

 private:
  void takeName() {
    char name[kPickerNameBytes + 1] = {};
    const auto length =
        static_cast<int>(SendMessage(GetDlgItem(window, kFormatPicker), kPickerGetName, sizeof name,
                                     reinterpret_cast<LParam>(name)));
    // No name from the picker keeps the earlier format name.
    if (length > 0) wizard_->formatName.assign(name, static_cast<std::size_t>(length));
  }

  ExportWizard* wizard_;
};

// The last page: where the export goes, which records it covers, its character set, and whether
// the settings are saved under a name. The wizard's fields follow the controls as they change, and
// finish() hands over to the wizard.
class FilePage final : public WizardPage {
 public:
  explicit FilePage(ExportWizard* wizard)
      : WizardPage(wizard, kExportFilePageId, kExportHelpContext), wizard_(wizard) {}

  int nextPageId() override { return -1; }
  int previousPageId() override {
    // The way back depends on the form alone, even when a saved specification led straight to this
    // page.
    return static_cast<int>(IsFormatted(wizard_) ? kExportFormattedPageId : kExportFieldsPageId);
  }
  bool validate() override { return !wizard_->fileName.empty(); }
  intptr_t finish() override {
    // Both texts are read again because the save name is otherwise taken only when its box loses
    // the focus, which need not have happened before Finish.
    wizard_->fileName = GetDlgItemText(window, kFileNameEdit);
    wizard_->saveName = Utf16ToAnsiText(GetDlgItemText(window, kSaveName));
    return wizard_->finish(this);
  }

  void onSetActive() override {
    const TransferSpec* spec = wizard_->chosen;
    // A source name with a wildcard, such as *.dmp, is a pattern and no file to write to, so the
    // edits keep what they had.
    if (spec != nullptr && spec->sourceName.find_first_of("*?") == std::string::npos) {
      SetDlgItemText(window, kFileNameEdit, AnsiToUtf16Text(spec->sourceName));
      SetDlgItemText(window, kSaveName, AnsiToUtf16Text(spec->name));
    }
    if (wizard_->form == ExportCommand::kFormXml) wizard_->utf8 = true;
    // Row 1 is UTF-8 and row 0 the other set, matching the order in which the string's two halves
    // were added; the selection handler relies on the same order.
    SendDlgItemMessage(window, kCharacterSetList, kCbSetCurSel, wizard_->utf8 ? 1 : 0, 0);
    // Taken from the edit after it may have been filled above, since update() and validate() go by
    // the wizard's copy.
    wizard_->fileName = GetDlgItemText(window, kFileNameEdit);
    update();
    // With no file name yet, the Save dialog opens at once. The command is posted and not sent, so
    // the page finishes becoming active before the dialog runs.
    if (wizard_->fileName.empty())
      PostLocalMessage(window, kMsgCommand, MakeWParam(kBrowseButton, 0), 0);
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgInitDialog) {
      window = dialog;
      SendDlgItemMessage(dialog, kSaveName, kCbLimitText, kMostSaveName, 0);
      // The radio's own caption serves as the format, so its conversions must match the position
      // and the count in that order. The position is counted from 0 and shown from 1: position 2
      // of 7 records appears as 3 and 7.
      const std::u16string pattern = GetDlgItemText(dialog, kFromCurrentRadio);
      const std::string format = Utf16ToUtf8(pattern);
      char formatted[256] = {};
      std::snprintf(formatted, sizeof formatted, format.c_str(), wizard_->browsePosition() + 1,
                    wizard_->recordCount());
      SetDlgItemText(dialog, kFromCurrentRadio, Utf8ToUtf16(formatted));
      Check(dialog, wizard_->fromCurrentRecord ? kFromCurrentRadio : kWholeRadio, true);
      SetDlgItemText(dialog, kFileNameEdit, wizard_->fileName);
      for (int i = 0; i < wizard_->savedCount(); ++i) {
        AddListText(dialog, kSaveName, AnsiToUtf16Text(wizard_->savedSpecification(i)->name), true);
      }
      std::u16string sets = TransferString(kCharacterSets);
      // One string holds both names with a bar between them. Without a bar, substr takes the whole
      // string and the list has a single row.
      const std::size_t bar = sets.find(u'|');
      AddListText(dialog, kCharacterSetList, sets.substr(0, bar), true);
      if (bar != std::u16string::npos)
        AddListText(dialog, kCharacterSetList, sets.substr(bar + 1), true);
      return 1;
    }
    if (message != kMsgCommand) return 0;
    const int id = CommandOf(wParam);
    const std::uint32_t code = CodeOf(wParam);
    switch (id) {
      case kFileNameEdit:
        if (code == kEnChange) {
          wizard_->fileName = GetDlgItemText(window, kFileNameEdit);
          update();
        }
        return 1;
      case kBrowseButton:
        browse();
        return 1;
      case kSaveBox:
        wizard_->save = Checked(window, kSaveBox);
        if (wizard_->save) SetFocus(GetDlgItem(window, kSaveName));
        update();
        return 1;
      case kSaveName:
        if (code == kCbnKillFocus)
          wizard_->saveName = Utf16ToAnsiText(GetDlgItemText(window, kSaveName));
        return 1;
      case kWholeRadio:
      case kFromCurrentRadio:
        wizard_->fromCurrentRecord = id == kFromCurrentRadio;
        return 1;
      case kCharacterSetList:
        if (code == kCbnSelChange) {
          wizard_->utf8 = SendDlgItemMessage(window, kCharacterSetList, kCbGetCurSel, 0, 0) == 1;
        }
        return 1;
      default:
        return 0;
    }
  }

 private:
  void update() {
    // The note about finishing appears under the same condition that validate() tests, a file name
    // that is not empty.
    Show(window, kFinishNote, !wizard_->fileName.empty());
    for (const int id : {kSaveNote, kSaveBox, kSaveLabel, kSaveName})
      Show(window, id, wizard_->canSave());
    Enable(window, kSaveName, Checked(window, kSaveBox));
    // The character set is offered except for the Internal form and for XML without a stylesheet,
    // so typing a stylesheet on the fields page makes the list appear here.
    const bool sets = wizard_->form != ExportCommand::kFormInternal &&
                      !(wizard_->form == ExportCommand::kFormXml && wizard_->stylesheet.empty());
    Show(window, kCharacterSetLabel, sets);
    Show(window, kCharacterSetList, sets);
    updateButtons();
  }
  void browse() {
    static constexpr struct {
      int form;
      std::uint32_t filters;
      const char16_t* extension;
    } kKinds[] = {{ExportCommand::kFormFormatted, 6296, u"txt"},
                  {ExportCommand::kFormInternal, 6297, u"dmp"},
                  {ExportCommand::kFormExternal, 6298, u"ext"},
                  {ExportCommand::kFormXml, 6408, u"xml"}};
    // These stand for a form that the table does not list, such as CSV.
    std::uint32_t filterId = 6336;
    std::u16string extension = u"txt";
    for (const auto& kind : kKinds) {
      if (kind.form == wizard_->form) {
        filterId = kind.filters;
        extension = kind.extension;
      }
    }
    std::u16string filters = DialogFilters(filterId);
    if (const TransferSpec* spec = wizard_->chosen; spec != nullptr && !spec->display.empty()) {
      // The specification's own pattern goes in front, where filter index 1 selects it. For a
      // specification named Cards with *.CSV, the entry reads Cards (*.csv) with the pattern
      // *.csv, and the default extension becomes csv.
      std::string pattern = spec->display;
      std::transform(pattern.begin(), pattern.end(), pattern.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      std::u16string front = AnsiToUtf16Text(spec->name + " (" + pattern + ")");
      // Filter text is a run of label and pattern pairs, each part ended by a null character.
      // These are pushed one by one because a null inside a literal would end the text there.
      front.push_back(u'\0');
      front += AnsiToUtf16Text(pattern);
      front.push_back(u'\0');
      filters = front + filters;
      // The last dot counts, so *.csv;*.txt gives txt; a pattern without a dot keeps the form's
      // extension.
      if (const std::size_t dot = pattern.rfind('.'); dot != std::string::npos) {
        extension = AnsiToUtf16Text(pattern.substr(dot + 1));
      }
    }
    const std::u16string file =
        AskForFile(window, filters, wizard_->fileName, u"Directory", extension.c_str(),
                   kOfnOverwritePrompt | kOfnHideReadOnly | kOfnExplorer | kOfnShowHelp, true);
    if (file.empty()) return;
    wizard_->fileName = file;
    SetDlgItemText(window, kFileNameEdit, wizard_->fileName);
    update();
  }

  ExportWizard* wizard_;
};

}  // namespace

// The pages keep only a bare pointer to the wizard, which therefore has to outlive their use of
// it.
ExportPages::ExportPages(ExportWizard* wizard) {
  // Listed newest first: the form page is made last so that it comes first.
  pages_[0] = new FilePage(wizard);
  pages_[1] = new FormattedPage(wizard);
  pages_[2] = new FieldsPage(wizard);
  pages_[3] = new FormPage(wizard);
}

ExportPages::~ExportPages() {
  // The pages were made with new in the constructor and belong to this object, so nothing else may
  // delete them.
  for (WizardPage* page : pages_) delete page;
}

}  // namespace norvane
