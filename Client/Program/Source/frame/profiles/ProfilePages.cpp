#include "Client/Program/Source/frame/profiles/ProfilePages.h"

#include <strings.h>

#include <string>

#include "Client/Program/Source/frame/profiles/ProfileEntry.h"
#include "Client/Program/Source/frame/profiles/ProfileManager.h"
#include "Client/Program/Source/frame/profiles/ProfilePasswordDialogs.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::profiles {
namespace {

constexpr int kRowGap = 4;

bool ControlHeld() { return (GetKeyState(kVkControl) & 0x8000) != 0; }

bool Checked(WindowHandle page, int id) {
  return SendDlgItemMessage(page, id, kBmGetCheck, 0, 0) != 0;
}

void Check(WindowHandle page, int id, bool on) {
  SendDlgItemMessage(page, id, kBmSetCheck, on ? 1 : 0, 0);
}

std::string UiText(std::uint32_t id) {
  char text[256];
  LoadInstalledUiString(id, text, static_cast<int>(sizeof text));
  return text;
}

// The tick box of tick-box state `state` at (x, y); its width.
int DrawTickBox(DcHandle dc, int x, int y, int state) {
  Point origin;
  Size cell;
  const GdiHandle bitmap = GetTickBoxBitmap(state, &origin, &cell);
  if (bitmap != 0) DrawBitmap(dc, x, y, bitmap, &cell, &origin);
  return cell.cx;
}

// One row of a level list: the tick box of the level's state, then the
// text; grey text where asked.
// Draws with the control's own font (the dialog's), as the list would;
// the controls' shared normal font for a control that was given none.
class ControlFont {
 public:
  explicit ControlFont(const DrawItemInfo& draw) : dc_(static_cast<DcHandle>(draw.dc)) {
    auto font = static_cast<GdiHandle>(SendMessage(draw.item, kMsgGetFont, 0, 0));
    if (font == 0) font = GetControlNormalFont();
    if (font != 0) old_ = SelectObject(dc_, font);
  }
  ~ControlFont() {
    if (old_ != 0) SelectObject(dc_, old_);
  }
  ControlFont(const ControlFont&) = delete;
  ControlFont& operator=(const ControlFont&) = delete;

 private:
  DcHandle dc_;
  GdiHandle old_ = 0;
};

void DrawLevelRow(const DrawItemInfo& draw, int tickState, const std::string& text, bool grey) {
  const auto dc = static_cast<DcHandle>(draw.dc);
  const ControlFont font(draw);
  const bool selected = (draw.itemState & kOdsSelected) != 0;
  const GdiHandle back = CreateSolidBrush(GetSysColor(selected ? kColorHighlight : kColorWindow));
  FillRect(dc, draw.area, back);
  DeleteObject(back);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(grey       ? kColorGrayText
                               : selected ? kColorHighlightText
                                          : kColorWindowText));
  const int left = draw.area.left + kRowGap;
  const int width = DrawTickBox(dc, left, draw.area.top + 1, tickState);
  Rect textArea = draw.area;
  textArea.left = left + width + kRowGap;
  DrawTextA(dc, text, &textArea, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
}

// The legend: its text cut at each '|', with the tick boxes of states 2,
// 1 and 0 between the pieces.
void DrawLegend(WindowHandle page, const DrawItemInfo& draw) {
  const auto dc = static_cast<DcHandle>(draw.dc);
  const ControlFont font(draw);
  FillRect(dc, draw.area, GetSysColorBrush(kColorBtnFace));
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorBtnText));
  const std::string text = Utf16ToAnsiText(GetDlgItemText(page, kLevelLegend));
  int x = draw.area.left;
  int state = 2;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = text.find('|', from);
    const std::string piece = text.substr(from, bar == std::string::npos ? bar : bar - from);
    Rect area{x, draw.area.top, draw.area.right, draw.area.bottom};
    DrawTextA(dc, piece, &area, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
    Rect measured{0, 0, 0, 0};
    DrawTextA(dc, piece, &measured, kDtCalcRect | kDtSingleLine | kDtNoPrefix);
    x += measured.right - measured.left;
    if (bar == std::string::npos) break;
    x += DrawTickBox(dc, x, draw.area.top + 1, state < 0 ? 0 : state);
    --state;
    from = bar + 1;
  }
}

