#pragma once
// RSELECTION: a search run on the server (C_BITMAP_SELECT) whose result,
// a record bitmap, goes to a result sink, with preview items and progress
// on the way. The search itself is the selection code's (SelectionSearch).
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/ProgressReports.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

class ProgressDisplay;

// A search as the selection request sends it (the selection code's search
// record and its compiled term list).
class SelectionSearch {
 public:
  static constexpr std::uint32_t kFlagExtraText =
      0x40;  // with bit 0 clear: the extra text goes along
  static constexpr std::uint32_t kFlagNotSent = 0x400;  // a search the server cannot run

  virtual std::uint32_t flags() const = 0;
  virtual std::uint16_t valueA() const = 0;
  virtual std::uint16_t valueB() const = 0;
  virtual std::uint16_t valueC() const = 0;
  virtual const std::string& searchText() const = 0;
  virtual const std::string& extraText() const = 0;
  // A search of one index key in single-term mode: term(0) is the key,
  // sent unchanged.
  virtual bool isTermList() const = 0;
  // The key of a single-term search (index 0); false for any other.
  virtual bool term(std::size_t index, std::string* bytes) const = 0;
  // The option block after the texts: its size; written when destination
  // is not null.
  virtual std::size_t writeOptionBlock(std::uint8_t* destination) const = 0;

 protected:
  ~SelectionSearch() = default;
};

class RSELECTION final : public IRConv {
 public:
  // (item kind, bytes, length, value, user data); 0 cancels the search.
  using PreviewCallback = int (*)(std::uint16_t kind, const std::uint8_t* bytes, std::size_t length,
                                  std::uint32_t value, void* user);

  // 0 with the pending request; 243 a search that is not sent, or set B
  // or C on another server; 245 no result sink; 255 no server or memory;
  // 600 nothing to search (no set and kind 0); 242 not queued. setA is
  // the format-file conversation (or null); kind 1 and 2 ask the
  // engine's result modes with its 200-record limit.
  [[nodiscard]] static Status start(RSELECTION** out, ServerSink* result, int kind,
                                    const SelectionSearch& search, ROpenDataFile* dataFile,
                                    IRConv* setA, RBITMAP* setB, RBITMAP* setC,
                                    PreviewCallback preview, void* user, ProgressDisplay* progress);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RSELECTION"; }

 protected:
  ~RSELECTION() override;

 private:
  RSELECTION(IRServer* server, ServerSink* result, PreviewCallback preview, void* user,
             ProgressDisplay* progress);
  void onProgress(const wire::MessageReader& message);

  ProgressReports progress_;
  std::uint32_t lastCount_ = 0;
  Ref<ServerSink> result_;
  PreviewCallback preview_;
  void* user_;
};

// The C_BITMAP_SELECT of a search (header space included, conversation 0).
std::vector<std::uint8_t> BuildSelectionCommand(int kind, const SelectionSearch& search,
                                                std::uint32_t dataFile, std::uint32_t setA,
                                                std::uint32_t setB, std::uint32_t setC);

}  // namespace norvane
