/*
 * Carries out the Sequence commands and runs the two modal dialogs behind them.
 * CreateSequenceCommand fills a command from the window, then either sets the sequence at once or
 * lets SequenceDialog choose it, and wraps the command in an operation. SequenceDialog keeps the
 * pending answer in choice_ and stale_: its controls write them, update() derives the control
 * states from them and accept() passes them to the command. The server's custom sequences arrive
 * through a callback, and defining one stays disabled until then. DefineSequenceDialog edits a
 * list of field codes and hands it back as a FieldSpec.
 */
#include "Client/Program/Source/search/dialogs/SequenceDialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/dialogs/SearchPages.h"
#include "Client/Program/Source/search/dialogs/SequenceChoices.h"
#include "Client/Program/Source/serverlink/CustomSequenceRequests.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr std::uint32_t kTraceClicks = 0x100000;
// Marks a descending entry in list box item data, one bit above the 16-bit field code. Code 0x8003
// is stored as 0x10003, and readList turns it back.
constexpr std::uint32_t kDescendingEntry = 0x10000;
constexpr std::uint32_t kConversationReadOnly = 0x20;
constexpr std::uint32_t kBnDoubleClicked = 5;

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A missing database or conversation counts as read-only, so callers need no null test before
// offering changes.
bool ReadOnlyDatabase(const LFCB* database) {
  return database == nullptr || database->conversation == nullptr ||
         (database->conversation->stateFlags() & kConversationReadOnly) != 0;
}

// --- Define custom sequence ------------------------------------------------

class DefineSequenceDialog final : public DialogObject {
 public:
  DefineSequenceDialog(FormatFile* formatFile, bool changeable, bool perUser, bool mayMakeDefault,
                       const FieldSpec& start)
      : formatFile_(formatFile),
        changeable_(changeable),
        perUser_(perUser),
        mayMakeDefault_(mayMakeDefault) {
    // A list is the one kind that can be edited here; from any other kind the dialog starts with
    // no codes.
    if (start.kind() == FieldSpec::kList) {
      codes_.assign(start.codes(), start.codes() + start.listLength());
    }
  }