void Repaint(WindowHandle page, int id) { InvalidateRect(GetDlgItem(page, id), nullptr, true); }

// ---- General ------------------------------------------------------------

class GeneralPage final : public ProfilePage {
 public:
  using ProfilePage::ProfilePage;

  intptr_t dialogProc(WindowHandle page, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      for (const RightRow& row : kRightRows) {
        SendDlgItemMessage(page, kRightsList, kLbAddString, 0,
                           reinterpret_cast<LParam>(AnsiToUtf16Text(UiText(row.stringId)).c_str()));
      }
      SubclassListForClicks(GetDlgItem(page, kRightsList));
      return 0;
    }
    if (message == GetListMouseClickMessage()) {
      onRightClicked(static_cast<int>(wParam & 0xFFFF));
      return 1;
    }
    if (message == kMsgDrawItem) {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr || draw->controlId != static_cast<std::uint32_t>(kRightsList) ||
          draw->itemId >= std::size(kRightRows)) {
        return 0;
      }
      const RightRow& row = kRightRows[draw->itemId];
      const bool set = entry_ != nullptr && (entry_->rights & row.bit) != 0;
      DrawLevelRow(*draw, set ? 2 : 0, UiText(row.stringId), false);
      return 1;
    }
    if (message == kMsgCommand) onCommand(LowWord(wParam), HighWord(wParam));
    return 0;
  }

  void refresh(ProfileEntry* entry) override {
    entry_ = entry;
    if (entry == nullptr || window == 0) return;
    refreshing_ = true;
    Check(window, kPasswordProtected, entry->has(kEntryProtected));
    EnableWindow(GetDlgItem(window, kPasswordProtected),
                 !(entry->isMaster() && entry->has(kEntryProtected)));
    const bool hidden = (entry->rights & kRightListed) == 0;
    Check(window, kHiddenProfile, hidden);
    Check(window, kDefaultProfile, manager_.defaultEntry() == entry);
    const bool limited = hidden && !entry->isMaster();
    for (int id : {kLimitedAccessBox, kLimitedAccessEdit}) {
      ShowWindow(GetDlgItem(window, id), limited ? kSwShow : kSwHide);
    }
    EnableWindow(GetDlgItem(window, kLimitedAccessBox), limited);
    Check(window, kLimitedAccessBox, !entry->limitedAccess.empty());
    SetDlgItemText(window, kLimitedAccessEdit, AnsiToUtf16Text(entry->limitedAccess));
    EnableWindow(GetDlgItem(window, kLimitedAccessEdit), limited && !entry->limitedAccess.empty());
    Repaint(window, kRightsList);
    refreshing_ = false;
  }

 private:
  void onCommand(std::uint32_t id, std::uint32_t code) {
    if (entry_ == nullptr || refreshing_) return;
    switch (id) {
      case kPasswordProtected:
        if (!Checked(window, kPasswordProtected)) {
          entry_->state &= ~kEntryProtected;
          entry_->state |= kEntryModified;
        } else if (entry_->has(kEntryPasswordTyped)) {
          entry_->state |= kEntryProtected | kEntryModified;
        } else {
          refresh(entry_);
          RunChangePassword(window, *entry_);
        }
        refresh(entry_);
        break;
      case kSetPassword:
        RunChangePassword(window, *entry_);
        refresh(entry_);
        break;
      case kHiddenProfile:
        entry_->setRight(kRightListed, !Checked(window, kHiddenProfile));
        refresh(entry_);
        break;
      case kDefaultProfile:
        manager_.setDefaultEntry(Checked(window, kDefaultProfile) ? entry_ : nullptr);
        break;
      case kLimitedAccessBox:
        // Unchecking only stops the editing; the text stays.
        EnableWindow(GetDlgItem(window, kLimitedAccessEdit), Checked(window, kLimitedAccessBox));
        break;
      case kLimitedAccessEdit:
        if (code == kEnChange) {
          const std::string text = Utf16ToAnsiText(GetDlgItemText(window, kLimitedAccessEdit));
          if (text != entry_->limitedAccess) {
            entry_->limitedAccess = text;
            entry_->state |= kEntryModified;
          }
        }
        break;
      default:
        break;
    }
  }

  void onRightClicked(int index) {
    if (entry_ == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= std::size(kRightRows)) {
      return;
    }
    const std::uint32_t bit = kRightRows[index].bit;
    const int value = ControlHeld() ? lastValue_ : ((entry_->rights & bit) != 0 ? 0 : 1);
    lastValue_ = value;
    entry_->setRight(bit, value != 0);
    InvalidateListBoxItem(GetDlgItem(window, kRightsList), index);
  }

  bool refreshing_ = false;
};

