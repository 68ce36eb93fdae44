/*
 * Builds a list of transfer choices from two sources: fixed methods out of string resources and
 * saved specifications out of the database's named sections. Both sit in specs_, told apart by the
 * saved flag. Loading runs loadMethods, the section request, then parseSaved, which needs the
 * methods for the patterns it shows; loadSettings fetches one specification's settings separately.
 * save writes a specification's own section before its item in the list section, and deleteMarked
 * removes them in the opposite order, so that a failure between the two steps does not leave a new
 * item without its section.
 */
#include "Client/Program/Source/transfer/TransferSpec.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/ResourceData.h"
#include "Platform/core/Utf16Text.h"

extern "C" const unsigned char norvane_resources_client_transfer_begin[];
extern "C" const unsigned char norvane_resources_client_transfer_end[];

namespace norvane {
namespace {

constexpr const char* kListSections[] = {"ReadCustom", "WriteCustom", "WindowCustom"};
// The index is the type, which is also the method string's distance from its kind's first id: 6122
// is read type 2 and saves under CDR. Tables and strings have to keep the same order.
constexpr const char* kReadPrefixes[] = {"---", "---", "CDR", "DBR"};
constexpr const char* kWritePrefixes[] = {"INW", "EXW", "CDW", "FOW", "XMW"};
constexpr const char* kWindowPrefixes[] = {"RFC"};
constexpr const char* kNoSavedSpecs = "---";
constexpr std::size_t kPrefixLength = 3;
// A kind's methods stop at the first id past these.
constexpr std::uint32_t kMostMethods = 10;

std::u16string MethodString(std::uint32_t id) {
  static const ResourceData& strings = EmbeddedResources(norvane_resources_client_transfer_begin,
                                                         norvane_resources_client_transfer_end);
  std::u16string text;
  if (strings.string(id, &text) != kPlatformOk) text.clear();
  return text;
}

std::uint32_t FirstMethodString(int kind) {
  return kind == kTransferRead    ? kReadMethodStrings
         : kind == kTransferWrite ? kWriteMethodStrings
                                  : kWindowMethodStrings;
}

int CollectText(void* user, const void* data, std::size_t length) {
  static_cast<std::string*>(user)->assign(static_cast<const char*>(data), length);
  return 0;
}

int CollectBytes(void* user, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  static_cast<std::vector<std::uint8_t>*>(user)->assign(bytes, bytes + length);
  return 0;
}

constexpr const char* kLoadingText = "Loading transfer information ...";

// A section read and waited for, the application's progress display
// (when there is one) saying so meanwhile.
Status ReadSectionShowing(RFORMATFILE* connection, const char* section,
                          std::vector<std::uint8_t>* block) {
  ProgressDisplay* progress = ApplicationProgress();
  if (progress != nullptr) {
    progress->setText(kLoadingText);
    progress->setDone(0);
  }
  // The null last argument makes the call wait; startLoadSaved passes a pointer there to get the
  // request back instead.
  const Status read = RequestIniSectionSync(connection, section, CollectBytes, block, nullptr);
  if (progress != nullptr) (void)progress->show(0);
  return read;
}

// The type whose prefix ends the value, or -1.
int TypeOfValue(int kind, const std::string& value, int* number) {
  const std::size_t comma = value.rfind(',');
  // At least a whole prefix has to follow the last comma. For a read value ending in ",CDR3" the
  // section is CDR3, the type 2 and the number 3.
  if (comma == std::string::npos || value.size() - comma - 1 < kPrefixLength) return -1;
  const std::string section = value.substr(comma + 1);
  for (int type = 0; const char* prefix = TransferPrefix(kind, type); ++type) {
    // Without this a read value ending in "---" would count as a saved specification of type 0.
    if (std::string(prefix) == kNoSavedSpecs) continue;
    if (strncasecmp(section.c_str(), prefix, kPrefixLength) == 0) {
      *number = std::atoi(section.c_str() + kPrefixLength);
      return type;
    }
  }
  return -1;
}

}  // namespace

std::u16string TransferString(std::uint32_t id) { return MethodString(id); }

const char* TransferListSection(int kind) {
  return kind >= kTransferRead && kind <= kTransferWindow ? kListSections[kind] : nullptr;
}

const char* TransferPrefix(int kind, int type) {
  if (type < 0) return nullptr;
  const auto t = static_cast<std::size_t>(type);
  switch (kind) {
    case kTransferRead:
      return t < std::size(kReadPrefixes) ? kReadPrefixes[t] : nullptr;
    case kTransferWrite:
      return t < std::size(kWritePrefixes) ? kWritePrefixes[t] : nullptr;
    case kTransferWindow:
      return t < std::size(kWindowPrefixes) ? kWindowPrefixes[t] : nullptr;
    default:
      return nullptr;
  }
}

std::string TransferSpecSection(const TransferSpec& spec) {
  const char* prefix = TransferPrefix(spec.kind, spec.type);
  // A number of -1 means none has been given out yet; the empty result keeps loadSettings from
  // asking for a section.
  if (prefix == nullptr || spec.number < 0) return std::string();
  return prefix + std::to_string(spec.number);
}

std::string SavedSpecDisplay(int kind, const std::string& value, const std::string& patterns,
                             bool showFullName) {
  if (kind != kTransferWindow && !showFullName) return patterns;
  // The source name may itself hold commas: the method title and the
  // section are the last two parts.
  std::size_t cut = value.rfind(',');
  // "/data/rows, first.csv,Title,CDR3" is cut before Title, which leaves the source name with its
  // own comma. At cut 0 the second search is left out, because cut - 1 would wrap round and search
  // from the end again. A value whose single comma stands further on comes back whole.
  if (cut != std::string::npos && cut > 0) cut = value.rfind(',', cut - 1);
  return cut != std::string::npos ? value.substr(0, cut) : value;
}

namespace {
// -1 until read.
int gCustomShowFullName = -1;
}  // namespace

bool CustomShowFullName() {
  if (gCustomShowFullName < 0) {
    // Any nonzero setting is stored as 1, so that a negative one cannot pass for the -1 of a value
    // not yet read.
    gCustomShowFullName =
        ReadIniInt("Transfer", "CustomShowFullName", 0, GetPrivateIniPath()) != 0 ? 1 : 0;
  }
  return gCustomShowFullName != 0;
}

void ForgetCustomShowFullName() { gCustomShowFullName = -1; }

Status TransferSpecList::loadMethods() {
  if (methodsLoaded_) return kStatusOk;
  const std::uint32_t first = FirstMethodString(kind_);
  for (std::uint32_t id = first; id < first + kMostMethods; ++id) {
    const std::string text = Utf16ToUtf8(MethodString(id));
    // The number of methods is not stored: the first string that is empty or starts with a blank
    // ends them.
    if (text.empty() || text[0] == ' ') break;
    // "title=patterns,reserved,flags,help"
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) return kStatusDamagedFormat;
    // "Text=*.txt,0,ab,Help" has its '=' at 4 and commas at 10, 12 and 15, which gives the name
    // Text, the patterns *.txt and the flags ab; the 0 and the help are not kept. A search that
    // finds no comma yields the text's size, so a string with patterns alone gets empty flags.
    const std::size_t patternsEnd = std::min(text.find(',', equals), text.size());
    const std::size_t reservedEnd = std::min(text.find(',', patternsEnd + 1), text.size());
    const std::size_t flagsEnd = reservedEnd < text.size()
                                     ? std::min(text.find(',', reservedEnd + 1), text.size())
                                     : text.size();
    TransferSpec* method = TransferSpec::create();
    if (method == nullptr) return kStatusOutOfMemory;
    method->kind = kind_;
    method->type = static_cast<int>(id - first);
    method->name = text.substr(0, equals);
    method->display = text.substr(equals + 1, patternsEnd - equals - 1);
    if (reservedEnd < text.size()) {
      method->methodFlags = text.substr(reservedEnd + 1, flagsEnd - reservedEnd - 1);
    }
    // create hands the object out with its count at 1; adopt takes over that reference.
    specs_.push_back(Ref<TransferSpec>::adopt(method));
  }
  methodsLoaded_ = true;
  return kStatusOk;
}

