#pragma once
// The Database automation object: one open database seen through one
// format file. There is at most one object for a pair; every object is in
// one list, newest first, which the Databases collection reads. While
// anything holds an external connection on the object (a Window, a Record,
// a process elsewhere) it is entered in the running object table under the
// file moniker of its database's display name, so that other programs
// find it there.
//
// The members that need a wait on the script's side are the script face's
// own and answer E_UNEXPECTED here; the face calls the hidden members that
// start the work and hand back a waiter (INorvaneWaitForSTA) that sets the
// event id it was given when the work ends.
//
// REQUIRES: the frame thread; the list and the connection count are not
// locked.

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::automation {

// Results of the Database and Record members.
inline constexpr HRESULT kHresultReadOnlyDatabase = hresultFrom(0x80041214u);
inline constexpr HRESULT kHresultProfileForbidsThis = hresultFrom(0x80041215u);
inline constexpr HRESULT kHresultDialogOpen = hresultFrom(0x8004121Du);

// The option of ClearKept and Keep for a shared list.
inline constexpr std::int32_t kKeepShared = 2;

// The profile's rights that the members check.
inline constexpr std::uint32_t kRightAddRecords = 0x3;
inline constexpr std::uint32_t kRightEditRecords = 0xC;
inline constexpr std::uint32_t kRightDeleteRecords = 0x30;
inline constexpr std::uint32_t kRightSharedKeptLists = 0x40;
inline constexpr std::uint32_t kRightCustomSequence = 0x80;

// Makes the Windows collection of one open database's record windows for
// a macro context (one reference in *out); the record windows install it.
using DatabaseWindowsMaker = HRESULT (*)(LFCB* database, std::int32_t macroContext, Windows** out);
void SetDatabaseWindowsMaker(DatabaseWindowsMaker maker);

class SDatabase final : public CountedFrameDispatch<Database>, public ::norvane::SDatabase {
 public:
  // The object of the pair with one reference added, else a new one at
  // the head of the list; null when either is null or memory runs out.
  static SDatabase* findOrCreate(LFCB* database, FormatFile* formatFile);
  // The first object whose database's display name is the text, without
  // regard to case; no reference added. Null when none.
  static SDatabase* findByName(const char* name);
  // The n-th object of the list from 0; no reference added.
  static SDatabase* at(std::int32_t n);
  static SDatabase* first();
  // The object of this client behind a Database interface; no reference
  // added. Null when it is none of ours.
  static SDatabase* fromInterface(Database* database);
  SDatabase* next() const { return next_; }

  LFCB* database() const { return database_; }
  FormatFile* formatFile() const { return formatFile_; }
  bool readOnly() const;
  std::uint32_t rights() const;
  bool registeredInTable() const { return registeredRunning; }

  // The seam: connections held by this client's objects, each with a
  // reference; the first enters the object in the running object table,
  // the last removes it.
  std::int32_t addConnection() override;
  std::int32_t releaseConnection() override;
  void releaseObject() override { Release(); }
  void setFormatFile(FormatFile* file) override;

  // ---- the Database interface.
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
  // The third face: connections other processes make.
  class Connections final : public ConnectionFace<SDatabase> {
   public:
    using ConnectionFace::ConnectionFace;
    DWORD AddConnection(DWORD kind, DWORD reserved) override;
    DWORD ReleaseConnection(DWORD kind, DWORD reserved, bool lastReleaseCloses) override;
  };

  SDatabase(LFCB* database, FormatFile* formatFile);
  ~SDatabase() override;
  IExternalConnection* externalConnectionFace() override { return &connections_; }
  void enterInTable();
  void leaveTable();

  Connections connections_{this};
  LFCB* database_;
  FormatFile* formatFile_;
  SDatabase* next_ = nullptr;
};

}  // namespace norvane::automation
