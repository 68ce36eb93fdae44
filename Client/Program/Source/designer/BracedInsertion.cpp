/*
 * Composes braced items and puts them into an edit control, and filters the keys of the canvas's
 * in-place editor. The Insert Date dialog keeps its target and language in g_date, previews
 * today's date as the user changes format or language, and on OK builds the item and passes it to
 * InsertBracedText. The preview and the inserted item both come from buildItem, so they use the
 * same prefix and the same cut. The state is global, which allows one such dialog and one filtered
 * editor procedure at a time.
 */
#include "Client/Program/Source/designer/BracedInsertion.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/services/dates/DateFormat.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/com/VariantTime.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kPrimaryLanguageMask = 0x3FF;
constexpr size_t kTodayRoom = 32;
constexpr char16_t kTab = 9;
constexpr char16_t kEscape = 27;

WindowProc g_previousEditProc = nullptr;

// The dialog's target edit control and its chosen language.
struct DateDialogState {
  WindowHandle target = 0;
  uint32_t language = kEnglishUnitedKingdom;
};
DateDialogState g_date;

std::u16string prefixOf(uint32_t language) {
  // The low ten bits hold the primary language, so every English variant goes without a prefix.
  // 2057 is 0x809, which masks to 9, English; 1031 is 0x407, which masks to 7 and gives "<1031>".
  if ((language & kPrimaryLanguageMask) == kEnglishLanguage) return std::u16string();
  const std::string digits = "<" + std::to_string(language & 0xFFFF) + ">";
  return std::u16string(digits.begin(), digits.end());
}

void showToday(WindowHandle dialog) {
  char16_t picture[kDateItemRoom] = {};
  BuildDateItemText(picture, kDateItemRoom, GetDlgItem(dialog, kDateFormatBox), g_date.language);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char16_t today[kTodayRoom + 1] = {};
  // The first call only measures. A date longer than 32 characters leaves today empty, so the
  // control is cleared rather than shown a cut date.
  const size_t length = FormatSystemTimeW(nullptr, 1, u' ', picture, now);
  if (length <= kTodayRoom) FormatSystemTimeW(today, 1, u' ', picture, now);
  SetDlgItemText(dialog, kDateTodayText, today);
}

void fillFormats(WindowHandle dialog) {
  FillDatePictureChoices(GetDlgItem(dialog, kDateFormatBox), g_date.language);
}

void chooseLanguage(WindowHandle dialog) {
  const WindowHandle box = GetDlgItem(dialog, kDateLanguageBox);
  const LResult at = SendMessage(box, kCbGetCurSel, 0, 0);
  // With no entry selected the earlier language and formats stay.
  if (at == kCbErr) return;
  g_date.language = static_cast<uint32_t>(SendMessage(box, kCbGetItemData, at, 0));
  // The formats are refilled first, because showToday reads its picture from the format box.
  fillFormats(dialog);
  showToday(dialog);
}

void insertChosen(WindowHandle dialog) {
  // Remembers the language, which the next dialog reads back when it is initialised.
  SetDateLanguage(g_date.language);
  char16_t text[kDateItemRoom] = {};
  BuildDateItemText(text, kDateItemRoom, GetDlgItem(dialog, kDateFormatBox), g_date.language);
  InsertBracedText(g_date.target, u"*Date ", text);
}

template <typename Char>
size_t buildItem(Char* buffer, size_t room, WindowHandle formatBox, uint32_t language) {
  if (buffer == nullptr || room == 0) return 0;
  std::u16string text = prefixOf(language);
  if (formatBox != 0) text += GetWindowText(formatBox);
  // One place is kept for the closing zero. With room 41, a 6-character prefix and 42 characters
  // of format make 48, of which 40 are written.
  const size_t length = std::min(text.size(), room - 1);
  for (size_t i = 0; i < length; ++i) {
    // The 8-bit form keeps what fits in a byte (the format pictures are
    // ASCII; a name typed in another script would be lost either way).
    buffer[i] = static_cast<Char>(text[i]);
  }
  buffer[length] = 0;
  return length;
}

}  // namespace