// Goes by type, not title. Saved specifications carry their method's type too and are passed over;
// the callers here turn null into an empty title or empty patterns.
TransferSpec* TransferSpecList::methodOfType(int type) const {
  for (const Ref<TransferSpec>& spec : specs_) {
    if (!spec->saved() && spec->type == type) return spec.get();
  }
  return nullptr;
}

Status TransferSpecList::loadSaved(RFORMATFILE* connection) {
  const Status methods = loadMethods();
  if (methods != kStatusOk) return methods;
  std::vector<std::uint8_t> block;
  const Status read = ReadSectionShowing(connection, TransferListSection(kind_), &block);
  if (read != kStatusOk) return read;
  // Reached only after a good read, so a failed request leaves the specifications listed before in
  // place.
  return parseSaved(block.data(), block.size());
}

Status TransferSpecList::startLoadSaved(RFORMATFILE* connection, RINISectionConv** pending,
                                        std::vector<std::uint8_t>* block) {
  const Status methods = loadMethods();
  if (methods != kStatusOk) return methods;
  return RequestIniSectionSync(connection, TransferListSection(kind_), CollectBytes, block,
                               pending);
}

Status TransferSpecList::parseSaved(const std::uint8_t* bytes, std::size_t length) {
  // Drops the list's references before the block is decoded: a damaged block leaves only the
  // methods listed, and a pointer got from savedAt or findByName lasts only while someone holds a
  // Ref to it.
  std::erase_if(specs_, [](const Ref<TransferSpec>& spec) { return spec->saved(); });
  const std::optional<std::vector<wire::SettingsItem>> items =
      length == 0 ? std::vector<wire::SettingsItem>() : wire::DecodeSettingsItems(bytes, length);
  if (!items) return kStatusDamagedFormat;
  const bool fullName = CustomShowFullName();
  for (const wire::SettingsItem& item : *items) {
    const std::string value(item.value.begin(), item.value.end());
    int number = -1;
    const int type = TypeOfValue(kind_, value, &number);
    if (item.key.empty() || type < 0) continue;
    TransferSpec* spec = TransferSpec::create();
    if (spec == nullptr) return kStatusOutOfMemory;
    spec->kind = kind_;
    spec->type = type;
    spec->flags = kTransferSpecSaved;
    spec->name = item.key;
    spec->number = number;
    // The full source name whatever the switch says, because save writes it back into the list
    // item.
    const std::string display = SavedSpecDisplay(kind_, value, "", true);
    spec->sourceName = display;
    const TransferSpec* method = methodOfType(type);
    spec->display =
        SavedSpecDisplay(kind_, value, method != nullptr ? method->display : "", fullName);
    specs_.push_back(Ref<TransferSpec>::adopt(spec));
  }
  return kStatusOk;
}

