#pragma once
// Conversation objects: a piece of the client's numbered work that outlives
// one command (an open data file, format, bitmap, long command, ...). Every
// object is on one engine-wide list, newest first, unless made unlisted.
//
// Lifetime: an opening entry creates its object neither open nor kept; a
// successful open marks it open and kept, and from then on the client's
// queue scan deletes it once it is finished (closed, cancelled, or ended by a
// final reply) and no queued command holds it.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace norvane {
class DataFile;
}

namespace norvane::engine {

class Client;
class Queued;

// Flags.
inline constexpr uint32_t kConvOpeningLogged = 1;
inline constexpr uint32_t kConvOpen = 2;
inline constexpr uint32_t kConvKept = 4;
// State bits.
inline constexpr uint32_t kConvFinished = 1;
inline constexpr uint32_t kConvFinishedByFinalReply = 2;
inline constexpr uint32_t kConvUnlisted = 4;
inline constexpr uint32_t kConvPaused = 8;

// The base of every conversation class (the system calls it _ConvObject).
class ConvObject {
 public:
  // Starts open and kept; opening entries clear both at once.
  ConvObject(int32_t type, Client* client, uint32_t number, bool unlisted = false);
  virtual ~ConvObject();
  ConvObject(const ConvObject&) = delete;
  ConvObject& operator=(const ConvObject&) = delete;

  // "%s(%X)" with the class name and the object's address.
  virtual std::string describe() const;
  virtual const char* name() const { return "_ConvObject"; }
  // Marks it finished once, counting it on the client for the next scan.
  virtual void finish();
  // Asked when a rebuild replaced the database the object works on (the
  // new file; renumbered -1 when the rebuild renumbered the records, else
  // 0; the rebuild's conversation): true moves the object to the new file.
  virtual bool onDataFileReplaced(DataFile* /*newFile*/, int32_t /*renumbered*/,
                                  ConvObject* /*rebuild*/) {
    return true;
  }
  // The object's counted reference to the database it works on, or null
  // when it holds none; ReplaceDataFile moves it to a rebuilt file.
  virtual DataFile** dataFileReference() { return nullptr; }

  int32_t type() const { return type_; }
  Client* client() const { return client_; }
  uint32_t number() const { return number_; }
  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t bits) { flags_ |= bits; }
  void clearFlags(uint32_t bits) { flags_ &= ~bits; }
  uint32_t state() const { return state_; }
  void setState(uint32_t bits) { state_ |= bits; }
  void clearState(uint32_t bits) { state_ &= ~bits; }
  bool isOpen() const { return (flags_ & kConvOpen) != 0; }
  bool isKept() const { return (flags_ & kConvKept) != 0; }
  bool isFinished() const { return (state_ & kConvFinished) != 0; }
  bool isFinishedAtAll() const {
    return (state_ & (kConvFinished | kConvFinishedByFinalReply)) != 0;
  }
  bool isPaused() const { return (state_ & kConvPaused) != 0; }

  bool held = false;        // a queued command still needs it (set in scans)
  Queued* owner = nullptr;  // the entry that acts for it (set in scans)

 private:
  friend ConvObject* ListedConversations();
  friend ConvObject* NextConversation(const ConvObject* object);
  void listFirst();
  void unlist();

  int32_t type_;
  Client* client_;
  uint32_t number_;
  uint32_t flags_ = kConvOpen | kConvKept;
  uint32_t state_ = 0;
  // The engine-wide list, newest first.
  ConvObject* next_ = nullptr;
  ConvObject* previous_ = nullptr;
  // The next older listed object of the same client and number: the lookup
  // by client and number holds the newest of each, and these lead on.
  ConvObject* olderSameNumber_ = nullptr;
};

// The first object with that client and number, open or not (the newest
// listed one: a lookup, not a walk of the list).
ConvObject* FindConversationObject(const Client* client, uint32_t number);
// The same, but only when its type matches and it is open; else null, with
// "%s(%d): ERROR: no object of the required type." logged when
// messageNumber is not 0. The search stops at the first object with that
// client and number, whatever its type.
ConvObject* FindConversation(Client* client, uint32_t number, int32_t type, uint16_t messageNumber);
ConvObject* FirstConversationOf(const Client* client);
// A rebuild replaced oldFile by newFile: every listed object whose data file
// is oldFile is asked onDataFileReplaced (renumbered -1 or 0, the rebuild's
// conversation); where it answers true and has not moved itself, its
// reference moves to newFile. Objects are not destroyed meanwhile.
void ReplaceDataFile(DataFile* oldFile, DataFile* newFile, int32_t renumbered, ConvObject* rebuild);
void DestroyConversationsOf(const Client* client);

// Calls fn for every listed object (it may not destroy objects).
template <typename Fn>
void ForEachConversation(Fn fn);
ConvObject* ListedConversations();
ConvObject* NextConversation(const ConvObject* object);

// Notes the objects that leave the list while it lives, so that a walk over
// objects collected before, which deletes some of them (whose ends may take
// others along), tells the ones gone without walking the list for each.
// Watches may nest; each notes every object that leaves meanwhile. A watch
// whose note could not be kept for want of memory walks the list instead.
class UnlistedWatch {
 public:
  UnlistedWatch();
  ~UnlistedWatch();
  UnlistedWatch(const UnlistedWatch&) = delete;
  UnlistedWatch& operator=(const UnlistedWatch&) = delete;
  bool left(const ConvObject* object) const;

 private:
  friend class ConvObject;
  UnlistedWatch* outer_;
  std::vector<const ConvObject*> left_;
  bool incomplete_ = false;
};

template <typename Fn>
void ForEachConversation(Fn fn) {
  for (ConvObject* o = ListedConversations(); o != nullptr; o = NextConversation(o)) fn(*o);
}

}  // namespace norvane::engine
