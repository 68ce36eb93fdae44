#pragma once
// The base of every request the client makes of a server: a conversation
// belongs to one server object, sends commands that carry its conversation
// number, receives the replies addressed to that number and reports its
// progress through a status word (LinkStatus.h) and status callbacks.
//
// Everything here runs on the UI thread except what the connection
// threads do: find a conversation by number (the server's lookup raises
// its count), offer it S_LOCKBYTES_READ replies (onThreadMessage) and
// release it. The reference count is therefore interlocked; the last
// release takes the object off the server's list under the server's lock
// and deletes it after leaving that lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/ListLinks.h"
#include "Client/Program/Source/services/text/SharedText.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Platform/com/Bstr.h"

namespace norvane {

class IRServer;

using ConversationNumber = std::uint32_t;

// A status callback: (user data, status word).
using ConvCallback = void (*)(void* user, std::uint32_t status);

struct ConvCallbackNode {
  ConvCallbackNode* next;
  ConvCallback function;
  void* user;
  bool dead;
};

class IRConv {
 public:
  // Flag bits; bits 3 and up are free for derived classes.
  static constexpr std::uint32_t kFlagPending = 0x1;  // the state byte is 1
  static constexpr std::uint32_t kFlagFinal = 0x2;    // a final message has passed
  static constexpr std::uint32_t kFlagVisited = 0x4;  // mark of the server's failure walk

  // Registers with the server (when given) and references it, naming the
  // trace name or, when null, name().
  IRConv(IRServer* server, const char* traceName);
  IRConv(const IRConv&) = delete;
  IRConv& operator=(const IRConv&) = delete;

  // Conversations live in the private heap; a failed allocation gives null.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // A reply to this conversation, read only through the reader, which
  // ends at the message's own length. A handler that finds a field
  // missing calls failNotUnderstood().
  virtual void onMessage(std::uint16_t code, const wire::MessageReader& message) = 0;
  // For a conversation that takes replies on the link thread (below):
  // offered on the connection thread for S_LOCKBYTES_OPEN,
  // S_LOCKBYTES_READ, S_FAIL and the reply chunks (S_CHUNK_1, S_CHUNK_N,
  // S_CHUNK_CANCEL) before the reply is queued for the UI thread; non-zero
  // takes the message. A conversation that takes chunks puts them together
  // itself, on that thread.
  virtual int onThreadMessage(std::uint16_t code, const wire::MessageReader& message);
  // For such a conversation too: the link broke; told on the thread that
  // saw it, before the UI thread's failure walk. Nothing in the base.
  virtual void onLinkBroken(std::uint32_t error) { (void)error; }
  // True for a conversation whose readers may block the UI thread. Only
  // such a conversation is referenced (and may be released last) off the
  // UI thread; every other one stays the UI thread's alone.
  bool takesRepliesOnLinkThread() const { return repliesOnLinkThread_.load(); }
  // What a progress display shows while the request runs; the shared
  // empty text in the base. The caller releases it.
  virtual SharedText* progressText();
  // The text of the conversation's status as an automation error (a new
  // BSTR in *out); returns its help context.
  virtual std::uint32_t errorText(BSTR* out);
  // The class name, for traces.
  virtual const char* name() const;
  // True while the conversation waits for its server to answer; the
  // server's silence deadline runs only while one does.
  virtual bool awaitsReply() { return (flags() & kFlagPending) != 0; }
  // The server's failure walk: the conversation takes the server's failed
  // status. A conversation with readers of its own fails them as well.
  virtual void onServerFailed(std::uint32_t status) { setStatus(status); }
  // The server whose link brings this conversation's answers: its own, or
  // for a conversation without one the server of what it reads through.
  virtual IRServer* linkServer() const { return server_; }

  // Reference counting; Release returns the count after the decrement.
  std::uint32_t addRef();
  std::uint32_t Release();
  static std::uint32_t SafeRelease(IRConv* conversation);
  static std::uint32_t releaseWithCallback(IRConv* conversation, ConvCallbackNode* node);

  // Moves the conversation to another server (or none).
  void attachServer(IRServer* server);

  // Adds a callback at the head of the list and calls it at once with the
  // current status. Null (and *node null) for a null conversation or when
  // memory runs out.
  static ConvCallbackNode* addCallback(IRConv* conversation, ConvCallbackNode** node,
                                       ConvCallback function, void* user);
  // During a notification the node is only marked dead; null is ignored.
  void removeCallback(ConvCallbackNode* node);

