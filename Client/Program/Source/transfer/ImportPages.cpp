// The pages of the import wizards: the file page with its Browse, the
// window page, and the mapping page both wizards end with.

#include <algorithm>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/transfer/DatabaseColumns.h"
#include "Client/Program/Source/transfer/FieldSearch.h"
#include "Client/Program/Source/transfer/ImportColumns.h"
#include "Client/Program/Source/transfer/ImportText.h"
#include "Client/Program/Source/transfer/ImportWizard.h"
#include "Client/Program/Source/transfer/MappingList.h"
#include "Client/Program/Source/transfer/TransferPages.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace transferpages;

// File page.
constexpr int kFileNameEdit = 1036;
// The id 1008 is Browse here, the link button on the database page and the record spin on the
// mapping pages, and 1036 is reused too. Each page looks its controls up in its own dialog window,
// so an id needs to be unique only within one page.
constexpr int kBrowseButton = 1008;
constexpr int kCsvRadio = 1135;
constexpr int kInternalRadio = 1137;
constexpr int kExternalRadio = 1138;
constexpr int kSpecLabel = 1154;
constexpr int kSpecList = 1155;
constexpr int kRemoveButton = 1156;
constexpr int kPreviewBox = 1177;
// Open dialog panel.
constexpr int kCharacterSetList = 1171;
// Window page.
constexpr int kWindowList = 1129;
constexpr int kAllSelectedRadio = 1167;
constexpr int kFromCurrentRadio = 1168;
// Database page.
constexpr int kOpenLinkButton = 1008;
constexpr int kCreateLinkButton = 1009;
constexpr int kLinkNameEdit = 1036;
constexpr int kPropertiesButton = 1200;
constexpr int kTableLabel = 1207;
constexpr int kTableCombo = 1208;
constexpr int kListButton = 1219;
// Database mapping page.
constexpr int kDateLabel = 1210;
constexpr int kTrueFalseLabel = 1211;
constexpr int kDateCombo = 1212;
constexpr int kTrueFalseCombo = 1213;
constexpr int kSaveSpecButton = 1044;
constexpr int kSaveAsButton = 1117;
constexpr const char16_t* kDatabaseCaption = u"Import From Database";
// Mapping pages.
constexpr int kRecordSpin = 1008;
constexpr int kUpButton = 1058;
constexpr int kDownButton = 1059;
constexpr int kUnlinkButton = 1186;
constexpr int kUnlinkAllButton = 1193;
constexpr int kLinkButton = 1189;
constexpr int kSaveBox = 1145;
constexpr int kSaveName = 1146;
// Sent to the save name combo as its text limit when the mapping page is initialised.
constexpr std::size_t kMostSaveName = 80;

// The file page's list starts with two rows that are not saved specifications: this string in row
// 0 and the headings string in row 1. The window page has a single such row, kNoSpecWindow, so the
// two pages turn a row into a specification index with different offsets.
constexpr std::uint32_t kNoSpecByHand = 6117;
constexpr std::uint32_t kNoSpecHeadings = 6119;
constexpr std::uint32_t kNoSpecWindow = 6118;
// The first of three consecutive string ids. The panel adds 0, 1 and 2 to it, so the row of a
// character set is also the option number kept in the wizard.
constexpr std::uint32_t kCharacterSets = 6125;
// One string holding the three column headings, separated by '|'. The middle one may contain %d,
// which showSampleRow replaces with the record number.
constexpr std::uint32_t kMappingHeadings = 6155;
constexpr std::uint32_t kOpenFilters = 6299;
constexpr std::uint32_t kBnDoubleClicked = 5;

constexpr const char16_t* kSomeUnmatchedText =
    u"Some field names in the input file do not have a corresponding field name in the Norvane "
    u"database.  If you want Norvane to read these fields, you will have to link them manually "
    u"by using the Link button.";
constexpr const char16_t* kNoneMatchedText =
    u"The field names in the input file do not match the field names in the Norvane database.  "
    u"You will have to link the fields manually using the Link button.";
constexpr const char16_t* kNoSaveNameText =
    u"You have asked Norvane to save your field specification, but you have not yet told it "
    u"what name to save it under.";

// Tells the user about a match that was partial or found nothing. Other results, success and other
// failures alike, show no message here.
void ReportMatch(WindowHandle owner, HRESULT result) {
  if (result == kHresultSomeFieldsUnmatched) {
    ShowInstalledMessageBoxW(owner, 0, kSomeUnmatchedText, u"Match All Fields",
                             kMbOk | kMbIconExclamation);
  } else if (result == kHresultNoFieldMatched) {
    ShowInstalledMessageBoxW(owner, 0, kNoneMatchedText, u"Match All Fields", kMbOk | kMbIconHand);
  }
}

// "Character set" panel of the Open dialog.
class CharacterSetPanel final : public DialogObject {
 public:
  // The option is both the row selected at first and the answer chosen() falls back on while the
  // panel has no window or its list has no valid selection.
  explicit CharacterSetPanel(int option) : option_(option) {}
  intptr_t dialogProc(WindowHandle panel, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      // Kept so that chosen() can ask the list later; until this message has come, chosen()
      // returns the option given to the constructor.
      panel_ = panel;
      for (std::uint32_t i = 0; i < 3; ++i) {
        AddListText(panel, kCharacterSetList, TransferString(kCharacterSets + i), true);
      }
      SendDlgItemMessage(panel, kCharacterSetList, kCbSetCurSel, static_cast<WParam>(option_), 0);
      return 1;
    }
    return DialogObject::dialogProc(panel, message, wParam, lParam);
  }
  // Reads the list live and does not track selection changes, so it has to be called while the
  // panel's window exists. The list answers -1 when nothing is selected, and a value outside 0 to
  // 2 gives the original option.
  int chosen() const {
    if (panel_ == 0) return option_;
    const auto at =
        static_cast<int>(SendDlgItemMessage(panel_, kCharacterSetList, kCbGetCurSel, 0, 0));
    return at >= 0 && at <= 2 ? at : option_;
  }

 private:
  int option_;
  WindowHandle panel_ = 0;
};

// The hook is a plain function without a context argument, so the panel reaches it through this
// pointer. It points at a local of FilePage::browse and is set only around the run of the dialog
// there.
CharacterSetPanel* g_panel = nullptr;
// Carries the choice out of the hook. browse sets it to the wizard's current character set first,
// so the old choice stands if the hook never stores one.
int g_chosenCharacterSet = 0;

// On initialisation it makes the character set panel and adds it to the Open dialog; on OK it
// saves the panel's choice. It returns 0 throughout, which leaves the dialog's own handling, and
// the acceptance of the file, unchanged.
uintptr_t CharacterSetHook(WindowHandle hook, std::uint32_t message, WParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    // The hook receives a child window of the Open dialog, so the dialog itself is its parent.
    const WindowHandle dialog = GetParent(hook);
    const WindowHandle made = CreateChildDialogObject(kOpenPanelId, dialog, g_panel);
    if (made != 0) FileDialogAddPanel(dialog, made);
    return 0;
  }
  if (message != kMsgNotify || lParam == 0) return 0;
  const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
  // The choice is copied at the moment of OK because the panel's list can still be asked then;
  // browse reads only the copy after the dialog has closed.
  if (notify->header.code == kCdnFileOk && g_panel != nullptr) {
    g_chosenCharacterSet = g_panel->chosen();
  }
  return 0;
}

