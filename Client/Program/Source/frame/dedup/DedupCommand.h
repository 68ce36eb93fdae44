#pragma once
// The Deduplicate command: asks the engine for the duplicate records of a
// selection, comparing the chosen fields in the order of a sequence over a
// window of adjacent records, and marks what it finds with the tags: every
// duplicate red, and black too unless it is the first of its group. A
// selection of fewer than two records succeeds at once with both tag
// colours emptied.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
namespace selection {
class BMCB;
class LFCB;
}  // namespace selection

// "Deduplicating...".
inline constexpr std::uint32_t kStringDeduplicating = 6028;
inline constexpr std::uint32_t kDefaultDedupAdjacency = 20;

class DedupCommand final : public selection::ConversationCommand {
 public:
  // Takes a use of each (any may be null; a null selection has no
  // records).
  DedupCommand(FormatFile* formatFile, selection::LFCB* database, selection::BMCB* selection);
  ~DedupCommand() override;

  void setSequence(const selection::FieldSpec& sequence) { sequence_ = sequence; }
  void setAdjacency(std::uint32_t adjacency) { adjacency_ = adjacency; }
  void setFieldSpecs(std::vector<std::uint32_t> specs) { fieldSpecs_ = std::move(specs); }

  // Records.Deduplicate "<fields>",<adjacency>,"<sequence>".
  void record(MacroRecorder* recorder) override;
  [[nodiscard]] HRESULT start() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  // Empties both tag colours, tags the duplicates and has the windows of
  // the database redraw their tags.
  void onSuccess() override;

  const selection::FieldSpec& sequence() const { return sequence_; }
  std::uint32_t adjacency() const { return adjacency_; }
  const std::vector<std::uint32_t>& fieldSpecs() const { return fieldSpecs_; }
  FormatFile* formatFile() const { return formatFile_; }
  selection::LFCB* database() const { return database_; }
  selection::BMCB* selection() const { return selection_; }
  selection::BMCB* found() const { return found_; }
  selection::BMCB* groupFlags() const { return groupFlags_; }

 private:
  void onConversationFailed() override;

  selection::FieldSpec sequence_;
  std::uint32_t adjacency_ = kDefaultDedupAdjacency;
  std::vector<std::uint32_t> fieldSpecs_;
  FormatFile* formatFile_;
  selection::LFCB* database_;
  selection::BMCB* selection_;
  selection::BMCB* found_ = nullptr;
  selection::BMCB* groupFlags_ = nullptr;
  selection::BitmapReceiver* foundHolder_ = nullptr;
  selection::BitmapReceiver* groupHolder_ = nullptr;
};

}  // namespace norvane
