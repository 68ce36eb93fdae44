#pragma once
// Starting another program of the desktop, without a shell, and asking
// whether it still runs. The started program gets this process's
// environment, default signal handling and no input.

#include <sys/types.h>

#include <string>
#include <vector>

namespace norvane {

struct ProgramStartOptions {
  bool searchPath = true;  // a first word without '/' is looked for on PATH
  bool ownProcessGroup = false;
  int outputFd = -1;           // when set, the program's standard output goes there
  bool discardErrors = false;  // its standard error goes to /dev/null
};

// The program with its arguments; the process id, or 0 when it could not
// be started (errno then says why).
pid_t StartProgram(const std::vector<std::string>& words,
                   const ProgramStartOptions& options = ProgramStartOptions{});
// Whether a program started by StartProgram still runs (an ended one is
// reaped here).
bool IsProgramRunning(pid_t pid);
// Starts the program and waits for its end, at most timeoutMs (then it is
// killed). Its exit code, or -1 when it could not start, was killed or
// ended by a signal.
int RunProgramToEnd(const std::vector<std::string>& words, int timeoutMs,
                    const ProgramStartOptions& options = ProgramStartOptions{});
// As RunProgramToEnd, and what the program writes to its standard output
// until it ends or the time is up is appended to *output.
int RunProgramForOutput(const std::vector<std::string>& words, int timeoutMs, std::string* output,
                        ProgramStartOptions options = ProgramStartOptions{});
// The path of the executable file a program name stands for: a name with a
// '/' as it stands, any other looked for on PATH; empty when there is no
// such executable regular file.
std::string FindProgram(const std::string& name);
// The value of an environment variable of this process; false when it is
// not set.
bool EnvironmentValue(const std::string& name, std::string* value);
// Whether a program started by StartProgram has ended, without waiting;
// an ended one is reaped here and its exit code (128 + the signal's
// number when a signal ended it) put into *exitCode.
bool ProgramHasEnded(pid_t pid, int* exitCode);
// Leaves a started program to run on: it is reaped when it ends.
void LetProgramRun(pid_t pid);

}  // namespace norvane
