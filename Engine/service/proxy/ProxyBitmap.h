#pragma once
// The bitmap conversation (ProxyBITMAP, type 10): one set of records that the
// client names by its conversation number in later commands. It holds one
// counted use of its RecordBitmap and, when the set belongs to a database,
// one use of that DataFile; closing the conversation gives both back.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>

#include "Engine/service/Conversation.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
class RecordBitmap;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;

inline constexpr int32_t kConvTypeBitmap = 10;

class ProxyBITMAP final : public ConvObject {
 public:
  ProxyBITMAP(Client* client, uint32_t number);
  ~ProxyBITMAP() override;
  const char* name() const override { return "ProxyBITMAP"; }
  DataFile** dataFileReference() override { return &dataFile_; }

  // C_BITMAP_BASESET: the live records of the database of the data-file
  // conversation at offset 18, sent as S_BITMAP_DATA. True when it opened.
  bool openBaseset(CommandEntry& entry);
  // C_BITMAP_DATA: the set the client sends; S_STATUS 0 when it opened.
  bool openFromData(CommandEntry& entry);
  // C_BITMAP_NEWCOPY: a copy of the bitmap conversation at offset 18.
  bool openCopy(CommandEntry& entry);
  // C_BITMAP_OLDCOPY: this conversation takes a copy of the one at offset 18.
  void copyFrom(CommandEntry& entry);

  RecordBitmap* bitmap() const { return bitmap_; }
  DataFile* dataFile() const { return dataFile_; }
  // Keeps the bitmap (its use passes to the conversation), releasing the one
  // held before.
  void keepBitmap(RecordBitmap* bitmap);
  // Holds a use of the file (null: none), giving back the one held before.
  void attachDataFile(DataFile* file);

 private:
  RecordBitmap* bitmap_ = nullptr;  // one use held
  DataFile* dataFile_ = nullptr;    // one use held
};

// The open bitmap conversation of that client and number, or null (no log).
ProxyBITMAP* FindBitmapConversation(const Client* client, uint32_t number);

// Sends the bitmap packed as `number` (S_BITMAP_DATA or S_FINAL_BITMAP_DATA)
// on the conversation: 0, 255 when the message cannot be made, 245 when
// there is no bitmap. The bitmap is left as it was; consume releases the
// caller's use of it afterwards. cacheKey: the request's trailer or null.
Status SendBitmap(Client* client, uint32_t conversation, RecordBitmap* bitmap, bool consume,
                  uint16_t number, const uint8_t* cacheKey = nullptr);
// S_STATUS with the status on the conversation.
void SendStatus(Client* client, uint32_t conversation, Status status);

// Registers the command rows of the bitmap conversations; once.
void RegisterBitmapCommands();

}  // namespace norvane::engine
