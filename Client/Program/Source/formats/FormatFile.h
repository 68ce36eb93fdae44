#pragma once
// The field definitions of one open database, read from a FormatFile blob
// and written back to one: field names, attribute words, key fields, field
// order and descriptions, spelling settings, validators, named lists and
// field pictures, with the profile rights in force. Items the client keeps
// without using here (keyboard shortcuts, the customisation lists, the
// index-term rules) are kept as read and written back unchanged.
//
// The class lives in namespace formats and derives from the frame's
// abstract format file of the same name (seams/FormatObjects.h),
// through which the frame, the search code and the record objects use it;
// its references are that object's.
//
// UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/FormatKeyboardMaps.h"
#include "Client/Program/Source/formats/FormatToolbarSets.h"
#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class TermRules;
struct CMem;
class MessageCache;
class IRServer;
}  // namespace norvane

namespace norvane::formats {

class Format;
template <typename Object>
class ReplyReader;

// Attribute word of a field: the stored byte, and the key-field bit.
inline constexpr uint16_t kFieldDefined = 0x80;
inline constexpr uint16_t kFieldProtected = 0x40;
inline constexpr uint16_t kFieldRemoved = 0x10;
inline constexpr uint16_t kFieldHidden = 0x08;
inline constexpr uint16_t kFieldMultiValued = 0x02;
inline constexpr uint16_t kFieldListInverted = 0x01;
inline constexpr uint16_t kFieldKey = 0x400;

// Format-file flags.
inline constexpr uint32_t kFormatFileLoaded = 0x02;
// A designer edits the file's native format.
inline constexpr uint32_t kFormatFileNativeEdited = 0x04;
inline constexpr uint32_t kFormatFileDesignerCopy = 0x10;
// The file has left compatibility with the older programs behind (new
// files are made so): its new fields need no letter.
inline constexpr uint32_t kFormatFileCompatibilityCancelled = format_file_blob::kNewFormatFileFlags;
inline constexpr uint32_t kFormatFileScrambled = 0x200;

// Rights bits of a profile that the format file checks.
inline constexpr uint32_t kRightDefaultLayout = 0x800;
inline constexpr uint32_t kRightNamedLayouts = 0x1000;
inline constexpr uint32_t kRightBangLayouts = 0x2000;
inline constexpr uint32_t kAllRights = 0xFFFFFFFF;

inline constexpr uint16_t kNoSuchFieldNumber = 0xFFFF;
inline constexpr uint16_t kEmptyFieldNameNumber = 0xFFFE;
inline constexpr size_t kLayoutNameLimit = 64;  // characters; a name this long is refused
// A layout name too long gives the status of a name not found.
inline constexpr Status kStatusLayoutNameTooLong = kStatusAbsent;

struct FieldPicture {
  int16_t field = 0;
  std::vector<uint8_t> data;
};

class FormatFile : public ::norvane::FormatFile, private ProfileApplyTarget {
 public:
  // An empty format file with one reference; null when memory runs out.
  static FormatFile* create();
  // A file of fieldCount fields with nothing defined (empty names, attribute
  // words 0, an empty spelling field set of (fieldCount + 7) / 8 bytes) that
  // shares other's key field, several-key-fields flag, character set,
  // index-term rules (one more use each), profile number, rights and
  // conversation (one more reference): the format designer's start. Null
  // when memory runs out or for a count outside 0 .. 32767.
  static FormatFile* createLike(const FormatFile& other, int fieldCount);
  // The same over a conversation alone (may be null): character set 3,
  // profile 0, full rights.
  static FormatFile* createForConversation(RFORMATFILE* conversation, int fieldCount);
  // One reference less; destroys at zero. The references left (0 for null).
  static int release(FormatFile* file);
  using CountedNeighbour::release;

