#pragma once
// What a format-file conversation keeps for the requests made on it: the
// current profile, the custom sequences with their distributor, the file
// description and the two macro lists. These are the holders only; the
// requests that fill and read them (profiles, sequences, descriptions,
// macros) build on them.
//
// Main thread, like the format-file conversation that embeds them.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"

namespace norvane {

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
class MacroListHolder {
public:
    explicit MacroListHolder(std::uint32_t which) : which_(which) {}
    MacroListHolder(const MacroListHolder&) = delete;
    MacroListHolder& operator=(const MacroListHolder&) = delete;

    // S_CHANGED named this list: its change counter goes up and it is
    // stale, so the next request loads it again.
    void markChanged();
    // S_MACRO_FLUSH_CACHE: the items whose name hash is the byte go stale.
    // The list holds no items until it is loaded.
    void flush(std::uint8_t hash) { (void)hash; }

    std::uint32_t which() const { return which_; }
    int kind() const { return which_ == 0 ? 3 : 2; }
    std::uint32_t changeCounter() const { return changeCounter_; }
    bool stale() const { return stale_; }
    void clearStale() { stale_ = false; }
    bool loaded() const { return loaded_; }
    const std::uint8_t* reserved() const { return reserved_; }
    std::uint32_t trustLevel() const { return trustLevel_; }

private:
    std::uint32_t which_;
    std::uint32_t changeCounter_ = 0;
    bool stale_ = false;
    bool loaded_ = false;
    std::uint8_t reserved_[20] = {};
    std::uint32_t trustLevel_ = 0;
};

}  // namespace norvane
