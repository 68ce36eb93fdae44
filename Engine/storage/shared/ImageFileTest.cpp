/*
 * Runs the opening, sharing and releasing of image files against real files in temporary folders,
 * and the reading of link texts on plain bytes. Most checks compare object identity, useCount_ and
 * the log, since those show whether two opens met in one shared object. Opened images are kept in
 * Held, so a test that stops at a failed assertion still gives its uses back.
 */
#include "Engine/storage/shared/ImageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/ImageLinkFile.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::LogCollector;
using testing_support::WriteFileBytes;

// stat follows symbolic links, so a link that leads nowhere counts as missing.
bool imageFileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Writes the low 32 bits of the address with at least four digits, as the log line does: 0x1A
// gives "001A", and 0x7F12345678 gives "12345678".
std::string hex4(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)));
  return text;
}

// Releases the image file when the test ends, also when it fails.
struct Held {
  // A test that releases the image early sets this to null, so that the destructor does not give
  // the same use back twice.
  ImageFile* image;
  explicit Held(ImageFile* i) : image(i) {}
  ~Held() { ReleaseImageFile(image); }
  // A copy would release the same single use a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

class ImageFileTest : public ::testing::Test {
 protected:
  // Each test runs on a new fixture object and so gets its own folder; the names repeated between
  // tests stay different files.
  std::string folder_ = testing_env::makeTempFolder("image");
  std::string db(const std::string& name) const { return folder_ + "/" + name + ".fil"; }
  std::string fim(const std::string& name) const { return folder_ + "/" + name + ".fim"; }
};

TEST_F(ImageFileTest, IsCreatedBesideTheDatabaseAndSharedWithTheUseCountLogged) {
  Held first(ZorvOpenOrCreateFIM(db("cards")));
  ASSERT_NE(first.image, nullptr);
  EXPECT_TRUE(imageFileExists(fim("cards")));
  EXPECT_EQ(first.image->path_, fim("cards"));
  EXPECT_EQ(first.image->flags_, 0u);
  ASSERT_NE(ImageFileOs(first.image), nullptr);
  EXPECT_TRUE(ImageFileOs(first.image)->writable_);

  // Collects from here on, after the first open, so the count below covers the second one.
  LogCollector log;
  // The extension is replaced whatever it was: cards.fil and cards.FMT both lead to cards.fim.
  Held second(ZorvOpenOrCreateFIM(folder_ + "/cards.FMT"));
  EXPECT_EQ(second.image, first.image);
  EXPECT_EQ(first.image->useCount_, 2);
  EXPECT_EQ(
      log.count("ZorvOpenOrCreateFIM(" + fim("cards") + ")=" + hex4(first.image) + " (use=2)"), 1);
}

TEST_F(ImageFileTest, ObjectsAreFoundByTheFileNotByASpellingOfItsName) {
  Held direct(ZorvOpenOrCreateFIM(db("cards")));
  ASSERT_NE(direct.image, nullptr);
  std::string alias = folder_ + "/alias";
  // The path through the alias differs as text but ends at the same device and inode, which is
  // what the lookup goes by.
  ASSERT_EQ(symlink(folder_.c_str(), alias.c_str()), 0);
  Held throughAlias(ZorvOpenOrCreateFIM(alias + "/cards.fil"));
  EXPECT_EQ(throughAlias.image, direct.image);
  // Linux names are case-sensitive: CARDS.fim is a file of its own.
  Held otherCase(ZorvOpenOrCreateFIM(db("CARDS")));
  ASSERT_NE(otherCase.image, nullptr);
  EXPECT_NE(otherCase.image, direct.image);
  EXPECT_TRUE(imageFileExists(fim("CARDS")));
  // Found again while its OS file is closed.
  EXPECT_EQ(CloseImageOs(direct.image), 1);
  EXPECT_EQ(CloseImageOs(direct.image), 0);
  Held again(ZorvOpenOrCreateFIM(db("cards")));
  EXPECT_EQ(again.image, direct.image);
  // The three uses are direct, throughAlias and again; otherCase has an object of its own and adds
  // none.
  EXPECT_EQ(direct.image->useCount_, 3);
}

TEST_F(ImageFileTest, LinkUsesTheNamedFileReadOnlySharedWithItsDirectUser) {
  // The leading zero byte is below 33, so the text of this file is empty and it counts as an image
  // rather than a link.
  WriteFileBytes(fim("shared"), std::string("\0pictures", 9));
  Held direct(ZorvOpenOrCreateFIM(db("shared")));
  ASSERT_NE(direct.image, nullptr);
  // The carriage return ends the name, so a link file may close with a line break.
  WriteFileBytes(fim("linked"), "shared.fim\r\n");
  Held linked(ZorvOpenOrCreateFIM(db("linked")));
  ASSERT_NE(linked.image, nullptr);
  EXPECT_EQ(linked.image->target_, direct.image);
  EXPECT_EQ(linked.image->osFile_, nullptr);
  EXPECT_EQ(linked.image->flags_, kImageFileReadOnly);
  // One use belongs to direct and one to the link's object, which holds it until it is freed.
  EXPECT_EQ(direct.image->useCount_, 2);
  EXPECT_EQ(ImageFileOs(linked.image), ImageFileOs(direct.image));
  // Closing through the link closes the target's OS file.
  EXPECT_EQ(CloseImageOs(linked.image), 1);
  EXPECT_EQ(direct.image->osFile_, nullptr);
  ReleaseImageFile(linked.image);
  linked.image = nullptr;
  EXPECT_EQ(direct.image->useCount_, 1);
}

TEST_F(ImageFileTest, LinkTargetOpenedFirstThroughTheLinkIsReadOnly) {
  std::string other = testing_env::makeTempFolder("elsewhere");
  // These six bytes are the mark of an image record, so the target is not taken for a link itself.
  WriteFileBytes(other + "/pics.fim", std::string("\xFF\xFF\xFF\xFF\xFF\x01", 6));
  WriteFileBytes(fim("linked"), other + "/pics.fim");
  Held linked(ZorvOpenOrCreateFIM(db("linked")));
  ASSERT_NE(linked.image, nullptr);
  ImageFile* target = linked.image->target_;
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->path_, other + "/pics.fim");
  EXPECT_EQ(target->flags_, kImageFileReadOnly);
  ASSERT_NE(ImageFileOs(linked.image), nullptr);
  EXPECT_FALSE(ImageFileOs(linked.image)->writable_);
  // Reopened read-only as well.
  EXPECT_EQ(CloseImageOs(linked.image), 1);
  ASSERT_NE(ImageFileOs(linked.image), nullptr);
  EXPECT_FALSE(ImageFileOs(linked.image)->writable_);
  // The last use of the link gives back the target's.
  LogCollector log;
  ReleaseImageFile(linked.image);
  linked.image = nullptr;
  // Opens the former target directly. Had its object outlived the link, this would be a second
  // use: the count would be 2 and the log would have a line.
  Held fresh(ZorvOpenOrCreateFIM(other + "/pics.fil"));
  ASSERT_NE(fresh.image, nullptr);
  EXPECT_EQ(fresh.image->useCount_, 1);
  EXPECT_TRUE(log.all().empty());
}

