/*
 * Shows a modal font dialog built from Qt widgets and writes the user's choice back into the
 * caller's record. ChooseFont fills the widgets from the device's fonts and the LogFont, runs a
 * nested event loop and copies the widgets' values out after OK. While that loop runs,
 * g_runningFont points at a struct on ChooseFont's stack, and the other public functions use it to
 * inspect and operate the dialog.
 */
#include "Platform/ui/FontDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "Platform/ui/Fonts.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

// Range of the size box without kCfLimitSize; the smallest also bounds a caller's own minimum from
// below.
constexpr int kSmallestPoints = 1;
constexpr int kLargestPoints = 1638;

// Borrowed pointers: the dialog owns the other widgets, and all of them end with the ChooseFont
// call.
struct RunningFont {
  QDialog* dialog = nullptr;
  QComboBox* faces = nullptr;
  QSpinBox* size = nullptr;
  QCheckBox* bold = nullptr;
  QCheckBox* italic = nullptr;
};

// Null while no dialog runs; with nested dialogs it names the innermost.
RunningFont* g_runningFont = nullptr;

int ScreenPixelsPerInch() {
  const ScopedWindowDc screen(0);
  // The result is used as a divisor, so it must not be zero.
  return std::max(1, GetDeviceCaps(screen.get(), kLogPixelsY));
}

}  // namespace

// Returns false on a missing record or LogFont and on cancel, with the LogFont and pointSize
// untouched.
bool ChooseFont(ChooseFontRecord* record) {
  if (record == nullptr || record->logFont == nullptr) return false;
  LogFont& font = *record->logFont;
  // The flag without a printer context falls back to the screen's fonts.
  const bool printer = (record->flags & kCfPrinterFonts) != 0 && record->printer != 0;
  std::vector<FontFace> faces;
  {
    const ScopedWindowDc screen(0);
    faces = EnumerateFonts(printer ? record->printer : screen.get());
  }
  QDialog dialog(WidgetOfWindow(record->owner));
  dialog.setObjectName("Font");
  dialog.setWindowTitle(QStringLiteral("Font"));
  auto* form = new QFormLayout(&dialog);
  auto* faceBox = new QComboBox(&dialog);
  faceBox->setEditable(true);
  for (const FontFace& face : faces) {
    if ((record->flags & kCfAnsiOnly) != 0 && face.charSet != kAnsiCharset) continue;
    const QString name = QString::fromStdU16String(face.face);
    // The match ignores case. EnumerateFonts can give a name twice, once from its fixed list and
    // once from the installed families.
    if (faceBox->findText(name, Qt::MatchFixedString) < 0) faceBox->addItem(name);
  }
  form->addRow(QStringLiteral("&Font:"), faceBox);
  auto* size = new QSpinBox(&dialog);
  const bool limited = (record->flags & kCfLimitSize) != 0;
  // A maximum below the minimum is raised to it: 4 with 0 allows just 4.
  size->setRange(limited ? std::max(kSmallestPoints, record->sizeMin) : kSmallestPoints,
                 limited ? std::max(record->sizeMin, record->sizeMax) : kLargestPoints);
  form->addRow(QStringLiteral("&Size:"), size);
  auto* bold = new QCheckBox(QStringLiteral("&Bold"), &dialog);
  auto* italic = new QCheckBox(QStringLiteral("&Italic"), &dialog);
  form->addRow(QString(), bold);
  form->addRow(QString(), italic);

  const int perInch = ScreenPixelsPerInch();
  if ((record->flags & kCfInitToLogFontStruct) != 0) {
    const QString face = QString::fromStdU16String(std::u16string(font.faceName));
    const int at = faceBox->findText(face, Qt::MatchFixedString);
    if (at >= 0) {
      faceBox->setCurrentIndex(at);
    } else {
      // An unlisted face is still shown as text; with kCfForceFontExist, OK then refuses it until
      // it is replaced.
      faceBox->setEditText(face);
    }
    // Pixels to points: a height of 16 or -16 at 96 per inch shows 12. The box clamps the value to
    // its range.
    size->setValue(static_cast<int>(std::lround(std::abs(font.height) * 72.0 / perInch)));
    bold->setChecked(font.weight >= kFwBold);
    italic->setChecked(font.italic != 0);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // Returning without accept keeps the dialog open. The locals captured by reference outlive the
  // event loop that runs this.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const QString face = faceBox->currentText().trimmed();
    if (face.isEmpty()) return;
    if ((record->flags & kCfForceFontExist) != 0 &&
        faceBox->findText(face, Qt::MatchFixedString) < 0) {
      return;
    }
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);

  RunningFont run{&dialog, faceBox, size, bold, italic};
  // The outer dialog is put back after the loop, so a nested call leaves it reachable and no
  // pointer to this frame remains.
  RunningFont* outer = g_runningFont;
  g_runningFont = &run;
  const bool accepted = ui_internal::ExecQtDialog(dialog) == QDialog::Accepted;
  g_runningFont = outer;
  if (!accepted) return false;
  const std::u16string face = faceBox->currentText().trimmed().toStdU16String();
  // Clearing first and copying at most one unit less than the array leaves the name ended by a
  // NUL, with no tail of a longer old name.
  std::fill(std::begin(font.faceName), std::end(font.faceName), u'\0');
  std::copy_n(face.begin(), std::min(face.size(), std::size(font.faceName) - 1), font.faceName);
  // Negative means the em height rather than the cell height: 12 points at 96 per inch give -16.
  font.height = -static_cast<int>(std::lround(size->value() * perInch / 72.0));
  font.width = 0;
  font.weight = bold->isChecked() ? kFwBold : kFwNormal;
  font.italic = italic->isChecked() ? 1 : 0;
  // Tenths of a point, so 20 points give 200.
  record->pointSize = size->value() * 10;
  return true;
}

WindowHandle RunningFontDialog() {
  return g_runningFont == nullptr ? 0 : WindowOfWidget(g_runningFont->dialog);
}

bool FontDialogChoose(const std::u16string& face, int points, bool bold, bool italic) {
  if (g_runningFont == nullptr) return false;
  const RunningFont& run = *g_runningFont;
  run.faces->setEditText(QString::fromStdU16String(face));
  // Checked here because the spin box would silently clamp the value. The face text is already set
  // by then, even when the size is refused.
  if (points < run.size->minimum() || points > run.size->maximum()) return false;
  run.size->setValue(points);
  run.bold->setChecked(bold);
  run.italic->setChecked(italic);
  return true;
}

bool FontDialogPress(int button) {
  if (g_runningFont == nullptr || (button != kIdOk && button != kIdCancel)) return false;
  auto* buttons = g_runningFont->dialog->findChild<QDialogButtonBox*>();
  if (buttons == nullptr) return false;
  // The click runs the OK handler before it returns, so true means the button was pressed, not
  // that the dialog closed.
  buttons->button(button == kIdOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  return true;
}

}  // namespace norvane
