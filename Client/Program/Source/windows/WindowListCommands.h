#pragma once
// The blocks of command ids that stand for one of the other record windows
// (Window > Give, Fetch, Merge and Same, 99 ids each): the submenu of such a
// block lists the windows of its ring from the active one, and the id of an
// item names the window at that place of the ring. Each block has one
// callback, asked first as a check (a link status, 0 when allowed; the
// command state greys the item with it) and then run as the action.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string_view>

#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/com/HResult.h"

namespace norvane::windows {

// The first ids of the blocks.
inline constexpr std::uint32_t kGiveAppearanceFirst = 8701;
inline constexpr std::uint32_t kFetchAppearanceFirst = 8601;
inline constexpr std::uint32_t kGiveFormatFirst = 8501;
inline constexpr std::uint32_t kFetchFormatFirst = 8301;
inline constexpr std::uint32_t kGiveSelectionFirst = 8101;
inline constexpr std::uint32_t kFetchSelectionFirst = 8001;
inline constexpr std::uint32_t kGiveBrowsePositionFirst = 7901;
inline constexpr std::uint32_t kFetchBrowsePositionFirst = 7801;
inline constexpr std::uint32_t kMergeFirst = 8801;
inline constexpr std::uint32_t kSameSelectionFirst = 7601;
inline constexpr std::uint32_t kSameBrowsePositionFirst = 7701;
inline constexpr std::uint32_t kWindowListIdCount = 99;

// A check's answer for a Same link that already holds: the item is checked.
inline constexpr std::int32_t kLinkAlreadySame = 0x2000;
// Give Format of a format that only displays records to a window in edit mode.
inline constexpr std::int32_t kLinkDisplayOnlyToEditing = 43;

// The callback of a block: this window got the command, other is the one
// chosen; check asks without changing anything.
using WindowListCallback = std::int32_t (*)(PerWindow* self, PerWindow* other, bool check);

struct CommandRange {
  WindowListDescriptor list;
  WindowListCallback callback = nullptr;
};

// Registers the blocks above (once; again after UnregisterCommandRanges).
void RegisterCommandRanges();
void UnregisterCommandRanges();

bool IsWindowListCommand(std::uint32_t id);
// The block's first id - 1, or the id itself when it is in no block.
std::uint32_t WindowListRangeBase(std::uint32_t id);
// Fills the submenu whose first item lies in a block; false when none does.
bool FillCommandRangeMenu(MenuHandle menu);
// The check (the callback's status) and the action for the window named
// by the id; 0 when the id is in no block or names no window. The action
// is not run when its check refuses.
std::int32_t CheckWindowListCommand(std::uint32_t id, PerWindow* self);
std::int32_t RunWindowListCommand(std::uint32_t id, PerWindow* self);

// The links of the Same commands, for their callbacks, picking and
// automation: this window joins other's same selection (ring 2, with its
// level) or same browse position (ring 3, with its step-browse state and
// current record), or leaves them. Each records its SetSameAs statement.
void LinkSameSelection(PerWindow* self, PerWindow* other);
void LinkSameBrowsePosition(PerWindow* self, PerWindow* other);
void UnlinkSameSelection(PerWindow* self, PerWindow* other);
void UnlinkSameBrowsePosition(PerWindow* self, PerWindow* other);
// The object model's form of the Same links, with the other window named
// by its title: mode 0 nothing, 1 the same selection (leaving a shared
// browse position), 2 the same browse position. E_INVALIDARG for another
// mode, kHresultNoSuchWindow for a name no record window has,
// kHresultOtherDatabase for a window on another database, kHresultCircular
// and kHresultNewRecord when the link is refused.
HRESULT SetSameAs(PerWindow* self, std::u16string_view name, int mode);
// The first record window whose title is the name; null when none.
PerWindow* RecordWindowTitled(std::u16string_view name);
// 2 for the window itself or a shared browse position, 1 a shared
// selection, 0 otherwise.
int SameAsState(PerWindow* self, PerWindow* other);
inline constexpr HRESULT kHresultNoSuchWindow = static_cast<HRESULT>(0x8004124E);
inline constexpr HRESULT kHresultOtherDatabase = static_cast<HRESULT>(0x8004120C);
inline constexpr HRESULT kHresultCircular = static_cast<HRESULT>(0x8004124F);
inline constexpr HRESULT kHresultNewRecord = static_cast<HRESULT>(0x80041250);

// Goes to the record (1048 with 0), telling the user 4112 with caption
// when it is not in the selection; false then.
bool GoToRecordOrTell(PerWindow* window, std::int32_t record, std::uint32_t caption);

// Texts.
inline constexpr std::uint32_t kTextRecordNotFound = 4112;
inline constexpr std::uint32_t kTextGoToRecordCaption = 4113;
inline constexpr std::uint32_t kTextBrowseUndoCaption = 4114;

}  // namespace norvane::windows