  // Stores the status (the server's when the server has failed) and tells
  // every callback; returns the result of the final Release.
  std::uint32_t setStatus(std::uint32_t status);
  std::uint32_t status() const { return status_; }
  // Fails the conversation as one that received a reply it cannot read.
  void failNotUnderstood();
  // The error code of the failed server of the conversation's link
  // (linkServer), else 0.
  [[nodiscard]] static Status serverFailureCode(const IRConv* conversation);
  // True when the server announced a protocol level above 9, 14 or 16;
  // false without a server.
  bool serverLevelAbove9() const;
  bool serverLevelAbove14() const;
  bool serverLevelAbove16() const;
  void wakeServer();

  std::uint32_t flags() const { return flags_.load(); }
  void setFlags(std::uint32_t bits) { flags_.fetch_or(bits); }
  void clearFlags(std::uint32_t bits) { flags_.fetch_and(~bits); }
  std::uint32_t serial() const { return serial_; }
  IRServer* server() const { return server_; }

  // The conversation number, drawn from NextSerialNumber on first use.
  ConversationNumber convId();
  // The number when it has been drawn, else 0; never draws one.
  ConversationNumber drawnId() const { return convId_.load(); }

  // Sending: each returns 1 when the message was queued, 0 when not.
  // sendBlock copies the caller's block (header space included; the 18
  // header bytes are overwritten). sendPrepared queues a MessageAlloc
  // block the caller built, with an optional 20-byte trailer that goes
  // out only towards servers of level 19 or higher; on failure the
  // block stays the caller's.
  int sendBlock(std::uint16_t code, const std::uint8_t* block, std::size_t length,
                std::uint16_t flags);
  int sendPrepared(std::uint16_t code, std::uint8_t* message, std::size_t length,
                   std::uint16_t flags, const std::uint8_t* trailer);
  // An 18-byte message without body.
  int sendEmpty(std::uint16_t code);

  // Reassembly of a chunked reply (S_CHUNK_1, S_CHUNK_N, S_CHUNK_CANCEL)
  // with the shared assembler, which requires the inner message's length
  // to equal the announced total and bounds every copy. kComplete puts the
  // whole reply in *whole. UI thread.
  wire::ChunkResult onFirstChunk(const std::uint8_t* chunk, std::size_t size,
                                 std::vector<std::uint8_t>* whole);
  wire::ChunkResult onNextChunk(const std::uint8_t* chunk, std::size_t size,
                                std::vector<std::uint8_t>* whole);
  void onChunkCancel(const std::uint8_t* chunk, std::size_t size);

 protected:
  // Frees the callbacks; sends C_CONV_CANCEL (pending) or C_CONV_CLOSE
  // for a conversation that drew a number and saw no final message;
  // leaves the server.
  virtual ~IRConv();
  // For a conversation made once and never given back (a shared stand-in):
  // it leaves the live conversations that tests check.
  void keepForProgram();
  // Called by the derived constructor of a conversation whose replies are
  // taken on the link thread.
  void takeRepliesOnLinkThread() { repliesOnLinkThread_ = true; }

 private:
  friend class IRServer;

  void freeDeadCallbacks();
  int queue(std::uint16_t code, std::uint8_t* message, std::size_t length, std::uint16_t flags,
            const std::uint8_t* trailer);

  std::uint32_t serial_;
  std::atomic<std::uint32_t> refCount_{1};
  // Its place on the server's list of its conversations.
  ListLinks<IRConv> onServer_;
  IRServer* server_ = nullptr;
  std::uint32_t status_ = 0;
  std::atomic<std::uint32_t> flags_{0};
  ConvCallbackNode* callbacks_ = nullptr;
  int notifyDepth_ = 0;
  std::atomic<ConversationNumber> convId_{0};
  wire::ReplyChunkAssembler chunks_;
  bool countedLive_ = true;
  std::atomic<bool> repliesOnLinkThread_{false};
};

// Writes the outgoing trace line of a message (category 5, or 8 for
// C_LOCKBYTES_READ).
void TraceOutgoingMessage(const std::uint8_t* message, std::size_t length);
// The field numbers of a record-data request or reply as the trace writes
// them: "a,b,c" while the text stays short, "..." when some were left out.
void AppendFieldNumbers(char* text, std::size_t size, const wire::MessageReader& message,
                        std::size_t countOffset, std::size_t firstOffset, std::size_t stride);

}  // namespace norvane
