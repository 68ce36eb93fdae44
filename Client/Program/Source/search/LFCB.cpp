/*
 * Tracks the open databases in one linked list and answers lookups by walking it. The constructor
 * links an object and the destructor unlinks it, so names, indexes and counts come straight from
 * the list with no separate tally to maintain. Opening is a separate step: openRequest starts a
 * conversation but creates no LFCB, so attaching the result is left to the caller.
 */
#include "Client/Program/Source/search/LFCB.h"

#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"

namespace norvane::selection {
namespace {

LFCB* g_firstDatabase = nullptr;
std::uint32_t g_lastDatabaseSerial = 0;

}  // namespace

// The serial is raised before it is read, so the first database gets 1, and next_ takes the old
// head before the body replaces it.
LFCB::LFCB() : serial_(++g_lastDatabaseSerial), next_(g_firstDatabase) { g_firstDatabase = this; }

LFCB::~LFCB() {
  for (LFCB** link = &g_firstDatabase; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  // The tag trees live as long as the database is open.
  // Freeing trees cannot be refused in a way the closing database could act on.
  if (conversation != nullptr) (void)conversation->clearTags(ROpenDataFile::kBothTagColours);
  IRConv::SafeRelease(conversation);
}

std::uint32_t LFCB::release() {
  // Needs a use taken earlier: the count starts at 0 and is unsigned, so it would wrap instead of
  // reaching 0.
  if (--useCount_ != 0) return useCount_;
  delete this;
  return 0;
}

LFCB* LFCB::first() { return g_firstDatabase; }

bool LFCB::listed(const LFCB* database) {
  return database->conversation == nullptr ||
         (database->conversation->flags() & kUnlistedFlag) == 0;
}

LFCB* LFCB::findByName(const char* name) {
  for (LFCB* d = g_firstDatabase; d != nullptr; d = d->next_) {
    if (listed(d) && SameDatabaseName(getName(d), name)) return d;
  }
  return nullptr;
}

LFCB* LFCB::nth(std::uint32_t n) {
  for (LFCB* d = g_firstDatabase; d != nullptr; d = d->next_) {
    // n drops for listed databases only: with a superseded one at the head, nth(0) gives the next
    // listed one.
    if (listed(d) && n-- == 0) return d;
  }
  return nullptr;
}

std::uint32_t LFCB::countOpen() {
  std::uint32_t count = 0;
  for (const LFCB* d = g_firstDatabase; d != nullptr; d = d->next_) count += listed(d) ? 1 : 0;
  return count;
}

const char* LFCB::getName(LFCB* database) {
  return database != nullptr && database->conversation != nullptr
             ? database->conversation->getName()
             : "";
}

int LFCB::featureLevel(const LFCB* database) {
  return database != nullptr && database->conversation != nullptr &&
                 database->conversation->serverFeature8()
             ? 2
             : 1;
}

HRESULT LFCB::openRequest(ROpenDataFile** out, const char* address, std::uint16_t openMode,
                          IRConv* other, const std::uint8_t* passwordKey, const DatabaseKey& key,
                          const std::uint8_t* passwordDigest) {
  *out = nullptr;
  const Status status =
      ROpenDataFile::open(out, address, openMode, other != nullptr ? other->convId() : 0,
                          passwordKey, key, passwordDigest);
  if (status != kStatusOk) {
    // Whatever the failed open left in *out is released here, so the caller has nothing to clean
    // up.
    IRConv::SafeRelease(*out);
    *out = nullptr;
    return ErrorToHResult(status);
  }
  return COMMAND_PENDING;
}

}  // namespace norvane::selection
