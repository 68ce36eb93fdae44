/*
 * Turns a hive tree into its text form and back, and supplies the name folding and path splitting
 * that the tree is addressed by. On the way out, serialize walks the tree through AppendKey and
 * then seals the text with counts and a digest. On the way in, parse cuts the bytes into lines,
 * takes them apart with LineReader and rebuilds the tree, attaching each value line to the key
 * line last read. FoldName yields the map keys for lookup and parsing, so nodes inserted under any
 * other key would not be found.
 */
#include "Platform/core/RegistryHive.h"

#include <locale.h>
#include <cwctype>

#include "Platform/core/Utf16Text.h"

namespace norvane::registry {
namespace {

constexpr std::string_view kHeaderLine = "NORVANE-HIVE 1\n";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The byte must be unsigned: a sign-extended char would flip the upper bits of the hash and change
// the digest of non-ASCII text.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Upper-casing by the Unicode simple mapping of the C.UTF-8 locale; ASCII
// only when that locale is missing. The locale is freed when the module
// holding this code ends: the process, or the unloading of a library that
// carries its own copy (an in-process server), which would otherwise leave
// it behind at every unload. Folding after that is ASCII only.
locale_t g_foldLocale = locale_t(0);

struct FoldLocaleOwner {
  FoldLocaleOwner() { g_foldLocale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0)); }
  ~FoldLocaleOwner() {
    const locale_t locale = g_foldLocale;
    // Cleared before the locale is freed, so a later FoldName sees zero and takes its ASCII branch
    // instead of using a freed locale.
    g_foldLocale = locale_t(0);
    if (locale != locale_t(0)) ::freelocale(locale);
  }
  FoldLocaleOwner(const FoldLocaleOwner&) = delete;
  FoldLocaleOwner& operator=(const FoldLocaleOwner&) = delete;
};

// The static owner is built once, on the first call, even when threads race. The result comes from
// the global, which can still be read after the owner is destroyed.
locale_t FoldLocale() {
  static const FoldLocaleOwner owner;
  return g_foldLocale;
}

// Escaping LF keeps each record on one line, and escaping the quote keeps the closing quote
// unambiguous. Bytes from 0x80 up pass unchanged, which relies on the unsigned parameter.
bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%' || c == '"'; }

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kUpperHexDigits[c >> 4];
      out += kUpperHexDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void AppendHex(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
}

// Tests the exact round trip that writing and reading would make. An odd byte count cannot be
// whole UTF-16 units, so such data is written as hex.
bool ConvertsWithoutLoss(std::string_view data) {
  if (data.size() % 2 != 0) return false;
  return Utf16ToBytes(Utf8ToUtf16(Utf16ToUtf8(BytesToUtf16(data)))) == data;
}

void AppendValueLine(std::string& out, const Value& value) {
  out += "value ";
  out += std::to_string(value.type);
  out += ' ';
  AppendQuoted(out, value.name);
  if (IsStringType(value.type) && ConvertsWithoutLoss(value.data)) {
    out += " s:";
    AppendQuoted(out, Utf16ToUtf8(BytesToUtf16(value.data)));
  } else {
    out += " x:";
    AppendHex(out, value.data);
  }
  out += '\n';
}

// Counts lines, not nodes, so that writer and reader tally the same thing.
struct Counts {
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
};

// Writes a key's values, then each subkey with its key line, parents first.
void AppendKey(std::string& out, const KeyNode& key, const std::string& path, Counts& counts,
               bool recurse) {
  // Values must come before the subkeys: the reader gives a value to the latest key line, so a
  // value written after a child would land in that child.
  for (const auto& [folded, value] : key.values) {
    AppendValueLine(out, value);
    ++counts.values;
  }
  for (const auto& [folded, child] : key.subkeys) {
    const std::string childPath = path.empty() ? child->name : path + "\\" + child->name;
    out += "key ";
    AppendQuoted(out, childPath);
    out += '\n';
    ++counts.keys;
    // Without recurse, the direct subkeys still get their key lines, but their values and anything
    // deeper are left out.
    if (recurse) AppendKey(out, *child, childPath, counts, true);
  }
}

