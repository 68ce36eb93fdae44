#pragma once
// A private environment for one test process: its own HOME, XDG folders and
// temporary folder, so that no test sees another's registry, logs, windows or
// sockets. Set up by the shared test main before any test runs.

#include <string>

namespace testing_env {

// The root folder of this process's private environment.
const std::string& root();

// Creates the environment and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_RUNTIME_DIR, XDG_DOCUMENTS_DIR and TMPDIR into it. Called once by the test main.
void setUp();

// Removes the environment; only the process that created it does so, so a
// forked child that exits leaves it in place.
void tearDown();

// A fresh empty folder inside the environment, for one test's files.
std::string makeTempFolder(const std::string& prefix = "t");

// The absolute path of a program built by this build tree (for example
// "Engine/service/qorv3eng"), taken from NORVANE_BUILD_DIR.
std::string builtProgram(const std::string& relativePath);

// Runs a shell command and returns what it wrote on its standard output;
// its wait status goes to *status (untouched when it could not start).
std::string runCommand(const std::string& command, int* status);

}  // namespace testing_env
