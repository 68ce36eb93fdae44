#pragma once
// The requests of a database rebuild and of a format-file rebuild. A
// database rebuild opens its own conversation on the data-file
// conversation (RRebuildConv, C_REBUILDFIL_START), on which the engine
// reports the progress of both passes; the checking pass (RRebuildPass1)
// ends with its four counts, the rebuilding pass (RRebuildPass2) with
// S_END. A format-file rebuild (RRebuildFormatFile, C_REBUILDFRM) runs on
// the format file's conversation and says whether the engine had to guess
// which fields hold pictures or objects.
//
// Status: 1 pending, 2 done, (error << 16) | 3 failed (S_FAIL, a cancel on
// the progress display: 249).
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/SearchProgressFollower.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"
#include "Platform/core/Ref.h"

namespace norvane {

class ProgressDisplay;
class RFORMATFILE;
class ROpenDataFile;

class RRebuildConv final : public IRConv {
 public:
  // C_REBUILDFIL_START on the data-file conversation's server: 0 with the
  // pending request in *out (one reference); 255 no server or memory; 243
  // not queued.
  [[nodiscard]] static Status start(ROpenDataFile* dataFile, RRebuildConv** out);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RRebuildConv"; }

  ROpenDataFile* dataFile() const { return dataFile_.get(); }
  // The display the running pass shows its progress on (not owned).
  void setProgress(ProgressDisplay* progress) { progress_.setDisplay(progress); }

 protected:
  ~RRebuildConv() override;

 private:
  RRebuildConv(IRServer* server, ROpenDataFile* dataFile);

  Ref<ROpenDataFile> dataFile_;
  SearchProgressFollower progress_{SearchProgressFollower::kWithText};
};

class RRebuildPass1 final : public IRConv {
 public:
  // The results of the checking pass, in the order they arrive.
  enum Result { kRecordsCorrect, kRecordsDamaged, kRecordsInvalid, kObjectsMissing };

  // Shows its progress on `progress` (through the rebuild conversation)
  // and sends C_REBUILDFIL_STARTPASS1 with the options (bit 0 extreme
  // rebuild, bit 1 keep invalid records blank, bit 2 convert to Unicode,
  // bit 3 benchmark). 0, 255, 243 as RRebuildConv::start.
  [[nodiscard]] static Status start(RRebuildConv* rebuild, RRebuildPass1** out,
                                    std::uint32_t options, ProgressDisplay* progress);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RRebuildPass1"; }
  std::uint32_t result(Result which) const { return results_[which]; }

 protected:
  ~RRebuildPass1() override = default;

 private:
  explicit RRebuildPass1(IRServer* server);

  std::uint32_t results_[4] = {};
};

class RRebuildPass2 final : public IRConv {
 public:
  // Shows its progress on `progress` from position and total 0 and sends
  // C_REBUILDFIL_STARTPASS2. 0, 255, 243 as RRebuildConv::start.
  [[nodiscard]] static Status start(RRebuildConv* rebuild, RRebuildPass2** out,
                                    ProgressDisplay* progress);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RRebuildPass2"; }

 protected:
  ~RRebuildPass2() override = default;

 private:
  explicit RRebuildPass2(IRServer* server);
};

class RRebuildFormatFile final : public IRConv {
 public:
  // C_REBUILDFRM on the format file's conversation, naming the data-file
  // conversation (null: none). COMMAND_PENDING with the pending request in
  // *out; E_OUTOFMEMORY; E_FAIL when it was not queued.
  [[nodiscard]] static HRESULT start(RFORMATFILE* formatFile, RRebuildFormatFile** out,
                                     ROpenDataFile* dataFile, ProgressDisplay* progress);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  const char* name() const override { return "RRebuildFormatFile"; }
  // True when the engine had to guess which fields hold pictures or
  // objects.
  bool guessedObjectFields() const { return resultFlag_ != 0; }

 protected:
  ~RRebuildFormatFile() override;

 private:
  RRebuildFormatFile(IRServer* server, RFORMATFILE* formatFile, ProgressDisplay* progress);

  std::uint32_t resultFlag_ = 0;
  Ref<RFORMATFILE> formatFile_;
  SearchProgressFollower progress_{SearchProgressFollower::kEveryReport};
};

}  // namespace norvane
