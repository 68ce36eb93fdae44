/*
 * Keeps private-heap copies of what the server sends about a format file. A receive call replaces
 * the held block first and only then notifies, through the distributor's status or the pending
 * waiter, so whoever is called reads the new data. A failed allocation leaves a holder empty or
 * the description cache unchanged, not half filled. Accessors return the holder's own pointers,
 * which the next replacement frees.
 */
#include "Client/Program/Source/serverlink/FormatFileHolders.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

constexpr std::uint32_t kHolderTraceSequences = 1u << 20;  // category 20
constexpr std::uint32_t kTracedKeys = 10;

// The pointer is taken by reference and cleared, so a later free or a destructor cannot release
// the same block twice.
template <class T>
void freeOwned(T*& block) {
  PrivateHeapFree(block);
  block = nullptr;
}

// A private-heap copy of n bytes, or of a text with its zero byte.
bool copyBlock(const void* source, std::size_t n, void** out) {
  *out = nullptr;
  // A null source copies as null and counts as success, so false means only that the allocation
  // failed.
  if (source == nullptr) {
    return true;
  }
  *out = PrivateHeapAlloc(n);
  if (*out == nullptr) {
    return false;
  }
  std::memcpy(*out, source, n);
  return true;
}

bool copyText(const char* text, char** out) {
  void* copy = nullptr;
  const bool ok = copyBlock(text, text != nullptr ? std::strlen(text) + 1 : 0, &copy);
  *out = static_cast<char*>(copy);
  return ok;
}

}  // namespace

void ProfileRecord::free() {
  freeOwned(fieldFlags);
  fieldFlagCount = 0;
  freeOwned(profileName);
  freeOwned(formatName);
  freeOwned(shortUserName);
  freeOwned(longUserName);
  number = -1;
}

void ProfileRecord::moveFrom(ProfileRecord& source) {
  if (&source == this) {
    return;
  }
  free();
  rights = source.rights;
  number = source.number;
  fieldFlags = source.fieldFlags;
  fieldFlagCount = source.fieldFlagCount;
  profileName = source.profileName;
  formatName = source.formatName;
  shortUserName = source.shortUserName;
  longUserName = source.longUserName;
  // The blocks belong to this record now. Clearing the pointers first leaves source.free() only
  // the count and the number to reset.
  source.fieldFlags = nullptr;
  source.profileName = source.formatName = source.shortUserName = source.longUserName = nullptr;
  source.free();
}

bool ProfileRecord::copyFrom(const ProfileRecord& source) {
  if (&source == this) {
    return true;
  }
  free();
  void* flags = nullptr;
  bool ok = copyBlock(source.fieldFlags, source.fieldFlagCount, &flags);
  fieldFlags = static_cast<std::uint8_t*>(flags);
  // free() left the pointers null and the chain stops at the first failure, so the free() below
  // releases just the copies already made.
  ok = ok && copyText(source.profileName, &profileName) &&
       copyText(source.formatName, &formatName) && copyText(source.shortUserName, &shortUserName) &&
       copyText(source.longUserName, &longUserName);
  if (!ok) {
    free();
    return false;
  }
  rights = source.rights;
  fieldFlagCount = fieldFlags != nullptr ? source.fieldFlagCount : 0;
  number = source.number;
  return true;
}

CustomSequenceHolder::CustomSequenceHolder() : distributor_(new ROrderSpecificationDistributor()) {}

CustomSequenceHolder::~CustomSequenceHolder() {
  freeOwned(values_);
  IRConv::SafeRelease(distributor_);
}

void CustomSequenceHolder::receive(const std::uint8_t* values, std::size_t count) {
  freeOwned(values_);
  count_ = 0;
  // count is in 16-bit values, so 2 * count bytes are read; the little-endian bytes 05 01 give
  // 261.
  if (count != 0 && count <= UINT32_MAX / 2) {
    values_ = static_cast<std::uint16_t*>(PrivateHeapAlloc(count * 2));
    if (values_ != nullptr) {
      for (std::size_t i = 0; i < count; ++i) {
        values_[i] = getLe16(values + 2 * i);
      }
      count_ = static_cast<std::uint32_t>(count);
    }
  }
  // Set even when nothing could be stored, so a reader must also look at count_.
  haveSequence_ = true;
  if (distributor_ != nullptr) {
    distributor_->setStatus(kStateDone);
  }
}

// The values 2, 1, 65534, 1, 0 trace "OrderCache(1,-2)=current", step on by 4 and stop at the 0.
void TraceCustomSequence(const std::uint16_t* values, std::uint32_t count) {
  std::uint32_t at = 0;
  while (at < count && values[at] != 0) {
    const std::uint32_t keys = values[at];
    // The order is its count, its keys and its current flag.
    if (std::uint64_t{at} + keys + 2 > count) {
      break;
    }
    char text[160];
    int used = std::snprintf(text, sizeof text, "OrderCache(");
    // Only the printout is cut at ten keys; the flag and the step use the full count. Ten keys of
    // at most seven characters each stay well inside the 160 bytes.
    const std::uint32_t shown = keys < kTracedKeys ? keys : kTracedKeys;
    for (std::uint32_t k = 0; k < shown; ++k) {
      used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "%d%c",
                            static_cast<int>(static_cast<std::int16_t>(values[at + 1 + k])),
                            k + 1 < shown ? ',' : ')');
    }
    std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "=%s",
                  values[at + 1 + keys] != 0 ? "current" : "old");
    TraceLog(kHolderTraceSequences, 0, "S_SEQUENCE_CUSTOM: %s", text);
    at += keys + 2;
  }
}

const char* FormatDescriptionCache::find(const char* formatName) const {
  return valid_ && text_ != nullptr && formatName != nullptr && strcasecmp(formatName, name_) == 0
             ? text_
             : nullptr;
}

void FormatDescriptionCache::store(const char* formatName, const char* text, std::size_t length) {
  const std::size_t nameLength = std::strlen(formatName);
  if (nameLength + 1 > kNameBytes) {
    return;
  }
  auto* copy =
      static_cast<char*>(PrivateHeapAlloc(length + 1));  // zero-filled: the terminator is there
  if (copy == nullptr) {
    return;
  }
  // The entry changes only from here on; a name that is too long or a failed allocation has
  // already returned with the old one intact.
  std::memcpy(copy, text, length);
  freeText();
  text_ = copy;
  std::memcpy(name_, formatName, nameLength + 1);
  valid_ = true;
}

void FormatDescriptionCache::freeText() {
  freeOwned(text_);
  valid_ = false;
}

void FileDescriptionHolder::receive(const char* text, std::size_t length) {
  forget();
  text_ = static_cast<char*>(PrivateHeapAlloc(length + 1));  // zero-filled: the terminator is there
  if (text_ != nullptr && length != 0) {
    std::memcpy(text_, text, length);
  }
  if (pending_ != nullptr) {
    // Without memory the waiter gets an empty text instead of null. Otherwise it gets the holder's
    // own block, which the next receive() or forget() frees.
    pending_->onDescription(text_ != nullptr ? text_ : "");
  }
}

void FileDescriptionHolder::forget() { freeOwned(text_); }

void MacroListHolder::markChanged() {
  countChange();
  setStale(true);
}

void MacroListHolder::flush(std::uint8_t hash) {
  // next() is read after flush(), so an item must stay alive and linked while it is told.
  for (MacroListItem* item = firstItem(); item != nullptr; item = item->next()) {
    item->flush(hash);
  }
}

}  // namespace norvane
