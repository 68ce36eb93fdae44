// Protected secrets: the block mixer, the own record, the per-user key
// file and its refusals, remembered passwords and named secrets.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/secrets/UserKeyProtection.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"

namespace norvane {
namespace {

using settings_test::FreshSettingsTest;

// Gives a repeatable pattern: seed 3 yields 3, 16, 29 and so on, modulo 256. Seeds that differ
// modulo 256 give buffers that differ in every byte, so seeds 3 and 4 make two unrelated-looking
// keys.
void Fill(std::uint8_t* bytes, std::size_t count, std::uint8_t seed) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
}

// Enciphers one block, then deciphers it with the right pair, with another selector and with
// another key. Only the first may give the plain block back.
TEST(MixSecretBlock, DecipheringUndoesEncipheringOnlyUnderTheSameSelectorAndKey) {
  std::uint8_t key[kMixKeyBytes];
  std::uint8_t plain[kMixBlockBytes];
  Fill(key, sizeof key, 3);
  Fill(plain, sizeof plain, 100);
  std::uint8_t block[kMixBlockBytes];
  std::memcpy(block, plain, sizeof block);
  MixSecretBlock(key, block, 77, MixDirection::kEncipher);
  EXPECT_NE(std::memcmp(block, plain, sizeof block), 0);
  // The mixer works in place, so the enciphered block is kept here for the attempt with the other
  // selector.
  std::uint8_t copy[kMixBlockBytes];
  std::memcpy(copy, block, sizeof copy);

  MixSecretBlock(key, block, 77, MixDirection::kDecipher);
  EXPECT_EQ(std::memcmp(block, plain, sizeof block), 0);

  MixSecretBlock(key, copy, 78, MixDirection::kDecipher);
  EXPECT_NE(std::memcmp(copy, plain, sizeof copy), 0) << "another selector";
  std::uint8_t otherKey[kMixKeyBytes];
  Fill(otherKey, sizeof otherKey, 4);
  // The failed attempt has overwritten copy, so the key check starts again from the plain block.
  std::memcpy(copy, plain, sizeof copy);
  MixSecretBlock(key, copy, 77, MixDirection::kEncipher);
  MixSecretBlock(otherKey, copy, 77, MixDirection::kDecipher);
  EXPECT_NE(std::memcmp(copy, plain, sizeof copy), 0) << "another key";
}

// An own record as older systems wrote it: salt, then the secret and its
// digest enciphered under the machine value.
void BuildOwnRecord(const std::uint8_t machine[kMixKeyBytes],
                    const std::uint8_t secret[kSecretBytes], std::uint32_t salt,
                    std::uint8_t record[kOwnRecordBytes]) {
  // Little-endian, the order in which UnprotectOwnRecord puts the salt together.
  for (int i = 0; i < 4; ++i) record[i] = static_cast<std::uint8_t>(salt >> (8 * i));
  std::memcpy(record + 4, secret, kSecretBytes);
  // The digest must be taken while the secret is still plain. It fills bytes 24 to 43, right after
  // the secret in bytes 4 to 23.
  Sha1Digest(record + 4 + kSecretBytes, secret, kSecretBytes);
  // Enciphers the 40 bytes after the salt in place; the salt stays readable, as the reader needs
  // it as the selector.
  MixSecretBlock(machine, record + 4, salt, MixDirection::kEncipher);
}

TEST(OwnRecord, IsReadBackAndRefusedWithAnyByteChanged) {
  std::uint8_t machine[kMixKeyBytes];
  std::uint8_t secret[kSecretBytes];
  Fill(machine, sizeof machine, 9);
  Fill(secret, sizeof secret, 200);
  std::uint8_t record[kOwnRecordBytes];
  // The top bit of this salt is set, so reading it back also exercises the assembly of the highest
  // byte.
  BuildOwnRecord(machine, secret, 0x80001234u, record);

  std::uint8_t out[kSecretBytes] = {};
  ASSERT_EQ(UnprotectOwnRecord(record, sizeof record, machine, out), 1);
  EXPECT_EQ(std::memcmp(out, secret, sizeof out), 0);
  // The offsets are the first and last bytes of the salt (0, 3), the secret (4, 23) and the digest
  // (24, 43). A changed salt is caught too, since it alters the selector and with it the whole
  // deciphered block.
  for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{23},
                         std::size_t{24}, std::size_t{43}}) {
    std::uint8_t changed[kOwnRecordBytes];
    std::memcpy(changed, record, sizeof changed);
    changed[at] ^= 0x01;
    EXPECT_EQ(UnprotectOwnRecord(changed, sizeof changed, machine, out), 0) << "byte " << at;
  }
  // One byte short is refused by the length check, before anything is deciphered.
  EXPECT_EQ(UnprotectOwnRecord(record, 43, machine, out), 0);
  std::uint8_t otherMachine[kMixKeyBytes];
  Fill(otherMachine, sizeof otherMachine, 10);
  EXPECT_EQ(UnprotectOwnRecord(record, sizeof record, otherMachine, out), 0);
}

