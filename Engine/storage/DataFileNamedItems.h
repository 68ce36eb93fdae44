#pragma once
// The named items of a data file (database or format file) as a
// NamedItemStore.
//
// REQUIRES: the engine's window thread; the file stays open while in use.

#include "Engine/storage/NamedItemStore.h"

namespace norvane {

class DataFile;

class DataFileNamedItems : public NamedItemStore {
 public:
  explicit DataFileNamedItems(DataFile* file) : file_(file) {}
  Status readNamedItem(const std::string& section, const std::string& key,
                       std::string* value) override;
  Status writeNamedItem(const std::string& section, const std::string& key,
                        const std::string& value) override;
  Status nextSectionName(const std::string& name, std::string* next) override;

 private:
  DataFile* file_;
};

}  // namespace norvane