  // Filled when OK is pressed, so it is meaningful after the dialog has ended with 1.
  const FieldSpec& result() const { return result_; }
  bool makeDefault() const { return makeDefault_; }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    switch (message) {
      case kMsgInitDialog:
        // Must come before init(), which finds the controls through this handle.
        window = dialog;
        init();
        return 1;
      case kMsgCommand:
        onCommand(static_cast<int>(LowWord(wParam)), HighWord(wParam));
        return 1;
      case kMsgDrawItem: {
        const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
        if (draw == nullptr || draw->controlType != kOdtListBox) return 0;
        if (draw->controlId != kDefineFields && draw->controlId != kDefineSequence) return 0;
        drawEntry(*draw);
        return 1;
      }
      default:
        return 0;
    }
  }

 private:
  // Where descriptions start: after the longest field name.
  int descriptionColumn(DcHandle dc) const {
    int longest = 0;
    if (formatFile_ != nullptr) {
      for (int field = formatFile_->nextFieldInOrder(-1); field >= 0;
           field = formatFile_->nextFieldInOrder(field)) {
        Size size{};
        if (GetTextExtentPoint32(dc, name(field), &size)) longest = std::max(longest, size.cx);
      }
    }
    return FieldDescriptionColumn(dc, longest);
  }

  // An entry of either list: the mark (a tick for a field already in the
  // sequence, "+" or "-" for a sequence entry's direction), the field's
  // name and its description, in highlight colours when selected.
  void drawEntry(const DrawItemInfo& draw) {
    const auto data = static_cast<std::uint32_t>(draw.itemData);
    const int field = static_cast<int>(data & kFieldCodeNumberMask);
    FieldEntryMark mark = FieldEntryMark::kNone;
    // The sequence list takes its mark from the item data, but the fields list looks it up in
    // codes_; a change to codes_ therefore needs the fields list repainted.
    if (draw.controlId == kDefineSequence) {
      mark =
          (data & kDescendingEntry) != 0 ? FieldEntryMark::kDescending : FieldEntryMark::kAscending;
    } else if (used(field)) {
      mark = FieldEntryMark::kTick;
    }
    const char* description =
        formatFile_ != nullptr ? formatFile_->getFieldDescription(field) : nullptr;
    const auto dc = static_cast<DcHandle>(draw.dc);
    DrawFieldListEntry(draw, mark, name(field),
                       description != nullptr ? Widen(description) : std::u16string(),
                       descriptionColumn(dc));
  }

  // The fields list scrolls wide enough for a mark, the longest name and
  // the longest description.
  void setFieldsExtent() {
    const WindowHandle list = GetDlgItem(window, kDefineFields);
    const DcHandle dc = list != 0 ? GetDC(list) : 0;
    // Either part may be missing on its own, so a context already obtained is given back before
    // leaving.
    if (dc == 0 || formatFile_ == nullptr) {
      if (dc != 0) ReleaseDC(list, dc);
      return;
    }
    int widest = 0;
    for (int field = formatFile_->nextFieldInOrder(-1); field >= 0;
         field = formatFile_->nextFieldInOrder(field)) {
      const char* description = formatFile_->getFieldDescription(field);
      Size size{};
      if (description != nullptr && GetTextExtentPoint32(dc, Widen(description), &size))
        widest = std::max(widest, size.cx);
    }
    // With a mark 12 wide, descriptions starting at 90 and the widest one 140, the extent is 12 +
    // 90 + 140 + 4 = 246.
    const int extent = FieldEntryMarkWidth(dc) + descriptionColumn(dc) + widest + 4;
    ReleaseDC(list, dc);
    SendMessage(list, kLbSetHorizontalExtent, static_cast<WParam>(extent), 0);
  }

  // Ignores the direction: 0x8003 and 3 are the same field. add() relies on this to keep a field
  // from entering the sequence twice.
  bool used(int field) const {
    for (std::uint16_t code : codes_) {
      if ((code & kFieldCodeNumberMask) == field) return true;
    }
    return false;
  }
  std::u16string name(int field) const {
    const char* text = formatFile_ != nullptr ? formatFile_->getFieldName(field) : nullptr;
    return Widen(text != nullptr ? text : "??");
  }

  void init() {
    // The arrow buttons draw their arrows as characters of the Marlett symbol font.
    SetDlgItemMarlettFont(window, kDefineUp);
    SetDlgItemMarlettFont(window, kDefineDown);
    if (formatFile_ != nullptr) {
      for (int field = formatFile_->nextFieldInOrder(-1); field >= 0;
           field = formatFile_->nextFieldInOrder(field)) {
        const char* text = formatFile_->getFieldName(field);
        // Unnamed fields are left out and cannot be picked, so a list position is not a field
        // number.
        if (text == nullptr || *text == '\0') continue;
        const LResult index = SendDlgItemMessage(window, kDefineFields, kLbAddString, 0,
                                                 reinterpret_cast<LParam>(Widen(text).c_str()));
        // The field number goes on the index the list returned; pickedField() and drawEntry() read
        // it from there.
        if (index >= 0) {
          SendDlgItemMessage(window, kDefineFields, kLbSetItemData, static_cast<WParam>(index),
                             field);
        }
      }
    }
    // Selects a field before refill() below runs update(), which needs a picked field to enable
    // Add.
    SendDlgItemMessage(window, kDefineFields, kLbSetCurSel, 0, 0);
    setFieldsExtent();
    // Has to precede refill(), because update() asks the mover for the shape of the selection.
    mover_.attach(window, kDefineSequence);
    // With per-user sequences, making one the default is a choice that depends on the user's
    // rights. Otherwise the box is ticked and locked, so OK reports the sequence as the default.
    if (perUser_) {
      EnableWindow(GetDlgItem(window, kDefineMakeDefault), mayMakeDefault_);
    } else {
      SendDlgItemMessage(window, kDefineMakeDefault, kBmSetCheck, 1, 0);
      EnableWindow(GetDlgItem(window, kDefineMakeDefault), false);
    }
    refill({});
  }

  // The indexes come out in ascending order; removal relies on that when it erases from the back
  // and takes the first one as the place to reselect. The test for > 0 also leaves out the
  // negative error value.
  std::vector<int> selected() const {
    std::vector<int> out;
    const auto count = SendDlgItemMessage(window, kDefineSequence, kLbGetCount, 0, 0);
    for (LResult i = 0; i < count; ++i) {
      if (SendDlgItemMessage(window, kDefineSequence, kLbGetSel, static_cast<WParam>(i), 0) > 0)
        out.push_back(static_cast<int>(i));
    }
    return out;
  }

  // The sequence list shows the codes again, with the entries given
  // selected.
  void refill(const std::vector<int>& select) {
    const WindowHandle list = GetDlgItem(window, kDefineSequence);
    SendMessage(list, kLbResetContent, 0, 0);
    for (std::uint16_t code : codes_) {
      const int field = code & kFieldCodeNumberMask;
      const bool descending = (code & kFieldCodeDescending) != 0;
      // Code 0x8003 gives "-" and the name with data 0x10003; code 3 gives "+" and the name with
      // data 3.
      const std::u16string text = (descending ? u"-" : u"+") + name(field);
      const LResult index =
          SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(text.c_str()));
      if (index >= 0) {
        SendMessage(list, kLbSetItemData, static_cast<WParam>(index),
                    static_cast<LParam>(field | (descending ? kDescendingEntry : 0)));
      }
    }
    for (int i : select) SendMessage(list, kLbSetSel, 1, i);
    // The fields list shows which fields the sequence uses.
    InvalidateRect(GetDlgItem(window, kDefineFields), nullptr, true);
    update();
  }

  // The codes as the list shows them now (after a move).
  void readList() {
    codes_.clear();
    const auto count = SendDlgItemMessage(window, kDefineSequence, kLbGetCount, 0, 0);
    for (LResult i = 0; i < count; ++i) {
      const auto data = static_cast<std::uint32_t>(
          SendDlgItemMessage(window, kDefineSequence, kLbGetItemData, static_cast<WParam>(i), 0));
      codes_.push_back(
          static_cast<std::uint16_t>((data & kFieldCodeNumberMask) |
                                     ((data & kDescendingEntry) != 0 ? kFieldCodeDescending : 0)));
    }
  }

  // Gives -1 when nothing is selected, which callers test before using the field.
  int pickedField() const {
    const LResult index = SendDlgItemMessage(window, kDefineFields, kLbGetCurSel, 0, 0);
    if (index < 0) return -1;
    return static_cast<int>(
        SendDlgItemMessage(window, kDefineFields, kLbGetItemData, static_cast<WParam>(index), 0));
  }

  void update() {
    const std::vector<int> chosen = selected();
    const int field = pickedField();
    auto enable = [&](int id, bool on) { EnableWindow(GetDlgItem(window, id), on); };
    // OK needs a sequence that may be changed and is not empty. Remove all, Reverse and the arrows
    // do not look at changeable_.
    enable(1, changeable_ && !codes_.empty());
    enable(kDefineAdd, changeable_ && field >= 0 && !used(field));
    enable(kDefineRemove, changeable_ && !chosen.empty());
    enable(kDefineRemoveAll, !codes_.empty());
    enable(kDefineReverse, chosen.size() == 1);
    const int shape = mover_.selectionShape();
    // With three entries and just the first selected, Down is enabled and Up is not; with just the
    // second selected, both are.
    enable(kDefineUp, (shape & ListBoxMover::kSelectedAfterUnselected) != 0);
    enable(kDefineDown, (shape & ListBoxMover::kUnselectedAfterSelected) != 0);
  }

  void onCommand(int id, std::uint32_t code) {
    switch (id) {
      case 1: {
        // Taken over before the dialog ends; Cancel leaves result_ empty and makeDefault_ false.
        result_.setList(static_cast<int>(codes_.size()), codes_.data());
        makeDefault_ = SendDlgItemMessage(window, kDefineMakeDefault, kBmGetCheck, 0, 0) != 0;
        EndDialog(window, 1);
        return;
      }
      case 2:
        EndDialog(window, 0);
        return;
      case kDefineFields:
        // A double click adds the field, while other notifications of this list just refresh the
        // buttons for the new pick.
        if (code == kLbnDoubleClick) add();
        update();
        return;
      case kDefineSequence:
        update();
        return;
      case kDefineAdd:
        add();
        return;
      case kDefineRemove: {
        const std::vector<int> chosen = selected();
        // Erases from the back so that the remaining indexes stay valid: for 1 and 3, entry 3 goes
        // first and entry 1 has not moved.
        for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
          codes_.erase(codes_.begin() + *it);
        }
        // Selects the entry that took the place of the first one removed, or the new last one.
        // Removing entry 2 of three gives min(2, 1) = 1, so Remove can be pressed repeatedly.
        const int keep =
            chosen.empty() ? 0 : std::min<int>(chosen.front(), static_cast<int>(codes_.size()) - 1);
        refill(codes_.empty() ? std::vector<int>{} : std::vector<int>{keep});
        return;
      }
      case kDefineRemoveAll:
        codes_.clear();
        refill({});
        return;
      case kDefineReverse: {
        const std::vector<int> chosen = selected();
        if (chosen.size() != 1) return;
        // Flips the direction bit and leaves the field number: 3 becomes 0x8003, and a second
        // press gives 3 again. The entry stays selected for that.
        codes_[static_cast<std::size_t>(chosen[0])] ^= kFieldCodeDescending;
        refill(chosen);
        return;
      }
      case kDefineUp:
      case kDefineDown:
        // The list moves first and codes_ follows from it. No refill is needed, as the list
        // already shows the new order and the set of used fields has not changed.
        mover_.moveSelection(id == kDefineUp);
        readList();
        update();
        return;
      default:
        return;
    }
  }

  void add() {
    const int field = pickedField();
    // Repeats the button's conditions because a double click in the fields list gets here without
    // the button.
    if (!changeable_ || field < 0 || used(field)) return;
    // A new field goes to the end in ascending order, as the descending bit is not set; Reverse
    // changes it.
    codes_.push_back(static_cast<std::uint16_t>(field));
    refill({static_cast<int>(codes_.size()) - 1});
  }

  FormatFile* formatFile_;
  bool changeable_;
  bool perUser_;
  bool mayMakeDefault_;
  std::vector<std::uint16_t> codes_;
  FieldSpec result_;
  bool makeDefault_ = false;
  ListBoxMover mover_;
};

