#pragma once
// XmlRecordWriter: the XML form. The document is UTF-8 in a fixed layout,
// every line ended by CR LF: the declaration, the data element with its
// namespace and schema location, the list of the fields (name, number and
// for pictures and objects their type), then the records element with the
// count of positions and the local time written, one record element per
// record and one f element per field that holds something. Text is
// escaped character by character (anything from 127 up as a numeric
// reference; single-byte text read as Windows-1252), runs of marked text
// inside x elements; pictures are "H", the digest in base 32 and an image
// element of base64, an object an object element of base64.
//
// With a stylesheet (the command's transform text names its file) the
// finished document is transformed and the output holds only the result:
// a text gets it as UTF-8, a file is created anew with it in UTF-8 or
// Windows-1252 as the UTF-8 option says. A stylesheet that cannot be
// loaded fails open before anything is created; a failed transform leaves
// the document as it was written.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Program/Source/transfer/RecordWriter.h"

namespace norvane {
namespace xslt {
class Stylesheet;
}  // namespace xslt

// The zone suffix of the written time for local time offsetMinutes ahead
// of UTC: "Z", "+01:00", "-05:00".
std::string XmlZoneSuffix(std::int32_t offsetMinutes);

// The name as an attribute value: UTF-8 taken as it is, anything else
// read as Windows-1252, controls dropped, '&', '<', '>', '"' and ']'
// escaped, characters from 127 up as numeric references.
std::string XmlAttributeText(const char* name);

// Base64 in lines of at most 76 characters, the first line shortened by
// the opening tag before it; pieces whose length is a multiple of three
// continue the same line.
class XmlBase64Lines {
 public:
  explicit XmlBase64Lines(int tagLength) : column_(tagLength) {}
  void append(const std::uint8_t* bytes, std::size_t n, std::string* out);
  // The rest (with its fill characters), and CR LF unless the last line
  // is empty.
  void finish(std::string* out);

 private:
  int column_;
  std::uint8_t held_[2] = {};
  int heldCount_ = 0;
};

class XmlRecordWriter final : public RecordWriter {
 public:
  // Objects are read in pieces of this many bytes (a multiple of three).
  static constexpr std::uint32_t kObjectPiece = 16383;

  XmlRecordWriter(const ExportSettings* settings, ExportText* text);
  ~XmlRecordWriter() override;

  [[nodiscard]] HRESULT open() override;
  [[nodiscard]] HRESULT finish() override;
  bool wantsRecordObjects() override { return true; }
  bool wantsImages() override { return true; }
  bool wantsObjects() override { return true; }

 protected:
  void beginRecord() override;
  bool writesEmptyFields() override { return false; }
  void beginField(std::uint16_t field) override;
  void writeText(TextSource* source, std::int32_t length, int lines, bool textIsUtf8) override;
  void writeImage(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t high,
                  bool first) override;
  void endField() override;
  void endRecord() override;
  void writeObject(selection::RECHDR* record, std::uint16_t field) override;

 private:
  [[nodiscard]] HRESULT loadStylesheet();
  void writeHead();
  [[nodiscard]] HRESULT applyStylesheet();
  void writeString(const std::string& text) { write(text.data(), text.size()); }

  ExportText* text_;
  std::string work_;
  std::unique_ptr<xslt::Stylesheet> stylesheet_;
};

}  // namespace norvane
