/*
 * Runs the same ownership steps over two stub types whose count starts at 1, as if the test held
 * the first reference, and expects 1 again after each scope.
 */
#include "Platform/core/Ref.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace norvane {
namespace {

// The two spellings of a counted object's pair.
struct LowerCase {
  void addRef() { ++count; }
  void release() { --count; }
  int count = 1;
};
struct Conversation {
  void addRef() { ++count; }
  std::uint32_t Release() { return static_cast<std::uint32_t>(--count); }
  int count = 1;
};

template <typename T>
void CheckCounts() {
  T object;
  {
    Ref<T> taken(&object);
    EXPECT_EQ(object.count, 2);
    Ref<T> copy = taken;
    EXPECT_EQ(object.count, 3);
    Ref<T> moved = std::move(copy);
    EXPECT_EQ(object.count, 3);
    EXPECT_EQ(copy.get(), nullptr);
    moved.reset();
    EXPECT_EQ(object.count, 2);
  }
  EXPECT_EQ(object.count, 1);
  {
    Ref<T> adopted = Ref<T>::adopt(&object);
    EXPECT_EQ(object.count, 1);
    // Hands the count over without lowering it, so the destructor of adopted finds null.
    T* given = adopted.release();
    EXPECT_EQ(given, &object);
  }
  EXPECT_EQ(object.count, 1);
  {
    Ref<T> filled;
    *filled.put() = &object;  // an out-parameter that gave a count
    // Raises the count to 2 by hand; the destructor of filled brings it back to 1.
    object.addRef();
  }
  EXPECT_EQ(object.count, 1);
}

TEST(Ref, TakesAndGivesBackExactlyOneCountWhicheverPairTheTypeSpells) {
  CheckCounts<LowerCase>();
  CheckCounts<Conversation>();
}

}  // namespace
}  // namespace norvane