// The filter text of string 6299.
std::u16string OpenFilters() { return DialogFilters(kOpenFilters); }

// The first page of the file import. It keeps the user's choices in the wizard (file name, method,
// specification, preview, character set), and from them nextPageId decides whether the mapping
// page follows or the import can only be finished from here.
class FilePage final : public WizardPage {
 public:
  explicit FilePage(FileImportWizard* wizard)
      : WizardPage(wizard, kFilePageId, kFilePageId), wizard_(wizard) {}

  // A result of -1 means there is no next page. Internal and External files have no mapping step,
  // and a saved specification already supplies the mapping, so its page is visited only with the
  // preview box ticked. Delimited without a saved specification leads to the mapping page.
  int nextPageId() override {
    if (wizard_->method != kMethodDelimited) return -1;
    if (wizard_->chosen != nullptr && !wizard_->preview) return -1;
    return static_cast<int>(kFileMappingPageId);
  }
  int previousPageId() override { return -1; }

  // Brings the name up to date from the edit before checking it, since the edit may still hold
  // text that has not been taken. An empty name fails without a message; a file that
  // CheckImportFile refuses fails with the text it supplies.
  bool validate() override {
    takeName();
    if (wizard_->fileName.empty()) return false;
    std::u16string text;
    if (FAILED(CheckImportFile(wizard_->fileName, &text))) {
      ShowInstalledMessageBoxW(window, 0, text.c_str(), u"Import Data", kMbOk | kMbIconHand);
      return false;
    }
    return true;
  }
  bool canFinish() override { return true; }
  // Turns the list row into wizard state: row 0 is mapping by hand, row 1 is mapping by headings,
  // and row n from 2 on is saved specification n - 2. Row 4, for example, is saved specification
  // 2.
  int next() override {
    if (!validate()) return -1;
    const int list = listChoice();
    // Once set it stays set, even if no row is selected later. It stops fillList from choosing the
    // remembered specification over the user's own choice.
    wizard_->userChose = wizard_->userChose || list >= 0;
    wizard_->headingDefault = list == 1;
    wizard_->chosen = list >= 2 ? wizard_->savedSpecification(list - 2) : nullptr;
    // Whatever was prepared for the mapping page may belong to another file or specification. The
    // mapping page sets this again after prepareMapping has succeeded.
    wizard_->prepared = false;
    return nextPageId();
  }
  // Runs next() for its side effects, because the list row must reach the wizard before the import
  // starts. The page id it returns is ignored, as -1 is the normal answer when this page is the
  // last one. A failed check returns 1 without starting the import.
  intptr_t finish() override {
    if (!validate()) return 1;
    (void)next();
    return wizard_->finish(this);
  }

  // Also called when another row of the list is selected, so that the file remembered by the
  // specification replaces the name in the edit. With no name at all, it opens the Browse dialog
  // once in the life of the page.
  void onSetActive() override {
    // A remembered name holding * or ? is a pattern and not one file, so it is not put into the
    // edit; nor is an empty one, which would wipe a name already there.
    const TransferSpec* spec = wizard_->chosen;
    if (spec != nullptr && spec->display.find_first_of("*?") == std::string::npos &&
        !spec->display.empty()) {
      SetDlgItemText(window, kFileNameEdit, AnsiToUtf16Text(spec->display));
    }
    // The flag keeps the dialog from opening again each time the user returns to the page with an
    // empty name.
    if (GetDlgItemText(window, kFileNameEdit).empty() && !browsedOnce_) {
      browsedOnce_ = true;
      // Posted and not called, so that the activation of the page finishes before the modal dialog
      // runs. The code 1 in the high word marks the request as automatic; a real click on the
      // button carries 0.
      PostLocalMessage(window, kMsgCommand, MakeWParam(kBrowseButton, 1), 0);
    }
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    // fillList comes before showMethod: it may select a saved specification and change the method,
    // and showMethod reads both the method and the selected row.
    if (message == kMsgInitDialog) {
      window = dialog;
      SetDlgItemText(dialog, kFileNameEdit, wizard_->fileName);
      fillList();
      showMethod();
      return 1;
    }
    if (message != kMsgCommand) return 0;
    const int id = CommandOf(wParam);
    const std::uint32_t code = CodeOf(wParam);
    switch (id) {
      // The name is taken when the edit loses the focus and not on each change, because takeName
      // may write an extension back into the edit and would interfere with typing.
      case kFileNameEdit:
        if (code == kEnKillFocus) takeName();
        if (code == kEnChange) updateButtons();
        return 1;
      case kBrowseButton:
        browse(code == 1);
        return 1;
      case kCsvRadio:
      case kInternalRadio:
      case kExternalRadio:
        // A double click on a method chooses it and also presses Finish and then Next. The method
        // is stored and showMethod is called first, so the buttons already reflect the new choice.
        if (code == kBnClicked || code == kBnDoubleClicked) {
          wizard_->method = id == kCsvRadio        ? kMethodDelimited
                            : id == kInternalRadio ? kMethodInternal
                                                   : kMethodExternal;
          showMethod();
          if (code == kBnDoubleClicked) {
            pressFinish();
            pressNext();
          }
        }
        return 1;
      case kSpecList:
        if (code == kLbnSetFocus && wizard_->method != kMethodDelimited) {
          wizard_->method = kMethodDelimited;
          showMethod();
        } else if (code == kLbnSelChange) {
          // A saved specification brings its own method with it; rows 0 and 1 leave the method as
          // it is. The wizard is updated before showMethod and onSetActive because both read from
          // it.
          const int list = listChoice();
          wizard_->userChose = true;
          wizard_->chosen = list >= 2 ? wizard_->savedSpecification(list - 2) : nullptr;
          if (wizard_->chosen != nullptr) wizard_->method = MethodOfSaved(wizard_->chosen);
          showMethod();
          onSetActive();
        } else if (code == kLbnDoubleClick) {
          pressNext();
        }
        return 1;
      case kRemoveButton:
        removeChosen();
        return 1;
      case kPreviewBox:
        // With a saved specification chosen, this box decides whether nextPageId offers the
        // mapping page, so the buttons are refreshed at once.
        wizard_->preview = Checked(window, kPreviewBox);
        updateButtons();
        return 1;
      default:
        return 0;
    }
  }

