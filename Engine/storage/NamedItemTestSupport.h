/*
 * Keeps named items in two nested maps, sections and then keys, both ordered by strcasecmp, so
 * that code written against NamedItemStore can be tested without a file.
 */
#pragma once
// Test support: named items in memory, sections in case-insensitive order.

#include <strings.h>
#include <map>
#include <string>

#include "Engine/storage/NamedItemStore.h"

namespace norvane::testing_support {

class MemoryNamedItems : public NamedItemStore {
 public:
  struct Caseless {
    bool operator()(const std::string& a, const std::string& b) const {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
  };
  using Section = std::map<std::string, std::string, Caseless>;

  Status readNamedItem(const std::string& section, const std::string& key,
                       std::string* value) override {
    auto s = items_.find(section);
    if (s == items_.end()) return kStatusAbsent;
    auto k = s->second.find(key);
    if (k == s->second.end()) return kStatusAbsent;
    *value = k->second;
    return kStatusOk;
  }
  Status writeNamedItem(const std::string& section, const std::string& key,
                        const std::string& value) override {
    ++writes;
    // Creates a missing section or key on the way. A name that differs only in case replaces the
    // value and keeps the spelling stored first.
    items_[section][key] = value;
    return kStatusOk;
  }
  Status nextSectionName(const std::string& name, std::string* next) override {
    // The search skips name itself and does not need it to exist, so passing each result back in
    // walks through the sections.
    auto s = items_.upper_bound(name);
    if (s == items_.end()) return kStatusAbsent;
    *next = s->first;
    return kStatusOk;
  }
  std::string value(const std::string& section, const std::string& key) {
    std::string v;
    return readNamedItem(section, key, &v) == kStatusOk ? v : std::string("<absent>");
  }

  int writes = 0;

 private:
  std::map<std::string, Section, Caseless> items_;
};

}  // namespace norvane::testing_support
