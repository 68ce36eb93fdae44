/*
 * Shows a validator's options and data in the controls of its kind's settings page and writes each
 * change straight back to the validator. FillValidatorSettings covers the first direction and
 * ValidatorSettingsCommand the second; both read the same tables of boxes and radios, so a row
 * added there works both ways. After a change, helpers enable or disable the controls that depend
 * on it. A word list may be given in place, come from a file or a database field, or be shared;
 * the dialog for shared lists edits a copy, which reaches the editor only on OK.
 */
#include "Client/Program/Source/designer/ValidatorSettings.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/designer/BracedInsertion.h"
#include "Client/Program/Source/designer/DatabaseFieldDialog.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/ValidatorStringIds.h"
#include "Client/Program/Source/formats/ValidatorTexts.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// Indexed by the kind, so the order has to be that of the kinds. A new kind needs its entry here
// before kLastValidatorKind is raised, as that is the limit ValidatorSettingsTemplate checks.
constexpr uint32_t kSettingsTemplates[] = {10145, 10146, 10147, 10148, 10149, 10150, 10151, 28821,
                                           10153, 10163, 10164, 10193, 10197, 10199, 10229, 10152};

// A kind whose list of scopes is its "&Look at " box.
bool hasScope(int kind) {
  switch (kind) {
    case kValidateWords:
    case kValidateNumbers:
    case kValidateDates:
    case kValidateCountTerms:
    case kValidateTermLength:
    case kValidateChangeCase:
    case kValidateDisallowTypes:
      return true;
    default:
      return false;
  }
}

// Relies on the list kinds having consecutive numbers.
bool isListKind(int kind) { return kind >= kValidateWords && kind <= kValidateUnindex; }

// A box that shows one option bit (inverted: checked while the bit is
// clear).
struct BitBox {
  // Part of the key together with the id, because the same control id serves several kinds and may
  // stand for different bits in them.
  int kind;
  int id;
  uint16_t bit;
  bool inverted = false;
};
// A set bit forbids the override while the box offers it, so the rows with this bit are the
// inverted ones.
constexpr uint16_t kOverride = kValidatorNoOverride;
// A bit has a meaning only within its kind: 0x02 is the exact match for kind 0, the unchanged type
// for kind 5 and the year for kind 8. Searches must therefore compare the kind before the bit or
// the id.
constexpr BitBox kBitBoxes[] = {
    {0, kExactMatchBox, 0x02},
    {0, kAllowOverrideBox, kOverride, true},
    {1, kExactMatchBox, 0x02},
    {1, kAllowOverrideBox, kOverride, true},
    {2, kAllowOverrideBox, kOverride, true},
    {3, kExactMatchBox, 0x02},
    {3, kUnmatchedTermsBox, 0x08},
    {4, kExactMatchBox, 0x02},
    {4, kUnmatchedTermsBox, 0x04},
    {5, kOverrideEntryBox, 0x01},
    {5, kTypeUnchangedBox, 0x02},
    {6, kAllowOverrideBox, kOverride, true},
    {7, kWordsBox, 0x20},
    {7, kNumbersBox, 0x40},
    {7, kDatesBox, 0x80},
    {7, kOnlyValidBox, 0x02},
    {7, kAllowOverrideBox, kOverride, true},
    {8, kSetFormBox, 0x01},
    {8, kSetYearBox, 0x02},
    {8, kSetMonthDayBox, 0x04},
    {9, kAllowOverrideBox, kOverride, true},
    {10, kAllowOverrideBox, kOverride, true},
    {12, 280, 0x04},
    {12, 281, 0x08},
    {12, 282, 0x10},
    {12, 283, 0x02},
    {12, 284, 0x20},
    {12, 285, 0x40},
    {12, 286, 0x80},
    {12, 287, 0x100},
    {13, 290, 0x04},
    {13, 291, 0x08},
    {13, 292, 0x10},
    {13, 293, 0x20},
    {13, 294, 0x40},
    {15, kWordsBox, 0x20},
    {15, kNumbersBox, 0x40},
    {15, kDatesBox, 0x80},
    {15, kOnlyValidBox, 0x02},
    {15, kAllowOverrideBox, kOverride, true},
};

