#pragma once
// Stand-ins of the format-file and format commands until the formats
// subsystem takes them over behind the FormatServices seam. The format-file
// command opens the file through the format-file conversation (or finds it
// open) and wraps it in a format file that knows no fields: it holds the
// conversation and its current profile, and a file without user profiles
// gets its empty profile applied as it opens, so such a database opens
// without a question. Linking a database sends C_FMTFILE_DATABASE_LINK.
// The format command gives a format that holds only the built-in term
// rules of the linked database's character set.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"

namespace norvane {

// How the stand-in opens a format-file conversation; tests route it to a
// server of their own. Null restores RFORMATFILE::open.
using FormatFileOpenRoute = HRESULT (*)(RFORMATFILE** out, const char* name,
                                        std::uint32_t openArgument, const MessageCache* cache);
void SetFormatFileOpenRoute(FormatFileOpenRoute route);

class StandInFormatFile final : public FormatFile, private ProfileApplyTarget {
 public:
  // Takes the conversation's reference; name is the canonical file name.
  StandInFormatFile(RFORMATFILE* conversation, std::string name);
  ~StandInFormatFile() override;

  // The open (or opening) stand-in of that canonical name; null when none.
  static StandInFormatFile* find(const std::string& name);

  std::int32_t currentProfile() override;
  std::uint32_t getRights() override { return rights_; }
  RFORMATFILE* conversation() override { return conversation_; }
  void applyProfile(ProfileConversation* request) override;
  void clearProfile() override;
  void linkDatabase(LFCB* database) override;

  const std::string& name() const { return name_; }
  LFCB* linkedDatabase() const { return linked_; }

 private:
  int fieldCount() const override { return 0; }
  std::uint16_t attributeWord(int) const override { return 0; }
  void setAttributeWord(int, std::uint16_t) override {}
  void setRightsAndProfile(std::uint32_t rights, std::int32_t profile) override;
  void rightsChanged() override {}

  RFORMATFILE* conversation_;
  std::string name_;
  std::uint32_t rights_ = 0;
  LFCB* linked_ = nullptr;
  StandInFormatFile* next_ = nullptr;
};

class StandInFormatServices : public FormatServices {
 public:
  FormatFileCommand* createFormatFileCommand() override;
  FormatCommand* createFormatCommand(FormatFile* file) override;
};

}  // namespace norvane
