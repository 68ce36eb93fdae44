#pragma once
// Transfer methods and transfer specifications: the fixed ways of reading
// a file, writing a file and reading from another window (the client's
// own strings 6120, 6130 and 6140 on), and the user's saved
// specifications, each a named method with its mapping and options kept
// in the database's named settings. One TransferSpecList per direction
// holds both.
//
// Stored form: in the list's section ("ReadCustom", "WriteCustom",
// "WindowCustom") one item per specification, its name as the key and
// "source,method title,section" as the value; each saved transfer's own
// section is named by its type's prefix and its number ("CDR3"). Names
// whose case differs are two specifications.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/IniSection.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Ref.h"

namespace norvane {

class RFORMATFILE;
class RINISectionConv;

inline constexpr int kTransferRead = 0;
inline constexpr int kTransferWrite = 1;
inline constexpr int kTransferWindow = 2;

// The first string id of each kind's methods.
inline constexpr std::uint32_t kReadMethodStrings = 6120;
inline constexpr std::uint32_t kWriteMethodStrings = 6130;
inline constexpr std::uint32_t kWindowMethodStrings = 6140;

// A string of the transfers' own table (the methods, the import wizards'
// texts); empty when it has none of that id.
std::u16string TransferString(std::uint32_t id);

// The flag of a saved specification.
inline constexpr std::uint32_t kTransferSpecSaved = 0x40;

class TransferSpec {
 public:
  static TransferSpec* create() { return new TransferSpec; }
  void addRef() { ++references_; }
  void release() {
    if (--references_ == 0) delete this;
  }

  int kind = kTransferRead;
  int type = 0;
  Ref<IniSection> settings;
  std::string name;     // a method's title
  std::string display;  // a method's patterns
  std::uint32_t flags = 0;
  int number = -1;
  std::uint8_t marks = 0;  // bit 0: to be deleted
  std::string sourceName;
  // What a method's string holds besides title and patterns.
  std::string methodFlags;

  bool saved() const { return (flags & kTransferSpecSaved) != 0; }
  void markForDeletion(bool on) { marks = on ? (marks | 1) : (marks & ~1); }
  bool markedForDeletion() const { return (marks & 1) != 0; }

 private:
  TransferSpec() = default;
  ~TransferSpec() = default;
  int references_ = 1;
};

// The list section of a kind; the prefix of a kind's type ("---" for a
// type that has no saved specifications, null beyond the kind's types).
const char* TransferListSection(int kind);
const char* TransferPrefix(int kind, int type);
// The specification's own section ("%s%d"); empty without a number.
std::string TransferSpecSection(const TransferSpec& spec);
// The shown text of a saved specification: the source name (the value's
// parts before its last two commas) for a window specification, or for a
// file one when showFullName; else the patterns.
std::string SavedSpecDisplay(int kind, const std::string& value, const std::string& patterns,
                             bool showFullName);
// The [Transfer] "CustomShowFullName" switch of the ini file, read once
// and kept; tests forget the kept value to read it again.
bool CustomShowFullName();
void ForgetCustomShowFullName();

class TransferSpecList {
 public:
  explicit TransferSpecList(int kind) : kind_(kind) {}

  int kind() const { return kind_; }
  std::size_t size() const { return specs_.size(); }
  TransferSpec* at(std::size_t i) const { return specs_[i].get(); }

  // The kind's methods, once: 0, 34 for a string without a title, 255.
  [[nodiscard]] Status loadMethods();
  // The saved specifications read from the list's section and waited
  // for (the methods loaded first); those listed before are replaced.
  // The status text "Loading transfer information ..." shows meanwhile.
  [[nodiscard]] Status loadSaved(RFORMATFILE* connection);
  // The same request started and handed out in *pending (one reference):
  // its bytes reach *block, which must outlive it, and the caller gives
  // them to parseSaved once it completes.
  [[nodiscard]] Status startLoadSaved(RFORMATFILE* connection, RINISectionConv** pending,
                                      std::vector<std::uint8_t>* block);
  // The saved specifications of a list section's block; an item whose
  // value ends in no prefix of the kind is passed over, and a block whose
  // lengths run past its bytes lists none (34).
  [[nodiscard]] Status parseSaved(const std::uint8_t* bytes, std::size_t length);
  // The specification's own section read into its settings: 0, 34 for a
  // block whose lengths run past its bytes (nothing attached), or the
  // request's failure.
  [[nodiscard]] Status loadSettings(TransferSpec* spec, RFORMATFILE* connection);
  // The saved specifications not marked for deletion: their count, and
  // the one at a position among them (null past the end).
  int savedCount() const;
  TransferSpec* savedAt(int index) const;
  // Exactly that name, case counting.
  TransferSpec* findByName(const std::string& name) const;
  // A method by its title.
  TransferSpec* methodOfType(int type) const;
  // Each entry marked for deletion: its item and its section removed,
  // and the entry dropped from the list.
  [[nodiscard]] Status deleteMarked(RFORMATFILE* connection);
  // The spec's "Item%d" value.
  std::string getItem(TransferSpec* spec, int index) const;
  // Saves the transfer with these settings: a number asked for when
  // it has none (its type must have a prefix), an existing section
  // emptied first, the section sent, then the list's item. The first
  // failing request ends it with its status. A new specification joins
  // the list.
  [[nodiscard]] Status save(TransferSpec* spec, IniSection* settings, RFORMATFILE* connection);

 private:
  int kind_;
  bool methodsLoaded_ = false;
  std::vector<Ref<TransferSpec>> specs_;
};

}  // namespace norvane
