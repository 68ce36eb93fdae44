#pragma once
// The program's version: the four parts of its fixed version resource
// (resources/Version.rc) and the build number the trace log and the About
// box show. Plain macros, as the resource compiler reads them too.

#define NORVANE_VERSION_MAJOR 3
#define NORVANE_VERSION_MINOR 0
#define NORVANE_VERSION_RELEASE 0
#define NORVANE_VERSION_BUILD 1
#define NORVANE_VERSION_TEXT "3.0.0.1"
