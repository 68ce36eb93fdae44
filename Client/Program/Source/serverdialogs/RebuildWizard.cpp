/*
 * Runs a two-page wizard over three engine conversations: the rebuild, then a checking pass and a
 * rebuilding pass that are both started on it. The options page holds Next back until the engine
 * has accepted the rebuild, and its check boxes become option bits when the results page first
 * opens. The results page moves from scanning to checked to rebuilding, driven by the passes'
 * status callbacks and by Finish. Failures travel through the wizard's result_, which is set
 * before the wizard is cancelled and returned once it has closed.
 */
#include "Client/Program/Source/serverdialogs/RebuildWizard.h"

#include <cstdio>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RebuildRequests.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/StatusProgress.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/Wizards.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kPageOptions = 28867;
constexpr std::uint32_t kPageResults = 28864;
constexpr std::uint32_t kTitleRebuild = IDHELP_REBUILD_DATABASE;
constexpr std::uint32_t kCaptionRebuild = IDS_REBUILD_DATABASE;
constexpr std::uint32_t kTextScanning = IDS_REBUILD_CHECKING_RECORDS;
constexpr std::uint32_t kTextRebuilding = IDS_REBUILD_REBUILDING;
constexpr std::uint32_t kTextRebuilt = IDS_DATABASE_REBUILT;
constexpr std::uint32_t kTextRebuiltUnicode = IDS_DATABASE_REBUILT_UNICODE;
constexpr std::uint32_t kTextInvalidDeleted = IDS_REBUILD_INVALID_DELETED;
constexpr std::uint32_t kTextInvalidBlank = IDS_REBUILD_INVALID_BLANKED;
constexpr HRESULT kHresultRebuildRefused = hresultFrom(0x8004123Au);

// Page 1's controls.
constexpr int kRemoveInvalid = 1021;
constexpr int kKeepInvalidBlank = 1016;
constexpr int kExtremeRebuild = 1181;
constexpr int kConvertUnicode = 1182;
constexpr int kBenchmark = 1183;
// Page 2's controls and its own command.
constexpr int kStatusLine = 1244;
constexpr int kProgressPlaceholder = 1248;
constexpr int kFinishLine = 1233;
// Not a control: the page posts this command to itself when pass 2 is done.
constexpr int kPassTwoDone = 1232;
// Indexed by the pass 1 result number. 1248 is left out because it is the progress placeholder.
constexpr int kResultLines[4] = {1245, 1246, 1247, 1249};
// The 0 is never loaded as a string; setState() puts the text for deleted or blanked records in
// its place.
constexpr std::uint32_t kResultTexts[4] = {6007, 6008, 0, 6011};

// Options of pass 1.
constexpr std::uint32_t kOptionExtreme = 0x1;
constexpr std::uint32_t kOptionKeepBlank = 0x2;
constexpr std::uint32_t kOptionUnicode = 0x4;
constexpr std::uint32_t kOptionBenchmark = 0x8;

constexpr int kScanning = 0;
constexpr int kChecked = 1;
constexpr int kRebuilding = 2;

RebuildTargetLookup g_lookup = nullptr;

// A missing control counts as unchecked, which lets options() ask for boxes that dialogProc() has
// removed from the page.
bool Checked(WindowHandle page, int id) {
  const WindowHandle control = GetDlgItem(page, id);
  return control != 0 && SendMessage(control, kBmGetCheck, 0, 0) == 1;
}

void SetChecked(WindowHandle page, int id) { SendDlgItemMessage(page, id, kBmSetCheck, 1, 0); }

void RemoveControl(WindowHandle page, int id) {
  const WindowHandle control = GetDlgItem(page, id);
  if (control != 0) DestroyWindow(control);
}

// The loaded string decides whether value appears: snprintf ignores a surplus argument, so texts
// without a number can use the same path. Output beyond the buffer is cut.
void SetItemText(WindowHandle page, int id, std::uint32_t stringId, unsigned value = 0) {
  char format[512];
  LoadUiFormat(stringId, format, sizeof format);
  char text[600];
  std::snprintf(text, sizeof text, format, value);
  SetDlgItemText(page, id, AnsiToUtf16Text(text));
}

class RebuildWizard;

class OptionsPage final : public WizardPage {
 public:
  OptionsPage(Wizard* wizard, RebuildWizard* owner)
      : WizardPage(wizard, kPageOptions, kTitleRebuild), owner_(owner) {}
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam, LParam) override;
  int nextPageId() override { return static_cast<int>(kPageResults); }
  int previousPageId() override { return -1; }
  int next() override;
  std::uint32_t options() const;
  void enableUnicode();

 private:
  RebuildWizard* owner_;
};

