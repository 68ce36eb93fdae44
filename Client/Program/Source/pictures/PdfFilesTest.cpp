/*
 * These tests turn PDF files, made on the spot by ps2pdf, into pictures through a real Ghostscript
 * library, and check the number, order and size of the pictures and what is left on disk. A test
 * first writes the library's name to the private ini file and then uses a PdfFormat of its own or
 * the shared handler. That order matters, because a handler that has once tried to load a library
 * does not try again. The fixture gives the conversions an empty temporary folder and removes the
 * setting at the end.
 */
#include "Client/Program/Source/pictures/PdfFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using picturetest::CollectedPictures;
using picturetest::PictureBits;

// The interpreter library the tests name: Debian's libgs-dev (libgs10).
constexpr const char* kGhostscript = "libgs.so.10";

// A null path takes the setting away. The ASSERT ends only this helper, not the test that called
// it.
void SetGhostscript(const char* path) {
  fs::create_directories(fs::path(GetPrivateIniPath()).parent_path());
  ASSERT_TRUE(WriteIniString("PDF", "Ghostscript", path, GetPrivateIniPath()));
}

// A PDF of `pages` pages made now by ps2pdf (the ghostscript package):
// page n is 36 + 9n points wide and 36 high, so at 200 dpi 100 + 25n
// pixels by 100.
std::string MakePdf(const std::string& folder, const std::string& name, int pages) {
  const std::string ps = folder + "/" + name + ".ps";
  const std::string pdf = folder + "/" + name + ".pdf";
  // The stream closes with the statement, so ps2pdf finds the whole file. Each page has its own
  // width, which tells the pages apart later: page 12 is 36 + 9 * 12 = 144 points wide, and 144 *
  // 200 / 72 = 400 pixels.
  std::ofstream(ps) << "%!PS\n1 1 " << pages
                    << " { /n exch def << /PageSize [36 n 9 mul add 36] >> setpagedevice"
                       " 0 0 moveto showpage } for\n";
  // The quotes keep a path with spaces in one piece; folder and name must not contain an
  // apostrophe themselves.
  const std::string command = "ps2pdf '" + ps + "' '" + pdf + "'";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << "ps2pdf failed: install the ghostscript package to make the fixtures";
  return pdf;
}

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything the conversions write goes below a folder of the test's own
// (TMPDIR), so that what they leave behind can be counted.
class PdfFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_env::makeTempFolder("pdf");
    // A folder apart from the fixtures, which lie directly in folder_ and would otherwise count as
    // leftovers.
    scratch_ = folder_ + "/scratch";
    fs::create_directory(scratch_);
    const char* old = std::getenv("TMPDIR");
    // Copied, because the pointer from getenv may no longer hold after setenv. An unset variable
    // also gives an empty string here, so hadTmp_ keeps the two cases apart.
    oldTmp_ = old != nullptr ? old : "";
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", scratch_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    WriteIniString("PDF", "Ghostscript", nullptr, GetPrivateIniPath());
  }
  bool scratchIsEmpty() const { return fs::is_empty(scratch_); }

  std::string folder_;
  std::string scratch_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(PdfFilesTest, WithoutTheSettingPdfIsNotRecognisedAndTheMissingSettingIsTracedOnce) {
  testing_support::TraceCapture trace;
  SetGhostscript(nullptr);
  // A new handler rather than the shared one, so that its flags for loading and tracing start
  // unset.
  PdfFormat format;
  const std::string data = "%PDF-1.4\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // The data passes the signature check, so the refusal comes from loadLibrary, which returns on
  // an empty path without tracing anything or counting it as a try.
  EXPECT_EQ(format.detect(bytes, data.size()), kImageNotRecognised);
  EXPECT_FALSE(format.available());
  EXPECT_FALSE(format.available());
  // One line after a detect and two calls of available(), since availabilityTraced_ silences the
  // second.
  EXPECT_EQ(trace.linesStarting("PDF").size(), 1u);
  EXPECT_EQ(trace.linesStarting("PDF: No Ghostscript file has been specified.").size(), 1u);
}

TEST_F(PdfFilesTest, ALibraryThatIsMissingOrNotGhostscriptGivesNoHandler) {
  testing_support::TraceCapture trace;
  const std::string missing = folder_ + "/libgs-missing.so";
  SetGhostscript(missing.c_str());
  PdfFormat format;
  // The path has a slash, so available() only looks for the file and does not load it. This call
  // traces "does not exist"; "cannot be loaded" comes from the detect below, which does try.
  EXPECT_FALSE(format.available());
  const std::string data = "%PDF-1.4\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  EXPECT_EQ(format.detect(bytes, data.size()), kImageNotRecognised);
  EXPECT_EQ(trace
                .linesStarting("PDF ERROR: The specified Ghostscript file " + missing +
                               " does not exist.")
                .size(),
            1u);
  EXPECT_EQ(trace
                .linesStarting("PDF ERROR: The specified Ghostscript file " + missing +
                               " cannot be loaded.")
                .size(),
            1u);
}

