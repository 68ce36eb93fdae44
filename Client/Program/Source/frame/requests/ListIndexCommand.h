#pragma once
// ListIndexCommand: the index terms (or kept terms) a search selects, each
// with its record count when asked, listed by the database's engine
// through the selection machinery in a listing mode and gathered into a
// text (the command's result) or written to a file (the object model's
// ListIndex and ListIndexToFile of databases and record sets). A line is
// the term's text, a '*' for a marked term, ",count" and CR LF.
//
// File output goes through a buffer of kListIndexBufferBytes, converted to
// Windows-1252 or UTF-8; the first failing write is the command's status
// (the system error as an HRESULT, a write that came out short 0x80070070)
// and nothing more is written after it.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SequenceCommands.h"

namespace norvane {

class Format;
class FormatFile;
class TermRules;

namespace selection {
class BMCB;
class LFCB;
}  // namespace selection

// Output options (the object model's qvxWriteOption... values).
inline constexpr std::uint32_t kListWriteTranslateUnderlines = 0x20;
inline constexpr std::uint32_t kListWriteUtf8 = 0x200;
inline constexpr std::uint32_t kListWriteUtf8NoPrefix = 0x400;
// Listing options (qvxListIndexWithCounts, qvxListIndexSuppressCounts).
inline constexpr std::uint32_t kListIndexWithCounts = 0x80;
inline constexpr std::uint32_t kListIndexSuppressCounts = 0x100;

// Kinds of listing.
inline constexpr int kListOneField = 0;
inline constexpr int kListAllFields = 2;

inline constexpr std::size_t kListIndexBufferBytes = 16384;
// A write that came out short: the disk is full.
inline constexpr HRESULT kHresultDiskFull = hresultFrom(0x80070070u);

class ListIndexCommand final : public selection::ConversationCommand {
 public:
  ListIndexCommand(std::uint32_t outputOptions, std::uint32_t listOptions);
  ~ListIndexCommand() override;

  // The terms to list (copied); false when memory runs out.
  bool setSpec(const SearchSpec& spec);
  void setListKind(int kind) { listKind_ = kind; }
  // Each takes a use of its object and drops the previous one. The format
  // brings its format file and term rules.
  void setFormat(Format* format);
  void setDatabase(selection::LFCB* database);
  // Restricts the listing to the records of the bitmap (a record set);
  // counts are then always asked for.
  void setSelection(selection::BMCB* selection);

  // Creates the output file anew (write access, unshared, a disk file:
  // a folder or a device is refused), with EF BB BF first for UTF-8
  // unless the no-prefix option was given. S_OK, or the system error as
  // an HRESULT, which is also the command's output error.
  [[nodiscard]] HRESULT openOutputFile(const char16_t* path);

  [[nodiscard]] HRESULT start() override;
  // The gathered text (without an output file); null when it is empty.
  [[nodiscard]] HRESULT getResult(BSTR* out) override;

  // One term of the listing: its field (for kept terms the kind of list),
  // its key bytes and record count. 1 to go on, 0 to stop.
  int addTerm(std::uint16_t field, const std::uint8_t* key, std::size_t length,
              std::uint32_t count);

  const std::u16string& text() const { return text_; }
  [[nodiscard]] HRESULT writeError() const { return writeError_; }
  int mode() const { return mode_; }

 protected:
  // The rest of the buffer goes out and the file is closed before the
  // output's error becomes the command's status.
  void onFinished() override;

 private:
  static int onTerm(std::uint16_t kind, const std::uint8_t* bytes, std::size_t length,
                    std::uint32_t count, void* user);
  std::u16string termText(std::uint16_t field, const std::uint8_t* key, std::size_t length,
                          bool* marked);
  void appendToText(const std::u16string& line, bool marked, const std::u16string& count);
  void appendToFile(std::u16string line, bool marked, const std::u16string& count);
  void appendPiece(const std::u16string& piece);
  void bufferBytes(const char* bytes, std::size_t count);
  void writeOut(const char* bytes, std::size_t count);
  void flushBuffer();
  void closeFile();
  bool withFieldName() const;

  Format* format_ = nullptr;
  FormatFile* formatFile_ = nullptr;
  TermRules* termRules_ = nullptr;
  selection::LFCB* database_ = nullptr;
  selection::BMCB* selection_ = nullptr;
  selection::BMCB* countBitmap_ = nullptr;
  SearchSpec spec_;
  int listKind_ = kListOneField;
  int mode_;
  bool utf8_;
  bool writeBom_;
  bool underlinesToBlanks_;
  bool withCounts_;
  bool suppressCounts_;
  std::u16string text_;
  char buffer_[kListIndexBufferBytes] = {};
  std::size_t filled_ = 0;
  HRESULT writeError_ = S_OK;
  int file_ = -1;
};

}  // namespace norvane
