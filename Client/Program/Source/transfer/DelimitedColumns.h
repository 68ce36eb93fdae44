#pragma once
// DelimitedColumns: the columns of a comma-separated (delimited) text file.
// A tokenizer cuts the file into field texts at the separator characters
// (a line feed always separates), with quoting; the tokens are grouped
// into records by line, or by a fixed number of fields per record, and
// with headings the first record names the columns (it is row -1).
//
// Tokens: blanks (and tabs unless a tab separates) before a token are
// dropped, blanks inside and after it kept. A token that starts with a
// double or a single quote runs to the same quote; a doubled quote stands
// for one, and what follows the closing quote up to the next separator is
// dropped. A line break inside quotes is kept in the token, unless records
// go by line: then it ends the token and the record. The end of the data
// ends any token, quoted or not; CR and CR LF read as a line feed.
//
// Only the tokens of the record being read and the look-ahead stay queued;
// their buffers are reused from record to record.
//
// REQUIRES: the frame thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/ImportColumns.h"
#include "Client/Program/Source/transfer/TransferFileReader.h"

namespace norvane {

class DelimitedColumns final : public ImportColumns {
 public:
  struct Token {
    // Bit 0: the token ends a line or the file.
    std::uint8_t flags = 0;
    std::string text;
  };
  static constexpr std::uint8_t kEndsLine = 1;

  DelimitedColumns();

  // Clears the queue and opens the file with the character set (0, 1 or
  // 2): byte-order marks, DOS translation and Ctrl-Z apply.
  [[nodiscard]] HRESULT open(const char* path, int option);

  bool isUtf8() override { return reader_.textIsUtf8(); }
  std::string cellText(std::int32_t row, int column) override;
  std::string heading(int column) override;
  int columnCount() override;
  int findColumn(const std::string& name) override;
  void rewind() override;
  void setOneLinePerRecord(bool flag) override;
  void setSeparators(const std::string& text) override;

  // Queued token i (reading on until it is there); null past the end.
  const Token* tokenAt(std::size_t i);
  // Drops the queued tokens of the records before this one (the heading
  // row is record -1).
  void dropRecordsBefore(std::int32_t record);
  void progress(std::int32_t* done, std::int32_t* total) const { reader_.progress(done, total); }

 private:
  // The next token into *token: 0, or E_OUTOFMEMORY.
  HRESULT nextToken(Token* token, bool* endOfFile);
  // The next character, CR and CR LF as a line feed; at the end of the
  // data a line feed with *endOfFile set.
  std::uint8_t nextChar(bool* endOfFile);
  bool isSeparator(std::uint8_t c) const { return separatorTable_[c]; }
  // Whether queued token i, the position-th of its record, ends the record.
  bool endsRecord(std::size_t i, int position);
  // The record the first queued token belongs to.
  std::int32_t firstQueuedRecord() const { return (headings() ? -1 : 0) + recordsDropped_; }
  // The tokens of the file's first line, read from the start when the
  // queue has moved on from there.
  std::size_t firstLineLength();

  TransferFileReader reader_;
  bool afterReturn_ = false;
  bool readerEnded_ = false;
  std::array<bool, 256> separatorTable_{};
  bool quotedLineBreakEnds_ = true;
  int cachedColumnCount_ = -1;
  // Records dropped from the queue, the heading row among them.
  std::int32_t recordsDropped_ = 0;
  std::vector<Token> tokens_;
  std::size_t used_ = 0;
  bool endOfFile_ = false;
};

}  // namespace norvane
