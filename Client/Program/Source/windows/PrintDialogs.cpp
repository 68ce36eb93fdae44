// File > Print and File > Print Preview of a record window (PrintDialogs.h):
// the Print dialog, the single-page dialog and the command handler.

#include "Client/Program/Source/windows/PrintDialogs.h"

#include <cstdio>
#include <initializer_list>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/Measure.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/formats/PrinterSettings.h"
#include "Client/Program/Source/formats/RealPrintCommand.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

namespace {

constexpr std::uint32_t kSinglePageHelpContext = 10042;
constexpr int kSinglePageText = 140;
constexpr int kSinglePageNext = 141;
constexpr int kSinglePageAll = 142;
constexpr int kPrinterIsText = 29704;
constexpr int kLayoutErrorBits = 0xF7;  // bits 0-7 but the warning of bit 3

// Null means RunPrintDialog is used; CreatePrintCommand picks between the two on each call.
PrintDialogRunner g_printDialogRunner = nullptr;

std::string UiText(std::uint32_t id, const char* fallback) {
  SimpleString text;
  LoadUiSimpleString(&text, id);
  return text.empty() ? std::string(fallback) : std::string(text.c_str());
}

bool Checked(WindowHandle dialog, int id) {
  return SendDlgItemMessage(dialog, id, kBmGetCheck, 0, 0) == 1;
}
void Check(WindowHandle dialog, int id, bool on) {
  SendDlgItemMessage(dialog, id, kBmSetCheck, on ? 1 : 0, 0);
}
// The control may be gone: initialise destroys OK when a single record is to be printed, yet
// showErrors still sets its state afterwards.
void Enable(WindowHandle dialog, int id, bool on) {
  const WindowHandle control = GetDlgItem(dialog, id);
  if (control != 0) EnableWindow(control, on);
}

// A control's text with its number conversions ("%d", "%ld", "%lu") filled
// in from numbers, in order; any other text is kept as it stands (the text
// may come from a language file).
void FormatControl(WindowHandle dialog, int id, std::initializer_list<std::int64_t> numbers) {
  // The text is scanned by hand, not passed to printf, so a translated text with missing or extra
  // conversions cannot read arguments that are not there. "%d of %ld" with 3 and 12 becomes "3 of
  // 12"; conversions left over once the numbers run out stay as written. The result replaces the
  // control's text, so a second call finds no conversions left to fill.
  const std::string format = Utf16ToUtf8(GetDlgItemText(dialog, id));
  std::string text;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    size_t length = 0;
    if (format.compare(i, 3, "%ld") == 0 || format.compare(i, 3, "%lu") == 0) {
      length = 3;
    } else if (format.compare(i, 2, "%d") == 0) {
      length = 2;
    }
    if (length != 0 && next != numbers.end()) {
      text += std::to_string(*next++);
      // The loop's own increment covers the last character of the conversion.
      i += length - 1;
    } else {
      text += format[i];
    }
  }
  SetDlgItemText(dialog, id, Utf8ToUtf16(text));
}

