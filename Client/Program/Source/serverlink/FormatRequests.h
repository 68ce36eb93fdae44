#pragma once
// The requests about the formats of an open format file: listing them and
// reading one's description (on the format-file conversation), RFORMAT, the
// conversation of one open format (open or create, the editing lock, saves,
// the appearance, the deleted mark, the server's notices), and the print
// data of a conversation. The format blob and the parts of a save belong to
// the formats code and the designer; here they are opaque bytes.
//
// Status words: 1 sent, 2 done, (error << 16) | 3 failed.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/MessageCache.h"
#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Platform/core/Ref.h"

namespace norvane {

class RFORMATFILE;
class RFORMAT;

// The status of a lock or save refused because another client holds the
// format; the sink hears that client's name first.
inline constexpr Status kStatusFormatHeld{54};

// C_REQFORMATLIST: the sink gets each format name; S_END completes it.
class RListFormats final : public SinkConversation {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RListFormats"; }

 private:
  friend class RFORMATFILE;
  RListFormats(RFORMATFILE* formatFile, ServerSink* sink);
  ~RListFormats() override;

  Ref<RFORMATFILE> formatFile_;
};

// The sinks waiting for one answer; each is referenced while listed and
// told the answer once.
class SinkWaiters {
 public:
  SinkWaiters() = default;
  ~SinkWaiters() { clear(); }
  SinkWaiters(const SinkWaiters&) = delete;
  SinkWaiters& operator=(const SinkWaiters&) = delete;

  // A sink already listed is not listed again; false when no room.
  bool add(ServerSink* sink);
  // Tells every sink (in the order they came) and lets them go; returns
  // the first non-zero result, else 0.
  int deliver(const void* data, std::size_t length);
  void clear();
  std::size_t size() const { return sinks_.size(); }

 private:
  std::vector<ServerSink*> sinks_;
};

// C_REQFORMATDESC: the format file's pending description request from its
// making to its destruction. Every caller that asked for the same name
// while it was pending hears the answer.
class RGetFormatDescription final : public IRConv {
 public:
  static constexpr std::size_t kNameBytes = 64;

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RGetFormatDescription"; }
  const char* formatName() const { return name_; }
  bool addWaiter(ServerSink* sink) { return sink == nullptr || waiters_.add(sink); }

 private:
  friend class RFORMATFILE;
  RGetFormatDescription(RFORMATFILE* formatFile, const char* formatName);
  ~RGetFormatDescription() override;

  Ref<RFORMATFILE> formatFile_;
  char name_[kNameBytes] = {};
  bool nameFits_ = false;  // the whole name and its zero fit in kNameBytes
  SinkWaiters waiters_;
};

// One part of a format save (or the appearance): its size and its bytes.
class FormatPart {
 public:
  virtual std::size_t size() const = 0;
  // Writes size() bytes to destination.
  virtual void write(std::uint8_t* destination) const = 0;

 protected:
  ~FormatPart() = default;
};

// The editing lock being asked for (C_FORMAT_EDIT_START on the RFORMAT):
// 2 when granted, (54 << 16) | 3 after the sink heard who holds it.
class FORMATREGISTERASEDITING final : public SinkConversation {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "FORMATREGISTERASEDITING"; }

 private:
  friend class RFORMAT;
  FORMATREGISTERASEDITING(RFORMAT* format, ServerSink* sink);

  RFORMAT* format_;  // not referenced: the format clears it when it goes
};

// A format save (C_FORMAT_SAVE sent on itself): 2 when saved, (54 << 16) |
// 3 after the sink heard who holds the format.
class FORMATWAITFORSAVE final : public SinkConversation {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "FORMATWAITFORSAVE"; }

 private:
  friend class RFORMAT;
  FORMATWAITFORSAVE(IRServer* server, ServerSink* sink)
      : SinkConversation(server, "FORMATWAITFORSAVE", sink) {}
};

