#pragma once
// ProxyENCRYPTION (type 4): the administrator changes the cipher of an open
// database while other clients keep working with it. Started on a
// data-file conversation (C_START_ENCRYPTION); an enciphered database must
// first be proven to be known (S_PWD_CHALLENGE answered by C_PWD_RESPONSE);
// then C_ENCRYPTION_KEY names the new cipher and key, and the copy is
// written over several time slices into the file named like the database
// with the extension "tmp". Every sector that other clients write below
// the copied part meanwhile is mirrored into the copy (BlockFile's mirror
// fields). At the end the copy is exchanged for the database and the old
// file is wiped and deleted.
//
// The database is held exclusively for this through its kFileReencrypting
// flag; it stays open to every other client.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Conversation.h"
#include "Engine/storage/shared/AesCipher.h"
#include "Engine/storage/shared/OldCipher.h"

namespace norvane {
class DataFile;
class OsFile;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;
class SearchProgressMessage;

inline constexpr int32_t kConvTypeEncryption = 4;

class ProxyENCRYPTION final : public ConvObject {
 public:
  ProxyENCRYPTION(Client* client, uint32_t number);
  ~ProxyENCRYPTION() override;
  const char* name() const override { return "ProxyENCRYPTION"; }

  // C_START_ENCRYPTION: true when the conversation is live.
  bool start(CommandEntry& entry);
  // C_PWD_RESPONSE.
  void checkResponse(CommandEntry& entry);
  // C_ENCRYPTION_KEY, once per slice: true when the command is done.
  bool reencryptStep(CommandEntry& entry);

  // Takes the file for this conversation: false when another encryption
  // holds it. Null gives up the file held.
  bool setDataFile(DataFile* file);

 private:
  bool sendChallenge();
  void sendStart();
  // One slice of the copy: 0 when the copy is done, 235 when the slice ran
  // out, else the failure.
  Status copySlice(const std::vector<uint8_t>& message);
  Status setUpCopy(const std::vector<uint8_t>& message, uint64_t length);
  Status swapIn(const std::vector<uint8_t>& message);
  void endWith(Status status);
  // Wipes, closes and deletes the copy (or after the swap the old file).
  void discardCopy();

  DataFile* database_ = nullptr;  // one use held
  uint8_t expectedAnswer_[20] = {};
  bool answerProven_ = false;
  bool started_ = false;
  bool ended_ = false;
  uint64_t position_ = 0;
  OsFile* copy_ = nullptr;
  std::string copyName_;
  OldCipher oldCipher_;
  AesCipher aesCipher_;
  DatabaseCipher* newCipher_ = nullptr;
  std::unique_ptr<SearchProgressMessage> progress_;
  std::vector<uint8_t> buffer_;
};

// The live encryption conversation of that client and number, or null (no
// log).
ProxyENCRYPTION* FindEncryptionConversation(const Client* client, uint32_t number);

// Registers C_START_ENCRYPTION and C_PWD_RESPONSE; once. C_ENCRYPTION_KEY
// is the data-file conversations' row, which hands the message here first.
void RegisterEncryptionCommands();

}  // namespace norvane::engine
