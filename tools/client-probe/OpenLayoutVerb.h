#pragma once
// The client-probe verb open-layout FILE [NAME] [--record N] (OpenLayoutVerb.cpp).

namespace norvane::probe {

// argv[0] is FILE; prints the layout's header and items, with --record
// each item's text for record N. 0, 1 when something failed, 2 for a bad
// command line. The caller runs the loop until the server has gone.
int RunOpenLayout(int argc, char** argv);

}  // namespace norvane::probe
