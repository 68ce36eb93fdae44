#pragma once
// Soft assertions: a consistency check that fails writes its place and its
// condition and then recovers by the action it names; it never ends the
// process. The line reads
//   SOFT ASSERT: "condition" in <function> at <file>:<line>
// and goes to the log the program installs (the client's trace log) or,
// when none is installed, to standard error. Test programs also install a
// watch, so that a soft assert fails the test that tripped it.
//
// NORVANE_ASSERT(cond, action) is a statement; action runs after the line
// is written and may be return, break, continue or any other statement:
//   NORVANE_ASSERT(window != nullptr, return 0);
//
// Any thread may trip an assertion; the sinks are set at start-up and in
// tests, while no other thread trips one.

namespace norvane {

using SoftAssertSink = void (*)(const char* line);

// Where the line is written (the client's trace log); null restores
// standard error. Returns the sink set before.
SoftAssertSink SetSoftAssertLog(SoftAssertSink sink);
// Called with the line after it is written (test programs: the running
// test fails); null removes it. Returns the watch set before.
SoftAssertSink SetSoftAssertWatch(SoftAssertSink sink);

// Writes the line and tells the watch. Called by NORVANE_ASSERT.
void ReportSoftAssert(const char* condition, const char* function, const char* file, int line);

}  // namespace norvane

// The if-else form lets the action break out of or continue an enclosing
// loop; the trailing do-while takes the caller's semicolon. Being two
// statements, the macro cannot stand alone under an unbraced if with an
// else: that fails to compile rather than binding the else wrongly.
#define NORVANE_ASSERT(cond, action)                                             \
  if (static_cast<bool>(cond)) {                                                 \
  } else {                                                                       \
    ::norvane::ReportSoftAssert(#cond, __PRETTY_FUNCTION__, __FILE__, __LINE__); \
    action;                                                                      \
  }                                                                              \
  do {                                                                           \
  } while (false)
