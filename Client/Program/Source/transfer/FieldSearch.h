#pragma once
// The field a column heading names, as automatic matching looks for it:
// two passes over the candidate fields in their list order, the first
// strict, the second lenient (a heading the name followed by "_" and a
// number matches too); in each pass a field matches when its name matches
// the heading, or when its name begins with "*" and the heading is the
// one an unnamed field's heading is written as ("_"). The first match
// wins.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

namespace norvane {

class FormatFile;

inline constexpr std::uint16_t kNoFieldFound = 0xFFFF;

// The field number, or kNoFieldFound when none matches or the heading is
// empty.
std::uint16_t FindFieldForHeading(FormatFile* formatFile, const std::string& heading,
                                  const std::uint16_t* fields, int count);

}  // namespace norvane
