/*
 * Reads an import file block by block and hands it out as bytes. open works out the encoding and
 * the start of the data, and fill then loads a block, cuts it at Ctrl-Z in text modes and
 * translates it when a DOS table is set. Readers consume what lies between current_ and end_.
 * delivered_ counts what has been taken from the file, including bytes still waiting in the
 * buffer, so position sums must allow for them. size_ shrinks when the data ends early, and rewind
 * keeps the shorter size.
 */
#include "Client/Program/Source/transfer/TransferFileReader.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/OsError.h"

namespace norvane {
namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
// Keeps both progress figures within a signed 32-bit integer.
constexpr std::uint64_t kProgressLimit = 0x7ffffffe;
// The most one direct read asks of the file.
constexpr std::uint64_t kDirectReadLimit = std::uint64_t{1} << 30;

using DosTable = std::array<std::uint8_t, 256>;

// What a character without a Windows-1252 form becomes: box-drawing lines
// '+' at corners and crossings, '-' when horizontal, a broken bar when
// vertical; shading, blocks and every other sign '_'.
std::uint8_t LookAlike(UChar32 c) {
  if (c >= 0x2500 && c <= 0x257F) {
    switch (c) {
      case 0x2500:
      case 0x2501:
      case 0x2504:
      case 0x2505:
      case 0x2508:
      case 0x2509:
      case 0x254C:
      case 0x254D:
      case 0x2550:
      case 0x2574:
      case 0x2576:
      case 0x2578:
      case 0x257A:
      case 0x257C:
      case 0x257E:
        return '-';
      case 0x2502:
      case 0x2503:
      case 0x2506:
      case 0x2507:
      case 0x250A:
      case 0x250B:
      case 0x254E:
      case 0x254F:
      case 0x2551:
      case 0x2575:
      case 0x2577:
      case 0x2579:
      case 0x257B:
      case 0x257D:
      case 0x257F:
        return 0xA6;
      default:
        return '+';
    }
  }
  return '_';
}

// The character's Windows-1252 byte through ICU, or nothing when that set
// lacks it.
std::optional<std::uint8_t> ToWindows1252(UConverter* windows, UChar32 c) {
  UChar units[2];
  int32_t length = 0;
  U16_APPEND_UNSAFE(units, length, c);
  char out[4] = {};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(windows);
  const int32_t n = ucnv_fromUChars(windows, out, sizeof out, units, length, &status);
  // The converter stops with an error on a character it lacks; a result that is not exactly one
  // byte is treated the same way.
  if (U_FAILURE(status) || n != 1) return std::nullopt;
  return static_cast<std::uint8_t>(out[0]);
}

// Printable ASCII and the controls stand for themselves, except the few
// control bytes that DOS showed as symbols; the upper half goes through
// ICU's converter of the code page and then of Windows-1252.
std::optional<DosTable> MakeDosTable(const char* codePage, bool is850) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* dos = ucnv_open(codePage, &status);
  if (U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  UConverter* windows = ucnv_open("windows-1252", &status);
  if (U_FAILURE(status)) {
    ucnv_close(dos);
    return std::nullopt;
  }
  // A character 1252 lacks is an error, not the converter's own substitute.
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(windows, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  DosTable table{};
  for (int b = 0; b < 0x80; ++b) table[b] = static_cast<std::uint8_t>(b);
  table[0x14] = 0xB6;
  table[0x15] = 0xA7;
  if (is850) {
    // The whole range is filled first and the single bytes below then replace some of it, so this
    // order must stay. 0x14 and 0x15 keep the signs set above for both code pages.
    for (int b = 0x10; b < 0x20; ++b) {
      if (b != 0x14 && b != 0x15) table[b] = 0xA0;
    }
    table[0x18] = 0x10;
    table[0x19] = 0x11;
    table[0x1A] = 0x13;
    table[0x1B] = 0x12;
    table[0x1D] = 0x99;
  } else {
    table[0x0F] = 0xA4;
  }
  for (int b = 0x80; b < 0x100; ++b) {
    const char in = static_cast<char>(b);
    UChar unicode[4] = {};
    status = U_ZERO_ERROR;
    ucnv_reset(dos);
    const int32_t n = ucnv_toUChars(dos, unicode, 4, &in, 1, &status);
    // A byte the code page cannot convert stays U+FFFD, which Windows-1252 lacks too, so it ends
    // as '_'.
    UChar32 c = 0xFFFD;
    if (U_SUCCESS(status) && n >= 1) {
      int32_t at = 0;
      U16_NEXT_UNSAFE(unicode, at, c);
    }
    // In code page 437, 0x82 is U+00E9 and becomes 0xE9, while 0xC4 is U+2500, which Windows-1252
    // lacks, and becomes '-'.
    table[b] = ToWindows1252(windows, c).value_or(LookAlike(c));
  }
  ucnv_close(windows);
  ucnv_close(dos);
  return table;
}

HRESULT LastSystemError() { return SystemErrorToHResult(OsLastError()); }

}  // namespace

const std::uint8_t* DosToWindowsTable(int option) {
  // Both tables are built on the first call and live as long as the program, so a reader may keep
  // the pointer. If a converter cannot be opened, that option yields null and the text passes
  // untranslated.
  static const std::optional<DosTable> k437 = MakeDosTable("ibm-437", false);
  static const std::optional<DosTable> k850 = MakeDosTable("ibm-850", true);
  if (option == TransferFileReader::kOptionDos437 && k437) return k437->data();
  if (option == TransferFileReader::kOptionDos850 && k850) return k850->data();
  return nullptr;
}

TransferFileReader::~TransferFileReader() { close(); }

void TransferFileReader::close() {
  if (file_ >= 0) (void)CloseDescriptor(file_);
  file_ = -1;
  raw_.reset();
  // Everything but option_ returns to its initial value here; open sets option_ itself after
  // calling close.
  size_ = delivered_ = dataStart_ = 0;
  utf16_ = kNotUtf16;
  textIsUtf8_ = false;
  table_ = nullptr;
  resetBuffer();
}

void TransferFileReader::resetBuffer() {
  current_ = end_ = buffer_;
  endOfData_ = false;
  // Half a surrogate pair left from an earlier position must not join a unit read after a rewind.
  pendingHigh_ = 0;
}

HRESULT TransferFileReader::open(const char* path, int option) {
  close();
  option_ = option;
  file_ = CreateDiskFile(path, kOsAccessRead, kOsShareRead, OsCreation::kOpenExisting,
                         kOsFlagSequentialScan);
  if (file_ < 0) return LastSystemError();
  const std::int64_t length = GetFileLength(file_);
  if (length < 0) {
    // The error is fetched before close, whose own system call could replace it.
    const HRESULT error = LastSystemError();
    close();
    return FAILED(error) ? error : E_FAIL;
  }
  size_ = static_cast<std::uint64_t>(length);
  std::uint8_t head[4] = {};
  int status = 0;
  const std::uint32_t got = ReadFileBytes(file_, head, sizeof head, &status);
  std::uint64_t start = 0;
  if (option_ != kOptionInternal && got >= 2) {
    if (head[0] == 0xFF && head[1] == 0xFE) {
      utf16_ = kUtf16Little, start = 2;
    } else if (head[0] == 0xFE && head[1] == 0xFF) {
      utf16_ = kUtf16Big, start = 2;
    } else if (got == 4 && head[0] == 0 && head[2] == 0) {
      utf16_ = kUtf16Big;
    } else if (got == 4 && head[1] == 0 && head[3] == 0) {
      utf16_ = kUtf16Little;
    }
  }
  if (utf16_ != kNotUtf16) {
    // From here size_ counts 16-bit units: a 10-byte file with a mark holds (10 - 2) / 2 = 4. An
    // odd last byte is left out by the division.
    size_ = (size_ - start) / 2;
    raw_.reset(new (std::nothrow) std::uint8_t[kBufferBytes * 2]);
    if (raw_ == nullptr) {
      close();
      return E_OUTOFMEMORY;
    }
    textIsUtf8_ = true;
    // The converted text is UTF-8, so a DOS choice no longer applies; the Ctrl-Z rule for text
    // still does.
    option_ = kOptionWindows;
  } else if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    start = 3;
    size_ -= 3;
    if (option_ != kOptionInternal) textIsUtf8_ = true;
  }
  // A byte table would break multi-byte UTF-8 sequences, so such text gets none.
  table_ = textIsUtf8_ ? nullptr : DosToWindowsTable(option_);
  dataStart_ = start;
  // Reading the head moved the file position, so rewind seeks back to the first data byte, past
  // any mark.
  rewind();
  return S_OK;
}

