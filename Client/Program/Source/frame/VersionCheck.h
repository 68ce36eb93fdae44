#pragma once
// The check of the program's own version against the newest one Setup
// installed, recorded in versions.txt beside the program (section
// "Versions", value "NORVANE3.EXE", "a.b.c.d"): an older program than the
// one recorded means an upgrade did not complete, and the user is asked
// whether to run it anyway.

#include <cstdint>
#include <string>
#include <string_view>

#include "Components/qorv3msg/StringIds.h"

namespace norvane {

inline constexpr std::uint32_t kVersionOlderText = IDS_VERSION_OLDER;
inline constexpr std::uint32_t kVersionOlderCaption = IDS_VERSION_OLDER_CAPTION;
inline constexpr std::uint32_t kVersionOlderHelp = 28037;
inline constexpr std::uint32_t kVersionOlderStyle =
    0x4134;  // Yes/No, Help, exclamation, second default

// The four parts of a file's fixed version (high and low word of the most
// significant double word, then of the least significant one) from the
// version resource compiled into it; 0 when the file has none or cannot be
// read, else 1.
int GetFileVersionParts(const char* path, std::uint32_t parts[4]);
// The same over bytes already read.
int FindFixedVersion(std::string_view bytes, std::uint32_t parts[4]);

// Exactly four unsigned 32-bit decimal numbers separated by single dots;
// false for any other shape.
bool ParseVersionText(std::string_view text, std::uint32_t parts[4]);

// Negative when a is older than b, 0 when equal, positive when newer; the
// most significant part first.
int CompareVersions(const std::uint32_t a[4], const std::uint32_t b[4]);

// text with its %u conversions replaced by values in order and "%%" by
// "%"; any other '%' is copied as it stands (the text may come from a
// language file and is not trusted as a format).
std::string FormatUnsignedValues(std::string_view text, const std::uint32_t* values, int count);

// Non-zero when start-up must stop: the program at programPath is older
// than the version recorded beside it and the user did not choose Yes.
int CheckInstalledVersion(const std::string& programPath);

}  // namespace norvane
