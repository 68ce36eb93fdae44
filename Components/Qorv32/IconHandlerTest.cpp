// The icon handler: the index rule over a database, a format file and their
// partners, the icons its indexes name, and what it answers for other names.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "Components/Qorv32/Qorv32TestSupport.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/core/ModuleResourcesFile.h"

namespace {

using qorv32_test::InstalledLibrary;

class IconHandlers : public InstalledLibrary {
 protected:
  void SetUp() override {
    InstalledLibrary::SetUp();
    install();
    files_ = testing_env::makeTempFolder("files");
  }
  void touch(const std::string& name) { std::ofstream(files_ + "/" + name) << "x"; }

  // GetIconLocation for a file of the folder.
  HRESULT locate(const std::string& name, int* index, UINT* flags, std::string* iconFile) {
    qorv32::IExtractIconA* icons =
        create<qorv32::IExtractIconA>(qorv32::CLSID_IconHandler, qorv32::IID_IExtractIconA);
    if (icons == nullptr) return E_FAIL;
    IPersistFile* file = nullptr;
    EXPECT_EQ(icons->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    std::u16string path = norvane::Utf8ToUtf16(name.size() <= 4 ? name : files_ + "/" + name);
    EXPECT_EQ(file->Load(path.c_str(), 0), S_OK);
    file->Release();
    char buffer[4096] = "untouched";
    HRESULT hr = icons->GetIconLocation(0, buffer, sizeof buffer, index, flags);
    *iconFile = buffer;
    icons->Release();
    return hr;
  }

  std::string files_;
};

TEST_F(IconHandlers, IndexFollowsThePartnerFile) {
  touch("Books.FIL");
  touch("Books.FMT");
  touch("alone.fil");
  touch("Staff.fmt");
  touch("Staff.fil");
  touch("lonely.fmt");
  touch("mixed.Fil");
  touch("mixed.fmt");  // the partner of "mixed.Fil" would be "mixed.Fmt"
  struct Case {
    const char* name;
    int index;
  } cases[] = {
      {"Books.FIL", 0},   // capital extension beside its partner
      {"alone.fil", 1},   // a database alone
      {"Staff.fmt", 1},   // a format file beside its database
      {"lonely.fmt", 0},  // a format file alone
      {"mixed.Fil", 1},   // names compare exactly: "mixed.Fmt" is not there
  };
  for (const Case& c : cases) {
    int index = -1;
    UINT flags = 0;
    std::string iconFile;
    EXPECT_EQ(locate(c.name, &index, &flags, &iconFile), S_OK) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_EQ(flags, qorv32::GIL_PERINSTANCE | qorv32::GIL_DONTCACHE) << c.name;
    EXPECT_EQ(iconFile, path_) << c.name;
  }
}

// The shell takes the index'th icon group of the file, counting groups by
// their numbers: 0 and 1 are groups 2 and 3, the database with and without
// its format file; groups 4 and 5 are the format file's. Each has a 16 x 16
// and a 32 x 32 image of 32 bits.
TEST_F(IconHandlers, IndexesNameTheFirstIconGroupsOfTheLibrary) {
  touch("paired.fil");
  touch("paired.fmt");
  touch("single.fil");
  int paired = -1;
  int single = -1;
  UINT flags = 0;
  std::string iconFile;
  ASSERT_EQ(locate("paired.fil", &paired, &flags, &iconFile), S_OK);
  ASSERT_EQ(locate("single.fil", &single, &flags, &iconFile), S_OK);

  norvane::ModuleResourcesFile library;
  ASSERT_EQ(library.open(iconFile), norvane::kPlatformOk) << iconFile;
  const norvane::ResourceData& resources = *library.resources();
  std::vector<std::uint16_t> groups;
  for (const norvane::ResourceEntry& entry : resources.entries()) {
    if (!entry.type.isName() && entry.type.number == norvane::kResourceGroupIcon) {
      ASSERT_FALSE(entry.name.isName());
      groups.push_back(entry.name.number);
    }
  }
  std::sort(groups.begin(), groups.end());
  ASSERT_EQ(groups, (std::vector<std::uint16_t>{2, 3, 4, 5}));
  EXPECT_EQ(groups[std::size_t(paired)], 2);
  EXPECT_EQ(groups[std::size_t(single)], 3);

  for (std::uint16_t group : groups) {
    SCOPED_TRACE(group);
    const norvane::ResourceEntry* entry = resources.find(norvane::kResourceGroupIcon, group);
    std::vector<norvane::IconGroupEntry> images;
    ASSERT_TRUE(norvane::ReadIconGroup(entry->bytes, true, &images));
    ASSERT_EQ(images.size(), 2u);
    for (std::size_t i = 0; i < images.size(); ++i) {
      const int side = i == 0 ? 16 : 32;
      EXPECT_EQ(images[i].width, side);
      EXPECT_EQ(images[i].height, side);
      EXPECT_EQ(images[i].bitCount, 32);
      const norvane::ResourceEntry* image = resources.find(norvane::kResourceIcon, images[i].id);
      ASSERT_NE(image, nullptr);
      // The bitmap header: its size, the width and twice the height (the
      // colours, then the mask), 32 bits a pixel.
      const std::size_t mask = std::size_t(side) * 4;  // rows of 32 bits
      ASSERT_EQ(image->bytes.size(), 40 + std::size_t(side) * side * 4 + mask);
      const char* bytes = image->bytes.data();
      EXPECT_EQ(norvane::ReadLittleEndian<std::uint32_t>(bytes), 40u);
      EXPECT_EQ(norvane::ReadLittleEndian<std::int32_t>(bytes + 4), side);
      EXPECT_EQ(norvane::ReadLittleEndian<std::int32_t>(bytes + 8), 2 * side);
      EXPECT_EQ(norvane::ReadLittleEndian<std::uint16_t>(bytes + 14), 32);
    }
  }
}

TEST_F(IconHandlers, OtherNamesAreNeitherKind) {
  touch("notes.txt");
  for (const char* name : {"notes.txt", ".fil", ".FMT"}) {
    int index = -1;
    UINT flags = 77;
    std::string iconFile;
    EXPECT_EQ(locate(name, &index, &flags, &iconFile), S_FALSE) << name;
    EXPECT_EQ(index, 0) << name;
    EXPECT_EQ(flags, 77u) << name;
    EXPECT_EQ(iconFile, "untouched") << name;
  }
}

TEST_F(IconHandlers, IconFileIsCutToTheBufferAndExtractLeavesItToTheShell) {
  touch("short.fil");
  qorv32::IExtractIconA* icons =
      create<qorv32::IExtractIconA>(qorv32::CLSID_IconHandler, qorv32::IID_IExtractIconA);
  ASSERT_NE(icons, nullptr);
  IPersistFile* file = nullptr;
  ASSERT_EQ(icons->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  std::u16string path = norvane::Utf8ToUtf16(files_ + "/short.fil");
  ASSERT_EQ(file->Load(path.c_str(), 0), S_OK);
  EXPECT_EQ(file->IsDirty(), S_FALSE);
  EXPECT_EQ(file->Save(nullptr, false), E_NOTIMPL);
  file->Release();
  char buffer[6];
  int index = -1;
  UINT flags = 0;
  ASSERT_EQ(icons->GetIconLocation(0, buffer, sizeof buffer, &index, &flags), S_OK);
  EXPECT_EQ(std::string(buffer), path_.substr(0, 5));
  qorv32::IconHandle large = &large;
  qorv32::IconHandle small = &small;
  EXPECT_EQ(icons->Extract(buffer, 1, &large, &small, 0), S_FALSE);
  EXPECT_EQ(large, nullptr);
  EXPECT_EQ(small, nullptr);
  icons->Release();
}

}  // namespace
