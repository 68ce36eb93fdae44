#pragma once
// Tests only: SQLite database files made with the SQLite C API, and the
// SQLite ODBC driver registered under the name "SQLite3" in a test folder
// of its own (ODBCSYSINI), so the tests read no installed driver list.

#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace norvane::odbc::testing {

// Registers the driver once per process; returns the folder.
inline const std::string& RegisterSqliteDriver() {
  static const std::string folder = [] {
    std::string dir = testing_env::makeTempFolder("odbcinst");
    std::ofstream ini(dir + "/odbcinst.ini");
    ini << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n";
    ini.close();
    std::ofstream(dir + "/odbc.ini").close();
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    return dir;
  }();
  return folder;
}

// Makes the database file at path by running the statements.
inline void MakeSqliteFile(const std::string& path, const std::string& statements) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  char* error = nullptr;
  int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(message);
}

inline std::string SqliteConnection(const std::string& path) {
  RegisterSqliteDriver();
  return "Driver=SQLite3;Database=" + path;
}

}  // namespace norvane::odbc::testing
