/*
 * Implements the file object and the text streams that scripts use, on top of C stdio and
 * std::filesystem. Each request reaches call as a member index, the member's position in the name
 * list given to the constructor; call checks the argument count and returns 0 or a VBScript error
 * number. OpenTextFile and CreateTextFile both end in OpenStream. A stream for reading gets the
 * whole decoded text and no open file, while a stream for writing or appending owns its FILE until
 * Close or destruction.
 */
#include "Platform/script/VbsFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsBuiltins.h"
#include "Platform/script/VbsNativeObject.h"
#include "Platform/script/VbsOperations.h"

namespace norvane {

namespace {

constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileExists = 58;
constexpr int kPastEnd = 62;
constexpr int kPermissionDenied = 70;
constexpr int kBadFileName = 52;

constexpr std::int32_t kForReading = 1;
constexpr std::int32_t kForWriting = 2;
constexpr std::int32_t kForAppending = 8;

// A file or folder that is not there is not found; any other refusal is
// denied permission.
int OpenError(int error) {
  return error == ENOENT || error == ENOTDIR ? kFileNotFound : kPermissionDenied;
}

// Takes a required path argument and gives it as UTF-8. An empty text is refused, and so is an
// embedded NUL, at which the C file calls would cut the path short.
int PathArg(const std::vector<VbsValue>& a, std::size_t i, std::string* out) {
  if (!VbsArgumentGiven(a, i)) return kVbsWrongArgumentCount;
  std::u16string text;
  if (int e = VbsToText(a[i], &text)) return e;
  if (text.empty() || text.find(u'\0') != std::u16string::npos) return kBadFileName;
  *out = Utf16ToUtf8(text);
  return 0;
}

// The fallback is stored first, so a left-out argument succeeds with it.
int FlagArg(const std::vector<VbsValue>& a, std::size_t i, bool fallback, bool* out) {
  *out = fallback;
  if (!VbsArgumentGiven(a, i)) return 0;
  return VbsToBoolean(a[i], out);
}

// A text stream over one open file: the whole text read at the start, or
// each write passed on.
class TextStream final : public VbsNativeObject {
 public:
  // The order of the names fixes the indexes used in call and in kArgumentCounts: ReadAll is 0 and
  // AtEndOfLine 9. A new member goes at the end, with its count added there.
  TextStream(std::FILE* file, bool reading, bool unicode, std::u16string text)
      : VbsNativeObject({u"ReadAll", u"ReadLine", u"AtEndOfStream", u"Write", u"WriteLine",
                         u"Close", u"Read", u"SkipLine", u"WriteBlankLines", u"AtEndOfLine"},
                        {u"AtEndOfStream", u"AtEndOfLine"}),
        file_(file),
        reading_(reading),
        unicode_(unicode),
        text_(std::move(text)) {}

 protected:
  ~TextStream() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  int call(std::size_t member, bool put, std::vector<VbsValue>& a, VbsValue* out) override {
    if (put) return kVbsMemberNotFoundHere;
    // -1 marks WriteLine, the one member with an optional argument: it takes none or one.
    static const int kArgumentCounts[] = {0, 0, 0, 1, -1, 0, 1, 0, 1, 0};
    int expected = kArgumentCounts[member];
    if (expected >= 0 ? a.size() != static_cast<std::size_t>(expected) : a.size() > 1) {
      return kVbsWrongArgumentCount;
    }
    // A null file_ alone does not mean closed, since reading streams never have one. Close also
    // clears reading_, so a later call with the right number of arguments gives 52, a second Close
    // included.
    if (file_ == nullptr && !reading_) return kBadFileName;
    switch (member) {
      case 0:  // ReadAll
      case 1:  // ReadLine
      case 6:  // Read
      case 7:  // SkipLine
        return read(member, a, out);
      case 2:  // AtEndOfStream
        if (!reading_) return kBadFileMode;
        *out = VbsValue::boolean(at_ >= text_.size());
        return 0;
      case 9:  // AtEndOfLine
        if (!reading_) return kBadFileMode;
        *out = VbsValue::boolean(at_ >= text_.size() || text_[at_] == u'\r' || text_[at_] == u'\n');
        return 0;
      case 3:    // Write
      case 4:    // WriteLine
      case 8: {  // WriteBlankLines
        if (reading_) return kBadFileMode;
        std::u16string text;
        if (member == 8) {
          std::int32_t lines = 0;
          if (int e = VbsToLong(a[0], &lines)) return e;
          if (lines < 0) return kVbsInvalidProcedureCall;
          for (std::int32_t i = 0; i < lines; ++i) text += u"\r\n";
        } else {
          // Without an argument, which only WriteLine allows, the text stays empty and just the
          // line break is written.
          if (!a.empty()) {
            if (int e = VbsToText(a[0], &text)) return e;
          }
          if (member == 4) text += u"\r\n";
        }
        return write(text);
      }
      default:  // Close
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        reading_ = false;
        text_.clear();
        return 0;
    }
  }

