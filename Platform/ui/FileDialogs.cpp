/*
 * Runs Qt's non-native file dialog behind a common-dialog record, either as a modal window or
 * filling a property sheet's page. Both ways set the widget up with configure, tell the caller's
 * hook about changes through notifyHook, and copy the choice back with writeResult. A modal run
 * keeps its state on the stack and publishes it in g_running, which the button and choice helpers
 * use; an embedded one keeps it in a shared Embedded found again through the page. There OK is
 * split in two: the dialog asks the sheet, and the sheet calls back through
 * AcceptEmbeddedFileDialog.
 */
#include "Platform/ui/FileDialogs.h"

#include <unicode/ucnv.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/KnownFolders.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kFileDialogClass = "NqFileDialog";
constexpr const char* kHookClass = "NqFileDialogHook";

// Cleared when a modal dialog or the folder browser starts, so a value from an earlier call is not
// taken for the latest one's.
uint32_t g_lastError = 0;

// What one running dialog needs beside Qt's dialog.
struct Running {
  // For an embedded dialog this is the page, so a hook that asks GetFileDialogPath with it is
  // served through embeddedIn.
  WindowHandle dialog = 0;
  WindowHandle hookWindow = 0;  // the Explorer-style child, or the dialog itself
  OfnHookProc hook = nullptr;
  bool explorer = false;
  // Untyped because the same struct serves the char16_t and the char record; it is only handed on
  // to the hook.
  void* record = nullptr;
  QPushButton* help = nullptr;
};
// The innermost modal dialog, null when none runs. It points into the stack frame of the call
// running it, which must put the previous value back before it returns. Embedded dialogs are not
// entered here.
Running* g_running = nullptr;

// Returns 0, which lets the dialog go on, when there is no hook or it is an old-style one. The
// notification lives on this stack frame; that is enough because SendMessage returns only after
// hookWindowProc has passed it to the hook.
uintptr_t notifyHook(const Running& run, uint32_t code) {
  if (run.hook == nullptr || !run.explorer) return 0;
  OfNotify notify;
  notify.header.from = run.dialog;
  notify.header.code = code;
  notify.record = run.record;
  return static_cast<uintptr_t>(
      SendMessage(run.hookWindow, kMsgNotify, 0, reinterpret_cast<LParam>(&notify)));
}

// A dialog that fills a property sheet's page.
struct Embedded {
  WindowHandle page = 0;
  OpenFileNameW* record = nullptr;
  QStringList filters;
  Running run;
  // Tells accept() that the sheet is asking. Without it accept() would press the sheet's OK again
  // instead of taking the choice.
  bool applying = false;  // the sheet's OK asked for the choice
  // Set by done() and read by AcceptEmbeddedFileDialog. It stays false when the hook refuses or
  // when Qt only enters a typed folder.
  bool taken = false;     // the dialog would have ended with OK
};

// Posted rather than sent, so the key or click handler inside the dialog returns before the sheet
// acts on the button.
void pressSheetButton(const Embedded& embedded, WParam button) {
  const WindowHandle sheet = GetParent(embedded.page);
  if (sheet != 0) PostLocalMessage(sheet, kPsmPressButton, button, 0);
}

// Qt's dialog, asking the hook before it ends with OK.
class FileDialogWidget final : public QFileDialog {
 public:
  explicit FileDialogWidget(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    // It runs in Qt's own loop, where no message would be dispatched.
    setProperty(ui_internal::kQtInputProperty, true);
  }
  void setEmbedded(Embedded* embedded) { embedded_ = embedded; }
  Embedded* embedded() const { return embedded_; }

