#pragma once
// RFORMATFILE: the conversation that holds one open format file on the
// server that serves it. It sends C_FMTFILE_OPEN as soon as its server is
// connected, takes the open reply (from the open-reply cache when the
// server answers "unchanged"), hands the format-file blob to the opener's
// sink, and then stays open for the server's notices about the file. The
// requests on the file (profiles, formats, sequences, settings,
// descriptions, macros) name it by its conversation number and keep their
// results in its holders.
//
// Status: while the server is not connected the conversation carries the
// server's status word; then 0x701 C_FMTFILE_OPEN sent, 0x702 opened,
// (error << 16) | 0x703 failed.
//
// UI thread only (replies and server status callbacks arrive there).

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/FormatFileHolders.h"
#include "Client/Program/Source/serverlink/MessageCache.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane {

class RListFormats;
class RGetFormatDescription;
class ROrderSpecificationRequest;
class RINISectionConv;
class RINISectionNameConv;
class RDescriptionConv;
class RListMacros;
class MacroListItemDatabase;
using CustomSequenceFunction = void (*)(void* user, const std::uint16_t* values,
                                        std::uint32_t count);

class RFORMATFILE final : public IRConv {
 public:
  static constexpr std::uint32_t kPhaseOpen = 7;
  static constexpr std::uint32_t kStatusOpenSent = 0x701;
  static constexpr std::uint32_t kStatusOpened = 0x702;
  static constexpr std::uint32_t kStatusOpenFailed = 0x703;

  // File flags.
  static constexpr std::uint32_t kFileReadOnly = 0x1;
  static constexpr std::uint32_t kFileDesignsLocked = 0x2;
  static constexpr std::uint32_t kFileSample = 0x4;  // in the sample folder, on the local engine
  static constexpr std::uint32_t kFileRightsWithheld =
      0x8;  // the formats code withholds profile right bit 21
  // State flags.
  static constexpr std::uint32_t kStateChanged = 0x1;         // changed since opened
  static constexpr std::uint32_t kStateDeleteOnClose = 0x10;  // reply flags bit 1
  // Rebuild flags.
  static constexpr std::uint32_t kRebuildNeeded = 0x1;

  // Opens the file named by `name` ("norvane://server/path", or a local
  // name, which is given the extension "fmt"). folderDigest: the 20-byte
  // macro-folder digest of the last open of that file, or null (zeros go
  // out). openArgument's low 16 bits are the requested mode; the open mode
  // flag asks for open mode 3 instead of 2. The sink (referenced) gets the
  // format-file blob; cache (copied) is a reply read from a workspace file.
  // Returns S_OK with *out holding one reference, 0x80041203 for a
  // malformed link name, E_OUTOFMEMORY, or the server layer's HRESULT.
  // A server that is already connected gets the open command before this
  // returns.
  [[nodiscard]] static HRESULT open(RFORMATFILE** out, const char* name,
                                    const std::uint8_t* folderDigest, std::uint32_t openArgument,
                                    bool openModeFlag, ServerSink* sink, const MessageCache* cache);
  // The same on a server the caller holds, with the path as the server
  // knows it (no name splitting, no extension added).
  [[nodiscard]] static HRESULT openOnServer(RFORMATFILE** out, IRServer* server, const char* path,
                                            const std::uint8_t* folderDigest,
                                            std::uint32_t openArgument, bool openModeFlag,
                                            ServerSink* sink, const MessageCache* cache);

  void onMessage(std::uint16_t code, const wire::MessageReader& message) override;
  SharedText* progressText() override;
  std::uint32_t errorText(BSTR* out) override;
  const char* name() const override { return "RFORMATFILE"; }

