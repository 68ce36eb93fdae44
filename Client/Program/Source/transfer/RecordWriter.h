#pragma once
// RecordWriter: the base of the export's writers. It owns the output (a
// disk file, or the byte buffer a text is collected in) behind a 32 KB
// buffer, and the shared routine that walks one record's listed fields
// and hands them to the writer's field operations. Its status is the
// first failure; once it is negative every output operation does nothing.
//
// FilterFieldText turns a field's text into output bytes: the separator
// codes become spaces, line breaks and tabs, quotes may be doubled and
// underlines become spaces; the result is in the output's encoding.
//
// REQUIRES: the frame thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/requests/ListIndexCommand.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
class TextSource;
namespace selection {
struct RECHDR;
}  // namespace selection

// What a writer is told by its command. The field list entries hold a
// field number in their low 16 bits and the lines per field above it.
struct ExportSettings {
  FormatFile* formatFile = nullptr;  // no reference: the command holds one
  std::vector<std::uint32_t> fields;
  bool toFile = true;
  std::string fileName;
  // The comma-separated form's separator (empty: ",").
  std::u16string transform;
  bool fieldHeading = false;
  bool translateUnderlines = false;
  bool omitBlankLines = false;
  bool infiniteWidth = false;
  bool alwaysQuote = false;
  bool utf8 = false;
  bool byteOrderMark = true;
  bool append = false;
  // The XML form's stylesheet may read files other than itself.
  bool stylesheetMayReadFiles = true;
};

inline std::uint16_t EntryField(std::uint32_t entry) {
  return static_cast<std::uint16_t>(entry & 0xFFFF);
}
inline int EntryLines(std::uint32_t entry) { return static_cast<int>(entry >> 16); }
inline std::uint32_t MakeFieldEntry(std::uint16_t field, int lines) {
  return field | (static_cast<std::uint32_t>(lines) << 16);
}

// The collected output of an export to a text.
struct ExportText {
  ByteBuffer bytes;
  std::size_t used = 0;
};

// The filter's modes.
struct FilterMode {
  bool keepBreaks = false;  // 4 and 5 become CR LF, else stay as they are
  bool doubleQuotes = false;
  bool translateUnderlines = false;
};

// The field text of source (length cells, UTF-8 or Windows-1252 as
// textIsUtf8 says) filtered and converted to UTF-8 or Windows-1252 as
// outputUtf8 says, with any byte 0 or 1 left made "?". E_OUTOFMEMORY, or
// the source's failure as E_FAIL.
[[nodiscard]] HRESULT FilterFieldText(TextSource* source, std::int32_t length, FilterMode mode,
                                      bool textIsUtf8, bool outputUtf8,
                                      std::vector<std::uint8_t>* out);

class RecordWriter {
 public:
  static constexpr std::size_t kBufferBytes = 32768;

  // text is the target when the settings do not go to a file.
  RecordWriter(const ExportSettings* settings, ExportText* text, bool byteOrderMark);
  virtual ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Opens the target and writes what precedes the records.
  [[nodiscard]] virtual HRESULT open();
  [[nodiscard]] virtual HRESULT writeRecord(selection::RECHDR* record);
  // Writes what follows the records, flushes and closes.
  [[nodiscard]] virtual HRESULT finish();
  virtual bool wantsRecordObjects() { return false; }
  virtual bool wantsImages() { return false; }
  virtual bool wantsObjects() { return false; }

  HRESULT status() const { return status_; }
  // The range of positions being written and the position of the record
  // writeRecord is given next.
  void setRange(std::int32_t first, std::int32_t end) { first_ = first, end_ = end; }
  void setPosition(std::int32_t position) { position_ = position; }

 protected:
  virtual void beginRecord() {}
  virtual bool writesEmptyFields() { return false; }
  virtual void beginField(std::uint16_t field) = 0;
  virtual void writeText(TextSource* source, std::int32_t length, int lines, bool textIsUtf8) = 0;
  virtual void writeImage(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t high,
                          bool first);
  virtual void endField() = 0;
  virtual void endRecord() = 0;
  virtual void writeObject(selection::RECHDR* record, std::uint16_t field);

  // Buffered output; nothing once the status is negative.
  void write(const void* bytes, std::size_t n);
  void write(const std::vector<std::uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  void writeByte(std::uint8_t byte) { write(&byte, 1); }
  // Wide text in the output's encoding.
  void writeWide(const char16_t* text, std::size_t n);
  void fail(HRESULT status) {
    if (!FAILED(status_)) status_ = status;
  }
  bool outputUtf8() const { return utf8_; }
  bool isPictureField(std::uint16_t field);
  bool isObjectField(std::uint16_t field);
  // The object of an object field (the last name in its text), read from
  // the database whole: opened(size) once it is open, then piece(bytes,
  // n) for each piece of at most pieceBytes, a failed or short read filled
  // up with zero bytes. Nothing is called when the object or its size
  // cannot be had.
  void readFieldObject(selection::RECHDR* record, std::uint16_t field, std::uint32_t pieceBytes,
                       const std::function<void(std::uint64_t size)>& opened,
                       const std::function<void(const std::uint8_t*, std::uint32_t)>& piece);
  // After finish: the output made anew (a file created again, a text
  // emptied) holding only these bytes.
  [[nodiscard]] HRESULT replaceOutput(const void* bytes, std::size_t n);
  const ExportSettings& settings() const { return *settings_; }
  std::int32_t first() const { return first_; }
  std::int32_t end() const { return end_; }
  std::int32_t position() const { return position_; }

  bool fieldWritten_ = false;

 private:
  void writePictures(selection::RECHDR* record, std::uint16_t field);
  void flush();
  void putOut(const void* bytes, std::size_t n);
  // Appending: where writing starts, a Ctrl-Z near the end written over;
  // the file's length before that in *length.
  void seekAppendPosition(std::int64_t* length);

  const ExportSettings* settings_;
  ExportText* text_;
  HRESULT status_ = 0;
  int file_ = -1;
  bool utf8_;
  bool byteOrderMark_;
  bool append_;
  std::int32_t first_ = 0;
  std::int32_t end_ = 0;
  std::int32_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace norvane