// A cursor over one line of the file form.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : rest_(line) {}

  // Consumes the text only on a match, so a caller can try one prefix after another.
  bool literal(std::string_view text) {
    if (rest_.substr(0, text.size()) != text) return false;
    rest_.remove_prefix(text.size());
    return true;
  }

  bool number(std::uint64_t limit, std::uint64_t* out) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') {
      value = value * 10 + std::uint64_t(rest_[digits] - '0');
      // Checked after each digit, so with a 32-bit limit the value cannot wrap: 4294967296 is
      // refused at its last digit, when 429496729 * 10 + 6 passes 4294967295.
      if (value > limit || ++digits > 20) return false;
    }
    if (digits == 0) return false;
    rest_.remove_prefix(digits);
    *out = value;
    return true;
  }

  // Undoes AppendQuoted, so %0A gives 0 * 16 + 10, a line feed. A failure may leave the line
  // partly consumed; callers then drop the whole line.
  bool quoted(std::string* out) {
    if (!literal("\"")) return false;
    out->clear();
    for (;;) {
      if (rest_.empty()) return false;
      const unsigned char c = static_cast<unsigned char>(rest_[0]);
      rest_.remove_prefix(1);
      if (c == '"') return true;
      if (c == '%') {
        int high = 0;
        int low = 0;
        if (rest_.size() < 2 || !hexDigit(rest_[0], &high) || !hexDigit(rest_[1], &low))
          return false;
        rest_.remove_prefix(2);
        out->push_back(static_cast<char>(high * 16 + low));
      } else if (NeedsEscape(c)) {
        // A byte that the writer would have escaped is refused when it appears raw.
        return false;
      } else {
        out->push_back(static_cast<char>(c));
      }
      // Bounds memory at 32 MiB of decoded text. The largest string value, 16 MiB of UTF-16, needs
      // at most 24 MiB as UTF-8, at three bytes per unit.
      if (out->size() > kMaxValueBytes * 2ull) return false;
    }
  }

  // Takes the whole rest of the line, so it must be the last field read. An empty rest succeeds
  // with empty data.
  bool hex(std::string* out) {
    if (rest_.size() % 2 != 0) return false;
    out->clear();
    out->reserve(rest_.size() / 2);
    for (std::size_t i = 0; i < rest_.size(); i += 2) {
      int high = 0;
      int low = 0;
      if (!hexDigit(rest_[i], &high) || !hexDigit(rest_[i + 1], &low)) return false;
      out->push_back(static_cast<char>(high * 16 + low));
    }
    rest_ = {};
    return true;
  }

  bool atEnd() const { return rest_.empty(); }

 private:
  static bool hexDigit(char c, int* out) {
    if (c >= '0' && c <= '9')
      *out = c - '0';
    else if (c >= 'a' && c <= 'f')
      *out = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      *out = c - 'A' + 10;
    else
      return false;
    return true;
  }

  std::string_view rest_;
};

// Limits count UTF-16 units, not UTF-8 bytes, hence the conversion: a two-byte "é" counts as one.
bool NameFits(std::string_view name, std::size_t limit) {
  return Utf8ToUtf16(name).size() <= limit;
}

bool ParseValueLine(std::string_view line, Value* value) {
  LineReader reader(line);
  std::uint64_t type = 0;
  if (!reader.literal("value ") || !reader.number(0xFFFFFFFFull, &type) || !reader.literal(" ") ||
      !reader.quoted(&value->name) || !reader.literal(" ")) {
    return false;
  }
  value->type = static_cast<std::uint32_t>(type);
  if (!NameFits(value->name, kMaxValueNameLength)) return false;
  if (reader.literal("x:")) {
    if (!reader.hex(&value->data)) return false;
  } else if (reader.literal("s:")) {
    std::string text;
    if (!IsStringType(value->type) || !reader.quoted(&text) || !reader.atEnd()) return false;
    value->data = Utf16ToBytes(Utf8ToUtf16(text));
  } else {
    return false;
  }
  // Checked on the decoded bytes, so the text and hex forms share one limit.
  return value->data.size() <= kMaxValueBytes;
}

// Finds or makes the key at a path; names that fold alike meet in one key.
KeyNode* MakePath(KeyNode& root, const std::vector<std::string>& names) {
  KeyNode* node = &root;
  for (const std::string& name : names) {
    // The spelling that creates the node is kept; a later path differing only in case reuses it.
    // Parents without a key line of their own are created here too.
    auto& slot = node->subkeys[FoldName(name)];
    if (!slot) {
      slot = std::make_unique<KeyNode>();
      slot->name = name;
    }
    node = slot.get();
  }
  return node;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::u16string units = Utf8ToUtf16(name);
  const locale_t locale = FoldLocale();
  for (char16_t& unit : units) {
    // Surrogates are left alone because the mapping works on single units, so characters above
    // U+FFFF keep their case.
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    if (locale != locale_t(0)) {
      const wint_t upper = ::towupper_l(unit, locale);
      // A mapping that does not fit in one unit is ignored, and the character stays as it was.
      if (upper <= 0xFFFF) unit = static_cast<char16_t>(upper);
    } else if (unit >= 'a' && unit <= 'z') {
      unit = static_cast<char16_t>(unit - 'a' + 'A');
    }
  }
  return Utf16ToUtf8(units);
}