  // What the open reply brought.
  std::uint32_t profileCount() const { return profileCount_; }
  void setProfileCount(std::uint32_t count) { profileCount_ = count; }
  std::int16_t defaultProfileIndex() const { return static_cast<std::int16_t>(defaultProfile_); }
  // After the profiles were edited: the default profile's number, or -1.
  void setDefaultProfileIndex(std::int32_t number) { defaultProfile_ = number; }
  std::uint32_t fileFlags() const { return fileFlags_; }
  std::uint32_t stateFlags() const { return stateFlags_; }
  void clearStateFlags(std::uint32_t bits) { stateFlags_ &= ~bits; }
  void setStateFlags(std::uint32_t bits) { stateFlags_ |= bits; }
  // The open's arguments, for opening the same file again.
  std::uint32_t openArgument() const { return openArgument_; }
  bool openModeFlag() const { return openModeFlag_; }
  bool designsLocked() const { return (fileFlags_ & kFileDesignsLocked) != 0; }
  bool serverOption4() const;
  std::uint32_t rebuildFlags() const { return rebuildFlags_; }
  std::uint32_t rebuildProgress() const { return rebuildProgress_; }
  const char* fileName() const { return fileName_; }

  // The current profile.
  void getProfileKey(std::int16_t* number, std::uint8_t key[16]) const;
  const char* currentProfileName() const;
  const char* profileFormatName() const;
  const char* shortUserName() const;
  const char* longUserName() const;
  SimpleWString shortUserNameW() const;
  SimpleWString longUserNameW() const;
  ProfileRecord& currentProfile() { return currentProfile_; }
  void setProfileKey(const std::uint8_t key[16]);

  // Profile requests (ProfileRequests.h); each returns 0, 255 when memory
  // runs out or 243 when its command was not queued, and hands out the
  // request with one reference.
  // By number (-1: by name) with the key (null: the default key): an
  // RPROFILE_LOAD when the name (number -1; a null name always) or the
  // number (with profiles) is not the current profile's, else an
  // RPROFILE_BUILTIN. A load that cannot be queued is handed out failed.
  [[nodiscard]] Status loadProfile(ProfileConversation** out, std::int16_t number, const char* name,
                                   const std::uint8_t* key);
  // Takes the load's record and key as the current profile (whatever was
  // current before), applies it to the target and tells the server that
  // it is in use.
  void applyProfile(ProfileApplyTarget& target, ProfileConversation* request);
  // No profile in use: the target's fields lose their profile bits, its
  // rights become -1 and its profile 0.
  void clearProfile(ProfileApplyTarget& target);
  // allProfiles false asks for the listed profiles only.
  [[nodiscard]] Status requestProfileList(bool allProfiles, RListProfiles** out,
                                          ProfileListFunction function, void* user);
  [[nodiscard]] Status loadFullProfile(RLoadFullProfile** out, std::int16_t number,
                                       ProfilePartsSink* sink);
  [[nodiscard]] Status startProfileEditing(REditProfileConv** out, std::uint32_t value);

  // The display name: the server's link name, "/" and the file name (the
  // file name alone on the local engine).
  const char16_t* displayNameW();
  const char* displayName();
  // Copies the display name and its zero into buffer (none: only the
  // length); returns its length.
  std::size_t getDisplayName(char* buffer);
  // True when the display name is exactly name: file names compare
  // exactly, so two files whose names differ in case are two files.
  bool isNamed(const char* name);
  // The help file beside the file, or its entry in "helpdata.ini";
  // both in one process-wide buffer that the next call overwrites.
  const char* helpFile();
  const char* helpLocation();
  // Shortens a database path in place to "." and the separator and name
  // when the database lies beside this format file (no change otherwise).
  void relativeDatabaseName(char* path);

  // Formats (FormatRequests.h); 0, 255 or 243. The list sink gets each
  // format name, the description sink the text. A description held for
  // the name is given at once (out null); a request pending for the name
  // is shared (one more reference) and tells this sink too.
  [[nodiscard]] Status requestFormatList(RListFormats** out, std::uint16_t selector,
                                         ServerSink* sink);
  [[nodiscard]] Status requestFormatDescription(RGetFormatDescription** out, const char* formatName,
                                                ServerSink* sink);
  void forgetFormatDescription() { formatDescriptions_.forget(); }
  FormatDescriptionCache& formatDescriptions() { return formatDescriptions_; }

  // Custom sequences (CustomSequenceRequests.h): the function hears the
  // held orders at once (out null) or once they arrive. 0, 255 or 243.
  [[nodiscard]] Status requestCustomSequence(ROrderSpecificationRequest** out,
                                             CustomSequenceFunction function, void* user);
  // C_SEQUENCE_CUSTOM_SET; the held orders stay until the server's
  // change notice and the next fetch. 0, 255 or 243.
  [[nodiscard]] Status sendCustomSequence(std::uint16_t count, const std::uint16_t* values);