// Edits the caller's PrintRun in place and reports through the EndDialog result how the dialog was
// closed. Range and suppress choices are written to the request as they are clicked; the ID text
// and the mode are read from the controls by takeIdAndMode just before they are needed. The run is
// borrowed and must outlive the dialog.
class PrintDialog final : public DialogObject {
 public:
  explicit PrintDialog(PrintRun* run) : run_(run) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    // Set ahead of all else because the helper methods reach their controls through it.
    window = dialog;
    if (message == kMsgInitDialog) {
      initialise();
      // Posted instead of called, so that initialisation ends before the preview starts. It then
      // arrives as an ordinary click and takes the same path through command to preview.
      if (run_->previewAtOnce) PostLocalMessage(dialog, kMsgCommand, kPrintPreviewButton, 0);
      return 1;
    }
    if (message != kMsgCommand || HighWord(wParam) != kBnClicked) return 0;
    command(LowWord(wParam));
    return 1;
  }

 private:
  // A flag word of 0x08 gives 0 under the mask, so that warning is listed but blocks nothing,
  // while 0x0A leaves 0x02 and disables printing and preview. Bits 8 to 15 are listed as well
  // without blocking.
  bool hasErrors() const {
    return ((run_->spec.vFlags | run_->spec.hFlags) & kLayoutErrorBits) != 0;
  }
  void initialise() {
    const WindowHandle d = window;
    const bool recording = run_->recording;
    // Provisional for OK, the one-record button and Preview: showErrors, called below, sets these
    // three again with the layout errors taken into account.
    Enable(d, kIdOk, run_->mayPrint);
    Enable(d, kPrintOneRecord, run_->mayPrint);
    Enable(d, kPrintPause, !recording);
    Enable(d, kPrintPreviewButton, !recording);
    Enable(d, kPrintSettingsButton, !recording);
    showPrinter();
    Check(d, kPrintWholeSelection, true);
    // Brings the request in line with the whole-selection button just checked, since OK does not
    // read the range buttons.
    run_->request.first = 0;
    run_->request.fromCurrent = false;
    run_->request.suppressImages = false;
    run_->request.suppressGraphics = false;
    // The position counts from 0 and is shown from 1: position 4 in a set of 12 fills in 5 and 12.
    FormatControl(d, kPrintFromCurrent, {run_->position + 1, run_->count});
    showModes();
    showErrors();
    if (run_->request.oneRecord) {
      // The range choices make no sense for a single record, so they are removed together with OK.
      // The default button is changed first, so that Enter goes to a button that still exists.
      SendMessage(d, kMsgDmSetDefId, kPrintOneRecord, 0);
      for (int id : {int(kIdOk), kPrintRangeGroup, kPrintWholeSelection, kPrintFromCurrent}) {
        DestroyWindow(GetDlgItem(d, id));
      }
      SetFocus(GetDlgItem(d, kPrintOneRecord));
    }
    SetDlgItemText(d, kPrintIdField, Utf8ToUtf16(run_->idText));
    // takeIdAndMode follows the same flag and does not read a protected field back.
    if (!run_->request.idEditable) {
      SendDlgItemMessage(d, kPrintIdField, kEmSetReadOnly, 1, 0);
    }
  }
  // Runs again after a settings change. A specification that names no printer shows the system
  // default instead.
  void showPrinter() {
    std::string name = PrinterDisplayName(run_->spec.printerName);
    if (name.empty()) name = DefaultPrinterName();
    SetDlgItemText(window, kPrintPrinterLine,
                   Utf8ToUtf16(UiText(kPrinterIsText, "Printer is ") + name));
  }
  void showModes() {
    const WindowHandle d = window;
    const bool extraText = run_->format != nullptr && run_->format->isFieldVisible(0);
    int mode = CurrentPrintMode();
    // Without a visible field 0 there is no extra text to choose, so the main record is shown as
    // chosen whatever the current mode says. The correction reaches the radio buttons only; the
    // stored mode stays until a radio button is clicked.
    if (!extraText || mode == formats::kPrintModeChosen) mode = formats::kPrintMainRecord;
    Check(d, kPrintMainRecordRadio, mode == formats::kPrintMainRecord);
    Check(d, kPrintExtraTextRadio, mode == formats::kPrintExtraText);
    Check(d, kPrintEverythingRadio, mode == formats::kPrintEverything);
    for (int id :
         {kPrintModeGroup, kPrintMainRecordRadio, kPrintExtraTextRadio, kPrintEverythingRadio}) {
      Enable(d, id, extraText);
    }
    const bool editable =
        run_->format != nullptr && formats::Format::hasEditableField(run_->format);
    Enable(d, kPrintNoImages, mode != formats::kPrintExtraText && editable);
    Enable(d, kPrintNoGraphics, mode != formats::kPrintExtraText);
  }
  void showErrors() {
    const WindowHandle d = window;
    // Emptied first because settings runs this again on the same list.
    SendDlgItemMessage(d, kPrintErrorList, kLbResetContent, 0, 0);
    auto list = [&](int bits, int firstString) {
      for (int bit = 0; bit < 16; ++bit) {
        if ((bits & (1 << bit)) == 0) continue;
        // Each bit selects the string at its own offset: flags 0x0A have bits 1 and 3 set and list
        // strings firstString + 1 and firstString + 3. Bits without a text are passed over.
        const std::u16string text = Utf8ToUtf16(UiText(std::uint32_t(firstString + bit), ""));
        if (!text.empty()) {
          SendDlgItemMessage(d, kPrintErrorList, kLbAddString, 0,
                             reinterpret_cast<LParam>(text.c_str()));
        }
      }
    };
    list(run_->spec.vFlags, kVerticalLayoutStrings);
    list(run_->spec.hFlags, kHorizontalLayoutStrings);
    const bool ok = !hasErrors();
    // Evaluated again on each run, so a settings change that clears the errors brings the buttons
    // back, and one that causes errors takes them away.
    Enable(d, kIdOk, ok && run_->mayPrint);
    Enable(d, kPrintOneRecord, ok && run_->mayPrint);
    Enable(d, kPrintPreviewButton, ok && !run_->recording);
  }
  int chosenMode() const {
    if (Checked(window, kPrintExtraTextRadio)) return formats::kPrintExtraText;
    if (Checked(window, kPrintEverythingRadio)) return formats::kPrintEverything;
    return formats::kPrintMainRecord;
  }
  // request.idText points into run_->idText, so it holds only while that string lives and is not
  // changed. Call this while the controls still exist, before EndDialog or a preview.
  void takeIdAndMode() {
    if (run_->request.idEditable) run_->idText = Utf16ToUtf8(GetDlgItemText(window, kPrintIdField));
    run_->request.idText = run_->idText.c_str();
    run_->request.printMode = chosenMode();
  }
  void modeChosen() {
    // Stored before the refresh, because showModes reads the current mode back to set the buttons.
    SetCurrentPrintMode(chosenMode());
    showModes();
  }
  void command(int id) {
    switch (id) {
      case kIdOk:
        takeIdAndMode();
        // The start of the range is already in the request from the range buttons, so only the
        // pause box is left to read.
        EndDialog(window, Checked(window, kPrintPause) ? kPrintRangePausing : kPrintRangeChosen);
        return;
      case kPrintOneRecord:
        // Overrides whatever range was clicked earlier; CreatePrintCommand sets request.oneRecord
        // when it sees this result.
        run_->request.first = run_->position;
        run_->request.fromCurrent = true;
        takeIdAndMode();
        EndDialog(window, kPrintOneRecordChosen);
        return;
      case kIdCancel:
        EndDialog(window, kPrintCancelled);
        return;
      case kPrintWholeSelection:
        run_->request.first = 0;
        run_->request.fromCurrent = false;
        return;
      case kPrintFromCurrent:
        run_->request.first = run_->position;
        run_->request.fromCurrent = true;
        return;
      case kPrintMainRecordRadio:
      case kPrintExtraTextRadio:
      case kPrintEverythingRadio:
        modeChosen();
        return;
      case kPrintNoImages:
        run_->request.suppressImages = Checked(window, kPrintNoImages);
        return;
      case kPrintNoGraphics:
        run_->request.suppressGraphics = Checked(window, kPrintNoGraphics);
        return;
      case kPrintPreviewButton:
        preview();
        return;
      case kPrintSettingsButton:
        settings();
        return;
      default:
        return;
    }
  }
  void preview() {
    const bool atOnce = run_->previewAtOnce;
    // Cleared at once so that only the first preview can close the dialog. If the user comes back
    // to print and presses Preview again, the dialog stays open afterwards.
    run_->previewAtOnce = false;
    // The posted click from dialogProc arrives even when the button is disabled by layout errors
    // or by recording, so the state has to be tested here.
    if (!IsWindowEnabled(GetDlgItem(window, kPrintPreviewButton))) {
      MessageBeep(0);
      if (atOnce) EndDialog(window, kPrintCancelled);
      return;
    }
    NORVANE_PRINT_JOB_TRACE("Preview button pressed.");
    takeIdAndMode();
    const int answer = RunPreview(run_, window);
    NORVANE_PRINT_JOB_TRACE("End of Preview button.");
    // "&Print..." in the preview comes back here to print; anything else
    // ends a preview that File > Print Preview asked for.
    if (answer == 1) {
      // Focus goes to the button that exists: for a single record initialise has destroyed OK.
      SetFocus(GetDlgItem(window, run_->request.oneRecord ? kPrintOneRecord : int(kIdOk)));
    } else if (atOnce) {
      EndDialog(window, kPrintCancelled);
    }
  }
  void settings() {
    NORVANE_PRINT_JOB_TRACE("Settings button pressed.");
    const int changed = ProcessPrinterSetup(run_->format, window, &run_->spec);
    NORVANE_PRINT_JOB_TRACE("End of Settings button.");
    // Any answer but 1 leaves the dialog as it is and settingsChanged untouched, so a change
    // accepted earlier still counts.
    if (changed != 1) return;
    run_->settingsChanged = true;
    showPrinter();
    showErrors();
  }

  PrintRun* run_;
};