void TransferFileReader::rewind() {
  resetBuffer();
  delivered_ = 0;
  if (file_ >= 0) (void)SeekDescriptor(file_, static_cast<off_t>(dataStart_), SEEK_SET);
}

bool TransferFileReader::fill() {
  // The old buffer is dropped at once, so callers must have used it up first.
  current_ = end_ = buffer_;
  if (file_ < 0 || endOfData_ || delivered_ >= size_) {
    endOfData_ = true;
    return false;
  }
  // Counts units for a UTF-16 file and bytes otherwise, as size_ and delivered_ do.
  const std::uint64_t want = std::min<std::uint64_t>(kBufferBytes, size_ - delivered_);
  std::uint32_t got = 0;
  if (utf16_ != kNotUtf16) {
    got = readUtf16Block(want);
  } else {
    int status = 0;
    got = ReadFileBytes(file_, buffer_, static_cast<std::uint32_t>(want), &status);
    delivered_ += got;
    end_ = buffer_ + got;
  }
  if (got == 0) {
    // A failed or empty read: the data ends with what was delivered.
    size_ = delivered_;
    endOfData_ = true;
    return false;
  }
  if (option_ != kOptionInternal) {
    // Ctrl-Z ends a text file; it is looked for before the translation,
    // which gives that byte a character of its own in code page 850.
    auto* stop = static_cast<std::uint8_t*>(std::memchr(buffer_, kCtrlZ, end_ - buffer_));
    if (stop != nullptr) {
      // Moves the count back to the Ctrl-Z: with 1024 bytes read and the mark at offset 100,
      // delivered_ becomes 1024 - 924 = 100, and so does size_. In a UTF-16 file the buffer holds
      // UTF-8 bytes while delivered_ counts units, so nothing is subtracted.
      if (utf16_ == kNotUtf16) delivered_ -= static_cast<std::uint64_t>(end_ - stop);
      size_ = delivered_;
      end_ = stop;
      // A Ctrl-Z at the very start leaves nothing to hand out, so the end is reported now.
      if (stop == buffer_) {
        endOfData_ = true;
        return false;
      }
    }
  }
  if (table_ != nullptr) translate(buffer_, end_);
  return true;
}

