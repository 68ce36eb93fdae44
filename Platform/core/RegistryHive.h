#pragma once
// One registry hive in memory (a tree of keys holding typed values) and its
// file form.
//
// File form: line-based text, every line ended by LF.
//   NORVANE-HIVE 1
//   value <type> "<name>" <data>        values of the hive's root key
//   key "<path>"                        a key, by its full path (names joined by \)
//   value <type> "<name>" <data>        values of the key above
//   ...
//   end <keys> <values> <digest>
// Keys are written parents first, in enumeration order. In quoted texts the
// bytes below 0x20, 0x7F, '%' and '"' are written as %XX; the rest is UTF-8.
// <data> is x:<hex bytes> or, for a string type whose UTF-16 text converts
// without loss, s:"<text>". The end line counts the key lines (the root has
// none) and the value lines and holds the FNV-1a 64-bit digest (16 hex
// digits) of every byte before it; nothing may follow it. A file that breaks
// any rule is refused whole.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/RegistryCodes.h"

namespace norvane::registry {

struct Value {
  std::string name;  // as first written (UTF-8); "" is the key's default value
  std::uint32_t type = kRegNone;
  std::string data;  // the bytes as stored; string types hold UTF-16LE
};

struct KeyNode {
  std::string name;  // as created (UTF-8)
  // Both maps are keyed by the folded name, which gives the enumeration order.
  std::map<std::string, Value> values;
  std::map<std::string, std::unique_ptr<KeyNode>> subkeys;
};

class Hive {
 public:
  KeyNode& root() { return root_; }
  const KeyNode& root() const { return root_; }

  // The key at a path of names below the root, or null.
  KeyNode* find(const std::vector<std::string>& path);

  std::string serialize() const;

  // Reads the file form. kBadDatabase when the bytes break any rule of the
  // form; the hive is only replaced on success.
  static Result parse(std::string_view bytes, Hive* hive);

 private:
  KeyNode root_;
};

// The case-insensitive form of a key or value name: names that differ only
// in case have the same folded form, and folded forms sort in enumeration
// order.
std::string FoldName(std::string_view name);

// Splits a key path at its backslashes into names. An empty path gives no
// names; one trailing backslash is allowed. A leading or doubled backslash
// gives kBadPathname; a name longer than kMaxKeyNameLength or a path deeper
// than kMaxKeyDepth gives kInvalidParameter.
Result SplitKeyPath(std::string_view path, std::vector<std::string>* names);

// A digest of a key's values and subkey names, and with withSubtree of
// everything below it; equal digests mean an unchanged key.
std::uint64_t DigestKey(const KeyNode& key, bool withSubtree);

}  // namespace norvane::registry
