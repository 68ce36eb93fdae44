#pragma once
// What the status line, the tools and the command loop ask about the active
// record window: its selection's record count, the tag counts, the link's
// security, the database's maintenance and problem states, its hint and
// help location. Each answers its empty value while the frame's active
// child is not a record window. FrameAutomation answers the object model's
// queries with them.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

namespace norvane {

class PerWindow;

// The active record window's data; null when the active child is none.
PerWindow* ActiveRecordWindow();
// The records of its current selection; 0 without one.
std::int32_t ActiveRecordCount();
// The black and red tags of its database (either pointer may be null);
// their sum. 0 and 0 without a database.
std::int32_t ActiveTagCounts(std::int32_t* black, std::int32_t* red);
// -1 no record window, 0 not encrypted, 1 encrypted without a checked
// identity, 2 encrypted with a certified identity, 3 direct file access.
int ActiveWindowLinkSecurity();
// 0 none, 1 or 2 a rebuild, 3 an upload.
int ActiveMaintenanceState();
// 3 or 4 for the database's two problem flags, else 0; *marked (may be
// null) says the user has been told of it.
int ActiveDatabaseStatus(bool* marked);
// The help location of the active window's database: its value in
// [Help Locations] of helpdata.ini beside the program, else the help file
// the record window finds for it; empty without one.
std::u16string ActiveHelpLocation();
// The window's title; with a help location, a blank and "To get help for
// this database, click here." after it; with [Test] "Filename In
// Description" set, the database's name and "\r\n " first. Empty without a
// record window.
std::u16string ActiveDatabaseHint();

}  // namespace norvane
