/*
 * Keeps one shared, counted object for each validation database name and opens the database behind
 * it at most once. find resolves a name and looks it up in a global linked list, making a new
 * unopened entry when there is none. open runs a windowless command and takes its own references
 * to the format file, data and term rules; after that findField and the accessors have something
 * to answer from. The last release deletes the object, which takes itself off the list.
 */
#include "Client/Program/Source/frame/validation/ValidationDatabase.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "Client/Program/Source/frame/WindowlessOpenCommand.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane {
namespace {

// The list holds no use of its entries; an object stays on it only while somebody else holds it.
ValidationDatabase* g_validationDatabases = nullptr;

// A defined field that is indexed: bit 0x80 set, 0x08 and 0x10 clear.
constexpr std::uint16_t kIndexedFieldMask = 0x98;
constexpr std::uint16_t kIndexedField = 0x80;

}  // namespace

ValidationDatabase::ValidationDatabase(std::string name) : name_(std::move(name)) {
  next_ = g_validationDatabases;
  g_validationDatabases = this;
}

ValidationDatabase::~ValidationDatabase() {
  // Walks the links rather than the objects, so removing the head needs no special case.
  for (ValidationDatabase** link = &g_validationDatabases; *link != nullptr;
       link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  if (rules_ != nullptr) rules_->release();
  selection::LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
}

// A "." means the base file itself, and "./" a file beside it: "./x" with base "/data/main" gives
// "/data/x". Other names with a leading dot, "../x" among them, give no result, nor does "./" when
// the base has no folder part. A null name counts as empty.
std::optional<std::string> ValidationDatabase::resolveName(const char* name, const char* basePath) {
  const std::string text = name != nullptr ? name : "";
  const std::string base = basePath != nullptr ? basePath : "";
  if (text == ".") return base;
  if (text.size() >= 2 && text[0] == '.' && (text[1] == '/' || text[1] == '\\')) {
    const std::size_t last = base.find_last_of("/\\");
    if (last == std::string::npos) return std::nullopt;
    return base.substr(0, last) + text.substr(1);
  }
  if (!text.empty() && text[0] == '.') return std::nullopt;
  return text;
}

// Names are compared exactly, so two spellings of one path make two entries. A found entry gains a
// use, to be given back with release; an unresolved or empty name gives null.
ValidationDatabase* ValidationDatabase::find(const char* name, const char* basePath) {
  const std::optional<std::string> resolved = resolveName(name, basePath);
  if (!resolved || resolved->empty()) return nullptr;
  for (ValidationDatabase* d = g_validationDatabases; d != nullptr; d = d->next_) {
    if (d->name_ == *resolved) {
      d->addRef();
      return d;
    }
  }
  return new ValidationDatabase(*resolved);
}

// For walking the list; adds no use.
ValidationDatabase* ValidationDatabase::first() { return g_validationDatabases; }

void ValidationDatabase::release() {
  if (--useCount_ == 0) delete this;
}

HRESULT ValidationDatabase::open() {
  // Failures and cancels are remembered as well, so a later call returns the same status without
  // trying again.
  if (openStatus_ != kValidationNotOpened) return openStatus_;
  auto* command = new WindowlessOpenCommand();
  if (command == nullptr) {
    openStatus_ = E_OUTOFMEMORY;
    return openStatus_;
  }
  command->setFileName(name_.c_str());
  HRESULT status = command->prerun();
  if (SUCCEEDED(status)) {
    status = command->run();
    if (status == COMMAND_PENDING) {
      // The command goes on in the background, so a modal loop runs it to its end here and the
      // caller still gets a final status.
      ProgressDisplay* progress = ApplicationProgress();
      if (progress != nullptr) progress->setTextFormat(kStringOpeningValidationData);
      ModalCommandLoop loop(command, progress, 0);
      status = loop.run();
      // A cancel the command did not finish ends the open all the same.
      if (status == COMMAND_PENDING) status = kHresultCancelled;
    }
  }
  // Must come before the command is released, since both pointers are obtained from it and
  // takeOpened adds the references that keep them.
  if (status == S_OK) status = takeOpened(command->formatFile(), command->database());
  command->Release();
  openStatus_ = status;
  return status;
}

// Everything that can fail comes first and works on locals, so an error leaves the members as they
// were. New references are added before old ones are released, so taking the same object again
// cannot free it in between.
HRESULT ValidationDatabase::takeOpened(FormatFile* formatFile, selection::LFCB* database) {
  if (formatFile == nullptr || database == nullptr || database->conversation == nullptr) {
    return E_POINTER;
  }
  std::string names = formatFile->copyFieldNames();
  std::vector<std::uint16_t> attributes = formatFile->copyAttributeWords();
  const TermRules* rules = formatFile->termRules();
  // Another use of the shared set, which can then be asked for keys.
  TermRules* counted = rules != nullptr ? TermRules::get(rules->identity()) : nullptr;
  if (rules != nullptr && counted == nullptr) return E_OUTOFMEMORY;
  fieldNames_ = std::move(names);
  attributes_ = std::move(attributes);
  if (rules_ != nullptr) rules_->release();
  rules_ = counted;
  formatFile->addRef();
  if (formatFile_ != nullptr) formatFile_->release();
  formatFile_ = formatFile;
  database->addRef();
  selection::LFCB::safeRelease(database_);
  database_ = database;
  return S_OK;
}

// Names lie one after another, each closed by a zero, in the same order as the attribute words.
// Before a successful open both are empty, and every name is unknown.
HRESULT ValidationDatabase::findField(const char* name, std::int16_t* out) const {
  if (out == nullptr) return E_POINTER;
  *out = -1;
  if (name == nullptr) return E_INVALIDARG;
  const char* fieldName = fieldNames_.c_str();
  const char* end = fieldNames_.c_str() + fieldNames_.size();
  for (std::size_t field = 0; field < attributes_.size() && fieldName < end; ++field) {
    // Attributes 0x81 pass, as masking leaves 0x80; 0x88 fails. A field that is not indexed is
    // reported as unknown even when its name matches, and of equal names the first indexed one
    // wins.
    if ((attributes_[field] & kIndexedFieldMask) == kIndexedField &&
        strcasecmp(fieldName, name) == 0) {
      *out = static_cast<std::int16_t>(field);
      return S_OK;
    }
    // Runs for skipped fields too, which keeps name and attribute in step.
    fieldName += std::strlen(fieldName) + 1;
  }
  return selection::kHresultUnknownField;
}

// Null until an open has succeeded. No reference is added here, so the caller must keep this
// object while using the result.
ROpenDataFile* ValidationDatabase::dataFile() const {
  return database_ != nullptr ? database_->conversation : nullptr;
}

RFORMATFILE* ValidationDatabase::formatFile() const {
  return formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
}

}  // namespace norvane