// --- Sequence ---------------------------------------------------------------

class SequenceDialog final : public DialogObject {
 public:
  // Reads the rights and the level's sequence once, at the start. Without a conversation perUser_
  // stays false, and then defining depends on the right to set the default.
  SequenceDialog(PerWindow* window, SetSequenceCommand* command)
      : formatFile_(window->getFormatFile()), database_(window->getDatabase()), command_(command) {
    const ROpenDataFile* conversation = database_ != nullptr ? database_->conversation : nullptr;
    perUser_ = conversation != nullptr && conversation->serverLevelAbove14();
    const std::uint32_t rights = formatFile_ != nullptr ? formatFile_->getRights() : 0;
    mayMakeDefault_ = (rights & kRightDefaultCustomSequences) != 0;
    mayDefine_ = perUser_ || mayMakeDefault_;
    if (Level* level = window->getCurrentLevel(); level != nullptr) {
      choice_ = level->sequence;
      // A sequence with carry-stop set opens the dialog as no sequence, the same reading
      // ChooseSequenceAction uses.
      if (choice_.carryStop != 0) choice_.clear();
      choice_.carryStop = 0;
    }
  }
  ~SequenceDialog() override {
    // The request was given this object's address for its callback, so it must not outlive the
    // dialog.
    if (request_ != nullptr) request_->Release();
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    switch (message) {
      case kMsgInitDialog:
        window = dialog;
        init();
        // Returning 0 tells Windows to leave the focus alone, because init() may have put it on
        // the field picker.
        return 0;
      case kMsgCommand:
        onCommand(static_cast<int>(LowWord(wParam)), HighWord(wParam));
        return 1;
      case kMsgMeasureItem: {
        auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
        if (measure == nullptr || measure->controlId != kSeqCustomList) return 0;
        measure->height = entryHeight();
        return 1;
      }
      case kMsgDrawItem: {
        const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
        if (draw == nullptr || draw->controlId != kSeqCustomList) return 0;
        drawEntry(*draw);
        return 1;
      }
      default:
        return 0;
    }
  }