 private:
  // Type 0 is Internal and type 1 is External; any other type counts as delimited.
  static int MethodOfSaved(const TransferSpec* spec) {
    return spec->type == 0 ? kMethodInternal : spec->type == 1 ? kMethodExternal : kMethodDelimited;
  }
  // The selected row, or -1 when there is none. Callers compare it with 2 before using it as an
  // index, since the first two rows are not specifications.
  int listChoice() const {
    return static_cast<int>(SendDlgItemMessage(window, kSpecList, kLbGetCurSel, 0, 0));
  }
  // Takes the name from the edit and completes it with the default extension of the current
  // method. The edit is written only when the name really changed, because each write raises
  // another change notification.
  void takeName() {
    std::u16string name = GetDlgItemText(window, kFileNameEdit);
    const std::u16string extended = WithDefaultExtension(name, wizard_->method);
    if (extended != name) SetDlgItemText(window, kFileNameEdit, extended);
    wizard_->fileName = extended;
  }
  // Lists the two fixed rows and then the saved specifications, so specification i sits in row i +
  // 2, and selects the row that fits the wizard's state. removeChosen and the selection code
  // depend on this offset.
  void fillList() {
    wizard_->loadSpecifications();
    SendDlgItemMessage(window, kSpecList, kLbResetContent, 0, 0);
    AddListText(window, kSpecList, TransferString(kNoSpecByHand), false);
    AddListText(window, kSpecList, TransferString(kNoSpecHeadings), false);
    const RememberedFormat remembered = ReadRememberedFormat();
    int select = wizard_->headingDefault ? 1 : 0;
    for (int i = 0; i < wizard_->savedCount(); ++i) {
      TransferSpec* spec = wizard_->savedSpecification(i);
      AddListText(window, kSpecList, AnsiToUtf16Text(spec->name), false);
      // A specification already chosen wins. The remembered name counts only while the user has
      // made no choice and nothing is chosen; setting chosen below ends that condition, so of two
      // specifications with the same name the first is selected.
      if (spec == wizard_->chosen ||
          (!wizard_->userChose && wizard_->chosen == nullptr && !remembered.specification.empty() &&
           spec->name == remembered.specification)) {
        select = i + 2;
        wizard_->chosen = spec;
        wizard_->method = kMethodDelimited;
      }
    }
    SendDlgItemMessage(window, kSpecList, kLbSetCurSel, static_cast<WParam>(select), 0);
  }
  // Makes the radios, the list and the preview box agree with wizard_->method. Call it after each
  // change of the method or of the selected row, as the Remove button depends on both.
  void showMethod() {
    Check(window, kCsvRadio, wizard_->method == kMethodDelimited);
    Check(window, kInternalRadio, wizard_->method == kMethodInternal);
    Check(window, kExternalRadio, wizard_->method == kMethodExternal);
    const bool delimited = wizard_->method == kMethodDelimited;
    Enable(window, kSpecList, delimited);
    Enable(window, kSpecLabel, delimited);
    // Rows 0 and 1 cannot be removed, and a missing selection gives -1, so both cases disable the
    // button.
    Enable(window, kRemoveButton, delimited && listChoice() >= 2);
    const WindowHandle preview = GetDlgItem(window, kPreviewBox);
    ShowWindow(preview, delimited ? kSwShow : kSwHide);
    EnableWindow(preview, delimited);
    updateButtons();
  }
  // Marks the specification for deletion and takes its row out of the list. Rows 0 and 1 or no
  // selection give a null specification and nothing happens.
  void removeChosen() {
    const int list = listChoice();
    TransferSpec* spec = list >= 2 ? wizard_->savedSpecification(list - 2) : nullptr;
    if (spec == nullptr) return;
    spec->markForDeletion(true);
    // Without this the wizard would go on using a specification that the user has just removed.
    if (wizard_->chosen == spec) wizard_->chosen = nullptr;
    SendDlgItemMessage(window, kSpecList, kLbDeleteString, static_cast<WParam>(list), 0);
    // Selecting a row by message sends no selection notification to the page, so showMethod has to
    // be called directly to update the Remove button.
    SendDlgItemMessage(window, kSpecList, kLbSetCurSel, 0, 0);
    showMethod();
  }
  // Runs the Open dialog and takes the file, its folder, the method and the character set from it.
  // byItself is true for the automatic call from onSetActive, where Cancel also cancels the wizard
  // and a file that needs no mapping finishes it.
  void browse(bool byItself) {
    // The dialog record holds only pointers to these strings, so filters, folder and title must
    // live until RunFileDialog returns.
    std::u16string filters = OpenFilters();
    std::u16string folder;
    {
      char16_t buffer[1024] = {};
      GetRegistryStringW(u"Import", u"Directory", nullptr, buffer, 1024);
      folder = buffer;
    }
    std::u16string title = GetWindowText(GetParent(window));
    char16_t file[4096] = {};
    const std::u16string current = wizard_->fileName;
    // At most 4095 characters are copied into the zeroed buffer of 4096, so a longer name is cut
    // and the last element stays as the terminator.
    std::copy_n(current.begin(), std::min<std::size_t>(current.size(), 4095), file);
    OpenFileNameW record;
    record.owner = window;
    record.filter = filters.c_str();
    // Filter indexes count from 1: delimited, Internal, External. The same order is used after the
    // dialog to turn the filter back into a method, so the two places and the filter string have
    // to change together.
    record.filterIndex = wizard_->method == kMethodInternal   ? 2
                         : wizard_->method == kMethodExternal ? 3
                                                              : 1;
    record.file = file;
    record.maxFile = 4096;
    record.initialDir = folder.empty() ? nullptr : folder.c_str();
    record.title = title.empty() ? nullptr : title.c_str();
    record.flags =
        kOfnHideReadOnly | kOfnShowHelp | kOfnFileMustExist | kOfnExplorer | kOfnEnableHook;
    record.hook = &CharacterSetHook;
    CharacterSetPanel panel(wizard_->characterSet);
    // The panel lives on the stack for the length of this call. The pointer is cleared straight
    // after the dialog returns, before any other exit, so the hook cannot use it once the panel is
    // gone.
    g_panel = &panel;
    g_chosenCharacterSet = wizard_->characterSet;
    const bool chosen = RunFileDialog(&record, &GetOpenFileName) != 0;
    g_panel = nullptr;
    if (!chosen) {
      // Dismissing a dialog that the user opened with the button leaves the page as it was.
      if (byItself) pressCancel();
      return;
    }
    wizard_->characterSet = g_chosenCharacterSet;
    wizard_->fileName = file;
    SetDlgItemText(window, kFileNameEdit, wizard_->fileName);
    const std::u16string where = FolderOf(wizard_->fileName);
    (void)SetRegistryStringW(u"Import", u"Directory", where.c_str(), nullptr);
    // The filter the user left selected decides the method, whatever the extension of the chosen
    // file is.
    wizard_->method = record.filterIndex == 2   ? kMethodInternal
                      : record.filterIndex == 3 ? kMethodExternal
                                                : kMethodDelimited;
    showMethod();
    // Internal and External files have no mapping page, so after the automatic dialog nothing is
    // left to ask.
    if (byItself && wizard_->method != kMethodDelimited) pressFinish();
  }

  FileImportWizard* wizard_;
  bool browsedOnce_ = false;
};

