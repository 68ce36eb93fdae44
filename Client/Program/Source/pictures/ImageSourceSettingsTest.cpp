/*
 * Checks the per-source picture settings against the real registry: values go in through the
 * setters or straight through the registry functions, and are read back by the other route.
 * Because the settings cache one source and kind at a time, a check of stored values first needs a
 * save or a switch to another pair, and a check of fresh reads first needs
 * ForgetImageSourceSettings. The later tests cover the image folder, the last scanner's name, and
 * pictures that hand their settings to a source and take them back.
 */
#include "Client/Program/Source/pictures/ImageSourceSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/Registry.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// An empty source yields the parent of the source keys with a trailing backslash, which SetUp uses
// to remove them together.
std::string SourceKeyPath(const std::string& source) {
  return std::string(kProgramKeyPath) + "\\Image Sources\\" + source;
}

// The DWORD at the source's path, or -1 when it is missing or of another
// type.
std::int64_t StoredDword(const std::string& path, const char* name) {
  // The 64-bit result keeps a stored 0xFFFFFFFF, returned as 4294967295, apart from the -1 that
  // means nothing usable is stored.
  std::uint32_t value = 0;
  if (registry::ReadDword(registry::kCurrentUser, SourceKeyPath(path), name, &value) !=
      registry::kSuccess) {
    return -1;
  }
  return value;
}

bool KeyExists(const std::string& path) {
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, SourceKeyPath(path), &key) != registry::kSuccess)
    return false;
  registry::CloseKey(key);
  return true;
}

// Writes raw data of a chosen type and size past the settings class, so that a test can plant
// values its setters would not produce. A failed ASSERT leaves only this helper, not the calling
// test.
void PutValue(const std::string& path, const char* name, std::uint32_t type, const void* data,
              std::uint32_t size) {
  registry::Key key = 0;
  ASSERT_EQ(registry::CreateKey(registry::kCurrentUser, SourceKeyPath(path), &key),
            registry::kSuccess);
  ASSERT_EQ(registry::SetValue(key, name, type, data, size), registry::kSuccess);
  registry::CloseKey(key);
}

// Every test starts with no settings of any source and nothing cached.
class ImageSourceSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Forgetting comes before the delete because it saves the cached pair: in the other order,
    // changes left in the cache could be written back into the emptied tree.
    ForgetImageSourceSettings();
    registry::DeleteTree(registry::kCurrentUser, SourceKeyPath(""));
  }
  // The cache is static and outlives the fixture, so it is flushed here rather than during
  // whatever runs next.
  void TearDown() override { ForgetImageSourceSettings(); }
};

TEST_F(ImageSourceSettingsTest, AskingForTheOtherKindWritesTheChangedKindFirst) {
  EXPECT_EQ(ImageSourceSettings::rotation("Scan1", false), 0);
  ImageSourceSettings::setRotation("Scan1", false, 90);
  ImageSourceSettings::setResolution("Scan1", false, 800, 400);
  EXPECT_EQ(StoredDword("Scan1\\Document", "Rotation"), -1);  // cached only
  // Reading the Picture kind makes it the cached pair, and that switch alone writes the Document
  // values; save has not been called yet.
  EXPECT_EQ(ImageSourceSettings::rotation("Scan1", true), 0);
  EXPECT_EQ(StoredDword("Scan1\\Document", "Rotation"), 90);
  EXPECT_EQ(StoredDword("Scan1\\Document", "DpiX"), 800);
  EXPECT_EQ(StoredDword("Scan1\\Document", "Compression"), 0);  // all five go together
  EXPECT_EQ(StoredDword("Scan1\\Document", "OverrideSize"), 0);
  // The Picture kind was only read: nothing of it is written.
  ImageSourceSettings::save();
  EXPECT_EQ(StoredDword("Scan1\\Picture", "Rotation"), -1);
  // The save above closed the keys, so this 90 comes from the registry and not from the cache.
  EXPECT_EQ(ImageSourceSettings::rotation("Scan1", false), 90);
  int x = 0, y = 0;
  ImageSourceSettings::resolution("Scan1", false, &x, &y);
  EXPECT_EQ(x, 800);
  EXPECT_EQ(y, 400);
  // A picture of no source reads the defaults and writes nothing.
  ImageSourceSettings::setRotation("", false, 180);
  // The 180 set for the empty source is dropped at once, not merely left unsaved.
  EXPECT_EQ(ImageSourceSettings::rotation("", false), 0);
  ImageSourceSettings::save();
  // Without a source name the Document subkey would lie directly below "Image Sources", so that is
  // where a stray write is looked for.
  EXPECT_FALSE(KeyExists("Document"));
  // Another source of the same kind also switches.
  ImageSourceSettings::setOverrideSize("Scan1", false, 640);
  // The kind stays Document here; the change of source name is enough to write the 640.
  EXPECT_EQ(ImageSourceSettings::overrideSize("Paste", false), 0);
  EXPECT_EQ(StoredDword("Scan1\\Document", "OverrideSize"), 640);
}

