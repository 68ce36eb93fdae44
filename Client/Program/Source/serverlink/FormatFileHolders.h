#pragma once
// What a format-file conversation keeps for the requests made on it: the
// current profile, the custom sequences with their distributor, the file
// description and the two macro lists. These are the holders only; the
// requests that fill and read them (profiles, sequences, descriptions,
// macros) build on them.
//
// UI thread, like the format-file conversation that embeds them.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/MacroListBase.h"

namespace norvane {

class RGetFormatDescription;
class RFORMATFILE;

// The last format description read, by format name (compared without
// regard to case), and the description request now pending.
class FormatDescriptionCache {
 public:
  static constexpr std::size_t kNameBytes = 64;

  FormatDescriptionCache() = default;
  ~FormatDescriptionCache() { freeText(); }
  FormatDescriptionCache(const FormatDescriptionCache&) = delete;
  FormatDescriptionCache& operator=(const FormatDescriptionCache&) = delete;

  // The held text when it is valid and for that name, else null.
  const char* find(const char* formatName) const;
  // A copy of the text under the name (which fits in kNameBytes with its
  // zero); without memory nothing is held.
  void store(const char* formatName, const char* text, std::size_t length);
  // The next request asks the server.
  void forget() { valid_ = false; }
  bool valid() const { return valid_; }

  RGetFormatDescription* pending() const { return pending_; }
  void setPending(RGetFormatDescription* request) { pending_ = request; }

 private:
  char name_[kNameBytes] = {};
  char* text_ = nullptr;
  bool valid_ = false;
  RGetFormatDescription* pending_ = nullptr;

  void freeText();
};

// A loaded profile: rights, one restriction byte per field, names, number.
// Texts and the array come from the private heap and are owned.
struct ProfileRecord {
  std::uint32_t rights = 0;
  std::uint8_t* fieldFlags = nullptr;
  std::uint32_t fieldFlagCount = 0;
  char* profileName = nullptr;
  char* formatName = nullptr;  // the format the profile opens first
  char* shortUserName = nullptr;
  char* longUserName = nullptr;
  std::int16_t number = -1;  // -1: none

  ProfileRecord() = default;
  ~ProfileRecord() { free(); }
  ProfileRecord(const ProfileRecord&) = delete;
  ProfileRecord& operator=(const ProfileRecord&) = delete;

  // Releases the array and the four texts; the number becomes -1.
  void free();
  // Takes the source's array and texts (the old ones are freed); the
  // source keeps none, its number becomes -1 and its length 0.
  void moveFrom(ProfileRecord& source);
  // A deep copy; false (and this record freed) when memory runs out.
  bool copyFrom(const ProfileRecord& source);
};

// The notifier of one custom-sequence fetch: a conversation without server
// whose status is 1 while a fetch runs and 2 once the array is filled; the
// waiting requests are its callbacks.
class ROrderSpecificationDistributor final : public IRConv {
 public:
  ROrderSpecificationDistributor() : IRConv(nullptr, "ROrderSpecificationDistributor") {}
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "ROrderSpecificationDistributor"; }
};

// The custom sequences of a format file: a series of orders (key count k,
// k sort keys, current flag; a count of 0 ends it) as the server sent them.
class CustomSequenceHolder {
 public:
  CustomSequenceHolder();
  ~CustomSequenceHolder();
  CustomSequenceHolder(const CustomSequenceHolder&) = delete;
  CustomSequenceHolder& operator=(const CustomSequenceHolder&) = delete;

  // S_SEQUENCE_CUSTOM: the values replace the array (empty when memory
  // runs out), the sequences are held, and the distributor's status
  // becomes 2, which calls every waiting request.
  void receive(const std::uint8_t* values, std::size_t count);
  // S_SEQUENCE_CUSTOM_CHANGED: the next request fetches them again.
  void markChanged() { haveSequence_ = false; }

  const std::uint16_t* values() const { return values_; }
  std::uint32_t count() const { return count_; }
  bool haveSequence() const { return haveSequence_; }
  // Null only when it could not be made.
  ROrderSpecificationDistributor* distributor() const { return distributor_; }

 private:
  std::uint16_t* values_ = nullptr;
  std::uint32_t count_ = 0;
  bool haveSequence_ = false;
  ROrderSpecificationDistributor* distributor_;
};

// "S_SEQUENCE_CUSTOM: OrderCache(1,2)=current..." for each order, with at
// most ten keys of an order written; stops at a key count of 0 or an order
// that would run past the values.
void TraceCustomSequence(const std::uint16_t* values, std::uint32_t count);

// The request waiting for the file description (it unregisters itself when
// it goes, so the holder does not reference it).
class DescriptionWaiter {
 public:
  virtual void onDescription(const char* text) = 0;

 protected:
  ~DescriptionWaiter() = default;
};

class FileDescriptionHolder {
 public:
  FileDescriptionHolder() = default;
  ~FileDescriptionHolder() { forget(); }
  FileDescriptionHolder(const FileDescriptionHolder&) = delete;
  FileDescriptionHolder& operator=(const FileDescriptionHolder&) = delete;

  // The text and a zero byte replace the held description (none held
  // when memory runs out); then the pending request, if any, gets it.
  void receive(const char* text, std::size_t length);
  // S_DESCRIPTION_CHANGED: the next request asks the server.
  void forget();
  const char* text() const { return text_; }
  void setPending(DescriptionWaiter* waiter) { pending_ = waiter; }
  DescriptionWaiter* pending() const { return pending_; }

 private:
  char* text_ = nullptr;
  DescriptionWaiter* pending_ = nullptr;
};

// One of the two macro lists kept on the server with the database: list 0
// the database's own macros (list kind 3), list 1 the group's (kind 2).
// Its items are MacroListItemDatabase (MacroListRequests.h).
class MacroListHolder final : public MacroList {
 public:
  MacroListHolder(RFORMATFILE* formatFile, std::uint32_t which)
      : MacroList(which == 0 ? kKindDatabase : kKindGroup),
        formatFile_(formatFile),
        which_(which) {}

  // Names compare without regard to case unless the flag says otherwise.
  MacroListItem* findItem(const char* name) override;
  ~MacroListHolder() override = default;
  // A macro (visible, listed, present); null when it cannot be made.
  MacroListItem* addItem(const char* name) override;
  MacroListItem* addFolder(const char* name) override;

  // S_CHANGED named this list: its change counter goes up and it is
  // stale, so the next request loads it again.
  void markChanged();
  // S_MACRO_FLUSH_CACHE: every item is told the name hash.
  void flush(std::uint8_t hash);

  RFORMATFILE* formatFile() const { return formatFile_; }
  std::uint32_t which() const { return which_; }
  void clearStale() { setStale(false); }
  bool loaded() const { return loaded_; }
  void setLoaded(bool loaded) { loaded_ = loaded; }
  bool caseSensitiveNames() const { return caseSensitive_ != 0; }
  const std::uint8_t* reserved() const { return reserved_; }
  std::uint32_t trustLevel() const { return trustLevel_; }
  void setTrustLevel(std::uint32_t level) { trustLevel_ = level; }

 private:
  RFORMATFILE* formatFile_;
  bool loaded_ = false;
  std::uint8_t caseSensitive_ = 0;
  std::uint8_t reserved_[20] = {};
  std::uint32_t trustLevel_ = 0;
  std::uint32_t which_;
};

}  // namespace norvane
