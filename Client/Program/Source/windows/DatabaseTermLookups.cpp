/*
 * Answers whether a term stands in a field's index in this or another database, leaving one record
 * out of account. termInIndex takes the session of the named database, opened on first use, and
 * runs a selection over its baseset unless the same question was answered before. Opening and
 * searching wait for their conversations to finish, so a call returns with its answer. Sessions,
 * failed ones included, are kept as long as the look-up object.
 */
#include "Client/Program/Source/windows/DatabaseTermLookups.h"

#include <new>
#include <utility>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::windows {
namespace {

using selection::BMCB;

constexpr std::string_view kOwnDatabase = ".";
constexpr std::string_view kDatabaseExtension = ".fil";

// Copies the blob into the vector passed as user, so that open can parse it after the request has
// returned.
int keepFormatFileBlob(void* user, const void* blob, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(blob);
  static_cast<std::vector<std::uint8_t>*>(user)->assign(bytes, bytes + length);
  return 0;
}

// Keeps the slash, so a file name can be added directly: /d/own.fil gives /d/, and a name without
// a slash gives an empty folder.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The null separators keep the parts apart, so field ab with term c and field a with term bc get
// different keys. The excluded record belongs to the key because it can change the answer.
std::string answerKey(std::string_view field, std::u16string_view term, std::int32_t excluded) {
  std::string key(field);
  key += '\0';
  key += Utf16ToUtf8(term);
  key += '\0';
  key += std::to_string(excluded);
  return key;
}

}  // namespace

// One database opened for look-ups, with its format file's fields, term
// rules and baseset; released in the reverse order.
struct DatabaseTermLookups::Session {
  std::string name;  // as the list gives it
  // The result of open, kept so that a database that failed to open is not tried again.
  Status status = kStatusOk;
  RFORMATFILE* formatFile = nullptr;
  formats::FormatFile* fields = nullptr;
  selection::LFCB* database = nullptr;
  TermRules* rules = nullptr;
  BMCB* baseset = nullptr;
  // Answers by answerKey; the database is not in the key, as each session has its own map.
  std::map<std::string, int> answers;

  // open can stop after any step, so members may still be null here.
  ~Session() {
    BMCB::release(baseset);
    if (rules != nullptr) rules->release();
    if (database != nullptr) database->release();
    if (fields != nullptr) formats::FormatFile::release(fields);
    if (formatFile != nullptr) formatFile->Release();
  }

