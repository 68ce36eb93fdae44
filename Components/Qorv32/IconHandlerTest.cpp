// The icon handler: the index rule over a database, a format file and their
// partners, and what it answers for other names.
#include <gtest/gtest.h>

#include <fstream>

#include "Components/Qorv32/Qorv32TestSupport.h"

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