  // The hook is asked before Qt looks at the choice, and a nonzero answer leaves the dialog open.
  // Qt's accept() may still decide not to end, for example when the typed name is a folder, so
  // only done() shows that the choice was taken.
  void accept() override {
    // In a sheet, every way to OK goes through the sheet's own OK.
    if (embedded_ != nullptr && !embedded_->applying) {
      pressSheetButton(*embedded_, kPsbtnOk);
      return;
    }
    Running* run = embedded_ != nullptr ? &embedded_->run : g_running;
    if (run != nullptr && notifyHook(*run, kCdnFileOk) != 0) return;
    QFileDialog::accept();
  }
  // The name box's completion list is a window of its own: it goes with
  // the dialog, not after it.
  void done(int result) override {
    for (QCompleter* completer : findChildren<QCompleter*>()) {
      if (completer->popup() != nullptr) completer->popup()->hide();
    }
    // Qt's done() would hide the dialog and leave the page blank, so an embedded dialog only
    // records the result.
    if (embedded_ != nullptr) {
      // The page stays; the sheet ends.
      if (result == QDialog::Accepted) embedded_->taken = true;
      return;
    }
    QFileDialog::done(result);
  }

 protected:
  // An embedded dialog has its own buttons hidden, so plain Enter and Escape are turned into the
  // sheet's OK and Cancel. Accepting the event keeps it from travelling on to the parent widgets
  // as well.
  void keyPressEvent(QKeyEvent* event) override {
    if (embedded_ != nullptr && event->modifiers() == Qt::NoModifier) {
      const int key = event->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        pressSheetButton(*embedded_, key == Qt::Key_Escape ? kPsbtnCancel : kPsbtnOk);
        event->accept();
        return;
      }
    }
    QFileDialog::keyPressEvent(event);
  }

 private:
  Embedded* embedded_ = nullptr;
};

// Keeps an embedded dialog the size of its page.
class PageFitter final : public QObject {
 public:
  // The page is the parent, so the fitter is deleted along with it and needs no other owner.
  PageFitter(QWidget* page, QWidget* dialog) : QObject(page), dialog_(dialog) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && dialog_ != nullptr) {
      dialog_->setGeometry(static_cast<QWidget*>(watched)->rect());
    }
    // False lets the page still handle its own resize.
    return false;
  }

 private:
  // Turns null by itself when the dialog is destroyed before the page.
  QPointer<QWidget> dialog_;
};

// The search goes through all descendants, so the stored page must match too: that skips modal
// dialogs, which have no Embedded, and dialogs embedded in a page nested further down. Returns
// null when the page has none.
FileDialogWidget* embeddedIn(WindowHandle page) {
  QWidget* widget = WidgetOfWindow(page);
  if (widget == nullptr) return nullptr;
  for (FileDialogWidget* dialog : widget->findChildren<FileDialogWidget*>()) {
    if (dialog->embedded() != nullptr && dialog->embedded()->page == page) return dialog;
  }
  return nullptr;
}

