// The REGEDIT4 export of the program key: byte-exact lines, failure
// results, and protected values exported only as opaque blobs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <string>

#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/options/RegistryExport.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using settings_test::FreshSettingsTest;

// Binary mode keeps CR LF as written, since the comparisons are byte for byte. A file that cannot
// be opened reads as empty text.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Writes a value of any type with its UTF-16 data given as UTF-8.
void PutValue(const std::string& path, const char* name, std::uint32_t type,
              const std::string& data) {
  registry::Key key = 0;
  // An ASSERT in a helper leaves only the helper; the calling test is marked failed but runs on.
  ASSERT_EQ(registry::CreateKey(registry::kCurrentUser, path, &key), registry::kSuccess);
  ASSERT_EQ(
      registry::SetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
      registry::kSuccess);
  registry::CloseKey(key);
}

using RegistryExport = FreshSettingsTest;

// Covers the string, dword and hex branches, the escapes, a left-out type and nested keys. The
// expected text lives in the test data, so a change in format or order must be made there too.
TEST_F(RegistryExport, APopulatedTreeExportsByteForByteAsTheGoldenFile) {
  const std::string root = kProgramKeyPath;
  using namespace std::string_literals;
  // The s suffix keeps zeros inside a literal, and the added '\0' is the stored terminator that
  // the export has to cut off.
  PutValue(root, "", registry::kRegSz, "a\\b"s + '\0');
  PutValue(root, "Quote\"Name", registry::kRegSz, "say \"hi\" caf\xc3\xa9"s + '\0');
  // Only the CR LF pair gains an extra CR; the lone CR and the lone LF stay single.
  PutValue(root, "Lines", registry::kRegSz, "one\r\ntwo\rthree\n"s + '\0');
  // Little-endian data, expected as dword:000000ff.
  PutValue(root, "Count", registry::kRegDword, "\xff\0\0\0"s);
  PutValue(root, "Negative", registry::kRegDword, "\xff\xff\xff\xff"s);
  PutValue(root, "Bytes", registry::kRegBinary, "\x01\xab"s);
  PutValue(root, "Empty", registry::kRegBinary, ""s);
  PutValue(root, "Expand", registry::kRegExpandSz, "%HOME%\\x"s + '\0');
  PutValue(root, "Multi", registry::kRegMultiSz, "a\0\xc3\xa9\0\0"s);
  // Not assembled into a number: big-endian data goes out as its four bytes in stored order, in
  // the hex form.
  PutValue(root, "Big", registry::kRegDwordBigEndian, "\0\0\x01\0"s);
  // Its type number lies above the exporter's limit, so the expected file has no line for it.
  PutValue(root, "Qword", registry::kRegQword, "\x01\0\0\0\0\0\0\0"s);
  PutValue(root + "\\Email", "SMTP Server", registry::kRegSz, "mail.example.org"s + '\0');
  // Open has no value of its own here, so only a header stands for it before the one of Recent.
  PutValue(root + "\\Open\\Recent", "Sort", registry::kRegDword, "\x01\0\0\0"s);

  const std::string out = testing_env::makeTempFolder("export") + "/options.reg";
  ASSERT_EQ(SaveRegistryOptions(Utf8ToUtf16(out).c_str()), S_OK);
  EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(NORVANE_SERVICES_TESTDATA "/RegistryExport.reg"));
}

TEST_F(RegistryExport, FailuresLeaveNoFile) {
  EXPECT_EQ(SaveRegistryOptions(nullptr), E_INVALIDARG);
  const std::string folder = testing_env::makeTempFolder("export");
  // The error for a missing folder must arrive as path not found, code 3, inside the HRESULT.
  EXPECT_EQ(SaveRegistryOptions(Utf8ToUtf16(folder + "/missing/options.reg").c_str()),
            static_cast<HRESULT>(0x80070003u));
  // The failed export must not have created the folder either.
  struct stat st;
  EXPECT_NE(::stat((folder + "/missing").c_str(), &st), 0);

  // Without the program key there is nothing to export.
  const std::string out = folder + "/empty.reg";
  // Creating the file works here; the walk then fails to open the program key, so this reaches the
  // removal of a file already begun.
  EXPECT_EQ(SaveRegistryOptions(Utf8ToUtf16(out).c_str()), E_FAIL);
  EXPECT_NE(::stat(out.c_str(), &st), 0);
}

