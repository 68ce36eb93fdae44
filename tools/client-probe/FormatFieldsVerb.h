#pragma once
// The client-probe verb open-fmt FILE --fields (FormatFieldsVerb.cpp).

namespace norvane::probe {

// Prints the fields, field order, protection state (never the data),
// shared lists and unnamed layout of the format file FILE as the client
// reads them; 0, or 1 when opening or reading failed.
// The caller runs the loop until the server has gone.
int RunOpenFormatFields(const char* name);

}  // namespace norvane::probe
