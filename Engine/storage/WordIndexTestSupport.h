#pragma once
// Test support for the word-index tests: a word index in memory, term keys
// of a field, and reading back what the trees hold.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TreeTestSupport.h"

namespace norvane::testing_support {

using Bytes = std::vector<uint8_t>;

inline Bytes TermKey(uint16_t field, const std::string& term) {
  uint8_t prefix[2];
  const uint32_t n = PutFieldPrefix(prefix, field);
  Bytes key(prefix, prefix + n);
  key.insert(key.end(), term.begin(), term.end());
  return key;
}

// {ordinal, record number} in width bytes.
inline Bytes RecordKey(uint8_t ordinal, uint32_t record, int width = 3) {
  Bytes key(1 + width);
  key[0] = ordinal;
  PutKeyNumber(width, key.data() + 1, record);
  return key;
}

// Built-in rule set 3 for the length of a test.
struct RulesUse {
  TermRules* rules = TermRules::builtIn(3);
  ~RulesUse() { rules->release(); }
};

// The first key the rules make of a Windows-1252 word.
inline std::string KeyOf(TermRules* rules, const std::string& word) {
  return FirstTermKey(rules, word, 3);
}

class MemoryWordIndex {
 public:
  explicit MemoryWordIndex(uint32_t recordWidth = 3) {
    file.items = &store;
    file.recordWidth = recordWidth;
    file.informationLoaded = true;
  }

  // The term tree as key -> record-tree root.
  std::map<Bytes, TreeAddress> terms() {
    std::map<Bytes, TreeAddress> out;
    IndexCursor cursor(&store, kCursorBorrowed);
    cursor.dataLength_ = store.addressWidth();
    cursor.root_ = file.root->termRoot;
    const uint8_t *key, *data;
    uint32_t keyLength;
    while (cursor.step(&key, &keyLength, &data, nullptr, 1, nullptr) == kStatusOk) {
      out[Bytes(key, key + keyLength)] = UnpackTreeAddress(store.addressWidth(), data);
    }
    return out;
  }
  // The record keys of a term, in tree order; empty when the term is absent.
  std::vector<Bytes> recordKeys(const Bytes& term, uint32_t keyLength) {
    std::vector<Bytes> out;
    auto all = terms();
    auto it = all.find(term);
    if (it == all.end()) return out;
    IndexCursor cursor(&store, kCursorBorrowed);
    cursor.keyLength_ = keyLength;
    cursor.root_ = it->second;
    const uint8_t* key;
    uint32_t length;
    while (cursor.step(&key, &length, nullptr, nullptr, 1, nullptr) == kStatusOk) {
      out.emplace_back(key, key + length);
    }
    return out;
  }

  // One term's changes through a fresh writer: keys to add, then keys to
  // delete (each list ascending).
  Status apply(const Bytes& term, const std::vector<Bytes>& add,
               const std::vector<Bytes>& remove = {}, uint32_t keyLength = 4) {
    TermIndexWriter writer(file);
    Status st = writer.beginTerm(term.data(), static_cast<uint32_t>(term.size()), keyLength);
    for (const Bytes& k : add) {
      if (st == kStatusOk) st = writer.addRecordKey(k.data());
    }
    for (const Bytes& k : remove) {
      if (st == kStatusOk) st = DeleteWRN(writer, k.data());
    }
    if (st == kStatusOk) st = writer.finishTerm(term.data(), static_cast<uint32_t>(term.size()));
    return st;
  }

  MemoryItemStore store{4, true};
  WordIndexFile file;
};

}  // namespace norvane::testing_support
