/*
 * Tests the registry calls end to end, against real hive files in a private configuration folder
 * for each test. Most tests write through one call and read back through another, often with the
 * name in a different case or the string in the other width. They pin down result codes, sizes and
 * ordering as well as data. The last test has several processes or threads write to one hive at
 * once and counts what remains.
 */
#include "Platform/core/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::registry {
namespace {

using testing_support::PrivateConfigTest;
using testing_support::RunInChildren;

class RegistryTest : public PrivateConfigTest {
 protected:
  // The value as the narrow or the wide call gives it.
  std::string query(Key key, std::string_view name, std::uint32_t* type = nullptr) {
    // The first call passes no buffer and learns the size, and the second fills a buffer of
    // exactly that size. For strings the size includes a terminating NUL if one was stored.
    std::uint32_t size = 0;
    EXPECT_EQ(QueryValue(key, name, type, nullptr, &size), kSuccess);
    std::string data(size, '\0');
    EXPECT_EQ(QueryValue(key, name, type, data.data(), &size), kSuccess);
    return data;
  }
  // Like query, but strings come back as UTF-16 bytes, so the size is in bytes and not in units.
  std::string queryW(Key key, std::u16string_view name) {
    std::uint32_t size = 0;
    EXPECT_EQ(QueryValueW(key, name, nullptr, nullptr, &size), kSuccess);
    std::string data(size, '\0');
    EXPECT_EQ(QueryValueW(key, name, nullptr, data.data(), &size), kSuccess);
    return data;
  }
};

TEST_F(RegistryTest, ValuesOfEveryTypeSurviveAReloadFromTheFile) {
  struct Row {
    std::string name;
    std::uint32_t type;
    std::string data;
  };
  // Explicit lengths keep embedded and final NULs. The "Text" row has 12 bytes, 2 + 2 + 2 + 1 + 1
  // + 4, which stops before the NUL: a string stored without a terminator must come back without
  // one. Its literal is split so that the 'e' is not read as part of the hex escape.
  const std::vector<Row> rows = {
      {"", kRegSz, std::string("C:\\Program Files\\x.exe\0", 23)},
      {"Text", kRegSz,
       std::string("Gr\xC3\xBC\xC3\x9F"
                   "e \xF0\x9F\x98\x80\0",
                   12)},
      {"Expand", kRegExpandSz, std::string("%HOME%/x\0", 9)},
      {"Multi", kRegMultiSz, std::string("one\0two\0\0", 9)},
      {"Binary", kRegBinary, std::string("\0\x01\xFF\n\"%", 6)},
      {"Dword", kRegDword, std::string("\x78\x56\x34\x12", 4)},
      {"Big", kRegDwordBigEndian, std::string("\x12\x34\x56\x78", 4)},
      {"Qword", kRegQword, std::string("\1\2\3\4\5\6\7\x08", 8)},
      {"None", kRegNone, std::string()},
      {"Odd type", 0x12345u, std::string("raw\0bytes", 9)},
      {"we\"ird %name\n\twith\\slash", kRegBinary, "x"},
  };
  Key key = 0;
  ASSERT_EQ(CreateKey(kCurrentUser, "Software\\Norvane\\Norvane 3.0\\Engine\\Server", &key),
            kSuccess);
  for (const Row& row : rows) {
    ASSERT_EQ(SetValue(key, row.name, row.type, row.data.data(), std::uint32_t(row.data.size())),
              kSuccess)
        << row.name;
  }
  ASSERT_EQ(CloseKey(key), kSuccess);

  // A fresh folder holding only a copy of the file: everything read below
  // comes from the file, not from this process's memory.
  const std::string copy = testing_env::makeTempFolder("copy");
  std::filesystem::create_directories(copy + "/norvane");
  // The copy is made before XDG_CONFIG_HOME changes, while HivePath still gives the file written
  // above.
  std::filesystem::copy_file(HivePath(kCurrentUser), copy + "/norvane/hkcu.reg");
  ::setenv("XDG_CONFIG_HOME", copy.c_str(), 1);

  // The path differs in case from the one created, so this also shows that folded names are found
  // in a hive read from its file.
  ASSERT_EQ(OpenKey(kCurrentUser, "SOFTWARE\\norvane\\NORVANE 3.0\\engine\\server", &key),
            kSuccess);
  for (const Row& row : rows) {
    std::uint32_t type = 0;
    EXPECT_EQ(query(key, row.name, &type), row.data) << row.name;
    EXPECT_EQ(type, row.type) << row.name;
  }
  CloseKey(key);
}

TEST_F(RegistryTest, StringsAreKeptAsUtf16AndGivenNarrowAsUtf8) {
  Key key = 0;
  ASSERT_EQ(
      CreateKey(kClassesRoot, "CLSID\\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}\\LocalServer", &key),
      kSuccess);
  // The 25 bytes include the quotes, the two bytes of the ö and the NUL. As UTF-16 the ö is one
  // unit, so the wide query gives 24 units, or 48 bytes.
  const std::string narrow("\"/opt/n\xC3\xB6rvane/qorv3eng\"\0", 25);
  ASSERT_EQ(SetValue(key, "", kRegSz, narrow.data(), std::uint32_t(narrow.size())), kSuccess);
  EXPECT_EQ(queryW(key, u""),
            Utf16ToBytes(u"\"/opt/n\u00F6rvane/qorv3eng\"" + std::u16string(1, u'\0')));
  EXPECT_EQ(query(key, ""), narrow);

  const std::u16string wide = u"caf\u00E9";
  // The wide call also takes its size in bytes: four units make 8. No NUL is passed, and the
  // narrow query below returns none.
  ASSERT_EQ(SetValueW(key, u"W", kRegSz, wide.data(), std::uint32_t(wide.size() * 2)), kSuccess);
  EXPECT_EQ(query(key, "w"), "caf\xC3\xA9");
  CloseKey(key);

  std::string text;
  EXPECT_EQ(ReadString(kClassesRoot, "CLSID\\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}\\LocalServer",
                       "", &text),
            kSuccess);
  // ReadString leaves out the terminating NUL that the query returned above.
  EXPECT_EQ(text, "\"/opt/n\xC3\xB6rvane/qorv3eng\"");
}

TEST_F(RegistryTest, QueryGivesTheSizeAndRefusesASmallBuffer) {
  ASSERT_EQ(WriteString(kCurrentUser, "A", "v", "hello"), kSuccess);
  Key key = 0;
  ASSERT_EQ(OpenKey(kCurrentUser, "a", &key), kSuccess);
  std::uint32_t size = 0;
  std::uint32_t type = 0;
  EXPECT_EQ(QueryValue(key, "V", &type, nullptr, &size), kSuccess);
  // Five letters and the NUL that WriteString stores with them.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, kRegSz);
  char small[3] = {'x', 'x', 'x'};
  size = sizeof small;
  // A buffer that is too small gives kMoreData, and size is still set to what is needed, so a
  // caller can enlarge the buffer and ask again.
  EXPECT_EQ(QueryValue(key, "v", nullptr, small, &size), kMoreData);
  EXPECT_EQ(size, 6u);
  size = 0;
  EXPECT_EQ(QueryValueW(key, u"v", nullptr, nullptr, &size), kSuccess);
  // The same six characters, at two bytes each.
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(QueryValue(key, "missing", nullptr, nullptr, &size), kFileNotFound);
  CloseKey(key);
}

TEST_F(RegistryTest, TypedReadsAndWrites) {
  ASSERT_EQ(WriteDword(kCurrentUser, "Software\\T", "Count", 0xDEADBEEF), kSuccess);
  ASSERT_EQ(WriteString(kCurrentUser, "Software\\T", "Name", "x"), kSuccess);
  std::uint32_t number = 0;
  EXPECT_EQ(ReadDword(kCurrentUser, "Software\\T", "count", &number), kSuccess);
  EXPECT_EQ(number, 0xDEADBEEFu);
  std::string text;
  // The typed reads do not convert: a number is not given as text, nor text as a number.
  EXPECT_EQ(ReadString(kCurrentUser, "Software\\T", "Count", &text), kUnsupportedType);
  EXPECT_EQ(ReadDword(kCurrentUser, "Software\\T", "Name", &number), kUnsupportedType);
  EXPECT_EQ(ReadString(kCurrentUser, "Software\\T", "Nope", &text), kFileNotFound);
  // A missing key and a missing value give the same result here, so a caller cannot tell them
  // apart by it.
  EXPECT_EQ(ReadString(kCurrentUser, "Software\\Nope", "Name", &text), kFileNotFound);
  std::u16string wide;
  EXPECT_EQ(ReadStringW(kCurrentUser, "Software\\T", u"NAME", &wide), kSuccess);
  EXPECT_EQ(wide, u"x");
}

TEST_F(RegistryTest, KeysAreCreatedWithTheirParentsAndKeepTheirCase) {
  Key key = 0;
  bool created = false;
  // One trailing backslash is allowed, and the missing parents are created on the way down.
  ASSERT_EQ(CreateKey(kLocalMachine, "Alpha\\Beta\\Gamma\\", &key, &created), kSuccess);
  EXPECT_TRUE(created);
  CloseKey(key);
  ASSERT_EQ(CreateKey(kLocalMachine, "ALPHA\\beta", &key, &created), kSuccess);
  // The key already exists under another case, so it is opened and not created. The enumeration
  // below shows that the first spelling is kept.
  EXPECT_FALSE(created);
  std::string name;
  EXPECT_EQ(EnumKey(key, 0, &name), kSuccess);
  EXPECT_EQ(name, "Gamma");
  CloseKey(key);
  ASSERT_EQ(EnumKey(kLocalMachine, 0, &name), kSuccess);
  EXPECT_EQ(name, "Alpha");
  // A key opened by a handle resolves paths below it.
  ASSERT_EQ(OpenKey(kLocalMachine, "alpha", &key), kSuccess);
  Key below = 0;
  EXPECT_EQ(OpenKey(key, "Beta\\GAMMA", &below), kSuccess);
  CloseKey(below);
  CloseKey(key);
  // The first close removed the handle from the table, so a second close finds nothing.
  EXPECT_EQ(CloseKey(key), kInvalidHandle);
}

TEST_F(RegistryTest, BadPathsAndHandlesAreRefused) {
  Key key = 0;
  struct Row {
    const char* what;
    Key parent;
    std::string path;
    Result expected;
  };
  // The number 12345 relies on no open key having that handle. The path with 256 characters is
  // paired with the 255 below, so the two fix the limit from both sides.
  const std::vector<Row> rows = {
      {"leading backslash", kCurrentUser, "\\Software", kBadPathname},
      {"doubled backslash", kCurrentUser, "Software\\\\x", kBadPathname},
      {"name too long", kCurrentUser, std::string(256, 'n'), kInvalidParameter},
      {"unknown handle", 12345, "x", kInvalidHandle},
      {"missing key", kCurrentUser, "No\\Such\\Key", kFileNotFound},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OpenKey(row.parent, row.path, &key), row.expected) << row.what;
  }
  EXPECT_EQ(CreateKey(kCurrentUser, std::string(255, 'n'), &key), kSuccess);
  CloseKey(key);
}

