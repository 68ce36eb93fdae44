#pragma once
// A small database written with the storage routines alone, for the probe's
// tests: each record is written as a new record under the next record slot; a record marked deleted
// keeps its slot free, as a deleted record leaves it.
//
// REQUIRES: no engine holds the file; one thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane::probe {

struct FixtureRecord {
  // Field number to stored text (words after their separator bytes 2 to 7).
  std::map<uint16_t, std::vector<uint8_t>> fields;
  bool deleted = false;
};

struct FixtureOptions {
  bool utf8 = false;     // the database keeps UTF-8 text, else Windows-1252
  bool replace = false;  // an existing file is replaced, else refused (39)
};

// Stored text of words: each word after an indexed space separator (2).
std::vector<uint8_t> FixtureText(const std::string& words);

// Writes the database path (with its extension "fil"); numbers gets the
// record number of every record in order. 0 or the first failing status.
Status BuildFixtureDatabase(const std::string& path, const std::vector<FixtureRecord>& records,
                            const FixtureOptions& options, std::vector<uint32_t>* numbers);

}  // namespace norvane::probe
