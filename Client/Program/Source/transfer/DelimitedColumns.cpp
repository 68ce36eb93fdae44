/*
 * Reads delimited text as a grid of cells without loading the whole file. nextChar evens out line
 * ends, nextToken cuts cells from the characters, and tokenAt queues them on demand; the record
 * and column methods walk that queue from its front. dropRecordsBefore shortens the queue as an
 * import advances, and asking for the first line after that rewinds the file.
 */
#include "Client/Program/Source/transfer/DelimitedColumns.h"

#include <algorithm>
#include <new>

namespace norvane {
namespace {

constexpr std::uint8_t kTokenLineFeed = '\n';

}  // namespace

DelimitedColumns::DelimitedColumns() { setSeparators(","); }

HRESULT DelimitedColumns::open(const char* path, int option) {
  const HRESULT opened = reader_.open(path, option);
  // Clears what was queued from an earlier file, even when opening failed.
  rewind();
  cachedColumnCount_ = -1;
  return opened;
}

void DelimitedColumns::rewind() {
  // Only the count is reset; the tokens keep their buffers for reuse.
  used_ = 0;
  recordsDropped_ = 0;
  endOfFile_ = false;
  readerEnded_ = false;
  afterReturn_ = false;
  if (reader_.isOpen()) reader_.rewind();
}

void DelimitedColumns::setOneLinePerRecord(bool flag) {
  ImportColumns::setOneLinePerRecord(flag);
  quotedLineBreakEnds_ = flag;
}

void DelimitedColumns::setSeparators(const std::string& text) {
  ImportColumns::setSeparators(text);
  separatorTable_.fill(false);
  // char may be signed, so the cast keeps bytes above 127 from becoming negative indexes.
  for (const char c : separators()) separatorTable_[static_cast<std::uint8_t>(c)] = true;
  // A line feed ends a cell whatever separators are chosen.
  separatorTable_[kTokenLineFeed] = true;
}

std::uint8_t DelimitedColumns::nextChar(bool* endOfFile) {
  for (;;) {
    if (!readerEnded_) {
      const std::uint8_t c = reader_.readByte();
      readerEnded_ = reader_.atEnd();
      if (!readerEnded_) {
        // Worked out before afterReturn_ is overwritten. CR, LF and CR LF each come out as one
        // line feed: a, CR, LF, b gives a, LF, b. After the end, a line feed is returned without
        // reading.
        const bool lineFeedAfterReturn = c == kTokenLineFeed && afterReturn_;
        afterReturn_ = c == '\r';
        if (lineFeedAfterReturn) continue;
        *endOfFile = false;
        return afterReturn_ ? kTokenLineFeed : c;
      }
    }
    *endOfFile = true;
    return kTokenLineFeed;
  }
}

HRESULT DelimitedColumns::nextToken(Token* token, bool* endOfFile) {
  enum { kBefore, kUnquoted, kQuoted, kAfterQuote } state = kBefore;
  std::uint8_t quote = 0;
  token->text.clear();
  token->flags = 0;
  try {
    for (;;) {
      const std::uint8_t c = nextChar(endOfFile);
      const bool ends = *endOfFile || isSeparator(c);
      // Inside the switch, break ends the token and continue fetches the next character. The cell
      // "a""b"x followed by a comma gives a"b: the second quote in a row returns to kQuoted, and
      // the x after the closing quote is dropped.
      switch (state) {
        case kBefore:
          if (*endOfFile) break;
          // Leading blanks are skipped, and tabs too unless tab is a separator.
          if (c == ' ' || (c == '\t' && !isSeparator(c))) continue;
          if (c == '"' || c == '\'') {
            quote = c;
            state = kQuoted;
            continue;
          }
          if (ends) break;
          token->text.push_back(static_cast<char>(c));
          state = kUnquoted;
          continue;
        case kUnquoted:
          if (ends) break;
          token->text.push_back(static_cast<char>(c));
          continue;
        case kQuoted:
          // Separators inside quotes are text, and so is a line break unless each line is a
          // record.
          if (*endOfFile || (c == kTokenLineFeed && quotedLineBreakEnds_)) break;
          if (c == quote) {
            state = kAfterQuote;
          } else {
            token->text.push_back(static_cast<char>(c));
          }
          continue;
        case kAfterQuote:
          if (!*endOfFile && c == quote) {
            token->text.push_back(static_cast<char>(c));
            state = kQuoted;
            continue;
          }
          if (ends) break;
          continue;  // after the closing quote, up to the separator: dropped
      }
      // True at the end of the file as well, where nextChar supplies a line feed.
      if (c == kTokenLineFeed) token->flags = kEndsLine;
      return S_OK;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Reads ahead until token i is queued, or returns null past the end. The queue may grow here, so a
// pointer from an earlier call must not be used after a later one.
const DelimitedColumns::Token* DelimitedColumns::tokenAt(std::size_t i) {
  while (used_ <= i && !endOfFile_) {
    if (tokens_.size() <= used_) {
      try {
        tokens_.resize(std::max(tokens_.size() * 2, i + 1));
      } catch (const std::bad_alloc&) {
        endOfFile_ = true;
        break;
      }
    }
    Token* token = &tokens_[used_];
    bool endOfFile = false;
    if (FAILED(nextToken(token, &endOfFile))) {
      // What was read so far is used; the file ends here.
      token->text.clear();
      token->flags = kEndsLine;
      // An empty token at the very end is no cell: a,b and a final line feed give two tokens, not
      // three.
      endOfFile = true;
    } else if (endOfFile && token->text.empty()) {
      endOfFile_ = true;
      break;
    }
    ++used_;
    endOfFile_ = endOfFile;
  }
  if (endOfFile_ && used_ > 0) tokens_[used_ - 1].flags |= kEndsLine;
  return i < used_ ? &tokens_[i] : nullptr;
}

bool DelimitedColumns::endsRecord(std::size_t i, int position) {
  // Without a count of fields a record would never end: lines make them.
  if (!oneLinePerRecord() && fieldsPerRecord() > 0) return position + 1 >= fieldsPerRecord();
  const Token* token = tokenAt(i);
  return token == nullptr || (token->flags & kEndsLine) != 0;
}

void DelimitedColumns::dropRecordsBefore(std::int32_t record) {
  std::size_t i = 0;
  int position = 0;
  std::int32_t current = firstQueuedRecord();
  std::int32_t dropped = 0;
  while (current < record && tokenAt(i) != nullptr) {
    if (endsRecord(i, position)) {
      ++current;
      ++dropped;
      position = 0;
    } else {
      ++position;
    }
    ++i;
  }
  // The dropped tokens go to the back, their buffers kept for reuse.
  std::rotate(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(i),
              tokens_.begin() + static_cast<std::ptrdiff_t>(used_));
  used_ -= i;
  // A last record cut short by the end of the file counts as dropped too: with three fields per
  // record and four tokens, dropping before record 2 counts 2.
  recordsDropped_ += dropped + (current < record && i > 0 && position > 0 ? 1 : 0);
}

std::string DelimitedColumns::cellText(std::int32_t row, int column) {
  std::int32_t current = firstQueuedRecord();
  // Dropped rows cannot be read again and give an empty text.
  if (row < current || column < 0) return {};
  int position = 0;
  for (std::size_t i = 0; tokenAt(i) != nullptr; ++i) {
    if (current == row && position == column) return tokenAt(i)->text;
    if (endsRecord(i, position)) {
      // The record ended before the column was reached, so a short row gives an empty cell.
      if (current == row) return {};
      ++current;
      position = 0;
    } else {
      ++position;
    }
  }
  return {};
}

std::size_t DelimitedColumns::firstLineLength() {
  // The first line has left the queue once records were dropped, so reading starts over from the
  // top.
  if (recordsDropped_ > 0) rewind();
  std::size_t n = 0;
  for (const Token* token = tokenAt(0); token != nullptr; token = tokenAt(n)) {
    ++n;
    if ((token->flags & kEndsLine) != 0) break;
  }
  return n;
}

int DelimitedColumns::columnCount() {
  if (cachedColumnCount_ < 0) cachedColumnCount_ = static_cast<int>(firstLineLength());
  return cachedColumnCount_;
}

std::string DelimitedColumns::heading(int column) {
  // This check also queues the whole first line, so tokenAt below cannot return null.
  if (column < 0 || static_cast<std::size_t>(column) >= firstLineLength()) return {};
  return tokenAt(static_cast<std::size_t>(column))->text;
}

int DelimitedColumns::findColumn(const std::string& name) {
  const std::size_t n = firstLineLength();
  for (std::size_t i = 0; i < n; ++i) {
    // The first match wins when two headings fit the name.
    if (HeadingMatchesName(tokenAt(i)->text, name)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace norvane
