/*
 * Saves a field's pictures as BMP, GIF or JPEG files, one or a numbered series. WriteImagesToFiles
 * runs the Save dialog, whose hook adds a panel for choosing which pictures to save. The panel and
 * the hook pass the choice through the shared g_which, which is filled before the dialog opens and
 * read after it closes. WriteFieldImages then works out the first name with FirstNumberedName, and
 * for each picture sets the extension, writes the file and moves the number on. Positions are
 * 1-based in the panel and 0-based when writing.
 */
#include "Client/Program/Source/pictures/commands/FieldImageWriting.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/ImageRunProgress.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

constexpr const char* kWriteImageKey = "Write Image";
constexpr const char16_t* kWriteImageKeyW = u"Write Image";
constexpr std::uint32_t kBitmapFilter = 6293;
constexpr std::uint32_t kJpegFilter = 26303;
constexpr std::uint32_t kGifFilter = 26305;
constexpr std::uint32_t kExistingDatabaseFileText = 6160;
constexpr std::size_t kSaveNameUnits = 254;
constexpr std::uint32_t kSavingImagesText = 485;

// Where the name's extension begins (its dot), or its end.
std::size_t ExtensionAt(const std::string& name) {
  // A dot before the last slash belongs to a folder: "/a.b/scan" has no extension, so the result
  // is the length of the name.
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name.size();
  return dot;
}

std::string ExtensionOf(const std::string& name) {
  const std::size_t at = ExtensionAt(name);
  return at < name.size() ? name.substr(at + 1) : std::string();
}

bool IsExtension(const std::string& name, const char* extension) {
  return EqualsIgnoringAsciiCase(ExtensionOf(name), extension);
}

// The name with its extension replaced (or added).
std::string WithExtension(const std::string& name, const char* extension) {
  return name.substr(0, ExtensionAt(name)) + "." + extension;
}

// Gives 1 for 0 to 9 and 2 for 10 to 99.
int DecimalDigits(int value) {
  int digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

// The whole text must be digits, or the result is -1, which no real number can be. Leading zeros
// are fine: "05" gives 5.
int NumberOf(const std::string& text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The number a box holds; 0 for anything else.
int BoxNumber(const std::u16string& text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  std::int64_t value = 0;
  std::size_t digits = 0;
  // Stops after nine digits, so the value fits an int whatever is typed. What follows the digits
  // is ignored: " 12abc" gives 12.
  while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && digits < 9) {
    value = value * 10 + (text[at] - u'0');
    ++at, ++digits;
  }
  return digits == 0 ? 0 : static_cast<int>(value);
}

// The filter parts, '|' separated, as the dialog takes them.
std::u16string DialogFilter(bool photographic) {
  char16_t bitmaps[128] = {};
  char16_t compressed[128] = {};
  LoadInstalledUiStringW(kBitmapFilter, bitmaps, 128);
  LoadInstalledUiStringW(photographic ? kJpegFilter : kGifFilter, compressed, 128);
  std::u16string filter = std::u16string(bitmaps) + compressed;
  // The dialog expects its filter as strings each ended by a null, with one more null after the
  // last. The closing bar added here becomes the end of the last string, and the null pushed below
  // ends the list.
  if (!filter.empty() && filter.back() != u'|') filter += u'|';
  for (char16_t& c : filter) {
    if (c == u'|') c = 0;
  }
  filter.push_back(0);
  return filter;
}

// Just files that exist count, so a new name with one of these extensions is accepted. An error
// while looking also counts as not existing.
bool IsDatabaseFileName(const std::string& name) {
  if (!IsExtension(name, "fil") && !IsExtension(name, "fmt") && !IsExtension(name, "frm")) {
    return false;
  }
  std::error_code error;
  return std::filesystem::exists(name, error);
}

void ShowNotWritten(WindowHandle owner, const std::string& name) {
  const std::u16string wide = Utf8ToUtf16(name);
  MessageBoxResW(owner, kImageNotWrittenText, kSaveImageTitle, kMbIconHand | kMbTaskModal,
                 wide.c_str());
}

// The panel's choice: all pictures, a range, or the selection.
constexpr int kWriteAll = 0;
constexpr int kWriteRange = 1;
constexpr int kWriteSelection = 2;
constexpr int kAllRadio = 108;
constexpr int kRangeRadio = 1058;
constexpr int kSelectionRadio = 1057;
constexpr int kFromBox = 109;
constexpr int kToBox = 1153;

// What the dialog's hook and panel share: one Save dialog at a time.
struct WhichImages {
  // The range in first and last is 1-based and includes both ends. A panel of 0 means that no
  // panel is open, and the range then stays as it was set before the dialog.
  int n = 0;
  int selected = 0;
  int mode = kWriteRange;
  int first = 1;
  int last = 1;
  WindowHandle panel = 0;
};
WhichImages g_which;

bool Checked(WindowHandle panel, int id) {
  return SendMessage(GetDlgItem(panel, id), kBmGetCheck, 0, 0) != 0;
}

std::u16string Counted(WindowHandle panel, int id, int count) {
  const std::u16string format = GetDlgItemText(panel, id);
  // The count is put in by hand instead of using the label as a print format, so a label without
  // %d comes back unchanged. "All (%d)" with 12 becomes "All (12)".
  const std::size_t at = format.find(u"%d");
  if (at == std::u16string::npos) return format;
  const std::string number = std::to_string(count);
  return format.substr(0, at) + std::u16string(number.begin(), number.end()) +
         format.substr(at + 2);
}

// Fills the panel from g_which when it opens. It stores nothing when the user changes a control;
// TakePanelChoice reads the controls at OK.
class WhichImagesPanel final : public DialogObject {
 public:
  intptr_t dialogProc(WindowHandle panel, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      // The hook finds the controls through this handle when OK is pressed.
      g_which.panel = panel;
      SetDlgItemText(panel, kAllRadio, Counted(panel, kAllRadio, g_which.n));
      SetDlgItemText(panel, kSelectionRadio, Counted(panel, kSelectionRadio, g_which.selected));
      const int chosen = g_which.mode == kWriteAll         ? kAllRadio
                         : g_which.mode == kWriteSelection ? kSelectionRadio
                                                           : kRangeRadio;
      SendMessage(GetDlgItem(panel, chosen), kBmSetCheck, 1, 0);
      const std::string from = std::to_string(g_which.first);
      const std::string to = std::to_string(g_which.last);
      SetDlgItemText(panel, kFromBox, std::u16string(from.begin(), from.end()));
      SetDlgItemText(panel, kToBox, std::u16string(to.begin(), to.end()));
      // One picture has no range to choose, nothing selected no selection.
      for (int id : {kRangeRadio, kFromBox, kToBox}) {
        EnableWindow(GetDlgItem(panel, id), g_which.n > 1);
      }
      EnableWindow(GetDlgItem(panel, kSelectionRadio), g_which.selected > 0);
      return 1;
    }
    return DialogObject::dialogProc(panel, message, wParam, lParam);
  }
};

