#pragma once
// The longer operations a client asks of the engine on an open database,
// each a request on the data-file conversation's server that opens a
// conversation of its own with one command and ends with a final reply:
// purging deleted field data, upgrading the image storage and adjusting
// the indexing (ROPERATION, made by ROpenDataFile), ordering the database
// by its custom sequence (RORDER), building a sequence by one field (RSEQ)
// or by a field list (RSEQNEW), and finding the next index term
// (RNEXTINDEXTERM, made by ROpenDataFile::findNextIndexTerm). The long
// ones follow S_PROGRESS on a progress display, where the user may cancel
// (249).
//
// Status: 1 pending, 2 done, (error << 16) | 3 failed (S_FAIL, a receiver's
// error, a cancel).
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/ProgressReports.h"
#include "Client/Program/Source/serverlink/SelectionObjects.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

class ProgressDisplay;

// A long request that shows S_PROGRESS and fails with S_FAIL's code. Once
// it has failed (a cancel among them) the server's later messages for it
// are ignored.
class ProgressRequest : public IRConv {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) final;

 protected:
  // progressOptions: ProgressReports' kWithPosition, kSkipEmptyAfterFirst.
  ProgressRequest(IRServer* server, const char* traceName, ProgressDisplay* progress,
                  std::uint32_t progressOptions);
  ~ProgressRequest() override = default;
  // Any other reply: the request's own final one.
  virtual void onFinalReply(std::uint16_t code, const wire::MessageReader& message) = 0;
  // Sends the built command and becomes pending: 0, or 243 with the
  // request released.
  [[nodiscard]] static Status send(ProgressRequest* request, std::uint16_t command,
                                   const std::vector<std::uint8_t>& built, std::uint16_t flags);

  ProgressReports progress_;

 private:
  std::uint32_t progressOptions_;
};

// Purge of deleted fields, image upgrade or index adjustment: 22 bytes,
// the data-file conversation at 18; done with S_END.
class ROPERATION final : public ProgressRequest {
 public:
  // command: C_PURGE_DELETED_FIELDS, C_UPGRADE_IMAGE_FORMAT or
  // C_ADJUST_INDEXING. 0 with the pending request in *out; 245 no server;
  // 255 no memory; 243 not queued.
  [[nodiscard]] static Status start(ROpenDataFile* dataFile, ROPERATION** out,
                                    std::uint16_t command, ProgressDisplay* progress);

  const char* name() const override { return "ROPERATION"; }

 protected:
  ~ROPERATION() override = default;
  void onFinalReply(std::uint16_t code, const wire::MessageReader& message) override;

 private:
  ROPERATION(IRServer* server, ProgressDisplay* progress);
};

// C_ORDER_DATABASE: 18 the data-file conversation, 22 the source
// conversation the caller names; done with S_END.
class RORDER final : public ProgressRequest {
 public:
  // 0 with the pending request; 255 no server, no source or no memory;
  // 243 not queued.
  [[nodiscard]] static Status start(RORDER** out, ROpenDataFile* dataFile, IRConv* source,
                                    ProgressDisplay* progress);

  const char* name() const override { return "RORDER"; }

 protected:
  ~RORDER() override = default;
  void onFinalReply(std::uint16_t code, const wire::MessageReader& message) override;

 private:
  RORDER(IRServer* server, ProgressDisplay* progress);
};

// A sequence build whose result, S_FINAL_SEQUENCE_DATA, goes to an index
// cursor (one use held while the request lives).
class SequenceBuildRequest : public ProgressRequest {
 protected:
  SequenceBuildRequest(IRServer* server, const char* traceName, IDESC* receiver,
                       ProgressDisplay* progress, std::uint32_t progressOptions);
  ~SequenceBuildRequest() override;
  void onFinalReply(std::uint16_t code, const wire::MessageReader& message) override;

 private:
  Ref<IDESC> receiver_;
};

// C_SEQUENCE_BUILD_ONEFIELD: 18 data-file conversation, 22 second
// conversation or 0, 26 third conversation, 30 16-bit value A, 32 value B.
class RSEQ final : public SequenceBuildRequest {
 public:
  // 0 with the pending request; 255 no receiver, server, third
  // conversation or memory; 243 not queued.
  [[nodiscard]] static Status start(RSEQ** out, IDESC* receiver, ROpenDataFile* dataFile,
                                    IRConv* second, IRConv* third, std::uint16_t valueA,
                                    std::uint16_t valueB, ProgressDisplay* progress);

  const char* name() const override { return "RSEQ"; }

 protected:
  ~RSEQ() override = default;

 private:
  RSEQ(IRServer* server, IDESC* receiver, ProgressDisplay* progress);
};

// C_SEQUENCE_BUILD_CUSTOM: 18 data-file conversation, 22 second, 26 third,
// 30 flags (bit 0 flag A, bit 1 flag B), 34 the count and the field list's
// entries.
class RSEQNEW final : public SequenceBuildRequest {
 public:
  // 0 with the pending request; 243 for a field list that is not a list
  // (nothing sent) or not queued; 255 no receiver, server, second or
  // third conversation, or memory.
  [[nodiscard]] static Status start(RSEQNEW** out, IDESC* receiver, ROpenDataFile* dataFile,
                                    IRConv* second, IRConv* third, const FieldSpec& fields,
                                    bool flagA, bool flagB, ProgressDisplay* progress);

  const char* name() const override { return "RSEQNEW"; }

 protected:
  ~RSEQNEW() override = default;

 private:
  RSEQNEW(IRServer* server, IDESC* receiver, ProgressDisplay* progress);
};

// Told the term an index-term search found.
class IndexTermListener : public RefCountedSink {
 public:
  // The term's display text and S_INDEX_FINDNEXT's byte at 14 (1: a
  // number term).
  virtual void termFound(const std::u16string& term, std::uint8_t kind) = 0;
};

// C_INDEX_FINDNEXT (UTF-8 texts): done with S_INDEX_FINDNEXT, whose term
// goes to the listener (referenced while the request lives).
class RNEXTINDEXTERM final : public IRConv {
 public:
  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RNEXTINDEXTERM"; }

 protected:
  ~RNEXTINDEXTERM() override;

 private:
  friend class ROpenDataFile;
  RNEXTINDEXTERM(IRServer* server, IndexTermListener* listener);

  Ref<IndexTermListener> listener_;
};

// Orders the database (RORDER::start) and waits for it with the progress
// display (may be null): the start's error, else the wait's result. With
// out given the running request is handed out instead (its reference the
// caller's) and nothing is waited for.
[[nodiscard]] Status OrderDatabaseSync(ROpenDataFile* dataFile, IRConv* source,
                                       ProgressDisplay* progress, RORDER** out);

}  // namespace norvane
