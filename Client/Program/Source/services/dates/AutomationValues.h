#pragma once
// What automation clients hand the client, made into field text: any
// VARIANT as the text a field receives, an automation DATE as the text of a
// date picture and back, and the local time zone's offset from UTC.

#include <cstdint>

#include "Platform/com/Variant.h"

namespace norvane {

// Dates (also by reference) as DateToNorvane without a picture; anything
// else as its text under English (United Kingdom). *text starts null.
[[nodiscard]] HRESULT VariantToFieldText(const VARIANT* value, BSTR* text);

// The date after a sample picture of 4 July 1976: null, "" and "/" give
// day/month/year, "-" month-day-year, "." year.month.day; any other text is
// the picture. *text starts null.
[[nodiscard]] HRESULT DateToNorvane(DATE date, const OLECHAR* picture, BSTR* text);

// Reads day/month/year, month-day-year or year.month.day (the separators
// say which), optionally followed by '.'-separated hour, minute and second,
// or the compact year.MMDDhhmmss; two-digit years fall in the hundred years
// from century. E_INVALIDARG for any other text, an impossible date or
// century 0 with a two-digit year.
[[nodiscard]] HRESULT DateFromNorvane(const OLECHAR* text, std::int32_t century, DATE* date);

// Minutes to add to UTC to get local time.
std::int32_t GetTimeZoneOffsetMinutes();

}  // namespace norvane
