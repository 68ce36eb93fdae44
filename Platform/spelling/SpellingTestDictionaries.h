#pragma once
// Tests only: a folder of small lexicon files for the spelling engine, so
// that no test depends on the dictionaries a machine has. Two Hunspell
// dictionaries ("uk" with colour, "us" with color; both with the, cat,
// house and edition), a word list and the lexicon files that name them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Platform/spelling/SpellingEngine.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::spelling::testing {

inline void WriteTestFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void WriteTestDictionary(const std::string& folder, const std::string& name,
                                const std::string& extraWord) {
  WriteTestFile(folder + "/" + name + ".aff",
                "SET UTF-8\nTRY esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ'\n"
                "SFX S Y 1\nSFX S 0 s .\n");
  WriteTestFile(folder + "/" + name + ".dic",
                "8\nthe\ncat/S\nhouse/S\nedition/S\nblack\nwhite\nco-operate\n" + extraWord + "\n");
}

// sp0809.clx names "uk", sp0409.clx "us" (a relative name), as the build
// writes them for the system's dictionaries.
inline void WriteTestLexicons(const std::string& folder) {
  WriteTestDictionary(folder, "uk", "colour/S");
  WriteTestDictionary(folder, "us", "color/S");
  WriteTestFile(folder + "/sp0809.clx", "uk\n");
  WriteTestFile(folder + "/sp0409.clx", folder + "/us\n");
}

// The lexicon folder of the test: sp0809.clx (colour) and sp0409.clx
// (color) over small dictionaries, given back to the program's folder at
// the end.
class SpellingFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_env::makeTempFolder("lexicons");
    WriteTestLexicons(folder_);
    SetSpellingLexiconFolder(folder_);
  }
  void TearDown() override { SetSpellingLexiconFolder(""); }

  std::string folder_;
};

}  // namespace norvane::spelling::testing