Status TransferSpecList::loadSettings(TransferSpec* spec, RFORMATFILE* connection) {
  const std::string section = TransferSpecSection(*spec);
  if (section.empty()) return kStatusNoServer;
  std::vector<std::uint8_t> block;
  const Status read = ReadSectionShowing(connection, section.c_str(), &block);
  if (read != kStatusOk) return read;
  Ref<IniSection> settings = Ref<IniSection>::adopt(IniSection::create());
  if (!settings) return kStatusOutOfMemory;
  const Status taken = settings->setData(block.data(), block.size());
  if (taken != kStatusOk) return taken;
  // Replaced only after the block was accepted, so a failure keeps the settings the specification
  // had.
  spec->settings = std::move(settings);
  return kStatusOk;
}

int TransferSpecList::savedCount() const {
  int n = 0;
  for (const Ref<TransferSpec>& spec : specs_) {
    if (spec->saved() && !spec->markedForDeletion()) ++n;
  }
  return n;
}

TransferSpec* TransferSpecList::savedAt(int index) const {
  for (const Ref<TransferSpec>& spec : specs_) {
    if (!spec->saved() || spec->markedForDeletion()) continue;
    // Counts down over the same entries that savedCount counts, so positions 0 to savedCount() - 1
    // are found. With A, B marked and C, position 1 is C.
    if (index-- == 0) return spec.get();
  }
  return nullptr;
}

