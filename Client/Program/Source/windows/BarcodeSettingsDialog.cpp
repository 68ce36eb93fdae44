/*
 * Shows and stores the settings of a barcode field through one of three dialogs, chosen by the
 * control's kind. `onInitDialog` copies the control's settings into the dialog and `onOK` writes
 * them back, so leaving by any other way changes nothing. Widths are whole micrometres in the
 * control and millimetre text on screen, with a pair of converters between them. In the Code 39
 * dialog `advise` works out recommended bar widths afresh whenever resolution, ink spread or
 * narrow width changes; the advice is display only and does not limit what is stored.
 */
#include "Client/Program/Source/windows/BarcodeSettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Client/Program/Source/frame/customise/DefinitionEditor.h"
#include "Client/Program/Source/services/drawing/DrawingResources.h"
#include "Client/Program/Source/services/text/WideFormat.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/ResourceData.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The resolutions offered: the program's own strings from 30361 on, the
// first chosen one 30360. The spread choices are interface strings from
// 30381 on, the first chosen one 30380.
constexpr std::uint32_t kResolutionChosen = 30360;
constexpr std::uint32_t kResolutionList = 30361;
constexpr std::uint32_t kSpreadChosen = 30380;
constexpr std::uint32_t kSpreadList = 30381;
constexpr std::uint32_t kAdviceImpossible = 30354;
constexpr std::uint32_t kAdviceAtLeast = 30355;
constexpr std::uint32_t kAdviceBetween = 30356;
constexpr double kMicronsPerInch = 25400.0;

std::u16string ProgramString(std::uint32_t id) {
  char16_t text[64] = {};
  // A missing string gives length 0 and so an empty result, which is what ends the list in
  // `FillBarcodeCombo`.
  const int length = LoadStringW(DrawingResourceModule(), id, text, 64);
  return std::u16string(text, static_cast<std::size_t>(std::max(length, 0)));
}

// The leading decimal digits of text as a number (0 without any).
std::int32_t LeadingNumber(std::u16string_view text) {
  std::int64_t value = 0;
  std::size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  // Stops at the first other character, so "300 dpi" gives 300 and "-5" gives 0.
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + (text[at] - u'0');
    // Capped after each digit, so that a long row of digits can overflow neither the 64-bit value
    // nor the result.
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<std::int32_t>(value);
}

// Fills a combo box with strings first, first + 1, ... until one is
// missing and selects the entry whose text is chosen's.
void FillBarcodeCombo(WindowHandle combo, std::uint32_t first, const std::u16string& chosen,
                      std::u16string (*load)(std::uint32_t)) {
  int selected = -1;
  // The ids must run without a gap: the first missing string ends the list, and strings after it
  // are not offered.
  for (std::uint32_t id = first;; ++id) {
    const std::u16string text = load(id);
    if (text.empty()) break;
    const LResult index =
        SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
    // Takes the index the box reports, since a sorted box may place the string elsewhere than
    // last. Of equal texts the first wins; with no match nothing is selected.
    if (selected < 0 && text == chosen) selected = static_cast<int>(index);
  }
  if (selected >= 0) SendMessage(combo, kCbSetCurSel, static_cast<WParam>(selected), 0);
}

std::u16string SelectedComboText(WindowHandle combo) {
  const LResult index = SendMessage(combo, kCbGetCurSel, 0, 0);
  // Negative when no list entry is selected, for instance after typing. The empty text then reads
  // as resolution 0, which the advice replaces by 300.
  if (index < 0) return {};
  // The message takes no buffer size, so each entry must fit here with its terminator. The
  // resolutions do, as `ProgramString` loads at most 63 characters.
  char16_t text[64] = {};
  SendMessage(combo, kCbGetLbText, static_cast<WParam>(index), reinterpret_cast<LParam>(text));
  return text;
}

// Whole dots of d micrometres, and back to micrometres.
double DotsUp(double microns, double dot) { return std::ceil(microns / dot - 1e-9); }
// The small tolerance keeps a width that is an exact number of dots from losing one to rounding.
// At 300 dots per inch 254 micrometres are 3 dots, even if the division yields 2.9999999999.
double DotsDown(double microns, double dot) { return std::floor(microns / dot + 1e-9); }
std::int32_t DotsAsMicrons(double dots, double dot) {
  return static_cast<std::int32_t>(std::lround(dots * dot));
}

std::u16string FormatAdvice(std::uint32_t id, const std::u16string& first,
                            const std::u16string& second = {}) {
  const std::u16string format = DialogUiText(id);
  char16_t text[256] = {};
  FormatWide(text, 256, format.c_str(), first.c_str(), second.c_str());
  return text;
}

}  // namespace

