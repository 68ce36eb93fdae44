/*
 * Builds and parses the macro editor's strings without touching files, windows or settings. The
 * functions share no state and can be called in any order, with one pairing: the stamp is meant to
 * be passed into the embedded block, which places it directly before the file name. Rectangle
 * formatting and parsing are inverses.
 */
#include "Client/Program/Source/scripting/editor/MacroEditorText.h"

#include <charconv>
#include <cstdio>

#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

namespace {

// Counted in bytes and applied before "%1" is looked for, so a "%1" beyond the cut is not seen and
// the file is appended instead.
constexpr std::size_t kLongestSetting = 519;
// Stands for the file while the setting is cut into words.
constexpr char kFileMark = '\x01';

}  // namespace

std::u16string EmbeddedDataStamp(const std::tm& lastWrite) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // An out-of-range month falls back to January, which keeps the table index within bounds.
  const int month = lastWrite.tm_mon >= 0 && lastWrite.tm_mon < 12 ? lastWrite.tm_mon : 0;
  char text[64];
  // tm_year counts from 1900, so 76 prints as 1976.
  std::snprintf(text, sizeof text, "%d-%s-%04d %02d:%02d:%02d ", lastWrite.tm_mday, kMonths[month],
                lastWrite.tm_year + 1900, lastWrite.tm_hour, lastWrite.tm_min, lastWrite.tm_sec);
  return Utf8ToUtf16(text);
}

std::u16string EmbeddedDataBlock(std::u16string_view stamp, std::u16string_view fileName,
                                 std::u16string_view text) {
  WideTextBuffer block;
  block.appendString(u"'EmbeddedData ");
  block.append(stamp.data(), static_cast<std::int64_t>(stamp.size()));
  block.append(fileName.data(), static_cast<std::int64_t>(fileName.size()));
  block.appendString(u"\r\nFunction EmbeddedData\r\n EmbeddedData=\"\"");
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find(u'\n', start);
    // One past the LF, so "a\nb" splits into [0,2) and [2,3).
    const std::size_t end = lf == std::u16string_view::npos ? text.size() : lf + 1;
    // Written before each literal rather than after it, so the last line leaves no dangling
    // continuation.
    block.appendString(u" & _\r\n ");
    block.appendVBScriptLiteral(text.data() + start, static_cast<std::int64_t>(end - start));
    start = end;
  }
  block.appendString(u"\r\n End Function\r\n\r\n");
  if (!block.ok()) return {};
  return std::u16string(block.text(), static_cast<std::size_t>(block.length()));
}

std::vector<std::string> ExternalEditorWords(std::string_view setting, const std::string& file) {
  std::string line(setting.substr(0, kLongestSetting));
  const std::size_t mark = line.find("%1");
  const bool marked = mark != std::string::npos;
  // Marking now and inserting the path after the split keeps blanks and quotes in the path from
  // being parsed.
  if (marked) line.replace(mark, 2, 1, kFileMark);
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    // Quotes don't end a word: a"b c"d yields ab cd, and "" alone yields an empty word.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
      if (line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        // An unclosed quote takes the rest of the line.
        const std::size_t end = close == std::string::npos ? line.size() : close;
        word.append(line, i + 1, end - i - 1);
        i = close == std::string::npos ? end : end + 1;
      } else {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  if (words.empty()) return words;
  if (!marked) {
    words.push_back(file);
    return words;
  }
  for (std::string& word : words) {
    const std::size_t at = word.find(kFileMark);
    if (at != std::string::npos) word.replace(at, 1, file);
  }
  return words;
}

bool ParseWindowRect(std::string_view text, Rect* rect) {
  int values[4] = {};
  int count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == ',') {
      ++i;
      continue;
    }
    if (count == 4) return false;
    const char* first = text.data() + i;
    // Accepts a minus sign and stops at the first non-digit. In "1,2,3,4x" the x is left over and
    // refused by the count check on the next pass.
    const auto [next, error] = std::from_chars(first, text.data() + text.size(), values[count]);
    if (error != std::errc() || next == first) return false;
    ++count;
    i = static_cast<std::size_t>(next - text.data());
  }
  // The caller's rectangle is written only past this point, so a refused text leaves it unchanged.
  if (count != 4) return false;
  *rect = Rect{values[0], values[1], values[2], values[3]};
  return true;
}

std::string FormatWindowRect(const Rect& rect) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom);
  return text;
}

std::u16string LineColumnText(std::u16string_view pattern, int line, int column) {
  std::u16string out(pattern);
  // The line's digits overwrite the first "%d", so the second search finds the next one. With a
  // single "%d" the column is dropped.
  for (const int value : {line, column}) {
    const std::size_t at = out.find(u"%d");
    if (at == std::u16string::npos) break;
    out.replace(at, 2, Utf8ToUtf16(std::to_string(value)));
  }
  return out;
}

}  // namespace norvane::scripting
