/*
 * Turns values into index keys and asks the engine which of them one field's index holds. A value
 * passes through keyOf into the queue; check sends the queue and waits, and during that wait the
 * conversation hands the answers to storeAnswers, which writes them into the cache that test
 * reads. Queue and cache use the same keys, so spellings that make one key share one answer. open
 * has to succeed before check, and the term rules that make the keys come from the opened
 * database.
 */
#include "Client/Program/Source/frame/validation/ValidationSource.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {
namespace {

ValidationSource* g_validationSources = nullptr;

// The cache's data: the generation and the request value of the answer.
constexpr std::uint32_t kCacheDataWidth = 8;
// Code-page kinds of 8-bit values.
constexpr int kKindUtf8 = 0;
constexpr int kKindSingleByte = 3;
// Key bytes below this are the rules' marks, not characters.
constexpr std::uint8_t kLowestKeyByte = 16;

// The status of a finished wait as the validator sees it.
HRESULT WaitResultOf(IRConv* conversation, Status waited) {
  if (waited == kStatusOk) return S_OK;
  if (waited == kStatusCancelled) return kHresultCancelled;
  // A failed conversation's code comes from the server and needs the server's mapping; other
  // statuses take the general one.
  if (StatusState(conversation->status()) == kStateFailed) return ServerErrorToHResult(waited);
  return ErrorToHResult(waited);
}

}  // namespace

ValidationSource::ValidationSource(ValidationDatabase* database, std::string fieldName,
                                   std::uint32_t key)
    : database_(database), fieldName_(std::move(fieldName)), key_(key) {
  next_ = g_validationSources;
  g_validationSources = this;
}