using ProtectedSecrets = FreshSettingsTest;

TEST_F(ProtectedSecrets, ASecretRoundTripsAndTheKeyFileIsTheUsersOwn) {
  std::uint8_t secret[kSecretBytes];
  Fill(secret, sizeof secret, 1);
  TextBuffer entry;
  ProtectSecret(&entry, secret);
  // 20 bytes of secret plus 4 of mark, 12 of nonce and 16 of tag make 52.
  ASSERT_EQ(entry.length(), static_cast<std::int32_t>(kSecretBytes + kProtectedOverheadBytes));
  EXPECT_EQ(std::memcmp(entry.data(), kProtectedBlobMark, 4), 0);
  std::uint8_t out[kSecretBytes] = {};
  ASSERT_EQ(UnprotectSecret(entry, out), 1);
  EXPECT_EQ(std::memcmp(out, secret, sizeof out), 0);

  struct stat st;
  ASSERT_EQ(::stat(UserKeyFilePath().c_str(), &st), 0);
  // The mask leaves only the permission bits, as st_mode also carries the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  TextBuffer again;
  ProtectSecret(&again, secret);
  EXPECT_NE(std::memcmp(again.data(), entry.data(), entry.length()), 0)
      << "a fresh nonce each time";
}

TEST_F(ProtectedSecrets, BlobsOfAnotherLengthOrWithAChangedByteAreRefused) {
  std::uint8_t bytes[21];
  Fill(bytes, sizeof bytes, 5);
  std::uint8_t out[kSecretBytes];
  // One byte below and one above the 20 expected. Both blobs are authentic, so it is the length
  // check in UnprotectSecret that refuses them.
  for (std::size_t length : {std::size_t{19}, std::size_t{21}}) {
    TextBuffer entry;
    ASSERT_EQ(ProtectUserData(bytes, length, &entry), kProtectionOk);
    EXPECT_EQ(UnprotectSecret(entry, out), 0) << length << " bytes";
  }
  TextBuffer entry;
  // Only the first 20 of the 21 bytes are read.
  ProtectSecret(&entry, bytes);
  // Steps of 7 through the 52 bytes reach each part of the blob: 0 is in the mark, 7 and 14 in the
  // nonce, 21, 28 and 35 in the ciphertext, 42 and 49 in the tag.
  for (std::int32_t at = 0; at < entry.length(); at += 7) {
    TextBuffer changed;
    changed.appendBytes(entry.data(), entry.length());
    changed.data()[at] ^= 0x80;
    EXPECT_EQ(UnprotectSecret(changed, out), 0) << "byte " << at;
  }
  TextBuffer empty;
  EXPECT_EQ(UnprotectSecret(empty, out), 0);
}

TEST_F(ProtectedSecrets, AKeyFileOpenToOthersOrOfTheWrongSizeIsNeverUsed) {
  std::uint8_t secret[kSecretBytes];
  Fill(secret, sizeof secret, 2);
  TextBuffer entry;
  ProtectSecret(&entry, secret);
  ASSERT_GT(entry.length(), 0);
  const std::string path = UserKeyFilePath();

  // Group read is enough to refuse the file: 0640 & 077 leaves 040.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string log = configHome_ + "/trace.log";
  ASSERT_NE(StartTraceLog(log.c_str(), 0), nullptr);
  std::uint8_t out[kSecretBytes];
  EXPECT_EQ(UnprotectSecret(entry, out), 0);
  StopTraceLog();
  // UnprotectSecret gives the same 0 for each kind of failure, so the trace line is what shows
  // that the file's mode was the reason.
  std::ifstream file(log);
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("Secret key file " + path + " is not used: it is open to other users"),
            std::string::npos)
      << lines;
  // Protecting is refused as well. The existing key file is not replaced by a new one, which would
  // leave earlier entries unreadable.
  TextBuffer refused;
  ProtectSecret(&refused, secret);
  EXPECT_EQ(refused.length(), 0);

  // With the mode restored the old entry opens again, which shows that the refusals left the key
  // unchanged.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(UnprotectSecret(entry, out), 1);
  // The first 32 bytes are still the right key; the size alone makes the file unusable.
  std::ofstream(path, std::ios::app | std::ios::binary) << 'x';
  EXPECT_EQ(UnprotectSecret(entry, out), 0) << "33 bytes";
}

