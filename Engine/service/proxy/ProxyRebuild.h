#pragma once
// The database rebuild: ProxyREBUILD (type 5) opened on a data-file
// conversation (C_REBUILDFIL_START), and its two passes, each a long
// command on its own conversation.
//
// Pass 1 (C_REBUILDFIL_STARTPASS1) walks every record slot of the old file
// and copies the readable records into a new file named like the database
// with the extension "tmp": under their old numbers (empty slots between
// them held by placeholders while they are allocated), or renumbered
// without gaps. Damaged records are counted and left out, or kept as empty
// records when asked. Pass 2 (C_REBUILDFIL_STARTPASS2) indexes every record
// of the new file, carries the special terms, sequence cache, password and
// named items over, and exchanges the files: the database's name then holds
// the new file and the old one stays as "fil.old" (ExchangeFiles: the main
// name never goes missing). The conversations on the old file move to the
// new one (ReplaceDataFile).
//
// While the rebuild runs the old database carries kFileRebuilding (and
// kFileRebuildRenumbers when renumbering), which other commands answer
// with 230; its data-file conversations are told S_REBUILDING, and at the
// end S_REBUILT.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Conversation.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
class FmtFile;
class RecordBitmap;
class SlotWalk;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;
class SearchProgressMessage;

inline constexpr int32_t kConvTypeRebuild = 5;

// State bits of ProxyREBUILD.
inline constexpr uint32_t kRebuildRebuildingSent = 0x1;
inline constexpr uint32_t kRebuildNewFileExists = 0x2;
inline constexpr uint32_t kRebuildPass1NotStarted = 0x4;
inline constexpr uint32_t kRebuildPass2Started = 0x8;
inline constexpr uint32_t kRebuildKeepDamaged = 0x10;
inline constexpr uint32_t kRebuildMarkUtf8 = 0x20;
inline constexpr uint32_t kRebuildRenumber = 0x40;
inline constexpr uint32_t kRebuildEndEngineAsked = 0x80;
inline constexpr uint32_t kRebuildCarryObjects = 0x100;

// What pass 1 counted.
struct RebuildFigures {
  Status stoppingError = kStatusOk;
  uint32_t intact = 0;
  uint32_t repaired = 0;
  uint32_t damaged = 0;
  uint32_t missingObjects = 0;
  uint32_t pendingPlaceholders = 0;
};

class ProxyREBUILD final : public ConvObject {
 public:
  ProxyREBUILD(Client* client, uint32_t number);
  // Clears the rebuild flags of the old database, deletes an unfinished
  // new file unwritten and, when the rebuild ended without result, tells
  // the data-file conversations S_REBUILDING with status 0.
  ~ProxyREBUILD() override;
  const char* name() const override { return "ProxyREBUILD"; }
  // The rebuild stays on the old file (its backup once replaced).
  bool onDataFileReplaced(DataFile*, int32_t, ConvObject*) override { return false; }
  DataFile** dataFileReference() override { return &database_; }

  // C_REBUILDFIL_START: true when the conversation opened.
  bool start(CommandEntry& entry);

  // Pass 1. The first run takes the options and makes the new file (a
  // failure is answered on this conversation, and the pass ends with
  // kStatusCancelled); every run walks on. 0 when the walk is complete,
  // 235 when the slice ran out, else the error that stopped it.
  Status beginPass1(uint32_t options);
  Status runPass1();
  bool pass1Started() const { return (state_ & kRebuildPass1NotStarted) == 0; }
  bool pass1Complete() const { return pass1Complete_; }
  const RebuildFigures& figures() const { return figures_; }

  // Pass 2: the preparation (255, or the baseset load's failure), then one
  // slice: 0 when every record is indexed, 235 when the slice ran out,
  // else the error. finishPass2 carries everything over and exchanges the
  // files (0 or the failure).
  Status beginPass2();
  Status runPass2();
  Status finishPass2();
  bool pass2Started() const { return (state_ & kRebuildPass2Started) != 0; }
  // The caller's pass 2 asked to end the engine after success.
  bool endEngineAsked() const { return (state_ & kRebuildEndEngineAsked) != 0; }

  // The number a record of the old file has in the new one (see
  // TranslateRecordNumber).
  uint32_t translate(uint32_t record) const;

  uint32_t rebuildState() const { return state_; }

 private:
  Status createNewFile();
  Status copyPassword();
  // The slot-walk visitor: 1 to go on, 0 to stop.
  int syncSlot(uint32_t slot, uint8_t offsetByte, uint32_t sector);
  Status copyRecord(uint32_t slot, uint8_t offsetByte, uint32_t sector, uint32_t record,
                    bool dropExtendedText);
  Status settleNumbers(uint32_t slot, uint32_t* record);
  void reportPass1(uint32_t slot);
  void reportPass2(uint32_t value, uint32_t total);
  Status exchangeFiles();

  DataFile* database_ = nullptr;   // the old file, one use
  FmtFile* formatFile_ = nullptr;  // one use
  DataFile* newFile_ = nullptr;    // one use
  std::string temporaryPath_;
  std::unique_ptr<SearchProgressMessage> progress_;
  std::unique_ptr<SlotWalk> walk_;
  uint32_t state_ = kRebuildPass1NotStarted;
  RebuildFigures figures_;
  bool pass1Complete_ = false;
  uint32_t lastNewRecord_ = 0xFFFFFFFF;
  uint32_t highestMapped_ = 0xFFFFFFFF;
  std::vector<uint32_t> renumberMap_;
  RecordBitmap* copied_ = nullptr;        // owned; only when not renumbering
  RecordBitmap* pass2Records_ = nullptr;  // owned
  uint32_t pass2Cursor_ = 0xFFFFFFFF;
  uint32_t pass2Done_ = 0;
  uint32_t pass2Total_ = 0;
  std::vector<uint8_t> objectReferences_;
};

// The number of the old file's record in the rebuilt file, for the
// conversations that follow the database (rebuild: a ProxyREBUILD, else
// the number stays): 0xFFFFFFFE and 0xFFFFFFFF stay; renumbering: the
// map's entry, or 0xFFFFFFFF for a record not carried over; otherwise the
// number itself when it was copied, else 0xFFFFFFFF.
uint32_t TranslateRecordNumber(const ConvObject* rebuild, uint32_t record);

// Registers C_REBUILDFIL_START and the two passes; once.
void RegisterRebuildCommands();

}  // namespace norvane::engine