// A radio that stands for one value of the options under mask.
struct ValueRadio {
  // Rows with the same kind and the same mask form one group, of which one radio is checked at a
  // time. The mask alone is not enough, as kinds 6 and 9 both use 0x01.
  int kind;
  int id;
  uint16_t mask;
  uint16_t value;
};
// Values of a group lie within its mask. A combination without a row, such as 0x28 for the date
// form, checks no radio of the group.
constexpr ValueRadio kValueRadios[] = {
    {6, kLengthRangeRadio, 0x01, 0},
    {6, kFitVisibleRadio, 0x01, 0x01},
    {8, kFormDmyRadio, 0x28, 0},
    {8, kFormMdyRadio, 0x28, 0x20},
    {8, kFormYmdRadio, 0x28, 0x08},
    {8, kYearTwoRadio, 0x40, 0},
    {8, kYearFourRadio, 0x40, 0x40},
    {8, kNoLeadingZeroRadio, 0x80, 0},
    {8, kLeadingZeroRadio, 0x80, 0x80},
    {9, kUniqueRadio, 0x01, 0},
    {9, kMustExistRadio, 0x01, 0x01},
    {11, kUpperCaseRadio, 0xE0, 0x20},
    {11, kLowerCaseRadio, 0xE0, 0x40},
    {11, kCapitaliseFirstRadio, 0xE0, 0},
    {11, kCapitaliseEveryRadio, 0xE0, 0x80},
};

// The scope of each entry of "&Look at ", and the day-of-month settings.
constexpr uint16_t kScopeOfEntry[] = {kScopeMask, kScopeIndexed, kScopeUnindexed};
constexpr uint16_t kDayMask = 0x60;
// The index is the entry of the day-of-month box; dayEntry is the way back.
constexpr uint16_t kDayOfEntry[] = {0, 0x20, 0x40};

// The edit that holds a kind's data as text (0: none).
int textEditOf(int kind) {
  if (isListKind(kind)) return kListTextEdit;
  switch (kind) {
    case kValidateDefaultEntry:
      return kDefaultTextEdit;
    case kValidateFieldLength:
    case kValidateCountTerms:
    case kValidateTermLength:
      return kRangeEdit;
    default:
      return 0;
  }
}

// The source sits from bit 12 upward, so a masked value of 0x2000 gives 2. The result doubles as
// the entry of the source box, which is why the entries must keep the order of the sources.
int listSourceOf(const EditableValidator& validator) {
  return (validator.options() & kListSourceMask) >> 12;
}

std::u16string dataText(const EditableValidator& validator) {
  const std::vector<uint8_t>& data = validator.data();
  // The text ends at the first NUL, or at the end of the data when there is none. Bytes behind a
  // NUL are not shown, and they are lost once the edited text is stored, since that replaces the
  // data as a whole.
  const auto end = std::find(data.begin(), data.end(), uint8_t{0});
  ByteBuffer buffer;
  int32_t units = 0;
  const char16_t* wide = TextToWideCounted(reinterpret_cast<const char*>(data.data()),
                                           end - data.begin(), &buffer, &units);
  return std::u16string(wide, static_cast<size_t>(units));
}

void setDataText(EditableValidator* validator, const std::u16string& text) {
  ByteBuffer buffer;
  int32_t bytes = 0;
  const char* stored =
      WideToTextInto(text.c_str(), static_cast<int64_t>(text.size()), &buffer, &bytes);
  // The bytes are copied while the local buffer that may hold them still exists. A negative count
  // is taken as zero, because it would put the end of the range before its start.
  validator->setData(std::vector<uint8_t>(stored, stored + std::max(bytes, 0)));
}