// The first page of the import from another record window. It offers the eligible windows and the
// saved specifications, and stores the window's title, the selected or current records choice and
// the specification in the wizard when Next is pressed.
class WindowPage final : public WizardPage {
 public:
  explicit WindowPage(WindowImportWizard* wizard)
      : WizardPage(wizard, kWindowPageId, 468), wizard_(wizard) {}

  int nextPageId() override { return static_cast<int>(kWindowMappingPageId); }
  int previousPageId() override { return -1; }
  int next() override {
    // With no eligible window the combo is empty and answers -1, which keeps the wizard on this
    // page.
    const int at = static_cast<int>(SendDlgItemMessage(window, kWindowList, kCbGetCurSel, 0, 0));
    if (at < 0) return -1;
    wizard_->windowName = windowTitle(at);
    wizard_->allSelected = Checked(window, kAllSelectedRadio);
    // Only one fixed row precedes the specifications here, so row 1 is saved specification 0. The
    // file page subtracts 2 instead.
    const int list = static_cast<int>(SendDlgItemMessage(window, kSpecList, kLbGetCurSel, 0, 0));
    wizard_->chosen = list >= 1 ? wizard_->savedSpecification(list - 1) : nullptr;
    return nextPageId();
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgInitDialog) {
      window = dialog;
      fillWindows();
      Check(dialog, kAllSelectedRadio, true);
      // The dialog contains the preview box, but this page makes no use of it.
      ShowWindow(GetDlgItem(dialog, kPreviewBox), kSwHide);
      wizard_->loadSpecifications();
      AddListText(dialog, kSpecList, TransferString(kNoSpecWindow), false);
      for (int i = 0; i < wizard_->savedCount(); ++i) {
        AddListText(dialog, kSpecList, AnsiToUtf16Text(wizard_->savedSpecification(i)->name),
                    false);
      }
      SendDlgItemMessage(dialog, kSpecList, kLbSetCurSel, 0, 0);
      return 1;
    }
    if (message != kMsgCommand) return 0;
    if (CommandOf(wParam) == kSpecList && CodeOf(wParam) == kLbnSelChange) {
      // Selecting a specification also selects the window it was saved for, when that window is in
      // the list.
      chooseWindowOfSpecification();
      return 1;
    }
    if (CommandOf(wParam) == kRemoveButton) {
      const int list = static_cast<int>(SendDlgItemMessage(window, kSpecList, kLbGetCurSel, 0, 0));
      TransferSpec* spec = list >= 1 ? wizard_->savedSpecification(list - 1) : nullptr;
      if (spec != nullptr) {
        spec->markForDeletion(true);
        SendDlgItemMessage(window, kSpecList, kLbDeleteString, static_cast<WParam>(list), 0);
        SendDlgItemMessage(window, kSpecList, kLbSetCurSel, 0, 0);
      }
      return 1;
    }
    return 0;
  }

 private:
  // Reads the title from the window handle stored with the row, so it is the window's title at
  // this moment and not the one shown when the list was filled.
  std::u16string windowTitle(int at) const {
    const auto handle = static_cast<WindowHandle>(
        SendDlgItemMessage(window, kWindowList, kCbGetItemData, static_cast<WParam>(at), 0));
    return GetWindowText(handle);
  }
  // The other record windows, from the one after the active one round to
  // it, that allow reading their records.
  void fillWindows() {
    PerWindow* target = wizard_->target();
    if (target == nullptr) return;
    // The windows form a ring, so the walk ends on coming back to the target; the null test covers
    // a chain that ends instead. The target itself is not offered as its own source.
    for (PerWindow* w = target->nextWindow(); w != nullptr && w != target; w = w->nextWindow()) {
      if (w->getFormatFile() == nullptr || (w->getFormatFile()->getRights() & 0x200) == 0) {
        continue;
      }
      const std::u16string title = GetWindowText(w->getWindow());
      // The row number returned by the insertion is used for the item data, so the handle goes
      // with its title even if the combo puts the title somewhere other than at the end.
      const auto at = static_cast<WParam>(SendDlgItemMessage(
          window, kWindowList, kCbAddString, 0, reinterpret_cast<LParam>(title.c_str())));
      SendDlgItemMessage(window, kWindowList, kCbSetItemData, at,
                         static_cast<LParam>(w->getWindow()));
    }
    SendDlgItemMessage(window, kWindowList, kCbSetCurSel, 0, 0);
  }
  // Looks for the window by the specification's display name, first as it stands and then without
  // a trailing ".fil". For "cards.fil" the second search is for "cards". If neither is listed, the
  // current selection stays.
  void chooseWindowOfSpecification() {
    const int list = static_cast<int>(SendDlgItemMessage(window, kSpecList, kLbGetCurSel, 0, 0));
    const TransferSpec* spec = list >= 1 ? wizard_->savedSpecification(list - 1) : nullptr;
    if (spec == nullptr) return;
    std::u16string wanted = AnsiToUtf16Text(spec->display);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto found = static_cast<int>(
          SendDlgItemMessage(window, kWindowList, kCbFindStringExact, static_cast<WParam>(-1),
                             reinterpret_cast<LParam>(wanted.c_str())));
      if (found >= 0) {
        SendDlgItemMessage(window, kWindowList, kCbSetCurSel, static_cast<WParam>(found), 0);
        return;
      }
      // A name that is only ".fil" is not shortened to nothing. The comparison is case-sensitive,
      // and after the second attempt a name without the ending returns here too.
      if (wanted.size() <= 4 || wanted.substr(wanted.size() - 4) != u".fil") return;
      wanted.resize(wanted.size() - 4);
    }
  }

  WindowImportWizard* wizard_;
};

// The Open or Save dialog of a data link file, from the remembered folder
// ("Import Database\Directory", written on OK): the chosen name, empty
// when cancelled.
std::u16string AskDataLinkFile(WindowHandle owner, const std::u16string& current, bool save) {
  std::u16string folder;
  {
    char16_t buffer[1024] = {};
    GetRegistryStringW(u"Import Database", u"Directory", nullptr, buffer, 1024);
    folder = buffer;
  }
  char16_t file[4096] = {};
  std::copy_n(current.begin(), std::min<std::size_t>(current.size(), 4095), file);
  // The length is given because the text contains zeros, at the first of which an ordinary
  // construction would stop. The 64 characters include the literal's own final zero, so the count
  // must be adjusted whenever the text changes.
  const std::u16string filters(
      u"Microsoft Data Source files (*.udl)\0*.udl\0All files (*.*)\0*.*\0\0", 64);
  OpenFileNameW record;
  record.owner = owner;
  record.filter = filters.c_str();
  record.file = file;
  record.maxFile = 4096;
  record.initialDir = folder.empty() ? nullptr : folder.c_str();
  if (save) {
    record.title = u"Save Import Specification";
    record.defExt = u"udl";
  }
  // Saving asks before it replaces an existing file; opening accepts only a file that exists.
  record.flags = kOfnHideReadOnly | kOfnExplorer | (save ? kOfnOverwritePrompt : kOfnFileMustExist);
  if (RunFileDialog(&record, save ? &GetSaveFileName : &GetOpenFileName) == 0) return {};
  (void)SetRegistryStringW(u"Import Database", u"Directory", FolderOf(file).c_str(), nullptr);
  return file;
}