// ---- Identity -----------------------------------------------------------

class IdentityPage final : public ProfilePage {
 public:
  using ProfilePage::ProfilePage;

  intptr_t dialogProc(WindowHandle, std::uint32_t message, WParam wParam, LParam) override {
    if (message == kMsgCommand && HighWord(wParam) == kEnChange && entry_ != nullptr &&
        !refreshing_) {
      const int id = static_cast<int>(LowWord(wParam));
      std::string* target = id == kShortName  ? &entry_->shortName
                            : id == kLongName ? &entry_->longName
                                              : nullptr;
      if (target != nullptr) {
        const std::string text = Utf16ToAnsiText(GetDlgItemText(window, id));
        if (strcasecmp(text.c_str(), target->c_str()) != 0) entry_->state |= kEntryModified;
        *target = text;
      }
    }
    return 0;
  }

  void refresh(ProfileEntry* entry) override {
    entry_ = entry;
    if (entry == nullptr || window == 0) return;
    refreshing_ = true;
    SetDlgItemText(window, kShortName, AnsiToUtf16Text(entry->shortName));
    SetDlgItemText(window, kLongName, AnsiToUtf16Text(entry->longName));
    refreshing_ = false;
  }

 private:
  bool refreshing_ = false;
};

// ---- Fields and Formats -----------------------------------------------

// A page of a level list with its legend.
class LevelListPage : public ProfilePage {
 public:
  using ProfilePage::ProfilePage;

  intptr_t dialogProc(WindowHandle page, std::uint32_t message, WParam wParam,
                      LParam lParam) final {
    if (message == kMsgInitDialog) {
      fillList(page);
      SubclassListForClicks(GetDlgItem(page, kLevelList));
      return 0;
    }
    if (message == GetListMouseClickMessage()) {
      if (entry_ != nullptr) onClicked(static_cast<int>(wParam & 0xFFFF));
      return 1;
    }
    if (message == kMsgDrawItem) {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr) return 0;
      if (draw->controlId == static_cast<std::uint32_t>(kLevelLegend)) {
        DrawLegend(page, *draw);
        return 1;
      }
      return draw->controlId == static_cast<std::uint32_t>(kLevelList) && drawRow(*draw) ? 1 : 0;
    }
    if (message == kMsgCommand) onCommand(LowWord(wParam), HighWord(wParam));
    return 0;
  }

 protected:
  virtual void fillList(WindowHandle) {}
  virtual void onClicked(int index) = 0;
  virtual bool drawRow(const DrawItemInfo& draw) = 0;
  virtual void onCommand(std::uint32_t, std::uint32_t) {}
  // The value a click applies: the next one, or with Ctrl the last again.
  int clickValue(int level) {
    lastValue_ = ControlHeld() ? lastValue_ : level + 1;
    return lastValue_;
  }
};

class FieldsPage final : public LevelListPage {
 public:
  using LevelListPage::LevelListPage;

  void refresh(ProfileEntry* entry) override {
    entry_ = entry;
    if (window != 0) Repaint(window, kLevelList);
  }

