#pragma once
// Objects named by a 32-bit number where an address may not travel (the
// frame's tables of the Scripting objects, the script hosts, the macro
// commands' completion objects): never 0, never reused within the
// process. A number whose object has gone finds nothing.
//
// REQUIRES: any thread; `with` holds the table's lock while it runs, so an
// owner that removes its entry before it goes is never used after.

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace norvane::scripting {

template <typename T>
class NumberedTable {
 public:
  std::int32_t add(T* item) {
    std::lock_guard<std::mutex> lock(lock_);
    std::int32_t id = ++last_;
    if (id <= 0) id = last_ = 1;
    items_[id] = item;
    return id;
  }
  void remove(std::int32_t id) {
    std::lock_guard<std::mutex> lock(lock_);
    items_.erase(id);
  }
  template <typename Use>
  auto with(std::int32_t id, Use use) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = items_.find(id);
    return use(found != items_.end() ? found->second : nullptr);
  }

 private:
  std::mutex lock_;
  std::int32_t last_ = 0;
  std::unordered_map<std::int32_t, T*> items_;
};

}  // namespace norvane::scripting
