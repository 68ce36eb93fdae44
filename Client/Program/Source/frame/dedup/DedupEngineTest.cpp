// The Deduplicate command on the real engine: a database of eight cards
// that the engine probe loaded, three titles of which stand twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatServiceObjects.h"
#include "Client/Program/Source/frame/WindowlessOpenCommand.h"
#include "Client/Program/Source/frame/dedup/DedupCommand.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using selection::BMCB;
using selection::testing_support::RecordsOf;

// The loaded database's base path.
std::string LoadCards(const char* rows) {
  // Writes the rows under a header line to a CSV file and has the probe program load them as a
  // separate process.
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/cards.csv";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the probe reads it.
  std::ofstream(csv) << "title,colour,notes\n" << rows;
  const std::string base = folder + "/cards";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  // The quotes keep paths with spaces whole in the shell. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  EXPECT_EQ(std::system(("'" + probe + "' load '" + base + "' '" + csv + "' >/dev/null").c_str()),
            0);
  return base;
}

TEST(DedupOnTheEngine, TagsExactlyTheDuplicatePairs) {
  ui_test::EnsureUiThread();
  formattest::WriteSampleForEngine();  // registers the engine
  // Counting from 0, apple is in rows 0 and 2, pear in 1 and 4, plum in 3 and 6. Fig and kiwi
  // occur once and must stay untagged. The notes differ in every row, so only a comparison by
  // title finds the pairs.
  const std::string base = LoadCards(
      "apple,red,a\npear,green,b\napple,red,c\nplum,blue,d\npear,green,e\nfig,brown,f\n"
      "plum,blue,g\nkiwi,green,h\n");
  testing_support::WritePrivateIni("");
  LLFCB* localFile = nullptr;
  ASSERT_EQ(
      OpenLocalDataFile(&localFile, nullptr,
                        kLocalOpenCreate | kLocalOpenTemporary | (3u << kLocalOpenLayoutShift)),
      kStatusOk);
  // Shared beyond this test, so it is set back to null below before the file is deleted.
  selection::SetClientLocalDataFile(localFile);
  formats::FormatServiceObjects formats;
  // Declared after the services it installs, so it is destroyed before them.
  ScopedNeighbour<FormatServices> installed{&formats};

  auto* open = new WindowlessOpenCommand();
  open->setFileName(base.c_str());
  // The command either finishes within run or reports that it is pending, and then the loop
  // carries it to its end.
  if (open->run() == COMMAND_PENDING) {
    ModalCommandLoop loop(open, nullptr, 0);
    (void)loop.run();
  }
  ASSERT_EQ(open->status(), S_OK);
  selection::LFCB* database = open->database();
  ROpenDataFile* dataFile = database->conversation;
  // An extra reference keeps the data file alive after the open command is released. It is needed
  // until the engine is ended.
  dataFile->addRef();

  auto* all = new selection::BasesetCommand(dataFile);
  (void)all->run();
  // Waiting on completed covers both a run that finished at once and one still pending, so the
  // result of run can be dropped.
  ASSERT_TRUE(linktest::PumpUntil([&] { return all->completed(); }));
  ASSERT_EQ(all->status(), S_OK);
  const std::vector<std::uint32_t> records = RecordsOf(all->baseset());
  // Must hold before the fixed indices below are used.
  ASSERT_EQ(records.size(), 8u);

  auto* dedup = new DedupCommand(open->formatFile(), database, all->baseset());
  // Entry 1 is field 1, the title, with no match letters and no fuzziness.
  dedup->setFieldSpecs({1});
  // Sorting by title brings equal titles next to each other, where a comparison of adjacent
  // records can find them.
  selection::FieldSpec byTitle;
  byTitle.setField(1, false);
  dedup->setSequence(byTitle);
  if (dedup->run() == COMMAND_PENDING) {
    ASSERT_TRUE(linktest::PumpUntil([&] { return dedup->completed(); }));
  }
  ASSERT_EQ(dedup->status(), S_OK);
  std::vector<std::uint32_t> red;
  std::vector<std::uint32_t> black;
  for (std::uint32_t r : records) {
    if (dataFile->isTagged(r, ROpenDataFile::kTagRed) != 0) red.push_back(r);
    if (dataFile->isTagged(r, ROpenDataFile::kTagBlack) != 0) black.push_back(r);
  }
  // Red marks both members of each pair. Records 5 and 7, fig and kiwi, are missing from the list.
  EXPECT_EQ(red, (std::vector<std::uint32_t>{records[0], records[1], records[2], records[3],
                                             records[4], records[6]}));
  // One of each pair is the head of its group.
  EXPECT_EQ(black.size(), 3u);
  // Which member becomes the head is left open: the two flags must differ, so exactly one of the
  // pair is black.
  for (const auto& [first, second] :
       {std::pair{records[0], records[2]}, std::pair{records[1], records[4]},
        std::pair{records[3], records[6]}}) {
    const bool a = std::find(black.begin(), black.end(), first) != black.end();
    const bool b = std::find(black.begin(), black.end(), second) != black.end();
    EXPECT_NE(a, b) << first << " and " << second;
  }

  // The commands are released first, then the local file is detached, the engine is ended with the
  // last use of the data file, and the local file is deleted.
  dedup->Release();
  all->Release();
  open->Release();
  selection::SetClientLocalDataFile(nullptr);
  formattest::ReleaseAndEndEngine(dataFile);
  DeleteLocalDataFile(localFile);
}

}  // namespace
}  // namespace norvane
