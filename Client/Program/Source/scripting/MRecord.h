#pragma once
// The script threads' faces of a Record and of a Records set
// (ScriptWrapper.h). A Record face waits for the record's fields, which
// arrive after the record object exists, counts the script's nested edits
// itself (only the outermost Save stores) and writes or prints the record
// through a one-record set. A Records face waits for each selection it
// starts until the new set is complete, hands out its records as faces,
// and unwraps the record faces it is given.
//
// REQUIRES: the multithreaded apartment.

#include <cstdint>

#include "Client/Program/Source/scripting/MDatabase.h"

namespace norvane::scripting {

using automation::fields;
using automation::Images;

inline constexpr HRESULT kHresultNotEditingRecord = hresultFrom(0x8004120Fu);

class MRecord final : public ScriptWrapper<Record> {
 public:
  // Takes over the reference on inner; editCount 1 for a record the script
  // edits from the start (new or duplicated). Null when memory runs out
  // (the reference is then dropped).
  static MRecord* create(Record* inner, std::int32_t editCount);

  std::int32_t editCount() const { return editCount_.load(); }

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
  MRecord(Record* inner, std::int32_t editCount);
  ~MRecord() override;
  // Waits at most milliseconds for the fields: S_OK when they are there,
  // S_FALSE when the time ran out, 0x80041206 when the macro is
  // interrupted.
  HRESULT loadWait(std::uint32_t milliseconds);
  // One request for the fields: caches them, or keeps the load event.
  HRESULT askForFields();
  // The one-record set of this record, as a face.
  HRESULT singleRecords(Records** out);

  // Lent by the frame-thread record while its fields arrive; never closed
  // here. 0 when none.
  std::int32_t loadEvent_ = 0;
  fields* fields_ = nullptr;
  std::atomic<std::int32_t> editCount_;
};

class MRecords final : public ScriptWrapper<Records> {
 public:
  // Takes over the reference on inner; null when memory runs out (the
  // reference is then dropped).
  static MRecords* create(Records* inner);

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
#define NORVANE_MRECORDS_FAMILY(Op)                                                               \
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
  NORVANE_MRECORDS_FAMILY(Select)
  NORVANE_MRECORDS_FAMILY(Exclude)
  NORVANE_MRECORDS_FAMILY(Include)
#undef NORVANE_MRECORDS_FAMILY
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

 private:
  explicit MRecords(Records* inner);
  ~MRecords() override = default;
  // The frame-thread record behind a record argument, then call with it;
  // E_POINTER for a null record.
  template <typename Call>
  HRESULT withRecord(Record* record, Call call);
};

// A record-set member: the inner call gives the new set at once, which is
// waited for (with the macro's interrupt) until its selection is complete;
// then its final status, and on success the set as a face.
using RecordSetStart = HRESULT (*)(void* context, Records** out);
HRESULT RecordSetResultStart(IUnknown* inner, Records** out, RecordSetStart start, void* context);
template <typename Call>
HRESULT RecordSetResult(IUnknown* inner, Records** out, Call call) {
  return RecordSetResultStart(
      inner, out,
      [](void* context, Records** made) { return (*static_cast<Call*>(context))(made); }, &call);
}

}  // namespace norvane::scripting
