/*
 * Checks the text form of a registry hive: that it reads back as the same tree, and that input
 * which is cut short, altered or malformed is refused. Most tests start from the tree built by
 * SampleHive, serialise it, and give the text or a damaged copy of it to Hive::parse. The rows of
 * malformed lines are instead assembled by hand with a matching digest and counts. The last tests
 * cover the path splitting and name folding that key lookups rest on.
 */
#include "Platform/core/RegistryHive.h"

#include <gtest/gtest.h>

#include "Platform/core/Utf16Text.h"

namespace norvane::registry {
namespace {

void Put(KeyNode& key, const std::string& name, std::uint32_t type, const std::string& data) {
  // The map key is the folded name, while the Value keeps the spelling given. Putting "LOG" after
  // "Log" therefore replaces the value instead of adding a second one.
  key.values[FoldName(name)] = Value{name, type, data};
}

// Finds or creates one subkey. The node lives on the heap behind a unique_ptr, so the returned
// reference stays good when further subkeys are added to the parent.
KeyNode& Sub(KeyNode& key, const std::string& name) {
  auto& slot = key.subkeys[FoldName(name)];
  if (!slot) {
    slot = std::make_unique<KeyNode>();
    slot->name = name;
  }
  return *slot;
}

Hive SampleHive() {
  Hive hive;
  // The explicit length 5 counts the terminating NUL, which would be lost if the string were built
  // from the literal alone.
  Put(hive.root(), "", kRegSz, Utf16ToBytes(std::u16string(u"root\0", 5)));
  KeyNode& software = Sub(hive.root(), "Software");
  KeyNode& engine = Sub(Sub(software, "Norvane 3.0"), "Engine");
  Put(engine, "Log limit", kRegSz, Utf16ToBytes(std::u16string(u"2M\0", 3)));
  // A lone surrogate does not convert to UTF-8 and is kept as hex bytes.
  Put(engine, "Lone", kRegSz, Utf16ToBytes(std::u16string(1, char16_t(0xD800))));
  // Three bytes cannot be whole UTF-16 units, so this string value has no text to convert and must
  // still come back byte for byte.
  Put(engine, "Odd length", kRegSz, std::string("abc", 3));
  // The name holds the form's own escape and quote characters as well as control bytes, and the
  // type is the largest that 32 bits can hold.
  Put(engine, "%\"\n\t\x7F names", 0xFFFFFFFFu, std::string("\0\xFF", 2));
  Sub(engine, "Empty key with \"quotes\" and %");
  Sub(hive.root(), "Another");
  return hive;
}

// Two hives are equal when they serialise alike; the form is canonical.
TEST(RegistryHive, SerialisedFormReadsBackTheSameTree) {
  const std::string form = SampleHive().serialize();
  Hive read;
  ASSERT_EQ(Hive::parse(form, &read), kSuccess);
  EXPECT_EQ(read.serialize(), form);
  const KeyNode* engine = read.find({"SOFTWARE", "norvane 3.0", "Engine"});
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->values.at(FoldName("lone")).data,
            Utf16ToBytes(std::u16string(1, char16_t(0xD800))));
  EXPECT_EQ(engine->values.at(FoldName("Odd length")).data, "abc");
  // The text form spells the stored NUL as %00, so the terminator is part of the data and is not
  // implied.
  EXPECT_NE(form.find("s:\"2M%00\""), std::string::npos) << form;
}

TEST(RegistryHive, EmptyHiveHasAHeaderAndAnEndLine) {
  Hive empty;
  const std::string form = empty.serialize();
  EXPECT_EQ(form.rfind("NORVANE-HIVE 1\nend 0 0 ", 0), 0u) << form;
  Hive read;
  EXPECT_EQ(Hive::parse(form, &read), kSuccess);
}

TEST(RegistryHive, EveryTruncationIsRefused) {
  const std::string form = SampleHive().serialize();
  // Stops one short of the full size, because the whole form is the one length that must parse.
  for (std::size_t length = 0; length < form.size(); ++length) {
    Hive read;
    EXPECT_EQ(Hive::parse(form.substr(0, length), &read), kBadDatabase) << length;
  }
}

TEST(RegistryHive, EveryChangedByteIsRefused) {
  const std::string form = SampleHive().serialize();
  for (std::size_t at = 0; at < form.size(); ++at) {
    std::string damaged = form;
    // Flipping the lowest bit always gives a different byte, often a plausible one: '0' becomes
    // '1', which is still a valid digit, so syntax checks alone would not notice it.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    Hive read;
    EXPECT_EQ(Hive::parse(damaged, &read), kBadDatabase) << at;
  }
}

// Lines that break the form, each given a correct end line so that only the
// line itself can make the file fail.
TEST(RegistryHive, MalformedLinesAreRefused) {
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"valid value (control)", "value 3 \"v\" x:00\n"},
      {"valid key (control)", "key \"a\\b\"\n"},
      {"unknown line", "hello\n"},
      {"odd hex", "value 3 \"v\" x:abc\n"},
      {"bad hex digit", "value 3 \"v\" x:zz\n"},
      {"bad escape", "value 3 \"%G1\" x:\n"},
      {"raw control byte in name", "value 3 \"a\tb\" x:\n"},
      {"unterminated name", "value 3 \"abc x:\n"},
      {"type too large", "value 4294967296 \"v\" x:\n"},
      {"text form for a binary type", "value 3 \"v\" s:\"x\"\n"},
      {"no data form", "value 3 \"v\" 00\n"},
      {"empty key path", "key \"\"\n"},
      {"doubled backslash", "key \"a\\\\b\"\n"},
      {"trailing backslash", "key \"a\\\"\n"},
      {"key name too long", "key \"" + std::string(256, 'k') + "\"\n"},
      {"text after the name", "key \"a\" b\n"},
  };
  for (const auto& [what, line] : rows) {
    // Build a file whose digest and counts match, so only the line is wrong.
    std::string form = "NORVANE-HIVE 1\n" + line;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // FNV-1a over the header and the tested line. The end line is added afterwards and is not part
    // of its own digest.
    for (unsigned char c : form) hash = (hash ^ c) * 0x100000001b3ull;
    // Sixteen hex digits and the terminating NUL.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
    const bool isKey = line.rfind("key ", 0) == 0;
    // The end line gives the number of keys, then the number of values. Each row has a single
    // line, so the counts are 1 0 for a key line and 0 1 for the others.
    form += std::string("end ") + (isKey ? "1 0 " : "0 1 ") + digest + "\n";
    Hive read;
    // The control rows must parse. They prove that the digest and counts built here are accepted,
    // without which the refusals would show nothing.
    const bool control = std::string_view(what).find("(control)") != std::string_view::npos;
    EXPECT_EQ(Hive::parse(form, &read), control ? kSuccess : kBadDatabase) << what;
  }
}

