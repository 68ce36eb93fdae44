#pragma once
// The open format file and one record layout as the frame, the search code
// and the record objects use them: the field definitions, the current
// profile's rights and the layout's fields, fonts and toolbars. The formats
// library derives its own format file and format from these; the defaults
// know no field and hold nothing.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/NeighbourService.h"

namespace norvane {

// The selection objects (search/).
namespace selection {
class LFCB;
struct RECHDR;
}  // namespace selection
using selection::LFCB;
using selection::RECHDR;

class TermRules;
class IRConv;
class RFORMATFILE;
class ToolbarSet;
class ProfileConversation;
struct ProfileRecord;
// The fonts of one text style (formats/FontSet.h).
struct FontSet;

// Field attribute bits.
inline constexpr std::uint16_t kFieldMultiValued = 0x02;
inline constexpr std::uint16_t kFieldHidden = 0x08;
inline constexpr std::uint16_t kFieldPictureOrObject = 0xA0;
// Rights bits of a profile.
inline constexpr std::uint32_t kRightKeepSharedSelections = 0x40;
inline constexpr std::uint32_t kRightDefaultCustomSequences = 0x80;
inline constexpr std::uint32_t kRightChangeFormatFile = 0x800;
inline constexpr std::uint32_t kRightManageDatabaseMacros = 0x200000;
// Format-file flag: field validation may be switched off.
inline constexpr std::uint32_t kFormatFileValidationOptional = 0x100000;

inline constexpr std::uint16_t kNoSuchField = 0xffff;
inline constexpr std::uint16_t kEmptyFieldName = 0xfffe;

// The four toolbar sets a format file or a format owns.
enum class ToolbarSetKind {
  kViewingToolbar,
  kEditingToolbar,
  kViewingMacroMenu,
  kEditingMacroMenu
};

class FormatFile : public CountedNeighbour {
 public:
  virtual std::int32_t currentProfile() {
    called("FormatFile::currentProfile");
    return -1;
  }
  virtual std::uint32_t getRights() {
    called("FormatFile::getRights");
    return 0;
  }
  virtual std::uint32_t flags() {
    called("FormatFile::flags");
    return 0;
  }
  virtual int getFieldCount() {
    called("FormatFile::getFieldCount");
    return 0;
  }
  virtual const char* getFieldName(int field) {
    (void)field;
    called("FormatFile::getFieldName");
    return nullptr;
  }
  const char* getFieldNameOrUnknown(int field) {
    const char* name = getFieldName(field);
    return name != nullptr ? name : "??";
  }
  virtual const char* getFieldDescription(int field) {
    (void)field;
    called("FormatFile::getFieldDescription");
    return "";
  }
  virtual std::uint16_t fieldAttributes(int field) {
    (void)field;
    called("FormatFile::fieldAttributes");
    return 0;
  }
  bool isFieldMultiValued(int field) { return (fieldAttributes(field) & kFieldMultiValued) != 0; }
  virtual int getFieldListKind(int field) {
    (void)field;
    called("FormatFile::getFieldListKind");
    return 0;
  }
  virtual std::uint16_t findField(const char* name) {
    (void)name;
    called("FormatFile::findField");
    return kNoSuchField;
  }
  virtual std::uint16_t findFieldByName(const char* name) {
    called("FormatFile::findFieldByName");
    return name == nullptr || *name == '\0' ? kEmptyFieldName : kNoSuchField;
  }
  virtual int nextFieldInOrder(int field) {
    (void)field;
    called("FormatFile::nextFieldInOrder");
    return -1;
  }
  virtual int pictureField() {
    called("FormatFile::pictureField");
    return -1;
  }
  virtual const TermRules* termRules() {
    called("FormatFile::termRules");
    return nullptr;
  }
  virtual RFORMATFILE* conversation() {
    called("FormatFile::conversation");
    return nullptr;
  }
  virtual ToolbarSet* toolbarSet(ToolbarSetKind kind) {
    (void)kind;
    called("FormatFile::toolbarSet");
    return nullptr;
  }
  virtual void applyProfile(ProfileConversation* request) {
    (void)request;
    called("FormatFile::applyProfile");
  }
  virtual void setProfileRecord(const ProfileRecord* record) {
    (void)record;
    called("FormatFile::setProfileRecord");
  }
  virtual void clearProfile() { called("FormatFile::clearProfile"); }
  virtual void linkDatabase(LFCB* database) {
    (void)database;
    called("FormatFile::linkDatabase");
  }
  virtual void setCustomSequence(int count, const std::uint16_t* fieldCodes) {
    (void)count, (void)fieldCodes;
    called("FormatFile::setCustomSequence");
  }
  // All field names, each ended by a NUL.
  virtual std::string copyFieldNames() {
    called("FormatFile::copyFieldNames");
    return {};
  }
  virtual std::vector<std::uint16_t> copyAttributeWords() {
    called("FormatFile::copyAttributeWords");
    return {};
  }
  // The safety level of the database's macros (1 Completely Untrusted to
  // 5 Completely Trusted); a file that cannot tell plays none.
  virtual int macroTrustLevel() {
    called("FormatFile::macroTrustLevel");
    return 1;
  }
};

class Format : public CountedNeighbour {
 public:
  virtual FormatFile* formatFile() {
    called("Format::formatFile");
    return nullptr;
  }
  static FormatFile* getFormatFile(Format* format) {
    return format != nullptr ? format->formatFile() : nullptr;
  }
  // Copies the name (NUL-ended) when buffer is not null; its length.
  virtual int getName(char* buffer) {
    if (buffer != nullptr) *buffer = '\0';
    called("Format::getName");
    return 0;
  }
  virtual bool hasEditableField() {
    called("Format::hasEditableField");
    return false;
  }
  virtual bool fieldHasControl(int field) {
    (void)field;
    called("Format::fieldHasControl");
    return false;
  }
  virtual void* getFieldControl(int field) {
    (void)field;
    called("Format::getFieldControl");
    return nullptr;
  }
  // The next live field in the format's tab order; -1 after the last; -1 gives the first.
  virtual int nextField(int field) {
    (void)field;
    called("Format::nextField");
    return -1;
  }
  virtual FontSet* getFontSet() {
    called("Format::getFontSet");
    return nullptr;
  }
  virtual bool getIdFieldState() {
    called("Format::getIdFieldState");
    return false;
  }
  // The macro trust level; "Completely Trusted" (0) when the format is unknown.
  virtual int getTrustLevel() {
    called("Format::getTrustLevel");
    return 0;
  }
  virtual const TermRules* termRules() {
    called("Format::termRules");
    return nullptr;
  }
  // The conversation the layout was loaded through: a selection names it
  // so that the server searches only the fields the layout shows. Null
  // for none.
  virtual IRConv* formatConversation() { return nullptr; }
  virtual int serverProtocolLevel() {
    called("Format::serverProtocolLevel");
    return 0;
  }
  virtual ToolbarSet* toolbarSet(ToolbarSetKind kind) {
    (void)kind;
    called("Format::toolbarSet");
    return nullptr;
  }
  // The field's list control: item count, drawing and key.
  virtual int listItemCount(int field) {
    (void)field;
    called("Format::listItemCount");
    return 0;
  }
  virtual void drawListItem(int field, int item, std::uint32_t dc, int x, int y) {
    (void)field, (void)item, (void)dc, (void)x, (void)y;
    called("Format::drawListItem");
  }
  virtual std::u16string listItemKey(int field, int item) {
    (void)field, (void)item;
    called("Format::listItemKey");
    return {};
  }
};

}  // namespace norvane
