/*
 * Writes exported records as one XML document and, when a stylesheet is named, replaces that
 * document with the transformed result. open loads the stylesheet, opens the base writer and
 * writes the head; the record and field methods then append elements, and finish closes the root
 * and runs the transform over the completed output. Text passes through CharacterReader and
 * AppendEscaped, picture and object bytes through XmlBase64Lines, which carries its column and up
 * to two bytes between calls. The methods that write field contents share work_ as a scratch
 * buffer and clear it before each use.
 */
#include "Client/Program/Source/transfer/XmlRecordWriter.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Client/Program/Source/services/text/Utf8Decoding.h"
#include "Engine/storage/shared/Base32.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/com/VariantTime.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/xslt/XsltTransform.h"

#ifndef NORVANE_XML_NAMESPACE_HOST
#define NORVANE_XML_NAMESPACE_HOST "norvane.example"
#endif

namespace norvane {
namespace {

// The host has to stay a string literal macro, because it is joined to the scheme by literal
// concatenation.
constexpr const char* kXmlHost = "http://" NORVANE_XML_NAMESPACE_HOST;
constexpr const char* kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr const char* kXmlSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A base64 line ends once its column passes this.
constexpr int kBase64LineEnd = 75;
// These lengths seed the column of XmlBase64Lines, so each must match the opening tag written just
// before the data.
constexpr int kImageTagLength = 7;   // "<image>"
constexpr int kObjectTagLength = 8;  // "<object>"
// Pictures are encoded this many bytes at a time (a multiple of three).
constexpr std::size_t kXmlEncodePiece = 3 * 4096;
constexpr int kXmlUtf8Kind = 0;
constexpr int kXmlWindowsKind = 3;
// The attribute of marked text.
constexpr std::uint8_t kXmlMarkedAttribute = 2;

// The Unicode character of each Windows-1252 byte.
const char32_t* Windows1252Characters() {
  // Built once, on first use. A byte that does not convert to exactly one character keeps its own
  // value as the code point.
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> characters(256);
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const char32_t* points = nullptr;
      std::size_t length = 1;
      const std::size_t n = BytesToCodePoints(&points, &byte, &length, kXmlWindowsKind);
      characters[b] = n == 1 && points != nullptr ? points[0] : static_cast<char32_t>(b);
    }
    return characters;
  }();
  return table.data();
}

// One character as document text: the markup characters and "]" (which
// could close a CDATA section an application wraps around it) as
// references, everything from 127 up as a numeric reference.
void AppendEscaped(char32_t c, bool inAttribute, std::string* out) {
  switch (c) {
    case '&':
      *out += "&amp;";
      return;
    case '<':
      *out += "&lt;";
      return;
    case '>':
      *out += "&gt;";
      return;
    case ']':
      *out += "&#93;";
      return;
    case '"':
      // A quote needs escaping only inside an attribute value; in element text it falls through
      // and is written as it is.
      if (inAttribute) {
        *out += "&quot;";
        return;
      }
      break;
    default:
      break;
  }
  if (c < 127) {
    out->push_back(static_cast<char>(c));
    return;
  }
  // The longest 32-bit value gives 13 characters and a terminator, so 16 bytes hold any reference.
  char reference[16];
  std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(c));
  *out += reference;
}

