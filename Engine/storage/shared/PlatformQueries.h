#pragma once
// A few questions about the platform the program runs on.

#include <cstdint>
#include <string>

namespace norvane {

// "Windows %s %d.%d (%d) %s%s": platform name, major and minor version,
// build, service-pack text and extra. On Linux the platform name is "??"
// (none of the Windows families), the numbers are the kernel's release
// numbers and the service-pack text is "Linux " and the kernel release.
std::string FormatWindowsVersion(const char* extra);

// 1 when running under a Windows emulation layer; never so here.
int IsRunningOnWine();

// The full path of the program's file, read once and kept.
const std::string& GetModulePath();

// 1 when the file's attributes can be read and mark it offline; Linux
// files have no such attribute.
int IsFileOffline(const char* path);

// 1 when the file lies in a folder named "Samples" (any letter case) whose
// parent folder also holds a file named like the running program's file.
int IsInSamplesFolder(const char* path);
// The same against a given program file name (for tests and callers that
// know it).
int IsInSamplesFolderOf(const char* path, const std::string& programName);

void SleepMs(uint32_t milliseconds);

}  // namespace norvane