TEST_F(RegistryTest, AKeyWithSubkeysIsDeletedWhole) {
  ASSERT_EQ(WriteString(kClassesRoot, "CLSID\\{X}\\LocalServer", "", "/bin/x"), kSuccess);
  ASSERT_EQ(WriteDword(kClassesRoot, "CLSID\\{X}\\Sub\\Deeper", "n", 1), kSuccess);
  ASSERT_EQ(WriteDword(kClassesRoot, "CLSID\\{Y}", "n", 1), kSuccess);
  Key deep = 0;
  // This handle stays open while its key is deleted, to show what later calls on it return.
  ASSERT_EQ(OpenKey(kClassesRoot, "CLSID\\{X}\\Sub\\Deeper", &deep), kSuccess);

  // A plain deletion refuses a key that has subkeys and changes nothing.
  EXPECT_EQ(DeleteKey(kClassesRoot, "CLSID\\{X}"), kAccessDenied);
  std::string text;
  // A value below the refused key is still readable, so the refusal came before anything was
  // removed.
  EXPECT_EQ(ReadString(kClassesRoot, "CLSID\\{X}\\LocalServer", "", &text), kSuccess);

  EXPECT_EQ(DeleteTree(kClassesRoot, "clsid\\{x}"), kSuccess);
  Key key = 0;
  for (const char* path : {"CLSID\\{X}", "CLSID\\{X}\\LocalServer", "CLSID\\{X}\\Sub\\Deeper"}) {
    EXPECT_EQ(OpenKey(kClassesRoot, path, &key), kFileNotFound) << path;
  }
  std::uint32_t size = 0;
  // The missing name is one that the handle itself stands for, which is why this is kKeyDeleted,
  // while opening the same key by path from the root gives kFileNotFound.
  EXPECT_EQ(QueryValue(deep, "n", nullptr, nullptr, &size), kKeyDeleted);
  // Writing through the stale handle must fail as well, and must not bring the key back.
  EXPECT_EQ(SetValue(deep, "n", kRegNone, nullptr, 0), kKeyDeleted);
  CloseKey(deep);
  // The sibling key was not touched by the tree deletion.
  EXPECT_EQ(OpenKey(kClassesRoot, "CLSID\\{Y}", &key), kSuccess);
  CloseKey(key);
  EXPECT_EQ(DeleteTree(kClassesRoot, "CLSID\\{X}"), kFileNotFound);

  // A leaf goes with a plain deletion; a root never goes.
  EXPECT_EQ(DeleteKey(kClassesRoot, "CLSID\\{Y}"), kSuccess);
  EXPECT_EQ(DeleteKey(kClassesRoot, "CLSID\\{Y}"), kFileNotFound);
  // An empty path names the root itself.
  EXPECT_EQ(DeleteKey(kClassesRoot, ""), kAccessDenied);

  // A tree deletion of "" empties the key but keeps it.
  ASSERT_EQ(WriteDword(kClassesRoot, "CLSID\\Z\\Sub", "n", 1), kSuccess);
  ASSERT_EQ(WriteDword(kClassesRoot, "CLSID", "v", 1), kSuccess);
  ASSERT_EQ(OpenKey(kClassesRoot, "CLSID", &key), kSuccess);
  EXPECT_EQ(DeleteTree(key, ""), kSuccess);
  KeyInfo info;
  EXPECT_EQ(QueryInfoKey(key, &info), kSuccess);
  // The counts are unsigned, so a sum of zero means that both the subkey and the value are gone,
  // while the handle still works.
  EXPECT_EQ(info.subkeyCount + info.valueCount, 0u);
  CloseKey(key);
}

