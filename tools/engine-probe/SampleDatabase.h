#pragma once
// A small database written with the storage routines: a format file whose
// fields all exist and index every word, and a database whose records hold
// the given field texts, indexed and with every queued index change
// applied, so that the engine finds them in its word index.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane::probe {

struct SampleField {
  uint16_t field = 1;
  std::string words;  // separated by single spaces
};
using SampleRecord = std::vector<SampleField>;

// Writes basePath's format file (fields 0 to fieldCount - 1) and database
// (both created afresh; they must not exist); *records receives the record
// number of each record in order. 0 or the first failure.
Status WriteSampleDatabase(const std::string& basePath, const std::vector<SampleRecord>& records,
                           uint16_t fieldCount, std::vector<uint32_t>* recordNumbers);

// A few cards about vehicles, for demonstrations.
std::vector<SampleRecord> VehicleCards();

}  // namespace norvane::probe
