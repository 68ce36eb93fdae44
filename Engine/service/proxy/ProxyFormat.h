#pragma once
// Format conversations (ProxyFORMAT, type 2): one format (screen or print
// layout) of an open format file as one client works on it: opened by name
// (C_FORMAT_OPEN) or reserved under a new name (C_FORMAT_CREATE), taken for
// editing by one conversation at a time, saved, marked deleted. Saving the
// field definitions or a format tells the other clients' format-file and
// format conversations (S_FMTFILE_CHANGED, S_FORMAT_CHANGED). Also the
// format-file conversation's format list, format descriptions and the named
// settings of the format file (C_INIDATA_*).
//
// Every write tests the profile's right to edit the format at the write
// itself, and a save refuses any blob that does not read back, so that one
// bad request cannot leave a format file that nobody opens.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <string>

#include "Engine/service/Conversation.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
class FmtFile;
class FmtFileRef;
class FmtFormat;
}  // namespace norvane

namespace norvane::engine {

class CommandEntry;
class ProxyFMTFILE;

inline constexpr int32_t kConvTypeFormat = 2;

// formatFlags_ bits of ProxyFORMAT.
inline constexpr uint32_t kFormatEditing = 1;
inline constexpr uint32_t kFormatNotStored = 2;              // created, never saved
inline constexpr uint32_t kFormatChangedUnacknowledged = 4;  // an S_FORMAT_CHANGED went unanswered

class ProxyFORMAT final : public ConvObject {
 public:
  ProxyFORMAT(Client* client, uint32_t number);
  ~ProxyFORMAT() override;
  const char* name() const override { return "ProxyFORMAT"; }

  // C_FORMAT_OPEN and C_FORMAT_CREATE; true when the conversation is live.
  bool open(CommandEntry& entry);
  bool create(CommandEntry& entry);
  // C_FORMAT_EDIT_START (replies) and C_FORMAT_EDIT_STOP.
  void startEdit();
  void stopEdit();
  // C_FORMAT_SAVE (replies S_FORMAT_SAVE to the entry's own number).
  void save(CommandEntry& entry);
  // C_FORMAT_MARK_DELETED and C_FORMAT_SAVE_APPEARANCE (no replies).
  void markDeleted(CommandEntry& entry);
  void saveAppearance(CommandEntry& entry);
  // C_PRINTDATA_GET.
  void sendPrintData(CommandEntry& entry);

  // The format's name: the open format's, else the reserved one.
  std::string formatName() const;
  // The other live format conversation whose editing conflicts with this
  // one's, or null.
  ProxyFORMAT* findEditor() const;
  // 0 when this conversation may write its format now: the profile allows
  // editing it (35) and no other conversation edits it (54, with *holder
  // set to its client's name).
  Status checkWrite(std::string* holder) const;

  FmtFormat* format_ = nullptr;    // one use held
  FmtFormat* replaces_ = nullptr;  // the starting format of a creation; one use held
  std::string newName_;            // a created format's name
  ProxyFMTFILE* owner_ = nullptr;
  uint32_t formatFlags_ = 0;
  ProxyFORMAT* nextFormat_ = nullptr;  // in owner_->formats_

 private:
  void link(ProxyFMTFILE* owner);
  void unlink();
};

// Visibility and editing of a format by name for the profile of the
// format-file conversation; a format file without profiles restricts
// nobody, a profile not admitted allows nothing.
bool ProfileMaySeeFormat(const FmtFileRef* profile, const char* name);
bool ProfileMayEditFormat(const FmtFileRef* profile, const char* name);

// Tells each format conversation of the format-file conversation its
// format's value under the current profile (S_FORMAT_STATUS), as after the
// current profile changed.
void SendFormatStatuses(ProxyFMTFILE& formatFile);

// As a format-file conversation ends: its format conversations lose their
// owner (and stop editing).
void ForgetFormatFile(ProxyFMTFILE& formatFile);

// The notices of a save. The definitions of the format file changed:
// every other format-file conversation on it is told once until it
// answers, and the format conversations on them reload their formats and
// are told. A format was replaced: every other holder takes the new one.
// The list or names of formats changed: S_CHANGED to the others that lack
// the bits.
void NotifyFormatFileChanged(ProxyFMTFILE& origin, ProxyFORMAT* originFormat);
// The format file on formatData was rebuilt into the definitions' file:
// every format-file conversation on it takes them and is told, its format
// conversations reopen their formats there and are told, and linked
// databases are tied to the new definitions.
void NotifyFormatFileReplaced(DataFile* formatData, FmtFile* definitions);
void ReplaceFormatEverywhere(ProxyFORMAT& origin, FmtFormat* oldFormat, FmtFormat* newFormat);
void NotifyFormatsChanged(ProxyFMTFILE& origin, bool listChanged, bool nameChanged);

// Registers the rows of the format conversations, format creation, the
// format list and the named settings; once.
void RegisterFormatCommands();

}  // namespace norvane::engine