 private:
  // Serves the four reading members from text_, with at_ as the next unread character; at_ never
  // goes past text_.size().
  int read(std::size_t member, std::vector<VbsValue>& a, VbsValue* out) {
    if (!reading_) return kBadFileMode;
    // ReadAll at the end gives an empty string, while Read, ReadLine and SkipLine give 62 there.
    if (member != 0 && at_ >= text_.size()) return kPastEnd;
    if (member == 0) {
      *out = VbsValue::string(text_.substr(std::min(at_, text_.size())));
      at_ = text_.size();
      return 0;
    }
    if (member == 6) {
      std::int32_t count = 0;
      if (int e = VbsToLong(a[0], &count)) return e;
      if (count < 0) return kVbsInvalidProcedureCall;
      *out = VbsValue::string(text_.substr(at_, static_cast<std::size_t>(count)));
      // substr shortens a count that is too large by itself, and the position has to be held back
      // the same way: Read 5 with three characters left gives three and stops at the end.
      at_ = std::min(text_.size(), at_ + static_cast<std::size_t>(count));
      return 0;
    }
    // ReadLine and SkipLine: in "ab\r\ncd" from 0, end is 2, the line is "ab" and at_ moves on to
    // 4. CR LF counts as one break, and a lone CR or LF ends a line as well.
    std::size_t end = text_.find_first_of(u"\r\n", at_);
    if (end == std::u16string::npos) end = text_.size();
    std::u16string line = text_.substr(at_, end - at_);
    at_ = end;
    if (at_ < text_.size() && text_[at_] == u'\r') ++at_;
    if (at_ < text_.size() && text_[at_] == u'\n') ++at_;
    if (member == 1) *out = VbsValue::string(line);
    return 0;
  }

  // Encodes before writing: UTF-16 puts the low byte first, as the mark FF FE announces, and
  // one-byte text turns characters from 256 up into "?".
  int write(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
      if (unicode_) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      } else {
        bytes += static_cast<char>(c < 256 ? c : u'?');
      }
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      return kPermissionDenied;
    }
    return 0;
  }

  std::FILE* file_;
  bool reading_;
  bool unicode_;
  std::u16string text_;
  std::size_t at_ = 0;
};