Result SplitKeyPath(std::string_view path, std::vector<std::string>* names) {
  names->clear();
  // Only one backslash is dropped, so "a\b\" gives a and b, while a second trailing one leaves an
  // empty name and fails. A lone "\" counts as the empty path.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return kSuccess;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('\\', start);
    const std::string_view name =
        path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (name.empty()) return kBadPathname;
    // Tested before adding, so exactly 512 names are accepted. On an error, names may hold those
    // split so far.
    if (!NameFits(name, kMaxKeyNameLength) || names->size() >= kMaxKeyDepth)
      return kInvalidParameter;
    names->emplace_back(name);
    if (end == std::string_view::npos) return kSuccess;
    start = end + 1;
  }
}

// Folds each name on the way down; an empty path gives the root. The node belongs to the tree, so
// the pointer lasts only until that key is removed.
KeyNode* Hive::find(const std::vector<std::string>& path) {
  KeyNode* node = &root_;
  for (const std::string& name : path) {
    const auto it = node->subkeys.find(FoldName(name));
    if (it == node->subkeys.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

std::string Hive::serialize() const {
  std::string out(kHeaderLine);
  Counts counts;
  AppendKey(out, root_, "", counts, true);
  // Taken before the end line is added, because parse hashes only the bytes in front of that line.
  const std::uint64_t digest = Fnv1a(out);
  out += "end " + std::to_string(counts.keys) + " " + std::to_string(counts.values) + " ";
  for (int shift = 60; shift >= 0; shift -= 4) out += kHexDigits[(digest >> shift) & 15];
  out += '\n';
  return out;
}

// Builds a separate tree and moves it into hive only after the end line checks out, so a damaged
// file leaves the caller's hive untouched.
Result Hive::parse(std::string_view bytes, Hive* hive) {
  if (bytes.substr(0, kHeaderLine.size()) != kHeaderLine) return kBadDatabase;
  Hive parsed;
  KeyNode* current = &parsed.root_;
  Counts counts;
  std::size_t pos = kHeaderLine.size();
  for (;;) {
    const std::size_t newline = bytes.find('\n', pos);
    if (newline == std::string_view::npos) return kBadDatabase;  // no end line
    const std::string_view line = bytes.substr(pos, newline - pos);
    if (line.starts_with("value ")) {
      Value value;
      if (!ParseValueLine(line, &value)) return kBadDatabase;
      // A repeated name replaces the earlier value, yet both lines are counted, as the end line
      // counts lines.
      current->values[FoldName(value.name)] = std::move(value);
      ++counts.values;
    } else if (line.starts_with("key ")) {
      LineReader reader(line);
      std::string path;
      std::vector<std::string> names;
      if (!reader.literal("key ") || !reader.quoted(&path) || !reader.atEnd()) return kBadDatabase;
      // SplitKeyPath tolerates a trailing backslash, but the file form does not. The root may not
      // have a key line, so an empty path is refused too.
      if (SplitKeyPath(path, &names) != kSuccess || names.empty() || path.back() == '\\') {
        return kBadDatabase;
      }
      current = MakePath(parsed.root_, names);
      ++counts.keys;
    } else if (line.starts_with("end ")) {
      LineReader reader(line);
      std::uint64_t keys = 0;
      std::uint64_t values = 0;
      std::string digest;
      if (!reader.literal("end ") || !reader.number(~0ull, &keys) || !reader.literal(" ") ||
          !reader.number(~0ull, &values) || !reader.literal(" ") || !reader.hex(&digest)) {
        return kBadDatabase;
      }
      std::uint64_t stored = 0;
      // The first byte is the most significant, matching the digit order serialize writes.
      for (unsigned char c : digest) stored = (stored << 8) | c;
      // Here pos is still the start of the end line, so the hash covers everything before it.
      if (digest.size() != 8 || stored != Fnv1a(bytes.substr(0, pos)) || keys != counts.keys ||
          values != counts.values || newline + 1 != bytes.size()) {
        return kBadDatabase;
      }
      *hive = std::move(parsed);
      return kSuccess;
    } else {
      return kBadDatabase;
    }
    pos = newline + 1;
  }
}

// Hashes the same lines serialize writes, with paths relative to the key, so the key's own name
// has no effect. Without the subtree, a changed value inside a subkey goes unnoticed.
std::uint64_t DigestKey(const KeyNode& key, bool withSubtree) {
  std::string form;
  Counts counts;
  AppendKey(form, key, "", counts, withSubtree);
  return Fnv1a(form);
}

}  // namespace norvane::registry