// Ends with the ID of the pressed button, which RunSinglePageDialog turns into a PauseAnswer.
// After page 3 the two texts are filled in with 3 and 4.
class SinglePageDialog final : public DialogObject {
 public:
  explicit SinglePageDialog(std::uint32_t page) : page_(page) {}
  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgInitDialog) {
      FormatControl(dialog, kSinglePageText, {page_});
      FormatControl(dialog, kSinglePageNext, {page_ + 1});
      return 1;
    }
    if (message != kMsgCommand || HighWord(wParam) != kBnClicked) return 0;
    const int id = LowWord(wParam);
    if (id == kSinglePageNext || id == kSinglePageAll || id == kIdCancel) {
      EndDialog(dialog, id);
      return 1;
    }
    return 0;
  }

 private:
  std::uint32_t page_;
};

class PrintCommandHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t id) override {
    return id == kCommandPrint || id == kCommandPrintPreview;
  }
  // The answer does not depend on the window; print rights and layout are checked when the command
  // is executed.
  std::uint32_t state(std::uint32_t) override { return 1; }
  HRESULT execute(WindowHandle target, std::uint32_t id, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    PerWindow* window = PerWindow::fromWindow(target);
    if (window == nullptr) return E_UNEXPECTED;
    return CreatePrintCommand(window, id, out);
  }
};

}  // namespace