LResult InsertBracedText(WindowHandle edit, const char16_t* first, const char16_t* second) {
  const std::u16string_view a = first != nullptr ? first : u"";
  const std::u16string_view b = second != nullptr ? second : u"";
  const auto length = static_cast<LResult>(a.size() + b.size());
  // The length returned here leaves out the braces: "*Page" without a control gives 5.
  if (length == 0 || edit == 0) return length;
  std::u16string braced;
  try {
    // Reserving the whole size, braces included, means the appends below need no further memory.
    // If it fails, the edit control is untouched.
    braced.reserve(a.size() + b.size() + 2);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  braced.append(u"{").append(a).append(b).append(u"}");
  SendMessage(edit, kEmGetSel, 0, 0);
  // The zero wParam means the user cannot undo the replacement.
  SendMessage(edit, kEmReplaceSel, 0, reinterpret_cast<LParam>(braced.c_str()));
  return SendMessage(edit, kEmGetSel, 0, 0);
}

size_t BuildDateItemText(char16_t* buffer, size_t room, WindowHandle formatBox, uint32_t language) {
  return buildItem(buffer, room, formatBox, language);
}

size_t BuildDateItemTextA(char* buffer, size_t room, WindowHandle formatBox, uint32_t language) {
  return buildItem(buffer, room, formatBox, language);
}

intptr_t InsertDateDialogProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      g_date.target = static_cast<WindowHandle>(lParam);
      g_date.language = GetDateLanguage();
      // The limit covers typed text alone; a language prefix can still push the item past its
      // room, and buildItem then cuts the end.
      SendDlgItemMessage(dialog, kDateFormatBox, kCbLimitText, kDateItemRoom - 1, 0);
      FillDateLanguageChoices(GetDlgItem(dialog, kDateLanguageBox));
      // Today's date is not shown yet; it appears once a format or a language is chosen.
      fillFormats(dialog);
      return 1;
    case kMsgCommand: {
      const uint32_t id = LowWord(wParam), code = HighWord(wParam);
      if (id == kDateFormatBox && code == kCbnSelChange) {
        // The chosen entry is in the box's text only after this message.
        PostLocalMessage(dialog, kMsgCommand, MakeWParam(kDateFormatBox, kCbnEditChange),
                         static_cast<LParam>(GetDlgItem(dialog, kDateFormatBox)));
      } else if (id == kDateFormatBox && code == kCbnEditChange) {
        showToday(dialog);
      } else if (id == kDateLanguageBox && code == kCbnSelChange) {
        chooseLanguage(dialog);
      } else if (id == kIdOk) {
        // The format box is read while the dialog is still open.
        insertChosen(dialog);
        EndDialog(dialog, 1);
      } else if (id == kIdCancel) {
        EndDialog(dialog, 0);
      }
      return 1;
    }
    default:
      return 0;
  }
}

intptr_t RunInsertDateDialog(WindowHandle target, WindowHandle owner) {
  return UiDialogBoxW(IDDLG_FED_INSERT_DATE, owner, &InsertDateDialogProc,
                      static_cast<LParam>(target));
}

void SetInPlaceEditPrevious(WindowProc previous) { g_previousEditProc = previous; }

LResult InPlaceEditFilter(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  const WindowHandle canvas = GetParent(window);
  if (message == kMsgChar && wParam == kTab) return 0;
  if (message == kMsgChar && wParam == kEscape) {
    // The edit control does not see Escape; the canvas alone decides what it does.
    SendMessage(canvas, kMsgChar, wParam, lParam);
    return 0;
  }
  if (message == kMsgChar || message == kMsgKeyDown || message == kMsgSetFocus)
    SendMessage(canvas, kCanvasFollowCaret, 0, 0);
  // Without a stored procedure the window still gets default handling instead of a call through
  // null.
  if (g_previousEditProc == nullptr) return DefWindowProc(window, message, wParam, lParam);
  return CallWindowProc(g_previousEditProc, window, message, wParam, lParam);
}

}  // namespace norvane::designer