// Owns both passes and the progress strip. Neither neighbour page exists for it, so once pass 1
// has started the user can only finish or cancel, and the chosen options cannot change any more.
class ResultsPage final : public WizardPage {
 public:
  ResultsPage(Wizard* wizard, RebuildWizard* owner)
      : WizardPage(wizard, kPageResults, kTitleRebuild), owner_(owner) {}
  ~ResultsPage() override;
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  int nextPageId() override { return -1; }
  int previousPageId() override { return -1; }
  bool canFinish() override { return state_ == kChecked; }
  void onSetActive() override;
  intptr_t finish() override;
  // Both the wizard's destructor and this page's destructor call this, so the pointers are nulled
  // to make the second call find nothing to release.
  void releasePasses() {
    IRConv::releaseWithCallback(pass1_, pass1Node_);
    IRConv::releaseWithCallback(pass2_, pass2Node_);
    pass1_ = nullptr;
    pass2_ = nullptr;
  }

 private:
  static void onPass1Status(void* user, std::uint32_t status);
  static void onPass2Status(void* user, std::uint32_t status);
  void makeProgress();
  void setState(int state);
  void startPass2();
  void passTwoDone();

  RebuildWizard* owner_;
  StatusProgress* progress_ = nullptr;
  int state_ = kScanning;
  // A copy taken when the page first opens; the result texts, the benchmark run and the final
  // message all go by it and not by the check boxes.
  std::uint32_t options_ = 0;
  RRebuildPass1* pass1_ = nullptr;
  ConvCallbackNode* pass1Node_ = nullptr;
  RRebuildPass2* pass2_ = nullptr;
  ConvCallbackNode* pass2Node_ = nullptr;
};

class RebuildWizard final : public Wizard {
 public:
  RebuildWizard(RFORMATFILE* formatFile, ROpenDataFile* database)
      : formatFile_(formatFile), database_(database), results_(this, this), options_(this, this) {}
  // The passes were started on rebuild_, so they go first. The page's own destructor would be too
  // late, because members are destroyed only after this body has run.
  ~RebuildWizard() override {
    results_.releasePasses();
    IRConv::releaseWithCallback(rebuild_, rebuildNode_);
  }
  // Starts the engine's rebuild conversation; its refusal cancels the
  // wizard once it runs.
  void startRebuild() {
    const Status started = RRebuildConv::start(database_, &rebuild_);
    if (started != kStatusOk) {
      // No fail() here: the wizard is not running yet, so there is nothing to cancel, and
      // RunRebuildWizard() tests result_ before it shows a window.
      result_ = ConvStatusToHResult(FailedStatus(started));
      return;
    }
    IRConv::addCallback(rebuild_, &rebuildNode_, &onRebuildStatus, this);
  }
  void fail(HRESULT result) {
    result_ = result;
    cancel();
  }

  RFORMATFILE* formatFile_;
  ROpenDataFile* database_;
  HRESULT result_ = 0;
  RRebuildConv* rebuild_ = nullptr;
  ConvCallbackNode* rebuildNode_ = nullptr;
  // Holds Next back until the engine reports that the rebuild conversation stands.
  bool waitingForEngine_ = true;
  // Cleared on the first activation of the results page, so that pass 1 is started once.
  bool passesNotStarted_ = true;
  // Made in this order, a wizard shows the options page first.
  ResultsPage results_;
  OptionsPage options_;

 private:
  static void onRebuildStatus(void* user, std::uint32_t status) {
    auto* wizard = static_cast<RebuildWizard*>(user);
    // Done means that the engine has accepted the start, not that anything is rebuilt; the passes
    // are still to come.
    if (StatusState(status) == kStateDone) {
      wizard->waitingForEngine_ = false;
      wizard->options_.enableUnicode();
    } else if (StatusState(status) == kStateFailed) {
      wizard->fail(StatusError(status) == static_cast<uint32_t>(kStatusInUse)
                       ? kHresultRebuildRefused
                       : ConvStatusToHResult(status));
    }
  }
};