struct RefusedLink {
  const char* name;
  const char* text;  // the link file's content; %s is the test's folder
};

// Runs one refusal test for each link text, with the folder and path helpers of ImageFileTest.
class ImageLinkRefused : public ImageFileTest, public ::testing::WithParamInterface<RefusedLink> {};

TEST_P(ImageLinkRefused, GivesNoImageFileAndCreatesNothing) {
  // chain.fim is a valid link to shared.fim, so a link that names it makes the second level that
  // is refused.
  WriteFileBytes(fim("chain"), "shared.fim");
  WriteFileBytes(fim("shared"), std::string(8, '\0'));
  ASSERT_EQ(mkdir((folder_ + "/folder.fim").c_str(), 0700), 0);
  // Opening a pipe for reading normally waits for a writer, so a target opened without a look at
  // its kind could hang the test here.
  ASSERT_EQ(mkfifo((folder_ + "/pipe.fim").c_str(), 0600), 0);
  char text[512];
  // Only a text with %s uses the folder; for the others the additional argument has no effect.
  std::snprintf(text, sizeof text, GetParam().text, folder_.c_str());
  WriteFileBytes(fim("linked"), text);
  EXPECT_EQ(ZorvOpenOrCreateFIM(db("linked")), nullptr);
  EXPECT_FALSE(imageFileExists(fim("missing")));
  EXPECT_FALSE(imageFileExists("missing.fim")) << "resolved against the working folder";
}

