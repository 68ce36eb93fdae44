#pragma once
// The client-probe verb read-image FILE (ReadImageVerb.cpp).

namespace norvane::probe {

// Reads the picture file FILE through the picture layer's handler list and
// prints one line for each picture it yields (its source, size, bits a
// pixel and resolution in quarter dots per inch), then the result. 0 when
// the file was read, 1 when it was not, 2 for a bad command line (argv[0]
// is FILE).
int RunReadImage(int argc, char** argv);

}  // namespace norvane::probe
