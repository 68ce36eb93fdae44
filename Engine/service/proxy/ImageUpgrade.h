#pragma once
// The image-format upgrade: C_UPGRADE_IMAGE_FORMAT, a long command that
// converts every live record's legacy picture and lockbytes addresses
// into stored objects and then sets the database's new-form header flag
// (format version at least 7), telling every data-file conversation on
// the database (S_IMAGE_FORMAT_UPGRADED). While it runs the database's
// kFileImageUpgrade flag is set, so that a second upgrade is refused and
// record saves convert their own pictures meanwhile (PicturesNeedUpgrade).
// Every end flushes the database and sends its numeric-field bits again.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/LongQueuedCommand.h"

namespace norvane {
class DataFile;
class FmtFile;
class RecordBitmap;
}  // namespace norvane

namespace norvane::engine {

class ProxyLFCB;

// pending_[0] bit of ProxyLFCB: the database kept its pictures in the
// current form already when the conversation opened it.
inline constexpr uint8_t kPendingOpenedInNewForm = 8;

class UpgradeImageFormatCommand final : public LongQueuedCommand {
 public:
  using LongQueuedCommand::LongQueuedCommand;
  // Gives back the bitmap, the format file and the database, and clears the
  // upgrade flag when this command set it.
  ~UpgradeImageFormatCommand() override;
  DataFile** dataFileReference() override { return &file_; }

 protected:
  Status prepare() override;
  // One record, or the finish.
  Status step() override;

 private:
  Status setUp(const ProxyLFCB& database);
  Status finish();
  // What every end does; answers status.
  Status end(Status status);

  DataFile* file_ = nullptr;         // one use
  FmtFile* formatFile_ = nullptr;    // one use
  RecordBitmap* records_ = nullptr;  // owned
  uint32_t position_ = 0;
  uint32_t done_ = 0;
  bool flagSet_ = false;
};

// True when records saved or undeleted through the conversation must have
// their pictures brought into the current form: the database is being
// upgraded or was upgraded since the conversation opened it.
bool PicturesNeedUpgrade(const ProxyLFCB& database);
// UpgradeRecordObjects for the record when PicturesNeedUpgrade holds. Its
// status is not reported: the save itself succeeded, and the record keeps
// its readable legacy addresses for the upgrade to convert.
void UpgradeSavedRecordPictures(const ProxyLFCB& database, FmtFile* formatFile, uint32_t record);

// Registers C_UPGRADE_IMAGE_FORMAT; once.
void RegisterImageUpgradeCommands();

}  // namespace norvane::engine
