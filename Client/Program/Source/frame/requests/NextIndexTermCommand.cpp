/*
 * Asks the database's conversation for the index term after a start text and keeps the answer as
 * result text. create resolves the field name, start sends the request with a Receiver as its
 * listener, and the Receiver passes the found term to receive, which filters it by kind before
 * getResult hands it out. The command and the request share the Receiver, so either may go first.
 */
#include "Client/Program/Source/frame/requests/NextIndexTermCommand.h"

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/DataFileRequests.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"

namespace norvane {

// The request's listener. It lives as long as the request holds it, which
// may be longer than the command: the command detaches it when it goes.
class NextIndexTermCommand::Receiver final : public IndexTermListener {
 public:
  explicit Receiver(NextIndexTermCommand* owner) : owner_(owner) {}
  void termFound(const std::u16string& term, std::uint8_t kind) override {
    // Without an owner the command is gone and the term is dropped.
    if (owner_ != nullptr) owner_->receive(term, kind);
  }
  void detach() { owner_ = nullptr; }

 private:
  // Not a counted use: counting it would keep the command alive for as long as its request holds
  // the listener.
  NextIndexTermCommand* owner_;
};

NextIndexTermCommand::NextIndexTermCommand(FormatFile* formatFile, selection::LFCB* database,
                                           std::uint16_t field, std::uint32_t options)
    : formatFile_(formatFile), database_(database), field_(field), options_(options) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  selection::LFCB::safeAddRef(database_);
}

NextIndexTermCommand::~NextIndexTermCommand() {
  // Detached before it is released, since the request may still hold it and call it later.
  if (receiver_ != nullptr) {
    receiver_->detach();
    receiver_->release();
  }
  selection::LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
}

HRESULT NextIndexTermCommand::create(NextIndexTermCommand** out, FormatFile* formatFile,
                                     selection::LFCB* database, const char* fieldName,
                                     std::uint32_t options) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A missing format file counts as an unknown field, and so does an empty name.
  const std::uint16_t field =
      formatFile != nullptr ? formatFile->findFieldByName(fieldName) : kNoSuchField;
  if (field == kNoSuchField || field == kEmptyFieldName) return selection::kHresultUnknownField;
  *out = new NextIndexTermCommand(formatFile, database, field, options);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT NextIndexTermCommand::start() {
  ROpenDataFile* file = database_ != nullptr ? database_->conversation : nullptr;
  if (file == nullptr) return follow(kStatusOutOfMemory, nullptr);
  // Made once and kept, so a second start uses the same listener.
  if (receiver_ == nullptr) receiver_ = new Receiver(this);
  if (receiver_ == nullptr) return follow(kStatusOutOfMemory, nullptr);
  RNEXTINDEXTERM* request = nullptr;
  IRConv* formatConversation = formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
  const Status started = file->findNextIndexTerm(&request, formatConversation, field_, startText_,
                                                 options_, receiver_);
  return follow(started, request);
}

void NextIndexTermCommand::receive(const std::u16string& text, std::uint8_t kind) {
  // Options 2 | 8 = 10 give 2 here, numbers only. With neither bit or both set, each kind passes.
  const std::uint32_t wanted = options_ & kNextTermKindMask;
  const bool numberTerm = kind != 0;
  if ((wanted == kNextTermWordsOnly && numberTerm) ||
      (wanted == kNextTermNumbersOnly && !numberTerm)) {
    // A filtered term also clears an earlier one; the status is untouched, so the caller sees
    // success with a null result.
    term_.clear();
    return;
  }
  term_ = text;
}

HRESULT NextIndexTermCommand::getResult(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (term_.empty()) return S_OK;
  *out = SysAllocStringLen(term_.data(), static_cast<UINT>(term_.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane
