#pragma once
// The client's handle of one open database: a counted wrapper of the
// database's open-data-file conversation, held by record windows, records
// and automation objects. Every LFCB is in one list (newest first) that
// serves the lookups by name and by index; databases whose conversation
// was superseded (flag 0x400) are left out of them.
//
// REQUIRES: the UI thread; the list and the counts are not locked.

#include <cstdint>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Platform/com/HResult.h"

namespace norvane::selection {

class LFCB {
 public:
  // Conversations with this flag are not listed by the lookups.
  static constexpr std::uint32_t kUnlistedFlag = 0x400;

  // Empty, no use yet (the creator adds the first), linked at the head.
  LFCB();
  LFCB(const LFCB&) = delete;
  LFCB& operator=(const LFCB&) = delete;

  // The use count after the change; the last release unlinks the object,
  // releases the conversation and frees it (0).
  std::uint32_t addRef() { return ++useCount_; }
  std::uint32_t release();
  static std::uint32_t safeAddRef(LFCB* database) {
    return database != nullptr ? database->addRef() : 0;
  }
  static std::uint32_t safeRelease(LFCB* database) {
    return database != nullptr ? database->release() : 0;
  }

  // The first listed database whose name is the same database as name
  // (SameDatabaseName); null when none.
  static LFCB* findByName(const char* name);
  // The n-th listed database (0-based); null beyond the end.
  static LFCB* nth(std::uint32_t n);
  static std::uint32_t countOpen();
  // The conversation's display name; empty for null.
  static const char* getName(LFCB* database);
  // 2 when the database's server stores pictures the newer way, else 1.
  static int featureLevel(const LFCB* database);
  // Starts opening a database: COMMAND_PENDING with the new conversation
  // in *out, or the failure as an HRESULT and a null conversation.
  [[nodiscard]] static HRESULT openRequest(ROpenDataFile** out, const char* address,
                                           std::uint16_t openMode, IRConv* other,
                                           const std::uint8_t* passwordKey, const DatabaseKey& key,
                                           const std::uint8_t* passwordDigest);

  ROpenDataFile* conversation = nullptr;
  std::uint32_t useCount() const { return useCount_; }
  // Never 0 and never reused while the process runs: a database opened
  // again has a new one.
  std::uint32_t serialNumber() const { return serial_; }
  LFCB* next() const { return next_; }
  // The head of the list (tests and the lookups).
  static LFCB* first();

 private:
  ~LFCB();
  static bool listed(const LFCB* database);

  std::uint32_t useCount_ = 0;
  std::uint32_t serial_;
  LFCB* next_ = nullptr;
};

}  // namespace norvane::selection