// The hook window passes everything to the hook procedure in its slot 0.
LResult hookWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // The slot is filled only after CreateWindowEx has returned, so messages that arrive during
  // creation have to do without the hook.
  auto hook = reinterpret_cast<OfnHookProc>(GetWindowData(window, 0));
  if (hook != nullptr) {
    // A nonzero result means the hook has handled the message and becomes the answer; this is how
    // a refusal of kCdnFileOk gets back to notifyHook. Zero leaves the message to the default
    // procedure.
    const uintptr_t handled = hook(window, message, wParam, lParam);
    if (handled != 0) return static_cast<LResult>(handled);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

LResult dialogWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

void registerClasses() {
  // The static's initializer runs once, so every entry point can call this freely. The widget
  // factory is what makes CreateWindowEx produce a FileDialogWidget for this class, which the
  // casts after it depend on.
  static const bool registered = [] {
    RegisterClassOnce(WindowClass{kFileDialogClass, dialogWindowProc, 1});
    RegisterClassOnce(WindowClass{kHookClass, hookWindowProc, 1});
    ui_internal::RegisterWidgetFactory(
        kFileDialogClass, [](ui_internal::UiWindowRecord&, const CreateInfo&, QWidget* parent) {
          return new FileDialogWidget(parent);
        });
    return true;
  }();
  (void)registered;
}

// Text conversions of the two forms.
std::u16string textOf(const char16_t* text) { return text == nullptr ? u"" : std::u16string(text); }
// The forms without a length need a NUL-terminated text and read null as empty. Those with a
// length take exactly that many units, for buffers that may have no NUL.
std::u16string textOf(const char* text) { return text == nullptr ? u"" : Windows1252ToUtf16(text); }
std::u16string textOf(const char16_t* text, size_t length) { return std::u16string(text, length); }
std::u16string textOf(const char* text, size_t length) {
  return Windows1252ToUtf16(std::string_view(text, length));
}

// The unnamed pointer only selects the overload by character type; its value is not used, and
// copyOut passes null.
std::u16string unitsFor(std::u16string_view text, char16_t*) { return std::u16string(text); }
std::string unitsFor(std::u16string_view text, char*) { return Utf16ToWindows1252(text); }

// The filters as Qt's name filters; a pair list is read up to its empty
// description (at most 256 pairs).
template <typename Char>
QStringList nameFilters(const Char* filter) {
  // Each turn reads one description and one pattern list, stepping over their NULs. "Text",
  // "*.txt;*.log" and the closing empty text give one entry, "Text (*.txt *.log)": the position
  // moves by 5, then by 12, and finds the empty description. A null filter gives an empty list.
  QStringList names;
  if (filter == nullptr) return names;
  const Char* at = filter;
  for (int pair = 0; pair < 256 && *at != 0; ++pair) {
    const std::u16string description = textOf(at);
    at += std::char_traits<Char>::length(at) + 1;
    std::u16string patterns = textOf(at);
    at += std::char_traits<Char>::length(at) + 1;
    // Qt takes the patterns from the parentheses, separated by spaces, not semicolons.
    std::replace(patterns.begin(), patterns.end(), u';', u' ');
    names << QString::fromStdU16String(description) + " (" + QString::fromStdU16String(patterns) +
                 ")";
  }
  return names;
}

// Where a dialog given no folder starts: the working folder when it holds a
// file the filters show (or there are no filters), else the user's
// documents folder, rather than wherever the program happened to start.
template <typename Char>
QString startFolder(const Char* filter) {
  // The same walk as in nameFilters, but the descriptions are skipped and the patterns of all
  // pairs are gathered in one list.
  QStringList patterns;
  const Char* at = filter;
  for (int pair = 0; at != nullptr && pair < 256 && *at != 0; ++pair) {
    at += std::char_traits<Char>::length(at) + 1;
    const QString list = QString::fromStdU16String(textOf(at));
    at += std::char_traits<Char>::length(at) + 1;
    patterns << list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  }
  // A list written "*.a; *.b" splits into a second pattern with a leading space, which would match
  // no ordinary name.
  for (QString& pattern : patterns) pattern = pattern.trimmed();
  const QDir here = QDir::current();
  if (patterns.isEmpty() ||
      !here.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System).isEmpty()) {
    return here.absolutePath();
  }
  const QString documents = QString::fromStdString(platform::DocumentsFolder());
  // Without a usable documents folder the working folder is still the answer, so the dialog always
  // gets some place to start.
  return !documents.isEmpty() && QDir(documents).exists() ? documents : here.absolutePath();
}