ValidationSource::~ValidationSource() {
  // link addresses the pointer that leads to the current source, so the head and later entries are
  // unlinked in the same way.
  for (ValidationSource** link = &g_validationSources; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  if (conversation_ != nullptr) {
    // The conversation was started with this source as the receiver of its answers. It is detached
    // before its use is given back, so that it cannot call a source that is gone.
    conversation_->detach();
    conversation_->Release();
  }
  selection::IDESC::release(cache_);
  database_->release();
}

ValidationSource* ValidationSource::find(const char* specification, const char* basePath,
                                         std::uint32_t key) {
  const std::string text = specification != nullptr ? specification : "";
  // The first blank splits the text: "Colour ./lookup" gives "Colour" and "./lookup". "Colour" and
  // "Colour   " both end with the database name ".", while " /data/a" has an empty field name,
  // which open later refuses.
  const std::size_t blank = text.find(' ');
  const std::string fieldName = text.substr(0, blank);
  std::string databaseName = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  if (databaseName.find_first_not_of(' ') == std::string::npos) databaseName = ".";
  // The database is taken before the search, because sources are compared by its pointer:
  // different spellings of one path lead to the same object.
  ValidationDatabase* database = ValidationDatabase::find(databaseName.c_str(), basePath);
  if (database == nullptr) return nullptr;
  for (ValidationSource* s = g_validationSources; s != nullptr; s = s->next_) {
    if (s->database_ == database && s->key_ == key &&
        strcasecmp(s->fieldName_.c_str(), fieldName.c_str()) == 0) {
      // The existing source holds its own use of the database, so the one just taken goes back.
      database->release();
      s->addRef();
      return s;
    }
  }
  // The new source keeps the use find gave.
  return new ValidationSource(database, fieldName, key);
}

ValidationSource* ValidationSource::first() { return g_validationSources; }

void ValidationSource::release() {
  if (--useCount_ == 0) delete this;
}

bool ValidationSource::ensureCache() {
  // Made on first need, by open or by queue. Without a client local data file there is no cache,
  // and both callers fail.
  if (cache_ != nullptr) return true;
  LLFCB* file = selection::ClientLocalDataFile();
  if (file == nullptr) return false;
  cache_ = selection::IDESC::createTemporary(file);
  if (cache_ == nullptr) return false;
  cache_->setWidths(0, kCacheDataWidth);
  return true;
}

HRESULT ValidationSource::open() {
  if (openStatus_ != kValidationNotOpened) return openStatus_;
  HRESULT status = ensureCache() ? S_OK : E_OUTOFMEMORY;
  if (status == S_OK) status = database_->open();
  if (status == S_OK && fieldNumber_ == -1) {
    status = database_->findField(fieldName_.c_str(), &fieldNumber_);
  }
  if (status == S_OK) {
    // The status returned here tells only whether the opening could be started; the engine's
    // answer is the result of the wait below.
    const Status started =
        ValidationConv::start(&conversation_, database_->dataFile(), database_->formatFile(),
                              static_cast<std::uint16_t>(fieldNumber_), this);
    if (started != kStatusOk) {
      status = ErrorToHResult(started);
    } else {
      ProgressDisplay* progress = ApplicationProgress();
      if (progress != nullptr) progress->setTextFormat(kStringOpeningValidationData);
      status = WaitResultOf(conversation_, WaitForConversation(conversation_, progress));
    }
  }
  openStatus_ = status;
  return status;
}

HRESULT ValidationSource::check(std::uint32_t requestValue) {
  // Not opened is the status 1, which FAILED would not recognise, so it is turned into a real
  // failure. A failed open is returned as it was kept.
  if (openStatus_ != S_OK) return openStatus_ == kValidationNotOpened ? E_UNEXPECTED : openStatus_;
  if (pendingCount_ == 0) return S_OK;
  // Kept for storeAnswers, which runs during the wait and stores it with each answer.
  requestValue_ = requestValue;
  const Status sent = conversation_->sendTerms(
      requestValue, pendingCount_, reinterpret_cast<const std::uint8_t*>(pendingTerms_.data()),
      pendingTerms_.size());
  // The queue is not touched on failure, here or after the wait, so the same keys go out with the
  // next check.
  if (sent != kStatusOk) return ErrorToHResult(sent);
  ProgressDisplay* progress = ApplicationProgress();
  if (progress != nullptr) progress->setTextFormat(kStringValidatingTerms);
  return WaitResultOf(conversation_, WaitForConversation(conversation_, progress));
}

void ValidationSource::reset(bool alsoCache) {
  pendingTerms_.clear();
  pendingCount_ = 0;
  if (alsoCache && cache_ != nullptr) (void)selection::IDESC::freeTree(cache_);
}

bool ValidationSource::keyOfCodePoints(const char32_t* characters, std::size_t count,
                                       std::string* key) const {
  TermRules* rules = database_->termRules();
  if (rules == nullptr) return false;
  key->clear();
  // Numbers get one key for each value rather than each spelling: "12" and "012" make the same
  // key.
  if (rules->isNumberTerm(characters, count, false) != 0) {
    std::uint8_t number[kMaxTermKeyBytes + 1];
    const std::size_t length =
        NormaliseNumber(number, sizeof number, characters, count, false, kNumberKeyPlain);
    key->assign(reinterpret_cast<const char*>(number), length);
    return true;
  }
  const std::uint8_t* bytes = nullptr;
  const int length = rules->makeKey(&bytes, characters, count, false);
  // With the marks dropped no NUL can remain in a word's key, which lets queue end each key by
  // one. A key of marks alone becomes empty and still counts as made.
  for (int i = 0; i < length; ++i)
    if (bytes[i] >= kLowestKeyByte) key->push_back(static_cast<char>(bytes[i]));
  return true;
}

bool ValidationSource::keyOf(bool unicodeStored, const char* text, std::string* key) const {
  // Null is treated as the empty value, not refused.
  if (text == nullptr) text = "";
  std::size_t length = std::strlen(text);
  const char32_t* characters = nullptr;
  const std::size_t count =
      BytesToCodePoints(&characters, reinterpret_cast<const std::uint8_t*>(text), &length,
                        unicodeStored ? kKindUtf8 : kKindSingleByte);
  // Failure is told by the null buffer, not by a count of 0.
  if (characters == nullptr) return false;
  // The conversion's buffer is reused by the rules: copy it first.
  const std::u32string copy(characters, count);
  return keyOfCodePoints(copy.data(), copy.size(), key);
}

bool ValidationSource::keyOfWide(const char16_t* text, std::string* key) const {
  std::size_t units = 0;
  if (text != nullptr)
    while (text[units] != 0) ++units;
  const char32_t* characters = nullptr;
  const std::size_t count = Utf16ToUtf32(&characters, text != nullptr ? text : u"", &units);
  if (characters == nullptr) return false;
  // Copied for the same reason as in keyOf: making the key may reuse the buffer.
  const std::u32string copy(characters, count);
  return keyOfCodePoints(copy.data(), copy.size(), key);
}

bool ValidationSource::cached(const std::string& key, std::uint32_t* generation,
                              std::uint32_t* requestValue) {
  if (cache_ == nullptr) return false;
  const std::uint8_t* data = nullptr;
  uint32_t width = 0;
  const Status found = selection::IDESC::seek(
      cache_, reinterpret_cast<const std::uint8_t*>(key.data()),
      static_cast<std::uint32_t>(key.size()), CompareBytes, nullptr, nullptr, &data, &width);
  // Both values are read from the data below, so an entry narrower than 8 bytes counts as a miss.
  if (found != kStatusOk || data == nullptr || width < kCacheDataWidth) return false;
  *generation = getLe32(data);
  *requestValue = getLe32(data + 4);
  return true;
}

bool ValidationSource::storeCached(const std::string& key, std::uint32_t generation,
                                   std::uint32_t requestValue) {
  if (cache_ == nullptr) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  const auto length = static_cast<std::uint32_t>(key.size());
  // An entry is replaced by deleting and inserting it. update works at the place where the last
  // seek stopped, so the delete needs this seek and the insert needs another one after the delete.
  Status st = selection::IDESC::seek(cache_, bytes, length, CompareBytes, nullptr, nullptr, nullptr,
                                     nullptr);
  if (st == kStatusOk) {
    st = selection::IDESC::update(cache_, nullptr, 0, nullptr, kUpdateDelete);
    if (st == kStatusOk) {
      st = selection::IDESC::seek(cache_, bytes, length, CompareBytes, nullptr, nullptr, nullptr,
                                  nullptr);
    }
  }
  // Absent is the wanted result here: the key is not in the tree and the seek stands where it
  // belongs. Any other status, a failed delete included, ends without an insert.
  if (st != kStatusAbsent) return false;
  std::uint8_t data[kCacheDataWidth];
  putLe32(data, generation);
  putLe32(data + 4, requestValue);
  return selection::IDESC::update(cache_, bytes, length, data, kUpdateInsertAfter) == kStatusOk;
}

// An entry {invalidGeneration_, 0} marks a key as queued but not answered. At first "red" is
// entered as {0, 0} and appended; a second "red" finds that entry and is not appended. After
// check(7) a found key holds {1, 7} and is skipped unless `always` is set or validGeneration_ has
// moved on; a key not found holds {0, 7} and is queued again.
int ValidationSource::queue(const std::string& key, bool always) {
  std::uint32_t generation = 0;
  std::uint32_t requestValue = 0;
  if (!cached(key, &generation, &requestValue)) {
    // The mark is stored before the key is appended, so a failure leaves the queue as it was.
    if (!ensureCache() || !storeCached(key, invalidGeneration_, 0)) return 0;
  } else if ((generation == invalidGeneration_ && requestValue == 0) ||
             (generation == validGeneration_ && !always)) {
    // Queued already, or answered found and still in force.
    return 1;
  }
  pendingTerms_.append(key);
  pendingTerms_.push_back('\0');
  ++pendingCount_;
  return 1;
}

int ValidationSource::addValue(bool unicodeStored, const char* text, bool always) {
  std::string key;
  if (!keyOf(unicodeStored, text, &key)) return 0;
  return queue(key, always);
}

int ValidationSource::testKey(bool made, const std::string& key) {
  if (!made || FAILED(openStatus_)) return 0;
  std::uint32_t generation = 0;
  std::uint32_t requestValue = 0;
  // The lowest bit alone separates the two answers: valid generations are 1, 3, 5 and invalid ones
  // 0, 2, 4.
  return cached(key, &generation, &requestValue) && (generation & 1) != 0 ? 1 : 0;
}

int ValidationSource::test(bool unicodeStored, const char* text) {
  std::string key;
  const bool made = keyOf(unicodeStored, text, &key);
  return testKey(made, key);
}

int ValidationSource::testWide(const char16_t* text) {
  std::string key;
  const bool made = keyOfWide(text, &key);
  return testKey(made, key);
}

void ValidationSource::storeAnswers(const ValidationAnswerBits& answers) {
  // Answers are matched to keys by position, so the smaller count bounds the walk if the two
  // differ.
  const std::uint32_t count = answers.count < pendingCount_ ? answers.count : pendingCount_;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count && at < pendingTerms_.size(); ++i) {
    const std::string key(pendingTerms_.c_str() + at);
    // Moves past the key and its NUL before anything can skip the key, so answer i stays in step
    // with key i.
    at += key.size() + 1;
    std::uint32_t generation = 0;
    std::uint32_t requestValue = 0;
    if (!cached(key, &generation, &requestValue)) continue;
    (void)storeCached(key, answers.present(i) ? validGeneration_ : invalidGeneration_,
                      requestValue_);
  }
  // The answered keys leave the queue; the cache that now holds their answers stays.
  reset(false);
}

void ValidationSource::flushAnswers(std::uint32_t flags) {
  // Stored entries are not rewritten. With validGeneration_ going from 1 to 3, an entry {1, 7} no
  // longer equals it, so queue asks for that key again. The step of 2 keeps each generation's
  // parity.
  if ((flags & wire::kFlushPresentAnswers) != 0) validGeneration_ += 2;
  if ((flags & wire::kFlushAbsentAnswers) != 0) invalidGeneration_ += 2;
}

}  // namespace norvane
