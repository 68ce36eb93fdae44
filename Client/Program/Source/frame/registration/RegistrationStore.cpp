/*
 * Carries out the registration's registry work in self-contained steps. Apart from deleteKey,
 * which passes straight through, the store's operations on a key open or create it from a root and
 * a path and hold it in an OpenedKey, so no handle outlives a call. Failures of the registry
 * functions are returned as they came; readValue adds one of its own for values over the caller's
 * limit.
 */
#include "Client/Program/Source/frame/registration/RegistrationStore.h"

#include "Platform/core/Registry.h"

namespace norvane {
namespace {

// Closes an open key when it goes out of scope.
class OpenedKey {
 public:
  OpenedKey() = default;
  // A copied holder would close the same key twice.
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  ~OpenedKey() {
    // A key_ still at 0 was never opened, so there is nothing to close.
    if (key_ != 0) registry::CloseKey(key_);
  }
  // Meant for one open per object: a second would overwrite the first handle, which then stays
  // open.
  registry::Key* out() { return &key_; }
  registry::Key key() const { return key_; }

 private:
  registry::Key key_ = 0;
};

}  // namespace

bool RegistrationStore::classesRootWritable() {
  // Creating goes through the virtual createKey, but the deletion calls the registry directly, so
  // an overridden deleteKey does not see the probe.
  constexpr const char* kProbeKey = "NorvaneTestRegistryEntry";
  if (createKey(registry::kClassesRoot, kProbeKey) != registry::kSuccess) return false;
  return registry::DeleteKey(registry::kClassesRoot, kProbeKey) == registry::kSuccess;
}

bool RegistrationStore::keyExists(registry::Key root, std::string_view path) {
  OpenedKey key;
  return registry::OpenKey(root, path, key.out()) == registry::kSuccess;
}

registry::Result RegistrationStore::createKey(registry::Key root, std::string_view path) {
  OpenedKey key;
  return registry::CreateKey(root, path, key.out());
}

registry::Result RegistrationStore::readValue(registry::Key root, std::string_view path,
                                              std::string_view name, std::uint32_t limit,
                                              std::uint32_t* type, std::string* bytes) {
  OpenedKey key;
  registry::Result result = registry::OpenKey(root, path, key.out());
  if (result != registry::kSuccess) return result;
  std::uint32_t size = 0;
  // The first query has no buffer and asks only for type and size; the second fetches the bytes.
  result = registry::QueryValue(key.key(), name, type, nullptr, &size);
  if (result != registry::kSuccess) return result;
  // Checked before anything is allocated. With a limit of 100, a value of 100 bytes is read and
  // one of 101 gives kMoreData, with type already set and bytes untouched.
  if (size > limit) return registry::kMoreData;
  bytes->assign(size, '\0');
  result = registry::QueryValue(key.key(), name, type, bytes->data(), &size);
  // The second query may report a smaller size, and the surplus zeros are cut off.
  if (result == registry::kSuccess) bytes->resize(size);
  return result;
}

registry::Result RegistrationStore::writeValue(registry::Key root, std::string_view path,
                                               std::string_view name, std::uint32_t type,
                                               std::string_view bytes) {
  OpenedKey key;
  const registry::Result result = registry::CreateKey(root, path, key.out());
  if (result != registry::kSuccess) return result;
  return registry::SetValue(key.key(), name, type, bytes.data(),
                            static_cast<std::uint32_t>(bytes.size()));
}

registry::Result RegistrationStore::deleteValue(registry::Key root, std::string_view path,
                                                std::string_view name) {
  OpenedKey key;
  // Opened, not created: deleting from a missing key fails and leaves no empty key behind.
  const registry::Result result = registry::OpenKey(root, path, key.out());
  if (result != registry::kSuccess) return result;
  return registry::DeleteValue(key.key(), name);
}

registry::Result RegistrationStore::deleteKey(registry::Key root, std::string_view path) {
  return registry::DeleteKey(root, path);
}

registry::Result RegistrationStore::subkeys(registry::Key root, std::string_view path,
                                            std::vector<std::string>* names) {
  // Cleared first, so a failed open leaves an empty list and not the caller's old names.
  names->clear();
  OpenedKey key;
  const registry::Result result = registry::OpenKey(root, path, key.out());
  if (result != registry::kSuccess) return result;
  std::string name;
  // Any failure of EnumKey ends the list. The names are gathered whole, so a caller can delete
  // subkeys afterwards without shifting the indexes of a running enumeration.
  for (std::uint32_t index = 0; registry::EnumKey(key.key(), index, &name) == registry::kSuccess;
       ++index) {
    names->push_back(name);
  }
  return registry::kSuccess;
}

RegistrationStore& SystemRegistrationStore() {
  static RegistrationStore store;
  return store;
}

std::string SubkeyPath(std::string_view path, std::string_view name) {
  std::string joined(path);
  // The separator goes only between two non-empty parts: "" and "Deep" give "Deep", "Deep" and
  // "L2" give "Deep\L2".
  if (!joined.empty() && !name.empty()) joined += '\\';
  joined += name;
  return joined;
}

}  // namespace norvane
