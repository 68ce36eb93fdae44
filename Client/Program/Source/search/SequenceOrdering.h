#pragma once
// Building the order of a selection: a tree of 3-byte record-number keys
// (an IDESC over the client's local data file) that a record set walks.
// SeqBuild asks the database's server for the sequence of a bitmap's
// records (or builds it locally for at most one record), SeqRestrict
// derives a new order from an existing one without asking the server, and
// CompoundOrderingConv chains the two requests of a compound ordering:
// the database reordered by its custom sequence, then the sequence of the
// records fetched in that order.
//
// Every order keeps 3-byte keys whatever width the server sends its record
// numbers in; a record of 2^24 or above is refused with 34 before anything
// is written.
//
// REQUIRES: the UI thread; waiting pumps messages so that the replies
// can arrive.

#include <cstdint>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/DataFileRequests.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class FormatFile;
class LLFCB;
class ProgressDisplay;
}  // namespace norvane

namespace norvane::selection {

// The width of every order's keys.
inline constexpr std::uint32_t kOrderKeyWidth = 3;
// The one-field request's field value that asks for the database's
// current (custom) order.
inline constexpr std::uint16_t kCurrentOrderField = 0xFFFF;

// Orders the bitmap's records by the field list. With outRequest the call returns
// once the request is started: *outCursor is filled as the data arrive and
// *outRequest holds the running request (one use, the caller's); without
// it the call waits with the progress display (may be null). 0 with the
// order in *outCursor (one use), 245 no database, 255 no memory, 249
// cancelled, or a request's status; no cursor on a failure. A field list of kind
// 0 gives 0 and no cursor.
//
// storeCustom: a field list is first stored as the database's custom
// sequence. reorder: the database is reordered by its custom sequence
// before the records are fetched in that order.
[[nodiscard]] Status SeqBuild(IDESC** outCursor, IRConv** outRequest, LFCB* database,
                              LLFCB* localFile, FieldSpec* spec, bool storeCustom, bool reorder,
                              BMCB* bitmap, FormatFile* formatFile, ProgressDisplay* progress);

// Drops an order that will not be used, with its tree (an ordinary
// cursor's tree is not freed by its release). Null is ignored.
void DiscardOrder(IDESC* cursor);

// The order of the bitmap's records taken from an existing order: the
// existing order restricted to the bitmap, then the bitmap's records it
// did not hold in record order. 0 with the new order (a temporary cursor,
// one use), 249 when the display cancels, 255, 34 or a cursor status.
[[nodiscard]] Status SeqRestrict(IDESC** outCursor, IDESC* existing, LLFCB* localFile, BMCB* bitmap,
                                 ProgressDisplay* progress);

// C_SEQUENCE_BUILD_ONEFIELD for the bitmap's records into the cursor: the
// field value (kCurrentOrderField for the current order) and its second
// value (non-zero descending). The bitmap must have its server copy. With
// out the request is handed out (one use); otherwise it is waited for.
[[nodiscard]] Status StartSequenceRequest(IDESC* cursor, IRConv** out, LFCB* database,
                                          FormatFile* formatFile, BMCB* bitmap, std::uint16_t field,
                                          std::uint16_t second, ProgressDisplay* progress);

// C_SEQUENCE_BUILD_CUSTOM for a field list (243 for other kinds, nothing
// sent), flags bit 0 store-custom and bit 1 reorder; out as above.
[[nodiscard]] Status StartCustomSequenceRequest(IDESC* cursor, IRConv** out, LFCB* database,
                                                FormatFile* formatFile, BMCB* bitmap,
                                                const FieldSpec& spec, bool storeCustom,
                                                bool reorder, ProgressDisplay* progress);

// The two requests of a compound ordering as one conversation that is never
// sent: pending while the database-order request runs, then following the
// sequence request it starts for the current order; a failure of either
// (or of the start) fails it with the same code.
class CompoundOrderingConv final : public IRConv {
 public:
  // Takes its own uses of the request, cursor, database and bitmap. Null
  // when memory runs out.
  static CompoundOrderingConv* create(RORDER* first, IDESC* cursor, LFCB* database, BMCB* bitmap,
                                      ProgressDisplay* progress);

  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "CompoundOrderingConv"; }

 protected:
  ~CompoundOrderingConv() override;

 private:
  CompoundOrderingConv(RORDER* first, IDESC* cursor, LFCB* database, BMCB* bitmap,
                       ProgressDisplay* progress);
  void follow();
  static void onFirstStatus(void* user, std::uint32_t status);
  static void onSecondStatus(void* user, std::uint32_t status);

  RORDER* first_;
  IRConv* second_ = nullptr;
  ConvCallbackNode* firstNode_ = nullptr;
  ConvCallbackNode* secondNode_ = nullptr;
  IDESC* cursor_;
  LFCB* database_;
  BMCB* bitmap_;
  ProgressDisplay* progress_;
};

}  // namespace norvane::selection
