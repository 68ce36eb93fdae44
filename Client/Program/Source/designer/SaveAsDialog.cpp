/*
 * Keeps one shared state for the open dialog: the editor, the list and description requests, and
 * the two sinks that carry replies into its controls. The dialog procedure resets that state on
 * creation, stores the editor and starts the listing. Each reply then adds a name through addName,
 * and listDone settles the controls when the listing ends. A pick starts a description request,
 * while OK or a double click goes through confirm, the one place that writes to the editor.
 * Destruction runs endListing, which silences the sinks before the state is dropped.
 */
#include "Client/Program/Source/designer/SaveAsDialog.h"

#include <string>
#include <vector>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/FormatSaving.h"
#include "Client/Program/Source/designer/SaveChecks.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr int kNameLimit = 63;

// Hands each reply of a request to the open dialog; it lets go of the
// dialog when the dialog goes.
class DialogSink final : public ServerSink {
 public:
  using Receive = void (*)(WindowHandle dialog, const std::string& text);
  DialogSink(WindowHandle dialog, Receive receive) : dialog_(dialog), receive_(receive) {}
  int receive(const void* data, std::size_t length) override {
    // A reply counted with its terminator would carry zero bytes into the text, so trailing ones
    // are cut; a reply of zeros alone becomes an empty string, which addName ignores.
    std::string text(static_cast<const char*>(data), length);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (dialog_ != 0) receive_(dialog_, text);
    return 0;
  }
  // After this the sink may still be called by whoever holds a reference, but it drops the text
  // instead of touching a window that is gone.
  void forget() { dialog_ = 0; }

 private:
  WindowHandle dialog_;
  Receive receive_;
};

struct SaveAsState {
  FormatEditor* editor = nullptr;
  RListFormats* list = nullptr;
  ConvCallbackNode* listDone = nullptr;
  RGetFormatDescription* description = nullptr;
  DialogSink* names = nullptr;
  DialogSink* descriptions = nullptr;
  // Set once a description has been shown, so that listDone does not wipe it when the list ends
  // later.
  bool descriptionShown = false;
};

SaveAsState& state() {
  static SaveAsState s;
  return s;
}

std::u16string listingText(std::uint32_t id) { return AnsiToUtf16Text(LoadInstalledUiText(id)); }

void addName(WindowHandle dialog, const std::string& name) {
  if (name.empty()) return;
  const std::u16string wide = AnsiToUtf16Text(name);
  SendDlgItemMessage(dialog, kSaveAsNameList, kLbAddString, 0,
                     reinterpret_cast<LParam>(wide.c_str()));
}

void showDescription(WindowHandle dialog, const std::string& text) {
  SetDlgItemText(dialog, kSaveAsDescriptionEdit, AnsiToUtf16Text(text));
  state().descriptionShown = true;
}

std::u16string typedName(WindowHandle dialog) { return GetDlgItemText(dialog, kSaveAsNameEdit); }

void enableOk(WindowHandle dialog) {
  EnableWindow(GetDlgItem(dialog, kIdOk), !typedName(dialog).empty());
}

// The low byte of status is the phase: 2 ends the listing normally, 3 reports a failure, and other
// phases are ignored. On 2 the entry matching the name in the edit is selected, and the "listing"
// notice is cleared unless a description has replaced it.
void listDone(void* user, std::uint32_t status) {
  const auto dialog = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(user));
  const std::uint32_t phase = status & 0xFF;
  if (phase == 2) {
    ListSelectExact(GetDlgItem(dialog, kSaveAsNameList), typedName(dialog), -1);
    if (!state().descriptionShown) SetDlgItemText(dialog, kSaveAsDescriptionEdit, u"");
  } else if (phase == 3) {
    SetDlgItemText(dialog, kSaveAsDescriptionEdit, listingText(kTextCannotListFormats));
    // A failure with a nonzero high word also closes the dialog. The cancel is posted, so the
    // teardown that releases this list does not run inside the list's own callback.
    if ((status >> 16) != 0) PostLocalMessage(dialog, kMsgCommand, kIdCancel, 0);
  }
}

RFORMATFILE* conversationOf(const FormatEditor* editor) {
  return editor->formatFile != nullptr ? editor->formatFile->conversation() : nullptr;
}

// The sinks are stored before the request is tried, so endListing frees them even when the listing
// fails and this returns early; the dialog then stays usable for typing a name.
void startListing(WindowHandle dialog) {
  SaveAsState& s = state();
  RFORMATFILE* file = conversationOf(s.editor);
  s.names = new DialogSink(dialog, &addName);
  s.descriptions = new DialogSink(dialog, &showDescription);
  if (file == nullptr || s.names == nullptr ||
      file->requestFormatList(&s.list, 0, s.names) != kStatusOk || s.list == nullptr) {
    SetDlgItemText(dialog, kSaveAsDescriptionEdit, listingText(kTextCannotListFormats));
    return;
  }
  SetDlgItemText(dialog, kSaveAsDescriptionEdit, listingText(kTextListingFormats));
  IRConv::addCallback(s.list, &s.listDone, &listDone,
                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(dialog)));
}

// Ends the requests first, then makes each sink forget the dialog before giving up its reference.
// The final reset clears the editor pointer too, so nothing may read the state's editor afterwards
// until a new dialog sets it.
void endListing() {
  SaveAsState& s = state();
  IRConv::releaseWithCallback(s.list, s.listDone);
  IRConv::SafeRelease(s.description);
  for (DialogSink* sink : {s.names, s.descriptions}) {
    if (sink == nullptr) continue;
    sink->forget();
    sink->release();
  }
  s = SaveAsState{};
}