// Writes text and its NUL (and a second NUL for a list) into buffer of max
// units; false when it does not fit (the needed size goes into the first
// unit, as callers that retry with a bigger buffer read it).
template <typename Char>
bool copyOut(const std::u16string& text, Char* buffer, uint32_t max, bool list) {
  using Units = std::basic_string<Char>;
  // Converted first, because max counts units of the caller's character type. NULs inside the text
  // are kept, as the multi-selection list relies on them.
  const Units units = unitsFor(text, static_cast<Char*>(nullptr));
  // "a.txt" needs 6 units as a single text and 7 as a list.
  const size_t needed = units.size() + (list ? 2 : 1);
  if (buffer == nullptr || needed > max) {
    if (buffer != nullptr && max >= 1)
      buffer[0] = static_cast<Char>(std::min<size_t>(needed, 0xFFFF));
    return false;
  }
  std::copy(units.begin(), units.end(), buffer);
  buffer[units.size()] = 0;
  // The second NUL is the empty text that ends a list such as folder, name, name.
  if (list) buffer[units.size() + 1] = 0;
  return true;
}

// Shared by the modal and the embedded dialog. It only reads the record, so a cancelled dialog has
// changed none of its fields through this step. When saving, the multiple-selection flag has no
// effect, since the save case is tested first.
template <typename Char>
void configure(FileDialogWidget* dialog, OpenFileNameOf<Char>* record, bool save,
               const QStringList& filters) {
  const uint32_t flags = record->flags;
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    dialog->setFileMode(QFileDialog::AnyFile);
  } else if (flags & kOfnAllowMultiSelect) {
    dialog->setFileMode(QFileDialog::ExistingFiles);
  } else {
    dialog->setFileMode((flags & kOfnFileMustExist) ? QFileDialog::ExistingFile
                                                    : QFileDialog::AnyFile);
  }
  if (save && !(flags & kOfnOverwritePrompt)) dialog->setOption(QFileDialog::DontConfirmOverwrite);
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
    // The index is 1-based and 0 stands for the first filter. An index past the end, such as 3
    // with two filters, selects nothing and leaves Qt's own default.
    const uint32_t index = record->filterIndex == 0 ? 1 : record->filterIndex;
    if (index <= static_cast<uint32_t>(filters.size()))
      dialog->selectNameFilter(filters[index - 1]);
  }
  const std::u16string folder = textOf(record->initialDir);
  dialog->setDirectory(folder.empty() ? startFolder(record->filter)
                                      : QString::fromStdU16String(folder));
  const std::u16string title = textOf(record->title);
  if (!title.empty()) dialog->setWindowTitle(QString::fromStdU16String(title));
  const std::u16string extension = textOf(record->defExt);
  if (!extension.empty()) dialog->setDefaultSuffix(QString::fromStdU16String(extension));
  if (record->file != nullptr && record->maxFile > 0) {
    // The scan stops at maxFile, so an initial name that fills its buffer without a NUL is not
    // read beyond it. The file is selected after the folder is set, because changing the folder
    // would drop the selection.
    size_t length = 0;
    while (length < record->maxFile && record->file[length] != 0) ++length;
    if (length > 0) dialog->selectFile(QString::fromStdU16String(textOf(record->file, length)));
  }
}

// The click handler keeps the run pointer, so the caller must disconnect it before run goes out of
// scope. An Explorer-style hook gets kCdnHelp through its window; an old-style one is called
// directly with kMsgCommand.
QPushButton* addHelpButton(FileDialogWidget* dialog, Running* run) {
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  QPushButton* help = nullptr;
  if (buttons != nullptr) {
    help = buttons->addButton(QDialogButtonBox::Help);
  } else {
    help = new QPushButton(QStringLiteral("&Help"), dialog);
  }
  help->setText(QStringLiteral("&Help"));
  QObject::connect(help, &QPushButton::clicked, [run] {
    if (run->hook == nullptr) return;
    if (run->explorer) {
      notifyHook(*run, kCdnHelp);
    } else {
      run->hook(run->hookWindow, kMsgCommand, MakeWParam(kPshHelp, 0), 0);
    }
  });
  return help;
}

