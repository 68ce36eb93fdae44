#pragma once
// The Records automation object: an ordered set of records of one open
// database, held as a record set (a use of a Scan), and counted as one
// connection of its Database object. It is one of three kinds: a view of
// a record window's selection that cannot be changed, a set over its own
// bitmap, or the tag list of one colour.
//
// Every selection member returns a new Records object at once, its
// content computed by a selection command that reports to the new
// object; until the command ends the new object's status is
// COMMAND_PENDING, and getStatus hands it an event to set when it ends.
//
// getpSRecords gives out the object's number in a table of the live
// objects of this process (never an address): fromId finds the object
// again, and an id of an object that has gone, or that never was, finds
// nothing.
//
// The members whose work the script face does answer E_UNEXPECTED.
// Exports, printing, deduplication and index listings run their commands
// with a waiter.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Client/Program/Source/automation/SelectionRequest.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/core/Event.h"

namespace norvane {
class Format;
}  // namespace norvane

namespace norvane::selection {
class BMCB;
class Scan;
class SelectionCommand;
}  // namespace norvane::selection

namespace norvane::automation {

class SDatabase;

// What an index listing of Database or Records is asked for: the file
// (null: a text the waiter gives), the output options, and the search of
// the terms to list.
struct IndexListingArguments {
  BSTR fileName = nullptr;
  std::int32_t outputOptions = 0;
  BSTR field = nullptr;
  const VARIANT* text = nullptr;
  bool kept = false;
  std::int32_t options = 0;
  std::int16_t fuzziness = 0;
  std::int16_t fuzzSkip = 0;
};
// Starts the listing of the terms among the records of the bitmap (null:
// the whole database), its waiter on the event of evid in *out: the
// run's status, COMMAND_PENDING while it runs; or the refusal of the
// search, the output file's error, or the run's failure, with *out null.
[[nodiscard]] HRESULT StartIndexListing(SDatabase* database, selection::BMCB* records,
                                        const IndexListingArguments& listing, std::int32_t evid,
                                        INorvaneWaitForSTA** out);

inline constexpr HRESULT kHresultRecordsUnchangeable = hresultFrom(0x8004120Eu);
inline constexpr HRESULT kHresultRecordOutOfRange = hresultFrom(0x8004124Cu);

class SRecords final : public CountedFrameDispatch<Records>, public CommandSink {
 public:
  static constexpr int kView = 0;
  static constexpr int kOwnBitmap = 1;
  static constexpr int kTagList = 2;

  // Takes over one use of the set (may be null: an empty set); which is
  // the tag colour (1 or 2) of a tag list. Null when memory runs out (the
  // use is then given back).
  static SRecords* create(SDatabase* database, selection::Scan* set, int kind,
                          std::int32_t which = 0);
  // The live object of an id that getpSRecords gave out; no reference
  // added. Null for any other number.
  static SRecords* fromId(std::int32_t id);
  // The live object behind a Records interface of this process; no
  // reference added. Null when it is none of ours.
  static SRecords* fromInterface(Records* records);

  SDatabase* database() const { return database_; }
  selection::Scan* records() const { return set_; }
  int kind() const { return kind_; }
  std::int32_t which() const { return which_; }
  HRESULT status() const { return status_; }
  bool changed() const { return changed_; }

