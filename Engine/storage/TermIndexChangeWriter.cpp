// The word index's term writer as the writer of pending index changes.
#include <new>
#include <vector>

#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/TermIndexWriter.h"

namespace norvane {

namespace {

class TermIndexChangeWriter final : public IndexChangeWriter {
 public:
  // New terms of an index without terms (a first load) are appended in
  // runs; finishTerms (or else the writer's end) stores the last of them.
  explicit TermIndexChangeWriter(WordIndexFile& index) : writer_(index, true) {}

  Status beginTerm(const uint8_t* key, uint32_t keyLength, uint32_t dataLength) override {
    key_.assign(key, key + keyLength);
    return writer_.beginTerm(key, keyLength, dataLength);
  }
  void expectTerms(size_t terms, size_t keyBytes) override { writer_.expectTerms(terms, keyBytes); }
  Status addRecordKey(const uint8_t* data) override { return writer_.addRecordKey(data); }
  Status addRecordKeys(const uint8_t* keys, size_t count, uint32_t, size_t* added) override {
    return writer_.addRecordKeys(keys, count, added);
  }
  Status deleteRecordKey(const uint8_t* data) override { return DeleteWRN(writer_, data); }
  Status finishTerm() override {
    return writer_.finishTerm(key_.data(), static_cast<uint32_t>(key_.size()));
  }
  Status finishTerms() override { return writer_.appendGathered(); }

 private:
  TermIndexWriter writer_;
  std::vector<uint8_t> key_;
};

// The writer over a database's own word index: binds the index to the
// file first and stores what changed into the file's information item when
// the application is over, before the file is flushed.
class DataFileIndexChangeWriter final : public IndexChangeWriter {
 public:
  explicit DataFileIndexChangeWriter(DataFile& file)
      : binding_(&file), attached_(binding_.attach()) {
    if (attached_ == kStatusOk) writer_ = MakeTermIndexChangeWriter(binding_.index());
  }
  ~DataFileIndexChangeWriter() override {
    writer_.reset();
    if (attached_ == kStatusOk) binding_.commit();
  }

  Status beginTerm(const uint8_t* key, uint32_t keyLength, uint32_t dataLength) override {
    if (attached_ != kStatusOk) return attached_;
    return writer_ ? writer_->beginTerm(key, keyLength, dataLength) : kStatusOutOfMemory;
  }
  void expectTerms(size_t terms, size_t keyBytes) override {
    if (writer_) writer_->expectTerms(terms, keyBytes);
  }
  Status addRecordKey(const uint8_t* data) override { return writer_->addRecordKey(data); }
  Status addRecordKeys(const uint8_t* keys, size_t count, uint32_t dataLength,
                       size_t* added) override {
    return writer_->addRecordKeys(keys, count, dataLength, added);
  }
  Status deleteRecordKey(const uint8_t* data) override { return writer_->deleteRecordKey(data); }
  Status finishTerm() override { return writer_->finishTerm(); }
  Status finishTerms() override { return writer_ ? writer_->finishTerms() : kStatusOk; }

 private:
  DataFileWordIndex binding_;
  Status attached_;
  std::unique_ptr<IndexChangeWriter> writer_;
};

}  // namespace

std::unique_ptr<IndexChangeWriter> MakeDataFileIndexChangeWriter(DataFile& file) {
  return std::unique_ptr<IndexChangeWriter>(new (std::nothrow) DataFileIndexChangeWriter(file));
}

std::unique_ptr<IndexChangeWriter> MakeTermIndexChangeWriter(WordIndexFile& index) {
  return std::unique_ptr<IndexChangeWriter>(new (std::nothrow) TermIndexChangeWriter(index));
}

void ApplyChangesForField(PendingIndexChanges* changes, uint16_t field) {
  uint8_t prefix[2];
  (void)EncodeFieldPrefix(prefix, field);
  ApplyChangesForPrefix(changes, prefix, 2);
}

}  // namespace norvane