// The first page of the database import. It opens a data link file through the wizard, shows the
// details of the connection and lets the user pick the kinds of table and one table. Next works
// only while the data source is open.
class DatabasePage final : public WizardPage {
 public:
  explicit DatabasePage(DatabaseImportWizard* wizard)
      : WizardPage(wizard, kDatabasePageId, 27295), wizard_(wizard) {}

  int nextPageId() override { return static_cast<int>(kDatabaseMappingPageId); }
  int previousPageId() override { return -1; }
  int next() override {
    if (!wizard_->dataSource().isOpen()) return -1;
    // Taken from the combo's text and not from its selected row, so a table name that was typed
    // and is not in the list is accepted.
    wizard_->tableName = Utf16ToUtf8(GetDlgItemText(window, kTableCombo));
    return nextPageId();
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgInitDialog) {
      window = dialog;
      SetDlgItemText(dialog, kLinkNameEdit, Utf8ToUtf16(wizard_->linkName));
      showDetails();
      return 1;
    }
    if (message != kMsgCommand) return 0;
    switch (CommandOf(wParam)) {
      case kOpenLinkButton:
        openLink();
        return 1;
      case kListButton:
        chooseTableKinds();
        return 1;
      case kTableCombo:
        if (CodeOf(wParam) == kCbnSelChange || CodeOf(wParam) == kCbnEditChange) {
          wizard_->tableName = Utf16ToUtf8(GetDlgItemText(window, kTableCombo));
        }
        return 1;
      default:
        return 0;
    }
  }

 private:
  // Asks for a link file and opens it. A cancelled dialog changes nothing. With no link yet, the
  // pattern *.udl is the dialog's starting name.
  void openLink() {
    const std::u16string file = AskDataLinkFile(
        window, wizard_->linkName.empty() ? u"*.udl" : Utf8ToUtf16(wizard_->linkName), false);
    if (file.empty()) return;
    std::string error;
    const HRESULT opened = wizard_->openLinkFile(Utf16ToUtf8(file), &error);
    // This result gets its own wording; any other failure shows the error text filled in by
    // openLinkFile.
    if (opened == kHresultOwnDataSource) {
      ShowInstalledMessageBoxW(window, 0,
                               u"Norvane databases cannot be imported from as external databases.",
                               kDatabaseCaption, kMbOk | kMbIconHand);
    } else if (FAILED(opened)) {
      ShowInstalledMessageBoxW(window, 0, Utf8ToUtf16(error).c_str(), kDatabaseCaption,
                               kMbOk | kMbIconHand);
    }
    // Runs after failure as well as success, so the page shows whatever state the data source is
    // in now.
    showDetails();
  }

  // A pop-up at the cursor with a tick on each kind of table listed; the
  // one chosen is listed or left out from then on.
  void chooseTableKinds() {
    // Each row ties a menu command to one bit of wizard_->tableKinds. The ids must differ from 0,
    // which stands for no choice below.
    static constexpr struct {
      std::uint32_t id;
      unsigned kind;
      const char16_t* text;
    } kKinds[] = {{40110, odbc::kTables, u"Tables"},
                  {40111, odbc::kViews, u"Views"},
                  {40112, odbc::kSystemTables, u"System tables"},
                  {40113, odbc::kSynonyms, u"Synonyms"},
                  {40114, odbc::kAliases, u"Aliases"}};
    MenuHandle popup = CreatePopupMenu();
    if (popup == nullptr) return;
    for (const auto& kind : kKinds) {
      const std::uint32_t checked = (wizard_->tableKinds & kind.kind) != 0 ? kMfChecked : 0;
      AppendMenuW(popup, kMfString | checked, kind.id, kind.text);
    }
    const Point at = GetCursorPos();
    // With the return-command flag the menu gives back the chosen id directly and posts no command
    // message. It gives 0 when it is dismissed, which matches no row.
    const auto chosen =
        static_cast<std::uint32_t>(TrackPopupMenu(popup, kTpmReturnCmd, at.x, at.y, window));
    DestroyMenu(popup);
    for (const auto& kind : kKinds) {
      // Exclusive or flips just the bit of the chosen kind: a ticked kind is cleared, an unticked
      // one is added, and the others stay as they were.
      if (kind.id == chosen) wizard_->tableKinds ^= kind.kind;
    }
    if (chosen != 0) showDetails();
  }

  // Rebuilds the page from the data source and is called after anything that may change it. With a
  // closed source the details are emptied, the table list is left empty and the function stops
  // before asking for tables.
  void showDetails() {
    odbc::DataSource& source = wizard_->dataSource();
    const bool open = source.isOpen();
    SetDlgItemText(window, kLinkNameEdit, Utf8ToUtf16(wizard_->linkName));
    const struct {
      int label;
      int value;
      odbc::Detail detail;
    } details[] = {{1205, 1089, odbc::Detail::kDataSourceName},
                   {1204, 1119, odbc::Detail::kDatabaseName},
                   {1202, 1203, odbc::Detail::kDriverName},
                   {1209, 1210, odbc::Detail::kDbmsName}};
    for (const auto& d : details) {
      const std::string text = open ? source.detail(d.detail) : std::string();
      // A detail the driver does not supply greys its label and empties its value, so nothing from
      // an earlier connection remains.
      Enable(window, d.label, !text.empty());
      SetDlgItemText(window, d.value, Utf8ToUtf16(text));
    }
    std::string technical = open ? source.detail(odbc::Detail::kDriverName) : std::string();
    const std::string version = open ? source.detail(odbc::Detail::kDriverVersion) : std::string();
    // The separator is added only when both parts are known: a driver "abc.dll" of version "3.5"
    // is shown as "abc.dll - 3.5", and without a version as "abc.dll".
    if (!technical.empty() && !version.empty()) technical += " - " + version;
    Enable(window, 1206, !technical.empty());
    SetDlgItemText(window, 1090, Utf8ToUtf16(technical));
    for (int id : {kPropertiesButton, kTableLabel, kTableCombo}) Enable(window, id, open);
    Enable(window, kCreateLinkButton, false);
    Enable(window, kPropertiesButton, false);
    Enable(window, kListButton, open);
    SendDlgItemMessage(window, kTableCombo, kCbResetContent, 0, 0);
    if (!open) return;
    const auto tables = source.tables(wizard_->tableKinds);
    for (const auto& table : tables)
      AddListText(window, kTableCombo, Utf8ToUtf16(table.name), true);
    // The first table is proposed only when no name is set. A name already chosen is kept and
    // shown even if the kinds now listed leave it out.
    if (wizard_->tableName.empty() && !tables.empty()) wizard_->tableName = tables.front().name;
    SetDlgItemText(window, kTableCombo, Utf8ToUtf16(wizard_->tableName));
  }

  DatabaseImportWizard* wizard_;
};