std::uint32_t TransferFileReader::readUtf16Block(std::uint64_t units) {
  int status = 0;
  const std::uint32_t bytes =
      ReadFileBytes(file_, raw_.get(), static_cast<std::uint32_t>(units * 2), &status);
  const std::uint32_t count = bytes / 2;
  delivered_ += count;
  std::uint8_t* out = buffer_;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* pair = raw_.get() + 2 * i;
    const char16_t unit =
        utf16_ == kUtf16Big ? char16_t(pair[0] << 8 | pair[1]) : char16_t(pair[1] << 8 | pair[0]);
    char32_t c = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // The high half waits in a member, so it is still there when the block ends between the two
      // halves. Another high half replaces it, and an ordinary character discards it.
      pendingHigh_ = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A low half with no high half before it is dropped.
      if (pendingHigh_ == 0) continue;
      // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((char32_t(pendingHigh_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    pendingHigh_ = 0;
    if (c < 0x80) {
      *out++ = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
  }
  end_ = out;
  // Units that made no byte (a lone surrogate) still count as read.
  return count;
}

void TransferFileReader::translate(std::uint8_t* from, std::uint8_t* to) const {
  // Works in place and needs a table; fill calls it only when table_ is set.
  for (std::uint8_t* p = from; p != to; ++p) *p = table_[*p];
}

