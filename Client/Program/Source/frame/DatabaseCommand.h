#pragma once
// DatabaseCommand: opens the database file of a database whose format file
// is open, on this computer or on a server, and yields the client's
// open-database object (LFCB). Its only work is one open-data-file
// conversation; a database the client already has open, or is still
// opening, under the same name (SameDatabaseName) is shared instead: no
// second C_DATAFILE_OPEN goes out and the command completes when the first
// open does. Names are brought into one canonical form first.
//
// REQUIRES: the UI thread; the server link calls back on it.

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"

namespace norvane {

// The replacements of the engine's and the server's open failures.
inline constexpr HRESULT kHresultServerFileNotFound = hresultFrom(0x80041236u);
inline constexpr HRESULT kHresultServerAccessDenied = hresultFrom(0x80041237u);
inline constexpr HRESULT kHresultServerNoFolder = hresultFrom(0x80041238u);
inline constexpr HRESULT kHresultServerCreateDenied = hresultFrom(0x80041239u);
inline constexpr HRESULT kHresultLocalFileNotFound = hresultFrom(0x80041256u);
inline constexpr HRESULT kHresultLocalAccessDenied = hresultFrom(0x80041257u);
inline constexpr HRESULT kHresultLocalNoFolder = hresultFrom(0x80041258u);
inline constexpr HRESULT kHresultLocalCreateDenied = hresultFrom(0x80041259u);
// The failures the Open command answers by asking the user.
inline constexpr HRESULT kHresultDatabaseEncrypted = hresultFrom(0x80048030u);
inline constexpr HRESULT kHresultDatabasePassword = hresultFrom(0x80048023u);
inline constexpr HRESULT kHresultCreationPasswordNeeded = hresultFrom(0x8004803Fu);

// The open-mode bits the database open passes on (the engine's values).
inline constexpr std::uint32_t kDatabaseOpenReadOnly = 0x1;
inline constexpr std::uint32_t kDatabaseOpenCreate = 0x8;

// The canonical form of a database name: a server address as
// "norvane://host/path" (the path unchanged), any other name (and a server
// address without a host) with its blanks trimmed and the extension of its
// last part replaced by, or given, "fil". S_OK, E_POINTER for null,
// 0x80041203 for a server address without a separator after its host,
// E_OUTOFMEMORY.
[[nodiscard]] HRESULT CanonicalDatabaseName(const char* name, std::string* out);
// Whether a name is a server address ("norvane:" in any case).
bool IsServerName(const char* name);

// How a new database conversation is made. Tests route the opens to a
// server of their own; null restores the default (LFCB::openRequest).
using DataFileOpenRoute = HRESULT (*)(ROpenDataFile** out, const char* address,
                                      std::uint16_t openMode, IRConv* formatFile,
                                      const std::uint8_t* passwordKey, const DatabaseKey& key,
                                      const std::uint8_t* creationDigest);
void SetDataFileOpenRoute(DataFileOpenRoute route);

class DatabaseCommand final : public Command {
 public:
  // Takes a reference to the format file (may be null: start then fails).
  explicit DatabaseCommand(FormatFile* formatFile);
  ~DatabaseCommand() override;

  [[nodiscard]] HRESULT setName(const char* name);
  void setPasswordKey(const std::uint8_t* key);        // 16 bytes or null
  void setCreationDigest(const std::uint8_t* digest);  // 20 bytes or null
  void setEncryptionKey(const char* text);
  void setEncryptionKey(const DatabaseKey& key) { key_ = key; }

  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  [[nodiscard]] HRESULT status() override;
  // "Opening database file "name"...".
  SharedText* description() override;
  void statusText(BSTR* out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  std::uint32_t openMode = 0;
  const std::string& name() const { return name_; }
  // The open database once started (the command keeps its own use).
  LFCB* database() const { return database_; }

 private:
  static void onConversationStatus(void* user, std::uint32_t status);
  void finish(std::uint32_t status);

  std::string name_;
  FormatFile* formatFile_;
  LFCB* database_ = nullptr;
  ROpenDataFile* conversation_ = nullptr;
  ConvCallbackNode* callbackNode_ = nullptr;
  std::uint8_t passwordKey_[kPasswordKeyBytes] = {};
  std::uint8_t creationDigest_[20] = {};
  bool hasPasswordKey_ = false;
  bool hasCreationDigest_ = false;
  bool starting_ = false;
  DatabaseKey key_;
};

// The failure as the user is told it: the four engine and server codes for
// a missing or refused file or folder become the texts that say which side
// could not open it; any other status is unchanged.
[[nodiscard]] HRESULT ReplaceDatabaseOpenFailure(HRESULT status, bool onServer);

}  // namespace norvane