// Three decimals are always written first, so the stripping of zeros stops at the point at the
// latest: 1250 gives "1.25", and 10000 gives "10.000", then "10." and "10", never "1".
std::u16string MicronsAsMillimetres(std::int32_t microns) {
  char16_t text[32] = {};
  FormatWide(text, 32, u"%d.%03d", microns / 1000, std::abs(microns % 1000));
  std::u16string shown = text;
  while (shown.back() == u'0') shown.pop_back();
  if (shown.back() == u'.') shown.pop_back();
  return shown;
}

// Works on the digits, without floating point, so that text from `MicronsAsMillimetres` reads back
// exactly for widths from 0 up. "1.25" becomes "1" and "250", thus 1250; ".5" gives 500 and "2"
// gives 2000.
std::int32_t MillimetresAsMicrons(std::u16string_view text) {
  const std::size_t point = text.find(u'.');
  std::u16string joined(text.substr(0, point));
  std::u16string decimals = point == std::u16string_view::npos
                                ? std::u16string()
                                : std::u16string(text.substr(point + 1));
  // Pads short decimals with zeros and cuts long ones without rounding: "0.2549" gives 254.
  decimals.resize(3, u'0');
  joined += decimals.substr(0, 3);
  return LeadingNumber(joined);
}

// Twelfths of a dot for the entries of the spread list: none, a quarter, a third, a half and a
// whole dot. Any other entry, including -1 for no selection, counts as half a dot.
int InkSpreadTwelfths(int entry) {
  static constexpr int kTwelfths[] = {0, 3, 4, 6, 12};
  return entry >= 0 && entry < 5 ? kTwelfths[entry] : 6;
}

// Example with 300 dots per inch, no spread and a narrow bar of 254: a dot is 84.67 micrometres.
// The narrow advice starts from 191, rounded up to 3 dots, "0.254". The wide bar must lie between
// 508 and 762, exactly 6 and 9 dots, so the advice names "0.508" and "0.762".
Code39Advice AdviseCode39Widths(int resolution, int spreadTwelfths, std::int32_t narrowMicrons) {
  if (resolution <= 0) resolution = 300;
  const double dot = kMicronsPerInch / resolution;
  const double spread = spreadTwelfths * kMicronsPerInch / (12.0 * resolution);
  const double narrow = narrowMicrons;
  Code39Advice advice;
  // The first term takes over once the spread exceeds about 27 micrometres. Half a dot at 300 is
  // 42.3, giving 381, or 4.5 dots, rounded up to 5: "0.423".
  const double suggested = DotsUp(std::max(9 * spread, 2 * spread + 191), dot);
  advice.narrow = FormatAdvice(kAdviceAtLeast, MicronsAsMillimetres(DotsAsMicrons(suggested, dot)));
  // The wide bar stays within two to three times the narrow one, and spread narrows that range
  // from both ends.
  const double lower = std::max((56 * spread + 18 * narrow) / 10, 2 * narrow);
  const double upper = std::min((34 * narrow - 88 * spread) / 10, 3 * narrow);
  const double lowerDots = DotsUp(lower, dot);
  const double upperDots = DotsDown(upper, dot);
  // Impossible only when the upper limit falls in a lower whole dot than the lower limit. Limits
  // of 11.2 and 11.8 dots hold no whole dot between them but share dot 11, so they lead to "at
  // least" 12 dots.
  if (upperDots < DotsDown(lower, dot)) {
    advice.wide = DialogUiText(kAdviceImpossible);
  } else if (lowerDots >= upperDots) {
    advice.wide = FormatAdvice(kAdviceAtLeast, MicronsAsMillimetres(DotsAsMicrons(lowerDots, dot)));
  } else {
    advice.wide = FormatAdvice(kAdviceBetween, MicronsAsMillimetres(DotsAsMicrons(lowerDots, dot)),
                               MicronsAsMillimetres(DotsAsMicrons(upperDots, dot)));
  }
  return advice;
}

// Reads the kind at once, so control must not be null, and keeps the pointer without owning it:
// the control has to outlive the dialog.
BarcodeSettingsDialog::BarcodeSettingsDialog(formats::BarcodeFieldControl* control,
                                             WindowHandle owner)
    : UiModalDialog(control->kind() == formats::kBarcodeEan         ? kEanBarcodeDialog
                    : control->kind() == formats::kBarcodeRoyalMail ? kRoyalMailDialog
                                                                    : kCode39Dialog,
                    owner),
      control_(control) {}

