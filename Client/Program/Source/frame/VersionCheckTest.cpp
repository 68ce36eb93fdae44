/*
 * Tests reading the fixed version out of a program file and the start-up question that depends on
 * it. The version resource linked into this test program is written to a temporary folder as the
 * program file, and each case puts its own versions.txt beside it. Message boxes are recorded and
 * answered by the test, so both the answer's effect and the exact text can be checked.
 */
#include "Client/Program/Source/frame/VersionCheck.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Client/Program/Source/frame/ProgramVersion.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/MessageBox.h"

// The version resource compiled into this test program, as into norvane3.
extern "C" const unsigned char norvane_resources_frame_tests_begin[];
extern "C" const unsigned char norvane_resources_frame_tests_end[];

namespace norvane {
namespace {

constexpr std::uint32_t kOwnVersion[4] = {NORVANE_VERSION_MAJOR, NORVANE_VERSION_MINOR,
                                          NORVANE_VERSION_RELEASE, NORVANE_VERSION_BUILD};

// The length comes from the two linked symbols, since the bytes contain zeros at which a plain C
// string would end.
std::string compiledResources() {
  return std::string(reinterpret_cast<const char*>(norvane_resources_frame_tests_begin),
                     static_cast<std::size_t>(norvane_resources_frame_tests_end -
                                              norvane_resources_frame_tests_begin));
}

TEST(FileVersion, IsReadFromTheResourceCompiledIntoTheProgram) {
  std::uint32_t parts[4] = {};
  ASSERT_EQ(GetFileVersionParts(
                testing_env::builtProgram("Client/Program/Source/program/norvane3").c_str(), parts),
            1);
  EXPECT_TRUE(std::equal(parts, parts + 4, kOwnVersion));

  // Bytes around it do not matter; a key without the fixed information's
  // signature after it is passed over.
  std::string bytes = std::string("V\0S\0_\0", 6) + compiledResources();
  // These are the signature 0xFEEF04BD's bytes in file order. Clearing the first one spoils the
  // signature and leaves the key intact, so the search must go past the match and find nothing.
  bytes[bytes.find(std::string("\xBD\x04\xEF\xFE", 4))] = 0;
  EXPECT_EQ(FindFixedVersion(bytes, parts), 0);
  // Seven bytes in front shift the resource by an odd number, which shows that the search does not
  // count on alignment.
  EXPECT_EQ(FindFixedVersion(std::string(7, '\0') + compiledResources(), parts), 1);

  const std::string text = testing_env::makeTempFolder() + "/plain";
  std::ofstream(text) << "no version here";
  EXPECT_EQ(GetFileVersionParts(text.c_str(), parts), 0);
  EXPECT_EQ(GetFileVersionParts("/nonexistent/norvane3", parts), 0);
}

struct RecordedVersionCase {
  const char* name;
  const char* recorded;  // null: no versions.txt
  bool asks;
};

class RecordedVersion : public ::testing::TestWithParam<RecordedVersionCase> {};

TEST_P(RecordedVersion, AsksOnlyWhenTheProgramIsOlder) {
  const std::string folder = testing_env::makeTempFolder();
  const std::string program = folder + "/norvane3";
  std::ofstream(program, std::ios::binary) << compiledResources();
  if (GetParam().recorded != nullptr) {
    std::ofstream(folder + "/versions.txt")
        << "[Versions]\nNORVANE3.EXE=" << GetParam().recorded << "\n";
  }
  // The text takes all eight values and then holds a "%%" and a "%s", to show that the first
  // becomes one "%" and the second is copied, not treated as a conversion.
  uitest::StringTable strings(
      {{kVersionOlderText, "Setup %u.%u.%u.%u; yours %u.%u.%u.%u. 100%% sure? %s"},
       {kVersionOlderCaption, "Norvane"}});
  for (int answer : {kIdNo, kIdYes}) {
    uitest::RecordingBoxes boxes(answer);
    const int stop = CheckInstalledVersion(program);
    if (!GetParam().asks) {
      EXPECT_EQ(stop, 0);
      // It is not enough that start-up goes on: no box may have been shown either.
      EXPECT_TRUE(boxes.boxes().empty());
      continue;
    }
    EXPECT_EQ(stop, answer == kIdNo ? 1 : 0);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Setup 3.0.0.2; yours 3.0.0.1. 100% sure? %s");
    EXPECT_EQ(boxes.boxes()[0].helpContext, kVersionOlderHelp);
    EXPECT_EQ(boxes.boxes()[0].style, kVersionOlderStyle);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, RecordedVersion,
    ::testing::Values(RecordedVersionCase{"ThreeParts", "3.0.1", false},
                      RecordedVersionCase{"FiveParts", "3.0.1.2.5", false},
                      RecordedVersionCase{"Equal", "3.0.0.1", false},
                      RecordedVersionCase{"LargerFirstPartWins", "2.99.99.99", false},
                      RecordedVersionCase{"Newer", "3.0.0.2", true},
                      RecordedVersionCase{"EmptyPart", "3..0.1", false},
                      RecordedVersionCase{"Letters", "3.0.0.x", false},
                      RecordedVersionCase{"Signed", "3.0.0.+2", false},
                      RecordedVersionCase{"PartBeyond32Bits", "4294967296.0.0.0", false},
                      RecordedVersionCase{"Empty", "", false},
                      RecordedVersionCase{"NoFile", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
