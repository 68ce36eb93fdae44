#pragma once
// The EXIF items of a picture as the Image object gives them: each item
// code (the type library's ExifItemCode) has a form, and the item's value
// is written as text by its form. JPEG bytes are the source: their first
// APP1 "Exif" segment before the scan data.
//
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane::automation {

enum class ExifItemForm { kNone, kText, kWholeNumber, kDate, kExposureTime, kFraction };

// Only the whole-number items can be written.
ExifItemForm ExifItemFormOf(std::int32_t code);

// The item of the JPEG bytes as text: true with the text; false when the
// bytes hold no EXIF data, the item is absent or unusable (a date shorter
// than 19 characters or beginning with a space, a fraction over 0), or
// its code has no form.
// Texts: as stored. Whole numbers: decimal. Dates: "2004:05:06 12:34:56"
// becomes "2004.05.06.12.34.56", cut at the first space that is left, a
// "." before the cut dropped. Exposure times: "numerator/denominator".
// Fractions: the quotient with six decimals, trailing zeros and a
// trailing "." dropped.
bool ExifItemText(const std::uint8_t* jpeg, std::size_t length, std::int32_t code,
                  std::string* text);

}  // namespace norvane::automation
