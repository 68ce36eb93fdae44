/*
 * Exercises the shared object shape through a real Connection: calls by name and number, the two
 * faces and their common identity, and the thread's error information. The suite loads the type
 * library once and hands it over before a test creates an object, since late binding draws on it.
 */
#include "Client/Program/Source/internet/InternetObject.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/internet/Connection.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Ref.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// The built type library, handed over as the frame hands it at OLE start.
class InternetObjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::u16string path = Utf8ToUtf16(NORVANE_QORV32_PATH);
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(path.c_str(), &library), S_OK);
    SetInternetTypeLibrary(library);
    // SetInternetTypeLibrary took a reference of its own, so the one from LoadTypeLib is given
    // back.
    library->Release();
  }
};

// A failed lookup is recorded with the name but does not stop the test; id starts as
// DISPID_UNKNOWN so that it is never read unset.
DISPID IdOf(IDispatch* object, const char16_t* name) {
  OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << Utf16ToUtf8(name);
  return id;
}

TEST_F(InternetObjectTest, TheConnectionIsLateBoundThroughItsTypeInformation) {
  Ref<MConnection> connection = Ref<MConnection>::adopt(MConnection::create(false));
  IDispatch* dispatch = connection.get();
  EXPECT_EQ(IdOf(dispatch, u"Timeout"), 0x2F);
  EXPECT_EQ(IdOf(dispatch, u"ReadBytes"), 0x1AA);

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = -5;
  // Automation passes the new value of a property as a named argument with this reserved id, hence
  // one argument of which one is named.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_EQ(
      dispatch->Invoke(0x2F, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
      S_OK);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(
      dispatch->Invoke(0x2F, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  // The -5 put above reads back as -1: the property does not keep a negative value as given.
  EXPECT_EQ(result.lVal, -1);

  // A member that needs the connection fails with the program's code.
  VariantClear(&result);
  EXCEPINFO exception{};
  EXPECT_EQ(
      dispatch->Invoke(0x17E, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &exception, nullptr),
      DISP_E_EXCEPTION);
  EXPECT_EQ(exception.scode, kHresultNotConnected);
  // The strings in an EXCEPINFO belong to the caller, and SysFreeString accepts null for those
  // left unset.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
}

TEST_F(InternetObjectTest, FacesAndTypeInformationFollowTheCommonShape) {
  Ref<MConnection> connection = Ref<MConnection>::adopt(MConnection::create(false));
  UINT count = 0;
  EXPECT_EQ(connection->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // A pointer that is not null at the start shows that the failing call clears it.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(connection->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  OLECHAR* names[] = {const_cast<OLECHAR*>(u"Timeout")};
  DISPID id = 0;
  EXPECT_EQ(connection->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);

  void* face = nullptr;
  ASSERT_EQ(connection->QueryInterface(automation::IID_Connection, &face), S_OK);
  EXPECT_EQ(face, static_cast<automation::Connection*>(connection.get()));
  // A successful QueryInterface adds a reference, which is returned here to keep the count
  // balanced.
  static_cast<IUnknown*>(face)->Release();
  ASSERT_EQ(connection->QueryInterface(IID_ISupportErrorInfo, &face), S_OK);
  auto* errors = static_cast<ISupportErrorInfo*>(face);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(automation::IID_Connection), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(automation::IID_EmailSender), S_FALSE);
  void* identity = nullptr;
  // COM identity: IUnknown asked for through the second face must be the same pointer as through
  // the first.
  ASSERT_EQ(errors->QueryInterface(IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity,
            static_cast<IUnknown*>(static_cast<automation::Connection*>(connection.get())));
  static_cast<IUnknown*>(identity)->Release();
  errors->Release();
  EXPECT_EQ(connection->QueryInterface(IID_IClassFactory, &face), E_NOINTERFACE);
  // face still held the released pointer, so null here proves that a refused query overwrites it.
  EXPECT_EQ(face, nullptr);
}

TEST_F(InternetObjectTest, ASetErrorBecomesTheThreadsErrorInformation) {
  EXPECT_EQ(SetInternetError(hresultFrom(0x80004005u), u"550 mailbox unavailable"),
            hresultFrom(0x80004005u));
  // GetErrorInfo hands its reference to the caller and clears the thread's slot.
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR description = nullptr;
  ASSERT_EQ(info->GetDescription(&description), S_OK);
  EXPECT_EQ(Utf16ToUtf8(description), "550 mailbox unavailable");
  SysFreeString(description);
  info->Release();
}

}  // namespace
}  // namespace norvane