INSTANTIATE_TEST_SUITE_P(ImageFile, ImageLinkRefused,
                         ::testing::Values(RefusedLink{"MissingTargetIsNotCreated", "missing.fim"},
                                           RefusedLink{"MissingAbsoluteTarget", "%s/missing.fim"},
                                           RefusedLink{"TargetIsAFolder", "folder.fim"},
                                           RefusedLink{"TargetIsAPipe", "pipe.fim"},
                                           RefusedLink{"LinkToALink", "chain.fim"},
                                           RefusedLink{"LinkToItself", "linked.fim"}),
                         [](const ::testing::TestParamInfo<RefusedLink>& info) {
                           // The name becomes part of the test's name, so it has to be unique and
                           // made of letters, digits or underscores.
                           return info.param.name;
                         });

TEST_F(ImageFileTest, LinkToALinkIsRefusedAlsoWhenThatLinkIsOpen) {
  WriteFileBytes(fim("shared"), std::string(8, '\0'));
  WriteFileBytes(fim("first"), "shared.fim");
  // Keeps the first link open, so the second one meets an object that already has a target instead
  // of reading the link file afresh.
  Held first(ZorvOpenOrCreateFIM(db("first")));
  ASSERT_NE(first.image, nullptr);
  WriteFileBytes(fim("second"), "first.fim");
  EXPECT_EQ(ZorvOpenOrCreateFIM(db("second")), nullptr);
  EXPECT_EQ(first.image->useCount_, 1);
}

TEST(ImageLinkFile, TextEndsAtTheFirstByteBelow33OrAfter127Bytes) {
  struct Case {
    // Held as a string with an explicit length where needed, because a plain literal would end at
    // its first zero byte.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"pics/shared.fim", "pics/shared.fim"},
      {"a b", "a"},
      {"x.fim\r\nrest", "x.fim"},
      {std::string("\0abc", 4), ""},
      {std::string(200, 'p'), std::string(127, 'p')},
      {std::string("\xFF\xFF\xFF\xFF\xFF\x01\x10\0\0\0", 10), ""},  // an image record
      {"\xC3\x9C"
       "bersicht.fim",
       "\xC3\x9C"
       "bersicht.fim"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageLinkText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.text)
        << c.bytes;
  }
}

TEST(ImageLinkFile, RelativeTargetsAreTakenFromTheDatabaseFolder) {
  std::string folder = testing_env::makeTempFolder("resolve");
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
  WriteFileBytes(folder + "/sub/a.fim", "");
  WriteFileBytes(folder + "/b.fim", "");
  // The link file itself is not created: only the folder part of its path is used.
  std::string link = folder + "/sub/db.fim";
  EXPECT_EQ(ResolveImageLinkTarget("a.fim", link), folder + "/sub/a.fim");
  EXPECT_EQ(ResolveImageLinkTarget("../b.fim", link), folder + "/b.fim");
  EXPECT_EQ(ResolveImageLinkTarget("\xEF\xBB\xBF"
                                   "a.fim",
                                   link),
            folder + "/sub/a.fim");
  EXPECT_EQ(ResolveImageLinkTarget(folder + "/b.fim", link), folder + "/b.fim");
}

}  // namespace
}  // namespace norvane