// The chosen files into the record: one path, or with multiple selection
// the folder followed by the names.
template <typename Char>
bool writeResult(FileDialogWidget* dialog, OpenFileNameOf<Char>* record,
                 const QStringList& filters) {
  // Must run while the dialog still exists, since the selection is read from the widget.
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return false;
  // Gives -1 when no filters were set, and then the caller's filterIndex stays as it was.
  const int filter = filters.indexOf(dialog->selectedNameFilter());
  if (filter >= 0) record->filterIndex = static_cast<uint32_t>(filter + 1);
  // A single file chosen with multiple selection allowed is still written as one plain path, not
  // as a list.
  const bool many = (record->flags & kOfnAllowMultiSelect) && chosen.size() > 1;
  std::u16string out;
  QFileInfo first(chosen.front());
  if (many) {
    out = first.absolutePath().toStdU16String();
    for (const QString& path : chosen) {
      out.push_back(u'\0');
      out += QFileInfo(path).fileName().toStdU16String();
    }
  } else {
    out = first.absoluteFilePath().toStdU16String();
  }
  if (!copyOut(out, record->file, record->maxFile, many)) {
    g_lastError = kFnErrBufferTooSmall;
    return false;
  }
  // For "/tmp/a.qvd" the last slash is at 4, so the name starts at 5; the dot at 6 puts the
  // extension at 7. With several files the folder ends at the first NUL, so the offset is that of
  // the first name, and no extension is reported. A dot before the name, as in "/a.b/c", belongs
  // to a folder and gives 0.
  const std::u16string path = first.absoluteFilePath().toStdU16String();
  const size_t slash = many ? out.find(u'\0') : path.rfind(u'/');
  const size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
  const size_t dot = many ? std::u16string::npos : path.rfind(u'.');
  record->fileOffset = static_cast<uint16_t>(std::min<size_t>(nameAt, 0xFFFF));
  record->fileExtension = dot == std::u16string::npos || dot < nameAt
                              ? 0
                              : static_cast<uint16_t>(std::min<size_t>(dot + 1, 0xFFFF));
  // A title that does not fit does not fail the call, as the full path has already been written.
  if (record->fileTitle != nullptr && record->maxFileTitle > 0) {
    copyOut(first.fileName().toStdU16String(), record->fileTitle, record->maxFileTitle, false);
  }
  const std::u16string extension = textOf(record->defExt);
  const std::u16string chosenExtension =
      record->fileExtension == 0 ? u"" : path.substr(record->fileExtension);
  // Letter case does not count, so "QVD" matches "qvd". A name without an extension differs from
  // any default one, and without a default extension the flag is cleared.
  if (!extension.empty() &&
      QString::fromStdU16String(chosenExtension)
              .compare(QString::fromStdU16String(extension), Qt::CaseInsensitive) != 0) {
    record->flags |= kOfnExtensionDifferent;
  } else {
    record->flags &= ~kOfnExtensionDifferent;
  }
  return true;
}