TEST_F(RegistryTest, ValuesAreDeletedByName) {
  ASSERT_EQ(WriteDword(kCurrentUser, "K", "Gone", 1), kSuccess);
  Key key = 0;
  ASSERT_EQ(OpenKey(kCurrentUser, "K", &key), kSuccess);
  EXPECT_EQ(DeleteValue(key, "GONE"), kSuccess);
  // The second deletion finds nothing, and the name matches in whatever case it is given.
  EXPECT_EQ(DeleteValue(key, "gone"), kFileNotFound);
  std::uint32_t size = 0;
  EXPECT_EQ(QueryValue(key, "Gone", nullptr, nullptr, &size), kFileNotFound);
  CloseKey(key);
}

TEST_F(RegistryTest, EnumerationIsInNameOrderWithoutCase) {
  Key key = 0;
  ASSERT_EQ(CreateKey(kCurrentUser, "E", &key), kSuccess);
  // Created out of order and in mixed case, so the order checked below cannot come from the order
  // of creation.
  for (const char* name : {"gamma", "Beta", "alpha2", "ALPHA", "_under", "Zeta"}) {
    Key sub = 0;
    ASSERT_EQ(CreateKey(key, name, &sub), kSuccess);
    CloseKey(sub);
  }
  for (const char* name : {"b", "C", "", "a"}) {
    ASSERT_EQ(SetValue(key, name, kRegNone, nullptr, 0), kSuccess);
  }
  // '_' sorts after the capital letters, as it does when both are upper-cased.
  const std::vector<std::string> keys = {"ALPHA", "alpha2", "Beta", "gamma", "Zeta", "_under"};
  std::string name;
  for (std::uint32_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(EnumKey(key, i, &name), kSuccess);
    EXPECT_EQ(name, keys[i]);
  }
  // The index one past the last item ends an enumeration with kNoMoreItems.
  EXPECT_EQ(EnumKey(key, std::uint32_t(keys.size()), &name), kNoMoreItems);

  // The unnamed value has the empty string as its name and so sorts first.
  const std::vector<std::string> values = {"", "a", "b", "C"};
  for (std::uint32_t i = 0; i < values.size(); ++i) {
    // Starts as a type that no value here has, so the check below passes only if EnumValue really
    // sets it.
    std::uint32_t type = 99;
    ASSERT_EQ(EnumValue(key, i, &name, &type, nullptr, nullptr), kSuccess);
    EXPECT_EQ(name, values[i]);
    EXPECT_EQ(type, kRegNone);
  }
  EXPECT_EQ(EnumValue(key, 4, &name, nullptr, nullptr, nullptr), kNoMoreItems);
  std::u16string wideName;
  EXPECT_EQ(EnumValueW(key, 3, &wideName, nullptr, nullptr, nullptr), kSuccess);
  EXPECT_EQ(wideName, u"C");

  KeyInfo info;
  ASSERT_EQ(QueryInfoKey(key, &info), kSuccess);
  EXPECT_EQ(info.subkeyCount, 6u);
  // The longest names are "alpha2" and "_under", with 6 characters each; no terminator is counted.
  EXPECT_EQ(info.maxSubkeyNameLength, 6u);
  EXPECT_EQ(info.valueCount, 4u);
  EXPECT_EQ(info.maxValueNameLength, 1u);
  CloseKey(key);
}