  // Named settings and the description (NamedSettingsRequests.h).
  [[nodiscard]] Status requestIniSection(RINISectionConv** out, const char* section,
                                         ServerSink* sink);
  [[nodiscard]] Status requestNextIniName(RINISectionNameConv** out, std::uint16_t position,
                                          std::uint8_t positionByte, ServerSink* sink);
  // 0, 245 (no section), 255 or 243; null key or value: the empty text.
  [[nodiscard]] Status sendIniItem(const char* section, const char* key, const char* value);
  [[nodiscard]] Status sendIniSection(const char* section, const std::uint8_t* data,
                                      std::size_t length);
  [[nodiscard]] Status requestDescription(RDescriptionConv** out, ServerSink* sink);
  [[nodiscard]] Status setDescription(const char* text);
  bool descriptionEditable() const { return true; }

  // Macros kept with the database (MacroListRequests.h). which: 0 the
  // database's own list, 1 the group's.
  [[nodiscard]] Status requestMacroList(RListMacros** out, std::uint32_t which);
  // The item of that name: null when it is gone, or when the loaded list
  // has no such name and the name has no "/"; else a new item (state 1).
  MacroListItemDatabase* findOrAddMacro(MacroListHolder& list, const char* name);
  // The database list's 20 reserved bytes into out; 1.
  int copyMacroListStamp(std::uint8_t out[20]) const;
  // The safety level of the list's macros, asked of the installed lookup
  // once and kept in the list (a later change of the settings does not
  // change it); 0 while no lookup is installed.
  std::uint32_t macroTrustLevel(MacroListHolder& list);
  RListMacros* macroListRequest(std::uint32_t which) const { return macroLists_[which & 1]; }

  MessageCache& openReplyCache() { return cache_; }
  CustomSequenceHolder& customSequences() { return sequences_; }
  FileDescriptionHolder& fileDescription() { return description_; }
  MacroListHolder& databaseMacros() { return databaseMacros_; }
  MacroListHolder& groupMacros() { return groupMacros_; }

 protected:
  ~RFORMATFILE() override;

 private:
  RFORMATFILE();
  static void onServerStatus(void* user, std::uint32_t status);
  void sendOpen();
  void onOpenReply(const wire::MessageReader& message);
  void finishOpen(std::uint32_t status);
  void onChanged(const wire::MessageReader& message);
  void releaseOpenSink();
  void applyProfileWith(ProfileApplyTarget& target, bool profilesInUse,
                        ProfileConversation* request);

  void onMacroGet(const wire::MessageReader& message);

  MacroListHolder databaseMacros_{this, 0};
  MacroListHolder groupMacros_{this, 1};
  RListMacros* macroLists_[2] = {};
  FormatDescriptionCache formatDescriptions_;
  std::uint32_t rebuildFlags_ = 0;
  std::uint32_t rebuildProgress_ = 0;
  WideTextBuffer displayNameBuilder_;
  ByteBuffer displayName_;
  char* fileName_ = nullptr;
  std::uint8_t folderDigest_[20] = {};
  std::uint32_t openArgument_ = 0;
  bool openModeFlag_ = false;
  bool openSent_ = false;
  ServerSink* openSink_ = nullptr;
  std::uint32_t profileCount_ = 0;
  std::int32_t defaultProfile_ = -1;
  std::uint32_t fileFlags_ = 0;
  MessageCache cache_;
  std::uint32_t stateFlags_ = 0;
  ProfileRecord currentProfile_;
  std::uint8_t profileKey_[16] = {};
  CustomSequenceHolder sequences_;
  FileDescriptionHolder description_;
  ServerCallbackNode* serverNode_ = nullptr;
};

// The help file of a database: for a local name the first of the name with
// the extensions "htm", "html", "chm", "hlp" and "pdf" that exists, else
// "#600" for a sample database, else the empty text; the empty text for a
// name in the "norvane://" scheme. In one process-wide buffer.
const char* FindDatabaseHelpFile(const char* databaseName);

}  // namespace norvane