// Changes only the bits under mask: options 0x0C with mask 0xE0 and value 0x80 become 0x8C. Bits
// of value outside the mask are dropped, so a wrong row cannot spill into another setting.
void setOptions(EditableValidator* validator, uint16_t mask, uint16_t value) {
  validator->setOptions(static_cast<uint16_t>((validator->options() & ~mask) | (value & mask)));
}

void fillCombo(WindowHandle page, int id, std::initializer_list<uint32_t> texts, int selected) {
  const WindowHandle combo = GetDlgItem(page, id);
  if (combo == 0) return;
  // Emptied first, so that filling a page a second time does not double the entries.
  SendMessage(combo, kCbResetContent, 0, 0);
  for (uint32_t text : texts) {
    const std::u16string item = ValidatorText(text);
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(item.c_str()));
  }
  SendMessage(combo, kCbSetCurSel, static_cast<WParam>(selected), 0);
}

// The way back from kScopeOfEntry. Options with neither scope bit show as the first entry too, and
// they stay as they are until the user picks an entry, which then writes the bits.
int scopeEntry(uint16_t options) {
  switch (options & kScopeMask) {
    case kScopeIndexed:
      return 1;
    case kScopeUnindexed:
      return 2;
    default:
      return 0;
  }
}

// Both day bits together have no entry of their own and show as the first one.
int dayEntry(uint16_t options) {
  switch (options & kDayMask) {
    case 0x20:
      return 1;
    case 0x40:
      return 2;
    default:
      return 0;
  }
}

// What follows the options: the radios of the date groups only while
// their box is checked, the century only for four-digit years, the length
// only when the field need not fit.
void followOptions(const EditableValidator& validator, WindowHandle page) {
  const uint16_t options = validator.options();
  switch (validator.kind()) {
    case kValidateReformatDate: {
      const bool form = (options & 0x01) != 0, year = (options & 0x02) != 0;
      const bool monthDay = (options & 0x04) != 0;
      // The loop needs the ids of the three form radios to be consecutive; the one for the century
      // below needs the same of its controls.
      for (int id = kFormDmyRadio; id <= kFormYmdRadio; ++id) EnableItem(page, id, form);
      EnableItem(page, kYearTwoRadio, year);
      EnableItem(page, kYearFourRadio, year);
      // Both bits are asked, because clearing the year box leaves the bit for four digits set.
      // Options of 0x40 without 0x02 keep the century disabled.
      const bool century = year && (options & 0x40) != 0;
      for (int id = kCenturyLabel; id <= kCenturySpanText; ++id) EnableItem(page, id, century);
      EnableItem(page, kNoLeadingZeroRadio, monthDay);
      EnableItem(page, kLeadingZeroRadio, monthDay);
      break;
    }
    case kValidateFieldLength:
      EnableItem(page, kRangeEdit, (options & 0x01) == 0);
      break;
    default:
      break;
  }
}

// The list text is typed only for a list given here; the button reads a
// file into it then, and chooses where the list is otherwise.
void followListSource(const EditableValidator& validator, WindowHandle page) {
  const bool inline_ = listSourceOf(validator) == kListInline;
  SendDlgItemMessage(page, kListTextEdit, kEmSetReadOnly, inline_ ? 0 : 1, 0);
  SetDlgItemText(page, kListButton,
                 ValidatorText(inline_ ? IDS_VAL_LOAD_BUTTON : IDS_VAL_BROWSE_BUTTON));
}

std::u16string dialogFilter() {
  std::u16string filter = ValidatorText(IDS_VAL_TEXT_FILTER);
  // The dialog wants its filter as parts ended by NULs, which a string resource cannot carry
  // easily, so the text uses bars. "Text|*.txt|" becomes two such parts, and the string's own
  // terminator supplies the NUL that closes the list.
  std::replace(filter.begin(), filter.end(), u'|', u'\0');
  return filter;
}