// The last page of each of the three wizards. The wizard owns the mapping and this page edits it:
// commands change the MappingList, and refresh or showButtons then brings the controls in line.
// Parts that belong to one kind of import are selected by delimited_ or by database() being
// non-null.
class MappingPage final : public WizardPage {
 public:
  MappingPage(ImportWizard* wizard, std::uint32_t dialogId, std::uint32_t previous, bool delimited)
      : WizardPage(wizard, dialogId, dialogId),
        wizard_(wizard),
        previous_(previous),
        delimited_(delimited) {}

  int nextPageId() override { return -1; }
  int previousPageId() override { return static_cast<int>(previous_); }
  bool canFinish() override { return true; }
  // Hands the save request to the wizard before starting the import. A ticked box without a name
  // shows a message and returns 1, so nothing is imported. An unticked box clears a name stored by
  // an earlier attempt.
  intptr_t finish() override {
    if (wizard_->canSave() && Checked(window, kSaveBox)) {
      const std::u16string name = GetDlgItemText(window, kSaveName);
      if (name.empty()) {
        ShowInstalledMessageBoxW(window, 0, kNoSaveNameText, u"Norvane", kMbOk | kMbIconHand);
        return 1;
      }
      setSaveName(Utf16ToAnsiText(name), true);
    } else {
      setSaveName({}, false);
    }
    return wizard_->finish(this);
  }

  // Runs on each visit. The mapping is prepared first, because the field list, the rows and the
  // button states are all derived from it; if that fails, the wizard goes back to the previous
  // page.
  void onSetActive() override {
    MappingList* mapping = wizard_->mapping();
    mapping->attach(window);
    if (FAILED(wizard_->prepareMapping(window))) {
      selectPage(wizard_->pageReference(static_cast<int>(previous_)));
      return;
    }
    // Set only after success, so a failed preparation is not taken for a finished one.
    // FilePage::next clears it again.
    if (auto* file = dynamic_cast<FileImportWizard*>(wizard_)) file->prepared = true;
    fillFields();
    mapping->syncRows();
    showOptions();
    if (database() != nullptr) showPresentation();
    mapping->requestMatchAll();
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    MappingList* mapping = wizard_->mapping();
    switch (message) {
      case kMsgInitDialog:
        window = dialog;
        mapping->attach(dialog);
        // The list object can be made only now that its control exists; until then fields_ is the
        // empty one from the member's initialiser.
        fields_ =
            AvailableFieldList(GetDlgItem(dialog, kAvailableFieldsControl), wizard_->formatFile());
        makeColumns();
        SendDlgItemMessage(dialog, kSaveName, kCbLimitText, kMostSaveName, 0);
        showSaveControls();
        if (database() != nullptr) makePresentationControls();
        return 1;
      // Both lists are drawn by the program, so the measure and draw messages are passed on by
      // control id.
      case kMsgMeasureItem: {
        auto* info = reinterpret_cast<MeasureItemInfo*>(lParam);
        if (info->controlId == kMappingListControl) mapping->measureRow(info);
        if (info->controlId == kAvailableFieldsControl) fields_.measureItem(info);
        return 1;
      }
      case kMsgDrawItem: {
        const auto* info = reinterpret_cast<const DrawItemInfo*>(lParam);
        if (info->controlId == kMappingListControl) mapping->drawRow(*info);
        if (info->controlId == kAvailableFieldsControl) fields_.drawItem(*info, mapping);
        return 1;
      }
      case kMsgHScroll:
      case kMsgVScroll:
        // The scroll message carries the handle of its control, which separates the record spin
        // from the page's other scrolling controls. The high word of wParam is the new position,
        // counted from 0.
        if (static_cast<WindowHandle>(lParam) == GetDlgItem(dialog, kRecordSpin)) {
          showSampleRow(static_cast<std::int32_t>(CodeOf(wParam)));
        }
        return 1;
      case kMsgNotify: {
        const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
        // A change of the selected row affects the buttons and, for a database, which presentation
        // combo is shown.
        if (header != nullptr && header->id == kMappingListControl &&
            header->code == kLvnItemChanged) {
          showButtons();
          if (database() != nullptr) showPresentation();
        }
        return 0;
      }
      case kMsgCommand:
        return command(CommandOf(wParam), CodeOf(wParam));
      default:
        return 0;
    }
  }

 private:
  // The name and flag are separate members of the two wizard types, hence the casts. For a wizard
  // that is neither type the call does nothing.
  void setSaveName(const std::string& name, bool save) {
    if (auto* file = dynamic_cast<FileImportWizard*>(wizard_)) {
      file->saveName = name;
      file->save = save;
    } else if (auto* other = dynamic_cast<WindowImportWizard*>(wizard_)) {
      other->saveName = name;
      other->save = save;
    }
  }

  // Null unless this is a database import, so it also serves as the test for the presentation and
  // specification controls. Code that uses the result unchecked must run only behind that test.
  DatabaseImportWizard* database() const { return dynamic_cast<DatabaseImportWizard*>(wizard_); }

  // The true/false pair sits where the date pair does; both hidden until
  // an entry of that kind is chosen.
  void makePresentationControls() {
    for (const char16_t* text : {u"4/7/1976", u"7-4-1976", u"1976.07.04"}) {
      AddListText(window, kDateCombo, text, true);
    }
    for (const char16_t* text : {u"True/False", u"Yes/No", u"Y/N"}) {
      AddListText(window, kTrueFalseCombo, text, true);
    }
    for (int id : {kDateLabel, kDateCombo, kTrueFalseLabel, kTrueFalseCombo}) {
      ShowWindow(GetDlgItem(window, id), kSwHide);
    }
    // Save writes to the current link file, so it needs one; without it the user starts with Save
    // As, and saveSpecification enables this button afterwards.
    Enable(window, kSaveSpecButton, !database()->linkName.empty());
  }

  // The column of the one selected entry; -1 for none.
  int selectedColumn() const {
    // Returns the entry's column and not its row number, because the presentation belongs to the
    // source column. With several rows selected the first one counts.
    const MappingList* mapping = wizard_->mapping();
    for (int row = 0; row < mapping->count(); ++row) {
      if (mapping->isSelected(row)) return mapping->entries()[static_cast<std::size_t>(row)].column;
    }
    return -1;
  }

  // Shows the date combo, the true/false combo or neither, by the kind of the selected column. No
  // selection is treated as text, which hides both.
  void showPresentation() {
    DatabaseColumns* columns = database()->tableColumns();
    const int column = selectedColumn();
    const int kind = column >= 0 ? columns->typeClass(column) : DatabaseColumns::kTextClass;
    const bool date = kind == DatabaseColumns::kDateClass;
    const bool truth = kind == DatabaseColumns::kTrueFalseClass;
    // While this is set, takePresentation ignores notifications, so filling the combos here is not
    // mistaken for a choice by the user and written back.
    showing_ = true;
    if (date) SetDlgItemText(window, kDateCombo, Utf8ToUtf16(columns->dateSample(column)));
    if (truth) SetDlgItemText(window, kTrueFalseCombo, Utf8ToUtf16(columns->trueFalseText(column)));
    showing_ = false;
    ShowWindow(GetDlgItem(window, kDateLabel), date ? kSwShow : kSwHide);
    ShowWindow(GetDlgItem(window, kDateCombo), date ? kSwShow : kSwHide);
    ShowWindow(GetDlgItem(window, kTrueFalseLabel), truth ? kSwShow : kSwHide);
    ShowWindow(GetDlgItem(window, kTrueFalseCombo), truth ? kSwShow : kSwHide);
  }