intptr_t OptionsPage::dialogProc(WindowHandle window, std::uint32_t message, WParam, LParam) {
  if (message != kMsgInitDialog) return 0;
  // A refusal that came before any page had a window.
  if (owner_->result_ < 0) pressCancel();
  SetChecked(window, kRemoveInvalid);
  // A Unicode database has nothing to convert, so the box goes. Otherwise it is enabled here if
  // the engine has already answered, or later from onRebuildStatus().
  if ((owner_->database_->flags() & ROpenDataFile::kUnicode) != 0) {
    RemoveControl(window, kConvertUnicode);
  } else if (!owner_->waitingForEngine_) {
    enableUnicode();
  }
  // Checked and then disabled, so the user cannot turn it off, while options() still reads it as
  // set.
  if ((owner_->database_->stateFlags() & ROpenDataFile::kStateExtremeRebuild) != 0) {
    SetChecked(window, kExtremeRebuild);
    EnableWindow(GetDlgItem(window, kExtremeRebuild), false);
  }
  if (ReadIniInt("Debug", "Benchmark Rebuild", 0, GetPrivateIniPath()) == 0) {
    RemoveControl(window, kBenchmark);
  }
  return 1;
}

// The results page starts pass 1 on the rebuild conversation, so leaving this page earlier is
// refused with -1.
int OptionsPage::next() { return owner_->waitingForEngine_ ? -1 : WizardPage::next(); }

// The engine's answer can arrive before this page has a window; the init message then looks at
// waitingForEngine_ itself.
void OptionsPage::enableUnicode() {
  if (window != 0) EnableWindow(GetDlgItem(window, kConvertUnicode), true);
}

// Extreme rebuild together with Unicode conversion gives 0x1 | 0x4 = 0x5.
std::uint32_t OptionsPage::options() const {
  std::uint32_t options = 0;
  if (Checked(window, kExtremeRebuild)) options |= kOptionExtreme;
  if (Checked(window, kKeepInvalidBlank)) options |= kOptionKeepBlank;
  if (Checked(window, kConvertUnicode)) options |= kOptionUnicode;
  if (Checked(window, kBenchmark)) options |= kOptionBenchmark;
  return options;
}

ResultsPage::~ResultsPage() { releasePasses(); }

intptr_t ResultsPage::dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                 LParam) {
  if (message == kMsgInitDialog) {
    // makeProgress() works on the member, so it must be set first.
    this->window = window;
    makeProgress();
    return 1;
  }
  if (message == kMsgCommand && LowWord(wParam) == kPassTwoDone) passTwoDone();
  if (message == kMsgDestroy && progress_ != nullptr) {
    DestroyStatusProgress(progress_);
    progress_ = nullptr;
  }
  return 0;
}

// The status-bar strip over the placeholder, a border wider on each side.
void ResultsPage::makeProgress() {
  Rect area;
  const WindowHandle placeholder = GetDlgItem(window, kProgressPlaceholder);
  // Without the placeholder there is no strip and progress_ stays null, which is why its later
  // users test it.
  if (placeholder == 0 || !GetChildRect(placeholder, &area)) return;
  progress_ = CreateStatusProgress(0, window);
  if (progress_ != nullptr) {
    const int dx = GetSystemMetrics(kSmCxBorder);
    const int dy = GetSystemMetrics(kSmCyBorder);
    // With a border of 1, a placeholder at left 10 and 200 wide gives a strip at left 9 and 202
    // wide.
    MoveWindow(progress_->window(), area.left - dx, area.top - dy, area.width() + 2 * dx,
               area.height() + 2 * dy, true);
    ShowWindow(progress_->window(), kSwShow);
  }
  DestroyWindow(placeholder);
}

void ResultsPage::onSetActive() {
  if (!owner_->passesNotStarted_) return;
  // Cleared before the start, so a failed start is not tried again on another activation.
  owner_->passesNotStarted_ = false;
  // Must come before setState(), which chooses its texts by options_.
  options_ = owner_->options_.options();
  setState(kScanning);
  const Status started = RRebuildPass1::start(owner_->rebuild_, &pass1_, options_, progress_);
  if (started != kStatusOk) {
    owner_->fail(ConvStatusToHResult(FailedStatus(started)));
    return;
  }
  IRConv::addCallback(pass1_, &pass1Node_, &onPass1Status, this);
}

void ResultsPage::onPass1Status(void* user, std::uint32_t status) {
  auto* page = static_cast<ResultsPage*>(user);
  if (StatusState(status) == kStateDone) {
    page->setState(kChecked);
  } else if (StatusState(status) == kStateFailed) {
    page->owner_->fail(ConvStatusToHResult(status));
  }
}

