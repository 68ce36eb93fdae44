/*
 * Decides whether a record window may act on a message whose parameters may be addresses in this
 * process. MayTakeMessage asks CarriesPointers first, which tries the picking commands, then the
 * table, then the registered fetch message, and only a match makes the sender's process matter.
 * The window procedure has to ask before it reads a parameter as a pointer.
 */
#include "Client/Program/Source/windows/PrivateMessages.h"

#include <algorithm>
#include <iterator>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

namespace {

constexpr std::uint32_t kFirstPickedCommand = 921;
constexpr std::uint32_t kLastPickedCommand = 929;

}  // namespace

const PointerMessage kPointerMessages[16] = {
    {kRecordChangeFormat, "kRecordChangeFormat"},
    {kRecordKeep, "kRecordKeep"},
    {kRecordOrderedResult, "kRecordOrderedResult"},
    {kRecordLevelChanged, "kRecordLevelChanged"},
    {kRecordFetch, "kRecordFetch"},
    {selection::kMsgRecordRemovedAt, "kMsgRecordRemovedAt"},
    {kRecordSetFontSet, "kRecordSetFontSet"},
    {kRecordStepBrowse, "kRecordStepBrowse"},
    {kRecordForwardedFromFrame, "kRecordForwardedFromFrame"},
    {kRecordRegionInvalid, "kRecordRegionInvalid"},
    {kRecordFormatReplaced, "kRecordFormatReplaced"},
    {kRecordFormatFileReplaced, "kRecordFormatFileReplaced"},
    // wParam: the changed object, for every window of the ring.
    {kRecordFieldChanged, "kRecordFieldChanged"},
    // Edit mode: the result is the record copy with a new use.
    {kRecordCurrentRecord, "kRecordCurrentRecord"},
    // lParam: the automation object's save request.
    {kRecordEditSave, "kRecordEditSave"},
    // lParam: the rectangle to fill.
    {kRecordCaretRect, "kRecordCaretRect"},
};

bool CarriesPointers(std::uint32_t message, WParam wParam) {
  // The answers of window picking: lParam is the query record.
  if (message == kMsgCommand) {
    // The command id is the low word of wParam, so the high word has no influence: 0x00010399
    // gives 921 and counts as a picking answer, while 920 and 930 do not.
    const std::uint32_t id = LowWord(wParam);
    return id >= kFirstPickedCommand && id <= kLastPickedCommand;
  }
  if (std::any_of(std::begin(kPointerMessages), std::end(kPointerMessages),
                  [message](const PointerMessage& row) { return row.number == message; })) {
    return true;
  }
  return IsFetchMessage(message);
}

bool IsFetchMessage(std::uint32_t message) {
  // A registered number is known only at run time, so it cannot be a row of the constant table.
  // The first call registers the name and later calls reuse the number.
  static const std::uint32_t fetch = RegisterWindowMessage(kFetchMessageName);
  // Zero means the registration failed; without this test, message 0 would then pass for a fetch.
  return fetch != 0 && message == fetch;
}

bool MayTakeMessage(WindowHandle window, std::uint32_t message, WParam wParam) {
  if (!CarriesPointers(message, wParam) || !InMessageFromOtherProcess()) return true;
  TraceLog(1, 0, "%X: message %u from another process dropped", static_cast<unsigned>(window),
           static_cast<unsigned>(message));
  return false;
}

}  // namespace norvane::windows
