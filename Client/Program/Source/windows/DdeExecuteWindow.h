#pragma once
// The DDE command of a push button (action 2): a hidden window of class
// "DDEExecuteClass" finds a server for the application and topic, starts
// the application when none answers (only for a database the user trusts
// completely, and never through a shell), posts WM_DDE_EXECUTE with the
// command, and on the acknowledgement terminates the conversation and
// closes a second later.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

// The trust level a database needs for its application to be started:
// Completely Trusted (5 of the macro trust levels).
inline constexpr int kDdeStartTrustLevel = 5;

// Runs the command; the database's trust level decides whether the
// application may be started. Returns 1 (the action ran, whatever the
// server made of it).
int RunDdeCommand(const char* application, const char* topic, const char* command, int trustLevel);

// The program words of an application text: a quoted first name or the
// first word, then the remaining words as arguments.
std::vector<std::string> DdeApplicationWords(const std::string& text);

// For tests: how the application is started (its process id, 0 on
// failure; null: StartProgram) and how long the started server is waited
// for (tries of about a second each).
using DdeProgramStarter = int (*)(const std::vector<std::string>& words);
void SetDdeProgramStarter(DdeProgramStarter starter);
inline constexpr int kDdeStartedServerTries = 10;
// The execute windows alive.
std::size_t DdeExecuteWindowCount();

}  // namespace norvane::windows