 private:
  // What a combo entry's item data points to. entries_ owns the objects on the heap, so their
  // addresses hold while the vector grows.
  struct Entry {
    FieldSpec spec;
    int stale = 0;
  };

  // The custom sequences' entries are as high as the taller of the two
  // fonts they are drawn in.
  int entryHeight() const {
    const WindowHandle combo = GetDlgItem(window, kSeqCustomList);
    const DcHandle dc = combo != 0 ? GetDC(combo) : 0;
    if (dc == 0) return 0;
    int height = 0;
    for (GdiHandle font : {GetLibraryBoldFont(), GetLibraryNormalFont()}) {
      const GdiHandle previous = SelectObject(dc, font);
      TextMetrics metrics;
      if (GetTextMetrics(dc, &metrics))
        height = std::max(height, metrics.height + metrics.externalLeading);
      // Puts the old font back before the next round and before the context is released.
      SelectObject(dc, previous);
    }
    ReleaseDC(combo, dc);
    return height;
  }

  // An entry of the custom sequences: the database's default sequence in
  // the first (bold) font, the others in the second.
  void drawEntry(const DrawItemInfo& draw) {
    const auto dc = static_cast<DcHandle>(draw.dc);
    const bool selected = (draw.itemState & kOdsSelected) != 0;
    // Fills the background before the test below, so the combo is painted even when there is no
    // entry to draw.
    FillRect(dc, draw.area, GetSysColorBrush(selected ? kColorHighlight : kColorWindow));
    const auto* entry = reinterpret_cast<const Entry*>(draw.itemData);
    if (static_cast<std::int32_t>(draw.itemId) < 0 || entry == nullptr) return;
    // Compared at drawing time, so an entry turns bold or normal at its next repaint after
    // default_ changes.
    const bool isDefault = FieldSpec::equals(&entry->spec, &default_);
    SetBkMode(dc, kTransparent);
    SetTextColor(dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
    const GdiHandle previous =
        SelectObject(dc, isDefault ? GetLibraryBoldFont() : GetLibraryNormalFont());
    TextOut(dc, draw.area.left + 2, draw.area.top,
            Widen(SequenceSortKey(entry->spec.toText(formatFile_))));
    SelectObject(dc, previous);
  }

  void init() {
    WaitCursorScope wait;
    EnableWindow(GetDlgItem(window, kSeqDefine), false);
    FillFieldCombo(GetDlgItem(window, kSeqFieldPicker), formatFile_,
                   choice_.kind() == FieldSpec::kOneField ? choice_.fieldNumber() : -1, false);
    if (ReadOnlyDatabase(database_)) ShowWindow(GetDlgItem(window, kSeqRecalculate), kSwHide);
    const int kind = choice_.kind();
    // The level's own list is shown at once, before the server answers. For other kinds an empty
    // placeholder stands in the combo and received() takes it out.
    if (kind == FieldSpec::kList || kind == FieldSpec::kAllFields) {
      select(add(choice_, 0));
    } else {
      placeholderIndex_ = add(FieldSpec(), 0, true);
    }
    if (kind == FieldSpec::kOneField) {
      tickChoice(kSeqFieldChoice);
      SendDlgItemMessage(window, kSeqReverse, kBmSetCheck, choice_.descending() ? 1 : 0, 0);
      SetFocus(GetDlgItem(window, kSeqFieldPicker));
    } else if (kind == FieldSpec::kNone) {
      tickChoice(kSeqNoneChoice);
    } else {
      tickChoice(kSeqCustomChoice);
    }
    RFORMATFILE* conversation = formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
    // Asked after the entry or placeholder is in place, since the answer replaces or extends it.
    // Without a conversation or an answer, listReceived_ stays false and Define stays disabled.
    if (conversation != nullptr) {
      (void)conversation->requestCustomSequence(&request_, &SequenceDialog::heard, this);
    }
    update();
  }

  // Leads the plain callback back to the dialog passed as user. Null or empty values parse to no
  // sequences, and that still counts as an answer.
  static void heard(void* user, const std::uint16_t* values, std::uint32_t count) {
    static_cast<SequenceDialog*>(user)->received(ParseCustomSequences(values, count));
  }

  void received(const std::vector<CustomSequence>& sequences) {
    const WindowHandle combo = GetDlgItem(window, kSeqCustomList);
    // Without per-user sequences the combo shows just the database's default, so what init() put
    // there goes. The combo is emptied before entries_, as its items point into those objects.
    if (!perUser_) {
      SendMessage(combo, kCbResetContent, 0, 0);
      entries_.clear();
      placeholderIndex_ = -1;
    } else if (placeholderIndex_ >= 0) {
      removeEntry(placeholderIndex_);
      placeholderIndex_ = -1;
    }
    int firstAdded = -1;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      FieldSpec spec;
      spec.setList(static_cast<int>(sequences[i].codes.size()), sequences[i].codes.data());
      // The server's first sequence is the default; drawEntry() and accept() compare against it.
      if (i == 0) default_ = spec;
      const int index = add(spec, sequences[i].stale);
      if (firstAdded < 0) firstAdded = index;
      // The first sequence is enough when there are no per-user ones.
      if (!perUser_) break;
    }
    // An entry that is already selected stays so. Selecting one here does not touch choice_, which
    // changes when the user acts on a control.
    const int current = currentEntry();
    if (current < 0 && firstAdded >= 0) select(firstAdded);
    listReceived_ = true;
    update();
  }

