#pragma once
// The client-probe verb make-picture OUT N (MakePictureVerb.cpp).

#include <cstdint>
#include <vector>

namespace norvane::probe {

// The serialized picture of sample n: 96 x 72 pixels of 16 colours in
// 4 x 3 tiles of 24 x 24, coded as the picture coder stores them (one LZW
// layer per tile, the last tile one colour); n turns the palette, so that
// each sample looks different.
std::vector<std::uint8_t> SamplePicture(int n);

// Writes SamplePicture (n) to the file OUT: 0, 1 when it cannot be
// written, 2 for a bad command line (argv[0] is OUT).
int RunMakePicture(int argc, char** argv);

}  // namespace norvane::probe