void InstallPrintDialogRunner(PrintDialogRunner runner) { g_printDialogRunner = runner; }

int RunPrintDialog(PrintRun* run, WindowHandle owner) {
  // The scope object covers the whole modal run. The flag is read before the dialog opens, as
  // preview clears it.
  HelpContextScope help(run->previewAtOnce ? kPreviewHelpContext : kPrintHelpContext);
  PrintDialog dialog(run);
  return static_cast<int>(DoModalDialogObjectW(kPrintDialogId, owner, &dialog));
}

formats::PageRenderer::PauseAnswer RunSinglePageDialog(WindowHandle owner, uint32_t pagePrinted) {
  HelpContextScope help(kSinglePageHelpContext);
  SinglePageDialog dialog(pagePrinted);
  const intptr_t answer = DoModalDialogObjectW(formats::kSinglePageDialog, owner, &dialog);
  if (answer == kSinglePageNext) return formats::PageRenderer::PauseAnswer::kNextPage;
  if (answer == kSinglePageAll) return formats::PageRenderer::PauseAnswer::kAllRemaining;
  // Whatever is not one of the two continue buttons counts as cancel, so printing does not go on
  // without a clear answer.
  return formats::PageRenderer::PauseAnswer::kCancel;
}

// Runs the dialog and turns its outcome into a print job in *out. S_OK comes with a job; S_FALSE
// means the dialog ended without a choice to print, and *out stays null then and on errors.
HRESULT CreatePrintCommand(PerWindow* window, std::uint32_t commandId, Command** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const bool previewing = commandId == kCommandPrintPreview;
  NORVANE_PRINT_JOB_TRACE("%s", previewing ? "File > Print Preview" : "File > Print");
  ::norvane::FormatFile* file = window->formatFile;
  formats::Format* format = LayoutOf(window);
  // Tested before the layout, so a window without a format file reports the missing right and not
  // E_UNEXPECTED. These returns come before the specification is built and need none of the
  // cleanup at the end.
  if (file == nullptr || (file->getRights() & formats::kRightPrint) == 0) {
    return formats::kHresultNoPrintRight;
  }
  if (format == nullptr) return E_UNEXPECTED;

  PrintRun run;
  run.window = window;
  run.format = format;
  run.stored = formats::ReadPrintUserSettings();
  run.idText = run.stored.id;
  run.mayPrint = true;
  run.recording = TheMacroRecorder().notRecording() == 0;
  run.previewAtOnce = previewing;
  Level* level = window->getCurrentLevel();
  run.count = level != nullptr ? level->recordCount : 0;
  run.position = window->getBrowsePosition();
  formats::PrintRequest& request = run.request;
  request.window = window->getWindow();
  request.recordSet = level != nullptr ? level->records : nullptr;
  request.database = window->getDatabase();
  request.format = format;
  request.formatFile = file;
  request.count = run.count;
  request.idEditable = !run.stored.idProtected;
  request.oneRecord = window->stepBrowseSet != nullptr;
  // Has to precede the dialog: showModes takes its first selection from this mode.
  SetCurrentPrintMode(formats::WindowPrintMode(window->splitY, window->extraTextOnly));
  const HRESULT built = getPrintSpecification(
      &run.spec, format, &SharedPrinterLibrary(), 0, nullptr, nullptr, nullptr,
      window->hasPrintSpecification ? &window->printSpecification : nullptr);
  // Stays cancelled when the specification cannot be built, so control falls through to the
  // cleanup and the build error is returned.
  int result = kPrintCancelled;
  if (SUCCEEDED(built)) {
    const WindowHandle owner = window->getWindow();
    result = g_printDialogRunner != nullptr ? g_printDialogRunner(&run, owner)
                                            : RunPrintDialog(&run, owner);
  }
  HRESULT status = FAILED(built) ? built : S_FALSE;
  // Relies on the accepted results being consecutive values with kPrintCancelled outside them.
  // Settings changed in a dialog that is then cancelled are dropped, as they are copied to the
  // window only in here.
  if (result >= kPrintOneRecordChosen && result <= kPrintRangePausing) {
    if (result == kPrintOneRecordChosen) request.oneRecord = true;
    // Set here as well because an installed runner need not have done it, and the settings are
    // stored from the request.
    request.idText = run.idText.c_str();
    formats::StorePrintUserSettings(run.stored, request);
    if (run.settingsChanged) {
      // The next print from this window starts from these settings, as getPrintSpecification is
      // handed them above.
      window->printSpecification = run.spec;
      window->hasPrintSpecification = true;
    }
    const bool askToStore = run.settingsChanged && (format->header().layoutFlags & 0x80) == 0;
    // The ID text outlives the dialog: the job keeps its own copy.
    request.idText = nullptr;
    auto* job = new formats::RealPrintCommand(&run.spec, request, askToStore,
                                              result == kPrintRangePausing, window->fontSet());
    if (job == nullptr) {
      status = E_OUTOFMEMORY;
    } else {
      job->setIdText(run.idText);
      *out = job;
      status = S_OK;
    }
  }
  // Reached after success, cancel and a failed build alike. The job has been constructed from the
  // specification by now, so this must stay below that step.
  run.spec.reset();
  SharedPrinterLibrary().closePrinter();
  NORVANE_PRINT_JOB_TRACE("End of menu command.");
  return status;
}

