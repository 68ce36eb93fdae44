#pragma once
// RECHDR: the one shared object for a record of an open database. Everyone
// who asks for the same (database, record number) gets the same object,
// which holds the record's copy (RRecord, or the null record for -1), its
// edit lock and its deleted mark with the tags it had. New records (-2) are
// never shared.
//
// REQUIRES: the UI thread; the list and the counts are not locked.

#include <cstdint>

#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/NullRecords.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/HResult.h"

namespace norvane::fieldobjects {
struct FieldObjectTable;
}

namespace norvane::selection {

// The record is being edited: it cannot be deleted (string 4157).
inline constexpr HRESULT kHresultRecordBeingEdited = hresultFrom(0x8004123Du);
// The text of a refused edit lock is handed out.
inline constexpr HRESULT kHresultEditRefusedText = hresultFrom(0x80041213u);

struct RECHDR {
  static constexpr std::int32_t kNullRecord = -1;
  static constexpr std::int32_t kNewRecord = -2;
  static constexpr std::uint32_t kFlagDisplay = 0x1;
  static constexpr std::uint32_t kFlagDeleted = 0x2;
  static constexpr std::uint32_t kFlagNotShared = 0x4;

  // The live object of the record (one more use), else a new one that asks
  // the server for the record's header; -1 asks nothing. Null for a null
  // database or when the record cannot be asked for.
  static RECHDR* get(LFCB* database, std::int32_t recordNumber);
  // A new unsaved record (-2) whose copy takes record n's data once it is
  // all there; null on failure.
  static RECHDR* newCopy(LFCB* database, std::int32_t recordNumber);
  static void addRef(RECHDR* record);
  static void release(RECHDR* record);

  // 245 without a record copy; else the copy's C_RECORD_MARK_DELETED
  // result. Deleting keeps the record's tags and removes them; undeleting
  // puts them back.
  [[nodiscard]] static Status markDeleted(RECHDR* record, bool deleted);
  // The previous flags.
  static std::uint32_t setFlag0(RECHDR* record, bool on);
  // Someone holds (or has asked for) the record's edit lock.
  static bool isBeingEdited(const RECHDR* record);
  static bool isEditingOrNew(const RECHDR* record);
  static bool isUnavailable(const RECHDR* record);
  static bool isDeletedOrUnavailable(const RECHDR* record);
  static bool anyBeingEdited(const LFCB* database);
  static void refreshAll(const LFCB* database);
  // The record's edit lock: 0 when held at once, COMMAND_PENDING while
  // asked (the request in *out either way), kHresultRecordBeingEdited when
  // it is already being edited, E_FAIL for the null record, E_POINTER.
  [[nodiscard]] static HRESULT beginEdit(RECHDR* record, RecordEditRequest** out);
  // The reason a lock was refused (kHresultEditRefusedText), else 0.
  [[nodiscard]] static HRESULT editMessage(const RECHDR* record, BSTR* out);
  static void endEdit(RECHDR* record);
  // Whether the field's data may still change under its readers: false
  // for the null record, a record whose status is not 0, a field whose
  // data state is 3 (all of it here) and a field whose value is held by
  // the record (being edited); else true.
  static bool canChangeField(const RECHDR* record, std::uint16_t field);
  // The record's copy, null for the null record.
  RRecord* record() const { return recordCopy; }
  // The first live record (tests).
  static RECHDR* first();

  LFCB* database = nullptr;
  // The record's copy, or null for the null record (whose stand-in is
  // NullRecord::instance()).
  RRecord* recordCopy = nullptr;
  RecordEditRequest* editRequest = nullptr;
  bool unicode = false;
  int savedTagMask = 0;
  std::uint32_t flags = 0;
  std::int32_t recordNumber = 0;
  RECHDR* next = nullptr;
  std::uint32_t useCount = 1;
  // The objects of the record's picture and object fields, made on first
  // use by the picture layer and freed through its services.
  fieldobjects::FieldObjectTable* fieldObjects = nullptr;
};

}  // namespace norvane::selection