// A file chosen in an Open dialog titled by the string; empty when none.
std::u16string chooseFile(WindowHandle page, uint32_t title) {
  // The record below holds only pointers, so the filter and the caption are kept in locals that
  // live until the dialog has returned.
  const std::u16string filter = dialogFilter();
  const std::u16string caption = ValidatorText(title);
  // Zeroed, because the dialog reads the buffer as the name to start with. Its size counts
  // characters and must equal maxFile.
  char16_t path[1024] = {};
  OpenFileNameW record;
  record.owner = page;
  record.filter = filter.c_str();
  record.filterIndex = 1;
  record.file = path;
  record.maxFile = 1024;
  record.title = caption.c_str();
  record.flags = kOfnFileMustExist | kOfnPathMustExist | kOfnHideReadOnly;
  // Cancelling and failing both give an empty path, so callers treat them alike.
  if (ShowOpenFileDialogW(page, &record) == 0) return {};
  return path;
}

// 16 MiB, that is 16777216 bytes.
constexpr uint64_t kMaxListFile = 16u << 20;

// A text file chosen in the "Load Validation Text" dialog, its bytes
// without NULs; false when none was chosen or it cannot be read.
bool loadListFile(WindowHandle owner, std::string* bytes) {
  const std::u16string path = chooseFile(owner, IDS_VAL_LOAD_TEXT);
  if (path.empty()) return false;
  FileVersion version{};
  if (ReadWholeFile(Utf16ToUtf8(path), kMaxListFile, bytes, &version) != 0) {
    // Only a file that cannot be read is signalled; a cancelled dialog passes silently.
    MessageBeep(0);
    return false;
  }
  // dataText stops at the first NUL, so one left in the data would hide the rest of the list.
  bytes->erase(std::remove(bytes->begin(), bytes->end(), '\0'), bytes->end());
  return true;
}

// The list button: a text file read into a list given here, the name of a
// linked file, a database and its field, or a shared list.
bool listButton(EditableValidator* validator, WindowHandle page,
                const ValidatorSettingsContext& context) {
  // True tells the caller that the validator has new data. A cancelled dialog returns early and
  // leaves both the data and the edit untouched.
  const int source = listSourceOf(*validator);
  if (source == kListNamed) {
    // The dialog stores the chosen name in the validator itself, so nothing is left to set here.
    // It also needs an editor to keep the lists in.
    if (context.editor == nullptr || !RunSharedListsDialog(page, context.editor, validator))
      return false;
  } else if (source == kListFile) {
    const std::u16string path = chooseFile(page, IDS_VAL_LINK_FILE);
    if (path.empty()) return false;
    setDataText(validator, path);
  } else if (source == kListDatabaseField) {
    const std::string own = context.editor != nullptr && context.editor->formatFile != nullptr
                                ? context.editor->formatFile->filePath()
                                : std::string();
    const std::u16string text = RunDatabaseFieldDialog(page, own, OpenDatabases());
    if (text.empty()) return false;
    setDataText(validator, text);
  } else if (source == kListInline) {
    std::string bytes;
    if (!loadListFile(page, &bytes)) return false;
    // The bytes of the file go in as they are, without the conversion the other sources need,
    // because they are already in the stored form.
    validator->setData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  } else {
    return false;
  }
  // Shown from the validator and not from what was chosen, so the edit always has the text as it
  // reads after storing.
  SetDlgItemText(page, kListTextEdit, dataText(*validator));
  return true;
}

// The Shared Validation Lists dialog's state: a copy of the lists.
struct SharedListsDialog {
  FormatEditor* editor = nullptr;
  EditableValidator* validator = nullptr;
  // Work on the copy is invisible to the editor until takeSharedList moves it there, which is what
  // makes Cancel harmless.
  std::vector<NamedList> lists;
};

