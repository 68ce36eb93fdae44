/*
 * Asks the user for a printer, a page range and a number of copies, and writes the answers into
 * the caller's record. PrintDlg either runs the caller's own dialog template or builds a Qt
 * dialog; both block until the dialog ends. Meanwhile a global points to the running dialog's
 * state, through which the functions at the end find, fill in and press the dialog from code that
 * runs inside its loop. Printer settings are rebuilt through the printer's own DocumentProperties
 * after the dialog is accepted.
 */
#include "Platform/ui/PrintDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "Platform/ui/Dialog.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

// Borrowed pointers to one running dialog, valid only while it runs. A template dialog fills in
// the window handle and leaves the Qt members null; the built dialog does the reverse, and the
// functions below tell the two apart by that.
struct RunningPrint {
  WindowHandle templated = 0;  // the caller's template, when it is one
  PrintDialogRecord* record = nullptr;
  QDialog* dialog = nullptr;
  QComboBox* printers = nullptr;
  QRadioButton* all = nullptr;
  QRadioButton* pages = nullptr;
  QRadioButton* selection = nullptr;
  QSpinBox* from = nullptr;
  QSpinBox* to = nullptr;
};

// Null while no print dialog runs. Each run saves the previous value and puts it back, so a nested
// dialog hands over to the outer one again.
RunningPrint* g_runningPrint = nullptr;

QString TextOr(const std::u16string& text, const char* fallback) {
  return text.empty() ? QString::fromLatin1(fallback) : QString::fromStdU16String(text);
}

// The printer's settings block: its defaults with the record's settings.
std::vector<uint8_t> SettingsOf(const std::string& name, const std::vector<uint8_t>& in) {
  const PrinterHandle printer = OpenPrinter(name);
  if (printer == 0) return {};
  // Without buffers and with mode 0 the call only returns the size the block needs.
  const int size = DocumentProperties(0, printer, name, nullptr, nullptr, 0);
  std::vector<uint8_t> block(static_cast<size_t>(std::max(size, 0)));
  // With earlier settings given, the driver merges them into the block it writes; without them it
  // writes its defaults.
  const uint32_t mode = in.empty() ? kDmOutBuffer : kDmOutBuffer | kDmInBuffer;
  if (size <= 0 || DocumentProperties(0, printer, name, block.data(),
                                      in.empty() ? nullptr : in.data(), mode) < 0) {
    // An empty block is how callers learn of a failure; the printer is still closed below.
    block.clear();
  }
  ClosePrinter(printer);
  return block;
}

// The printers a dialog offers, the file printer last.
std::vector<std::string> OfferedPrinters() {
  std::vector<std::string> names;
  for (const PrinterInfo& info : EnumPrinters()) names.push_back(info.printerName);
  names.emplace_back(kPdfFilePrinter);
  return names;
}

std::string FirstPrinter(const PrintDialogRecord& record) {
  return record.printer.empty() ? DefaultPrinterName() : record.printer;
}