// The modal run: check the record, create the window, configure it, wire up the hook, execute,
// write the result, then undo the wiring. Both record sizes are accepted; any other stops with
// kCdErrStructSize before a window is made. True means that a choice was accepted and also fitted
// into the caller's buffer.
template <typename Char>
bool runFileDialog(OpenFileNameOf<Char>* record, bool save) {
  g_lastError = 0;
  if (record == nullptr ||
      (record->structSize != kOpenFileNameSize && record->structSize != kOpenFileNameSizeOld)) {
    g_lastError = kCdErrStructSize;
    return false;
  }
  registerClasses();
  const WindowHandle window =
      CreateWindowEx(0, kFileDialogClass, "", kWsPopup | kWsCaption, kCwUseDefault, 0,
                     kCwUseDefault, 0, record->owner, 0, nullptr);
  auto* dialog = dynamic_cast<FileDialogWidget*>(WidgetOfWindow(window));
  if (dialog == nullptr) {
    DestroyWindow(window);
    return false;
  }
  const QStringList filters = nameFilters(record->filter);
  configure(dialog, record, save, filters);

  Running run;
  run.dialog = window;
  run.record = record;
  run.explorer = (record->flags & kOfnExplorer) != 0;
  if ((record->flags & kOfnEnableHook) && record->hook != nullptr) {
    run.hook = record->hook;
    // An old-style hook is given the dialog itself. An Explorer-style one gets an empty child
    // window, whose slot must hold the hook before the first notification is sent.
    run.hookWindow = window;
    if (run.explorer) {
      run.hookWindow = CreateWindowEx(0, kHookClass, "", kWsChild, 0, 0, 0, 0, window, 0, nullptr);
      SetWindowData(run.hookWindow, 0, reinterpret_cast<intptr_t>(record->hook));
    }
  }
  if (record->flags & kOfnShowHelp) run.help = addHelpButton(dialog, &run);
  // A hook may open another file dialog while this one runs, so the outer state is kept and put
  // back afterwards.
  Running* outer = g_running;
  g_running = &run;
  // The handlers refer to run on this stack frame, so the connections are kept to be cut before it
  // ends.
  const QMetaObject::Connection connections[] = {
      QObject::connect(dialog, &QFileDialog::currentChanged,
                       [&run] { notifyHook(run, kCdnSelChange); }),
      QObject::connect(dialog, &QFileDialog::directoryEntered,
                       [&run] { notifyHook(run, kCdnFolderChange); }),
      QObject::connect(dialog, &QFileDialog::filterSelected,
                       [&run] { notifyHook(run, kCdnTypeChange); })};
  // The hook is called directly for kMsgInitDialog, whatever its style. This comes after the
  // handlers are connected, so changes it makes to the dialog are already notified, and before the
  // dialog runs, so its setup is in place by then.
  if (run.hook != nullptr) {
    run.hook(run.hookWindow, kMsgInitDialog, 0, reinterpret_cast<LParam>(record));
    notifyHook(run, kCdnInitDone);
  }
  const bool accepted = ui_internal::ExecQtDialog(*dialog) == QDialog::Accepted;
  // A cancel skips writeResult altogether and leaves the record's output fields alone.
  const bool written = accepted && writeResult(dialog, record, filters);
  for (const QMetaObject::Connection& connection : connections) QObject::disconnect(connection);
  if (run.help != nullptr) QObject::disconnect(run.help, nullptr, nullptr, nullptr);
  g_running = outer;
  DestroyWindow(window);
  return written;
}

}  // namespace

bool GetOpenFileName(OpenFileNameW* record) { return runFileDialog(record, false); }
bool GetSaveFileName(OpenFileNameW* record) { return runFileDialog(record, true); }
bool GetOpenFileNameA(OpenFileNameA* record) { return runFileDialog(record, false); }
bool GetSaveFileNameA(OpenFileNameA* record) { return runFileDialog(record, true); }
uint32_t CommDlgExtendedError() { return g_lastError; }

// Uses the same window class, but run has no hook, so accept() goes straight on to Qt. It is
// entered in g_running all the same, so that RunningFileDialog and FileDialogPress can find it.
bool BrowseForFolder(WindowHandle owner, const std::u16string& title, std::u16string* folder) {
  g_lastError = 0;
  if (folder == nullptr) return false;
  registerClasses();
  const WindowHandle window = CreateWindowEx(0, kFileDialogClass, "", kWsPopup | kWsCaption,
                                             kCwUseDefault, 0, kCwUseDefault, 0, owner, 0, nullptr);
  auto* dialog = dynamic_cast<FileDialogWidget*>(WidgetOfWindow(window));
  if (dialog == nullptr) {
    DestroyWindow(window);
    return false;
  }
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  if (!folder->empty()) dialog->setDirectory(QString::fromStdU16String(*folder));
  if (!title.empty()) dialog->setWindowTitle(QString::fromStdU16String(title));
  Running run;
  run.dialog = window;
  Running* outer = g_running;
  g_running = &run;
  const bool accepted = dialog->exec() == QDialog::Accepted;
  // The choice is copied out before DestroyWindow takes the widget away; after a cancel the list
  // is empty and folder is not touched.
  const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
  g_running = outer;
  DestroyWindow(window);
  if (chosen.isEmpty()) return false;
  *folder = QFileInfo(chosen.front()).absoluteFilePath().toStdU16String();
  return true;
}