  // The frame's view.
  std::int32_t currentProfile() override { return profile_; }
  std::uint32_t getRights() override { return rights_; }
  std::uint32_t flags() override { return flags_; }
  int getFieldCount() override { return std::as_const(*this).getFieldCount(); }
  const char* getFieldName(int field) override { return std::as_const(*this).getFieldName(field); }
  // The description's text; "" when there is none.
  const char* getFieldDescription(int field) override;
  std::uint16_t fieldAttributes(int field) override { return attributes(field); }
  // 1 when exactly one of attribute bits 0x01 and 0x02 is set.
  int getFieldListKind(int field) override;
  std::uint16_t findField(const char* name) override { return findField(name ? name : "", false); }
  std::uint16_t findFieldByName(const char* name) override {
    return std::as_const(*this).findFieldByName(name ? name : "");
  }
  int nextFieldInOrder(int field) override { return std::as_const(*this).nextFieldInOrder(field); }
  // The key field holds the record's pictures; -1 when it names no field
  // of the table.
  int pictureField() override {
    return keyField_ >= 0 && keyField_ < getFieldCount() ? keyField_ : -1;
  }
  const TermRules* termRules() override { return currentRules_; }
  // Through the conversation, which keeps the profile in use; without one
  // a cleared profile is dropProfile and there is nothing to apply.
  void applyProfile(ProfileConversation* request) override;
  void clearProfile() override;
  // Tells the server which open database this file describes
  // (C_FMTFILE_DATABASE_LINK); nothing without a conversation.
  void linkDatabase(LFCB* database) override;
  std::string copyFieldNames() override;
  std::vector<std::uint16_t> copyAttributeWords() override { return attributes_; }

  // Opens the file on its server (RFORMATFILE::open with these arguments);
  // the reply's blob is read into this file (loadFromReply). 0x41200
  // (pending) with the conversation in *out (one more reference; it is also
  // this file's), the open's failing HRESULT, or E_OUTOFMEMORY.
  int32_t open(const char* name, const uint8_t* folderDigest, uint32_t openArgument,
               bool openModeFlag, const MessageCache* cache, RFORMATFILE** out);
  // The same on a server the caller holds, with the path as the server
  // knows it (RFORMATFILE::openOnServer); the file's path becomes `path`.
  int32_t openOnServer(IRServer* server, const char* path, const uint8_t* folderDigest,
                       uint32_t openArgument, bool openModeFlag, const MessageCache* cache,
                       RFORMATFILE** out);
  // When the conversation says the file changed on its server (its state
  // bit 0x01, cleared here): opens the same file anew on the same server
  // with the same open options less bit 0x08, offering the old open reply,
  // and waits for it. The new file takes over this one's path, profile
  // number and rights, its conversation the old one's profile and state
  // bit 0x10, and the profile's field bits are laid on the new fields;
  // then C_SUPERSEDE names the old conversation on the new one, which
  // takes over the old one's data-file link on the server. 0 and the new
  // file in *result (one reference), the open's status, or 600 when no
  // reopen is due.
  [[nodiscard]] Status reopen(FormatFile** result);
  RFORMATFILE* conversation() override { return conversation_; }
  // The safety level the settings give the macros of the file's database
  // (by its server and name); 1, which plays none, while no level is known.
  int macroTrustLevel() override;
  // The name of the current user profile; "" without one or without a
  // file (FormatQueries.cpp).
  static const char* getProfileName(const FormatFile* file);
  // Holds the conversation (one more reference), the old one released.
  void setConversation(RFORMATFILE* conversation);

  // Reads the blob of an open reply (wrapped as a memory handle) and
  // selects the term rules: the read's status. Applying a profile is left
  // to the caller, whose conversation knows whether one is loaded.
  [[nodiscard]] Status loadFromReply(const void* blob, size_t length);

  uint32_t flags() const { return flags_; }
  void setFlags(uint32_t flags) { flags_ = flags; }
  // The designers open on formats of this file.
  int editingCount() const { return editingCount_; }
  void setEditingCount(int count) { editingCount_ = count; }

  // A layout's description, fetched through the conversation and waited
  // for (or at once when held): at most size - 1 bytes and a NUL into
  // buffer. 245 without a conversation, else the request's status.
  [[nodiscard]] Status fetchText(char* buffer, size_t size, const char* layoutName);

  // The keyboard map loaded with the 'K' records (kind 3), made when the
  // file is read while the toolkit's seam is installed; else null.
  KeyboardMap* keyboardMap() const { return keyboardMap_.map(); }
  // The four toolbar and Special-menu sets of the 'T' lists (level 3),
  // made when the file is read while the toolbar library's seam is
  // installed; else null.
  ToolbarSet* toolbarSet(ToolbarSetKind kind) override { return toolbarSets_.set(kind); }
  const HeldToolbarSets& toolbarSets() const { return toolbarSets_; }

  // The path of the open file (canonical, as its conversation names it).
  const std::string& filePath() const { return path_; }
  void setFilePath(std::string path) { path_ = std::move(path); }
  // The newest format file, not a designer's working copy, whose path
  // equals `path` exactly: file names are case-sensitive here, so two
  // files differing in case are two format files. Null when none.
  static FormatFile* findOpen(std::string_view path);

