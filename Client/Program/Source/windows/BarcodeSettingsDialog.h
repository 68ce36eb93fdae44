#pragma once
// The settings dialogs of barcode controls: 10190 for EAN and UPC codes,
// 10191 for the 4-state customer code and 10195 for Code 39. Each works on
// the control's own settings; OK stores the choices, Cancel leaves them.
// The Code 39 dialog shows the bar widths in millimetres and advises
// widths from the printer's resolution and how much its ink spreads.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane::windows {

inline constexpr std::uint32_t kEanBarcodeDialog = 10190;
inline constexpr std::uint32_t kRoyalMailDialog = 10191;
inline constexpr std::uint32_t kCode39Dialog = 10195;

inline constexpr int kBarcodeStandardSize = 12;
inline constexpr int kBarcodeShowNumbers = 13;
inline constexpr int kBarcodeCheck = 30;          // the check digit or character of every kind
inline constexpr int kRoyalMailLeftToRight = 20;  // 21, 22, 23: the other orientations
inline constexpr int kCode39Resolution = 50;
inline constexpr int kCode39Spread = 51;
inline constexpr int kCode39Narrow = 52;
inline constexpr int kCode39Wide = 53;
inline constexpr int kCode39NarrowAdvice = 44;
inline constexpr int kCode39WideAdvice = 45;
inline constexpr int kCode39Help = 14;

// Micrometres as millimetres with up to three decimals, trailing zeros
// and a trailing point removed: 250 shows as "0.25", 1000 as "1".
std::u16string MicronsAsMillimetres(std::int32_t microns);
// Typed millimetres as micrometres: the three characters after the point
// (missing ones read as '0') joined to the whole part; further decimals
// are ignored ("0.2505" reads 250).
std::int32_t MillimetresAsMicrons(std::u16string_view text);
// The ink spread, in twelfths of a dot, of an entry of the spread list.
int InkSpreadTwelfths(int entry);

// The two advice texts of the Code 39 dialog for a resolution in dots per
// inch (0 counts as 300), an ink spread in twelfths of a dot and the typed
// narrow width.
struct Code39Advice {
  std::u16string narrow;
  std::u16string wide;
};
Code39Advice AdviseCode39Widths(int resolution, int spreadTwelfths, std::int32_t narrowMicrons);

class BarcodeSettingsDialog final : public UiModalDialog {
 public:
  BarcodeSettingsDialog(formats::BarcodeFieldControl* control, WindowHandle owner);

  intptr_t dialogProc(std::uint32_t message, WParam wParam, LParam lParam) override;
  intptr_t onInitDialog() override;
  void onOK() override;

 private:
  // Recomputes the Code 39 advice; the resolution is the selected entry's
  // when fromSelection, else the typed one.
  void advise(bool fromSelection);

  formats::BarcodeFieldControl* control_;
};

// Runs the control's dialog; true when OK stored new settings.
bool EditBarcodeSettings(formats::BarcodeFieldControl* control, WindowHandle owner);

}  // namespace norvane::windows
