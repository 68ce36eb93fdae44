#pragma once
// SourceRecordFetch: one record of another open database asked for with
// the fields a reader wants, for the window source of an import and the
// preview of its columns. The record's header and its field data arrive
// through their conversations; the owner hears of each change through the
// function it gave, never from inside start.
//
// SourceFieldOrder: the fields of a format file in its field order, the
// columns a window source presents.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
class RRECREQUEST;
struct ConvCallbackNode;
namespace selection {
class LFCB;
struct RECHDR;
}  // namespace selection

class SourceRecordFetch {
 public:
  SourceRecordFetch() = default;
  ~SourceRecordFetch();
  SourceRecordFetch(const SourceRecordFetch&) = delete;
  SourceRecordFetch& operator=(const SourceRecordFetch&) = delete;

  // Asks for the record with the fields (every field when empty); changed
  // is called when the header or the data move on. S_OK, or E_OUTOFMEMORY
  // when the record or its request cannot be made.
  [[nodiscard]] HRESULT start(selection::LFCB* database, std::uint32_t record,
                              const std::vector<std::uint16_t>& fields,
                              std::function<void()> changed);
  // COMMAND_PENDING while the header or the data are on their way; S_OK
  // once the data are here, or the header shows the record deleted or
  // unavailable (it is then read with what it has); else the failure of
  // either conversation.
  [[nodiscard]] HRESULT state() const;
  // Whether the field's data have arrived.
  bool hasField(std::uint16_t field) const;
  selection::RECHDR* record() const { return record_; }

 private:
  static void onStatus(void* user, std::uint32_t status);
  void stop();

  selection::RECHDR* record_ = nullptr;
  RRECREQUEST* request_ = nullptr;
  ConvCallbackNode* recordNode_ = nullptr;
  ConvCallbackNode* requestNode_ = nullptr;
  std::function<void()> changed_;
  bool starting_ = false;
};

// The name of the object a record's object field holds: the last word
// of its text; empty when it names none.
std::string FieldObjectName(selection::RECHDR* record, std::uint16_t field);

// The fields of the format file in its field order (each once).
std::vector<std::uint16_t> SourceFieldOrder(FormatFile* formatFile);

}  // namespace norvane