TEST_F(PdfFilesTest, EveryPageBecomesAPictureInPageOrderAndNothingIsLeftBehind) {
  // Twelve pages take the numbers past 9. readdir lists files in no fixed order, so the widths
  // checked below depend on the sort by page number.
  const std::string pdf = MakePdf(folder_, "twelve", 12);
  SetGhostscript(kGhostscript);
  PdfFormat format;
  // The library name has no slash, so this call already loads it and makes the trial instance.
  ASSERT_TRUE(format.available()) << "libgs.so.10 does not load: install libgs-dev";
  const std::vector<char> bytes = FileBytes(pdf);
  ASSERT_EQ(format.detect(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            kImageNeedsFile);
  CollectedPictures sink;
  format.load(nullptr, 0, pdf.c_str(), &sink);
  ASSERT_EQ(sink.pictures.size(), 12u) << format.capturedOutput();
  for (std::size_t page = 0; page < sink.pictures.size(); ++page) {
    EXPECT_STREQ(sink.pictures[page]->sourceName(), "File\\PDF");
    // Pages count from 1 and the index from 0: the first picture is 125 pixels wide, the last 400.
    EXPECT_EQ(sink.pictures[page]->width(), 100 + 25 * static_cast<int>(page + 1)) << page;
    EXPECT_EQ(sink.pictures[page]->height(), 100);
    EXPECT_EQ(PictureBits(sink.pictures[page]), 24u);
  }
  EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(PdfFilesTest, PdfDataFromMemoryIsConvertedFromAPrivateCopyThatIsRemoved) {
  const std::string pdf = MakePdf(folder_, "memory", 2);
  SetGhostscript(kGhostscript);
  // This asks the shared handler, which the format list uses as well. Once it has loaded the
  // library it keeps it for the rest of the process.
  ASSERT_EQ(PdfReaderAvailable(), 1) << "libgs.so.10 does not load: install libgs-dev";
  const std::vector<char> bytes = FileBytes(pdf);
  CollectedPictures sink;
  // detect answers kImageNeedsFile, so the bytes have to be put into a file before load can name
  // it to Ghostscript.
  EXPECT_EQ(OpenImageFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                "attachment.pdf", &sink, false),
            S_OK);
  ASSERT_EQ(sink.pictures.size(), 2u);
  EXPECT_STREQ(sink.pictures[1]->sourceName(), "File\\PDF");
  EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(PdfFilesTest, PdfsInARowEachConvertInAnInstanceOfTheirOwn) {
  const std::string one = MakePdf(folder_, "one", 1);
  const std::string three = MakePdf(folder_, "three", 3);
  SetGhostscript(kGhostscript);
  PdfFormat format;
  ASSERT_TRUE(format.available()) << "libgs.so.10 does not load: install libgs-dev";
  // The one-page file follows the three-page file in both rounds, so a page left over from the
  // conversion before would show as a second picture.
  for (int round = 0; round < 2; ++round) {
    CollectedPictures first;
    format.load(nullptr, 0, three.c_str(), &first);
    EXPECT_EQ(first.pictures.size(), 3u) << round;
    CollectedPictures second;
    format.load(nullptr, 0, one.c_str(), &second);
    ASSERT_EQ(second.pictures.size(), 1u) << round;
    EXPECT_EQ(second.pictures[0]->width(), 125);
  }
  // A second handler (as after the first is done) also gets an instance.
  PdfFormat other;
  CollectedPictures again;
  // available() was not called on this handler: load brings the library in by itself.
  other.load(nullptr, 0, one.c_str(), &again);
  EXPECT_EQ(again.pictures.size(), 1u);
  EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(PdfFilesTest, ARejectedFileTracesTheHeadingAndTheInterpretersMessages) {
  SetGhostscript(kGhostscript);
  PdfFormat format;
  ASSERT_TRUE(format.available()) << "libgs.so.10 does not load: install libgs-dev";
  // Capturing starts after available(), whose lines about loading the library are of no interest
  // here.
  testing_support::TraceCapture trace;
  CollectedPictures sink;
  const std::string gone = folder_ + "/gone.pdf";
  format.load(nullptr, 0, gone.c_str(), &sink);
  EXPECT_TRUE(sink.pictures.empty());
  const std::vector<std::string> lines = trace.lines();
  // The line count stands for "not found", which the ASSERT_LT below turns into a failure.
  std::size_t heading = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "PDF conversion error reported by Ghostscript:") heading = i;
  }
  ASSERT_LT(heading, lines.size());
  std::string after;
  for (std::size_t i = heading + 1; i < lines.size(); ++i) after += lines[i] + "\n";
  // Ghostscript's own name for a file it cannot open, so the captured interpreter output did reach
  // the trace.
  EXPECT_NE(after.find("undefinedfilename"), std::string::npos) << after;
  EXPECT_TRUE(scratchIsEmpty());
}

TEST_F(PdfFilesTest, NamesThatLookLikeSwitchesAreReadAsFiles) {
  const std::string pdf = MakePdf(folder_, "switch", 2);
  SetGhostscript(kGhostscript);
  PdfFormat format;
  ASSERT_TRUE(format.available()) << "libgs.so.10 does not load: install libgs-dev";
  const fs::path old = fs::current_path();
  // Only a relative name can begin with '-' or '@', so the test has to work from inside the
  // folder.
  fs::current_path(folder_);
  // Taken as a switch, this name would choose a device that writes no pages. load passes it as
  // "./-sDEVICE=nullpage", and both pages arrive.
  fs::copy_file(pdf, folder_ + "/-sDEVICE=nullpage");
  fs::copy_file(pdf, folder_ + "/@args.pdf");
  for (const char* name : {"-sDEVICE=nullpage", "@args.pdf"}) {
    CollectedPictures sink;
    format.load(nullptr, 0, name, &sink);
    EXPECT_EQ(sink.pictures.size(), 2u) << name << format.capturedOutput();
  }
  // The current folder belongs to the whole process. The loop uses EXPECT, so a wrong count does
  // not skip this line.
  fs::current_path(old);
  EXPECT_TRUE(scratchIsEmpty());
}

}  // namespace
}  // namespace norvane
