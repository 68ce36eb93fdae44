#pragma once
// Dates and times written after a sample picture: the form is given as the
// way the reference moment, Sunday 4 July 1976 at 1:02:03.56 (9.02 on the
// half-day clock), should look ("4th July, 1976", "04-JUL-1976",
// "1976.07.04", "9.02am"). A picture is compiled into a token string, which
// is then applied to any value. Names of weekdays and months come from ICU
// for a Windows language number ("<1031>" in a picture switches to German),
// else from the program's English strings. The 8-bit entry points take and
// write Windows-1252 text and do not know the Polish genitive keyword.
//
// REQUIRES: the UI thread (the result buffers are process-wide).

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/com/VariantTime.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

struct DateTimeValue {
  std::int16_t year;
  std::uint16_t month;  // 1-12, 0 when only a time is given
  std::uint16_t day;    // 1-31, 0 when only a time is given
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t fraction;  // nanoseconds
};

// English: the language of names until a picture names another.
inline constexpr std::uint32_t kEnglishLanguage = 9;
inline constexpr std::uint32_t kEnglishUnitedKingdom = 2057;

DateTimeValue DateValueFromPacked(std::uint32_t date, std::uint32_t time);
DateTimeValue DateValueFromDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);
DateTimeValue DateValueFromTime(std::uint16_t hour, std::uint16_t minute, std::uint16_t second);
DateTimeValue DateValueFromSystemTime(const SYSTEMTIME& time);
DateTimeValue DateValueFromFileTime(const FILETIME& time);
// False (value zeroed) for a date outside years 100-9999.
bool DateValueFromVariant(DATE date, DateTimeValue* value);

// 1 Sunday ... 7 Saturday, on the Gregorian calendar.
int WeekdayOfDate(const DateTimeValue& value);

// The compiled form of a picture (one unit per token unit).
std::u16string CompileDatePicture(std::u16string_view picture, bool ansiBuild);

// Formats the value after the picture into output, one character every
// stride units, and returns the count of characters; a null output only
// counts. 0 for an empty picture. No terminating zero is written.
std::size_t FormatDateA(char* output, std::size_t stride, char filler, const char* picture,
                        const DateTimeValue& value);
std::size_t FormatDateW(char16_t* output, std::size_t stride, char16_t filler,
                        const char16_t* picture, const DateTimeValue& value);
// The same into a process-wide buffer, zero-terminated, valid until the
// next call.
const char* FormatDateToStringA(std::size_t stride, char filler, const char* picture,
                                const DateTimeValue& value);
const char16_t* FormatDateToStringW(std::size_t stride, char16_t filler, const char16_t* picture,
                                    const DateTimeValue& value);

// The source kinds formatted directly.
std::size_t FormatPackedDateA(char* output, std::size_t stride, char filler, const char* picture,
                              std::uint32_t date, std::uint32_t time);
std::size_t FormatPackedDateW(char16_t* output, std::size_t stride, char16_t filler,
                              const char16_t* picture, std::uint32_t date, std::uint32_t time);
std::size_t FormatDateWordsA(char* output, std::size_t stride, char filler, const char* picture,
                             std::uint16_t year, std::uint16_t month, std::uint16_t day);
std::size_t FormatDateWordsW(char16_t* output, std::size_t stride, char16_t filler,
                             const char16_t* picture, std::uint16_t year, std::uint16_t month,
                             std::uint16_t day);
std::size_t FormatTimeWordsA(char* output, std::size_t stride, char filler, const char* picture,
                             std::uint16_t hour, std::uint16_t minute, std::uint16_t second);
std::size_t FormatTimeWordsW(char16_t* output, std::size_t stride, char16_t filler,
                             const char16_t* picture, std::uint16_t hour, std::uint16_t minute,
                             std::uint16_t second);
std::size_t FormatFileTimeA(char* output, std::size_t stride, char filler, const char* picture,
                            const FILETIME& time);
std::size_t FormatFileTimeW(char16_t* output, std::size_t stride, char16_t filler,
                            const char16_t* picture, const FILETIME& time);
std::size_t FormatSystemTimeA(char* output, std::size_t stride, char filler, const char* picture,
                              const SYSTEMTIME& time);
std::size_t FormatSystemTimeW(char16_t* output, std::size_t stride, char16_t filler,
                              const char16_t* picture, const SYSTEMTIME& time);
// 0 when the date cannot be converted.
std::size_t FormatVariantDateA(char* output, std::size_t stride, char filler, const char* picture,
                               DATE date);
std::size_t FormatVariantDateW(char16_t* output, std::size_t stride, char16_t filler,
                               const char16_t* picture, DATE date);

// The date language: [User Interface] "Date Language", by default the
// user's language, or 2057 when that is unknown. Read once.
std::uint32_t GetDateLanguage();
void SetDateLanguage(std::uint32_t language);
// Forgets the cached language (tests change the settings underneath).
void ResetDateLanguageForTests();

// The sample pictures of menu resource 10 offered for a language.
void FillDatePictureChoices(WindowHandle combo, std::uint32_t language);
// The languages ICU knows by Windows language number, each entry carrying
// its number; the date language (or one of its primary language) selected.
void FillDateLanguageChoices(WindowHandle combo);

}  // namespace norvane