TEST_F(ImageSourceSettingsTest, SourceValuesAreStoredOnlyWhileTheyDifferFromTheirDefaults) {
  EXPECT_EQ(ImageSourceSettings::scanResolution("Scan1", false), 200);
  EXPECT_EQ(ImageSourceSettings::scanResolution("Scan1", true), 150);
  ImageSourceSettings::setScanResolution("Scan1", false, 300);
  ImageSourceSettings::setScanMonochrome("Scan1", 5);
  ImageSourceSettings::save();
  EXPECT_EQ(StoredDword("Scan1", "Document Resolution"), 300);
  // The 5 was stored as 1: a nonzero monochrome setting is reduced to a flag.
  EXPECT_EQ(StoredDword("Scan1", "Scan Monochrome"), 1);
  EXPECT_EQ(StoredDword("Scan1", "Picture Resolution"), -1);
  // Going back to the default of 200 must delete the 300 stored before; merely skipping the write
  // would leave the old value to be read next time.
  ImageSourceSettings::setScanResolution("Scan1", false, 200);
  ImageSourceSettings::save();
  EXPECT_EQ(StoredDword("Scan1", "Document Resolution"), -1);
  EXPECT_EQ(StoredDword("Scan1", "Scan Monochrome"), 1);
  std::string kind;
  ASSERT_EQ(registry::ReadString(registry::kCurrentUser, SourceKeyPath("Scan1"), "", &kind),
            registry::kSuccess);
  // No scan kind was set, yet saving the other source values has written the default kind's name
  // too.
  EXPECT_EQ(kind, "Picture");
}

TEST_F(ImageSourceSettingsTest, ANumberCountsOnlyAsADwordOfFourBytes) {
  const std::uint32_t one = 1;
  const std::uint64_t wide = 1;
  const char text[] = "1";
  struct Case {
    const char* what;
    std::uint32_t type;
    const void* data;
    std::uint32_t size;
    int read;
  } cases[] = {
      {"a DWORD", registry::kRegDword, &one, 4, 1},
      {"a text", registry::kRegSz, text, sizeof text, 0},
      {"binary", registry::kRegBinary, &one, 4, 0},
      {"a DWORD of 8 bytes", registry::kRegDword, &wide, 8, 0},
      {"a QWORD", registry::kRegQword, &wide, 8, 0},
  };
  for (const Case& c : cases) {
    PutValue("Paste\\Picture", "Compression", c.type, c.data, c.size);
    PutValue("Paste\\Picture", "Rotation", c.type, c.data, c.size);
    PutValue("Paste", "Picture Resolution", c.type, c.data, c.size);
    // Drops the pair cached by the previous case, so that the reads below see the values just
    // planted. Nothing was changed through a setter, so this writes nothing over them.
    ForgetImageSourceSettings();
    EXPECT_EQ(ImageSourceSettings::compression("Paste", true), c.read) << c.what;
    EXPECT_EQ(ImageSourceSettings::rotation("Paste", true), c.read) << c.what;
    // A rejected number falls back to the picture default of 150, while an accepted 1 is returned
    // as it is, without a lower limit.
    EXPECT_EQ(ImageSourceSettings::scanResolution("Paste", true), c.read == 1 ? 1 : 150) << c.what;
  }
}

