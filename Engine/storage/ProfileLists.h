#pragma once
// User profiles as stored in a format file's named items: profile n is the
// section "%Profile<n>" with "Name", "Password", "Options" and the lists
// "ListOfFormats<i>" and "ListOfFields<i>". A list is spread over the keys
// i = 0, 1, ...; reading stops at the first absent or empty one. Entries
// are separated by ","; each is a kind character ("1" or the byte 1
// restricts, "2" or the byte 2 hides, "0" has no effect) followed by a
// format name (its "," stored as the byte 1) or a field number in decimal.
// Writers keep every value below 255 bytes. Profile 0's lists are never
// read.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <string>

#include "Engine/storage/NamedItemStore.h"

namespace norvane {

inline constexpr char kProfileSectionPrefix[] = "%Profile";
inline constexpr uint32_t kProfileValueBytes = 255;

// Option bits of a profile.
inline constexpr uint32_t kOptionChangeUnnamed = 0x800;
inline constexpr uint32_t kOptionChangeOrdinary = 0x1000;
inline constexpr uint32_t kOptionChangeBang = 0x2000;
inline constexpr uint32_t kOptionOpenBang = 0x4000;
inline constexpr uint32_t kOptionOpenUnnamed = 0x8000;
inline constexpr uint32_t kOptionComplete = 0x20000;
inline constexpr uint32_t kOptionNoKindOneFormats = 0x40000000;
inline constexpr uint32_t kOptionNoKindTwoFormats = 0x80000000;

// Kind bits of ProfileFormatKind.
inline constexpr uint32_t kFormatKindRestricted = 1;
inline constexpr uint32_t kFormatKindHidden = 2;

std::string ProfileSection(int32_t profile);

// The option word: a missing item reads as 0; a word without 0x20000 gets
// 0x60000 added, and with 0x800 also 0x380000.
uint32_t ReadProfileOptions(NamedItemStore& items, const std::string& section);
// Bits 30 (no format entry of kind 1) and 31 (none of kind 2); both for
// profile 0.
uint32_t ProfileFormatListKinds(NamedItemStore& items, const std::string& section,
                                bool isProfileZero);
// Fills count bytes: 0 free, 1 restricted, 2 hidden (all 0 for profile 0).
void ReadProfileFieldRights(uint8_t* buffer, uint32_t count, NamedItemStore& items,
                            const std::string& section, bool isProfileZero);
// The kinds the profile lists the format with (names without regard to
// case); 0 for profile 0 in the numbered form.
uint32_t ProfileFormatKind(NamedItemStore& items, const std::string& section,
                           const std::string& formatName);
uint32_t ProfileFormatKindOf(NamedItemStore& items, int32_t profile, const std::string& formatName);
// With answer null: whether the profile has no password. With an answer
// (16 bytes): whether it proves the profile's password for the challenge.
// A stored value of a length other than 8 or 16 admits nothing.
bool ProfilePasswordMatches(NamedItemStore& items, int32_t profile, const uint8_t* answer,
                            uint32_t challenge);

// Removes the format's first entry from every profile's format lists.
void RemoveFormatFromProfiles(NamedItemStore& items, const std::string& formatName);
// Every profile that lists fromName gets an entry of the same kinds for
// toName.
void CopyFormatRights(NamedItemStore& items, const std::string& fromName,
                      const std::string& toName);
// Appends one entry to the first format-list value with room for it.
Status AddFormatToProfile(NamedItemStore& items, const std::string& section,
                          const std::string& formatName, uint32_t kind);

}  // namespace norvane
