// The word index's term writer as the writer of pending index changes.
#include <new>
#include <vector>

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/TermIndexWriter.h"

namespace norvane {

namespace {

class TermIndexChangeWriter final : public IndexChangeWriter {
 public:
  explicit TermIndexChangeWriter(WordIndexFile& index) : writer_(index) {}

  Status beginTerm(const uint8_t* key, uint32_t keyLength, uint32_t dataLength) override {
    key_.assign(key, key + keyLength);
    return writer_.beginTerm(key, keyLength, dataLength);
  }
  Status addRecordKey(const uint8_t* data) override { return writer_.addRecordKey(data); }
  Status deleteRecordKey(const uint8_t* data) override { return DeleteWRN(writer_, data); }
  Status finishTerm() override { return writer_.finishTerm(key_.data(), static_cast<uint32_t>(key_.size())); }

 private:
  TermIndexWriter writer_;
  std::vector<uint8_t> key_;
};

}  // namespace

std::unique_ptr<IndexChangeWriter> MakeTermIndexChangeWriter(WordIndexFile& index) {
  return std::unique_ptr<IndexChangeWriter>(new (std::nothrow) TermIndexChangeWriter(index));
}

void ApplyChangesForField(PendingIndexChanges* changes, uint16_t field) {
  uint8_t prefix[2];
  (void)EncodeFieldPrefix(prefix, field);
  ApplyChangesForPrefix(changes, prefix, 2);
}

}  // namespace norvane