  // Fields.
  int getFieldCount() const { return static_cast<int>(names_.size()); }
  // Null for a field outside 0 .. count - 1.
  const char* getFieldName(int field) const;
  // 0 for a field outside the table.
  uint16_t attributes(int field) const;
  // Defined, not hidden and not being removed.
  bool isFieldUsable(int field) const;
  int16_t keyField() const { return keyField_; }
  bool hasSeveralKeyFields() const { return severalKeyFields_; }
  // Case-insensitive, among the usable fields (also those being removed
  // when acceptRemoved); kNoSuchFieldNumber when none.
  uint16_t findField(std::string_view name, bool acceptRemoved) const;
  // kEmptyFieldNameNumber for an empty name.
  uint16_t findFieldByName(std::string_view name) const;
  bool isFieldMultiValued(int field) const { return (attributes(field) & kFieldMultiValued) != 0; }
  // The defined fields, field 0 last.
  const std::vector<int16_t>& fieldOrder() const { return order_; }
  // The usable field after (before) `field` in the field order; -1 at the
  // end. A field not in the order gives the first (last) usable field.
  int nextFieldInOrder(int field) const;
  int previousFieldInOrder(int field) const;
  // -3 for a name not found that is "***"; else as findFieldByName.
  int findFieldOrSpecial(std::string_view name) const;
  // The usable fields, only those the layout shows when one is given.
  int countFields(const Format* layout) const;
  // The position of a field among those fields in the field order, and the
  // reverse; -1 when there is none.
  int fieldToOrdinal(int field, const Format* layout) const;
  int ordinalToField(int ordinal, const Format* layout) const;
  // Fields being removed lose every attribute; the key field becomes the
  // lowest defined key field, and the several-key-fields flag follows.
  void resetKeyFields();
  // The description of a field; null when there is none.
  const std::string* getFieldDescription(int field) const;

  // Profile. Applies a profile's rights and its per-field bytes: a byte
  // with bit 0x02 hides its field, else one with bit 0x01 protects it.
  void applyProfileRights(int32_t profile, uint32_t rights, const uint8_t* fieldBytes,
                          size_t count);
  // No profile: full rights, profile 0, no field hidden or protected by one.
  void dropProfile();
  int32_t profileNumber() const { return profile_; }
  uint32_t rights() const { return rights_; }
  uint32_t serial() const { return serial_; }
  // 17 for a name of 64 characters or more, whatever the rights; else 0
  // when the rights allow the layout, 35 when they do not.
  [[nodiscard]] Status checkLayoutName(std::u16string_view name) const;

  // What was read, for the writer and the holders of the file.
  const std::vector<NamedList>& namedLists() const { return namedLists_; }
  // The validator definitions of 'V', in stored order (held by the file).
  const std::vector<ValidatorDefinition*>& validators() const { return validators_; }
  // 1 when the field has an "Automatic numbering" validator, 2 when that one
  // has option 0x01, else 0.
  int autoNumberMode(uint16_t field) const { return AutoNumberMode(validators_, field); }
  // A file the designer builds: its validators (their references taken
  // over, the old ones released) and named lists.
  void setValidators(std::vector<ValidatorDefinition*> validators);
  void setNamedLists(std::vector<NamedList> lists) { namedLists_ = std::move(lists); }
  const std::vector<FieldPicture>& fieldPictures() const { return pictures_; }
  const FieldPicture* fieldPicture(int field) const;
  const ClientDatabaseSettings& databaseSettings() const { return database_; }
  const std::vector<uint8_t>& keyboardBytes() const { return keyboard_; }
  // The own lists of the four sets as stored (kept up to date by the sets).
  const StoredToolbarBytes& customisationBytes() const { return customisation_; }
  const std::vector<uint8_t>& storedTermRules() const { return termRules_; }
  // Index-term rules: those stored with the file ('c') when they load,
  // else the built-in rules of the database's character set ('x').
  int characterSet() const { return database_.characterSet; }
  TermRules* storedRules() const { return storedRules_; }
  TermRules* termRules() const { return currentRules_; }
  // The current rules become the stored ones (one more use) or the
  // built-in ones of the character set; the old current rules are released.
  void selectTermRules();
  bool spellingFieldBit(int field) const;
  // Bits outside the field set are not written.
  void setSpellingFieldBit(int field, bool on);
  bool hasSpellingFields() const;
  // The stored spelling values: 0 the language (0 none set), 1 the words to
  // ignore, 2 the options (variant, user dictionary), 3 and 4 kept.
  uint32_t spellingValue(size_t index) const {
    return index < spelling_.size() ? spelling_[index] : 0;
  }
  // An index past the values is not written.
  void setSpellingValue(size_t index, uint32_t value) {
    if (index < spelling_.size()) spelling_[index] = value;
  }

