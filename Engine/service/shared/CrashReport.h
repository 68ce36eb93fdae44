#pragma once
// The exception report: when the program faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT), a handler running on an alternate stack writes the
// registers, the faulting module and a walk of the stack by frame pointers
// into the log file, then lets the signal end the process with its default
// action. Shared by engine and client.
//
// The report is written with async-signal-safe calls only (write(2) into a
// file descriptor that is already open; no allocation, no stdio). The stack
// dump may hold key bytes: the file it goes to must be owner-only.

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace norvane {

// Remembers the caller's stack frame; the report's stack walk stops above
// it. Called first thing by the main function.
void SetCrashAnchor();

// Installs the report as the handler of the fault signals, on an alternate
// stack of the calling thread (a stack overflow of that thread is still
// reported). Returns false when the stack or a handler could not be set.
bool InstallCrashGuard();

// The file the report goes to (-1: none, the report is then not written).
// The writer of the log calls it whenever it opens, switches or closes its
// file. Not from a signal handler: it also takes the local time offset that
// the report's time stamps use.
void SetCrashReportFile(int fd);

// Writes the report for a signal, its information and its context (a
// ucontext_t) to the report file, each line in the log's line form, then
// commits the file. Async-signal-safe.
void WriteExceptionReport(int signal, const siginfo_t* info, const void* context);

// What a program adds to the report before its end line, and what runs
// after the report in place of the signal's default action (a finisher
// that returns falls back to the default action). Both run inside the
// signal handler; null removes them.
using CrashReportAddition = void (*)();
using CrashFinisher = void (*)(int signal);
void SetCrashReportAddition(CrashReportAddition addition);
void SetCrashFinisher(CrashFinisher finisher);

// One stamped line of text into the report file (nothing without one).
// Async-signal-safe.
void WriteCrashReportLine(const char* text);

// Copies bytes of this process without faulting: false when any of them
// is unreadable. Async-signal-safe.
bool ReadOwnMemory(uintptr_t address, void* out, size_t size);

}  // namespace norvane