 private:
  void fillList(WindowHandle page) override {
    FormatFile* file = manager_.formatFile();
    const int count = file != nullptr ? file->getFieldCount() : 0;
    for (int field = 0; field < count; ++field) {
      // A field without a name (an unused number) has nothing to show.
      const char* name = file->getFieldName(field);
      if (name == nullptr || *name == '\0') continue;
      const LResult at =
          SendDlgItemMessage(page, kLevelList, kLbAddString, 0, reinterpret_cast<LParam>(u""));
      SendDlgItemMessage(page, kLevelList, kLbSetItemData, static_cast<WParam>(at),
                         static_cast<LParam>(field));
    }
  }
  bool drawRow(const DrawItemInfo& draw) override {
    const int field = static_cast<int>(draw.itemData);
    const int level = entry_ != nullptr ? FieldLevel(*entry_, field) : 0;
    FormatFile* file = manager_.formatFile();
    DrawLevelRow(draw, 2 - level, file != nullptr ? file->getFieldNameOrUnknown(field) : "", false);
    return true;
  }
  void onClicked(int index) override {
    const LResult field =
        SendDlgItemMessage(window, kLevelList, kLbGetItemData, static_cast<WParam>(index), 0);
    if (index < 0 || field < 0) return;
    SetFieldLevel(*entry_, static_cast<int>(field),
                  clickValue(FieldLevel(*entry_, static_cast<int>(field))));
    InvalidateListBoxItem(GetDlgItem(window, kLevelList), index);
  }
};

class FormatsPage final : public LevelListPage {
 public:
  using LevelListPage::LevelListPage;

  void refresh(ProfileEntry* entry) override {
    entry_ = entry;
    if (window == 0) return;
    const std::vector<std::string>& names = manager_.formatNames();
    const LResult shown = SendDlgItemMessage(window, kLevelList, kLbGetCount, 0, 0);
    for (std::size_t i = static_cast<std::size_t>(shown < 0 ? 0 : shown); i < names.size(); ++i) {
      const std::u16string text = AnsiToUtf16Text(names[i]);
      SendDlgItemMessage(window, kLevelList, kLbAddString, 0,
                         reinterpret_cast<LParam>(text.c_str()));
      SendDlgItemMessage(window, kMainFormat, kCbAddString, 0,
                         reinterpret_cast<LParam>(text.c_str()));
    }
    if (entry != nullptr) {
      WParam chosen = 0;
      for (std::size_t i = 1; i < names.size(); ++i) {
        if (strcasecmp(names[i].c_str(), entry->mainFormat.c_str()) == 0) chosen = i;
      }
      SendDlgItemMessage(window, kMainFormat, kCbSetCurSel, chosen, 0);
    }
    Repaint(window, kLevelList);
  }

 private:
  bool drawRow(const DrawItemInfo& draw) override {
    const std::vector<std::string>& names = manager_.formatNames();
    if (draw.itemId >= names.size()) return false;
    const std::string& name = names[draw.itemId];
    const int level = entry_ != nullptr ? EffectiveFormatLevel(*entry_, name) : 0;
    const bool grey = entry_ != nullptr && level == kLevelInvisible &&
                      DefaultFormatLevel(entry_->rights, name) == kLevelInvisible;
    DrawLevelRow(draw, 2 - level, name, grey);
    return true;
  }
  void onClicked(int index) override {
    const std::vector<std::string>& names = manager_.formatNames();
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return;
    const std::string& name = names[static_cast<std::size_t>(index)];
    const int value = clickValue(EffectiveFormatLevel(*entry_, name));
    SetFormatLevel(*entry_, name, FormatLevelForValue(*entry_, name, value));
    Repaint(window, kLevelList);
  }
  void onCommand(std::uint32_t id, std::uint32_t code) override {
    if (id != static_cast<std::uint32_t>(kMainFormat) || code != kCbnSelChange) return;
    const std::vector<std::string>& names = manager_.formatNames();
    const LResult chosen = SendDlgItemMessage(window, kMainFormat, kCbGetCurSel, 0, 0);
    if (entry_ == nullptr || chosen < 0 || static_cast<std::size_t>(chosen) >= names.size()) {
      return;
    }
    // The first item stands for the native format, the empty name.
    const std::string name = chosen == 0 ? std::string() : names[static_cast<std::size_t>(chosen)];
    if (strcasecmp(name.c_str(), entry_->mainFormat.c_str()) != 0) {
      entry_->state |= kEntryModified;
    }
    entry_->mainFormat = name;
  }
};

}  // namespace

ProfilePage* MakeGeneralPage(ProfileManager& manager) { return new GeneralPage(manager); }
ProfilePage* MakeIdentityPage(ProfileManager& manager) { return new IdentityPage(manager); }
ProfilePage* MakeFieldsPage(ProfileManager& manager) { return new FieldsPage(manager); }
ProfilePage* MakeFormatsPage(ProfileManager& manager) { return new FormatsPage(manager); }

}  // namespace norvane::profiles