  // The access-protection data ('w'): a 16-bit value and 16 bytes, kept
  // unread and written back as they are; the file's flag
  // kFormatFileScrambled says whether they are in force.
  static constexpr size_t kProtectionBlockSize = sizeof(ScrambledSettingsRef::block);
  uint16_t protectionValue() const { return scrambled_.value; }
  const uint8_t* protectionBlock() const { return scrambled_.block; }
  void setProtection(uint16_t value, const uint8_t* block);

  friend Status ReadFormatFileBlob(const uint8_t* blob, size_t length, FormatFile* file);
  friend size_t WriteFormatFileBlob(const FormatFile& file, uint8_t* out, size_t capacity);

 private:
  FormatFile() = default;
  ~FormatFile() override;
  void rebuildFieldOrder(const std::vector<uint16_t>& stored);
  void releaseValidators();
  void dropConversation();
  // Starts an open through `start` (sink, out conversation) -> HRESULT.
  template <typename Start>
  int32_t startOpen(const char* path, Start start, RFORMATFILE** out);
  // A file of fieldCount blank fields on the conversation (one more
  // reference); null when memory runs out or for a count outside 0 .. 32767.
  static FormatFile* createBlank(RFORMATFILE* conversation, int fieldCount);
  // What the conversation applies a profile to.
  int fieldCount() const override { return getFieldCount(); }
  std::uint16_t attributeWord(int field) const override { return attributes(field); }
  void setAttributeWord(int field, std::uint16_t word) override;
  void setRightsAndProfile(std::uint32_t rights, std::int32_t profileNumber) override;
  void rightsChanged() override;
  int firstUsableFrom(int at, int step) const;
  bool counts(int field, const Format* layout) const;
  void recountKeyFields();

  FormatFile* next_ = nullptr;  // in the list of all format files, newest first
  RFORMATFILE* conversation_ = nullptr;
  ReplyReader<FormatFile>* reader_ = nullptr;  // of the open request
  std::string path_;
  uint32_t serial_ = 0;
  uint32_t flags_ = 0;
  int editingCount_ = 0;
  int16_t keyField_ = -1;
  bool severalKeyFields_ = false;
  std::vector<std::string> names_;
  std::vector<uint16_t> attributes_;
  std::vector<int16_t> order_;
  bool hasDescriptions_ = false;
  std::vector<uint8_t> descriptionTable_;  // as stored, written back
  std::vector<std::string> descriptions_;
  std::vector<ValidatorDefinition*> validators_;
  std::vector<NamedList> namedLists_;
  std::vector<FieldPicture> pictures_;
  std::vector<uint8_t> termRules_;
  TermRules* storedRules_ = nullptr;
  TermRules* currentRules_ = nullptr;
  ClientDatabaseSettings database_;
  ScrambledSettingsRef scrambled_;
  std::array<uint32_t, format_file_blob::SpellingItem::kValueCount> spelling_ = {};
  std::vector<uint8_t> spellingFields_;
  std::vector<uint8_t> keyboard_;
  HeldKeyboardMap keyboardMap_;
  StoredToolbarBytes customisation_;
  HeldToolbarSets toolbarSets_;  // keeps customisation_ up to date
  int32_t profile_ = 0;
  uint32_t rights_ = kAllRights;
};

// Reads a FormatFile blob into a fresh format file: 0, 34 for any damage
// (the file is then left as it was made), or 255 when a validator or named
// list cannot be made (the caller releases the partly read file).
[[nodiscard]] Status ReadFormatFileBlob(const uint8_t* blob, size_t length, FormatFile* file);
// The same from a memory handle; its read errors are returned as they are.
[[nodiscard]] Status ReadFormatFileBlob(CMem* blob, FormatFile* file);
// Writes the blob into out when given; returns its length in every case.
// Call once with no out to size the blob and once to fill it.
size_t WriteFormatFileBlob(const FormatFile& file, uint8_t* out, size_t capacity);
// Into the object of a memory handle from its offset 0 when given (a
// handle too small takes nothing); the blob's length in every case.
size_t WriteFormatFileBlob(const FormatFile& file, CMem* out);

}  // namespace norvane::formats