// The characters of 8-bit text one at a time: UTF-8 sequences, or
// Windows-1252 bytes.
class CharacterReader {
 public:
  CharacterReader(const std::uint8_t* bytes, std::size_t n, bool utf8)
      : at_(bytes), end_(bytes + n), utf8_(utf8) {}
  bool next(char32_t* c) {
    if (at_ >= end_) return false;
    if (!utf8_) {
      *c = Windows1252Characters()[*at_++];
      return true;
    }
    const int used = DecodeUtf8Char(c, at_, end_);
    // A sequence the decoder does not accept still moves the reader on by one byte, so a loop over
    // next ends on malformed text too.
    at_ += used > 0 ? used : 1;
    return true;
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
  bool utf8_;
};

// True when the bytes are well-formed UTF-8.
bool IsUtf8(const std::uint8_t* bytes, std::size_t n) {
  for (const std::uint8_t* at = bytes; at < bytes + n;) {
    char32_t c = 0;
    const int used = DecodeUtf8Char(&c, at, bytes + n);
    // A decoded U+FFFD counts as malformed, so a name that really contains that character is read
    // as Windows-1252.
    if (used <= 0 || c == 0 || c == 0xFFFD) return false;
    at += used;
  }
  return true;
}

// Any status other than a refusal or lack of memory, a plain failed transform included, becomes
// E_FAIL.
HRESULT StylesheetFailure(int status) {
  switch (status) {
    case xslt::kXsltRefused:
      return E_ACCESSDENIED;
    case xslt::kXsltOutOfMemory:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

}  // namespace

std::string XmlZoneSuffix(std::int32_t offsetMinutes) {
  if (offsetMinutes == 0) return "Z";
  // Sign and magnitude are split before dividing, so the minutes never carry a sign of their own
  // and offsets under an hour keep theirs: -330 gives "-05:30" and -30 gives "-00:30".
  const std::int32_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%.2d:%.2d", offsetMinutes > 0 ? '+' : '-',
                static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
  return zone;
}

std::string XmlAttributeText(const char* name) {
  std::string out;
  if (name == nullptr) return out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name);
  const std::size_t n = std::strlen(name);
  // The encoding is decided once for the whole name: a single malformed sequence makes every byte
  // of it Windows-1252.
  CharacterReader reader(bytes, n, IsUtf8(bytes, n));
  for (char32_t c = 0; reader.next(&c);) {
    if (c >= 32) AppendEscaped(c, true, &out);
  }
  return out;
}

// Encodes whole groups of three bytes and holds the remainder for the next call, so the output
// does not depend on how the data was cut. Four bytes followed by two give one group and one held
// byte in the first call, then a second group made of the held byte and the two new ones.
void XmlBase64Lines::append(const std::uint8_t* bytes, std::size_t n, std::string* out) {
  std::size_t i = 0;
  auto group = [&](std::uint32_t triple) {
    for (int shift = 18; shift >= 0; shift -= 6)
      out->push_back(kBase64Alphabet[(triple >> shift) & 63]);
    column_ += 4;
    // The break comes after a complete group. A full line takes 19 groups and ends at column 76;
    // after a 7 character tag the first line takes 18 groups (column 79), after an 8 character tag
    // 17 (column 76).
    if (column_ > kBase64LineEnd) {
      *out += "\r\n";
      column_ = 0;
    }
  };
  // A piece left over from the last call is completed first.
  while (heldCount_ > 0 && heldCount_ < 3 && i < n) {
    if (heldCount_ == 2) {
      group(std::uint32_t{held_[0]} << 16 | std::uint32_t{held_[1]} << 8 | bytes[i++]);
      heldCount_ = 0;
    } else {
      held_[heldCount_++] = bytes[i++];
    }
  }
  for (; i + 3 <= n; i += 3) {
    group(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
  }
  // At most two bytes remain here, and nothing is held if any do, because the loop above stops
  // with held bytes only when the input is used up. That keeps held_ within its two places.
  for (; i < n; ++i) held_[heldCount_++] = bytes[i];
}

void XmlBase64Lines::finish(std::string* out) {
  // One held byte gives two characters and "==", two give three characters and "=". The single
  // byte 0x4D becomes the triple 0x4D0000, whose top two 6-bit values are 19 and 16, written as
  // "TQ==".
  if (heldCount_ > 0) {
    const std::uint32_t triple =
        std::uint32_t{held_[0]} << 16 | (heldCount_ > 1 ? std::uint32_t{held_[1]} << 8 : 0);
    out->push_back(kBase64Alphabet[(triple >> 18) & 63]);
    out->push_back(kBase64Alphabet[(triple >> 12) & 63]);
    out->push_back(heldCount_ > 1 ? kBase64Alphabet[(triple >> 6) & 63] : '=');
    out->push_back('=');
    column_ += 4;
    heldCount_ = 0;
  }
  // A column of zero means the last group already ended its line. With no data at all the column
  // still holds the tag length, so a line break follows the opening tag.
  if (column_ != 0) *out += "\r\n";
  column_ = 0;
}

XmlRecordWriter::XmlRecordWriter(const ExportSettings* settings, ExportText* text)
    : RecordWriter(settings, text, false), text_(text) {}

XmlRecordWriter::~XmlRecordWriter() = default;

HRESULT XmlRecordWriter::loadStylesheet() {
  const std::string path = Utf16ToUtf8(settings().transform);
  const int loaded = xslt::Stylesheet::load(path, settings().stylesheetMayReadFiles, &stylesheet_);
  return loaded == xslt::kXsltOk ? S_OK : StylesheetFailure(loaded);
}

HRESULT XmlRecordWriter::open() {
  // The stylesheet comes first: one that cannot be had fails the export
  // before its file is created.
  if (!settings().transform.empty()) {
    const HRESULT loaded = loadStylesheet();
    if (FAILED(loaded)) {
      fail(loaded);
      return loaded;
    }
  }
  const HRESULT opened = RecordWriter::open();
  if (FAILED(opened)) return opened;
  writeHead();
  // writeString returns nothing, so a failure while writing the head reaches the caller only
  // through status().
  return status();
}

void XmlRecordWriter::writeHead() {
  std::string head = kXmlDeclaration;
  head += std::string("<data xmlns=\"") + kXmlHost + "/norvane3\" xmlns:xsi=\"" +
          kXmlSchemaInstance + "\"\r\n";
  head += std::string(" xsi:schemaLocation=\"") + kXmlHost + "/norvane3 " + kXmlHost +
          "/schemas/norvane3.xsd\"\r\n >\r\n<fields>\r\n";
  FormatFile* file = settings().formatFile;
  for (const std::uint32_t entry : settings().fields) {
    const std::uint16_t field = EntryField(entry);
    const char* name = file != nullptr ? file->getFieldName(field) : nullptr;
    // A field without a name gets an empty attribute, and one whose name starts with an asterisk
    // is shown as a single underscore.
    const std::string shown = name == nullptr ? "" : name[0] == '*' ? "_" : XmlAttributeText(name);
    const char* type = isPictureField(field)  ? " type=\"image\""
                       : isObjectField(field) ? " type=\"object\""
                                              : "";
    head += " <field name=\"" + shown + "\" id=\"" + std::to_string(field) + "\"" + type + "/>\r\n";
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char written[64];
  std::snprintf(written, sizeof written, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  // The count is the size of the position range, because the head is written before any record.
  head += "</fields>\r\n<records count=\"" + std::to_string(end() - first()) + "\" written=\"" +
          written + XmlZoneSuffix(LocalTimeZoneOffsetMinutes()) + "\">\r\n";
  writeString(head);
}

void XmlRecordWriter::beginRecord() { writeString("<record>\r\n"); }

void XmlRecordWriter::endRecord() { writeString("</record>\r\n"); }

void XmlRecordWriter::beginField(std::uint16_t field) {
  writeString("<f id=\"" + std::to_string(static_cast<std::int16_t>(field)) + "\">");
}

void XmlRecordWriter::endField() {
  writeString("</f>\r\n");
  fieldWritten_ = true;
}

void XmlRecordWriter::writeText(TextSource* source, std::int32_t length, int, bool textIsUtf8) {
  if (source == nullptr || length <= 0) return;
  std::vector<std::uint8_t> chars(static_cast<std::size_t>(length));
  std::vector<std::uint8_t> attributes(static_cast<std::size_t>(length));
  std::int32_t have = 0;
  // The source may deliver less than was asked for, so reading goes on from the position reached.
  // A delivery of nothing ends the text early and what has arrived is still written, while a
  // failed read writes none of it.
  while (have < length) {
    std::int32_t delivered = 0;
    if (source->readChars(chars.data() + have, attributes.data() + have, have, length - have,
                          &delivered, 0) != kStatusOk) {
      fail(E_FAIL);
      return;
    }
    if (delivered <= 0) break;
    have += delivered;
  }
  // Replaced before decoding, since the control filter further down would otherwise drop these
  // bytes without a trace.
  for (std::int32_t i = 0; i < have; ++i) {
    if (chars[i] == 0 || chars[i] == 1) chars[i] = '?';
  }
  work_.clear();
  // Only the first character's attribute is consulted; from there on the separator codes 2 to 7
  // switch marking on and off.
  bool marked = have > 0 && attributes[0] == kXmlMarkedAttribute;
  bool inElement = false;
  auto closeElement = [&] {
    if (inElement) work_ += "</x>";
    inElement = false;
  };
  CharacterReader reader(chars.data(), static_cast<std::size_t>(have), textIsUtf8);
  for (char32_t c = 0; reader.next(&c);) {
    // Codes 2, 4 and 6 are a space, line break and tab that start marked text, and 3, 5 and 7 are
    // the same separators ending it. The bytes a, 2, b, 3, c give "a <x>b</x> c". A starting code
    // inside an open element leaves it open, so neighbouring marked words share one element.
    switch (c) {
      case 2:
      case 4:
      case 6:
        marked = true;
        work_ += c == 2 ? " " : c == 4 ? "\r\n" : "\t";
        continue;
      case 3:
      case 5:
      case 7:
        closeElement();
        marked = false;
        work_ += c == 3 ? " " : c == 5 ? "\r\n" : "\t";
        continue;
      case 9:
        work_ += '\t';
        continue;
      case 10:
        work_ += "\r\n";
        continue;
      case 32:
        work_ += ' ';
        continue;
      default:
        break;
    }
    // The other controls, CR among them (a stored CR LF gives one line
    // break through its LF).
    if (c < 32) continue;
    // The element opens only when a character is about to be written, so marking that covers
    // nothing visible leaves no empty element.
    if (marked && !inElement) {
      work_ += "<x>";
      inElement = true;
    } else if (!marked && inElement) {
      closeElement();
    }
    AppendEscaped(c, false, &work_);
  }
  closeElement();
  writeString(work_);
}

void XmlRecordWriter::writeImage(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t,
                                 bool first) {
  work_.clear();
  // Several pictures in one field are separated by a space.
  if (!first) work_ += ' ';
  work_ += 'H';
  // The digest is read from the second byte on. Data shorter than kDigestBytes gets the bare "H"
  // with no digest.
  if (length >= RIMAGE::kDigestBytes) {
    char digest[32];
    DigestToBase32(digest, bytes + 1);
    // Exactly 32 characters are appended by length, so no terminator is needed.
    work_.append(digest, sizeof digest);
  }
  work_ += "<image>";
  XmlBase64Lines lines(kImageTagLength);
  // The first pass also writes the digest and opening tag still waiting in work_. Each full piece
  // of 12288 bytes becomes 16384 base64 characters with nothing held over, and the loop stops once
  // the writer has failed.
  for (std::size_t at = 0; at < length && !FAILED(status());) {
    const std::size_t n = std::min<std::size_t>(kXmlEncodePiece, length - at);
    lines.append(bytes + at, n, &work_);
    writeString(work_);
    work_.clear();
    at += n;
  }
  lines.finish(&work_);
  work_ += "</image>";
  writeString(work_);
}

void XmlRecordWriter::writeObject(selection::RECHDR* record, std::uint16_t field) {
  XmlBase64Lines lines(kObjectTagLength);
  bool opened = false;
  // The first callback opens the field and the second encodes each piece as it arrives. Opening
  // the field there means a field without an object leaves no f element behind.
  readFieldObject(
      record, field, kObjectPiece,
      [&](std::uint64_t) {
        opened = true;
        beginField(field);
        writeString("<object>");
      },
      [&](const std::uint8_t* bytes, std::uint32_t n) {
        work_.clear();
        lines.append(bytes, n, &work_);
        writeString(work_);
      });
  // The closing tags may follow only if the opening ones were written.
  if (!opened) return;
  work_.clear();
  lines.finish(&work_);
  work_ += "</object>";
  writeString(work_);
  endField();
}

HRESULT XmlRecordWriter::finish() {
  writeString("</records>\r\n</data>\r\n");
  // The base writer has to finish first, because the transform reads the completed document back
  // from the file or the text.
  const HRESULT finished = RecordWriter::finish();
  if (FAILED(finished) || stylesheet_ == nullptr) return finished;
  return applyStylesheet();
}

HRESULT XmlRecordWriter::applyStylesheet() {
  std::string result;
  // Starts as failed, so having neither a file nor a text to read ends in E_FAIL.
  int transformed = xslt::kXsltFailed;
  if (settings().toFile) {
    transformed = stylesheet_->transformFile(settings().fileName, &result);
  } else if (text_ != nullptr) {
    transformed = stylesheet_->transformBytes(text_->bytes.chars(), text_->used, &result);
  }
  // A failed transform leaves the document as it was written.
  if (transformed != xslt::kXsltOk) return StylesheetFailure(transformed);
  // The transform result is used unchanged for a text, for a UTF-8 file and when it is empty; only
  // a Windows-1252 file needs the conversion below, which goes by way of UTF-16.
  if (!settings().toFile || settings().utf8 || result.empty()) {
    return replaceOutput(result.data(), result.size());
  }
  std::size_t length = result.size();
  const char16_t* units = nullptr;
  const std::size_t count = BytesToUtf16(
      &units, reinterpret_cast<const std::uint8_t*>(result.data()), &length, kXmlUtf8Kind, nullptr);
  if (units == nullptr) return E_OUTOFMEMORY;
  const std::uint8_t* converted = nullptr;
  const std::size_t n = ConvertFromUtf16(&converted, units, count, kXmlWindowsKind, nullptr);
  if (converted == nullptr) return E_OUTOFMEMORY;
  // Reached only after both conversions have succeeded, so running out of memory in either leaves
  // the untransformed document in place.
  return replaceOutput(converted, n);
}

}  // namespace norvane