  // The combo entry showing the field's sequence (its stale value updated
  // when it is there already), else a new one in its sorted place; the
  // entry's index.
  int add(const FieldSpec& spec, int stale, bool placeholder = false) {
    const WindowHandle combo = GetDlgItem(window, kSeqCustomList);
    const auto count = static_cast<int>(SendMessage(combo, kCbGetCount, 0, 0));
    // The placeholder skips the search for an equal entry and gets an empty key, which sorts
    // before any other text.
    if (!placeholder) {
      for (int i = 0; i < count; ++i) {
        Entry* entry = entryAt(i);
        if (entry != nullptr && FieldSpec::equals(&entry->spec, &spec)) {
          entry->stale = stale;
          return i;
        }
      }
    }
    const std::string key = placeholder ? std::string() : SequenceSortKey(spec.toText(formatFile_));
    // Finds the first entry with a greater key, else the end: "+Place" goes between "+Name" and
    // "+Town". The position matters because CB_INSERTSTRING does not sort by itself.
    int at = count;
    for (int i = 0; i < count; ++i) {
      Entry* entry = entryAt(i);
      if (entry != nullptr && key < SequenceSortKey(entry->spec.toText(formatFile_))) {
        at = i;
        break;
      }
    }
    auto entry = std::make_unique<Entry>();
    entry->spec = spec;
    entry->stale = stale;
    const std::u16string text = Widen(key);
    const LResult index = SendMessage(combo, kCbInsertString, static_cast<WParam>(at),
                                      reinterpret_cast<LParam>(text.c_str()));
    // Nothing refers to the new entry yet, so it is simply freed on return; callers get -1 as the
    // index.
    if (index < 0) return -1;
    SendMessage(combo, kCbSetItemData, static_cast<WParam>(index),
                reinterpret_cast<LParam>(entry.get()));
    // Moving the unique_ptr leaves the object where it is, so the pointer just stored in the combo
    // stays good.
    entries_.push_back(std::move(entry));
    // An insertion at or before the placeholder pushes it down by one; a placeholder at 0 moves to
    // 1 when the new entry lands at 0.
    if (placeholderIndex_ >= 0 && index <= placeholderIndex_) ++placeholderIndex_;
    return static_cast<int>(index);
  }