void TransferFileReader::skip(std::uint64_t n) {
  const auto inBuffer = static_cast<std::uint64_t>(end_ - current_);
  if (n <= inBuffer) {
    current_ += n;
    return;
  }
  // With the buffered bytes dropped, delivered_ is the reader's exact position. If 1024 bytes were
  // delivered, 24 are unread and 100 are to be skipped, 76 remain and the seek goes to 1100 past
  // dataStart_, provided the file is that long.
  n -= inBuffer;
  current_ = end_ = buffer_;
  if (endOfData_ || file_ < 0) return;
  if (utf16_ != kNotUtf16) {
    // Converted text has no byte positions to seek to: read through it.
    while (n > 0 && fill()) {
      const std::uint64_t step = std::min<std::uint64_t>(n, end_ - current_);
      current_ += step;
      n -= step;
    }
    return;
  }
  const std::uint64_t step = std::min(n, size_ - delivered_);
  delivered_ += step;
  (void)SeekDescriptor(file_, static_cast<off_t>(dataStart_ + delivered_), SEEK_SET);
  // The request went beyond the data, so the end is marked without another read.
  if (step < n) endOfData_ = true;
}

std::uint64_t TransferFileReader::read(std::uint8_t* buffer, std::uint64_t n) {
  std::uint64_t copied = 0;
  while (copied < n) {
    // The direct path needs an empty buffer, or bytes would come out of order. A request for 5000
    // with 24 buffered copies those 24 first, then reads the other 4976 straight into the caller's
    // memory; a remainder below kBufferBytes goes through fill.
    if (current_ == end_ && option_ == kOptionInternal && !endOfData_ && file_ >= 0 &&
        n - copied >= kBufferBytes) {
      // Bytes that need no translation come from the file directly.
      const std::uint64_t want =
          std::min<std::uint64_t>({n - copied, size_ - delivered_, kDirectReadLimit});
      int status = 0;
      const std::uint32_t got = want > 0 ? ReadFileBytes(file_, buffer + copied,
                                                         static_cast<std::uint32_t>(want), &status)
                                         : 0;
      if (got == 0) {
        // A failed or empty read ends the data here, as it does in fill.
        size_ = delivered_;
        endOfData_ = true;
        break;
      }
      delivered_ += got;
      copied += got;
      continue;
    }
    if (current_ == end_ && !fill()) break;
    const std::uint64_t step = std::min<std::uint64_t>(n - copied, end_ - current_);
    std::memcpy(buffer + copied, current_, step);
    current_ += step;
    copied += step;
  }
  return copied;
}

std::uint64_t TransferFileReader::remaining() const {
  const auto inBuffer = static_cast<std::uint64_t>(end_ - current_);
  // delivered_ already includes the buffered bytes, so the unread ones are added back.
  return (size_ > delivered_ ? size_ - delivered_ : 0) + inBuffer;
}

void TransferFileReader::progress(std::int32_t* done, std::int32_t* total) const {
  std::uint64_t consumed = delivered_;
  // Bytes waiting in the buffer are not yet consumed. Converted UTF-8 bytes do not match units, so
  // a UTF-16 file counts its whole block as consumed.
  if (utf16_ == kNotUtf16) consumed -= std::min<std::uint64_t>(consumed, end_ - current_);
  std::uint64_t size = std::max(size_, consumed);
  // Halving both keeps their ratio: 0x80000000 of 0xC0000000 becomes 0x40000000 of 0x60000000
  // after one round.
  while (consumed > kProgressLimit || size > kProgressLimit) {
    consumed /= 2;
    size /= 2;
  }
  *done = static_cast<std::int32_t>(consumed);
  *total = static_cast<std::int32_t>(size);
}

}  // namespace norvane