  // Stores the presentation picked or typed for the selected column. Nothing happens without a
  // selected column or while the page itself is filling the combos.
  void takePresentation(int combo) {
    if (showing_) return;
    const int column = selectedColumn();
    if (column < 0) return;
    const int at = static_cast<int>(SendDlgItemMessage(window, combo, kCbGetCurSel, 0, 0));
    std::u16string text = GetDlgItemText(window, combo);
    // When a row is picked, the notification comes before the combo's edit shows it, so the text
    // is fetched from the row. For typed text no row is selected, the answer is -1 and the edit's
    // text is used.
    if (at >= 0) {
      // Fetching a row takes no buffer size, so each text added in makePresentationControls must
      // fit in 64 characters with its terminator. The longest there, "True/False", takes 11.
      char16_t item[64] = {};
      SendDlgItemMessage(window, combo, kCbGetLbText, static_cast<WParam>(at),
                         reinterpret_cast<LParam>(item));
      if (item[0] != u'\0') text = item;
    }
    database()->tableColumns()->setPresentationText(column, Utf16ToUtf8(text));
    MappingList* mapping = wizard_->mapping();
    mapping->setSampleRow(mapping->sampleRow());
  }

  // Save writes to the known link file; Save As, or Save without a file, asks for one first.
  // Cancelling the dialog changes nothing.
  void saveSpecification(bool askName) {
    DatabaseImportWizard* wizard = database();
    std::string path = wizard->linkName;
    if (askName || path.empty()) {
      const std::u16string file = AskDataLinkFile(window, Utf8ToUtf16(path), true);
      if (file.empty()) return;
      path = Utf16ToUtf8(file);
    }
    if (!wizard->saveSpecification(path)) {
      const std::u16string text = u"Could not save the import specification to \"" +
                                  Utf8ToUtf16(path) + u"\".\r\n\r\nPossibly the file is read-only.";
      ShowInstalledMessageBoxW(window, 0, text.c_str(), u"Save Import Specification",
                               kMbOk | kMbIconHand);
      return;
    }
    // The new path becomes the current one only after it was written, so a failed Save As leaves
    // the earlier link name in place.
    wizard->linkName = path;
    Enable(window, kSaveSpecButton, true);
    ShowInstalledMessageBoxW(window, 0, u"The import specification has been successfully saved.",
                             u"Save Import Specification", kMbOk | kMbIconAsterisk);
  }

  // Returns 1 for a command it handled. The database controls are dealt with first and only for a
  // database import; their ids otherwise fall through to the switch.
  intptr_t command(int id, std::uint32_t code) {
    MappingList* mapping = wizard_->mapping();
    if (database() != nullptr) {
      if ((id == kDateCombo || id == kTrueFalseCombo) &&
          (code == kCbnSelChange || code == kCbnEditChange)) {
        takePresentation(id);
        return 1;
      }
      if (id == kSaveSpecButton || id == kSaveAsButton) {
        saveSpecification(id == kSaveAsButton);
        return 1;
      }
    }
    switch (id) {
      case kLinkButton:
        link(fields_.selectedField());
        return 1;
      case kAvailableFieldsControl:
        if (code == kLbnDoubleClick) link(fields_.selectedField());
        if (code == kLbnSelChange) showButtons();
        return 1;
      case kUnlinkButton:
        // A field of -1 removes links: with true from the selected rows, with false in Unlink All
        // from every row.
        mapping->link(-1, true);
        showButtons();
        return 1;
      case kUnlinkAllButton:
        mapping->link(-1, false);
        showButtons();
        return 1;
      case kMatchAllButton: {
        const std::vector<std::uint16_t> all = fields_.allFields();
        const HRESULT matched =
            MatchMappingByHeadings(mapping, all.data(), static_cast<int>(all.size()));
        // The rows are brought up to date before the message box opens, so the user sees the
        // result of the match behind it.
        refresh();
        ReportMatch(window, matched);
        return 1;
      }
      case kUpButton:
      case kDownButton:
        (void)mapping->moveSelection(id == kUpButton);
        return 1;
      case kSaveBox:
        Enable(window, kSaveName, Checked(window, kSaveBox));
        if (Checked(window, kSaveBox)) SetFocus(GetDlgItem(window, kSaveName));
        return 1;
      case kOneLineBox:
        mapping->setOneLinePerRecord(Checked(window, kOneLineBox));
        reapply();
        return 1;
      case kHeadingBox:
        mapping->setHeadings(Checked(window, kHeadingBox));
        reapply();
        return 1;
      case kFieldsPerRecordEdit:
        // Each keystroke arrives here, so replacing 8 by 12 first resizes to 1 and then to 12.
        // Changes made by refresh are skipped through showing_. Empty or non-numeric text reads as
        // 0 and is ignored by the range test, as is a count equal to the present one.
        if (code == kEnChange && !showing_) {
          const int n =
              std::atoi(Utf16ToUtf8(GetDlgItemText(window, kFieldsPerRecordEdit)).c_str());
          if (n >= 1 && n <= 9999 && n != mapping->count()) {
            (void)mapping->resize(n);
            mapping->setFieldsPerRecord(n);
            reapply();
          }
        }
        return 1;
      default:
        return 0;
    }
  }

  void link(std::uint16_t field) {
    // The value 0xFFFF stands for no selected field.
    if (field == 0xFFFF) return;
    wizard_->mapping()->link(field, true);
    showButtons();
  }

  // Passes changed options on to the wizard's columns and then redraws. The option must be set in
  // the mapping before the call, since applyToColumns works from the mapping.
  void reapply() {
    MappingList* mapping = wizard_->mapping();
    mapping->applyToColumns(wizard_->columns());
    refresh();
  }

  void refresh() {
    // Held while the rows are synchronised, so that a change of the fields-per-record edit made
    // there is not read as user input, which would resize and reapply once more.
    showing_ = true;
    wizard_->mapping()->syncRows();
    showing_ = false;
    showOptions();
    // The available fields are drawn with the mapping as input, so a changed mapping needs them
    // repainted.
    fields_.invalidate();
  }

