#pragma once
// The Find dialog (28910) and the Find and Replace dialog (28911) of a
// record window in edit mode, over the window's FindTarget and the shared
// find settings; what they find and replace is journaled for a batch
// edit and recorded for a macro.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>
#include <string>

#include "Client/Program/Source/search/find/FindJournal.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class MacroRecorder;

inline constexpr std::uint32_t kFindDialog = 28910;
inline constexpr std::uint32_t kReplaceDialog = 28911;
inline constexpr std::uint32_t kCommandFindNext = 40123;

// The controls.
inline constexpr int kFindTextBox = 1120;
inline constexpr int kReplacementBox = 1121;
inline constexpr int kFindLookAtBox = 1072;
inline constexpr int kFindInBox = 1274;
inline constexpr int kFindCaseBox = 1182;
inline constexpr int kFindAccentsBox = 1183;
inline constexpr int kFindWordsBox = 1373;
inline constexpr int kFindNotFoundLabel = 1374;
inline constexpr int kFindButton = 1375;
inline constexpr int kFindFieldName = 1263;
inline constexpr int kIndexOnBox = 1379;
inline constexpr int kIndexOffBox = 1380;
inline constexpr int kSkipButton = 3;
inline constexpr int kReplaceButton = 4;
inline constexpr int kReplaceAllButton = 5;
inline constexpr int kSecondCancelPlace = 7;
inline constexpr int kReplacePreview = 1299;

// The texts.
inline constexpr std::uint32_t kTextLookAtEverything = 6704;  // then 6705, 6706
inline constexpr std::uint32_t kTextInThisField = 6707;       // then 6708
inline constexpr std::uint32_t kTextFindCaption = 6712;
inline constexpr std::uint32_t kTextNotFound = 6713;
inline constexpr std::uint32_t kTextEndOfField = 6714;
inline constexpr std::uint32_t kTextReplaceCaption = 6715;
inline constexpr std::uint32_t kTextOneReplacement = 6716;
inline constexpr std::uint32_t kTextFewReplacements = 6717;
inline constexpr std::uint32_t kTextManyReplacements = 6718;
inline constexpr std::uint32_t kTextRecordAnyway = 6719;
inline constexpr std::uint32_t kHelpRecordAnyway = 28029;

// The dialog states.
inline constexpr int kFindDialogIdle = 0;
inline constexpr int kFindDialogMatch = 1;
inline constexpr int kFindDialogNotFound = 2;

// The Look at combo's entry of the options, and back.
int FindLookAtEntry(std::uint32_t options);
std::uint32_t FindLookAtOptions(int entry);

// The Find and Replace dialog's buttons in a state.
struct ReplaceButtons {
  bool find = false;
  bool skipAndReplace = false;
  bool replaceAll = false;
  bool cancelInSecondPlace = false;
  int defaultButton = kFindButton;
};
ReplaceButtons ReplaceButtonsOf(int state, bool findTextEmpty, bool skipped);

// The report of Replace All: 6716 for one, 6717 for 2 to 4, 6718 above.
std::uint32_t ReplacementCountText(int count);

// The text the Find and Replace dialog previews around the selection
// [start, end) of a field's cells: without a selection from start up to
// 100 cells on, with one as many cells before and after it as there are
// before it (at most 50); either widened outward to the nearest separator
// codes or the field's ends, the start kept without a selection. Codes
// below 33 are spaces; "... " and " ..." mark text the field goes on with.
struct ReplacePreviewText {
  std::u16string before;
  std::u16string selected;
  std::u16string after;
};
ReplacePreviewText MakeReplacePreview(const TextCell* cells, std::int32_t count, std::int32_t start,
                                      std::int32_t end, bool withSelection, bool unicode);

// The selection's colour in the preview: dark red.
inline constexpr std::uint32_t kPreviewSelectionColour = 0xC0;

struct FindDialogContext {
  WindowHandle owner = 0;
  FindTarget* target = nullptr;
  FindSpecification* specification = nullptr;
  FindJournal* journal = nullptr;
  MacroRecorder* recorder = nullptr;
  // The name of a field of the window's format file.
  std::function<std::u16string(int)> fieldName;
  // Moves the dialog off the current field and the caret.
  std::function<void(WindowHandle dialog)> placeClear;
  // Sets or clears the status window's mark of a search that wrapped round
  // its field.
  std::function<void(bool on)> wrapMark;
};

// 1 when a match was found (the Find dialog) or something was replaced
// (Replace All), else 0.
int RunFindDialog(FindDialogContext& context);
int RunReplaceDialog(FindDialogContext& context);

}  // namespace norvane
