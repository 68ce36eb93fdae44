#pragma once
// C_REBUILDFRM: rebuilds a format file. A fresh format file is written
// under the name with the extension "tmp", what can still be read of the
// old one is copied into it, and field definitions or a default format
// that are missing are made from what the database's records show: which
// fields hold data, how wide their texts are, which are indexed and which
// name stored images (listed fields) or lockbytes objects (picture
// fields). The new file then takes the format file's name (the old one
// stays as "fmt.old") and every conversation on the format file takes the
// new definitions. A long command: the records are scanned in time slices
// with S_SEARCH_PROGRESS; the end is S_REBUILDFRM.
//
// While it runs the format file carries kFileRebuilding, and its
// format-file conversations have been told S_REBUILDING; at the end they
// hear S_REBUILT, or S_REBUILDING with status 0 when the rebuild ended
// without result.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/service/LongQueuedCommand.h"
#include "Engine/storage/DefaultDefinitions.h"

namespace norvane {
class DataFile;
class DbRecord;
class FmtFile;
class RecordBitmap;
}  // namespace norvane

namespace norvane::engine {

class ProxyFMTFILE;

inline constexpr int kScannedFieldCount = 4096;

// What the first bytes of a field's text say of its kind, added to
// field.flags: a byte that no object name holds, or a word (after a
// separator, bytes up to 32) that is no object name, rules out both kinds;
// a 33-character name beginning with "H" makes it a listed field, with
// "L" a picture field. Only the first 100 bytes are looked at; window is
// those bytes and cut tells that the text goes on past them (a word cut
// there is not judged).
void ExamineObjectNames(const uint8_t* window, size_t length, bool cut, FieldScan* field);

class FormatFileRebuildCommand final : public LongQueuedCommand {
 public:
  FormatFileRebuildCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  ~FormatFileRebuildCommand() override;

 protected:
  Status prepare() override;
  Status step() override;

 private:
  ProxyFMTFILE* formatConversation();
  Status prepareRebuild(ProxyFMTFILE& conversation);
  Status prepareScan();
  void scanRecord(uint32_t record);
  void scanField(DbRecord* record, uint16_t field);
  Status finish();
  void settleFieldTable(int* highest, int16_t* keyField);

  DataFile* database_ = nullptr;    // one use, or none
  FmtFile* formatFile_ = nullptr;   // one use
  DataFile* newFile_ = nullptr;     // one use
  FmtFile* definitions_ = nullptr;  // one use: the new file's, made at the end
  std::string temporaryPath_;
  std::vector<FieldScan> table_;
  RecordBitmap* records_ = nullptr;  // owned
  uint32_t cursor_ = 0xFFFFFFFF;
  uint32_t scanned_ = 0;
  bool started_ = false;  // S_REBUILDING went out
  bool flagged_ = false;  // kFileRebuilding set on the format file
  bool scanResult_ = false;
  bool imagesStored_ = false;     // the object index holds "H" keys
  bool lockBytesStored_ = false;  // and "L" keys
  bool scanDone_ = false;
};

// Registers C_REBUILDFRM; once.
void RegisterFormatFileRebuildCommand();

}  // namespace norvane::engine