std::u16string listEntry(WindowHandle dialog, LResult index) {
  const LResult length =
      SendDlgItemMessage(dialog, kSaveAsNameList, kLbGetTextLen, static_cast<WParam>(index), 0);
  if (length <= 0) return {};
  // One more than the reported length, for the terminator that the list box writes after the text.
  std::vector<char16_t> text(static_cast<size_t>(length) + 1, 0);
  SendDlgItemMessage(dialog, kSaveAsNameList, kLbGetText, static_cast<WParam>(index),
                     reinterpret_cast<LParam>(text.data()));
  return text.data();
}

// Entries that start with a parenthesis are not copied into the name edit. The request for the
// previously picked entry is released before a new one is started, so only one description is kept
// outstanding.
void picked(WindowHandle dialog) {
  SaveAsState& s = state();
  const LResult index = SendDlgItemMessage(dialog, kSaveAsNameList, kLbGetCurSel, 0, 0);
  if (index < 0) return;
  const std::u16string name = listEntry(dialog, index);
  if (name.empty() || name[0] == u'(') return;
  SetDlgItemText(dialog, kSaveAsNameEdit, name);
  SendDlgItemMessage(dialog, kSaveAsNameEdit, kEmSetSel, 0, -1);
  IRConv::SafeRelease(s.description);
  s.description = nullptr;
  RFORMATFILE* file = conversationOf(s.editor);
  if (file != nullptr)
    (void)file->requestFormatDescription(&s.description, Utf16ToAnsiText(name).c_str(),
                                         s.descriptions);
}

// Strips spaces only, not tabs. For "  SHORT " the first erase leaves "SHORT " and the second cuts
// from index 5, giving "SHORT"; text made of spaces alone gives an empty string.
std::u16string trimmed(std::u16string text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  text.erase(0, first);
  text.erase(text.find_last_not_of(u' ') + 1);
  return text;
}

// Each refusal returns before the editor is touched. An invalid name keeps the dialog open with
// the focus back on the edit, and a name refused by rights closes it only on Cancel. Without a
// format file the layout name check is skipped.
void confirm(WindowHandle dialog) {
  const WindowHandle frame = GetFrameMainWindow();
  const std::u16string typed = typedName(dialog);
  if (typed.empty()) return;
  const std::u16string name = trimmed(typed.substr(0, kNameLimit + 1));
  const formats::FormatFile* file = state().editor->formatFile;
  const Status allowed = file != nullptr ? file->checkLayoutName(name) : kStatusOk;
  if (name.empty() || name[0] == u'(' ||
      (allowed != kStatusOk && allowed != kStatusRefusedByRights)) {
    MessageBoxRes(frame, kTextInvalidFormatName, kSaveFormatCaption, kMbOk | kMbIconHand);
    SetFocus(GetDlgItem(dialog, kSaveAsNameEdit));
    return;
  }
  if (allowed == kStatusRefusedByRights) {
    if (AskWithHelp(kHelpNameNotAllowed, kTextNameNotAllowed, kSaveAsCaption,
                    kMbOkCancel | kMbIconExclamation) == kIdCancel)
      EndDialog(dialog, 0);
    return;
  }
  bool overwrite = false;
  if (ListSelectExact(GetDlgItem(dialog, kSaveAsNameList), name, -1) >= 0) {
    switch (MessageBoxRes(frame, kTextOverwriteFormat, kSaveAsCaption,
                          kMbYesNoCancel | kMbIconExclamation)) {
      case kIdCancel:
        EndDialog(dialog, 0);
        return;
      case kIdYes:
        overwrite = true;
        break;
      // No leaves the dialog open so that another name can be given.
      default:
        return;
    }
  }
  FormatEditor* editor = state().editor;
  editor->formatName = name;
  editor->description = Utf16ToAnsiText(GetDlgItemText(dialog, kSaveAsDescriptionEdit));
  editor->hasDescription = true;
  EndDialog(dialog, overwrite ? 2 : 1);
}

}  // namespace

std::intptr_t SaveAsDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                               LParam lParam) {
  switch (message) {
    case kMsgInitDialog: {
      // Must come before the editor is stored, since the reset in endListing would clear it.
      endListing();
      state().editor = reinterpret_cast<FormatEditor*>(lParam);
      SendDlgItemMessage(dialog, kSaveAsNameEdit, kEmLimitText, kNameLimit, 0);
      startListing(dialog);
      const std::u16string& name = state().editor->formatName;
      // A name in parentheses is not offered. The edit is filled before enableOk reads it, so
      // "Labels" opens with OK enabled and "(untitled)" with it disabled.
      if (!name.empty() && name[0] != u'(') SetDlgItemText(dialog, kSaveAsNameEdit, name);
      enableOk(dialog);
      return 1;
    }
    case kMsgCommand:
      switch (wParam & 0xFFFF) {
        case kSaveAsNameEdit:
          if (((wParam >> 16) & 0xFFFF) == kEnChange) enableOk(dialog);
          return 1;
        case kSaveAsNameList:
          if (((wParam >> 16) & 0xFFFF) == kLbnSelChange) picked(dialog);
          if (((wParam >> 16) & 0xFFFF) == kLbnDoubleClick) confirm(dialog);
          return 1;
        case kIdOk:
          confirm(dialog);
          return 1;
        case kIdCancel:
          EndDialog(dialog, 0);
          return 1;
        default:
          return 0;
      }
    case kMsgDestroy:
      endListing();
      return 0;
    default:
      return 0;
  }
}

int RunSaveAsDialog(FormatEditor* editor) {
  const intptr_t result = UiDialogBox(kSaveAsDialog, GetFrameMainWindow(), &SaveAsDialogProc,
                                      reinterpret_cast<LParam>(editor));
  // Results other than 1 and 2 count as cancelled.
  return result == 1 || result == 2 ? static_cast<int>(result) : 0;
}

}  // namespace norvane::designer