void showSharedList(WindowHandle dialog, const SharedListsDialog& state, int entry) {
  // The combo box reports a negative entry when nothing is selected; the text then stays as it is.
  if (entry >= 0 && entry < static_cast<int>(state.lists.size()))
    SetDlgItemText(dialog, kSharedListText, state.lists[static_cast<size_t>(entry)].wide);
}

// Stores the name and text of the dialog as a shared list and makes the validator refer to it.
// False, with nothing changed, when the name is empty.
bool takeSharedList(WindowHandle dialog, SharedListsDialog* state) {
  const std::u16string name = GetDlgItemText(dialog, kSharedListName);
  if (name.empty()) {
    MessageBeep(0);
    return false;
  }
  const std::u16string text = GetDlgItemText(dialog, kSharedListText);
  ByteBuffer buffer;
  int32_t bytes = 0;
  const char* stored =
      WideToTextInto(text.c_str(), static_cast<int64_t>(text.size()), &buffer, &bytes);
  NamedList list =
      MakeNamedList(name, std::string(stored, static_cast<size_t>(std::max(bytes, 0))));
  auto same = std::find_if(state->lists.begin(), state->lists.end(),
                           [&name](const NamedList& l) { return l.name == name; });
  // Names are compared exactly, so "Sizes" and "sizes" are two lists. An existing list keeps its
  // place and gets the new text, and a new one goes to the end.
  if (same != state->lists.end())
    *same = std::move(list);
  else
    state->lists.push_back(std::move(list));
  // For a shared list the validator's data is the name, not the words.
  setDataText(state->validator, name);
  // The copy is emptied by the move, so the dialog has to end after this; its procedure does so on
  // true.
  state->editor->namedLists = std::move(state->lists);
  // From now on EditorNamedLists answers with the editor's lists and no longer with those of the
  // format file.
  state->editor->namedListsEdited = true;
  return true;
}

intptr_t sharedListsProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  // Set when the dialog starts and read by each later message. Being static, it serves one dialog
  // at a time; messages that come before the start find it null and are left to the default
  // handling.
  static SharedListsDialog* state = nullptr;
  if (message == kMsgInitDialog) {
    state = reinterpret_cast<SharedListsDialog*>(lParam);
    const WindowHandle combo = GetDlgItem(dialog, kSharedListName);
    // Added in the order of the lists, because the selected entry is later used as an index into
    // them.
    for (const NamedList& list : state->lists)
      SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(list.name.c_str()));
    const std::u16string chosen = state->validator->namedListName();
    SetDlgItemText(dialog, kSharedListName, chosen);
    for (size_t i = 0; i < state->lists.size(); ++i)
      if (state->lists[i].name == chosen) showSharedList(dialog, *state, static_cast<int>(i));
    return 1;
  }
  if (message != kMsgCommand || state == nullptr) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  const uint32_t code = HighWord(wParam);
  if (id == kSharedListName && code == kCbnSelChange) {
    showSharedList(dialog, *state,
                   static_cast<int>(SendDlgItemMessage(dialog, id, kCbGetCurSel, 0, 0)));
  } else if (id == kSharedListLoad && code == kBnClicked) {
    std::string bytes;
    // The loaded bytes are only put in the text edit, converted by way of a nameless list. They
    // become part of a shared list when OK is pressed.
    if (loadListFile(dialog, &bytes))
      SetDlgItemText(dialog, kSharedListText, MakeNamedList(u"", bytes).wide);
  } else if (id == kIdOk) {
    // The dialog stays open when no name has been given.
    if (takeSharedList(dialog, state)) EndDialog(dialog, kIdOk);
  } else if (id == kIdCancel) {
    EndDialog(dialog, kIdCancel);
  } else {
    return 0;
  }
  return 1;
}

