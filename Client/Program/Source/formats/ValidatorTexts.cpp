/*
 * Builds the description a user reads for one validator out of its kind, option bits and raw data
 * bytes. AppendValidatorDescription picks the sentences by kind and adds them to the caller's
 * text, so several descriptions can follow one another. The wording comes from embedded resource
 * strings through ValidatorText, while ranges, lists, paths and field names come from the data,
 * widened by wideOf. A string that cannot be found leaves a gap and does not stop the description.
 */
#include "Client/Program/Source/formats/ValidatorTexts.h"

#include <string>

#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/formats/ValidatorStringIds.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Platform/core/ResourceData.h"

extern "C" const unsigned char norvane_resources_client_formats_begin[];
extern "C" const unsigned char norvane_resources_client_formats_end[];

namespace norvane {
namespace {

constexpr size_t kShownListCharacters = 100;
constexpr uint16_t kDayOptional = 0x20;
constexpr uint16_t kDayNone = 0x40;

// Widens data up to its first zero byte or length, whichever comes first, so data need not be
// terminated. The text is copied out by its unit count while buffer still lives.
std::u16string wideOf(const uint8_t* data, uint32_t length) {
  uint32_t end = 0;
  while (end < length && data[end] != 0) ++end;
  ByteBuffer buffer;
  int32_t units = 0;
  const char16_t* wide =
      TextToWideCounted(reinterpret_cast<const char*>(data), end, &buffer, &units);
  return std::u16string(wide, static_cast<size_t>(units));
}

// Starts a new line for the string, but adds no break at the start of the text or straight after
// an earlier break, so no blank lines appear.
void line(std::u16string* text, uint32_t id) {
  if (!text->empty() && text->back() != u'\n') *text += u"\r\n";
  *text += ValidatorText(id);
}

// "exactly 5", "at least 2", "not more than 9", "between 2 and 9", "any value".
std::u16string rangeText(const std::u16string& range) {
  // The text before the colon is the low bound and the text after it the high one: "5" reads as
  // exactly 5, "2:" as at least 2, ":9" as not more than 9, "2:9" as between the two, and ":"
  // alone as any value. The bounds are inserted as written.
  const size_t colon = range.find(u':');
  if (range.empty()) return ValidatorText(IDS_VAL_ANY_VALUE);
  if (colon == std::u16string::npos) return ValidatorText(IDS_VAL_EXACTLY) + range;
  const std::u16string low = range.substr(0, colon);
  const std::u16string high = range.substr(colon + 1);
  if (low.empty() && high.empty()) return ValidatorText(IDS_VAL_ANY_VALUE);
  if (high.empty()) return ValidatorText(IDS_VAL_AT_LEAST) + low;
  if (low.empty()) return ValidatorText(IDS_VAL_NOT_MORE) + high;
  return ValidatorText(IDS_VAL_BETWEEN) + low + ValidatorText(IDS_VAL_AND) + high;
}

// The first 100 characters of a list, line breaks as blanks and runs of
// blanks once, then "..." when there is more.
std::u16string shownList(const std::u16string& list) {
  std::u16string shown;
  for (char16_t c : list) {
    if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    if (c == u' ' && !shown.empty() && shown.back() == u' ') continue;
    shown.push_back(c);
  }
  // Measured after the blanks are folded, so 130 characters that fold to 90 show in full, while
  // 101 are cut to 100 and get the dots.
  if (shown.size() > kShownListCharacters) {
    shown.resize(kShownListCharacters);
    shown += u"...";
  }
  return shown;
}

// source decides how the same bytes are read: as the entries themselves, as a file name, as a
// field with a database path or, for other values, as the name of a list.
void appendListPart(const uint8_t* data, uint32_t length, int source, std::u16string* text) {
  if (data == nullptr || length == 0) {
    *text += ValidatorText(IDS_VAL_EMPTY);
    return;
  }
  const std::u16string list = wideOf(data, length);
  switch (source) {
    case kListInline:
      *text += ValidatorText(IDS_VAL_SHOWN_BELOW);
      *text += u"\r\n" + shownList(list);
      break;
    case kListFile:
      *text +=
          ValidatorText(IDS_VAL_IN_FILE) + u" \"" + list + u"\"" + ValidatorText(IDS_VAL_FULL_STOP);
      break;
    case kListDatabaseField: {
      // The field name runs to the first blank and the rest is the path, so "TI ./cards" gives the
      // field TI and the path cards. Without a blank the whole text is the field and the current
      // database is named.
      const size_t blank = list.find(u' ');
      const std::u16string field = list.substr(0, blank);
      std::u16string path = blank == std::u16string::npos ? u"" : list.substr(blank + 1);
      if (path.starts_with(u"./") || path.starts_with(u".\\")) path = path.substr(2);
      *text += ValidatorText(IDS_VAL_IN_DATABASE);
      if (path.empty() || path == u".") {
        line(text, IDS_VAL_CURRENT_DATABASE);
      } else {
        line(text, IDS_VAL_DATABASE);
        *text += path;
      }
      line(text, IDS_VAL_FIELD);
      *text += field;
      break;
    }
    default:
      *text += ValidatorText(IDS_VAL_IN_NAMED_LIST) + u" \"" + list + u"\"" +
               ValidatorText(IDS_VAL_FULL_STOP);
      break;
  }
}

// "words, valid numbers, dates" from the type bits of kinds 7 and 15.
std::u16string typesText(uint16_t options) {
  const bool validOnly = (options & 0x02) != 0;
  std::u16string types;
  auto add = [&](uint32_t id) {
    // The joining string goes only between types: options 0x62 give words, the join, then valid
    // numbers.
    if (!types.empty()) types += ValidatorText(IDS_VAL_JOIN);
    types += ValidatorText(id);
  };
  if (options & 0x20) add(IDS_VAL_WORDS);
  if (options & 0x40) add(validOnly ? IDS_VAL_VALID_NUMBERS : IDS_VAL_NUMBERS);
  if (options & 0x80) add(validOnly ? IDS_VAL_VALID_DATES : IDS_VAL_DATES);
  return types;
}

// Adds nothing, not even the opening sentence, when the validator carries no range.
void appendRange(uint32_t before, uint32_t after, const uint8_t* data, uint32_t length,
                 std::u16string* text) {
  if (data == nullptr || length == 0) return;
  line(text, before);
  *text += rangeText(wideOf(data, length)) + ValidatorText(after);
}

}  // namespace

std::u16string ValidatorText(uint32_t id) {
  // Looked up on the first call only; later calls share the same resource data.
  static const ResourceData& strings = EmbeddedResources(norvane_resources_client_formats_begin,
                                                         norvane_resources_client_formats_end);
  std::u16string text;
  if (strings.string(id, &text) != kPlatformOk) text.clear();
  return text;
}

void AppendValidatorDescription(uint16_t kind, uint16_t options, const uint8_t* data,
                                uint32_t length, int source, std::u16string* text) {
  switch (kind) {
    case kValidateWords:
    case kValidateNumbers:
    case kValidateDates:
    case kValidateIndex:
    case kValidateUnindex: {
      // Indexed by kind itself, so the five list kinds must keep the values 0 to 4 in this order.
      const uint32_t heads[] = {IDS_VAL_LIST_WORDS, IDS_VAL_LIST_NUMBERS, IDS_VAL_LIST_DATES,
                                IDS_VAL_LIST_INDEX, IDS_VAL_LIST_UNINDEX};
      line(text, heads[kind]);
      appendListPart(data, length, source, text);
      if (options & 0x02) {
        line(text, kind == kValidateNumbers ? IDS_VAL_REJECT_NUMBERS : IDS_VAL_EXACT);
      }
      if (kind == kValidateDates) {
        // Bits 0x20 and 0x40 choose the day sentence: neither means required, 0x40 alone means
        // none, and with 0x20 set nothing is written.
        const uint16_t day = options & 0x60;
        if (day == 0) line(text, IDS_VAL_DAY_REQUIRED);
        if (day == kDayNone) line(text, IDS_VAL_DAY_NONE);
      }
      if (kind == kValidateIndex && (options & 0x08)) line(text, IDS_VAL_UNINDEX_OTHERS);
      if (kind == kValidateUnindex && (options & 0x04)) line(text, IDS_VAL_INDEX_OTHERS);
      break;
    }
    case kValidateDefaultEntry:
      if (data != nullptr && length > 0) {
        line(text, IDS_VAL_TYPE);
        *text += u" \"" + wideOf(data, length) + u"\"" + ValidatorText(IDS_VAL_FULL_STOP);
      }
      if (options & 0x01) line(text, IDS_VAL_OVERTYPE);
      if (options & 0x02) line(text, IDS_VAL_TYPE_UNCHANGED);
      break;
    case kValidateFieldLength:
      // With 0x01 the visible field is the limit, and a range in the data is ignored.
      if (options & 0x01) {
        line(text, IDS_VAL_FIT_VISIBLE);
      } else {
        appendRange(IDS_VAL_LENGTH_MUST_BE, IDS_VAL_CHARACTERS, data, length, text);
      }
      break;
    case kValidateCountTerms:
      line(text, IDS_VAL_COUNT);
      *text += typesText(options) + ValidatorText(IDS_VAL_FULL_STOP);
      appendRange(IDS_VAL_COUNT_MUST_BE, IDS_VAL_FULL_STOP, data, length, text);
      break;
    case kValidateReformatDate:
      if (options & 0x01) {
        // 0x08 is tested before 0x20, so the year-first form wins when both are set; with neither,
        // the last form is used.
        line(text, (options & 0x08)   ? IDS_VAL_FORM_YMD
                   : (options & 0x20) ? IDS_VAL_FORM_MDY
                                      : IDS_VAL_FORM_DMY);
      }
      if (options & 0x02) {
        if (options & 0x40) {
          // The year is stored low byte first: the bytes CF 07 give 207 + 7 * 256 = 1999. Fewer
          // than two bytes, or a stored 0, show 2000.
          const int stored = data != nullptr && length >= 2 ? data[0] | (data[1] << 8) : 0;
          line(text, IDS_VAL_YEAR_4);
          for (char c : std::to_string(stored == 0 ? 2000 : stored)) text->push_back(c);
        } else {
          line(text, IDS_VAL_YEAR_2);
        }
      }
      if (options & 0x04) {
        line(text, (options & 0x80) ? IDS_VAL_LEADING_ZERO : IDS_VAL_NO_LEADING_ZERO);
      }
      break;
    case kValidateUniqueTerm:
      line(text, (options & 0x01) ? IDS_VAL_MUST_EXIST : IDS_VAL_MUST_NOT_EXIST);
      break;
    case kValidateTermLength:
      appendRange(IDS_VAL_LENGTH_MUST_BE, IDS_VAL_CHARACTERS, data, length, text);
      break;
    case kValidateChangeCase:
      // The first bit set wins, in the order 0x20, 0x40, 0x80; with none of them the last text
      // applies.
      line(text, (options & 0x20)   ? IDS_VAL_UPPER
                 : (options & 0x40) ? IDS_VAL_LOWER
                 : (options & 0x80) ? IDS_VAL_CAPITALISE_ALL
                                    : IDS_VAL_CAPITALISE_FIRST);
      break;
    case kValidateDisallowTypes:
      line(text, IDS_VAL_DISALLOW);
      *text += typesText(options) + ValidatorText(IDS_VAL_FULL_STOP);
      break;
    default:
      break;  // spelling, thesaurus, numbering and unknown kinds: nothing
  }
}

}  // namespace norvane
