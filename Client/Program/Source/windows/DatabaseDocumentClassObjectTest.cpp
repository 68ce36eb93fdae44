// Another program's creations of "Norvane.Database": each gives the Window
// object of new per-window data, held by the caller alone.

#include "Client/Program/Source/windows/DatabaseDocumentClassObject.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::windows {
namespace {

// The per-window data without the formats library.
struct DocumentsWithoutFormats {
  // Declared before installed, which takes its address, and so destroyed after it.
  Recording<FormatServices> formats;
  ScopedNeighbour<FormatServices> installed{&formats};
};

// Counts by walking the list of per-window data. The test compares against a count taken at its
// start, so data already alive does not disturb it.
int LiveWindowData() {
  int count = 0;
  for (PerWindow* data = PerWindow::first(); data != nullptr; data = data->nextPerWindow()) ++count;
  return count;
}

TEST(DatabaseDocumentClassObject, EachCreationGivesANewWindowThatItsCallerHoldsAlone) {
  DocumentsWithoutFormats withoutFormats;
  DatabaseDocumentClassObject& factory = DatabaseDocumentClassObject::instance();
  const int before = LiveWindowData();
  IDispatch* first = nullptr;
  IDispatch* second = nullptr;
  ASSERT_EQ(
      factory.CreateInstance(nullptr, automation::IID_Window, reinterpret_cast<void**>(&first)),
      S_OK);
  // Asked for as IDispatch this time, so both interfaces are shown to reach a Window object.
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(LiveWindowData(), before + 2);
  first->Release();
  EXPECT_EQ(LiveWindowData(), before + 1) << "the caller's release was the last use";
  second->Release();
  EXPECT_EQ(LiveWindowData(), before);

  // Starts as a non-null value, so the check below shows that a refused creation clears it.
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IClassFactory, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(LiveWindowData(), before) << "data whose Window does not answer is freed";
  // Any non-null outer asks for aggregation; the factory serves as one because it is at hand.
  IUnknown* outer = &factory;
  EXPECT_EQ(factory.CreateInstance(outer, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
}

}  // namespace
}  // namespace norvane::windows
