#pragma once
// Rows of comma-separated text as RFC 4180 writes them: fields separated
// by commas, rows ended by CR LF or LF, a field in double quotes may hold
// commas, line breaks and doubled quotes (""). A UTF-8 byte-order mark
// before the first row is skipped; the bytes are passed on as they are.
// GzipInput reads a .csv.gz file as the same stream.

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace norvane::probe {

class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}

  // The next row; false at the end of the input. A quoted field that the
  // input ends inside is kept as read and marks the reader damaged.
  bool next(std::vector<std::string>* row);
  bool damaged() const { return damaged_; }
  // Rows read so far.
  uint64_t rows() const { return rows_; }

 private:
  std::istream& in_;
  bool started_ = false;  // the byte-order mark was looked for
  bool damaged_ = false;
  uint64_t rows_ = 0;
};

// A read-only stream buffer over a gzip file (or a plain one: zlib reads
// uncompressed input unchanged).
class GzipInput : public std::streambuf {
 public:
  explicit GzipInput(const std::string& path);
  ~GzipInput() override;
  GzipInput(const GzipInput&) = delete;
  GzipInput& operator=(const GzipInput&) = delete;
  bool isOpen() const { return file_ != nullptr; }

 protected:
  int_type underflow() override;

 private:
  void* file_ = nullptr;  // gzFile
  char buffer_[1 << 16];
};

}  // namespace norvane::probe
