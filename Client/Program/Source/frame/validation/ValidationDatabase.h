#pragma once
// A database opened in the background for field validation: one object
// per resolved name, shared by every rule that names it. It opens once
// (a failed open is kept and returned without a new attempt) and then
// keeps what the validation sources need of it: the field names and
// attribute words, the index-term rules and the conversations of the
// database and of its format file.
//
// Names are resolved against the path of the format file that holds the
// rule: "." is that path, "./x" (or ".\x") its folder followed by the rest
// from the separator on, any other name beginning with '.' none, and every
// other name stays as it is. Resolved names compare exactly (they are
// paths).
//
// REQUIRES: the UI thread; use counts are plain.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
class RFORMATFILE;
class ROpenDataFile;
class TermRules;
namespace selection {
class LFCB;
}  // namespace selection

// "Opening validation data", "Validating terms".
inline constexpr std::uint32_t kStringOpeningValidationData = 428;
inline constexpr std::uint32_t kStringValidatingTerms = 429;

// The open status before the first open.
inline constexpr HRESULT kValidationNotOpened = 1;

class ValidationDatabase {
 public:
  // The database a rule's name stands for, or nothing.
  static std::optional<std::string> resolveName(const char* name, const char* basePath);
  // The object of the resolved name with one more use, or a new one with
  // one use; null when the name cannot be resolved.
  static ValidationDatabase* find(const char* name, const char* basePath);
  // The newest object (tests and the sources' lookups).
  static ValidationDatabase* first();

  void addRef() { ++useCount_; }
  // At zero everything it holds is given back and it leaves the list.
  void release();

  // Opens the database without a window, running the open modally with
  // the application's progress display; the status is kept.
  HRESULT open();
  // The first defined, indexed field (attribute & 0x98 == 0x80) of that
  // name, ignoring case: 0 and its number, else 0x8004121c and -1.
  // E_POINTER without out, E_INVALIDARG without a name.
  HRESULT findField(const char* name, std::int16_t* out) const;

  // Takes what validation needs from an opened format file and database
  // (the road of open, also for tests that open the database themselves).
  HRESULT takeOpened(FormatFile* formatFile, selection::LFCB* database);

  const std::string& name() const { return name_; }
  HRESULT openStatus() const { return openStatus_; }
  std::uint32_t useCount() const { return useCount_; }
  ValidationDatabase* next() const { return next_; }
  int fieldCount() const { return static_cast<int>(attributes_.size()); }
  TermRules* termRules() const { return rules_; }
  ROpenDataFile* dataFile() const;
  RFORMATFILE* formatFile() const;

 private:
  explicit ValidationDatabase(std::string name);
  ~ValidationDatabase();
  ValidationDatabase(const ValidationDatabase&) = delete;
  ValidationDatabase& operator=(const ValidationDatabase&) = delete;

  std::string name_;
  std::uint32_t useCount_ = 1;
  ValidationDatabase* next_ = nullptr;
  HRESULT openStatus_ = kValidationNotOpened;
  // Field names, each ended by a NUL, and one attribute word per field.
  std::string fieldNames_;
  std::vector<std::uint16_t> attributes_;
  TermRules* rules_ = nullptr;  // one use held
  selection::LFCB* database_ = nullptr;
  FormatFile* formatFile_ = nullptr;
};

}  // namespace norvane