  // Removes the line from the combo only. The Entry stays in entries_ until that is cleared or the
  // dialog goes, and the caller adjusts placeholderIndex_.
  void removeEntry(int index) {
    SendDlgItemMessage(window, kSeqCustomList, kCbDeleteString, static_cast<WParam>(index), 0);
  }

  // The index must name an existing entry: for a bad one CB_GETITEMDATA answers -1, which a test
  // for null does not catch.
  Entry* entryAt(int index) const {
    return reinterpret_cast<Entry*>(
        SendDlgItemMessage(window, kSeqCustomList, kCbGetItemData, static_cast<WParam>(index), 0));
  }
  int currentEntry() const {
    return static_cast<int>(SendDlgItemMessage(window, kSeqCustomList, kCbGetCurSel, 0, 0));
  }
  // An index of -1 clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so callers that want
  // choice_ to follow must call takeCombo().
  void select(int index) {
    SendDlgItemMessage(window, kSeqCustomList, kCbSetCurSel, static_cast<WParam>(index), 0);
  }

  // Sets the three buttons by hand, because BM_SETCHECK on one does not clear the others.
  void tickChoice(int id) {
    for (int choice : {kSeqFieldChoice, kSeqCustomChoice, kSeqNoneChoice}) {
      SendDlgItemMessage(window, choice, kBmSetCheck, choice == id ? 1 : 0, 0);
    }
  }
  bool ticked(int id) const { return SendDlgItemMessage(window, id, kBmGetCheck, 0, 0) != 0; }

  // The choice becomes the combo's entry.
  void takeCombo() {
    tickChoice(kSeqCustomChoice);
    const int index = currentEntry();
    Entry* entry = index >= 0 ? entryAt(index) : nullptr;
    // With the placeholder or no entry selected, the choice is no sequence although "Custom
    // sequence" is ticked.
    if (entry != nullptr && index != placeholderIndex_) {
      choice_ = entry->spec;
      stale_ = entry->stale;
    } else {
      choice_.clear();
      stale_ = 0;
    }
  }