// Prints without the Print dialog, with the request built from the window and then adjusted by the
// automation arguments. If ApplyAutomationPrint declines, nothing is started and the result is
// still S_OK, with *out null.
HRESULT PrintWindowRecords(PerWindow* window, const formats::AutomationPrint& print,
                           platform::Event* event, WaitContext** out) {
  if (out != nullptr) *out = nullptr;
  if (window == nullptr) return E_POINTER;
  Level* level = window->getCurrentLevel();
  formats::PrintRequest request;
  request.window = window->getWindow();
  request.formatFile = window->formatFile;
  request.format = LayoutOf(window);
  request.recordSet = level != nullptr ? level->records : nullptr;
  request.database = window->getDatabase();
  request.count = level != nullptr ? level->recordCount : 0;
  if (!formats::ApplyAutomationPrint(print, &request)) return S_OK;
  // The window's own settings are passed on only when the caller names no printer; a null and an
  // empty name count the same.
  const bool ownSettings =
      window->hasPrintSpecification && (print.printer == nullptr || *print.printer == '\0');
  return formats::StartAutomationPrint(request, ownSettings ? &window->printSpecification : nullptr,
                                       event, out);
}

void RegisterPrintCommandHandler() {
  // Constructed on the first call and kept until the program ends; later calls reuse the same
  // object.
  static PrintCommandHandler handler;
  formats::InstallSinglePageDialog(&RunSinglePageDialog);
}

}  // namespace norvane::windows