void setCentury(EditableValidator* validator, WindowHandle page) {
  const std::u16string text = GetDlgItemText(page, kCenturyEdit);
  int century = 0;
  // Other characters are skipped, so "19a5" gives 195 and an empty edit gives 0. Four digits reach
  // at most 9999, which fits the two bytes below.
  for (char16_t c : text.substr(0, 4))
    if (c >= u'0' && c <= u'9') century = century * 10 + (c - u'0');
  // Low byte first: 1900 becomes 0x6C, 0x07.
  validator->setData({static_cast<uint8_t>(century & 0xFF), static_cast<uint8_t>(century >> 8)});
  SetDlgItemText(page, kCenturySpanText, ReformatCenturySpan(*validator));
}

}  // namespace

// The result refers to lists owned by the editor or its format file, or to a shared empty list
// when there is no editor. A caller that wants to change them has to take a copy.
const std::vector<NamedList>& EditorNamedLists(const FormatEditor* editor) {
  static const std::vector<NamedList> kNone;
  if (editor == nullptr) return kNone;
  // Until the lists have been edited those of the file count; without a file the editor's are the
  // only ones.
  if (editor->namedListsEdited || editor->formatFile == nullptr) return editor->namedLists;
  return editor->formatFile->namedLists();
}

// The state lives on the stack, which is possible because the dialog is modal and ends before this
// returns. The editor must not be null, since OK writes the lists into it.
bool RunSharedListsDialog(WindowHandle owner, FormatEditor* editor, EditableValidator* validator) {
  SharedListsDialog state;
  state.editor = editor;
  state.validator = validator;
  state.lists = EditorNamedLists(editor);
  return UiDialogBox(kSharedListsDialog, owner, &sharedListsProc,
                     reinterpret_cast<LParam>(&state)) == kIdOk;
}

uint32_t ValidatorSettingsTemplate(int kind) {
  return kind >= 0 && kind <= kLastValidatorKind ? kSettingsTemplates[kind] : 0;
}

// Sets the controls from the validator and changes nothing in it. The dependent controls are
// enabled last, when the boxes and radios already show the options.
void FillValidatorSettings(const EditableValidator& validator, WindowHandle page) {
  const int kind = validator.kind();
  const uint16_t options = validator.options();
  if (hasScope(kind))
    fillCombo(page, kLookAtCombo, {IDS_VAL_LOOK_ALL, IDS_VAL_LOOK_INDEXED, IDS_VAL_LOOK_UNINDEXED},
              scopeEntry(options));
  for (const BitBox& box : kBitBoxes)
    if (box.kind == kind) SetButtonCheck(page, box.id, ((options & box.bit) != 0) != box.inverted);
  for (const ValueRadio& radio : kValueRadios)
    if (radio.kind == kind) SetButtonCheck(page, radio.id, (options & radio.mask) == radio.value);
  if (const int edit = textEditOf(kind)) {
    // A limit of 0 lifts the default limit of an edit, so that a long list can be shown and typed
    // whole.
    SendDlgItemMessage(page, edit, kEmLimitText, 0, 0);
    SetDlgItemText(page, edit, dataText(validator));
  }
  if (isListKind(kind)) {
    fillCombo(
        page, kListSourceCombo,
        {IDS_VAL_SOURCE_HERE, IDS_VAL_SOURCE_FILE, IDS_VAL_SOURCE_DATABASE, IDS_VAL_SOURCE_NAMED},
        listSourceOf(validator));
    followListSource(validator, page);
  }
  if (kind == kValidateDates)
    fillCombo(page, kDayOfMonthCombo,
              {IDS_VAL_DAY_REQUIRED_ITEM, IDS_VAL_DAY_OPTIONAL_ITEM, IDS_VAL_DAY_NONE_ITEM},
              dayEntry(options));
  if (kind == kValidateReformatDate) {
    // Four characters, the same number setCentury reads.
    SendDlgItemMessage(page, kCenturyEdit, kEmLimitText, 4, 0);
    SetDlgItemText(page, kCenturyEdit, ReformatCenturyText(validator));
    SetDlgItemText(page, kCenturySpanText, ReformatCenturySpan(validator));
  }
  followOptions(validator, page);
}

