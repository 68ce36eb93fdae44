// The library's frame: which classes it serves, when it may be unloaded, and
// the log an ini file beside it asks for.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <regex>
#include <sstream>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Components/Qorv32/Qorv32TestSupport.h"

namespace {

using qorv32_test::InstalledLibrary;

// Opens the installed library itself and calls the exports directly. Opening a file that is
// already loaded yields the same module, so canUnloadNow_ also sees objects made through
// activation.
class ComponentLibrary : public InstalledLibrary {
 protected:
  void SetUp() override {
    InstalledLibrary::SetUp();
    install();
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr);
    getClassObject_ =
        reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle_, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when an assertion ended SetUp early, so the handle may still be null.
    if (handle_ != nullptr) ::dlclose(handle_);
    InstalledLibrary::TearDown();
  }

  // The caller owns the reference returned and must release it, or the module stays in use and
  // later unload checks fail.
  IClassFactory* factory(const CLSID& clsid) {
    void* object = nullptr;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, &object), S_OK);
    return static_cast<IClassFactory*>(object);
  }

  void* handle_ = nullptr;
  DllGetClassObjectFunction getClassObject_ = nullptr;
  DllCanUnloadNowFunction canUnloadNow_ = nullptr;
};

TEST_F(ComponentLibrary, ServesItsFourClassesAndNoOtherOfTheFamily) {
  for (const CLSID& clsid : {qorv32::CLSID_SharedPicture, qorv32::CLSID_SharedPictureUnmarshaller,
                             qorv32::CLSID_Applications, qorv32::CLSID_IconHandler}) {
    IClassFactory* served = factory(clsid);
    ASSERT_NE(served, nullptr) << GuidToString(clsid);
    served->Release();
  }
  // Starts as its own address, which is not null, so the null found afterwards proves that the
  // call cleared it.
  void* object = &object;
  // The type library's Application class is of the family but not served.
  EXPECT_EQ(getClassObject_(norvane::automation::CLSID_Application, IID_IClassFactory, &object),
            E_NOTIMPL);
  EXPECT_EQ(object, nullptr);
  object = &object;
  // The class is known this time, so the refusal comes from the factory's QueryInterface, which
  // must clear the pointer too.
  EXPECT_EQ(getClassObject_(qorv32::CLSID_IconHandler, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ComponentLibrary, ClassObjectRefusesAggregationAndNullOut) {
  IClassFactory* icons = factory(qorv32::CLSID_IconHandler);
  ASSERT_NE(icons, nullptr);
  // A non-null outer is all the refusal looks at, so the factory can stand in for one.
  IUnknown* outer = icons;
  void* object = &object;
  EXPECT_EQ(icons->CreateInstance(outer, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(icons->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  // This call gets as far as the creator: an icon handler is made, refuses the interface and is
  // released again.
  EXPECT_EQ(icons->CreateInstance(nullptr, IID_IDispatch, &object), E_NOINTERFACE);
  icons->Release();
}

// One holder is swapped for another, so that each S_FALSE has a single cause. The class object
// counts 1, the lock makes 2 and the release leaves the lock alone. The second class object then
// allows the unlock, and the picture takes over before that class object is released.
TEST_F(ComponentLibrary, CannotUnloadWhileALockOrAnObjectRemains) {
  EXPECT_EQ(canUnloadNow_(), S_OK);
  IClassFactory* pictures = factory(qorv32::CLSID_SharedPicture);
  ASSERT_NE(pictures, nullptr);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the class object's own count
  EXPECT_EQ(pictures->LockServer(true), S_OK);
  pictures->Release();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the lock alone, no object
  IClassFactory* again = factory(qorv32::CLSID_SharedPicture);
  // The lock was taken through the first pointer and is undone through the second, which works
  // because the count belongs to the module.
  EXPECT_EQ(again->LockServer(false), S_OK);
  IUnknown* picture = nullptr;
  ASSERT_EQ(again->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&picture)), S_OK);
  again->Release();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the object
  picture->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComponentLibrary, ActivationLoadsTheLibraryOnceAndUnloadsItWhenAllowed) {
  IUnknown* first = create<IUnknown>(qorv32::CLSID_IconHandler, IID_IUnknown);
  IUnknown* second = create<IUnknown>(qorv32::CLSID_SharedPicture, IID_IUnknown);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CoFreeUnusedLibraries();  // objects remain: the library stays
  first->Release();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  second->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
  // The fixture's own handle keeps the library mapped, so the exports stay callable even when
  // activation lets go of it. The third object shows that activation works again afterwards.
  CoFreeUnusedLibraries();
  IUnknown* third = create<IUnknown>(qorv32::CLSID_IconHandler, IID_IUnknown);
  ASSERT_NE(third, nullptr);
  third->Release();
}

TEST_F(ComponentLibrary, RelativeOrMissingLibraryIsNotLoaded) {
  // An id of its own, so the registrations below do not touch those of the library's real classes.
  const CLSID other = {
      0x6A1C0E52, 0x93B4, 0x4C0D, {0x9E, 0x57, 0x2D, 0x8B, 0x14, 0xC0, 0xA0, 0x99}};
  void* object = nullptr;
  ASSERT_EQ(RegisterInprocServer(other, "libQorv32.so"), S_OK);
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_DLLNOTFOUND);
  // The same id again, now with a folder in front but no such file, so the name's form is no
  // longer the cause of the failure.
  ASSERT_EQ(RegisterInprocServer(other, folder_ + "/missing.so"), S_OK);
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_DLLNOTFOUND);
  EXPECT_EQ(object, nullptr);
}

// Splits at CR LF only, so a line ended by a bare LF would stay joined to the next and fail the
// pattern. A final CR LF adds no empty line: "a\r\nb\r\n" gives a and b. A file that can't be
// opened gives no lines.
std::vector<std::string> logLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> lines;
  std::string text = all.str();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class LibraryLog : public InstalledLibrary {};

TEST_F(LibraryLog, PictureLifeLeavesTwoStampedLines) {
  install("[Norvane]\nLog = 1\n");
  IUnknown* picture = create<IUnknown>(qorv32::CLSID_SharedPicture, IID_IUnknown);
  ASSERT_NE(picture, nullptr);
  picture->Release();
  std::vector<std::string> lines = logLines(folder_ + "/libQorv32.log");
  ASSERT_EQ(lines.size(), 2u);
  // Group 1 is the object's address and group 2 the tilde of a destructor. In "12:34:56.789
  // 7F00AB10:~SharedPictureImpl()" they are 7F00AB10 and ~, while a constructor's line leaves
  // group 2 empty.
  const std::regex stamp(
      "\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ([0-9A-F]+):(~?)SharedPictureImpl\\(\\)");
  std::smatch created, destroyed;
  ASSERT_TRUE(std::regex_match(lines[0], created, stamp)) << lines[0];
  ASSERT_TRUE(std::regex_match(lines[1], destroyed, stamp)) << lines[1];
  EXPECT_EQ(created[2], "");
  EXPECT_EQ(destroyed[2], "~");
  EXPECT_EQ(created[1], destroyed[1]);  // the same object's address
}

TEST_F(LibraryLog, NoLogWithoutTheKeyOrWithZero) {
  // The last text shows that the key counts only in its own section: Log=1 under another heading
  // still writes no log.
  for (const char* ini : {"", "[Norvane]\nLog=0\n", "[Other]\nLog=1\n"}) {
    install(ini);
    IUnknown* picture = create<IUnknown>(qorv32::CLSID_SharedPicture, IID_IUnknown);
    ASSERT_NE(picture, nullptr);
    picture->Release();
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/libQorv32.log")) << ini;
    // Unlike ComponentLibrary, this fixture opens no handle of its own, so the library can go away
    // here and the next round can load it afresh beside its new ini file.
    CoFreeUnusedLibraries();
  }
}

}  // namespace