  // ---- the Records interface.
  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Database(Database** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(std::int32_t Index, Record** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT Keep(BSTR Name, std::int32_t options) override;
  HRESULT Add(Record* Record_) override;
  HRESULT Remove(Record* Record_) override;
  HRESULT Find(Record* Record_, std::int32_t* pRet) override;
  HRESULT Contains(Record* Record_, VARIANT_BOOL* pRet) override;
  HRESULT getpSRecords(std::int32_t* pRet) override;
  HRESULT getStatus(std::int32_t evid) override;
#define NORVANE_RECORDS_SELECTIONS(Op)                                                            \
  HRESULT Op(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,     \
             std::int16_t fuzzSkip, Records** pRet) override;                                     \
  HRESULT Op##Kept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,               \
                   std::int16_t fuzzSkip, Records** pRet) override;                               \
  HRESULT Op##Tagged(std::int32_t which, Records** pRet) override;                                \
  HRESULT Op##FromRecords(Records* Records_, Records** pRet) override;                            \
  HRESULT Op##FromWindow(VARIANT Window_, Records** pRet) override;                               \
  HRESULT Op##FromWindowX(std::int32_t macrocontext, VARIANT Window_, Records** pRet) override;   \
  HRESULT Op##Relational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,    \
                         std::int16_t fuzziness, std::int16_t fuzzSkip, Records** pRet) override; \
  HRESULT Op##RelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,                \
                          BSTR windowField, std::int32_t options, std::int16_t fuzziness,         \
                          std::int16_t fuzzSkip, Records** pRet) override;
  NORVANE_RECORDS_SELECTIONS(Select)
  NORVANE_RECORDS_SELECTIONS(Exclude)
  NORVANE_RECORDS_SELECTIONS(Include)
#undef NORVANE_RECORDS_SELECTIONS
  HRESULT SelectData(BSTR field_, VARIANT searchString, std::int32_t options,
                     Records** pRet) override;
  HRESULT SelectRecordNumber(std::int32_t first, std::int32_t last, Records** pRet) override;
  HRESULT ExcludeData(BSTR field_, VARIANT searchString, std::int32_t options,
                      Records** pRet) override;
  HRESULT ExcludeRecordNumber(std::int32_t first, std::int32_t last, Records** pRet) override;
  HRESULT WriteToFile(std::int32_t options, BSTR filename, BSTR fields_, std::int32_t firstRecord,
                      std::int32_t lastRecord, BSTR xmlTransform) override;
  HRESULT performWrite(std::int32_t options, BSTR filename, BSTR fields_, std::int32_t firstRecord,
                       std::int32_t lastRecord, BSTR xmlTransform, std::int32_t evid,
                       INorvaneWaitForSTA** pRet) override;
  HRESULT Print(std::int32_t options, BSTR FormatName, BSTR PrintJobID, std::int32_t firstRecord,
                std::int32_t lastRecord, BSTR Printer) override;
  HRESULT performPrint(std::int32_t options, BSTR FormatName, BSTR PrintJobID,
                       std::int32_t firstRecord, std::int32_t lastRecord, BSTR Printer,
                       std::int32_t evid, INorvaneWaitForSTA** pRet) override;
  HRESULT Tag(std::int32_t action, std::int32_t firstRecord, std::int32_t lastRecord) override;
  HRESULT Deduplicate(BSTR DedupFields, std::int32_t Adjacency, BSTR SequenceFields,
                      std::int32_t options) override;
  HRESULT performDeduplicate(BSTR DedupFields, std::int32_t Adjacency, BSTR SequenceFields,
                             std::int32_t options, std::int32_t evid,
                             INorvaneWaitForSTA** pRet) override;
  HRESULT WriteToString(std::int32_t options, BSTR fields_, std::int32_t firstRecord,
                        std::int32_t lastRecord, BSTR xmlTransform, BSTR* pRet) override;
  HRESULT ListIndex(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                    std::int16_t fuzzSkip, BSTR* pRet) override;
  HRESULT ListIndexToFile(std::int32_t outputOptions, BSTR filename, BSTR field_,
                          VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                          std::int16_t fuzzSkip) override;
  HRESULT performListIndex(BSTR filename, std::int32_t optionsFile, BSTR field_,
                           VARIANT searchString, VARIANT_BOOL bKeptSearch, std::int32_t options,
                           std::int16_t fuzziness, std::int16_t fuzzSkip, std::int32_t evid,
                           INorvaneWaitForSTA** pRet) override;
  HRESULT ListKept(VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                   std::int16_t fuzzSkip, BSTR* pRet) override;
  HRESULT ListKeptToFile(std::int32_t outputOptions, BSTR filename, VARIANT searchString,
                         std::int32_t options, std::int16_t fuzziness,
                         std::int16_t fuzzSkip) override;

  // ---- the sink of the selection command.
  void onCommandComplete(Command* command) override;
  bool canInteract() override { return false; }

 private:
  SRecords(SDatabase* database, selection::Scan* set, int kind, std::int32_t which);
  ~SRecords() override;
  // The record's number in this set's database: S_OK, kHresultOtherDatabase
  // or kHresultNewRecord.
  HRESULT recordNumberOf(Record* record, std::int32_t* number) const;
  // A selection member: the new object with the run's status.
  HRESULT select(std::uint32_t verb, const SelectionArguments& arguments, Records** out);
  Format* searchFormat();
  void finishSelection(HRESULT status);

  SDatabase* database_;
  selection::Scan* set_;
  int kind_;
  std::int32_t which_;
  std::int32_t id_ = 0;
  HRESULT status_ = S_OK;
  bool changed_ = false;
  selection::SelectionCommand* command_ = nullptr;
  Format* format_ = nullptr;
  std::shared_ptr<platform::Event> waiting_;
};

}  // namespace norvane::automation
