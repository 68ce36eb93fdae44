/*
 * Exercises the lookup of classes by name and the routing of creation calls through an installed
 * gate. The first test writes its own entries under the classes root and looks them up. The second
 * installs two counting functions, one passing calls on and one refusing them, then removes them
 * and checks that calls go direct again.
 */
#include "Platform/com/CreationGate.h"

#include <gtest/gtest.h>

#include <atomic>

#include "Platform/core/Registry.h"

namespace {

namespace reg = norvane::registry;

constexpr CLSID kNamedClass = {
    0x5a1c0e21, 0x7d0b, 0x4e0c, {0x9b, 0x33, 0x11, 0x2a, 0x60, 0x4d, 0x8e, 0x01}};

TEST(CreationGate, ProgrammaticIdentifiersComeFromTheClassesRoot) {
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, "Test.Named\\CLSID", "", GuidToString(kNamedClass)),
            reg::kSuccess);
  ASSERT_EQ(reg::WriteString(reg::kClassesRoot, "Test.Garbled\\CLSID", "", "not a class"),
            reg::kSuccess);
  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(u"Test.Named", &found), S_OK);
  EXPECT_EQ(found, kNamedClass);
  // The name was registered with capitals, so this lookup shows that case does not matter.
  EXPECT_EQ(CLSIDFromProgID(u"test.named", &found), S_OK);
  const struct {
    const char16_t* name;
    HRESULT expected;
  } refused[] = {{u"Test.Unregistered", CO_E_CLASSSTRING},
                 {u"Test.Garbled", CO_E_CLASSSTRING},
                 {u"", CO_E_CLASSSTRING},
                 {u"Test.Named\\CLSID", CO_E_CLASSSTRING},
                 {nullptr, E_INVALIDARG}};
  for (const auto& row : refused) {
    // Set afresh for each row, to show that a refused name leaves the caller's class as it was.
    CLSID untouched = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(row.name, &untouched), row.expected);
    EXPECT_EQ(untouched, GUID_NULL);
  }
  EXPECT_EQ(CLSIDFromProgID(u"Test.Named", nullptr), E_INVALIDARG);
}

// The gate takes plain function pointers, which cannot carry state, so the counts are kept in
// globals.
std::atomic<int> g_gatedCreations{0};
std::atomic<int> g_gatedClassObjects{0};

HRESULT CountingCreate(const CLSID& clsid, IUnknown* outer, DWORD clsctx, const IID& iid,
                       void** object) {
  ++g_gatedCreations;
  // Has to be the ungated form: CoCreateInstance would come straight back here and never end.
  return UngatedCoCreateInstance(clsid, outer, clsctx, iid, object);
}

HRESULT RefusingClassObject(const CLSID&, DWORD, const IID&, void** object) {
  ++g_gatedClassObjects;
  *object = nullptr;
  return E_ACCESSDENIED;
}

TEST(CreationGate, EveryCreationPassesThroughTheInstalledGateOnce) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // Counts are compared as differences, so the test also holds when repeated in one process.
  const int creationsBefore = g_gatedCreations;
  const int classObjectsBefore = g_gatedClassObjects;
  void* object = nullptr;
  InstallCreationGate(CreationGate{CountingCreate, RefusingClassObject});
  // An in-process creation asks the library's class object itself, not
  // the gate a second time.
  EXPECT_EQ(CoCreateInstance(kNamedClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoGetClassObject(kNamedClass, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object),
            E_ACCESSDENIED);
  EXPECT_EQ(g_gatedCreations - creationsBefore, 1);
  EXPECT_EQ(g_gatedClassObjects - classObjectsBefore, 1);
  // The gate is process-wide and would otherwise stay in force for later tests.
  InstallCreationGate(CreationGate{});
  EXPECT_EQ(CoGetClassObject(kNamedClass, CLSCTX_INPROC_SERVER, IID_IClassFactory, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(g_gatedClassObjects - classObjectsBefore, 1);
  CoUninitialize();
}

}  // namespace