  // Opens in order of need: the format file gives the conversation for the data file, and the
  // opened data file gives the character set for the term rules. On a failure the members made so
  // far are left to the destructor.
  Status open(const std::string& path) {
    std::string base = path;
    // A trailing .fil is dropped before .fmt is added: /d/books.fil and /d/books both lead to
    // /d/books.fmt. The data file itself is opened by the full path.
    if (base.size() > kDatabaseExtension.size() &&
        base.compare(base.size() - kDatabaseExtension.size(), kDatabaseExtension.size(),
                     kDatabaseExtension) == 0) {
      base.resize(base.size() - kDatabaseExtension.size());
    }
    std::vector<std::uint8_t> blob;
    Status result = OpenFormatFileSync(&formatFile, (base + ".fmt").c_str(), nullptr, 0, false,
                                       keepFormatFileBlob, &blob, nullptr);
    if (result != kStatusOk) return result;
    fields = formats::FormatFile::create();
    if (fields == nullptr) return kStatusOutOfMemory;
    result = formats::ReadFormatFileBlob(blob.data(), blob.size(), fields);
    if (result != kStatusOk) return result;
    ROpenDataFile* file = nullptr;
    result = ROpenDataFile::open(&file, path.c_str(), 0, formatFile->convId(), nullptr,
                                 DatabaseKey(), nullptr);
    if (result != kStatusOk) return result;
    database = new (std::nothrow) selection::LFCB();
    if (database == nullptr) {
      // No LFCB holds the file yet, so the destructor would not reach it.
      file->Release();
      return kStatusOutOfMemory;
    }
    database->conversation = file;
    // Paired with the release in the destructor.
    database->addRef();
    result = WaitForConversation(file, nullptr);
    if (result != kStatusOk) return result;
    // The format file's profile applies to the database once they are linked.
    const std::vector<std::uint8_t> link = wire::BuildFmtFileDatabaseLinkCommand(0, file->convId());
    if (formatFile->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0) == 0) {
      return kStatusNotQueued;
    }
    rules = CreateTermRules(static_cast<int>(file->characterSet()), false);
    if (rules == nullptr) return kStatusDamagedFormatFile;
    baseset = BMCB::create();
    if (baseset == nullptr) return kStatusOutOfMemory;
    auto* receiver = new selection::BitmapReceiver(baseset);
    RBITMAP* request = nullptr;
    result = RBITMAP::requestBaseset(&request, receiver, file);
    receiver->release();
    if (result == kStatusOk) result = WaitForConversation(request, nullptr);
    // Checked apart from the result, since a request may exist even when the wait for it failed.
    if (request != nullptr) request->Release();
    return result;
  }

  // Whether a record other than the excluded one holds the term in the
  // field's index; -1 when the search cannot be run.
  int find(int field, std::u16string_view term, std::int32_t excluded) {
    SearchSpec spec;
    spec.conditions[0].field = static_cast<std::int16_t>(field);
    selection::RulesOnlyFormat format(rules);
    const std::u16string text(term);
    // Text that does not parse as words counts as not found, not as a failure, and termInIndex
    // remembers that answer.
    if (SearchSpec::parseWordsText(&format, text.c_str(), &spec, false, false) != kParseOk) {
      return 0;
    }
    // The selection gets a copy of the baseset as its pool, so the session's own stays whole for
    // later searches.
    BMCB* pool = BMCB::duplicate(baseset);
    BMCB* found = BMCB::create();
    IRConv* request = nullptr;
    Status result =
        pool != nullptr && found != nullptr
            ? selection::RunSelection(&request, selection::kSelectRecords, &spec, nullptr, database,
                                      nullptr, &format, pool, found, nullptr, nullptr, nullptr)
            : kStatusOutOfMemory;
    if (result == kStatusOk && request != nullptr) result = WaitForConversation(request, nullptr);
    if (request != nullptr) request->Release();
    // Nothing to do: every record of the pool matches.
    const BMCB* matched = result == kStatusNothingToDo ? pool : found;
    int answer = succeeded(result) ? 0 : -1;
    if (answer == 0) {
      // The walk begins at kNoRecord and stops at the first record that is not the excluded one.
      // With record 7 excluded, a match on 7 alone gives 0, and matches on 7 and 9 give 1.
      for (std::uint32_t record = BMCB::kNoRecord;
           BMCB::nextInMask(matched, matched, &record) == kStatusOk;) {
        if (static_cast<std::int32_t>(record) != excluded) {
          answer = 1;
          break;
        }
      }
    }
    // Released only now, because matched points at one of the two.
    BMCB::release(pool);
    BMCB::release(found);
    return answer;
  }
};

DatabaseTermLookups::DatabaseTermLookups(std::string ownDatabase) : own_(std::move(ownDatabase)) {}

DatabaseTermLookups::~DatabaseTermLookups() = default;

// The name "." gives the own database as it stands. A relative name is taken from the own
// database's folder: with /d/own.fil, other.fil becomes /d/other.fil before it is made canonical.
// An empty result means no usable name, which session turns into kStatusFileNotFound.
std::string DatabaseTermLookups::resolve(std::string_view database) const {
  if (database == kOwnDatabase) return own_;
  std::string name(database);
  if (name.empty()) return name;
  if (!IsServerName(name.c_str()) && name[0] != '/') name = folderOf(own_) + name;
  std::string canonical;
  if (FAILED(CanonicalDatabaseName(name.c_str(), &canonical))) return std::string();
  return canonical;
}

// Sessions are matched by the name as given, not by the resolved path, so two spellings of one
// database open two sessions. The pointer stays valid as the list grows, since the list holds
// unique_ptrs.
DatabaseTermLookups::Session* DatabaseTermLookups::session(std::string_view database) {
  for (const std::unique_ptr<Session>& open : sessions_) {
    if (open->name == database) return open.get();
  }
  auto made = std::make_unique<Session>();
  made->name = std::string(database);
  const std::string path = resolve(database);
  made->status = path.empty() ? kStatusFileNotFound : made->open(path);
  sessions_.push_back(std::move(made));
  return sessions_.back().get();
}

int DatabaseTermLookups::termInIndex(std::string_view database, std::string_view field,
                                     std::u16string_view term, std::int32_t excludedRecord) {
  Session* open = session(database);
  if (open->status != kStatusOk) return kUnavailable;
  const std::string key = answerKey(field, term, excludedRecord);
  const auto known = open->answers.find(key);
  if (known != open->answers.end()) return known->second;
  const std::uint16_t number = open->fields->findField(field, false);
  if (number == formats::kNoSuchFieldNumber) return kUnavailable;
  const int found = open->find(number, term, excludedRecord);
  const int answer = found < 0 ? kUnavailable : found > 0 ? kFound : kNotFound;
  // Only a completed search is remembered; one that could not be run is tried again at the next
  // call.
  if (found >= 0) open->answers.emplace(key, answer);
  return answer;
}

bool DatabaseTermLookups::answered(std::string_view) { return true; }

}  // namespace norvane::windows
