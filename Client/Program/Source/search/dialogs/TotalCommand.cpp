/*
 * Adds up the numbers in one field over the records of a bitmap while those records load, then
 * shows the sum in a dialog. The slots form a ring: handOut fills the slot at handedOut_ modulo
 * kSlots, the load callbacks settle its status, and consume empties slots in the same order. Both
 * are driven by step, which start and the callbacks call, and nesting_ keeps a callback that fires
 * inside it from running it again. On success TotalOperation opens the dialog, which reads its
 * figures from the finished command.
 */
#include "Client/Program/Source/search/dialogs/TotalCommand.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection {

namespace {

constexpr HRESULT kSlotLoading = 0x41200;
// A shared text buffer larger than this is given back after use.
constexpr std::size_t kTextPiece = 4096;
// A word longer than this is no number the rules take; it is not kept.
constexpr std::size_t kLongestNumber = 256;

// The value of a number word: the decimal number at its start.
double NumberWordValue(const char16_t* word, std::size_t length) {
  // Only the leading ASCII part is kept, which is enough for the digits, sign, point and exponent
  // that from_chars reads.
  std::string ascii;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = word[i];
    if (c > 0x7F) break;
    ascii.push_back(static_cast<char>(c));
  }
  const char* first = ascii.c_str();
  // from_chars takes a leading '-' but no '+', so "+12.5" would otherwise give 0.
  if (*first == '+') ++first;
  double value = 0;
  const std::from_chars_result read = std::from_chars(first, ascii.c_str() + ascii.size(), value);
  // A word that starts with no number, or whose value a double cannot hold, adds 0.
  return read.ec == std::errc() ? value : 0;
}

void AddWord(TermRules* rules, const std::u16string& word, double* sum) {
  if (word.empty() || word.size() > kLongestNumber || rules == nullptr) return;
  std::size_t count = word.size();
  const char32_t* points = nullptr;
  // The term rules work on UTF-32 code points, so the word is converted before it is tested.
  const std::size_t n = Utf16ToUtf32(&points, word.data(), &count);
  if (points == nullptr || rules->isNumberTerm(points, n, false) == 0) return;
  *sum += NumberWordValue(word.data(), word.size());
}

}  // namespace

// The unfinished last word stays in pending, so a word may span two calls. For "12 7" the 12 is
// added at the space and the 7 waits; the caller has to pass a final separator to have it counted.
void AddNumbersOfText(TermRules* rules, const char16_t* text, std::size_t length, double* sum,
                      std::u16string* pending) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] <= 32) {
      AddWord(rules, *pending, sum);
      pending->clear();
    } else if (pending->size() <= kLongestNumber) {
      // Growth stops at 257 characters, one past the limit, which lets AddWord tell an overlong
      // word from one of exactly 256 and drop it.
      pending->push_back(text[i]);
    }
  }
}

