/*
 * Turns one EXIF item of a JPEG into text. ExifItemText finds the form of the code, opens the EXIF
 * data inside the bytes, reads the tag as that form's type and passes dates and fractions to their
 * own writers. A code without a form is refused before the bytes are searched. The output is
 * cleared first, so a false return leaves it empty.
 */
#include "Client/Program/Source/automation/ExifItems.h"

#include <algorithm>
#include <cstdio>

#include "Client/Program/Source/pictures/ExifData.h"
#include "Client/Program/Source/pictures/JpegFiles.h"

namespace norvane::automation {
namespace {

// The length of a stored date, "YYYY:MM:DD HH:MM:SS".
constexpr std::size_t kExifDateLength = 19;
// An integer no item holds, standing for an absent one.
constexpr std::int64_t kAbsent = INT64_MIN;

bool OpenExif(const std::uint8_t* jpeg, std::size_t length, ExifReader* reader) {
  std::size_t tiff = 0;
  std::size_t size = 0;
  return FindJpegExif(jpeg, length, &tiff, &size) && reader->open(jpeg + tiff, size);
}

bool DateText(std::string stored, std::string* text) {
  if (stored.size() < kExifDateLength || stored[0] == ' ') return false;
  stored.resize(kExifDateLength);
  // These are the separator places of the 19 characters, the space between date and time at 10
  // among them, so a complete stamp has no space left.
  for (const std::size_t at : {4, 7, 10, 13, 16}) stored[at] = '.';
  // A space still there marks a blank part: "2004:05:06" and nine spaces is cut at 11 to
  // "2004.05.06." and then loses its dot. Without a space, find gives npos and min keeps the whole
  // length.
  stored.resize(std::min(stored.find(' '), stored.size()));
  if (!stored.empty() && stored.back() == '.') stored.pop_back();
  *text = stored;
  return true;
}

bool FractionText(std::int64_t numerator, std::int64_t denominator, std::string* text) {
  if (denominator == 0) return false;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f",
                static_cast<double>(numerator) / static_cast<double>(denominator));
  std::string written = buffer;
  // 28/10 is printed as 2.800000 and trimmed to 2.8; 50/1 stops at the point, so 50 keeps its own
  // zero.
  if (written.find('.') != std::string::npos) {
    while (written.back() == '0') written.pop_back();
    if (written.back() == '.') written.pop_back();
  }
  *text = written;
  return true;
}

}  // namespace

ExifItemForm ExifItemFormOf(std::int32_t code) {
  switch (code) {
    case 270:
    case 271:
    case 272:
    case 305:
    case 315:
    case 34852:
    case 42016:
      return ExifItemForm::kText;
    case 274:
    case 34850:
    case 34855:
    case 37383:
    case 37384:
    case 37385:
    case 41495:
    case 41985:
    case 41986:
    case 41987:
    case 41989:
    case 41990:
    case 41992:
    case 41993:
    case 41994:
    case 41996:
      return ExifItemForm::kWholeNumber;
    case 306:
    case 36867:
    case 36868:
      return ExifItemForm::kDate;
    case 33434:
      return ExifItemForm::kExposureTime;
    case 33437:
    case 37377:
    case 37378:
    case 37379:
    case 37380:
    case 37381:
    case 37382:
    case 37386:
    case 41483:
    case 41493:
    case 41988:
    case 41991:
      return ExifItemForm::kFraction;
    default:
      return ExifItemForm::kNone;
  }
}

bool ExifItemText(const std::uint8_t* jpeg, std::size_t length, std::int32_t code,
                  std::string* text) {
  text->clear();
  const ExifItemForm form = ExifItemFormOf(code);
  ExifReader reader;
  if (form == ExifItemForm::kNone || !OpenExif(jpeg, length, &reader)) return false;
  // The largest code with a form is 42016, so the cast to 16 bits loses nothing.
  const auto tag = static_cast<std::uint16_t>(code);
  std::int64_t numerator = 0;
  std::int64_t denominator = 0;
  switch (form) {
    case ExifItemForm::kText:
      *text = reader.getString(tag);
      return !text->empty();
    case ExifItemForm::kWholeNumber: {
      // The out-of-range default lets a stored 0 count as present.
      const std::int64_t value = reader.getInt(tag, kAbsent);
      if (value == kAbsent) return false;
      *text = std::to_string(value);
      return true;
    }
    case ExifItemForm::kDate:
      return DateText(reader.getString(tag), text);
    case ExifItemForm::kExposureTime:
      // The pair is written as stored, neither divided nor reduced: 10/2500 stays 10/2500.
      if (reader.getRational(tag, &numerator, &denominator) == 0) return false;
      *text = std::to_string(numerator) + "/" + std::to_string(denominator);
      return true;
    case ExifItemForm::kFraction:
      return reader.getRational(tag, &numerator, &denominator) != 0 &&
             FractionText(numerator, denominator, text);
    case ExifItemForm::kNone:
      break;
  }
  return false;
}

}  // namespace norvane::automation