// Handles a notice from the settings page; true when it was one of this kind's controls and the
// validator has taken it over. The kind is checked along with the id, so a control that belongs to
// another kind is ignored.
bool ValidatorSettingsCommand(EditableValidator* validator, WindowHandle page, int id,
                              uint32_t code, const ValidatorSettingsContext& context) {
  if (validator == nullptr) return false;
  const int kind = validator->kind();
  if (code == kBnClicked) {
    for (const BitBox& box : kBitBoxes) {
      if (box.kind != kind || box.id != id) continue;
      // The box has already changed when the notice arrives, so its new state is read. For the
      // inverted override box, unchecked differs from true and the bit is set.
      const bool on = IsButtonChecked(page, id) != box.inverted;
      setOptions(validator, box.bit, on ? box.bit : 0);
      followOptions(*validator, page);
      return true;
    }
    for (const ValueRadio& radio : kValueRadios) {
      if (radio.kind != kind || radio.id != id) continue;
      // The group is checked and unchecked by hand according to the table, so its radios agree
      // with the one value stored under the mask.
      for (const ValueRadio& other : kValueRadios)
        if (other.kind == kind && other.mask == radio.mask)
          SetButtonCheck(page, other.id, other.id == id);
      setOptions(validator, radio.mask, radio.value);
      followOptions(*validator, page);
      return true;
    }
  }
  if (code == kEnChange && id == textEditOf(kind)) {
    setDataText(validator, GetDlgItemText(page, id));
    return true;
  }
  if (code == kEnChange && id == kCenturyEdit && kind == kValidateReformatDate) {
    setCentury(validator, page);
    return true;
  }
  if (code == kCbnSelChange) {
    // Negative when nothing is selected, hence the lower bound in the tests below; the upper bound
    // protects the lookup tables.
    const auto entry = static_cast<int>(SendDlgItemMessage(page, id, kCbGetCurSel, 0, 0));
    if (id == kLookAtCombo && hasScope(kind) && entry >= 0 && entry < 3) {
      setOptions(validator, kScopeMask, kScopeOfEntry[entry]);
      return true;
    }
    if (id == kDayOfMonthCombo && kind == kValidateDates && entry >= 0 && entry < 3) {
      setOptions(validator, kDayMask, kDayOfEntry[entry]);
      return true;
    }
    if (id == kListSourceCombo && isListKind(kind) && entry >= 0 && entry < 4) {
      // Comes first because the two calls below read the new source from the validator. The lists
      // are handed over so that a shared list can be turned into a list given here with its words.
      ChangeListSource(validator, entry, EditorNamedLists(context.editor));
      SetDlgItemText(page, kListTextEdit, dataText(*validator));
      followListSource(*validator, page);
      // A source outside the page is asked for at once, as if the button had been pressed. The
      // result is not used: the source has changed even when the dialog is cancelled.
      if (entry != kListInline) listButton(validator, page, context);
      return true;
    }
  }
  // What is left are push buttons, which matter only when clicked.
  if (code != kBnClicked) return false;
  switch (id) {
    case kListButton:
      return isListKind(kind) && listButton(validator, page, context);
    case kInsertTodayButton:
    case kInsertMachineIdButton:
    case kInsertLongIdButton: {
      if (kind != kValidateDefaultEntry) return false;
      const WindowHandle edit = GetDlgItem(page, kDefaultTextEdit);
      if (id == kInsertTodayButton)
        RunInsertDateDialog(edit, page);
      else
        InsertBracedText(edit, id == kInsertMachineIdButton ? u"*ID" : u"*LongID", nullptr);
      // The click took the focus to the button; giving it back lets the user type on behind the
      // inserted text.
      SetFocus(edit);
      // The text is read back and stored here, so the validator is up to date whether or not the
      // insertion caused a change notice.
      setDataText(validator, GetDlgItemText(page, kDefaultTextEdit));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace norvane::designer
