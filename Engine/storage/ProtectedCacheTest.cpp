// Every test of this folder runs with the page cache's region protected, so
// that a store into a cached sector outside a write bracket faults.
#include <gtest/gtest.h>

#include "Engine/storage/shared/PageCache.h"

namespace norvane {
namespace {

class ProtectedCache : public ::testing::Environment {
 public:
  void SetUp() override { PageCache::setMemoryProtection(true); }
};

::testing::Environment* const protectedCache =
    ::testing::AddGlobalTestEnvironment(new ProtectedCache);

}  // namespace
}  // namespace norvane
