/*
 * Splits a stream into rows one character at a time, working directly on its stream buffer. When
 * that buffer is a GzipInput, running out of characters calls underflow, which unpacks the next
 * chunk, so a file is never held whole. The istream's own state flags stay untouched: callers rely
 * on the result of next, then on damaged.
 */
#include "tools/engine-probe/CsvReader.h"

#include <zlib.h>

namespace norvane::probe {

bool CsvReader::next(std::vector<std::string>* row) {
  row->clear();
  std::streambuf* in = in_.rdbuf();
  using traits = std::streambuf::traits_type;
  std::string field;
  if (!started_) {
    started_ = true;
    // The bytes of a mark that turns out not to be one stay text.
    static const char kMark[] = "\xEF\xBB\xBF";
    for (int i = 0; i < 3 && in->sgetc() == static_cast<unsigned char>(kMark[i]); ++i)
      field += static_cast<char>(in->sbumpc());
    if (field.size() == 3) field.clear();
  }
  int c = in->sbumpc();
  // A line break at the very end opens no extra row, but bytes taken while looking for the mark
  // still make one.
  if (c == traits::eof() && field.empty()) return false;
  bool quoted = false;      // inside a quoted part
  bool afterQuote = false;  // a quote just closed a quoted part
  for (;; c = in->sbumpc()) {
    if (c == traits::eof()) {
      if (quoted) damaged_ = true;
      break;
    }
    const char ch = static_cast<char>(c);
    if (quoted) {
      if (ch == '"') {
        quoted = false;
        afterQuote = true;
      } else {
        field += ch;
      }
      continue;
    }
    // In "a""b" the second quote closes the part, and the third adds a quote and reopens it,
    // giving a"b.
    if (ch == '"') {
      // A quote right after a closing one is a doubled quote.
      if (afterQuote) field += '"';
      quoted = true;
      afterQuote = false;
      continue;
    }
    afterQuote = false;
    if (ch == ',') {
      row->push_back(std::move(field));
      field.clear();
    } else if (ch == '\n') {
      break;
    } else if (ch == '\r' && in->sgetc() == '\n') {
      in->sbumpc();
      break;
    } else {
      field += ch;
    }
  }
  // A blank line therefore yields one empty field.
  row->push_back(std::move(field));
  ++rows_;
  return true;
}

GzipInput::GzipInput(const std::string& path) {
  file_ = gzopen(path.c_str(), "rb");
  // zlib accepts a buffer size only before the first read.
  if (file_ != nullptr) gzbuffer(static_cast<gzFile>(file_), 1 << 17);
}

GzipInput::~GzipInput() {
  if (file_ != nullptr) gzclose(static_cast<gzFile>(file_));
}

GzipInput::int_type GzipInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (file_ == nullptr) return traits_type::eof();
  const int n = gzread(static_cast<gzFile>(file_), buffer_, sizeof buffer_);
  if (n <= 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace norvane::probe