TEST_F(RegistryExport, ProtectedValuesAreExportedOnlyAsTheirBlob) {
  // A password in the older form: 40-byte blocks under the zero key.
  std::uint8_t old[40] = {'h', 'u', 'n', 't', 'e', 'r', '2'};
  const std::uint8_t zeroKey[40] = {};
  // Mixes old in place, so the line below stores the enciphered bytes and not the text.
  MixSecretBlock(zeroKey, old, kSettingsMixSelector, MixDirection::kEncipher);
  SetRegistryBinary("Email", "SMTP Server Password", old, sizeof old);
  // An unprotected setting beside the password, to show that ordinary values still go out as plain
  // text.
  SetS3KeyId("AKIDEXAMPLE");

  const std::string out = testing_env::makeTempFolder("export") + "/options.reg";
  ASSERT_EQ(SaveRegistryOptions(Utf8ToUtf16(out).c_str()), S_OK);
  const std::string text = ReadFileBytes(out);

  std::uint8_t* stored = nullptr;
  std::uint32_t size = 0;
  GetRegistryBinary("Email", "SMTP Server Password", &stored, &size);
  ASSERT_NE(stored, nullptr);
  // Guards the comparison of the first four bytes below.
  ASSERT_GT(size, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), 4), "NVP1") << "upgraded to a blob";
  std::string hex;
  // Builds the expected line from what the registry holds after the export, so the whole blob has
  // to appear in the file, not just its first bytes.
  WriteRegHexValue("\"SMTP Server Password\"", registry::kRegBinary,
                   std::string(reinterpret_cast<char*>(stored), size), &hex);
  std::free(stored);
  EXPECT_NE(text.find(hex), std::string::npos);
  // These are the ASCII codes of "hunt", the start of the password, in the form the hex writer
  // would give them.
  EXPECT_EQ(text.find("68,75,6e,74"), std::string::npos) << "no clear bytes";
  EXPECT_NE(text.find("\"Key ID\"=\"AKIDEXAMPLE\"\r\n"), std::string::npos);

  SimpleString password;
  // The upgrade replaced the stored form, so the password is read back to show that it survived.
  EXPECT_STREQ(GetSmtpPassword(password).text(), "hunter2");
}

// The upgrade fails here and the value keeps its older form, so this test rests on the check in
// AppendValueLine alone.
TEST_F(RegistryExport, AnOldValueThatCannotBeUpgradedIsLeftOut) {
  std::uint8_t old[40] = {'s', 'e', 'c', 'r', 'e', 't'};
  const std::uint8_t zeroKey[40] = {};
  MixSecretBlock(zeroKey, old, kSettingsMixSelector, MixDirection::kEncipher);
  SetRegistryBinary("Email", "POP3 Server Password", old, sizeof old);
  // A key file open to others is never used, so nothing can be protected.
  const std::string folder = configHome_ + "/norvane";
  ::mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "/secrets.key", std::ios::binary) << std::string(32, 'k');
  ::chmod((folder + "/secrets.key").c_str(), 0644);

  const std::string out = testing_env::makeTempFolder("export") + "/options.reg";
  // Leaving a value out is not a failure of the export.
  ASSERT_EQ(SaveRegistryOptions(Utf8ToUtf16(out).c_str()), S_OK);
  const std::string text = ReadFileBytes(out);
  // The header proves that the walk reached this key, so the missing name below means the value
  // was withheld, not that the key was skipped.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Norvane\\Norvane 3.0\\Email]"),
            std::string::npos);
  EXPECT_EQ(text.find("POP3 Server Password"), std::string::npos);
}

}  // namespace
}  // namespace norvane