std::u16string GetFileDialogPath(WindowHandle dialog) {
  const std::vector<std::u16string> paths = GetFileDialogPaths(dialog);
  return paths.empty() ? std::u16string() : paths.front();
}

// The handle may be a modal dialog's own window or the page of an embedded one. A page's widget is
// no FileDialogWidget, so the cast fails and embeddedIn looks inside it.
std::vector<std::u16string> GetFileDialogPaths(WindowHandle dialog) {
  auto* widget = dynamic_cast<FileDialogWidget*>(WidgetOfWindow(dialog));
  if (widget == nullptr) widget = embeddedIn(dialog);
  std::vector<std::u16string> paths;
  if (widget == nullptr) return paths;
  for (const QString& path : widget->selectedFiles()) {
    paths.push_back(QFileInfo(path).absoluteFilePath().toStdU16String());
  }
  return paths;
}

bool EmbedFileDialog(WindowHandle page, OpenFileNameW* record, bool save) {
  QWidget* pageWidget = WidgetOfWindow(page);
  // A page holds at most one dialog, because embeddedIn returns the first match.
  if (pageWidget == nullptr || record == nullptr || embeddedIn(page) != nullptr) return false;
  registerClasses();
  // The page's widget is the parent and so owns the dialog; nothing here deletes it.
  auto* dialog = new FileDialogWidget(pageWidget);
  // Drops the dialog window type, so that it sits inside the page instead of opening as a window
  // of its own.
  dialog->setWindowFlags(Qt::Widget);
  auto embedded = std::make_shared<Embedded>();
  embedded->page = page;
  embedded->record = record;
  embedded->filters = nameFilters(record->filter);
  configure(dialog, record, save, embedded->filters);
  // The sheet's buttons take their place, through pressSheetButton and AcceptEmbeddedFileDialog.
  if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) buttons->hide();
  Running& run = embedded->run;
  run.dialog = page;
  run.record = record;
  run.explorer = (record->flags & kOfnExplorer) != 0;
  if ((record->flags & kOfnEnableHook) && record->hook != nullptr) {
    run.hook = record->hook;
    run.hookWindow = page;
    if (run.explorer) {
      run.hookWindow = CreateWindowEx(0, kHookClass, "", kWsChild, 0, 0, 0, 0, page, 0, nullptr);
      SetWindowData(run.hookWindow, 0, reinterpret_cast<intptr_t>(record->hook));
    }
  }
  dialog->setEmbedded(embedded.get());
  // The state lives as long as the dialog.
  QObject::connect(dialog, &QObject::destroyed, [embedded] { embedded->run.hook = nullptr; });
  // A plain pointer is enough for these handlers: their connections end with the dialog, and the
  // shared copy held above keeps the state until then.
  Embedded* state = embedded.get();
  QObject::connect(dialog, &QFileDialog::currentChanged,
                   [state] { notifyHook(state->run, kCdnSelChange); });
  QObject::connect(dialog, &QFileDialog::directoryEntered,
                   [state] { notifyHook(state->run, kCdnFolderChange); });
  QObject::connect(dialog, &QFileDialog::filterSelected,
                   [state] { notifyHook(state->run, kCdnTypeChange); });
  pageWidget->installEventFilter(new PageFitter(pageWidget, dialog));
  // The fitter reacts only to later resizes, so the first size is set by hand.
  dialog->setGeometry(pageWidget->rect());
  dialog->show();
  if (run.hook != nullptr) {
    run.hook(run.hookWindow, kMsgInitDialog, 0, reinterpret_cast<LParam>(record));
    notifyHook(run, kCdnInitDone);
  }
  return true;
}