  // Builds the three columns of the mapping list once, at initialisation, and places the record
  // spin over the middle heading.
  void makeColumns() {
    const WindowHandle list = GetDlgItem(window, kMappingListControl);
    if (list == 0) return;
    const std::u16string headings = TransferString(kMappingHeadings);
    std::vector<std::u16string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = headings.find(u'|', start)) != std::u16string::npos;
         start = bar + 1) {
      parts.push_back(headings.substr(start, bar - start));
    }
    parts.push_back(headings.substr(start));
    // The code below reads three parts whatever the string holds: missing ones become empty and
    // extra ones are dropped.
    parts.resize(3);
    Rect area{};
    GetClientRect(list, &area);
    // Inside the list's frame, so that no column runs under it.
    const int width = std::max(13, area.right - area.left - 4);
    // The shares are 3, 5 and 5 thirteenths, and the last column takes what rounding leaves. A
    // width of 300 gives 69, 115 and 116; the minimum of 13 gives 3, 5 and 5.
    const int widths[3] = {width * 3 / 13, width * 5 / 13, width - width * 3 / 13 - width * 5 / 13};
    for (int i = 0; i < 3; ++i) {
      ListViewColumn column;
      column.width = widths[i];
      column.text = parts[static_cast<std::size_t>(i)].c_str();
      SendMessage(list, kLvmInsertColumn, static_cast<WParam>(i),
                  reinterpret_cast<LParam>(&column));
    }
    // The heading is kept with its %d, as showSampleRow needs the pattern each time.
    middleHeading_ = parts[1];
    // The record spin sits over the middle column's heading, at its right.
    const WindowHandle spin = GetDlgItem(window, kRecordSpin);
    if (spin != 0) {
      // The position is the sample row counted from 0, so position 0 is shown as record 1. The
      // upper end fits the 16 bits a scroll message carries.
      SendMessage(spin, kUdmSetRange32, 0, 9999);
      Rect place{};
      GetWindowRect(list, &place);
      Point origin{place.left, place.top};
      // The list's place is in screen coordinates, while MoveWindow expects those of the page that
      // contains the spin.
      MapWindowPoints(0, window, &origin, 1);
      // The spin is twice as wide as it is high and ends 2 pixels before the middle column does.
      // With columns of 69 and 115 and a header of 24, the height is 22, the left edge is at 138
      // and the right edge at 182, against a column end of 184.
      const int height =
          std::max(12, static_cast<int>(SendMessage(list, kLvmGetHeaderHeight, 0, 0)) - 2);
      MoveWindow(spin, origin.x + widths[0] + widths[1] - 2 * height - 2, origin.y + 1, 2 * height,
                 height, true);
      // Raised above the list, which covers the same area and would otherwise hide it.
      SetWindowPos(spin, kHwndTop, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize);
    }
    // Replaces the raw pattern in the middle heading with the first record's number.
    showSampleRow(0);
  }

  // Moves the mapping to another sample record and puts its number, counted from 1, into the
  // middle heading. The text is rebuilt from the stored pattern, because a heading already filled
  // in has no %d left to replace. A heading without %d stays as it is.
  void showSampleRow(std::int32_t row) {
    wizard_->mapping()->setSampleRow(row);
    const WindowHandle list = GetDlgItem(window, kMappingListControl);
    if (list == 0) return;
    std::u16string text = middleHeading_;
    const std::size_t mark = text.find(u"%d");
    if (mark != std::u16string::npos) text.replace(mark, 2, Utf8ToUtf16(std::to_string(row + 1)));
    ListViewColumn column;
    column.text = text.c_str();
    SendMessage(list, kLvmSetColumn, 1, reinterpret_cast<LParam>(&column));
  }

  // Fills the list of available fields on each visit, leaving out those without a name and those
  // that cannot take imported text. Without a format file the list stays empty.
  void fillFields() {
    const WindowHandle list = fields_.window();
    SendMessage(list, kLbResetContent, 0, 0);
    FormatFile* file = wizard_->formatFile();
    if (file == nullptr) return;
    for (int field = 0; field < file->getFieldCount(); ++field) {
      const char* name = file->getFieldName(field);
      if (name == nullptr || *name == '\0' || !IsImportableTextField(file, field, nullptr))
        continue;
      // The row's value is the field number and not a text pointer, as fields_ draws the rows
      // itself. A row's position is therefore not its field number once a field has been skipped.
      SendMessage(list, kLbAddString, 0, static_cast<LParam>(field));
    }
  }

  // Offers the names of the saved specifications in the combo. It runs once, at initialisation; a
  // second run would add the names again.
  void showSaveControls() {
    const bool can = wizard_->canSave();
    Enable(window, kSaveBox, can);
    Enable(window, kSaveName, can && Checked(window, kSaveBox));
    for (int i = 0; i < wizard_->savedCount(); ++i) {
      AddListText(window, kSaveName, AnsiToUtf16Text(wizard_->savedSpecification(i)->name), true);
    }
  }

  // With headings in use the fields-per-record controls are disabled, and Match All is enabled
  // only then, since it works from the headings. The window and database pages skip this part and
  // update the buttons only.
  void showOptions() {
    MappingList* mapping = wizard_->mapping();
    if (delimited_) {
      const bool headings = mapping->headings();
      Enable(window, kFieldsPerRecordEdit, !headings);
      Enable(window, kFieldsPerRecordSpin, !headings);
      Enable(window, 1181, !headings);
      Enable(window, kMatchAllButton, headings);
    }
    showButtons();
  }

  // To be called after each change of a selection or a link. Link needs a selection on both sides,
  // Unlink a linked row among the selected ones, and Unlink All a link anywhere.
  void showButtons() {
    MappingList* mapping = wizard_->mapping();
    const bool selected = mapping->hasSelection();
    Enable(window, kLinkButton, selected && fields_.hasSelection());
    Enable(window, kUnlinkButton, selected && mapping->anyLinked(true));
    Enable(window, kUnlinkAllButton, mapping->anyLinked(false));
    Enable(window, kUpButton, selected);
    Enable(window, kDownButton, selected);
  }

  ImportWizard* wizard_;
  std::uint32_t previous_;
  bool delimited_;
  AvailableFieldList fields_{0, nullptr};
  std::u16string middleHeading_;
  // True while the page itself writes to its controls. The handlers for the presentation combos
  // and the fields-per-record edit check it, to tell such writes from the user's input.
  bool showing_ = false;
};

}  // namespace

ImportPages::ImportPages(FileImportWizard* wizard) {
  // Listed newest first: the file page is made last so that it comes first.
  mapping_ = new MappingPage(wizard, kFileMappingPageId, kFilePageId, true);
  first_ = new FilePage(wizard);
}

// Both pages are made in the same order as for the file wizard, and for the same reason.
ImportPages::ImportPages(WindowImportWizard* wizard) {
  mapping_ = new MappingPage(wizard, kWindowMappingPageId, kWindowPageId, false);
  first_ = new WindowPage(wizard);
}

ImportPages::ImportPages(DatabaseImportWizard* wizard) {
  mapping_ = new MappingPage(wizard, kDatabaseMappingPageId, kDatabasePageId, false);
  first_ = new DatabasePage(wizard);
}

// The pages belong to this object. They keep plain pointers to the wizard, which must therefore
// exist for as long as they are in use.
ImportPages::~ImportPages() {
  delete first_;
  delete mapping_;
}

}  // namespace norvane