TEST_F(RegistryTest, ADamagedHiveIsRefusedAndLeftAlone) {
  ASSERT_EQ(WriteDword(kCurrentUser, "K", "v", 1), kSuccess);
  const std::string path = HivePath(kCurrentUser);
  // The header and the value line are well formed, but the end line is missing, as in a file cut
  // short. The temporary stream closes at the end of the statement, so the bytes are in the file
  // before the reads below.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "NORVANE-HIVE 1\nvalue 4 \"v\" x:01000000\n";

  std::uint32_t number = 0;
  Key key = 0;
  EXPECT_EQ(ReadDword(kCurrentUser, "K", "v", &number), kBadDatabase);
  EXPECT_EQ(OpenKey(kCurrentUser, "K", &key), kBadDatabase);
  // A write must fail too. If the damaged file were taken as empty, this call would replace it and
  // destroy what could still be recovered.
  EXPECT_EQ(WriteDword(kCurrentUser, "K", "w", 2), kBadDatabase);
  std::stringstream kept;
  kept << std::ifstream(path, std::ios::binary).rdbuf();
  EXPECT_EQ(kept.str(), "NORVANE-HIVE 1\nvalue 4 \"v\" x:01000000\n");
  // The other hives are unaffected, and a removed file reads as empty.
  EXPECT_EQ(WriteDword(kLocalMachine, "K", "v", 1), kSuccess);
  std::filesystem::remove(path);
  // The key is simply absent now, which shows that the earlier failure was not remembered.
  EXPECT_EQ(ReadDword(kCurrentUser, "K", "v", &number), kFileNotFound);
}

