#pragma once
// The profile sections of a format file as the profile conversations count,
// find, number and write them (ProfileLists.h reads their rights):
//   "Profile Header": "NItems" the profile count, "Default" the default
//   profile, "NextProfile" where the search for a free number starts;
//   "%Profile<n>": "Name", "Password" (16 bytes), "Options" (4 bytes),
//   "ListOfFields<i>", "ListOfFormats<i>", "MainFormat", "ShortUserName",
//   "LongUserName", "IPAddress".
// A profile exists while its "Name" is not empty.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/storage/NamedItemStore.h"

namespace norvane {

inline constexpr char kProfileHeaderSection[] = "Profile Header";
inline constexpr int32_t kHighestProfileNumber = 32766;
inline constexpr int32_t kNoProfileFound = 65535;

// "NItems" when above 4, else the number of section names from "%Profile"
// on that begin with "%Profile".
uint32_t CountProfiles(NamedItemStore& items);
// "NItems" written as n in decimal; AdjustProfileCount adds delta to the
// count, never below 0.
Status SetProfileCount(NamedItemStore& items, uint32_t n);
Status AdjustProfileCount(NamedItemStore& items, int32_t delta);

// Visits the sections from "%Profile" on whose names begin with it, with
// the number after the prefix, until visit answers false.
void ForEachProfile(NamedItemStore& items,
                    const std::function<bool(int32_t number, const std::string& section)>& visit);

// The profile's "Name" (cut to 255 bytes); empty when it has none.
std::string ProfileName(NamedItemStore& items, int32_t profile);
// The number of the profile whose name equals name regardless of case, or
// kNoProfileFound.
int32_t FindProfileByName(NamedItemStore& items, const std::string& name);
// A number for a new profile: the first one without a name from
// "NextProfile" up to 32766, else from 0; "NextProfile" then holds it plus
// one. -1 when every number is taken (nothing written).
int32_t TakeNewProfileNumber(NamedItemStore& items);

// Writes the entries joined by "," under key<0>, key<1>, ...: a text is
// written before an entry would take it past 254 bytes, and after a last
// non-empty text an empty one under the next key ends the list.
Status WriteProfileList(NamedItemStore& items, const std::string& section, const char* key,
                        const std::vector<std::string>& entries);
// "ListOfFields" entries: kind digit and field number, for each field
// whose byte is 1, 2 or 3 (other bytes restrict nothing and are left out).
std::vector<std::string> FieldRightsEntries(const uint8_t* rights, size_t count);
// A "ListOfFormats" entry: the code (a small number becomes its digit) and
// the name with "," stored as the byte 1; empty for code "0" and for codes
// that cannot stand in a list (",", the byte 0).
std::string FormatListEntry(char code, const std::string& name);
// The stored format lists as entries of code, name (byte 1 read as ",")
// and a zero byte, ended by a zero byte; profile 0 gets only the end.
std::vector<uint8_t> ProfileFormatListBytes(NamedItemStore& items, const std::string& section,
                                            bool isProfileZero);
// The field list as one byte per field (the ListOfFields entries).
std::vector<uint8_t> ProfileFieldRightsBytes(NamedItemStore& items, const std::string& section,
                                             uint32_t count, bool isProfileZero);

}  // namespace norvane
