#pragma once
// The storage service's answers are small XML documents; XmlPathReader
// turns one into calls keyed by the path of the element in which things
// happen ("/ListBucketResult/Contents/Key"), so that each reader only
// compares paths and collects texts. A reader derives from it and
// overrides the calls it needs.
//
// For a document whose root A holds an element B with the text x the calls
// are: onStart("", "A"), onStart("/A", "B"), onChars("/A/B", u"x"),
// onEnd("/A", "B"), onEnd("", "A"). The text between two tags reaches
// onChars once, however the parser divides it; whitespace
// between elements is reported too, with the enclosing element's path.
//
// XML 1.0 allows no control characters below U+0020 other than tab, LF and
// CR, neither raw nor as character references, but storage keys may hold
// them: before parsing, such bytes and references are rewritten to a
// private escape that onChars maps back, so the key comes back whole.
//
// Paths and element names are 8-bit (Windows-1252) text. One document per
// reader. Not thread-aware: a reader belongs to the thread that uses it.

#include <cstdint>
#include <string>

#include "Client/Program/Source/services/text/WideTextBuffer.h"

struct XML_ParserStruct;

namespace norvane {

// Results of XmlPathReader::parse.
inline constexpr int kXmlParsed = 0;
inline constexpr int kXmlMalformed = 1;  // the calls end where the error is
inline constexpr int kXmlNoParser = 2;   // the parser could not be made
inline constexpr int kXmlOutOfMemory = 3;

class XmlPathReader {
 public:
  XmlPathReader();
  virtual ~XmlPathReader();
  XmlPathReader(const XmlPathReader&) = delete;
  XmlPathReader& operator=(const XmlPathReader&) = delete;

  // Parses the whole document (UTF-8, or as its declaration says) in one
  // call. A malformed or cut-off document reports everything up to the
  // error and then returns kXmlMalformed, with errorText() telling what
  // and where.
  int parse(const char* bytes, std::int64_t length);
  // "not well-formed (invalid token) at line 1, column 5", or "".
  const std::string& errorText() const { return errorText_; }

  // attributes: name and value pairs (UTF-8), ended by a null name.
  virtual void onStart(const char* path, const char* name, const char** attributes);
  // path is the parent's.
  virtual void onEnd(const char* path, const char* name);
  virtual void onChars(const char* path, const char16_t* text) = 0;
  // Nothing here; each reader's caller calls it after parsing.
  virtual void onDone();

 private:
  static void startHandler(void* reader, const char* name, const char** attributes);
  static void endHandler(void* reader, const char* name);
  static void charHandler(void* reader, const char* text, int length);
  void flushText();

  XML_ParserStruct* parser_ = nullptr;
  std::string path_;
  WideTextBuffer pendingText_;
  std::string errorText_;
};

// The document with every control byte (below 0x20, other than tab, LF and
// CR) and every character reference to one rewritten to the private escape,
// and an escape character already in it doubled. For the reader and its
// tests.
std::string EscapeXmlControls(const char* bytes, std::int64_t length);
// Maps the escape back in place; returns the new length.
std::int32_t UnescapeXmlControls(char16_t* text, std::int32_t length);

}  // namespace norvane