// The text of a file's bytes: UTF-16 after its byte-order mark (or when
// asked for), else one byte a character.
std::u16string DecodeText(const std::string& bytes, bool unicode) {
  std::u16string text;
  std::size_t at = 0;
  // The mark wins over the unicode argument, so a marked file is read as UTF-16 even when one-byte
  // text was asked for.
  bool marked = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                static_cast<unsigned char>(bytes[1]) == 0xFE;
  if (marked) at = 2;
  if (marked || unicode) {
    // Stops before an odd last byte, which is dropped.
    for (; at + 1 < bytes.size(); at += 2) {
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
    }
    return text;
  }
  // Goes through unsigned char, as a signed char would turn the byte E9 into the character FFE9.
  for (char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
  return text;
}

int OpenStream(const std::string& path, std::int32_t mode, bool create, bool unicode,
               VbsValue* out) {
  // The error_code overloads report failure through their result instead of throwing out of the
  // script's call.
  std::error_code ignored;
  bool exists = std::filesystem::exists(path, ignored);
  if (mode == kForReading) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return OpenError(errno);
    // On some platforms fopen succeeds on a folder opened for reading, so that case is refused
    // here.
    if (std::filesystem::is_directory(path, ignored)) {
      std::fclose(file);
      return kPermissionDenied;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    IDispatch* stream = new TextStream(nullptr, true, unicode, DecodeText(bytes, unicode));
    *out = VbsValue::object(stream);
    stream->Release();
    return 0;
  }
  // Checked before fopen, because "wb" and "ab" both create a missing file; "wb" also empties an
  // existing one.
  if (!exists && !create) return kFileNotFound;
  std::FILE* file = std::fopen(path.c_str(), mode == kForAppending ? "ab" : "wb");
  if (file == nullptr) return OpenError(errno);
  bool empty = std::ftell(file) == 0;
  // DecodeText looks for the mark only in the first two bytes, so it is written here and never by
  // write.
  if (unicode && empty) std::fwrite("\xFF\xFE", 1, 2, file);
  IDispatch* stream = new TextStream(file, false, unicode, u"");
  *out = VbsValue::object(stream);
  stream->Release();
  return 0;
}

// The format argument: -1 UTF-16, 0 and -2 (the default) one byte.
int FormatArg(const std::vector<VbsValue>& a, std::size_t i, bool* unicode) {
  std::int32_t format = 0;
  if (int e = VbsLongArgument(a, i, 0, &format)) return e;
  if (format != 0 && format != -1 && format != -2) return kVbsInvalidProcedureCall;
  *unicode = format == -1;
  return 0;
}

class FileSystemObject final : public VbsNativeObject {
 public:
  FileSystemObject()
      : VbsNativeObject({u"OpenTextFile", u"CreateTextFile", u"FileExists", u"FolderExists",
                         u"DeleteFile", u"GetFileName", u"BuildPath"}) {}

 protected:
  int call(std::size_t member, bool put, std::vector<VbsValue>& a, VbsValue* out) override {
    if (put) return kVbsMemberNotFoundHere;
    // Least and most argument counts by member index. Some cases below read a[0], and BuildPath
    // a[1], without a further check, so they rely on these bounds.
    static const std::size_t kLeast[] = {1, 1, 1, 1, 1, 1, 2};
    static const std::size_t kMost[] = {4, 3, 1, 1, 2, 1, 2};
    if (a.size() < kLeast[member] || a.size() > kMost[member]) return kVbsWrongArgumentCount;
    std::string path;
    std::error_code ignored;
    switch (member) {
      case 0: {  // OpenTextFile path, mode, create, format
        if (int e = PathArg(a, 0, &path)) return e;
        std::int32_t mode = kForReading;
        bool create = false, unicode = false;
        if (int e = VbsLongArgument(a, 1, kForReading, &mode)) return e;
        if (mode != kForReading && mode != kForWriting && mode != kForAppending) {
          return kVbsInvalidProcedureCall;
        }
        if (int e = FlagArg(a, 2, false, &create)) return e;
        if (int e = FormatArg(a, 3, &unicode)) return e;
        return OpenStream(path, mode, create, unicode, out);
      }
      case 1: {  // CreateTextFile path, overwrite, unicode
        if (int e = PathArg(a, 0, &path)) return e;
        bool overwrite = true, unicode = false;
        if (int e = FlagArg(a, 1, true, &overwrite)) return e;
        if (int e = FlagArg(a, 2, false, &unicode)) return e;
        // Tested before OpenStream, which would empty the existing file.
        if (!overwrite && std::filesystem::exists(path, ignored)) return kFileExists;
        return OpenStream(path, kForWriting, true, unicode, out);
      }
      case 2:
      case 3: {  // FileExists, FolderExists
        std::u16string text;
        if (int e = VbsToText(a[0], &text)) return e;
        std::string name = Utf16ToUtf8(text);
        // An empty name is simply not found, where PathArg would give 52.
        bool found = !name.empty() && (member == 2 ? std::filesystem::is_regular_file(name, ignored)
                                                   : std::filesystem::is_directory(name, ignored));
        *out = VbsValue::boolean(found);
        return 0;
      }
      case 4: {  // DeleteFile path, force
        if (int e = PathArg(a, 0, &path)) return e;
        // Keeps folders out: std::remove can delete an empty folder on POSIX systems.
        if (!std::filesystem::is_regular_file(path, ignored)) return kFileNotFound;
        if (std::remove(path.c_str()) != 0) return kPermissionDenied;
        return 0;
      }
      case 5: {  // GetFileName
        std::u16string text;
        if (int e = VbsToText(a[0], &text)) return e;
        while (!text.empty() && (text.back() == u'/' || text.back() == u'\\')) text.pop_back();
        // Trailing separators are already gone, so "logs/run/" gives "run", and "/" gives an empty
        // text.
        std::size_t slash = text.find_last_of(u"/\\");
        *out = VbsValue::string(slash == std::u16string::npos ? text : text.substr(slash + 1));
        return 0;
      }
      default: {  // BuildPath
        std::u16string folder, name;
        if (int e = VbsToText(a[0], &folder)) return e;
        if (int e = VbsToText(a[1], &name)) return e;
        // Follows the style of the folder: "C:\a" and "b" give "C:\a\b", while "/tmp" and "b" give
        // "/tmp/b". An empty folder gives the name alone.
        char16_t separator = folder.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
        bool ends = !folder.empty() && (folder.back() == u'/' || folder.back() == u'\\');
        bool starts = !name.empty() && (name.front() == u'/' || name.front() == u'\\');
        if (!folder.empty() && !ends && !starts) folder += separator;
        *out = VbsValue::string(folder + name);
        return 0;
      }
    }
  }
};

}  // namespace

IDispatch* NewVbsFileSystemObject() { return new FileSystemObject(); }

}  // namespace norvane
