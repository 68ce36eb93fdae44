#pragma once
// The engine's status codes: returned by storage routines and sent as the
// error code of S_FAIL. 0 is success; every other value names one failure.
//
// A Status is a type of its own, not an int: a result dropped on the floor
// does not compile, and an HRESULT, a platform status or a count cannot pass
// for one (or one for them) without a word. Status{n} makes one from a code
// read from a stored item or a reply; StatusCode(s) gives the code to store
// or send. Both keep the bits as they are: a Status is laid out as the int
// it was, so stored formats and wire bodies stay byte for byte the same.
// A result dropped on purpose is cast to void beside the reason.

#include <cstdint>
#include <ostream>

namespace norvane {

enum class [[nodiscard]] Status : int{};

static_assert(sizeof(Status) == sizeof(std::int32_t));

// The code of a status, to store, send or print.
constexpr int StatusCode(Status s) { return static_cast<int>(s); }

// Statuses print as their codes (test failures, trace lines).
inline std::ostream& operator<<(std::ostream& out, Status s) { return out << StatusCode(s); }

inline constexpr Status kStatusOk{0};
inline constexpr Status kStatusReadFailure{2};
inline constexpr Status kStatusReadBeyondEnd{3};
inline constexpr Status kStatusReadOnly{4};
inline constexpr Status kStatusWriteFailure{5};
inline constexpr Status kStatusDiskFull{6};
inline constexpr Status kStatusItemMissing{7};
inline constexpr Status kStatusItemSectorDamaged{8};
inline constexpr Status kStatusNoFileLength{9};
inline constexpr Status kStatusMaskTooLong{9};  // a search mask past its limit
inline constexpr Status kStatusFileNotFound{10};
inline constexpr Status kStatusCannotOpen{11};
inline constexpr Status kStatusCloseFailed{12};
inline constexpr Status kStatusCannotCreate{13};
inline constexpr Status kStatusNoFurtherIndexEntry{14};
inline constexpr Status kStatusCreateFailedOtherwise{15};  // not for a missing folder or a refusal
inline constexpr Status kStatusCacheExhausted{16};
inline constexpr Status kStatusAbsent{17};
inline constexpr Status kStatusBadHeader{18};
inline constexpr Status kStatusRunTooLong{19};
inline constexpr Status kStatusItemTooLong{20};
inline constexpr Status kStatusRecordNumbersExhausted{21};
inline constexpr Status kStatusSlotBeyondRange{22};
inline constexpr Status kStatusSlotFree{23};
inline constexpr Status kStatusOffsetBeyondObject{24};
inline constexpr Status kStatusInvalidName{25};  // a macro name that names no macro
inline constexpr Status kStatusTreeTooDeep{26};
inline constexpr Status kStatusDamagedTreeBlock{27};
inline constexpr Status kStatusObjectTooLarge{29};
inline constexpr Status kStatusNoFurtherRecord{30};
inline constexpr Status kStatusDamagedFormatFile{33};
inline constexpr Status kStatusDamagedFormat{34};
// A record number that the key width of its tree cannot hold.
inline constexpr Status kStatusRecordBeyondKeyWidth{34};
inline constexpr Status kStatusRefusedByRights{35};
inline constexpr Status kStatusExists{36};
inline constexpr Status kStatusFileFull{37};
inline constexpr Status kStatusExistsExclusive{39};
inline constexpr Status kStatusCharsetRefused{40};
inline constexpr Status kStatusRecordLostNumber{42};
inline constexpr Status kStatusNoRecord{44};
inline constexpr Status kStatusRecordTooLong{46};
inline constexpr Status kStatusKeyNeeded{48};
inline constexpr Status kStatusRenameFailed{49};
inline constexpr Status kStatusInUse{54};
inline constexpr Status kStatusNoPath{60};
inline constexpr Status kStatusCopyNotOpened{61};  // a re-encipherment's copy
inline constexpr Status kStatusSamplesFolder{66};
inline constexpr Status kStatusConversationNotOpen{226};
inline constexpr Status kStatusConversationInUse{227};
inline constexpr Status kStatusUnknownOpeningCommand{229};
inline constexpr Status kStatusRebuildRunning{230};
inline constexpr Status kStatusDatabaseReplaced{231};
inline constexpr Status kStatusTermListLimit{234};
inline constexpr Status kStatusSliceUsedUp{235};
inline constexpr Status kStatusNoSpellingConversation{236};
inline constexpr Status kStatusNoParentConversation{236};  // an opening's format-file conversation
inline constexpr Status kStatusReplyNotBuilt{242};
inline constexpr Status kStatusFailed{242};  // failed without a code of its own
inline constexpr Status kStatusPictureNotWritable{243};
inline constexpr Status kStatusBadRequest{
    243};  // a request malformed or not valid in its conversation
inline constexpr Status kStatusBadDiskAddress{244};
inline constexpr Status kStatusObjectMissing{245};
inline constexpr Status kStatusIndexingErrorLogged{246};
inline constexpr Status kStatusCancelled{249};
inline constexpr Status kStatusOutOfMemory{255};
inline constexpr Status kStatusNothingToDo{600};

// 600 ("nothing to do") counts as success.
inline constexpr bool succeeded(Status s) { return s == kStatusOk || s == kStatusNothingToDo; }

}  // namespace norvane
