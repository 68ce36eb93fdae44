// The record windows are built on the formats library: their tests run
// with its services installed behind the FormatServices seam, as the
// program's wiring point installs them. A test that wants a fake installs
// it over them for its own time (ScopedNeighbour).

#include <gtest/gtest.h>

#include "Client/Program/Source/formats/FormatServiceObjects.h"
#include "Client/Program/Source/seams/FormatServices.h"

namespace norvane::windows {
namespace {

class FormatsLibraryInstalled : public ::testing::Environment {
 public:
  void SetUp() override { InstallNeighbour<FormatServices>(&services_); }
  void TearDown() override { InstallNeighbour<FormatServices>(nullptr); }

  formats::FormatServiceObjects services_;
};

FormatsLibraryInstalled* const installed = static_cast<FormatsLibraryInstalled*>(
    ::testing::AddGlobalTestEnvironment(new FormatsLibraryInstalled));

TEST(RecordWindowTests, RunOnTheFormatsLibrarysServices) {
  EXPECT_EQ(&Formats(), &installed->services_);
}

}  // namespace
}  // namespace norvane::windows
