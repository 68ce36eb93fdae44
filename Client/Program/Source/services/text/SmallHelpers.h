#pragma once
// Small text, number, memory and file helpers the whole client shares.
// Paths are the system's 8-bit texts (UTF-8 on this system); both '/' and
// '\' count as separators where a helper looks for the folder part.

#include <cstddef>
#include <cstdint>

namespace norvane {

// Removes leading and trailing blanks (only ' ') in place; returns a
// pointer to the new terminator.
char* TrimSpaces(char* text);
char16_t* TrimSpacesW(char16_t* text);
// Removes all leading (trailing) copies of c in place; null is ignored.
void TrimLeadingChar(char* text, char c);
void TrimTrailingChar(char* text, char c);
// Both; returns the new length.
std::size_t TrimChar(char* text, char c);

// Replaces the marker units of generated display text in place: 2 and 3 by a
// blank, 4 and 5 by a blank (blankForBreak) or LF, 6 and 7 by a tab, '_' by
// a blank when underscoreToBlank.
void ReplaceTextControlCodes(char16_t* text, std::size_t count, bool underscoreToBlank,
                             bool blankForBreak);
void ReplaceTextControlCodesA(char* text, std::size_t count, bool underscoreToBlank,
                              bool blankForBreak);

// Greatest common divisor by Euclid's remainders (b when a is 0).
std::int32_t Gcd(std::int32_t a, std::int32_t b);
std::uint64_t Gcd64(std::uint64_t a, std::uint64_t b);

// The next number of a process-wide counter: 1, 2, 3 ... and after
// 0xFFFFFFFF again 1; never 0. Any thread may call it.
std::uint32_t NextSerialNumber();

// A zero-filled block of the private heap, or null.
void* AllocateZeroed(std::size_t size);

// The SHA-1 digest of length bytes.
void Sha1Digest(std::uint8_t digest[20], const void* data, std::size_t length);

// Walking back from the end (the first character excluded): cuts the path
// at its last '\' or '/' (the separator removed) and returns its position,
// or cuts after a ':' and returns that length; 0 and unchanged when neither.
std::size_t CutPathToFolder(char* path);

// Creates the folder and its missing parents; errors show when the caller
// uses the folder.
void CreateDirectoryPath(const char* path);

// 1 when the path names an existing entry that is not a folder.
int IsExistingFile(const char* path);

// Last-write time as a FILETIME count (100 ns since 1601, UTC); 0 when the
// file is not found.
std::uint64_t GetFileWriteTime(const char* path);
std::uint64_t GetFileWriteTimeW(const char16_t* path);
// The file's size, or -1 when it is not found.
std::int64_t GetFileSizeW(const char16_t* path);

}  // namespace norvane
