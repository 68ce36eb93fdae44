#pragma once
// The "Specify Database and Field" dialog (28851) of a list kept in a
// database field: the open databases in a combo box, and a field chooser
// ("NorvanePlusField") over the chosen one's fields, whose button also
// picks a field from any record window. OK gives the field's name, a
// blank and the database's path relative to the edited format file.
//
// REQUIRES: the UI thread; the field chooser's class registered.

#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Platform/core/Window.h"

namespace norvane::designer {

inline constexpr uint32_t kDatabaseFieldDialog = 28851;
inline constexpr int kDatabaseCombo = 100;
inline constexpr int kDatabaseFieldChooser = 101;

// A database the dialog offers: its record window (0 for none), the name
// shown and its format file.
struct OpenDatabase {
  WindowHandle window = 0;
  std::u16string shown;
  formats::FormatFile* file = nullptr;
};

// The databases of the frame's record windows, each once, in window order.
std::vector<OpenDatabase> OpenDatabases();

// "." for the own database (the extensions "fil" and "fmt" ignored), a
// path below the own database's folder from there, any other whole; the
// extension is left to the reader, which gives a database "fil".
std::string RelativeDatabasePath(std::string_view own, std::string_view other);

// The dialog over owner, first on the database of ownPath when it is
// offered; the list text, or empty when cancelled.
std::u16string RunDatabaseFieldDialog(WindowHandle owner, const std::string& ownPath,
                                      const std::vector<OpenDatabase>& databases);

}  // namespace norvane::designer