// Reads the panel at OK: false (the dialog stays) after the message that
// refuses the range.
bool TakePanelChoice(WindowHandle owner) {
  const WindowHandle panel = g_which.panel;
  if (panel == 0) return true;
  // All and the selection leave first and last as they are, since they need no range.
  if (Checked(panel, kAllRadio)) {
    g_which.mode = kWriteAll;
    return true;
  }
  if (Checked(panel, kSelectionRadio)) {
    g_which.mode = kWriteSelection;
    return true;
  }
  g_which.mode = kWriteRange;
  const std::uint32_t refusal =
      CheckImageRange(GetDlgItemText(panel, kFromBox), GetDlgItemText(panel, kToBox), g_which.n,
                      &g_which.first, &g_which.last);
  if (refusal == 0) return true;
  MessageBoxRes(owner, refusal, kSaveImageTitle, kMbIconExclamation | kMbTaskModal, g_which.n);
  return false;
}

uintptr_t WriteImagesHook(WindowHandle hook, std::uint32_t message, WParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    // Static because the panel's window goes on calling this object after the hook has returned.
    static WhichImagesPanel panel;
    // The hook receives a child window of the dialog, so the panel is attached to its parent.
    const WindowHandle dialog = GetParent(hook);
    const WindowHandle made = CreateChildDialogObject(kWhichImagesPanel, dialog, &panel);
    if (made != 0) FileDialogAddPanel(dialog, made);
    return 0;
  }
  if (message != kMsgNotify || lParam == 0) return 0;
  const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
  if (notify->header.code != kCdnFileOk) return 0;
  // A result of 1 refuses the OK and keeps the dialog open for another range.
  return TakePanelChoice(notify->header.from) ? 0 : 1;
}

bool SaveMultipleImages() {
  // Read once and on by default, so a change of the setting takes effect with the next start of
  // the program.
  static const bool on = ReadIniInt("Test", "Save Multiple Images", 1, GetPrivateIniPath()) != 0;
  return on;
}

}  // namespace

WriteImageSettings WriteImageSettings::read() {
  WriteImageSettings settings;
  char text[16] = {};
  GetRegistryString(kWriteImageKey, "Document Format", "", text, sizeof text);
  // A missing or unknown format means bitmap, here and for pictures below.
  settings.documentsAsGif = EqualsIgnoringAsciiCase(text, "GIF");
  GetRegistryString(kWriteImageKey, "Picture Format", "", text, sizeof text);
  settings.picturesAsJpeg =
      EqualsIgnoringAsciiCase(text, "JPG") || EqualsIgnoringAsciiCase(text, "JPEG");
  std::vector<char16_t> folder(PATH_MAX + 1, 0);
  GetRegistryStringW(kWriteImageKeyW, u"Directory", u"", folder.data(),
                     static_cast<std::uint32_t>(folder.size()));
  settings.directory = folder.data();
  return settings;
}

