/*
 * Answers for a missing record and its requester through two objects created on first use and kept
 * until the program ends. Calls that would hand out data clear the out parameter and return a
 * fixed status, so a caller never reads a stale pointer. makeCopy and newRequester succeed
 * instead, by handing out the lasting objects with one more reference that the taker must release.
 */
#include "Client/Program/Source/search/NullRecords.h"

#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/TextSource.h"

namespace norvane::selection {

namespace {
template <typename T>
Status Cleared(T** out, Status status) {
  // A null out is accepted here, unlike in makeCopy, newRequester and mergeItemSource, which write
  // through it unchecked.
  if (out != nullptr) *out = nullptr;
  return status;
}
}  // namespace

// Both stay for the life of the program: holders release what they took,
// and the first reference is never given back, so the count never reaches
// zero and the private heap never frees them.
NullRecord& NullRecord::instance() {
  static NullRecord* const record = new NullRecord();
  return *record;
}

NullRequester& NullRequester::instance() {
  static NullRequester* const requester = new NullRequester();
  return *requester;
}

NullRecord::NullRecord() : TimerConversation(nullptr, "NULL_RECORD") {
  setStatus(kStateDone);
  keepForProgram();
}

NullRequester::NullRequester() : TimerConversation(nullptr, "NULL_REQUESTER") {
  setStatus(kStateDone);
  keepForProgram();
}

Status NullRecord::makeCopy(NullRecord** out) {
  addRef();
  *out = this;
  return kStatusOk;
}

Status NullRecord::getFieldValue(AttributedText** out, std::uint16_t, RecordFormat*) {
  return Cleared(out, kStatusReadOnly);
}
Status NullRecord::newFieldValue(AttributedText** out, std::uint16_t) {
  return Cleared(out, kStatusReadOnly);
}
Status NullRecord::findFieldValue(AttributedText** out, std::uint16_t) const {
  return Cleared(out, kStatusReadOnly);
}

HRESULT NullRecord::requestEdit(RecordEditRequest** out) {
  if (out != nullptr) *out = nullptr;
  return kHresultReadOnly;
}

// The count is zeroed along with the null result, so a loop over the cells runs no times.
const TextCell* NullRecord::fieldCells(std::uint16_t, std::int32_t* count) {
  if (count != nullptr) *count = 0;
  return nullptr;
}

const TextCell* NullRecord::formattedFieldCells(RecordFormat*, std::uint16_t, std::int32_t* count) {
  if (count != nullptr) *count = 0;
  return nullptr;
}

Status NullRecord::openFieldStream(IStream** out, std::uint16_t) {
  return Cleared(out, kStatusNoRecord);
}
Status NullRecord::fieldTextSource(TextSource** out, std::uint16_t) {
  return Cleared(out, kStatusNoRecord);
}
Status NullRecord::leadTextSource(TextSource** out, std::uint16_t) {
  return Cleared(out, kStatusNoRecord);
}

Status NullRecord::newRequester(NullRequester** out) {
  NullRequester& requester = NullRequester::instance();
  requester.addRef();
  *out = &requester;
  return kStatusOk;
}

// Unlike the other text sources this one succeeds, with a source over zero cells; a null from
// create is reported as out of memory.
Status NullRecord::mergeItemSource(TextSource** out, std::uint16_t) {
  *out = CellBlockTextSource::create(nullptr, 0, false, false);
  return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace norvane::selection
