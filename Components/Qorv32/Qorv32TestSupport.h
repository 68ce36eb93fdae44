#pragma once
// Helpers of the component library's tests: a private copy of libQorv32.so
// (so that an ini file beside it concerns one test only) registered as the
// in-process server of its classes, with the type library registered too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Components/Qorv32/IconHandler.h"
#include "Components/Qorv32/RunningClients.h"
#include "Components/Qorv32/SharedPicture.h"
#include "Platform/com/Com.h"
#include "Platform/com/LocalServerRegistry.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace qorv32_test {

class InstalledLibrary : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }

  // Copies the library into a fresh folder, with `ini` (when not empty)
  // beside it as its ini file, and registers the copy.
  void install(const std::string& ini = {}) {
    folder_ = testing_env::makeTempFolder("qorv32");
    path_ = folder_ + "/libQorv32.so";
    std::filesystem::copy_file(NORVANE_QORV32_PATH, path_);
    if (!ini.empty()) std::ofstream(folder_ + "/libQorv32.ini") << ini;
    for (const CLSID& clsid : {qorv32::CLSID_SharedPicture, qorv32::CLSID_SharedPictureUnmarshaller,
                               qorv32::CLSID_Applications, qorv32::CLSID_IconHandler}) {
      ASSERT_EQ(RegisterInprocServer(clsid, path_), S_OK);
    }
    std::u16string widePath = norvane::Utf8ToUtf16(path_);
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(widePath.c_str(), &library), S_OK);
    ASSERT_EQ(RegisterTypeLib(library, widePath.c_str(), nullptr), S_OK);
    library->Release();
  }

  template <typename T>
  T* create(const CLSID& clsid, const IID& iid) {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &object), S_OK);
    return static_cast<T*>(object);
  }

  std::string folder_;
  std::string path_;
};

}  // namespace qorv32_test