std::string TotalText(double sum) {
  // Room for the largest double, which "%f" writes with 309 digits before the point.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%f", sum);
  std::string text(buffer);
  // 12.500000 becomes 12.5, and 3.000000 loses its zeros and then the point. Without a point the
  // zeros would be part of the number and must stay.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

TotalCommand::TotalCommand(Format* format, LFCB* database, BMCB* bitmap, std::uint16_t field)
    : database_(database),
      bitmap_(bitmap),
      lastHandedOut_(BMCB::kNoRecord),
      format_(format),
      field_(field) {
  if (database_ != nullptr) database_->addRef();
  BMCB::addRef(bitmap_);
  if (format_ != nullptr) format_->addRef();
  // With kNoRecord as the upper bound the whole bitmap is counted; the result serves only as the
  // progress total.
  recordCount_ = static_cast<std::int32_t>(BMCB::countUpTo(bitmap_, BMCB::kNoRecord));
  // A callback receives just the slot, and finds its command through owner.
  for (Slot& slot : slots_) slot.owner = this;
}

TotalCommand::~TotalCommand() {
  // Slots go first, which takes back their callbacks and records before the database and the
  // format are released.
  for (Slot& slot : slots_) empty(&slot);
  BMCB::release(bitmap_);
  LFCB::safeRelease(database_);
  if (format_ != nullptr) format_->release();
}

std::string TotalCommand::fieldName() const {
  FormatFile* file = format_ != nullptr ? format_->formatFile() : nullptr;
  return file != nullptr ? file->getFieldNameOrUnknown(field_) : "??";
}

HRESULT TotalCommand::start() {
  setStatus(COMMAND_PENDING);
  // If nothing has to be waited for, as with an empty bitmap, the command is already finished when
  // this returns.
  step();
  return storedStatus();
}

void TotalCommand::step() {
  // A callback that fires during the loop has already set its slot's status, and the running loop
  // picks that up. Going on here could empty a slot that fill is still setting up.
  if (nesting_ != 0) return;
  ++nesting_;
  bool moved = true;
  // Consuming frees slots that handOut can fill again, so the two alternate until neither moves.
  // The oldest slot is then still loading, and a later callback resumes the work.
  while (moved && storedStatus() == COMMAND_PENDING) {
    const bool handed = handOut();
    const bool used = consume();
    moved = handed || used;
  }
  --nesting_;
  // An exhausted bitmap is not enough: records handed out earlier may still be loading.
  if (storedStatus() == COMMAND_PENDING && allHandedOut_ && consumed_ == handedOut_) finish(S_OK);
}

bool TotalCommand::handOut() {
  bool moved = false;
  int loading = 0;
  // The used flag keeps the ring from overrunning itself: the 101st record needs slot 0 again and
  // waits until the first record has been consumed.
  while (!allHandedOut_ && !slots_[handedOut_ % kSlots].used) {
    std::uint32_t next = lastHandedOut_;
    // The bitmap is its own mask here, and lastHandedOut_ starts as kNoRecord, so the search
    // begins before the first record.
    if (BMCB::nextInMask(bitmap_, bitmap_, &next) != kStatusOk || next == BMCB::kNoRecord) {
      allHandedOut_ = true;
      break;
    }
    lastHandedOut_ = next;
    fill(&slots_[handedOut_ % kSlots], next);
    ++handedOut_;
    moved = true;
  }
  for (const Slot& slot : slots_) loading += slot.used && slot.status == kSlotLoading ? 1 : 0;
  mostInFlight_ = std::max(mostInFlight_, loading);
  return moved;
}

bool TotalCommand::consume() {
  bool moved = false;
  while (consumed_ < handedOut_) {
    Slot& slot = slots_[consumed_ % kSlots];
    // A slot still loading holds back the loaded ones behind it. The numbers are thus added in
    // bitmap order whichever load ends first, and rounding does not depend on timing.
    if (slot.status == kSlotLoading) break;
    // A failed slot is still emptied and counted as consumed, so one unreadable record does not
    // stop the total.
    if (slot.status == S_OK && !RECHDR::isDeletedOrUnavailable(slot.record)) addField(&slot);
    empty(&slot);
    ++consumed_;
    moved = true;
  }
  return moved;
}

void TotalCommand::fill(Slot* slot, std::uint32_t record) {
  slot->used = true;
  // Set before the callbacks are added, because they ignore a slot that is not loading.
  slot->status = kSlotLoading;
  slot->record = RECHDR::get(database_, static_cast<std::int32_t>(record));
  RRecord* copy = slot->record != nullptr ? slot->record->recordCopy : nullptr;
  slot->request = copy != nullptr ? RRECREQUEST::create(copy, nullptr) : nullptr;
  if (slot->request == nullptr || slot->request->wantField(field_) != kStatusOk) {
    // No callback is registered on this path; consume sees the failed status and passes the record
    // over.
    slot->status = E_OUTOFMEMORY;
    return;
  }
  (void)slot->request->requestMissing();
  // Either may report at once; the step that runs then returns at once.
  IRConv::addCallback(copy, &slot->recordNode, &onRecordStatus, slot);
  if (slot->status == kSlotLoading)
    IRConv::addCallback(slot->request, &slot->requestNode, &onRequestStatus, slot);
}

void TotalCommand::empty(Slot* slot) {
  // The callback is taken off through the record's copy, so this has to come before the record is
  // released.
  if (slot->record != nullptr && slot->record->recordCopy != nullptr && slot->recordNode != nullptr)
    slot->record->recordCopy->removeCallback(slot->recordNode);
  if (slot->request != nullptr) {
    IRConv::releaseWithCallback(slot->request, slot->requestNode);
  }
  RECHDR::release(slot->record);
  // The reset clears owner too, and the next record in this slot needs it for its callbacks.
  TotalCommand* owner = slot->owner;
  *slot = Slot();
  slot->owner = owner;
}

void TotalCommand::onRecordStatus(void* user, std::uint32_t status) {
  auto* slot = static_cast<Slot*>(user);
  // Whichever callback settles the slot first wins; a later one changes nothing.
  if (slot->status != kSlotLoading) return;
  const std::uint32_t state = StatusState(status);
  if (state == kStateFailed) {
    slot->status = E_FAIL;
  } else if (state == kStateDone && RECHDR::isDeletedOrUnavailable(slot->record)) {
    // No field data will follow.
    slot->status = S_OK;
  } else {
    // The record itself is there, but its field may not be; onRequestStatus settles the slot.
    return;
  }
  slot->owner->step();
}

void TotalCommand::onRequestStatus(void* user, std::uint32_t status) {
  auto* slot = static_cast<Slot*>(user);
  if (slot->status != kSlotLoading) return;
  const std::uint32_t state = StatusState(status);
  if (state != kStateDone && state != kStateFailed) return;
  slot->status = state == kStateDone ? S_OK : E_FAIL;
  slot->owner->step();
}

void TotalCommand::addField(Slot* slot) {
  // Counted before the text is fetched, so a record without text in the field still shows in the
  // dialog's record count.
  ++recordsRead_;
  TextSource* source = nullptr;
  if (slot->request->fieldTextSource(&source, field_) != kStatusOk || source == nullptr) return;
  auto* rules = format_ != nullptr ? const_cast<TermRules*>(format_->termRules()) : nullptr;
  // One read of the whole text: a source reads from its start again on
  // every call, so reading it piece by piece would take time by the square
  // of its length. The buffer is the size the source gives.
  static std::vector<char16_t> text;
  std::u16string word;
  const std::int32_t units = source->wideLength();
  std::int32_t delivered = 0;
  if (units > 0) {
    text.resize(static_cast<std::size_t>(units));
    // A failed read counts as empty text, whatever length it reported.
    if (source->readWide(text.data(), nullptr, 0, units, &delivered) != kStatusOk) delivered = 0;
  }
  AddNumbersOfText(rules, text.data(), static_cast<std::size_t>(std::clamp(delivered, 0, units)),
                   &sum_, &word);
  // Swapping with an empty vector gives the memory back, which clear would not do; smaller buffers
  // stay for the next record.
  if (text.size() > kTextPiece) std::vector<char16_t>().swap(text);
  // A closing space brings in a number that ends the text. The word is local to the call, so
  // digits of two records cannot run together.
  const char16_t end = u' ';
  AddNumbersOfText(rules, &end, 1, &sum_, &word);
  source->release();
}

void TotalCommand::finish(HRESULT status) {
  // Emptied before completion is announced, so no load callback can reach a command that is done.
  for (Slot& slot : slots_) empty(&slot);
  setStatus(status);
  complete();
}

void TotalCommand::progress(std::int32_t* done, std::int32_t* total) {
  // Passed-over records count as well, so done reaches total even when recordsRead_ stays lower.
  if (done != nullptr) *done = consumed_;
  if (total != nullptr) *total = recordCount_;
}

void TotalCommand::statusText(BSTR* out) {
  if (out == nullptr) return;
  std::u16string text = SearchUiText(kTotalProgressText);
  const std::size_t at = text.find(u"%s");
  const std::string name = fieldName();
  if (at != std::u16string::npos) text.replace(at, 2, std::u16string(name.begin(), name.end()));
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void TotalCommand::cancel() {
  // A finished command keeps its result, and completion is not announced a second time.
  if (storedStatus() != COMMAND_PENDING) return;
  finish(kHresultCancelled);
}

TotalOperation::TotalOperation(TotalCommand* command, WindowHandle window)
    : CommandOperation(command), command_(command), window_(window) {}

void TotalOperation::onSuccess() { (void)RunTotalDialog(window_, *command_); }

namespace {

// Holds the command by reference, so the command has to outlive the modal dialog.
class TotalDialog final : public DialogObject {
 public:
  explicit TotalDialog(const TotalCommand& command) : command_(command) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    (void)lParam;
    if (message == kMsgInitDialog) {
      window = dialog;
      const std::string records = std::to_string(command_.recordsRead());
      SetDlgItemText(dialog, kTotalRecordsItem, std::u16string(records.begin(), records.end()));
      const std::string name = command_.fieldName();
      SetDlgItemText(dialog, kTotalFieldItem, std::u16string(name.begin(), name.end()));
      const std::string sum = TotalText(command_.sum());
      SetDlgItemText(dialog, kTotalSumItem, std::u16string(sum.begin(), sum.end()));
      return 1;
    }
    if (message != kMsgCommand) return 0;
    const int id = static_cast<int>(LowWord(wParam));
    if (id == 1) {
      // Closes the dialog even when copying fails; the result 1 is kept for a sum that reached the
      // clipboard.
      EndDialog(dialog, copySum() ? 1 : 0);
    } else if (id == 2) {
      EndDialog(dialog, 0);
    }
    return 1;
  }

 private:
  // The sum's text (digits, '-' and '.') as CF_TEXT, over the frame.
  bool copySum() {
    constexpr std::uint32_t kTextFormat = 1;
    const std::u16string text = GetDlgItemText(window, kTotalSumItem);
    const std::string ascii(text.begin(), text.end());
    WindowHandle frame = GetParent(window);
    while (frame != 0 && GetParent(frame) != 0) frame = GetParent(frame);
    if (!OpenClipboard(frame != 0 ? frame : window)) return false;
    EmptyClipboard();
    bool put = false;
    // The clipboard needs a movable block, and its text format a closing zero, hence the extra
    // byte.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, ascii.size() + 1);
    if (block != nullptr) {
      void* data = GlobalLock(block);
      if (data != nullptr) std::memcpy(data, ascii.c_str(), ascii.size() + 1);
      GlobalUnlock(block);
      put = data != nullptr && SetClipboardData(kTextFormat, block) != nullptr;
      // After a successful SetClipboardData the system owns the block, so it is freed here only on
      // failure.
      if (!put) GlobalFree(block);
    }
    CloseClipboard();
    return put;
  }

  const TotalCommand& command_;
};

class TotalHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t commandId) override { return commandId == kTotalCommandId; }
  std::uint32_t state(std::uint32_t) override { return 0; }
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    TotalOperation* operation = nullptr;
    const HRESULT made = CreateTotalCommand(window, commandId, &operation);
    *out = operation;
    return made;
  }
};

}  // namespace