// Dialog procedure for the caller's template. It gets the record through the global, fills the
// printer list when the dialog starts, and stores the chosen printer on OK. It returns 1 for what
// it handled and 0 for the rest.
intptr_t templatePrintProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam) {
  RunningPrint* run = g_runningPrint;
  if (run == nullptr) return 0;
  PrintDialogRecord& record = *run->record;
  if (message == kMsgInitDialog) {
    run->templated = dialog;
    const std::string first = FirstPrinter(record);
    // Entry 0 stays chosen when the wanted printer isn't among those offered.
    LResult chosen = 0;
    for (const std::string& name : OfferedPrinters()) {
      const std::u16string wide = QString::fromStdString(name).toStdU16String();
      const LResult at = SendDlgItemMessage(dialog, kPdPrinterList, kCbAddString, 0,
                                            reinterpret_cast<LParam>(wide.c_str()));
      if (name == first) chosen = at;
    }
    SendDlgItemMessage(dialog, kPdPrinterList, kCbSetCurSel, static_cast<WParam>(chosen), 0);
    if (WindowHandle box = GetDlgItem(dialog, kPdPrintToFileBox);
        box != 0 && (record.flags & kPdHidePrintToFile) != 0) {
      ShowWindow(box, kSwHide);
    }
    if (!record.title.empty()) SetWindowText(dialog, record.title);
    return 1;
  }
  if (message != kMsgCommand) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  if (id == kIdOk) {
    const LResult at = SendDlgItemMessage(dialog, kPdPrinterList, kCbGetCurSel, 0, 0);
    // Nothing is chosen: the OK counts as handled, but the dialog stays open.
    if (at < 0) return 1;
    record.printer =
        QString::fromStdU16String(GetDlgComboEntryText(dialog, kPdPrinterList, int(at)))
            .toStdString();
    // The caller takes 1, and nothing else, as acceptance.
    EndDialog(dialog, 1);
    return 1;
  }
  if (id == kIdCancel) {
    EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

// Runs the caller's template and takes only the printer from it. The range bits are cleared, which
// stands for all pages, and copies become 1.
bool TemplatePrintDlg(PrintDialogRecord* record) {
  RunningPrint run;
  run.record = record;
  RunningPrint* outer = g_runningPrint;
  g_runningPrint = &run;
  const intptr_t result =
      DialogBoxFromTemplate(*record->templateHandle, record->owner, templatePrintProc, 0);
  // Put back before any return, since run is a local that is about to go.
  g_runningPrint = outer;
  if (result != 1) return false;
  record->devMode = SettingsOf(record->printer, record->devMode);
  record->flags &= ~kPdRangeMask;
  record->copies = 1;
  return true;
}

}  // namespace

// Returns true only when the user accepted. The template is used only if both its flag and its
// handle are set. After a cancel in the built dialog the record is unchanged.
bool PrintDlg(PrintDialogRecord* record) {
  if (record == nullptr) return false;
  if ((record->flags & kPdEnablePrintTemplateHandle) != 0 && record->templateHandle != nullptr)
    return TemplatePrintDlg(record);
  // Lives on the stack and owns the widgets created below, so their values must be read before
  // this function returns.
  QDialog dialog(WidgetOfWindow(record->owner));
  dialog.setObjectName("Print");
  dialog.setWindowTitle(TextOr(record->title, "Print"));
  auto* form = new QFormLayout(&dialog);

  auto* printers = new QComboBox(&dialog);
  printers->setObjectName("printer");
  for (const std::string& name : OfferedPrinters()) printers->addItem(QString::fromStdString(name));
  const std::string first = FirstPrinter(*record);
  const int chosen = printers->findText(QString::fromStdString(first));
  printers->setCurrentIndex(chosen >= 0 ? chosen : 0);
  auto* properties = new QPushButton(QStringLiteral("&Properties..."), &dialog);
  auto* printerRow = new QHBoxLayout;
  printerRow->addWidget(printers, 1);
  printerRow->addWidget(properties);
  form->addRow(QStringLiteral("&Printer:"), printerRow);

  // The three range buttons share the dialog as parent, which makes Qt keep just one of them
  // checked.
  auto* all = new QRadioButton(TextOr(record->allText, "&All"), &dialog);
  auto* pages = new QRadioButton(QStringLiteral("Pa&ges"), &dialog);
  auto* selection = new QRadioButton(TextOr(record->selectionText, "&Selection"), &dialog);
  auto* from = new QSpinBox(&dialog);
  auto* to = new QSpinBox(&dialog);
  // The upper bound never drops below the lower one: a minimum of 1 with a maximum of 0 gives the
  // range 1 to 1.
  for (QSpinBox* box : {from, to})
    box->setRange(record->minPage, std::max(record->minPage, record->maxPage));
  // Set after the range, because a spin box clamps to it: page 0 in a range of 1 to 10 shows as 1.
  from->setValue(record->fromPage);
  to->setValue(record->toPage);
  pages->setEnabled((record->flags & kPdNoPageNums) == 0);
  selection->setEnabled((record->flags & kPdNoSelection) == 0);
  // A range whose button is disabled falls back to all pages, so the dialog never opens with a
  // disabled choice checked.
  const uint32_t range = record->flags & kPdRangeMask;
  (range == kPdPageNums && pages->isEnabled()        ? pages
   : range == kPdSelection && selection->isEnabled() ? selection
                                                     : all)
      ->setChecked(true);
  auto enableRange = [pages, from, to] {
    from->setEnabled(pages->isChecked());
    to->setEnabled(pages->isChecked());
  };
  QObject::connect(pages, &QRadioButton::toggled, &dialog, enableRange);
  // The button was checked before the signal was connected, so the first state has to be applied
  // by hand.
  enableRange();
  auto* pagesRow = new QHBoxLayout;
  pagesRow->addWidget(pages);
  pagesRow->addWidget(from);
  pagesRow->addWidget(to);
  form->addRow(QStringLiteral("Print range:"), all);
  form->addRow(QString(), pagesRow);
  form->addRow(QString(), selection);

  auto* copies = new QSpinBox(&dialog);
  copies->setObjectName("copies");
  copies->setRange(1, 999);
  // Zero or negative copies show as 1, and more than 999 as 999.
  copies->setValue(std::max(1, record->copies));
  form->addRow(QStringLiteral("&Copies:"), copies);

  std::vector<uint8_t> settings = record->devMode;
  // Names the printer that the settings belong to. The two change together, because one printer's
  // block must not be fed to another.
  std::string settingsOf = first;
  QObject::connect(properties, &QPushButton::clicked, &dialog, [&] {
    const std::string name = printers->currentText().toStdString();
    const std::vector<uint8_t> in = name == settingsOf ? settings : std::vector<uint8_t>();
    std::vector<uint8_t> block = SettingsOf(name, in);
    const PrinterHandle printer = OpenPrinter(name);
    if (printer == 0 || block.empty()) return;
    std::vector<uint8_t> edited(block.size());
    // The prompt writes to a separate buffer, so a result other than 1 leaves the earlier settings
    // as they were.
    if (DocumentProperties(record->owner, printer, name, edited.data(), block.data(),
                           kDmOutBuffer | kDmInBuffer | kDmInPrompt) == 1) {
      settings = edited;
      settingsOf = name;
    }
    ClosePrinter(printer);
  });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, pages, from, to] {
    // A reversed range such as 5 to 3 ignores the OK and keeps the dialog open; 3 to 3 passes.
    if (pages->isChecked() && from->value() > to->value()) return;
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);

  RunningPrint run{0, record, &dialog, printers, all, pages, selection, from, to};
  RunningPrint* outer = g_runningPrint;
  g_runningPrint = &run;
  const bool accepted = ui_internal::ExecQtDialog(dialog) == QDialog::Accepted;
  g_runningPrint = outer;
  if (!accepted) return false;
  record->printer = printers->currentText().toStdString();
  // Settings edited for one printer are dropped if another is chosen afterwards; that one starts
  // from its defaults.
  record->devMode = SettingsOf(record->printer,
                               record->printer == settingsOf ? settings : std::vector<uint8_t>());
  record->flags = (record->flags & ~kPdRangeMask) | (pages->isChecked()       ? kPdPageNums
                                                     : selection->isChecked() ? kPdSelection
                                                                              : 0);
  // Stored whichever range was chosen; the flags tell whether the pages count.
  record->fromPage = from->value();
  record->toPage = to->value();
  record->copies = copies->value();
  return true;
}