intptr_t BarcodeSettingsDialog::onInitDialog() {
  if (owner != 0) PositionNearWindow(window, owner, false);
  switch (control_->kind()) {
    case formats::kBarcodeEan: {
      const formats::EanSettings settings = control_->eanSettings();
      CheckDlgItem(window, kBarcodeStandardSize, settings.standardSize);
      CheckDlgItem(window, kBarcodeShowNumbers, settings.showNumbers);
      CheckDlgItem(window, kBarcodeCheck, settings.calculateCheckDigit);
      break;
    }
    case formats::kBarcodeRoyalMail: {
      const formats::RoyalMailSettings settings = control_->royalMailSettings();
      // The four orientation buttons have consecutive ids. The mask keeps a stored value within
      // them: 5 checks the button for 1.
      CheckDlgItem(window, kRoyalMailLeftToRight + (settings.orientation & 3), true);
      CheckDlgItem(window, kBarcodeCheck, settings.calculateChecksum);
      break;
    }
    default: {
      const formats::Code39Settings settings = control_->code39Settings();
      FillBarcodeCombo(GetDlgItem(window, kCode39Resolution), kResolutionList,
                       ProgramString(kResolutionChosen), ProgramString);
      FillBarcodeCombo(GetDlgItem(window, kCode39Spread), kSpreadList, DialogUiText(kSpreadChosen),
                       DialogUiText);
      SetDlgItemText(window, kCode39Narrow, MicronsAsMillimetres(settings.narrowMicrons));
      SetDlgItemText(window, kCode39Wide, MicronsAsMillimetres(settings.wideMicrons));
      CheckDlgItem(window, kBarcodeCheck, settings.calculateCheckCharacter);
      // Comes last because it reads both combo boxes and the narrow width. The resolution was just
      // selected from the list, hence true.
      advise(true);
      break;
    }
  }
  return 1;
}

// While a selection change is being reported the combo's edit part still holds the old text, so
// fromSelection takes the text from the list. In the other cases the edit part is current and may
// hold a typed resolution that is not listed.
void BarcodeSettingsDialog::advise(bool fromSelection) {
  const WindowHandle resolutions = GetDlgItem(window, kCode39Resolution);
  const std::int32_t resolution = LeadingNumber(
      fromSelection ? SelectedComboText(resolutions) : GetDlgItemText(window, kCode39Resolution));
  const int spread = InkSpreadTwelfths(
      static_cast<int>(SendMessage(GetDlgItem(window, kCode39Spread), kCbGetCurSel, 0, 0)));
  const Code39Advice advice = AdviseCode39Widths(
      resolution, spread, MillimetresAsMicrons(GetDlgItemText(window, kCode39Narrow)));
  SetDlgItemText(window, kCode39NarrowAdvice, advice.narrow);
  SetDlgItemText(window, kCode39WideAdvice, advice.wide);
}

intptr_t BarcodeSettingsDialog::dialogProc(std::uint32_t message, WParam wParam, LParam) {
  // The other two dialogs have no advice to keep up to date, so their commands are left to the
  // default handling.
  if (message != kMsgCommand || dialogId != kCode39Dialog) return 0;
  const std::uint32_t id = LowWord(wParam);
  const std::uint32_t code = HighWord(wParam);
  if (id == kCode39Resolution && (code == kCbnSelChange || code == kCbnEditChange)) {
    advise(code == kCbnSelChange);
  } else if ((id == kCode39Spread && code == kCbnSelChange) ||
             (id == kCode39Narrow && code == kEnChange)) {
    advise(false);
  } else if (id == kCode39Help && code == kBnClicked) {
    ShowContextHelp();
  } else {
    return 0;
  }
  return 1;
}

void BarcodeSettingsDialog::onOK() {
  switch (control_->kind()) {
    case formats::kBarcodeEan:
      control_->setEanSettings({DlgItemChecked(window, kBarcodeStandardSize),
                                DlgItemChecked(window, kBarcodeShowNumbers),
                                DlgItemChecked(window, kBarcodeCheck)});
      break;
    case formats::kBarcodeRoyalMail: {
      formats::RoyalMailSettings settings;
      // With no button checked, the orientation keeps the value a new settings object starts with.
      for (int orientation = 0; orientation < 4; ++orientation) {
        if (DlgItemChecked(window, kRoyalMailLeftToRight + orientation)) {
          settings.orientation = orientation;
        }
      }
      settings.calculateChecksum = DlgItemChecked(window, kBarcodeCheck);
      control_->setRoyalMailSettings(settings);
      break;
    }
    default:
      // Refreshes the advice texts only. The widths are stored as typed even when they go against
      // it, and text without leading digits is stored as 0. Resolution and spread are not stored,
      // so the next dialog starts again from the preset choices.
      advise(false);
      control_->setCode39Settings({MillimetresAsMicrons(GetDlgItemText(window, kCode39Narrow)),
                                   MillimetresAsMicrons(GetDlgItemText(window, kCode39Wide)),
                                   DlgItemChecked(window, kBarcodeCheck)});
      break;
  }
  // Has to follow the reads above, which need the dialog's controls.
  EndDialog(window, kIdOk);
}

// A null control gives false without showing a dialog; the check belongs here because the
// constructor already uses the pointer.
bool EditBarcodeSettings(formats::BarcodeFieldControl* control, WindowHandle owner) {
  if (control == nullptr) return false;
  BarcodeSettingsDialog dialog(control, owner);
  return dialog.run();
}

}  // namespace norvane::windows