bool FocusEmbeddedFileDialog(WindowHandle page) {
  FileDialogWidget* dialog = embeddedIn(page);
  if (dialog == nullptr) return false;
  // The object name Qt gives the name box inside its own dialog. If it is not found, the dialog
  // itself takes the focus.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QWidget* target = name != nullptr ? static_cast<QWidget*>(name) : dialog;
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

// Runs the dialog's accept() with applying set, so it goes on to the hook and Qt rather than back
// to the sheet. All of it happens within the call: done() sets taken if the choice stands, and
// only then is the record written. False tells the sheet to stay open, also when the path did not
// fit the record's buffer.
bool AcceptEmbeddedFileDialog(WindowHandle page) {
  FileDialogWidget* dialog = embeddedIn(page);
  if (dialog == nullptr) return false;
  Embedded* embedded = dialog->embedded();
  embedded->applying = true;
  embedded->taken = false;
  dialog->accept();
  embedded->applying = false;
  return embedded->taken && writeResult(dialog, embedded->record, embedded->filters);
}

WindowHandle RunningFileDialog() { return g_running == nullptr ? 0 : g_running->dialog; }

// True means the button was pressed, not that the dialog ended: the hook or Qt may still keep it
// open after kIdOk.
bool FileDialogPress(int button) {
  if (g_running == nullptr) return false;
  auto* dialog = dynamic_cast<FileDialogWidget*>(WidgetOfWindow(g_running->dialog));
  if (dialog == nullptr) return false;
  switch (button) {
    case kIdOk:
      dialog->accept();
      return true;
    case kIdCancel:
      dialog->reject();
      return true;
    case kPshHelp:
      if (g_running->help == nullptr) return false;
      g_running->help->click();
      return true;
    default:
      return false;
  }
}

bool FileDialogAddPanel(WindowHandle dialog, WindowHandle panel) {
  auto* widget = dynamic_cast<FileDialogWidget*>(WidgetOfWindow(dialog));
  QWidget* added = WidgetOfWindow(panel);
  auto* grid = widget != nullptr ? qobject_cast<QGridLayout*>(widget->layout()) : nullptr;
  if (grid == nullptr || added == nullptr) return false;
  // The panel's present size becomes its minimum, so the layout cannot squeeze it.
  added->setMinimumSize(added->size());
  // Rows count from 0, so rowCount is the first free row; with 4 rows the panel goes into row 4,
  // across all columns.
  grid->addWidget(added, grid->rowCount(), 0, 1, grid->columnCount());
  added->show();
  return true;
}

// Only fills in the choice; pressing kIdOk is a separate step. The folder comes from the first
// path, and of the others just the file names are used.
bool FileDialogChoose(const std::vector<std::u16string>& paths) {
  if (g_running == nullptr || paths.empty()) return false;
  auto* dialog = dynamic_cast<FileDialogWidget*>(WidgetOfWindow(g_running->dialog));
  if (dialog == nullptr) return false;
  const QFileInfo first(QString::fromStdU16String(paths.front()));
  dialog->setDirectory(first.absolutePath());
  if (paths.size() == 1) {
    dialog->selectFile(first.fileName());
    return true;
  }
  // Several names are typed into the name box in quotes, which keep a name with spaces in one
  // piece. For /tmp/a.qvd and /tmp/b.qvd the folder is /tmp and the text is "a.qvd" "b.qvd".
  QStringList quoted;
  for (const std::u16string& path : paths) {
    quoted << QLatin1Char('"') + QFileInfo(QString::fromStdU16String(path)).fileName() +
                  QLatin1Char('"');
  }
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (edit == nullptr) return false;
  edit->setText(quoted.join(QLatin1Char(' ')));
  return true;
}

}  // namespace norvane
