/*
 * Exercises the standard IDispatch slots, the interface answers and the error information of a
 * frame-thread object, all on one thread. Each test makes a ClassTypeInfo with no type
 * information, which the object's constructor fills from the automation type library, so the
 * library has to be in place before the object is made. The object keeps a pointer to that
 * ClassTypeInfo, which must therefore outlive it, and the test's last Release ends the object.
 */
#include "Client/Program/Source/automation/FrameDispatch.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/automation/AutomationTestSupport.h"
#include "Platform/com/Variant.h"

namespace norvane::automation {
namespace {

using test::ErrorText;
using test::InvokeMethod;
using test::kTestObjectIid;
using test::TestObject;
using test::TestTypeLibrary;

class FrameDispatchTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without its library
  // unless it removes the library itself.
  void SetUp() override { ASSERT_NE(library_.library(), nullptr); }
  TestTypeLibrary library_;
};

TEST_F(FrameDispatchTest, AnswersTheStandardSlotsThroughTheClassTypeInformation) {
  ClassTypeInfo type{kTestObjectIid, nullptr};
  auto* object = new TestObject(&type);
  ASSERT_NE(type.info, nullptr);
  IDispatch* dispatch = object->face();
  UINT count = 0;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // A pointer that is not null to begin with, so that finding null after the refused index shows
  // the call cleared it. Index 1 is already out of range, as the count is 1.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), S_OK);
  EXPECT_EQ(info, type.info);
  // GetTypeInfo hands out a counted reference even though the pointer is the cached one.
  info->Release();

  OLECHAR name[] = u"Fail";
  OLECHAR* names[] = {name};
  DISPID id = 0;
  // The interface argument is reserved and must be IID_NULL; anything else is refused before the
  // names are looked up.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(static_cast<std::uint32_t>(DISP_E_UNKNOWNINTERFACE), 0x80020001u);
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  // Refused on the same ground before the member is called, so the null parameters are never read.
  EXPECT_EQ(
      dispatch->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
      DISP_E_UNKNOWNINTERFACE);
  dispatch->Release();
}

TEST_F(FrameDispatchTest, ShowsItsFacesAndSaysWhichInterfacesLeaveErrorInformation) {
  ClassTypeInfo type{kTestObjectIid, nullptr};
  auto* object = new TestObject(&type);
  IUnknown* identity = object->identity();
  struct Face {
    const char* name;
    IID iid;
    bool answered;
  };
  // This object does not override externalConnectionFace, whose base version gives null, so
  // IExternalConnection is refused like an unrelated interface.
  const Face faces[] = {{"IUnknown", IID_IUnknown, true},
                        {"IDispatch", IID_IDispatch, true},
                        {"own interface", kTestObjectIid, true},
                        {"ISupportErrorInfo", IID_ISupportErrorInfo, true},
                        {"no external connection", IID_IExternalConnection, false},
                        {"IClassFactory", IID_IClassFactory, false}};
  for (const Face& face : faces) {
    void* answer = reinterpret_cast<void*>(1);
    const HRESULT hr = identity->QueryInterface(face.iid, &answer);
    EXPECT_EQ(SUCCEEDED(hr), face.answered) << face.name;
    if (!face.answered) {
      EXPECT_EQ(hr, E_NOINTERFACE) << face.name;
      EXPECT_EQ(answer, nullptr) << face.name;
    } else if (face.iid == IID_ISupportErrorInfo) {
      // The answer must be cast to this very interface: it is the object's second base with an
      // address of its own, and a cast from void* adjusts nothing.
      auto* support = static_cast<ISupportErrorInfo*>(answer);
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(kTestObjectIid), S_OK);
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_OK);
      EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
      support->Release();
    } else {
      // The dispatch faces are all the object's identity.
      EXPECT_EQ(answer, static_cast<void*>(identity)) << face.name;
      static_cast<IUnknown*>(answer)->Release();
    }
  }
  identity->Release();
}

TEST_F(FrameDispatchTest, AMemberFailingAfterAnEarlierFailureReportsOnlyItsOwnText) {
  // Type information turns a member's failing result into DISP_E_EXCEPTION and puts the member's
  // own code in the exception data, hence the two codes checked for each call.
  ClassTypeInfo type{kTestObjectIid, nullptr};
  auto* object = new TestObject(&type);
  IDispatch* dispatch = object->face();
  test::CallOutcome first = InvokeMethod(dispatch, u"Fail", u"first failure");
  EXPECT_EQ(first.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(first.failure, E_FAIL);
  EXPECT_EQ(first.text, u"first failure");
  EXPECT_EQ(InvokeMethod(dispatch, u"Fail", u"second failure").text, u"second failure");
  // An earlier failure reached through the dual face leaves information
  // that nobody collected; a member that fails without any of its own
  // must not carry it.
  BSTR stale = SysAllocString(u"stale failure");
  // Called directly and not through Invoke, so nothing collects the text and it stays on the
  // thread.
  EXPECT_EQ(object->Fail(stale), E_FAIL);
  SysFreeString(stale);
  // Passes only because Invoke clears the thread's error information before it calls the member;
  // otherwise "stale failure" would be reported here.
  test::CallOutcome quiet = InvokeMethod(dispatch, u"FailQuietly", nullptr);
  EXPECT_EQ(quiet.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(quiet.failure, E_INVALIDARG);
  EXPECT_EQ(quiet.text, u"(none)");
  EXPECT_EQ(ErrorText(), u"(none)");
  dispatch->Release();
}

TEST_F(FrameDispatchTest, WithoutTypeInformationDispatchFailsAndTheObjectStillCounts) {
  ClassTypeInfo type{kTestObjectIid, nullptr};
  // Has to come before the object is made, since the constructor is what looks for the type
  // information.
  SetAutomationTypeLibrary(nullptr);
  auto* object = new TestObject(&type);
  EXPECT_EQ(type.info, nullptr);
  IDispatch* dispatch = object->face();
  ITypeInfo* info = nullptr;
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), E_FAIL);
  // The check for missing type information comes before any use of the arguments, so the nulls do
  // no harm.
  EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            E_FAIL);
  OLECHAR name[] = u"Fail";
  OLECHAR* names[] = {name};
  DISPID id = 0;
  EXPECT_TRUE(FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id)));
  // The count starts at 1, so the results run 2, 1, 0, and the last call destroys the object while
  // its ClassTypeInfo is still in scope.
  EXPECT_EQ(dispatch->AddRef(), 2u);
  EXPECT_EQ(dispatch->Release(), 1u);
  EXPECT_EQ(dispatch->Release(), 0u);
}

}  // namespace
}  // namespace norvane::automation