// Writers in several processes or threads at once: every value each of them
// set is there afterwards.
class ConcurrentWriters : public RegistryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConcurrentWriters, LoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 200;
  // Reports failure by its return value and uses no test assertions, because a failed assertion in
  // a forked child would not reach the parent.
  const auto writer = [](int id) {
    for (int i = 0; i < kValuesEach; ++i) {
      const std::string name = "w" + std::to_string(id) + "-" + std::to_string(i);
      // With fewer than 1000 values per writer, id * 1000 + i is different for each pair. Writer 3
      // ends at 3199, for example.
      if (WriteDword(kCurrentUser, "Software\\Shared", name, std::uint32_t(id * 1000 + i)) !=
          kSuccess) {
        return false;
      }
    }
    return true;
  };
  const bool useProcesses = GetParam();
  // Between processes only the lock on the file keeps the writers apart, since each process has
  // its own mutexes. Threads share the hive's mutex as well, so the two modes exercise different
  // locking.
  if (useProcesses) {
    ASSERT_EQ(RunInChildren(kWriters, writer), 0);
  } else {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int id = 0; id < kWriters; ++id) {
      // The id is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, id] { failures += writer(id) ? 0 : 1; });
    }
    // All threads must be joined before the failure count is final and before the vector is
    // destroyed.
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(failures.load(), 0);
  }
  Key key = 0;
  ASSERT_EQ(OpenKey(kCurrentUser, "Software\\Shared", &key), kSuccess);
  KeyInfo info;
  ASSERT_EQ(QueryInfoKey(key, &info), kSuccess);
  // 4 writers with 200 values each make 800. An update lost to a stale copy of the hive would
  // lower this count.
  EXPECT_EQ(info.valueCount, std::uint32_t(kWriters * kValuesEach));
  CloseKey(key);
  for (int id = 0; id < kWriters; ++id) {
    for (int i = 0; i < kValuesEach; ++i) {
      std::uint32_t value = 0;
      ASSERT_EQ(ReadDword(kCurrentUser, "Software\\Shared",
                          "w" + std::to_string(id) + "-" + std::to_string(i), &value),
                kSuccess);
      // The count alone would not show a value stored under the wrong name, so each one is read
      // back.
      EXPECT_EQ(value, std::uint32_t(id * 1000 + i));
    }
  }
}

// The generated names replace the numeric suffixes, so a failure says which mode it happened in.
INSTANTIATE_TEST_SUITE_P(Registry, ConcurrentWriters, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Processes" : "Threads"; });

}  // namespace
}  // namespace norvane::registry
