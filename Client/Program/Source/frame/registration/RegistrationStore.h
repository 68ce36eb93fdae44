#pragma once
// The registry as the registration sees it: keys named by a root and a
// path, values read and written whole. The registration writes through one
// store so that a test can count what a start writes, or fail a write.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/RegistryCodes.h"

namespace norvane {

class RegistrationStore {
 public:
  virtual ~RegistrationStore() = default;

  // Whether a key can be created and deleted under the machine's classes
  // root ("NorvaneTestRegistryEntry").
  virtual bool classesRootWritable();
  // Whether the key exists.
  virtual bool keyExists(registry::Key root, std::string_view path);
  // Creates the key and its missing parents.
  virtual registry::Result createKey(registry::Key root, std::string_view path);
  // The value's type and bytes (string types as UTF-8 with their final zero);
  // kMoreData when it holds more than limit bytes.
  virtual registry::Result readValue(registry::Key root, std::string_view path,
                                     std::string_view name, std::uint32_t limit,
                                     std::uint32_t* type, std::string* bytes);
  // Writes a value, creating the key when missing. String types take UTF-8
  // bytes with their final zero.
  virtual registry::Result writeValue(registry::Key root, std::string_view path,
                                      std::string_view name, std::uint32_t type,
                                      std::string_view bytes);
  virtual registry::Result deleteValue(registry::Key root, std::string_view path,
                                       std::string_view name);
  // Deletes one key; refused while it has subkeys.
  virtual registry::Result deleteKey(registry::Key root, std::string_view path);
  // The names of the key's subkeys.
  virtual registry::Result subkeys(registry::Key root, std::string_view path,
                                   std::vector<std::string>* names);
};

// The store over the process's registry.
RegistrationStore& SystemRegistrationStore();

// Joins a key path and a subkey name.
std::string SubkeyPath(std::string_view path, std::string_view name);

}  // namespace norvane
