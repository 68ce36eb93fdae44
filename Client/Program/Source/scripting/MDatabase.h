#pragma once
// The script threads' faces of a Database and of the Databases collection
// (ScriptWrapper.h). A Database face waits on the script thread for the
// work its asynchronous members start on the frame thread (the custom
// sequence, the profile, the imports, the transfers and the index
// listings), checks the macro's level for the members that read or write
// files or take records from elsewhere, and hands out the record sets and
// records it gets as faces again. The Databases face gets its collection
// through its hidden setter: the frame thread makes it through its class
// factory and hands it the collection.
//
// REQUIRES: the multithreaded apartment.

#include "Client/Program/Source/scripting/ScriptWrapper.h"

namespace norvane::scripting {

using automation::_Application;
using automation::Database;
using automation::Databases;
using automation::FieldDefinitions;
using automation::Record;
using automation::Records;
using automation::Windows;

// The levels of the checked members.
inline constexpr int kLevelReadFromNorvane = 3;
inline constexpr int kLevelFiles = 4;

// What an index listing of a database or a record set lists, and where
// to (a file, or the text handed back).
struct IndexList {
  BSTR filename;
  std::int32_t fileOptions;
  BSTR field;
  bool kept;
};

// The listings of Database and Records, on the inner's hidden member;
// *text the list (text null: the listing writes a file and its text is
// dropped). The callers check the level of the listings to a file.
template <typename I>
HRESULT ListIndexThrough(I* inner, const IndexList& list, VARIANT searchString,
                         std::int32_t options, std::int16_t fuzziness, std::int16_t fuzzSkip,
                         BSTR* text) {
  return RunAsync(inner, text, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner->performListIndex(list.filename, list.fileOptions, list.field, searchString,
                                   list.kept ? VARIANT_TRUE : VARIANT_FALSE, options, fuzziness,
                                   fuzzSkip, evid, waiter);
  });
}

class MDatabase final : public ScriptWrapper<Database> {
 public:
  // Takes over the reference on inner (a proxy of the frame thread's
  // object); null when memory runs out (the reference is then dropped).
  static MDatabase* create(Database* inner);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_FullName(BSTR* pVal) override;
  HRESULT get_Windows(Windows** pVal) override;
  HRESULT get_WindowsX(std::int32_t macrocontext, Windows** pVal) override;
  HRESULT get_FieldDefinitions(FieldDefinitions** pVal) override;
  HRESULT get_CustomSequence(BSTR* pVal) override;
  HRESULT put_CustomSequence(BSTR newValue) override;
  HRESULT get_CustomSequenceStale(VARIANT_BOOL* pVal) override;
  HRESULT CustomSequenceRefresh() override;
  HRESULT get_OrderSpecObject(std::int32_t evid, INorvaneWaitForSTA** pVal) override;
  HRESULT get_SetCustomSequence(std::int32_t evid, BSTR newSequence,
                                INorvaneWaitForSTA** pVal) override;
  HRESULT NoRecords(Records** pRet) override;
  HRESULT get_AllRecords(Records** pVal) override;
  HRESULT get_TaggedRecords(std::int32_t which, Records** pVal) override;
  HRESULT getBaseset(Records** pRet) override;
  HRESULT ClearKept(BSTR Name, std::int32_t options) override;
  HRESULT ClearTagged(std::int32_t which) override;
  HRESULT NewRecord(Record** pRet) override;
  HRESULT get_ShortUserName(BSTR* pVal) override;
  HRESULT get_LongUserName(BSTR* pVal) override;
  HRESULT get_Profile(BSTR* pVal) override;
  HRESULT SetProfile(BSTR Name, BSTR password) override;
  HRESULT get_RealSetProfile(std::int32_t evid, BSTR Name, BSTR password,
                             INorvaneWaitForSTA** pVal) override;
  HRESULT ReadFromNorvane(std::int32_t options, Records* fromRecords, BSTR fields_,
                          std::int32_t firstRecord, std::int32_t lastRecord) override;
  HRESULT performReadFromNorvane(std::int32_t macrocontext, std::int32_t options,
                                 Records* fromRecords, BSTR fields_, std::int32_t firstRecord,
                                 std::int32_t lastRecord, std::int32_t hWnd, std::int32_t evid,
                                 INorvaneWaitForSTA** pRet) override;
  HRESULT ReadFromFile(std::int32_t options, BSTR filename, BSTR fields_,
                       std::int32_t FieldsPerLine, BSTR Details) override;
  HRESULT performReadFromFile(std::int32_t macrocontext, std::int32_t options, BSTR filename,
                              BSTR fields_, std::int32_t FieldsPerLine, BSTR Details,
                              std::int32_t hWnd, std::int32_t evid,
                              INorvaneWaitForSTA** pRet) override;
  HRESULT Download(BSTR filename, std::int32_t options) override;
  HRESULT performDownload(BSTR filename, std::int32_t options, std::int32_t evid,
                          INorvaneWaitForSTA** pRet) override;
  HRESULT Upload(BSTR filename, std::int32_t options, BSTR MasterPassword,
                 BSTR encryptionKey) override;
  HRESULT performUpload(BSTR filename, std::int32_t options, BSTR MasterPassword,
                        BSTR encryptionKey, std::int32_t evid, INorvaneWaitForSTA** pRet) override;
  HRESULT ListIndex(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                    std::int16_t fuzzSkip, BSTR* pRet) override;
  HRESULT ListIndexToFile(std::int32_t outputOptions, BSTR filename, BSTR field_,
                          VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                          std::int16_t fuzzSkip) override;
  HRESULT performListIndex(BSTR filename, std::int32_t optionsFile, BSTR field_,
                           VARIANT searchString, VARIANT_BOOL bKeptSearch, std::int32_t options,
                           std::int16_t fuzziness, std::int16_t fuzzSkip, std::int32_t evid,
                           INorvaneWaitForSTA** pRet) override;
  HRESULT get_SafetyLevel(BSTR* pVal) override;
  HRESULT NextIndexTerm(BSTR field_, VARIANT searchString, std::int32_t options,
                        BSTR* pRet) override;
  HRESULT performNextIndexTerm(BSTR field_, VARIANT searchString, std::int32_t options,
                               std::int32_t evid, INorvaneWaitForSTA** pRet) override;
  HRESULT ListKept(VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                   std::int16_t fuzzSkip, BSTR* pRet) override;
  HRESULT ListKeptToFile(std::int32_t outputOptions, BSTR filename, VARIANT searchString,
                         std::int32_t options, std::int16_t fuzziness,
                         std::int16_t fuzzSkip) override;

 private:
  explicit MDatabase(Database* inner);
  ~MDatabase() override = default;
};

class MDatabases final : public ScriptWrapper<Databases> {
 public:
  // A face of the collection (one reference, taken over; null: a face
  // without its collection yet, which putS gives).
  static MDatabases* create(Databases* inner);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(VARIANT Index, Database** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  // The collection becomes the inner (one reference added); E_POINTER for
  // null, the inner unchanged.
  HRESULT putS(Databases* p) override;

 private:
  explicit MDatabases(Databases* inner);
  ~MDatabases() override = default;
};

}  // namespace norvane::scripting
