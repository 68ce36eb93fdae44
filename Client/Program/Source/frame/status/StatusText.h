#pragma once
// The status window's texts: items of a UI string split at '|', and the
// numbers put into a text's conversions. A text can come from a language
// file, so it is never used as a printf format: each integer conversion
// (%u, %d, %i, %lu, %ld with flags and a width) takes the next number, and
// anything else after a '%' stays as it stands.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace norvane {

// Item n (from 0) of the UI string split at '|'; empty outside the list.
std::u16string TextListItem(std::uint32_t stringId, int item);
// The text with its integer conversions replaced by the numbers in turn;
// a conversion without a number left reads as empty.
std::u16string FillNumbers(std::u16string_view text, std::initializer_list<std::int64_t> numbers);

}  // namespace norvane
