/*
 * Decides at start-up whether the user must be asked about launchers, asks, and records the
 * outcome. OfferShortcuts works out both places' states from the registry and the disk, hands them
 * to the prompt, and passes each returned bit with the state read beforehand to Complete. Complete
 * writes the desktop entry first and the registry value last, so a failed write leaves the stored
 * answer as it was. That value is what StateOfShortcut reads at the next start.
 */
#include "Client/Program/Source/frame/registration/ShortcutOffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/DesktopEntry.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Registry.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kStartMenuPlace = "Start Menu";
constexpr const char* kDesktopPlace = "Desktop";
constexpr const char* kLauncherName = "Norvane 3.0";
constexpr mode_t kLauncherFolderMode = 0755;

std::string PlaceKey(const char* place) { return std::string(kShortcutsKey) + "\\" + place; }

// Probes by opening, so errno must be read before any other call can change it. ENOTDIR counts as
// missing too: a stored /a/b/x.desktop is gone when /a/b has become a plain file.
bool LauncherFileMissing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  // Another failure (no right to read it) still means it is there.
  return errno == ENOENT || errno == ENOTDIR;
}

std::string FolderOfPlace(const char* place) {
  // Compared as text, not as pointers. Whatever is not "Desktop" goes to the applications folder.
  return std::string_view(place) == kDesktopPlace ? platform::DesktopFolder()
                                                  : platform::ApplicationsFolder();
}

void SetBox(WindowHandle dialog, int box, ShortcutState state) {
  // Open places start ticked, so a plain OK makes them. A present one is ticked but disabled, so
  // the user can't untick it here.
  SendDlgItemMessage(dialog, box, kBmSetCheck, state == ShortcutState::kDeclined ? 0 : 1, 0);
  if (state == ShortcutState::kPresent) EnableWindow(GetDlgItem(dialog, box), false);
}

int TickedBits(WindowHandle dialog) {
  int bits = 0;
  if (SendDlgItemMessage(dialog, kStartMenuShortcutBox, kBmGetCheck, 0, 0) != 0) {
    bits |= kStartMenuShortcut;
  }
  if (SendDlgItemMessage(dialog, kDesktopShortcutBox, kBmGetCheck, 0, 0) != 0) {
    bits |= kDesktopShortcut;
  }
  // A present place's disabled box is ticked and adds its bit as well; Complete disregards it.
  return bits;
}

// Makes the launcher of an open place when ticked and remembers the answer;
// a declined place stays declined unless ticked now, a present one as it is.
void Complete(const std::string& program, const char* place, ShortcutState state, bool ticked) {
  if (state == ShortcutState::kPresent) return;
  std::string made;
  if (ticked) {
    const std::string folder = FolderOfPlace(place);
    // Leaving here or after a failed write stores nothing, so an open place stays open and the
    // question returns at the next start.
    if (folder.empty()) return;
    const std::string path = folder + "/" + kShortcutFileName;
    if (MakeFolders(folder, kLauncherFolderMode) != 0 ||
        platform::WriteApplicationEntry(path, kLauncherName, {program}) != 0) {
      return;
    }
    made = path;
  }
  // An open place left unticked goes on with made still empty, and that empty value is what later
  // reads as declined. A declined place left unticked has it already.
  if (state != ShortcutState::kOpen && !ticked) return;
  (void)registry::WriteString(registry::kCurrentUser, PlaceKey(place), "", made);
}

}  // namespace

ShortcutState StateOfShortcut(const char* place) {
  std::string path;
  const registry::Result read =
      registry::ReadString(registry::kCurrentUser, PlaceKey(place), "", &path);
  // Any failed read counts as open, not only a missing value.
  if (read != registry::kSuccess) return ShortcutState::kOpen;
  if (path.empty()) return ShortcutState::kDeclined;
  return LauncherFileMissing(path) ? ShortcutState::kOpen : ShortcutState::kPresent;
}

std::intptr_t ShortcutsDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                  LParam lParam) {
  switch (message) {
    case kMsgInitDialog: {
      // Points at the caller's question, which stays alive while RunShortcutsDialog runs.
      const auto* question = reinterpret_cast<const ShortcutQuestion*>(lParam);
      SetBox(dialog, kStartMenuShortcutBox, question->startMenu);
      SetBox(dialog, kDesktopShortcutBox, question->desktop);
      return 1;
    }
    case kMsgCommand:
      switch (wParam & 0xFFFF) {
        case kIdOk:
          EndDialog(dialog, TickedBits(dialog));
          return 1;
        case kIdCancel:
          EndDialog(dialog, 0);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

int RunShortcutsDialog(const ShortcutQuestion& question) {
  HelpContextScope help(kShortcutsDialog);
  const std::intptr_t answer =
      UiDialogBox(kShortcutsDialog, 0, &ShortcutsDialogProc, reinterpret_cast<LParam>(&question));
  // A negative result must not reach the bit tests: -1 has bits 1 and 2 set and would make both
  // launchers.
  return answer > 0 ? static_cast<int>(answer) : 0;
}

void OfferShortcuts(const std::string& program, bool onOpticalMedia, const ShortcutPrompt& prompt) {
  if (onOpticalMedia) return;
  ShortcutQuestion question;
  question.startMenu = StateOfShortcut(kStartMenuPlace);
  question.desktop = StateOfShortcut(kDesktopPlace);
  // One open place is enough to ask, and the dialog then shows both, so a declined launcher can be
  // ticked after all.
  if (question.startMenu != ShortcutState::kOpen && question.desktop != ShortcutState::kOpen) {
    return;
  }
  const int ticked = prompt(question);
  Complete(program, kStartMenuPlace, question.startMenu, (ticked & kStartMenuShortcut) != 0);
  Complete(program, kDesktopPlace, question.desktop, (ticked & kDesktopShortcut) != 0);
}

}  // namespace norvane