  void takeField() {
    tickChoice(kSeqFieldChoice);
    const int field = PickedComboField(GetDlgItem(window, kSeqFieldPicker));
    // No picked entry gives -1; that and a value with bit 15 set both mean there is no field to
    // sort by.
    if (field < 0 || (field & 0x8000) != 0) {
      choice_.clear();
    } else {
      // Reads Reverse afresh, so a click on that box can come through here as well.
      choice_.setField(static_cast<std::uint16_t>(field), ticked(kSeqReverse));
    }
    // Staleness belongs to custom lists; a leftover value must not follow a one-field sequence.
    stale_ = 0;
  }

  void update() {
    // A stale list shows the note even on a read-only database, but the Recalculate box needs one
    // that can be changed. Both follow from choice_ and stale_, so this runs after either has
    // changed.
    const bool staleList = choice_.kind() == FieldSpec::kList && stale_ != 0;
    const bool recalculable = !ReadOnlyDatabase(database_);
    ShowWindow(GetDlgItem(window, kSeqRecalculate), staleList && recalculable ? kSwShow : kSwHide);
    ShowWindow(GetDlgItem(window, kSeqStaleNote), staleList ? kSwShow : kSwHide);
    EnableWindow(GetDlgItem(window, kSeqReverse), choice_.kind() == FieldSpec::kOneField);
    EnableWindow(GetDlgItem(window, kSeqDefine), mayDefine_ && listReceived_);
  }

  void onCommand(int id, std::uint32_t code) {
    switch (id) {
      case 1:
        accept();
        return;
      case 2:
        EndDialog(window, 0);
        return;
      case kSeqFieldPicker:
        if (code == kCbnSelChange) takeField();
        break;
      case kSeqReverse:
        if (code == kBnClicked) takeField();
        break;
      case kSeqFieldChoice:
        TraceLog(kTraceClicks, 0, "User clicked on \"Field\"");
        // The first click of a double click has already been handled as a single one, so choice_
        // is up to date when accept() runs. The return skips update(), as the dialog is ending.
        if (code == kBnDoubleClicked) return accept();
        takeField();
        break;
      case kSeqNoneChoice:
        TraceLog(kTraceClicks, 0, "User clicked on \"No sequence\"");
        if (code == kBnDoubleClicked) return accept();
        tickChoice(kSeqNoneChoice);
        choice_.clear();
        stale_ = 0;
        break;
      case kSeqCustomChoice:
        TraceLog(kTraceClicks, 0, "User clicked on \"Custom sequence\"");
        if (code == kBnDoubleClicked) return accept();
        takeCombo();
        break;
      case kSeqCustomList:
        // Opening the list already takes its current entry, even if the user then picks nothing.
        if (code == kCbnSelChange || code == kCbnDropDown) {
          TraceLog(kTraceClicks, 0, "User clicked on list of custon sequences");
          takeCombo();
        }
        break;
      case kSeqRecalculate:
        // Does not touch choice_: the box is shown while a stale list is chosen, so that list is
        // still the choice.
        tickChoice(kSeqCustomChoice);
        break;
      case kSeqDefine:
        define();
        break;
      default:
        return;
    }
    update();
  }

  void define() {
    // Makes the combo's entry the starting point for the editor. This happens before the dialog
    // opens, so the custom choice remains after a Cancel.
    takeCombo();
    const bool changeable = formatFile_ != nullptr && !ReadOnlyDatabase(database_);
    DefineSequenceDialog dialog(formatFile_, changeable, perUser_, mayMakeDefault_, choice_);
    HelpContextScope help(IDDLG_CUSTOM_SEQUENCE);
    if (DoModalDialogObjectW(IDDLG_CUSTOM_SEQUENCE, window, &dialog) != 1) return;
    // The new sequence replaces the single one the combo holds and is the default by definition.
    // The old Entry objects stay in entries_, but no combo item points to them any more.
    if (!perUser_) {
      SendDlgItemMessage(window, kSeqCustomList, kCbResetContent, 0, 0);
      placeholderIndex_ = -1;
      default_ = dialog.result();
    }
    // A stale value of -1 is not 0, so update() offers to recalculate the sequence; an equal entry
    // already in the combo gets the same value.
    const int index = add(dialog.result(), -1);
    if (dialog.makeDefault()) default_ = dialog.result();
    // Selecting sends no notification, so takeCombo() has to copy the sequence and its stale value
    // into the choice. If add() failed with -1, this ends as no sequence.
    select(index);
    takeCombo();
  }

