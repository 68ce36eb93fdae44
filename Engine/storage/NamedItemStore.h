#pragma once
// The named items of a block file as the profile and automatic-number code
// reads and writes them: values under a section name and a key, and the
// walk over section names in the store's order. The data-file and
// format-file objects offer their named items through this interface.
//
// REQUIRES: the engine's window thread.

#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class NamedItemStore {
 public:
  virtual ~NamedItemStore() = default;
  // 0 with the value's bytes; 17 when the item is absent.
  virtual Status readNamedItem(const std::string& section, const std::string& key,
                               std::string* value) = 0;
  virtual Status writeNamedItem(const std::string& section, const std::string& key,
                                const std::string& value) = 0;
  // The first section name after name (names compared without regard to
  // case); 17 when none follows.
  virtual Status nextSectionName(const std::string& name, std::string* next) = 0;
};

}  // namespace norvane