TEST(RegistryHive, AppendedBytesAndWrongCountsAreRefused) {
  const std::string form = SampleHive().serialize();
  Hive read;
  EXPECT_EQ(Hive::parse(form + "x", &read), kBadDatabase);
  EXPECT_EQ(Hive::parse(form + form, &read), kBadDatabase);
  EXPECT_EQ(Hive::parse("", &read), kBadDatabase);
  EXPECT_EQ(Hive::parse(std::string(1000, '\0'), &read), kBadDatabase);
}

TEST(RegistryHive, KeyPathsSplitAtBackslashes) {
  struct Row {
    std::string path;
    Result expected;
    std::vector<std::string> names;
  };
  // One trailing backslash is dropped, so "a\" equals "a" and "\" alone names no key. An empty
  // name before or between other names is an error, and 255 characters is the longest name
  // accepted.
  const std::vector<Row> rows = {
      {"", kSuccess, {}},
      {"a", kSuccess, {"a"}},
      {"a\\b c\\d", kSuccess, {"a", "b c", "d"}},
      {"a\\", kSuccess, {"a"}},
      {"\\a", kBadPathname, {}},
      {"a\\\\b", kBadPathname, {}},
      {"\\", kSuccess, {}},
      {std::string(255, 'x'), kSuccess, {std::string(255, 'x')}},
      {std::string(256, 'x'), kInvalidParameter, {}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> names;
    EXPECT_EQ(SplitKeyPath(row.path, &names), row.expected) << row.path;
    // The names are compared on success only; what a failed split leaves in the vector is not part
    // of the check.
    if (row.expected == kSuccess) {
      EXPECT_EQ(names, row.names) << row.path;
    }
  }
}

TEST(RegistryHive, NamesFoldWithoutCaseBeyondAscii) {
  EXPECT_EQ(FoldName("Software"), FoldName("SOFTWARE"));
  EXPECT_EQ(FoldName("\xC3\xA9t\xC3\xA9"), FoldName("\xC3\x89T\xC3\x89"));  // été, ÉTÉ
  EXPECT_NE(FoldName("a"), FoldName("b"));
}

}  // namespace
}  // namespace norvane::registry