void WriteImageSettings::write() const {
  SetRegistryString(kWriteImageKey, "Document Format", documentsAsGif ? "GIF" : "BMP", nullptr);
  SetRegistryString(kWriteImageKey, "Picture Format", picturesAsJpeg ? "JPEG" : "BMP", nullptr);
  SetRegistryStringW(kWriteImageKeyW, u"Directory", directory.c_str(), nullptr);
}

bool IsPhotographicForWriting(const RIMAGE* picture) {
  return picture != nullptr && picture->isPhotographic();
}

// Keeps the number at the end of the name if the whole series fits into its digits, and otherwise
// adds one that starts at 1. For 12 files "scan05.bmp" stays and runs to 16, while "scan95.bmp"
// would reach 106 and becomes "scan9501.bmp". A single file keeps its name. On false, the caller's
// string is untouched.
bool FirstNumberedName(const std::string& name, int count, std::string* first) {
  std::string out = name;
  if (count >= 2) {
    const std::size_t end = ExtensionAt(name);
    // The last number is at least count - 1, so that many digits are looked at: 10 files starting
    // at 0 need just one.
    const std::size_t k = static_cast<std::size_t>(DecimalDigits(count - 1));
    const int present = end >= k ? NumberOf(name.substr(end - k, k)) : -1;
    int limit = 1;
    for (std::size_t i = 0; i < k; ++i) limit *= 10;
    if (present < 0 || present + (count - 1) >= limit) {
      // An added number starts at 1 and ends at count, so its width comes from count: 10 files
      // start with "01".
      std::string digits(static_cast<std::size_t>(DecimalDigits(count)), '0');
      digits.back() = '1';
      out.insert(end, digits);
    }
  }
  if (out.size() >= PATH_MAX) return false;
  *first = out;
  return true;
}

// Adds one to the digits before the extension, carrying to the left: "scan09.bmp" becomes
// "scan10.bmp". A name without a number stays the same, and "99" would go round to "00", which the
// check in FirstNumberedName rules out within a series.
void NextNumberedName(std::string* name) {
  std::size_t at = ExtensionAt(*name);
  while (at > 0) {
    char& digit = (*name)[at - 1];
    if (digit < '0' || digit > '9') return;
    if (digit != '9') {
      ++digit;
      return;
    }
    digit = '0';
    --at;
  }
}

std::uint32_t CheckImageRange(const std::u16string& fromText, const std::u16string& toText, int n,
                              int* first, int* last) {
  int from = BoxNumber(fromText);
  int to = BoxNumber(toText);
  // The start is checked and raised to 1 before the end is compared with it, so the order matters.
  // With 5 pictures, "2" to "9" gives 2 to 5 and an empty start to "3" gives 1 to 3. "4" to an
  // empty box is refused, as the end then counts as 0.
  if (from > n) return kFromOutOfRangeText;
  if (from < 1) from = 1;
  if (to < from) return kToBelowFromText;
  if (to > n) to = n;
  *first = from;
  *last = to;
  return 0;
}

bool WriteFieldImages(WindowHandle owner, selection::RECHDR* record, int field, int first, int last,
                      const std::string& name) {
  const int count = last - first + 1;
  if (count < 1) return true;
  // The given name decides once between bitmap and compressed files; the kind of each picture then
  // decides between JPEG and GIF.
  const bool compressed =
      IsExtension(name, "gif") || IsExtension(name, "jpg") || IsExtension(name, "jpeg");
  std::string target;
  if (!FirstNumberedName(name, count, &target)) {
    ShowNotWritten(owner, name);
    return false;
  }
  WaitCursorScope wait;
  ImageRunProgress progress(owner, count, 0, kSavingImagesText);
  for (int p = first; p <= last; ++p) {
    // Cancelling is no failure: the files written so far stay and the result is true.
    if (!progress.step(p - first)) return true;
    RIMAGE* picture = fieldobjects::GetFieldImage(record, field, p);
    // A missing picture uses up no number, so the names have no gap.
    if (picture == nullptr) continue;
    if (!compressed) {
      // A fitting extension is left as typed, "BMP" included.
      if (!IsExtension(target, "bmp")) target = WithExtension(target, "bmp");
    } else if (IsPhotographicForWriting(picture)) {
      if (!IsExtension(target, "jpg") && !IsExtension(target, "jpeg")) {
        target = WithExtension(target, "jpg");
      }
    } else if (!IsExtension(target, "gif")) {
      target = WithExtension(target, "gif");
    }
    // A new extension can make the name longer, so its length is checked again here.
    if (target.size() >= PATH_MAX || SaveImageToFile(picture, target.c_str(), compressed) == 0) {
      ShowNotWritten(owner, target);
      return false;
    }
    // Both compressed formats share one row of numbers, for example scan1.jpg, scan2.gif,
    // scan3.jpg.
    NextNumberedName(&target);
  }
  (void)progress.step(count);
  return true;
}

