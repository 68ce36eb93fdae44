// The collection of running clients: empty without clients, and a client's
// frame found with its entry in the running object table, which fails once
// the client has ended.
#include <gtest/gtest.h>

#include <csignal>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Components/Qorv32/Qorv32TestSupport.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/EnumVariant.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace {

using norvane::automation::_Application;
using norvane::automation::Applications;
using norvane::automation::IID_Applications;
using qorv32_test::InstalledLibrary;

class RunningClients : public InstalledLibrary {
 protected:
  // COM is initialised by the base before install registers the library's classes and type
  // library.
  void SetUp() override {
    InstalledLibrary::SetUp();
    install();
  }
  // The windows are listed while the object is being made, so a client must have its frame before
  // this is called. The caller releases the result.
  Applications* snapshot() {
    return create<Applications>(qorv32::CLSID_Applications, IID_Applications);
  }
};

// The result carries the reference gained by the query, which the caller releases; the one from
// get__NewEnum is dropped here.
IEnumVARIANT* enumeratorOf(Applications* applications) {
  IUnknown* unknown = nullptr;
  EXPECT_EQ(applications->get__NewEnum(&unknown), S_OK);
  IEnumVARIANT* enumerator = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator)), S_OK);
  unknown->Release();
  return enumerator;
}

TEST_F(RunningClients, WithNoClientTheCollectionIsEmpty) {
  Applications* applications = snapshot();
  ASSERT_NE(applications, nullptr);
  std::int32_t count = -1;
  ASSERT_EQ(applications->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  // In an empty collection 1 lies just past the end, and 0 and -1 lie below the first index.
  for (std::int32_t index : {1, 0, -1}) {
    // Starts as a pointer that is not null and is not followed, so the check for null below shows
    // that get_Item cleared it.
    _Application* application = reinterpret_cast<_Application*>(&count);
    EXPECT_EQ(applications->get_Item(index, &application), DISP_E_BADINDEX) << index;
    EXPECT_EQ(application, nullptr);
  }
  IEnumVARIANT* enumerator = enumeratorOf(applications);
  VARIANT value;
  // A request for one element cannot yield 7, so the 0 below must have been written by Next.
  ULONG fetched = 7;
  EXPECT_EQ(enumerator->Next(1, &value, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(value.vt, VT_EMPTY);
  // At the end of an empty collection 0 + 0 is within the count of 0, while 0 + 1 is beyond it.
  EXPECT_EQ(enumerator->Skip(0), S_OK);
  EXPECT_EQ(enumerator->Skip(1), S_FALSE);
  enumerator->Release();
  applications->Release();
}

norvane::LResult frameProc(norvane::WindowHandle window, std::uint32_t message, norvane::WParam w,
                           norvane::LParam l) {
  return norvane::DefWindowProc(window, message, w, l);
}

TEST_F(RunningClients, AClientsFrameIsFoundUntilTheClientEnds) {
  // The client is a process of its own, so the calls made on its application object below cross a
  // process boundary.
  norvane::testing_peer::ForkedPeer client([](int report, int) {
    CoInitialize(nullptr);
    norvane::WindowClass frameClass;
    frameClass.name = "CQorvFrame";
    frameClass.proc = &frameProc;
    norvane::RegisterClassOnce(frameClass);
    norvane::WindowHandle frame = norvane::CreateWindow("CQorvFrame", "Norvane", nullptr);
    // Registered under "!{IID__Application}" composed with "!%X".
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(frame));
    std::u16string interfaceText = GuidToU16String(norvane::automation::IID__Application);
    std::u16string handleText = norvane::Utf8ToUtf16(hex);
    IMoniker* first = nullptr;
    IMoniker* second = nullptr;
    IMoniker* name = nullptr;
    IRunningObjectTable* table = nullptr;
    // The client's stand-in answers every member with its process id.
    static com_test::AnsweringObject application(
        [](DISPID, VARIANT* result) {
          // Without a place for the result the process id cannot be handed back.
          if (result == nullptr) return E_INVALIDARG;
          *result = com_test::i4(::getpid());
          return S_OK;
        },
        norvane::automation::IID__Application);
    DWORD cookie = 0;
    if (frame == 0 || FAILED(CreateItemMoniker(u"!", interfaceText.c_str(), &first)) ||
        FAILED(CreateItemMoniker(u"!", handleText.c_str(), &second)) ||
        FAILED(first->ComposeWith(second, false, &name)) ||
        FAILED(GetRunningObjectTable(0, &table)) ||
        FAILED(table->Register(0, &application, name, &cookie))) {
      return 1;
    }
    // Sent after Register has succeeded, so the window and its table entry both exist when the
    // parent takes its snapshot.
    norvane::testing_peer::WriteValue(report, frame);
    // Keeps the process, its window and its registration in place until the parent kills it.
    norvane::Msg msg;
    while (norvane::GetMessage(&msg, 0, 0, 0) > 0) norvane::DispatchMessage(&msg);
    return 0;
  });
  std::uint32_t frame = 0;
  ASSERT_TRUE(client.read(&frame));

  Applications* applications = snapshot();
  ASSERT_NE(applications, nullptr);
  std::int32_t count = 0;
  ASSERT_EQ(applications->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  _Application* application = nullptr;
  ASSERT_EQ(applications->get_Item(1, &application), S_OK);
  ASSERT_NE(application, nullptr);
  // The dual interface's members reach the client's object: the stand-in
  // answers every member with its process id.
  std::int32_t left = 0;
  ASSERT_EQ(application->get_Left(&left), S_OK);
  EXPECT_EQ(left, client.pid());
  BSTR name = nullptr;
  EXPECT_EQ(application->get_Name(&name), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(name, nullptr);
  application->Release();

  IEnumVARIANT* enumerator = enumeratorOf(applications);
  VARIANT items[2];
  ULONG fetched = 0;
  // Two are asked of a collection of one: the first element is filled, and the second keeps the
  // VT_EMPTY that Next gives the whole array beforehand.
  EXPECT_EQ(enumerator->Next(2, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(items[0].vt, VT_DISPATCH);
  EXPECT_EQ(items[1].vt, VT_EMPTY);
  // Releases the application object the variant owns; the empty second element owns nothing.
  VariantClear(&items[0]);
  enumerator->Release();

  // The snapshot keeps counting the client after it has gone.
  ::kill(client.pid(), SIGKILL);
  // SIGKILL leaves the client no chance to revoke its entry. Waiting makes sure the process is
  // gone before the collection is asked again.
  client.wait();
  ASSERT_EQ(applications->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  // application still holds the pointer released above, so the null expected next shows that a
  // failing get_Item clears its result.
  EXPECT_EQ(applications->get_Item(1, &application), MK_E_UNAVAILABLE);
  EXPECT_EQ(application, nullptr);
  applications->Release();
}

}  // namespace