// Kind names match in either case and an unknown one reads as Picture; image types must match
// exactly, and an unknown one reads as unset.
TEST_F(ImageSourceSettingsTest, ScanKindAndImageTypeReadByNameAndUnknownImageTypesAreDeleted) {
  struct Case {
    const char* kind;
    int scanKind;
    const char* type;
    int imageType;
  } cases[] = {
      {"document", kScanDocument, "Picture", kImageTypePicture},
      {"COMPRESSED Document", kScanCompressedDocument, "Document", kImageTypeDocument},
      {"Photo", kScanPicture, "photo", kImageTypeUnset},
      {"", kScanPicture, "picture", kImageTypeUnset},  // the type's case counts
  };
  for (const Case& c : cases) {
    registry::WriteString(registry::kCurrentUser, SourceKeyPath("Scan2"), "", c.kind);
    registry::WriteString(registry::kCurrentUser, SourceKeyPath("Scan2\\Image Type"), "", c.type);
    ForgetImageSourceSettings();
    EXPECT_EQ(ImageSourceSettings::scanKind("Scan2"), c.scanKind) << c.kind;
    EXPECT_EQ(ImageSourceSettings::imageType("Scan2"), c.imageType) << c.type;
  }
  // A save with nothing changed leaves the unknown type.
  ImageSourceSettings::save();
  EXPECT_TRUE(KeyExists("Scan2\\Image Type"));
  // Changing an unrelated value makes the next save write the whole source key. The type was read
  // as unset, and unset is stored as an absent subkey, so the unknown text goes with it.
  ImageSourceSettings::setScanMonochrome("Scan2", 1);
  ImageSourceSettings::save();
  EXPECT_FALSE(KeyExists("Scan2\\Image Type"));
  ImageSourceSettings::setImageType("Scan2", kImageTypeDocument);
  ImageSourceSettings::setScanKind("Scan2", kScanCompressedDocument);
  ImageSourceSettings::save();
  std::string text;
  registry::ReadString(registry::kCurrentUser, SourceKeyPath("Scan2\\Image Type"), "", &text);
  EXPECT_EQ(text, "Document");
  registry::ReadString(registry::kCurrentUser, SourceKeyPath("Scan2"), "", &text);
  EXPECT_EQ(text, "Compressed Document");
}

TEST_F(ImageSourceSettingsTest, AVanishedImageFolderIsForgottenAndTheCurrentOneRemembered) {
  // The current directory belongs to the whole process, so the test notes it here and returns to
  // it before it ends.
  const fs::path old = fs::current_path();
  const std::string kept = testing_env::makeTempFolder("images");
  // This folder is never created, so entering it must fail.
  const std::string gone = kept + "/gone";
  registry::WriteString(registry::kCurrentUser, SourceKeyPath("File"), "", kept);
  RestoreImageFolder();
  EXPECT_EQ(fs::current_path(), fs::path(kept));
  fs::current_path(old);
  // The folder is read only once; without this the second restore would still use the first one
  // and not the vanished path.
  ForgetImageSourceSettings();
  registry::WriteString(registry::kCurrentUser, SourceKeyPath("File"), "", gone);
  RestoreImageFolder();
  // The failed restore leaves the current directory where it was.
  EXPECT_EQ(fs::current_path(), old);
  // Forgotten: the dialog's folder is stored even though it is the one
  // from before.
  fs::current_path(kept);
  SaveImageFolder();
  fs::current_path(old);
  std::string stored;
  registry::ReadString(registry::kCurrentUser, SourceKeyPath("File"), "", &stored);
  EXPECT_EQ(stored, kept);
}