// Also finds an entry marked for deletion, unlike savedAt, but no method, even one whose title is
// the same.
TransferSpec* TransferSpecList::findByName(const std::string& name) const {
  for (const Ref<TransferSpec>& spec : specs_) {
    if (spec->saved() && spec->name == name) return spec.get();
  }
  return nullptr;
}

std::string TransferSpecList::getItem(TransferSpec* spec, int index) const {
  if (spec == nullptr || !spec->settings) return std::string();
  return spec->settings->getString("Item" + std::to_string(index));
}

Status TransferSpecList::deleteMarked(RFORMATFILE* connection) {
  if (connection == nullptr) return kStatusNoServer;
  for (const Ref<TransferSpec>& spec : specs_) {
    if (!spec->saved() || !spec->markedForDeletion()) continue;
    Status sent = connection->sendIniItem(TransferListSection(kind_), spec->name.c_str(), nullptr);
    const std::string section = TransferSpecSection(*spec);
    if (sent == kStatusOk && !section.empty()) {
      sent = connection->sendIniItem(section.c_str(), nullptr, nullptr);
    }
    // Leaves before anything is dropped from the list, so the marked entries all stay marked and a
    // later call sends their removals again.
    if (sent != kStatusOk) return sent;
  }
  std::erase_if(specs_, [](const Ref<TransferSpec>& spec) {
    return spec->saved() && spec->markedForDeletion();
  });
  return kStatusOk;
}

Status TransferSpecList::save(TransferSpec* spec, IniSection* settings, RFORMATFILE* connection) {
  if (spec == nullptr || settings == nullptr || spec->name.empty()) return kStatusOk;
  if (connection == nullptr) return kStatusNoServer;
  const char* prefix = TransferPrefix(kind_, spec->type);
  if (prefix == nullptr || std::string(prefix) == kNoSavedSpecs) return kStatusFailed;
  // Has to come before TransferSpecSection, which takes the prefix from the specification's own
  // kind.
  spec->kind = kind_;
  spec->flags |= kTransferSpecSaved;
  const bool existing = spec->number >= 0;
  if (!existing) {
    std::string fresh;
    // Packs the first two letters with the first in the low byte: CDR gives 0x4443, and the R goes
    // separately.
    const auto position = static_cast<std::uint16_t>(static_cast<std::uint8_t>(prefix[0]) |
                                                     static_cast<std::uint8_t>(prefix[1]) << 8);
    const Status named = GetNextIniNameSync(
        connection, position, static_cast<std::uint8_t>(prefix[2]), CollectText, &fresh);
    if (named != kStatusOk) return named;
    if (fresh.size() <= kPrefixLength) return kStatusFailed;
    // CDR3 gives 3. The number stays even if a later request fails, so saving again takes the
    // existing path and empties that section first.
    spec->number = std::atoi(fresh.c_str() + kPrefixLength);
  }
  const std::string section = TransferSpecSection(*spec);
  if (existing) {
    // Without this, items that the new settings lack could stay in the section.
    const Status emptied = connection->sendIniItem(section.c_str(), nullptr, nullptr);
    if (emptied != kStatusOk) return emptied;
  }
  const Status sent = settings->send(connection, section.c_str());
  if (sent != kStatusOk) return sent;
  const TransferSpec* method = methodOfType(spec->type);
  // SavedSpecDisplay and TypeOfValue take this apart from the right, so both commas are written
  // even when no method title is found.
  const std::string value =
      spec->sourceName + "," + (method != nullptr ? method->name : "") + "," + section;
  const Status listed =
      connection->sendIniItem(TransferListSection(kind_), spec->name.c_str(), value.c_str());
  if (listed != kStatusOk) return listed;
  spec->settings = Ref<IniSection>(settings);
  // Compares objects, not names, so saving a listed specification again does not list it twice.
  const bool held = std::any_of(specs_.begin(), specs_.end(),
                                [&](const Ref<TransferSpec>& s) { return s.get() == spec; });
  if (!held) specs_.push_back(Ref<TransferSpec>(spec));
  return kStatusOk;
}

}  // namespace norvane