TEST_F(ProtectedSecrets, RememberedPasswordsAreFoundByTheirTag) {
  RememberedPasswords settings;
  std::uint8_t first[kSecretBytes];
  std::uint8_t second[kSecretBytes];
  Fill(first, sizeof first, 10);
  Fill(second, sizeof second, 50);
  ProtectSecret(&settings.entries[0], first);
  ProtectSecret(&settings.entries[1], second);
  settings.count = 2;

  // The tag is the last 8 bytes of the second secret, so the search has to pass over the first
  // entry.
  EXPECT_EQ(FindRememberedPassword(&settings, second + 12, 8), 1);
  EXPECT_EQ(settings.current, 1);
  EXPECT_EQ(settings.flags, kRememberedPasswordFlag | kRememberedEntriesFlag);
  EXPECT_EQ(std::memcmp(settings.secret, second, kSecretBytes), 0);

  const std::uint8_t unknown[8] = {};
  // Starts without the entries flag, to show that it is set from the count even when no tag
  // matches.
  settings.flags = kRememberedPasswordFlag;
  EXPECT_EQ(FindRememberedPassword(&settings, unknown, 8), 0);
  EXPECT_EQ(settings.current, -1);
  EXPECT_EQ(settings.flags & kRememberedEntriesFlag, kRememberedEntriesFlag);

  RememberedPasswords none;
  // The reverse case: a flag left over from before is cleared when the count is 0.
  none.flags = kRememberedEntriesFlag;
  EXPECT_EQ(FindRememberedPassword(&none, unknown, 8), 0);
  EXPECT_EQ(none.flags, 0u);
}

// Copies the BSTR into a string and frees it. A null and an empty BSTR both come back as an empty
// string, so callers cannot tell them apart; SysFreeString accepts null.
std::u16string ReadSecret(const char16_t* name, HRESULT* result) {
  BSTR text = nullptr;
  *result = GetSecret(name, &text);
  std::u16string value = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"";
  SysFreeString(text);
  return value;
}

TEST_F(ProtectedSecrets, NamedSecretsReadEmptyUntilWrittenAndKeepTheirValueOnEmptyWrites) {
  HRESULT result = E_FAIL;
  EXPECT_EQ(ReadSecret(u"Never Written", &result), u"");
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(GetSecret(u"Never Written", nullptr), E_POINTER);

  // The characters beyond ASCII show that the text is kept as UTF-16 and not narrowed as the name
  // is.
  EXPECT_EQ(PutSecret(u"Amazon S3 Secret Key", u"wJalr/K7MDENG \u00e9\u4e2d"), S_OK);
  EXPECT_EQ(ReadSecret(u"Amazon S3 Secret Key", &result), u"wJalr/K7MDENG \u00e9\u4e2d");
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(PutSecret(u"Amazon S3 Secret Key", u""), S_OK);
  EXPECT_EQ(PutSecret(u"Amazon S3 Secret Key", nullptr), S_OK);
  EXPECT_EQ(ReadSecret(u"Amazon S3 Secret Key", &result), u"wJalr/K7MDENG \u00e9\u4e2d");

  // A damaged stored value reads as empty, with success.
  std::uint8_t* stored = nullptr;
  std::uint32_t size = 0;
  GetRegistryBinary(kSecretsSubkey, "Amazon S3 Secret Key", &stored, &size);
  ASSERT_NE(stored, nullptr);
  // The blob ends with its tag, so flipping a bit here makes authentication fail while the mark
  // and the length stay valid.
  stored[size - 1] ^= 1;
  SetRegistryBinary(kSecretsSubkey, "Amazon S3 Secret Key", stored, size);
  std::free(stored);
  EXPECT_EQ(ReadSecret(u"Amazon S3 Secret Key", &result), u"");
  EXPECT_EQ(result, S_OK);
}

TEST_F(ProtectedSecrets, AFailedProtectionIsReportedAsItsSystemCode) {
  const std::string folder = configHome_ + "/norvane";
  ::mkdir(folder.c_str(), 0700);
  // The file has the right size and owner, so the mode set next is the only ground for refusal. It
  // is refused with code 5, hence 0x80070005 below.
  std::ofstream(folder + "/secrets.key", std::ios::binary) << std::string(32, 'k');
  ::chmod((folder + "/secrets.key").c_str(), 0604);
  EXPECT_EQ(PutSecret(u"Name", u"text"), static_cast<HRESULT>(0x80070005u));
  HRESULT result = E_FAIL;
  // The failed write stored nothing, so this reads as a secret never written.
  EXPECT_EQ(ReadSecret(u"Name", &result), u"");
  EXPECT_EQ(result, S_OK);
}

TEST(SharedMacroFolder, IsTheDefaultWhenEqualIgnoringCase) {
  // The two paths differ only in the case of their letters.
  EXPECT_EQ(IsSharedMacroFolderDefault("/home/u/Documents/Norvane", "/home/u/documents/NORVANE"),
            1);
  EXPECT_EQ(IsSharedMacroFolderDefault("/srv/macros", "/home/u/Documents/Norvane"), 0);
  EXPECT_EQ(IsSharedMacroFolderDefault(nullptr, "/home/u/Documents/Norvane"), 0);
}

}  // namespace
}  // namespace norvane
