/*
 * Checks the clipboard text by reversing it: the hex digits become bytes again, and the hash of
 * the salt is XORed over both key halves to recover the original key.
 */
#include "Client/Program/Source/passwords/PasswordHashCopy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/storage/shared/Hash64.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

TEST(PasswordHashCopy, SaltAndScrambledKeyGoToTheClipboardAsHexText) {
  ui_test::EnsureUiThread();
  std::uint8_t key[16];
  // The bytes run from 0x10 to 0x1F, all different, so a misplaced one shows.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x10 + i);
  CopyPasswordHashToClipboard(key);

  ASSERT_TRUE(OpenClipboard(0));
  HGLOBAL block = GetClipboardData(CF_TEXT);
  ASSERT_NE(block, nullptr);
  const std::string text(static_cast<const char*>(GlobalLock(block)));
  GlobalUnlock(block);
  CloseClipboard();
  // Twenty bytes of two digits with 19 spaces between them: 40 + 19 = 59.
  ASSERT_EQ(text.size(), 59u);

  std::uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) {
    unsigned value = 0;
    // Each byte takes three characters, so byte 4, the first of the key, starts at offset 12.
    ASSERT_EQ(std::sscanf(text.c_str() + 3 * i, "%02X", &value), 1);
    bytes[i] = static_cast<std::uint8_t>(value);
    if (i < 19) {
      EXPECT_EQ(text[3 * i + 2], ' ');
    }
  }
  // The salt's hash undoes the scramble of each half.
  std::uint8_t hash[8];
  HashBytes64(hash, bytes, 4);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(bytes[4 + i] ^ hash[i], key[i]);
    EXPECT_EQ(bytes[12 + i] ^ hash[i], key[8 + i]);
  }
  EXPECT_EQ(key[0], 0x10);  // the caller's key is left alone
}

}  // namespace
}  // namespace norvane