void ResultsPage::onPass2Status(void* user, std::uint32_t status) {
  auto* page = static_cast<ResultsPage*>(user);
  if (StatusState(status) == kStateDone) {
    // Posted and not handled here, so that the message box and the closing of the wizard run from
    // the message loop and not inside the conversation's callback.
    PostLocalMessage(page->window, kMsgCommand, kPassTwoDone, 0);
  } else if (StatusState(status) == kStateFailed) {
    page->owner_->fail(ConvStatusToHResult(status));
  }
}

// Brings the controls in line with the new state. pass1_ must be set and done before kChecked is
// entered, since its results are read there.
void ResultsPage::setState(int state) {
  state_ = state;
  const bool blank = (options_ & kOptionKeepBlank) != 0;
  const std::uint32_t texts[4] = {kResultTexts[0], kResultTexts[1],
                                  blank ? kTextInvalidBlank : kTextInvalidDeleted, kResultTexts[3]};
  if (state == kScanning) {
    for (int line : kResultLines) ShowWindow(GetDlgItem(window, line), kSwHide);
    ShowWindow(GetDlgItem(window, kFinishLine), kSwHide);
    SetItemText(window, kStatusLine, kTextScanning);
  } else if (state == kChecked) {
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t result = pass1_->result(static_cast<RRebuildPass1::Result>(i));
      // The first line is shown even for a count of 0, the others only when they have something to
      // report. Results 120, 0, 3, 0 show the first and third lines alone.
      if (i != 0 && result == 0) continue;
      SetItemText(window, kResultLines[i], texts[i], result);
      ShowWindow(GetDlgItem(window, kResultLines[i]), kSwShow);
      EnableWindow(GetDlgItem(window, kResultLines[i]), true);
    }
    ShowWindow(GetDlgItem(window, kFinishLine), kSwShow);
    if (progress_ != nullptr) {
      // One of one fills the strip, whatever total the pass last reported.
      progress_->setTotal(1);
      progress_->setDone(1);
      progress_->setText("");
    }
  } else {
    for (int line : kResultLines) EnableWindow(GetDlgItem(window, line), false);
    ShowWindow(GetDlgItem(window, kFinishLine), kSwHide);
    SetItemText(window, kStatusLine, kTextRebuilding);
  }
  // Comes after state_ has changed, because canFinish() depends on it.
  updateButtons();
  // A benchmark run goes on without waiting for Finish. startPass2() enters setState() again for
  // kRebuilding, so this has to stay the last step; anything after it would work on an outdated
  // state.
  if (state == kChecked && (options_ & kOptionBenchmark) != 0) startPass2();
}

// The -1 keeps the wizard open: Finish only starts pass 2, and passTwoDone() closes the wizard
// later. A press in another state does nothing, so pass 2 cannot be started twice.
intptr_t ResultsPage::finish() {
  if (state_ == kChecked) startPass2();
  return -1;
}

void ResultsPage::startPass2() {
  setState(kRebuilding);
  const Status started = RRebuildPass2::start(owner_->rebuild_, &pass2_, progress_);
  if (started != kStatusOk) {
    owner_->fail(ConvStatusToHResult(FailedStatus(started)));
    return;
  }
  IRConv::addCallback(pass2_, &pass2Node_, &onPass2Status, this);
}

void ResultsPage::passTwoDone() {
  if (progress_ != nullptr) {
    progress_->setTotal(1);
    progress_->setDone(-1);
    progress_->report(1);
  }
  MessageBoxRes(window, (options_ & kOptionUnicode) != 0 ? kTextRebuiltUnicode : kTextRebuilt,
                kCaptionRebuild, kMbOk | kMbIconAsterisk);
  // Cancel serves as the normal way out here. result_ is still 0, so the caller sees success.
  pressCancel();
}

}  // namespace

void InstallRebuildTargetLookup(RebuildTargetLookup lookup) { g_lookup = lookup; }

RebuildTarget FindRebuildTarget(WindowHandle window) {
  return g_lookup != nullptr ? g_lookup(window) : RebuildTarget{};
}

HRESULT RunRebuildWizard(WindowHandle parent, RFORMATFILE* formatFile, ROpenDataFile* database) {
  if (formatFile == nullptr || database == nullptr) return E_POINTER;
  RebuildWizard wizard(formatFile, database);
  wizard.startRebuild();
  // Only a start that fails at once ends here without a window; a refusal that arrives later goes
  // through fail() while the wizard runs.
  if (wizard.result_ < 0) return wizard.result_;
  PushHelpContext(kTitleRebuild);
  wizard.run(parent, kCaptionRebuild, kPageOptions);
  PopHelpContext();
  return wizard.result_;
}

}  // namespace norvane
