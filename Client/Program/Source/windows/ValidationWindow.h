#pragma once
// The "Validation" window of a record window in edit mode: a modeless
// dialog listing every listed rule of every validated field with its
// state, the selected rule's title and explanation, its override, and
// "&Save record" when a save opened the window and only warnings remain.
// The term-check group's Terms controls walk its failing terms; past the
// last one "End of field" fades in over six timer ticks.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

class RecordValidator;
class ValidationRule;

inline constexpr std::uint32_t kValidationDialog = 28819;
// Controls.
inline constexpr int kValidationRules = 1066;
inline constexpr int kValidationCheckAll = 1077;
inline constexpr int kValidationTitle = 1065;
inline constexpr int kValidationText = 1064;
inline constexpr int kValidationOverride = 1067;
inline constexpr int kValidationOverrideBatch = 1068;
inline constexpr int kValidationTermsLabel = 1076;
inline constexpr int kValidationTerm = 1071;
inline constexpr int kValidationPrevious = 101;
inline constexpr int kValidationNext = 102;
inline constexpr int kValidationIndex = 1072;
inline constexpr int kValidationEndOfField = 1073;
inline constexpr int kValidationRecheck = 1338;
inline constexpr int kValidationSave = 1044;
inline constexpr int kValidationGoToRecord = 108;
inline constexpr int kValidationClose = 1088;
inline constexpr std::uint32_t kValidationTimer = 1073;
inline constexpr std::uint32_t kValidationTickMs = 100;

// State icons (icon resources of the program).
inline constexpr int kIconRuleOverridden = 10132;
inline constexpr int kIconRulePassed = 10133;
inline constexpr int kIconRuleWarning = 10134;
inline constexpr int kIconRuleError = 10135;
inline constexpr int kIconRuleUnchecked = 10136;

// The icon of a rule's state.
int ValidationStateIcon(const ValidationRule& rule);

// One row of the list: the rule, its index in its entry and the entry's
// index; the item data is rule index x 65536 + entry index.
struct ValidationRow {
  ValidationRule* rule = nullptr;
  int entry = 0;
  int index = 0;
  std::uint32_t itemData() const {
    return static_cast<std::uint32_t>(index) * 65536u + static_cast<std::uint32_t>(entry);
  }
};
// The rows of every listed rule in entry order; each rule learns its row
// (-1 when not listed).
std::vector<ValidationRow> ValidationRows(const RecordValidator& validator);

// "&Check all": some listed rule is neither due, checked nor overridden.
bool CheckAllEnabled(const RecordValidator& validator);

// The colour of "End of field" after count ticks: the button face's up to
// 1, then blended towards the button text's by (count - 1) / 6 up to 7.
ColorRef EndOfFieldColour(int count, ColorRef face, ColorRef text);

class ValidationWindow final : public DialogObject {
 public:
  ValidationWindow(RecordValidator* validator, WindowHandle owner);
  ~ValidationWindow() override;
  ValidationWindow(const ValidationWindow&) = delete;
  ValidationWindow& operator=(const ValidationWindow&) = delete;

  // Shown and activated (made on first use); a save that opened it shows
  // "&Save record". False when the dialog cannot be made.
  bool show(bool openedBySave);
  void hide();
  bool asked() const { return asked_; }
  // Its record window became the active one (a window that was asked for
  // comes back without taking the activation) or stopped being it (hidden,
  // still asked for); the same when the program becomes the active one or
  // another program does.
  void followRecordWindow(bool active);
  void followApplication(bool active);
  // The rows, the selected rule's detail and the buttons again.
  void refresh();
  // Selects the rule's row and shows its detail (null: none).
  void selectRule(ValidationRule* rule);
  ValidationRule* selectedRule() const { return selected_; }
  // "End of field" after the last failing term; the ticks since.
  void showEndOfField();
  int fadeCount() const { return fadeCount_; }
  ColorRef endOfFieldColour() const;

  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

 private:
  void onInit();
  void onCommand(int id, int notification);
  void onActivate(bool active);
  void fillRows();
  void updateDetail();
  void updateButtons();
  void showTermControls(bool shown);
  void stepTerm(bool forwards);
  GdiHandle rowFont() const;
  int rowHeight() const;
  IconHandle stateIcon(int id);
  void drawRow(const DrawItemInfo& item);

  RecordValidator* validator_;
  WindowHandle owner_;
  std::vector<ValidationRow> rows_;
  ValidationRule* selected_ = nullptr;
  bool asked_ = false;
  bool openedBySave_ = false;
  bool fading_ = false;
  int fadeCount_ = 0;
  bool helpPushed_ = false;
  bool recordWindowActive_ = true;
  bool applicationActive_ = true;
  ValidationRule* reselect_ = nullptr;  // compared only: it may have gone
  IconHandle icons_[5] = {};            // the state icons, loaded when first drawn
};

}  // namespace norvane::windows
