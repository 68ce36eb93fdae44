#pragma once
// The client-probe verb image DATABASE NAME [--bmp OUT] (ImageVerb.cpp).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/core/GlobalMemory.h"

namespace norvane {
class ROpenDataFile;
}

namespace norvane::probe {

// Opens the database, fetches the stored picture NAME whole through the
// picture object and prints its size, tile grid, flags and load state;
// with --bmp writes its pixels as a BMP file. 0, 1 when something failed,
// 2 for a bad command line (argv[0] is DATABASE). The caller runs the loop
// until the server has gone.
int RunImage(int argc, char** argv);

// Opens the database file, waits for it and runs use on it: use's result,
// or 1 (with "open failed" printed) when it cannot be opened.
int WithOpenDatabase(const char* file, const std::function<int(ROpenDataFile*)>& use);

// A BMP file of the packed DIB: its 14-byte file header, then the DIB.
std::vector<std::uint8_t> BmpFileOf(HGLOBAL dib);

}  // namespace norvane::probe
