#pragma once
// The registry's shared state inside one process: where each hive's file
// lives, the parsed hive of the newest version read, the table of open keys,
// and the read and change steps that every registry call goes through.
// Used by the registry calls only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/RegistryHive.h"

namespace norvane::registry::store {

inline constexpr int kHiveCount = 3;
inline constexpr std::uint64_t kMaxHiveBytes = 256ull << 20;

// A key named by its hive and its names below the hive's root.
struct Location {
  int hive = 0;
  std::vector<std::string> names;
  // How many of the names came from the open key (the rest from a path):
  // a missing key within them means the open key was deleted.
  std::size_t openDepth = 0;
};

// The location of path below an open key.
Result Resolve(Key key, std::string_view path, Location* location);

// The key at a location, or null with *missing set to kKeyDeleted or
// kFileNotFound.
KeyNode* Find(Hive& hive, const Location& location, Result* missing);

// Adds an open key for a location; removes one.
Key AddHandle(const Location& location);
Result RemoveHandle(Key key);

// The file of a hive by number (0 classes, 1 current user, 2 local machine).
std::string HiveFilePath(int hive);

// Runs reader on the newest version of the hive's file.
Result Read(int hive, const std::function<Result(Hive&)>& reader);

// Runs change under the hive's file lock on the newest version of the file;
// when change sets its flag, the file is replaced by the changed hive.
Result Change(int hive, const std::function<Result(Hive&, bool& changed)>& change);

}  // namespace norvane::registry::store