int RunTotalDialog(WindowHandle window, const TotalCommand& command) {
  HelpContextScope help(kTotalDialog);
  TotalDialog dialog(command);
  // Any other result, such as a dialog that could not be opened, is reported as 0.
  return DoModalDialogObjectW(kTotalDialog, window, &dialog) == 1 ? 1 : 0;
}

HRESULT CreateTotalCommand(WindowHandle window, std::uint32_t commandId, TotalOperation** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (commandId != kTotalCommandId) return E_INVALIDARG;
  PerWindow* records = GetPerWindow(window);
  if (records == nullptr) return E_UNEXPECTED;
  Level* level = records->getCurrentLevel();
  // The command's field number is unsigned, so a negative answer is turned into field 0 below.
  const std::int32_t field = RecordWindows().contextField(window);
  auto* command = new TotalCommand(records->getFormat(), records->getDatabase(),
                                   level != nullptr ? level->bitmap : nullptr,
                                   static_cast<std::uint16_t>(field < 0 ? 0 : field));
  if (command == nullptr) return E_OUTOFMEMORY;
  auto* operation = new TotalOperation(command, window);
  // Gives up the creating reference; from here the command lives by the operation's use of it.
  command->Release();
  if (operation == nullptr) return E_OUTOFMEMORY;
  *out = operation;
  return S_OK;
}

// The local static is built on the first call only, so calling again adds no second handler.
void RegisterTotalHandler() { static TotalHandler handler; }

}  // namespace norvane::selection
