#pragma once
// The Record automation object: one record of an open database, or a new
// record not saved yet (number -2). It holds a use of the record's shared
// header (fetched again when it was dropped) and a connection on its
// Database object, and counts as a live object of the application.
//
// The edit cycle: performEdit starts an edit (the record's edit lock from
// its engine, or, when the user already edits the record in a window and
// the caller agrees, a joined edit that writes nothing), each further
// performEdit nests, and only the outermost performSave writes. A Record
// let go in the middle of its own edit abandons it and has the windows
// show the record afresh.
//
// The members the script face carries out itself answer E_UNEXPECTED.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Client/Program/Source/frame/requests/SaveRecordCommand.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::automation {

class SDatabase;
class SFields;

inline constexpr HRESULT kHresultEditingNow = hresultFrom(0x80041210u);
inline constexpr HRESULT kHresultUserEditsRecord = hresultFrom(0x80041212u);
inline constexpr HRESULT kHresultNoHeader = hresultFrom(0x80041218u);
inline constexpr HRESULT kHresultNewRecord = hresultFrom(0x8004121Au);
inline constexpr HRESULT kHresultNotEditing = hresultFrom(0x8004120Fu);
inline constexpr HRESULT kHresultNoRecordConversation = hresultFrom(0x8004802Cu);
inline constexpr HRESULT kHresultUnknownFieldName = hresultFrom(0x8004121Cu);

class SRecord final : public CountedFrameDispatch<Record> {
 public:
  // Takes over one use of the header (not null); null when memory runs out
  // (the use is then given back).
  static SRecord* create(SDatabase* database, selection::RECHDR* header);

  // A new record or a duplicate starts out editing.
  void startNewEdit();
  selection::RECHDR* header() const { return header_; }
  // The header, fetched again when it was dropped; null when it cannot be.
  selection::RECHDR* liveHeader() { return fetchHeader(); }
  SDatabase* databaseObject() const { return database_; }
  std::int32_t recordNumber() const { return recordNumber_; }
  std::int32_t editCount() const { return editCount_; }
  bool joined() const { return joined_; }
  // Its own edit, or the user's (the header editing or new): what a change
  // of its fields or pictures needs.
  bool isEditing();
  // The engine gave a new record its number.
  void recordNumberChanged(std::int32_t number);

  // ---- the Record interface.
  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Database(Database** pVal) override;
  HRESULT get_SlotNumber(std::int32_t* pVal) override;
  HRESULT get_fields(fields** pVal) override;
  HRESULT Wait(double Seconds) override;
  HRESULT Waiting(double Seconds, VARIANT_BOOL* pRet) override;
  HRESULT LoadFields(std::int32_t* pevid, fields** pRet) override;
  HRESULT get_Tagged(std::int32_t which, VARIANT_BOOL* pVal) override;
  HRESULT put_Tagged(std::int32_t which, VARIANT_BOOL newValue) override;
  HRESULT getS(Record** pRet) override;
  HRESULT get_Editing(VARIANT_BOOL* pVal) override;
  HRESULT get_UserEditing(VARIANT_BOOL* pVal) override;
  HRESULT Edit(VARIANT_BOOL EvenIfUserIsEditing) override;
  HRESULT StartEdit(VARIANT_BOOL EvenIfUserIsEditing) override;
  HRESULT Save(VARIANT_BOOL WaitForResponse) override;
  HRESULT Duplicate(Record** pRet) override;
  HRESULT performEdit(VARIANT_BOOL EvenIfUserIsEditing, std::int32_t evid,
                      INorvaneWaitForSTA** pRet) override;
  HRESULT performDuplicate(std::int32_t evid, Record** pRetRecord,
                           INorvaneWaitForSTA** pRetWaiter) override;
  HRESULT performSave(std::int32_t evid, INorvaneWaitForSTA** pRet) override;
  HRESULT get_Deleted(VARIANT_BOOL* pVal) override;
  HRESULT put_Deleted(VARIANT_BOOL newValue) override;
  HRESULT get_Images(Images** pVal) override;
  HRESULT Preload(VARIANT Index) override;
  HRESULT get_TextFormat(std::int32_t* pVal) override;
  HRESULT put_TextFormat(std::int32_t newValue) override;
  HRESULT WriteToFile(std::int32_t options, BSTR filename, BSTR fields_,
                      BSTR xmlTransform) override;
  HRESULT WriteToString(std::int32_t options, BSTR fields_, BSTR xmlTransform, BSTR* pRet) override;
  HRESULT Print(std::int32_t options, BSTR FormatName, BSTR PrintJobID, BSTR Printer) override;
  HRESULT getSingleRecords(Records** pRet) override;

 private:
  // Where the save command tells the record's new number.
  class NumberSink final : public SaveProgressTarget {
   public:
    explicit NumberSink(SRecord* record) : record_(record) {}
    std::int32_t progress(std::int32_t recordNumber, std::int32_t) override {
      record_->recordNumberChanged(recordNumber);
      return recordNumber;
    }

   private:
    SRecord* record_;
  };

  SRecord(SDatabase* database, selection::RECHDR* header);
  ~SRecord() override;
  // The header, fetched again when it was dropped; null when it cannot be.
  selection::RECHDR* fetchHeader();
  bool isNew() const { return recordNumber_ == selection::RECHDR::kNewRecord; }
  static void editStarted(void* record, HRESULT status);
  static void saveEnded(void* record, HRESULT status);

  SDatabase* database_;
  selection::RECHDR* header_;
  std::int32_t recordNumber_;
  std::int32_t editCount_ = 0;
  bool joined_ = false;
  std::int32_t textFormat_ = 0;
  // Made on first use; goes with the record.
  SFields* fields_ = nullptr;
  NumberSink numberSink_{this};
};

}  // namespace norvane::automation
