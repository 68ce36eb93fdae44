#pragma once
// The record and requester that stand for "no record" (record number -1):
// conversations on no server, done from the start, whose operations give
// fixed answers in place of what a record's copy (RRecord) or a requester
// (RRECREQUEST) would, so that holders of a record object need not test for
// null. Each operation carries the name of the record or requester
// operation it stands in for.
//
// REQUIRES: the UI thread. Both live from the first use to the end of
// the program.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/TimerConversation.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"
#include "Platform/com/Stream.h"

namespace norvane {
class TextSource;
class RecordEditRequest;
class RecordFormat;
class RecordFormatFile;
}  // namespace norvane

namespace norvane::selection {

class NullRequester;

// The status a null record or requester gives for the record itself.
inline constexpr Status kStatusNoRecord{44};

class NullRecord final : public TimerConversation {
 public:
  // The one null record.
  static NullRecord& instance();

  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "NULL_RECORD"; }
  void onTimer(std::uint32_t) override {}
  void refresh() {}

  // A copy is the null record itself, with one more reference.
  [[nodiscard]] Status makeCopy(NullRecord** out);
  std::uint32_t lowestFieldState() const { return 3; }
  std::uint32_t fieldSetState(const std::uint32_t*, std::int32_t) const { return 3; }
  std::uint32_t mergeTextState(const std::uint8_t*, std::size_t) const { return 3; }
  std::uint32_t formatState(RecordFormat*) const { return 3; }
  [[nodiscard]] Status recordStatus() const { return kStatusNoRecord; }
  bool anyFieldRequested() const { return false; }
  bool isUnicode() const { return false; }
  void noOperation(std::intptr_t) {}
  [[nodiscard]] Status wantMergeTextFields(RecordFormatFile*, const std::uint8_t*, std::size_t) {
    return kStatusOk;
  }
  [[nodiscard]] Status wantWholeRecord() { return kStatusOk; }
  [[nodiscard]] Status wantFields(const std::uint16_t*, std::int32_t) { return kStatusOk; }
  [[nodiscard]] Status wantFormatFields(RecordFormat*) { return kStatusOk; }
  [[nodiscard]] Status requestData() { return kStatusOk; }
  std::int32_t fieldDataLength(std::uint16_t) const { return 0; }
  [[nodiscard]] Status getFieldValue(AttributedText** out, std::uint16_t field,
                                     RecordFormat* format = nullptr);
  [[nodiscard]] Status newFieldValue(AttributedText** out, std::uint16_t field);
  [[nodiscard]] Status findFieldValue(AttributedText** out, std::uint16_t field) const;
  void dropAllFieldValues() {}
  void dropFieldValue(std::uint16_t) {}
  [[nodiscard]] Status absorbValues() { return kStatusOk; }
  void clearValueMarks() {}
  void clearListFields(RecordFormat*) {}
  void resetListFields(RecordFormat*) {}
  // A null record is read-only.
  [[nodiscard]] HRESULT requestEdit(RecordEditRequest** out);
  bool isEditGranted() const { return false; }
  bool hasEditRequest() const { return false; }
  [[nodiscard]] Status save() { return kStatusReadOnly; }
  [[nodiscard]] Status saveAsNew() { return kStatusReadOnly; }
  [[nodiscard]] Status saveChanged() { return kStatusOk; }
  [[nodiscard]] Status markDeleted(std::uint16_t) { return kStatusReadOnly; }
  const TextCell* fieldCells(std::uint16_t, std::int32_t* count);
  const TextCell* formattedFieldCells(RecordFormat*, std::uint16_t, std::int32_t* count);
  void releaseCells(const TextCell*) {}
  [[nodiscard]] Status openFieldStream(IStream** out, std::uint16_t field);
  [[nodiscard]] Status fieldTextSource(TextSource** out, std::uint16_t field);
  // The null requester, with one more reference.
  [[nodiscard]] Status newRequester(NullRequester** out);
  [[nodiscard]] Status leadTextSource(TextSource** out, std::uint16_t field);
  // Every field of the null record is present and empty: an empty source
  // (255 when it cannot be made).
  [[nodiscard]] Status mergeItemSource(TextSource** out, std::uint16_t item);
  void storeData(const wire::MessageReader&) {}

 private:
  NullRecord();
  ~NullRecord() override = default;
};

class NullRequester final : public TimerConversation {
 public:
  static NullRequester& instance();

  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "NULL_REQUESTER"; }
  void onTimer(std::uint32_t) override {}

  bool anyWantedRequested() const { return false; }
  void attach(void*) {}
  [[nodiscard]] Status recordStatus() const { return kStatusNoRecord; }
  std::uint32_t lowestWantedState() const { return 3; }
  std::uint32_t fieldState(std::uint16_t) const { return 3; }
  std::uint32_t mergeTextState(const std::uint8_t*, std::size_t) const { return 3; }
  std::uint32_t formatState(RecordFormat*) const { return 3; }
  [[nodiscard]] Status wantMergeTextFields(const std::uint8_t*, std::size_t) { return kStatusOk; }
  [[nodiscard]] Status wantAll() { return kStatusOk; }
  [[nodiscard]] Status wantFieldEntries(const std::uint32_t*, std::int32_t) { return kStatusOk; }
  [[nodiscard]] Status wantFieldList(const std::uint16_t*, std::int32_t) { return kStatusOk; }
  [[nodiscard]] Status wantFormatFields(RecordFormat*) { return kStatusOk; }
  [[nodiscard]] Status wantField(std::uint16_t) { return kStatusOk; }
  [[nodiscard]] Status requestMissing() { return kStatusOk; }
  void onRecordData(const wire::MessageReader&) {}
  [[nodiscard]] Status reserved() { return kStatusOk; }

 private:
  NullRequester();
  ~NullRequester() override = default;
};

}  // namespace norvane::selection
