#pragma once
// One indexed field of a validation database, as the field validators of
// record editing use it: the values typed into a field are turned into
// index keys, queued, sent to the engine in one check and answered key by
// key into a cache of the client's local data file, so that a key is
// asked once. The cache maps a key to {generation, request value}; a key
// answered "found" carries validGeneration (odd), one answered "not found"
// invalidGeneration (even). When the engine says answers of either kind may
// be stale, that generation moves on by 2 and the older answers stop
// counting.
//
// One source per database, caller's key and field name (ignoring case);
// all in one list, newest first.
//
// REQUIRES: the UI thread; use counts are plain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/validation/ValidationDatabase.h"
#include "Client/Program/Source/serverlink/ValidationConv.h"
#include "Platform/com/HResult.h"

namespace norvane {

namespace selection {
class IDESC;
}  // namespace selection

class ValidationSource final : private ValidationAnswers {
 public:
  // The specification is a field name, a blank and a database name (none
  // or blank: the rule's own database, "."). The existing source with one
  // more use, or a new one; null when the database name cannot be
  // resolved.
  static ValidationSource* find(const char* specification, const char* basePath, std::uint32_t key);
  static ValidationSource* first();

  void addRef() { ++useCount_; }
  void release();

  // Makes the cache, opens the database, finds the field and opens the
  // validation conversation, once: the result is kept and returned on
  // every later call.
  HRESULT open();
  // Sends the queued keys with the request value and waits for their
  // answers; S_OK at once when nothing is queued.
  HRESULT check(std::uint32_t requestValue);
  // Empties the queue and, when asked, the cache.
  void reset(bool alsoCache);
  // Queues the value's key unless the cache already answers it (a found
  // answer counts unless `always`): 1, or 0 when no key can be made or
  // memory runs out.
  int addValue(bool unicodeStored, const char* text, bool always);
  // 1 when the cache holds the value's key as found, else 0.
  int test(bool unicodeStored, const char* text);
  int testWide(const char16_t* text);

  // The index key of a value (false when the database has no term rules).
  bool keyOf(bool unicodeStored, const char* text, std::string* key) const;
  bool keyOfWide(const char16_t* text, std::string* key) const;

  ValidationDatabase* database() const { return database_; }
  const std::string& fieldName() const { return fieldName_; }
  std::uint32_t key() const { return key_; }
  std::int16_t fieldNumber() const { return fieldNumber_; }
  HRESULT openStatus() const { return openStatus_; }
  std::uint32_t useCount() const { return useCount_; }
  std::uint32_t pendingCount() const { return pendingCount_; }
  const std::string& pendingTerms() const { return pendingTerms_; }
  std::uint32_t validGeneration() const { return validGeneration_; }
  std::uint32_t invalidGeneration() const { return invalidGeneration_; }
  ValidationConv* conversation() const { return conversation_; }
  ValidationSource* next() const { return next_; }

 private:
  ValidationSource(ValidationDatabase* database, std::string fieldName, std::uint32_t key);
  ~ValidationSource();
  ValidationSource(const ValidationSource&) = delete;
  ValidationSource& operator=(const ValidationSource&) = delete;

  void storeAnswers(const ValidationAnswerBits& answers) override;
  void flushAnswers(std::uint32_t flags) override;

  bool keyOfCodePoints(const char32_t* characters, std::size_t count, std::string* key) const;
  bool ensureCache();
  // The cached {generation, request value} of a key.
  bool cached(const std::string& key, std::uint32_t* generation, std::uint32_t* requestValue);
  bool storeCached(const std::string& key, std::uint32_t generation, std::uint32_t requestValue);
  int queue(const std::string& key, bool always);
  int testKey(bool made, const std::string& key);

  ValidationDatabase* database_;  // one use held
  std::string fieldName_;
  std::uint32_t key_;
  std::int16_t fieldNumber_ = -1;
  std::uint32_t requestValue_ = 0;
  std::string pendingTerms_;
  std::uint32_t pendingCount_ = 0;
  selection::IDESC* cache_ = nullptr;
  ValidationConv* conversation_ = nullptr;
  std::uint32_t useCount_ = 1;
  ValidationSource* next_ = nullptr;
  HRESULT openStatus_ = kValidationNotOpened;
  std::uint32_t validGeneration_ = 1;
  std::uint32_t invalidGeneration_ = 0;
};

}  // namespace norvane