WindowHandle WhichImagesPanelWindow() { return g_which.panel; }

void WriteImagesToFiles(WindowHandle owner, selection::RECHDR* record, int field,
                        std::int32_t position, bool thisOneOnly) {
  RIMAGE* picture = fieldobjects::GetFieldImage(record, field, position);
  if (picture == nullptr) return;
  const int n = fieldobjects::CountFieldObjects(record, field);
  const int at = std::clamp(position, 0, n - 1);
  // Without the image window nothing is selected and no list is shown: the
  // picture at the position is the range first offered.
  (void)thisOneOnly;
  // Set anew for each command, so a range from an earlier one does not come back. With nothing
  // selected, the panel disables its selection button.
  g_which = WhichImages{n, 0, kWriteRange, at + 1, at + 1, 0};
  const bool photographic = IsPhotographicForWriting(picture);
  WriteImageSettings settings = WriteImageSettings::read();
  const bool compressedChosen = photographic ? settings.picturesAsJpeg : settings.documentsAsGif;
  const std::u16string filter = DialogFilter(photographic);
  char16_t title[65] = {};
  LoadInstalledUiStringW(kSaveImageTitle, title, 65);
  std::vector<char16_t> chosen(kSaveNameUnits, 0);
  // The dialog record holds plain pointers, so this copy, the filter, the title and the name
  // buffer must all outlive the loop below.
  const std::u16string folder = settings.directory;
  OpenFileNameW dialog;
  dialog.owner = owner;
  dialog.filter = filter.c_str();
  // The filter lists bitmaps first and the compressed format second.
  dialog.filterIndex = compressedChosen ? 2 : 1;
  dialog.defExt = compressedChosen ? (photographic ? u"jpg" : u"gif") : u"bmp";
  dialog.initialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.title = title;
  dialog.file = chosen.data();
  dialog.maxFile = static_cast<std::uint32_t>(chosen.size());
  dialog.flags =
      kOfnExplorer | kOfnOverwritePrompt | kOfnPathMustExist | kOfnHideReadOnly | kOfnShowHelp;
  if (SaveMultipleImages()) {
    dialog.flags |= kOfnEnableHook;
    dialog.hook = WriteImagesHook;
  }
  std::string name;
  // Asks again while the name is that of an existing database file. The choice in g_which survives
  // the round, so the panel opens with what was chosen last.
  while (true) {
    int ok = 0;
    {
      HelpContextScope help(kSaveImageHelp);
      ok = ShowSaveFileDialogW(owner, &dialog);
    }
    // The panel's window went away with the dialog, so its handle must not be used again.
    g_which.panel = 0;
    if (ok == 0) return;
    name = Utf16ToUtf8(std::u16string(chosen.data()));
    if (!IsDatabaseFileName(name)) break;
    const std::u16string wide = Utf8ToUtf16(name);
    MessageBoxResW(owner, kExistingDatabaseFileText, kSaveImageTitle,
                   kMbIconExclamation | kMbTaskModal, wide.c_str());
  }
  std::error_code error;
  const std::filesystem::path current = std::filesystem::path(name).parent_path();
  // Changes the current folder of the whole process. Reading it back below gives a full path to
  // store, even if the name had no folder or the change failed.
  if (!current.empty()) std::filesystem::current_path(current, error);
  settings.directory = Utf8ToUtf16(std::filesystem::current_path(error).string());
  // The extension finally used decides which format is remembered, and just for the kind of the
  // current picture.
  const bool compressed =
      IsExtension(name, "gif") || IsExtension(name, "jpg") || IsExtension(name, "jpeg");
  (photographic ? settings.picturesAsJpeg : settings.documentsAsGif) = compressed;
  // Stored before anything is written, so the choice is remembered even if writing fails.
  settings.write();
  if (g_which.mode == kWriteAll) {
    WriteFieldImages(owner, record, field, 0, n - 1, name);
  } else if (g_which.mode == kWriteRange) {
    // From the panel's 1-based range to 0-based positions: 2 to 5 becomes 1 to 4.
    WriteFieldImages(owner, record, field, g_which.first - 1, g_which.last - 1, name);
  }
}

}  // namespace norvane