// The conversation of one open format: stays open for the notices, the
// lock and the saves; the base closes it on the server when it goes.
class RFORMAT final : public SinkConversation {
 public:
  // C_FORMAT_OPEN with the cache's identifier as trailer; the sink
  // (referenced until the reply) gets the format blob, and its non-zero
  // result r fails the open with (r << 16) | 3. 0, 255 or 243.
  [[nodiscard]] static Status open(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                                   ServerSink* sink, const MessageCache* cache);
  // C_FORMAT_CREATE starting from the source format conversation (or
  // none); flag: an existing format of the name may be replaced.
  [[nodiscard]] static Status create(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                                     IRConv* source, bool flag);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RFORMAT"; }

  // 0 (out null when the lock is held already), 238 while a lock request
  // is pending, 255, or 242 when C_FORMAT_EDIT_START was not queued.
  [[nodiscard]] Status registerAsEditing(FORMATREGISTERASEDITING** out, ServerSink* sink);
  // Drops a pending lock request; a held lock is given back. 0 or 242.
  [[nodiscard]] Status stopEditing();
  // The parts go out A, B, C, D, E (a null part is empty). Without out
  // the save is not waited for. 0, 255 or 242.
  [[nodiscard]] Status save(FORMATWAITFORSAVE** out, const FormatPart* partC, std::uint16_t value,
                            const FormatPart* partA, const FormatPart* partB,
                            const FormatPart* partD, const FormatPart* partE,
                            ServerSink* sink = nullptr);
  // 0 (nothing sent for an empty part), 255 or 242.
  [[nodiscard]] Status saveAppearance(const FormatPart* part);
  // 0 (nothing sent when the mark is the one sent last) or 242.
  [[nodiscard]] Status markDeleted(bool flag);

  RFORMATFILE* formatFile() const { return formatFile_.get(); }
  const char* formatName() const { return name_ != nullptr ? name_ : ""; }
  std::int32_t formatStatus() const { return formatStatus_; }
  // The server said the format changed since it was opened (S_FORMAT_CHANGED).
  bool changed() const { return changed_; }
  void clearChanged() { changed_ = false; }
  bool editing() const { return editing_; }
  bool deleted() const { return deleted_; }
  MessageCache& openReplyCache() { return cache_; }
  // True when the last open reply was the server's short form, rebuilt
  // from the cache.
  bool openedFromCache() const { return openedFromCache_; }

 private:
  friend class FORMATREGISTERASEDITING;
  RFORMAT(RFORMATFILE* formatFile, ServerSink* openSink);
  ~RFORMAT() override;
  [[nodiscard]] static Status make(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                                   ServerSink* openSink);
  void onOpenReply(const wire::MessageReader& message);

  Ref<RFORMATFILE> formatFile_;
  char* name_ = nullptr;
  std::int32_t formatStatus_ = 0;
  bool changed_ = false;
  MessageCache cache_;
  bool editing_ = false;
  bool deleted_ = false;
  bool openedFromCache_ = false;
  FORMATREGISTERASEDITING* pendingLock_ = nullptr;
};

// C_SUPERSEDE on the conversation: 0 or 243.
[[nodiscard]] Status SendSupersede(IRConv* conversation, std::uint32_t value);

// The print data: (user data, bytes, length).
using PrintDataFunction = void (*)(void* user, const void* data, std::size_t length);

class RGETPRINTDATA final : public IRConv {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RGETPRINTDATA"; }

 private:
  friend Status RequestPrintData(IRConv*, RGETPRINTDATA**, PrintDataFunction, void*);
  RGETPRINTDATA(IRServer* server, PrintDataFunction function, void* user)
      : IRConv(server, "RGETPRINTDATA"), function_(function), user_(user) {}

  PrintDataFunction function_;
  void* user_;
};

// C_PRINTDATA_GET for the conversation (a format): 0, 255 (no memory or no
// server) or 243.
[[nodiscard]] Status RequestPrintData(IRConv* conversation, RGETPRINTDATA** out,
                                      PrintDataFunction function, void* user);

}  // namespace norvane
