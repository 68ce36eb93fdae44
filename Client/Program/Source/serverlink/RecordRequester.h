#pragma once
// RRECREQUEST: one reader's interest in fields of a record. It remembers
// the wanted field numbers, asks the record for what is missing and
// completes (status 2) once all of them are present, telling its owner
// which fields arrived on the way. A local conversation: no server, sends
// nothing; its status is set only here.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/serverlink/TimerConversation.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class RRecord;
class RecordFormat;
class RecordWatcher;
class TextSource;

class RRECREQUEST final : public TimerConversation {
 public:
  // A requester on record (may be null), reporting to owner (may be
  // null); null when out of memory. Starts done on a complete record.
  static RRECREQUEST* create(RRecord* record, RecordWatcher* owner);

  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "RRECREQUEST"; }
  void onTimer(std::uint32_t) override {}
  // The record's server: a wait on the requester ends when its link fails.
  IRServer* linkServer() const override;

  bool anyWantedRequested() const;
  void attach(RRecord* record);
  [[nodiscard]] Status recordStatus() const;
  std::uint32_t lowestWantedState() const;
  std::uint32_t fieldState(std::uint16_t field) const;
  // The record's state over the fields a merge text names or a format
  // shows; without record the lowest of fieldState over them (3 when
  // there are none).
  std::uint32_t mergeTextState(const std::uint8_t* text, std::size_t length) const;
  std::uint32_t formatState(RecordFormat* format) const;
  void wantAll();
  [[nodiscard]] Status wantFieldList(const std::uint16_t* fields, std::int32_t count);
  // Wants the field numbers in the low 16 bits of the entries.
  [[nodiscard]] Status wantFieldEntries(const std::uint32_t* entries, std::int32_t count);
  [[nodiscard]] Status wantMergeTextFields(const std::uint8_t* text, std::size_t length);
  // Makes room for the format file's fields, then wants every field the
  // format shows; 255 when the room cannot be had.
  [[nodiscard]] Status wantFormatFields(RecordFormat* format);
  [[nodiscard]] Status wantField(std::uint16_t field);
  [[nodiscard]] Status requestMissing();
  // The record stored an S_RECORD_DATA listing these fields.
  void onRecordData(const std::vector<std::uint16_t>& fields);
  [[nodiscard]] Status fieldTextSource(TextSource** out, std::uint16_t field);
  bool isCurrentFor(const RRecord* record) const;

  bool wants(std::uint32_t field) const {
    return (flags_ & kAllFields) != 0 ||
           (field / 32 < wordCount_ && (words_[field / 32] >> (field % 32) & 1) != 0);
  }
  // The wanted-field bitmap: fields 0 to 127 fit in the inline words;
  // beyond them the words move to the heap.
  const std::uint32_t* wantedWords() const { return words_; }
  std::uint32_t wantedWordCount() const { return wordCount_; }
  bool bitmapInline() const { return words_ == inline_; }
  RecordWatcher* owner() const { return owner_; }
  RRECREQUEST* nextRequester() const { return next_; }
  void setNextRequester(RRECREQUEST* next) { next_ = next; }
  RRecord* record() const { return record_; }

 protected:
  ~RRECREQUEST() override;

 private:
  static constexpr std::uint32_t kAllFields = 0x1;
  RRECREQUEST(RRecord* record, RecordWatcher* owner);
  bool fieldPresent(std::uint32_t field) const;
  bool complete() const;
  void leaveRecord();
  // At least `count` words in use, the new ones zeroed; false when out
  // of memory (nothing changed).
  bool growBitmap(std::uint32_t count);

  RRECREQUEST* next_ = nullptr;
  RecordWatcher* owner_;
  std::uint32_t changeCount_ = 0;
  RRecord* record_ = nullptr;
  static constexpr std::uint32_t kInlineWords = 4;
  std::uint32_t inline_[kInlineWords] = {};
  std::uint32_t* words_ = inline_;
  std::uint32_t wordCount_ = 0;
  std::uint32_t flags_ = 0;
};

}  // namespace norvane