TEST_F(ImageSourceSettingsTest, TheLastScannerIsReadOnceCutAndWrittenOnlyWhenItChanged) {
  registry::WriteString(registry::kCurrentUser, SourceKeyPath("Scan"), "",
                        "A scanner with a very long name indeed, past 33");
  char name[64];
  LastScannerName(name, sizeof name);
  // The name is cut to 33 characters even though the buffer has room for 63; the cut is that of
  // the remembered name, not of the buffer.
  EXPECT_STREQ(name, "A scanner with a very long name i");
  char small[4];
  LastScannerName(small, sizeof small);
  // Four bytes hold three characters and the ending zero.
  EXPECT_STREQ(small, "A s");
  registry::WriteString(registry::kCurrentUser, SourceKeyPath("Scan"), "", "changed outside");
  LastScannerName(name, sizeof name);
  EXPECT_STREQ(name, "A scanner with a very long name i");
  // The comparison is with the remembered, cut name, so the text changed outside stays in the
  // registry.
  SetLastScannerName("A scanner with a very long name i");  // the same: not written
  std::string stored;
  registry::ReadString(registry::kCurrentUser, SourceKeyPath("Scan"), "", &stored);
  EXPECT_EQ(stored, "changed outside");
  // Only the first letter's case differs, which is enough for a write.
  SetLastScannerName("a scanner with a very long name i");
  registry::ReadString(registry::kCurrentUser, SourceKeyPath("Scan"), "", &stored);
  EXPECT_EQ(stored, "a scanner with a very long name i");
}

// A new 24-bit picture of 4 x 2 pixels of the given class.
RIMAGE* NewTestPicture(const char* source, int imageClass) {
  // The sides differ so that a quarter turn shows in the width, which goes from 4 to 2. The caller
  // ends the picture with release().
  test::TestDib dib = test::MakeTestDib(4, 2, 24, 0, {});
  std::uint8_t* block = nullptr;
  AllocLargeBlock(&block, dib.size());
  std::memcpy(block, dib.data(), dib.size());
  RIMAGE* picture = RIMAGE::create(source);
  picture->setDibBlock(block, dib.size());
  picture->setImageClass(imageClass);
  return picture;
}

TEST_F(ImageSourceSettingsTest, APictureTakesAndGivesTheSettingsOfItsSourceAndKind) {
  RIMAGE* first = NewTestPicture("File\\JPEG", 3);
  first->setCompress(true);
  first->setRotation(90);
  first->setResolution(600, 600);
  first->setNewSize(1024);
  first->rememberSourceSettings(false);
  // The argument is skipCompression: with false the compression counts in the comparison, with
  // true it is left out. That is why the changed flag below fails the first check and passes the
  // second.
  EXPECT_EQ(first->matchesSourceSettings(false), 1);
  EXPECT_EQ(ImageSourceSettings::compression("File\\JPEG", true), 1);
  EXPECT_EQ(ImageSourceSettings::rotation("File\\JPEG", false), 0);  // kind 1 is a document
  first->setCompress(false);
  EXPECT_EQ(first->matchesSourceSettings(false), 0);
  EXPECT_EQ(first->matchesSourceSettings(true), 1);
  first->release();
  ImageSourceSettings::save();
  EXPECT_EQ(StoredDword("File\\JPEG\\Picture", "Rotation"), 90);

  // Class 2 finds what the class 3 picture stored, so both use the source's Picture subkey.
  RIMAGE* second = NewTestPicture("File\\JPEG", 2);
  EXPECT_EQ(second->applySourceSettings(false), 1);
  EXPECT_TRUE(second->compressFlag());
  EXPECT_EQ(second->getRotation(), 90);
  EXPECT_EQ(second->width(), 2);  // turned at once
  int x = 0, y = 0;
  second->getResolution(&x, &y);
  EXPECT_EQ(x, 600);
  EXPECT_EQ(second->getNewSize(), 1024);
  // The first call reported 1 for a change; now that the picture agrees with its source there is
  // nothing left to apply.
  EXPECT_EQ(second->applySourceSettings(false), 0);
  second->release();

  // A fixed compress decision and skipCompression keep the picture's own.
  RIMAGE* fixed = NewTestPicture("File\\JPEG", 3);
  // The source still has compression 1 stored, so a false flag afterwards shows that the fixed
  // decision won.
  fixed->setCompressFixed(false);
  fixed->applySourceSettings(false);
  EXPECT_FALSE(fixed->compressFlag());
  fixed->release();
  RIMAGE* skipped = NewTestPicture("File\\JPEG", 3);
  skipped->applySourceSettings(true);
  EXPECT_FALSE(skipped->compressFlag());
  skipped->release();
}

}  // namespace
}  // namespace norvane