  void accept() {
    // A tick left on the box while it is hidden must not count, hence the test for visibility.
    const bool recalculate =
        IsWindowVisible(GetDlgItem(window, kSeqRecalculate)) && ticked(kSeqRecalculate);
    // True for a list equal to the default, whether it was just defined or picked from the
    // server's list.
    const bool storeCustom =
        choice_.kind() == FieldSpec::kList && FieldSpec::equals(&choice_, &default_);
    // Handed over before the dialog ends, as RunSequenceDialog returns nothing but 1 or 0.
    command_->setSequence(choice_, recalculate, storeCustom);
    EndDialog(window, 1);
  }

  FormatFile* formatFile_;
  LFCB* database_;
  SetSequenceCommand* command_;
  bool perUser_ = false;
  bool mayDefine_ = false;
  bool mayMakeDefault_ = false;
  bool listReceived_ = false;
  // Empty until the server's answer or a definition sets it.
  FieldSpec default_;
  FieldSpec choice_;
  // Goes with choice_ and must be set together with it; not 0 means the chosen list may be out of
  // date.
  int stale_ = 0;
  int placeholderIndex_ = -1;
  std::vector<std::unique_ptr<Entry>> entries_;
  ROrderSpecificationRequest* request_ = nullptr;
};

// Lets code that knows just the SequenceDialogService interface reach CreateSequenceCommand.
class SequenceDialogAnswers final : public SequenceDialogService {
 public:
  HRESULT createSequenceCommand(WindowHandle window, std::uint32_t commandId,
                                Command** out) override {
    return CreateSequenceCommand(window, commandId, out);
  }
};

}  // namespace

// Gives 1 after OK, with the sequence set in the command. Cancel, a window without data and a null
// command all give 0 and leave the command's sequence alone.
int RunSequenceDialog(WindowHandle window, SetSequenceCommand* command) {
  PerWindow* data = GetPerWindow(window);
  if (data == nullptr || command == nullptr) return 0;
  SequenceDialog dialog(data, command);
  HelpContextScope help(IDDLG_SEQUENCE);
  return DoModalDialogObjectW(IDDLG_SEQUENCE, window, &dialog) == 1 ? 1 : 0;
}

HRESULT CreateSequenceCommand(WindowHandle window, std::uint32_t commandId, Command** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (commandId != kCommandSequence && commandId != kCommandSequenceToggle &&
      commandId != kCommandSequenceByField) {
    return E_INVALIDARG;
  }
  PerWindow* data = GetPerWindow(window);
  if (data == nullptr) return E_UNEXPECTED;
  Level* level = data->getCurrentLevel();
  // Starts with one reference held here, which both ways out below have to give back.
  auto* command = new SetSequenceCommand();
  if (command == nullptr) return E_OUTOFMEMORY;
  command->setFormat(data->getFormatFile());
  command->setDatabase(data->getDatabase());
  // Without a level there is no bitmap to pass, and the choice below starts from an empty
  // sequence.
  command->setBitmap(level != nullptr ? level->bitmap : nullptr);
  FieldSpec chosen;
  const FieldSpec none;
  const auto contextField = static_cast<std::uint16_t>(RecordWindows().contextField(window));
  if (ChooseSequenceAction(commandId, level != nullptr ? level->sequence : none, contextField,
                           &chosen) == SequenceAction::kSetSequence) {
    // A direct command neither recalculates nor stores a custom sequence; the dialog alone can ask
    // for those.
    command->setSequence(chosen, false, false);
  } else if (RunSequenceDialog(window, command) == 0) {
    command->Release();
    // S_FALSE counts as success in the COM macros while *out is null, so a caller has to test for
    // S_OK or for the pointer.
    return S_FALSE;
  }
  auto* operation = new SetSequenceOperation(command, window);
  // Drops the local reference once the operation has been given the command, which leaves the
  // command's lifetime to the operation.
  command->Release();
  if (operation == nullptr) return E_OUTOFMEMORY;
  *out = operation;
  return S_OK;
}

void InstallSequenceDialogs() {
  // Static because its address is registered and must stay good after this function returns;
  // calling again registers the same object.
  static SequenceDialogAnswers dialogs;
  InstallNeighbour<SequenceDialogService>(&dialogs);
}

}  // namespace norvane::selection