// Gives 0 when no dialog runs, and also for a template dialog that hasn't had its init message
// yet.
WindowHandle RunningPrintDialog() {
  if (g_runningPrint == nullptr) return 0;
  if (g_runningPrint->dialog == nullptr) return g_runningPrint->templated;
  return WindowOfWidget(g_runningPrint->dialog);
}

// Presses OK or Cancel in the running dialog. True means the press was delivered, not that the
// dialog closed: an OK on a reversed page range still returns true.
bool PrintDialogPress(int button) {
  if (g_runningPrint == nullptr) return false;
  if (const WindowHandle dialog = g_runningPrint->templated; dialog != 0) {
    if (button != kIdOk && button != kIdCancel) return false;
    // The same command message a click on the button would send, so the dialog procedure takes its
    // usual path.
    SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(button), kBnClicked),
                static_cast<LParam>(GetDlgItem(dialog, button)));
    return true;
  }
  auto* buttons = g_runningPrint->dialog->findChild<QDialogButtonBox*>();
  if (buttons == nullptr) return false;
  QPushButton* pressed =
      buttons->button(button == kIdOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
  // The lookup above maps every id but OK to the Cancel button, so other ids must be turned away
  // here before the click.
  if (pressed == nullptr || (button != kIdOk && button != kIdCancel)) return false;
  pressed->click();
  return true;
}

// Sets the running dialog's choices without closing it; they reach the record only when OK is
// pressed. False means that no dialog runs, the printer isn't listed or the range can't be chosen.
bool PrintDialogChoose(const std::string& printer, uint32_t range, int fromPage, int toPage) {
  if (g_runningPrint == nullptr) return false;
  const RunningPrint& run = *g_runningPrint;
  if (run.templated != 0) {
    // A template dialog is only ever asked for its printer, so any narrower range is refused.
    if (range != kPdAllPages) return false;
    const std::u16string wide = QString::fromStdString(printer).toStdU16String();
    const LResult at =
        SendDlgItemMessage(run.templated, kPdPrinterList, kCbFindStringExact,
                           static_cast<WParam>(-1), reinterpret_cast<LParam>(wide.c_str()));
    if (at < 0) return false;
    SendDlgItemMessage(run.templated, kPdPrinterList, kCbSetCurSel, static_cast<WParam>(at), 0);
    return true;
  }
  // An empty name keeps the printer now shown.
  if (!printer.empty()) {
    const int at = run.printers->findText(QString::fromStdString(printer));
    if (at < 0) return false;
    run.printers->setCurrentIndex(at);
  }
  QRadioButton* button = range == kPdPageNums    ? run.pages
                         : range == kPdSelection ? run.selection
                                                 : run.all;
  if (!button->isEnabled()) return false;
  button->setChecked(true);
  // The spin boxes clamp these to the record's page limits, so a page outside them ends up at the
  // nearest limit.
  run.from->setValue(fromPage);
  run.to->setValue(toPage);
  return true;
}

}  // namespace norvane
