/*
 * Runs whole database opens through OpenCommand against a scripted peer and checks the messages
 * sent, the final status, the questions asked and the record window left behind. A test sets the
 * peer's behaviour through fixture members such as encrypted_ or databaseFailure_, starts commands
 * with open, and lets finish run them to their end before it reads any result. The flag given to
 * TestSink says whether the sink can put questions to the user; the answers then come from
 * prompts_. The message counts from sent grow through a test, so a loop compares differences. The
 * last test enters through FrameInternalOpenFile instead, to cover what the caller sees of a
 * failed open.
 */
#include "Client/Program/Source/frame/OpenCommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/frame/OpenTestSupport.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/ShellOpen.h"

namespace norvane {
namespace {

using linktest::PumpUntil;
using opentest::FakePerWindow;
using opentest::FakePrompts;
using opentest::OpenRoad;
using opentest::TestSink;

bool maximised(WindowHandle window) {
  return (GetWindowLongPtr(window, kGwlStyle) & kWsMaximize) != 0;
}

using OpenCommandRoad = OpenRoad;

TEST_F(OpenCommandRoad, EachStepOfTheRoadGoesOnceAndTheWindowTakesTheBaseset) {
  TestSink sink(false);
  OpenCommand* command = open("/data/cards", &sink);
  ASSERT_TRUE(finish({command}));
  EXPECT_EQ(command->status(), S_OK);
  // kAllDone is 1 + 2 + 4 + 8 + 16 = 31, so this fails if any one of the five sub-commands did not
  // report success.
  EXPECT_EQ(command->completion(), OpenCommand::kAllDone);
  // The link goes out at the hand-over; the peer reads it on its own thread.
  ASSERT_TRUE(PumpUntil([&] { return sent(wire::C_FMTFILE_DATABASE_LINK) == 1; }));
  // The order is part of the contract: the profile waits for the format file, the database and
  // format opens follow the profile, and the baseset needs the open database.
  const std::vector<std::uint16_t> expected = {
      wire::C_FMTFILE_OPEN, wire::C_PROFILE_LOAD,   wire::C_DATAFILE_OPEN,
      wire::C_FORMAT_OPEN,  wire::C_BITMAP_BASESET, wire::C_FMTFILE_DATABASE_LINK};
  // The message that makes a profile current is left out, so neither its place nor its count is
  // fixed by this test.
  std::vector<std::uint16_t> road;
  for (std::uint16_t n : this->road())
    if (n != wire::C_PROFILE_MAKE_CURRENT) road.push_back(n);
  EXPECT_EQ(road, expected);
  FakePerWindow* window = windowOf(command);
  EXPECT_EQ(window->recordCount, 37);
  EXPECT_EQ(window->database, command->database());
  EXPECT_EQ(window->formatFile, command->formatFile());
  EXPECT_NE(window->format, nullptr);
  // The opening bit must be cleared at the hand-over, or the window would still count as being
  // opened.
  EXPECT_EQ(window->state & kPerWindowOpening, 0u);
  EXPECT_TRUE(maximised(command->recordWindow()));
  EXPECT_EQ(GetWindowText(command->recordWindow()), u"cards");
}

TEST_F(OpenCommandRoad, AFormatFileInUseOpensTheNextWindowWithoutProfileOrSecondOpen) {
  TestSink sink(false);
  OpenCommand* first = open("/data/cards", &sink);
  ASSERT_TRUE(finish({first}));
  // The name differs only by its extension and stands for the same file, so the second open finds
  // the format file and database already in use.
  OpenCommand* second = open("/data/cards.fil", &sink);
  ASSERT_TRUE(finish({second}));
  EXPECT_EQ(second->status(), S_OK);
  EXPECT_EQ(sent(wire::C_FMTFILE_OPEN), 1);
  EXPECT_EQ(sent(wire::C_PROFILE_LOAD), 1);
  EXPECT_EQ(sent(wire::C_DATAFILE_OPEN), 1);
  // A baseset belongs to one window, so it is the one request that goes out again while the opens
  // and the profile load stay at one.
  EXPECT_EQ(sent(wire::C_BITMAP_BASESET), 2);
  EXPECT_EQ(second->database(), first->database());
  // The second window's caption is made unique.
  EXPECT_EQ(GetWindowText(second->recordWindow()), u"cards #2");
}

TEST_F(OpenCommandRoad, WithoutUserProfilesADatabaseOpensFromAProgramWithoutAQuestion) {
  // With no profile to choose or load, the profile step must complete by itself; a question here
  // would end the open, as this sink cannot ask.
  profileCount_ = 0;
  defaultProfile_ = -1;
  TestSink sink(false);
  OpenCommand* command = open("/data/plain", &sink);
  ASSERT_TRUE(finish({command}));
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(sent(wire::C_PROFILE_LOAD), 0);
}

TEST_F(OpenCommandRoad, TheFirstWindowOpensMaximisedUnlessTheFlagSaysNever) {
  // A window opens maximised when no other is open or the active one is
  // maximised (the MDI area keeps a maximised child's state for the next
  // one in any case); the flag keeps the first one normal.
  TestSink sink(false);
  OpenCommand* first = open("/data/cards", &sink, OpenCommand::kNeverMaximise);
  // prerun has already created the window, so its state can be checked before the sub-commands
  // have finished.
  EXPECT_FALSE(maximised(first->recordWindow()));
  ASSERT_TRUE(finish({first}));
  // No flag this time: the window stays normal because the first one is still open, active and not
  // maximised.
  OpenCommand* second = open("/data/cards", &sink);
  EXPECT_FALSE(maximised(second->recordWindow())) << "beside a normal window";
  ASSERT_TRUE(finish({second}));
}

TEST_F(OpenCommandRoad, AGivenPlacementPlacesAndShowsTheNewWindow) {
  TestSink sink(false);
  const struct {
    const char* edge;
    int show;
    bool maximised;
    // The show command read back differs from the one given in the last row: "without activation"
    // says how to show the window, while the placement reports only the resulting minimised state.
    std::uint32_t shownAs;
  } rows[] = {{"normal beside nothing maximised", kSwShowNormal, false, kSwShowNormal},
              {"maximised", kSwShowMaximized, true, kSwShowMaximized},
              {"minimised without activation", kSwShowMinNoActive, false, kSwShowMinimized}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    // Built by hand because the placement has to be set before prerun, which creates the window
    // and applies it.
    auto* command = new OpenCommand();
    commands_.push_back(command);
    command->perWindow = recordWindows_.createPerWindow();
    command->owner = frame_;
    // The flag keeps the first row normal although no other window is open. The second row still
    // expects a maximised window, so a given placement wins over the flag.
    command->openFlags = OpenCommand::kNeverMaximise;
    command->setFileName("/data/cards");
    WindowPlacement placement;
    placement.showCommand = static_cast<std::uint32_t>(row.show);
    // Left 15, top 25, right 415, bottom 325: a window of 400 by 300 at (15, 25). The rectangle
    // must read back unchanged in the maximised and minimised rows too.
    placement.normalPosition = Rect{15, 25, 415, 325};
    command->setWindowPlacement(placement);
    command->setSink(&sink);
    ASSERT_EQ(command->prerun(), S_OK);
    WindowPlacement got;
    ASSERT_TRUE(GetWindowPlacement(command->recordWindow(), &got));
    EXPECT_EQ(got.showCommand, row.shownAs);
    EXPECT_EQ(got.normalPosition.left, 15);
    EXPECT_EQ(got.normalPosition.bottom, 325);
    EXPECT_EQ(maximised(command->recordWindow()), row.maximised);
    (void)command->run();
    ASSERT_TRUE(finish({command}));
    // Each row starts without a record window, since a maximised child would pass its state on to
    // the next one.
    DestroyWindow(command->recordWindow());
  }
}

TEST_F(OpenCommandRoad, ServerNamesTurnUnderscoresIntoBlanksAndLocalNamesKeepThem) {
  const struct {
    const char* given;
    const char* kept;
  } rows[] = {{"norvane:a_b", "norvane:a b"},
              {"NORVANE://srv/my_cards", "NORVANE://srv/my cards"},
              {"/data/a_b", "/data/a_b"}};
  for (const auto& row : rows) {
    OpenCommand command;
    // The name is converted as it is set, before any prerun; the scheme is recognised in either
    // case and keeps its letters. The command is destroyed without ever having run.
    command.setFileName(row.given);
    EXPECT_EQ(command.fileName(), row.kept) << row.given;
  }
}

TEST_F(OpenCommandRoad, FailuresAreReportedInTheGroupOrder) {
  const struct {
    const char* edge;
    // Atomic because the peer reads it on its own thread while the test sets and resets it.
    std::atomic<std::int32_t>* failure;
    std::int32_t code;
    HRESULT expected;
  } rows[] = {
      {"format file", &formatFileFailure_, 34, hresultFrom(0x80048022u)},
      {"database", &databaseFailure_, 10, kHresultLocalFileNotFound},
      {"profile", &profileFailure_, 34, hresultFrom(0x80048022u)},
      {"baseset", &basesetFailure_, 17, hresultFrom(0x80048011u)},
  };
  TestSink sink(false);
  int n = 0;
  // A general engine code is added to 0x80048000: 34 is 0x22 and gives 0x80048022, 17 is 0x11 and
  // gives 0x80048011. Code 10 from the database has a status of its own, file not found.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    *row.failure = row.code;
    // A new name for each row, so that no row finds a file already in use from the row before.
    OpenCommand* command = open(("/data/failing" + std::to_string(n++)).c_str(), &sink);
    ASSERT_TRUE(finish({command}));
    EXPECT_EQ(command->status(), row.expected);
    EXPECT_NE(command->completion(), OpenCommand::kAllDone);
    *row.failure = 0;
  }
}

TEST_F(OpenCommandRoad, AQuestionWithASinkThatCannotAskGivesTheNeedsInputStatus) {
  TestSink sink(false);
  // This open gets the format file into use; the next one would then need no profile, and asks
  // only because of kAskProfile.
  OpenCommand* first = open("/data/cards", &sink);
  ASSERT_TRUE(finish({first}));
  OpenCommand* command = open("/data/cards", &sink, OpenCommand::kAskProfile);
  ASSERT_TRUE(finish({command}));
  EXPECT_EQ(command->status(), kHresultNeedsUserInput);
  // The status alone reports the need for input; the prompt itself must not have been reached.
  EXPECT_EQ(prompts_.profiles, 0);
}

TEST_F(OpenCommandRoad, TwoPendingOpensOfOneFileShareOneKeyPromptAndOneCancel) {
  encrypted_ = true;
  TestSink sink(true);
  // 1 answers the key dialog with OK, 0 cancels it. Each round has its own file name, so the key
  // accepted in the first cannot open the file of the second.
  for (const int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    prompts_.asked.clear();
    prompts_.keyAnswer = answer;
    const std::string name = answer == 1 ? "/data/secret" : "/data/other secret";
    // Both commands must be pending before finish runs them: an answer reaches other opens of the
    // file through the list of pending opens.
    OpenCommand* first = open(name.c_str(), &sink);
    OpenCommand* second = open(name.c_str(), &sink);
    ASSERT_TRUE(finish({first, second}));
    EXPECT_EQ(prompts_.keys(), 1);
    const HRESULT expected = answer == 1 ? S_OK : kHresultCancelled;
    EXPECT_EQ(first->status(), expected);
    EXPECT_EQ(second->status(), expected);
  }
}

TEST_F(OpenCommandRoad, ACachedKeyOpensWithoutAPromptAndAWrongOneGivesAtMostTwo) {
  // A key cache of the test's own, as the key keeper creates it.
  const std::string cacheName = "OpenCommandKeys-" + std::to_string(::getpid());
  platform::SharedMemory cache;
  ASSERT_EQ(cache.create(cacheName, kKeyCacheMapBytes), platform::kErrorSuccess);
  SetKeyCacheName(cacheName.c_str());
  encrypted_ = true;
  TestSink sink(true);
  // "again" is the message before a repeated question, "key" the key dialog. In the second row the
  // cached key fails, then two typed ones, and the third refusal ends the open with the encrypted
  // status.
  const struct {
    const char* edge;
    const char* cached;
    const char* typed;
    HRESULT expected;
    std::vector<std::string> asked;
  } rows[] = {
      {"right key cached", "the right key", "", S_OK, {}},
      {"wrong key cached, wrong keys typed",
       "a wrong key",
       "still wrong",
       kHresultDatabaseEncrypted,
       {"again", "key", "again", "key"}},
      {"wrong key cached, right key typed", "a wrong key", "the right key", S_OK, {"again", "key"}},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    const std::string name = "/data/cached" + std::to_string(n++);
    // Keys are cached under the canonical name, so the name given has to be converted before the
    // key is stored.
    std::string canonical;
    (void)CanonicalDatabaseName(name.c_str(), &canonical);
    DatabaseKey cached;
    cached.setFromText(row.cached);
    cached.storeInCache(canonical.c_str());
    prompts_.asked.clear();
    prompts_.keyText_ = row.typed;
    OpenCommand* command = open(name.c_str(), &sink);
    ASSERT_TRUE(finish({command}));
    EXPECT_EQ(command->status(), row.expected);
    EXPECT_EQ(prompts_.asked, row.asked);
  }
  // Back to the usual cache before the test's own shared memory goes out of scope.
  SetKeyCacheName(nullptr);
}

TEST_F(OpenCommandRoad, TheFourthPasswordFailureIsFinal) {
  TestSink sink(true);
  const struct {
    const char* edge;
    std::int32_t failure;
    HRESULT expected;
    // A pointer to member lets one loop check a different prompt counter in each row.
    int FakePrompts::*questions;
  } rows[] = {{"database password", 35, kHresultDatabasePassword, &FakePrompts::passwords},
              {"creation password", 63, kHresultCreationPasswordNeeded, &FakePrompts::creations}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    // The failure stays set, so every answer is refused: one open without a password and one after
    // each of three answers make four opens and three questions.
    databaseFailure_ = row.failure;
    const int opensBefore = sent(wire::C_DATAFILE_OPEN);
    OpenCommand* command = open(("/data/guarded" + std::to_string(n++)).c_str(), &sink);
    ASSERT_TRUE(finish({command}));
    EXPECT_EQ(command->status(), row.expected);
    EXPECT_EQ(prompts_.*row.questions, 3);
    EXPECT_EQ(sent(wire::C_DATAFILE_OPEN) - opensBefore, 4);
  }
}

TEST_F(OpenCommandRoad, SuccessRemembersTheFileAndItsFolder) {
  // A registry of the test's own, for this test only: the tests after it in
  // the process, and the engines they start, keep the process's.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfigHome = configHome != nullptr ? configHome : "";
  // Restores the variable in its destructor, so also when a failed assertion leaves the test
  // early. It refers to savedConfigHome, which is declared before it and therefore outlives it.
  struct RestoreConfigHome {
    const std::string& value;
    ~RestoreConfigHome() { ::setenv("XDG_CONFIG_HOME", value.c_str(), 1); }
  } restoreConfigHome{savedConfigHome};
  ::setenv("XDG_CONFIG_HOME", (testing_env::makeTempFolder("recent") + "/config").c_str(), 1);
  TestSink sink(false);
  OpenCommand* remembered = open("/data/cards", &sink, OpenCommand::kRemember);
  OpenCommand* server = open("norvane://srv/lookup", &sink, OpenCommand::kRemember);
  OpenCommand* notRemembered = open("/data/other", &sink);
  ASSERT_TRUE(finish({remembered, server, notRemembered}));
  // order gives the entries' letters, newest first, and value gives the path kept under a letter.
  auto entries = [](const RecentList& list) {
    std::vector<std::string> paths;
    for (char letter : list.order()) paths.push_back(list.value(letter));
    return paths;
  };
  // The server database was opened after the local one and so comes first; the open without
  // kRemember leaves no entry.
  EXPECT_EQ(entries(RecentFiles()),
            (std::vector<std::string>{"norvane://srv/lookup", "/data/cards"}));
  // Only the local file adds a folder; the server name has none to remember.
  EXPECT_EQ(entries(RecentFolders()), std::vector<std::string>{"/data"});
}

// The open reply's warning bits (in use when opened, index behind its
// records) are told once for the database, after its window has it, and
// not again for a second window on it.
TEST_F(OpenCommandRoad, ADatabaseThatNeedsRebuildingIsToldOnceByName) {
  const struct {
    const char* edge;
    std::uint32_t flags;
    size_t notices;
  } cases[] = {
      {"clean", 0, 0},
      {"read-only only", wire::kDataFileOpenReadOnly, 0},
      {"in use when opened", 0x100, 1},
      {"index behind", 0x200, 1},
      {"both", 0x300 | wire::kDataFileOpenReadOnly, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    prompts_.rebuildNotices.clear();
    databaseOpenFlags_ = c.flags;
    TestSink sink(false);
    // The flags in the name give each case a database of its own: 0x100 becomes
    // "/data/crashed256". A name used before could find its database still in use and so bring no
    // new notice.
    const std::string name =
        std::string("/data/") + (c.notices ? "crashed" : "fine") + std::to_string(c.flags);
    OpenCommand* first = open(name.c_str(), &sink);
    ASSERT_TRUE(finish({first}));
    ASSERT_EQ(first->status(), S_OK);
    OpenCommand* second = open(name.c_str(), &sink);
    ASSERT_TRUE(finish({second}));
    ASSERT_EQ(second->status(), S_OK);
    // Lets messages still queued arrive, so that a surplus notice from the second window would be
    // counted.
    ui_test::Pump();
    ASSERT_EQ(prompts_.rebuildNotices.size(), c.notices);
    if (c.notices != 0) {
      EXPECT_NE(prompts_.rebuildNotices[0].find(name), std::string::npos)
          << prompts_.rebuildNotices[0];
    }
  }
}

TEST_F(OpenCommandRoad, InternalOpenFileDisposesOfTheWindowOfAFailedOpenAndReportsItOnce) {
  uitest::StringTable strings{{{4248, "Norvane cannot open this database file (file not found)."}}};
  uitest::RecordingBoxes boxes;
  databaseFailure_ = 10;
  // Without options the caller gets the failure as the return value and no box appears. An
  // asynchronous open returns S_OK before the outcome is known, so its failure has to be shown in
  // a box.
  const struct {
    const char* edge;
    std::uint32_t options;
    HRESULT returned;
    std::size_t boxes;
  } rows[] = {{"from a program", 0, kHresultLocalFileNotFound, 0},
              {"asynchronous", kOpenAsynchronous | kOpenRemember, S_OK, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    const std::size_t before = boxes.boxes().size();
    EXPECT_EQ(FrameInternalOpenFile(frame_, row.options, "/data/missing", nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              row.returned);
    // The asynchronous open is still running here; the synchronous one has already ended and
    // passes at once.
    ASSERT_TRUE(PumpUntil([&] {
      return OpenCommand::firstPending() == nullptr || FrameCommandList().current() == nullptr;
    }));
    // prerun had created a record window before the database failed, and it must be gone again.
    EXPECT_TRUE(TopLevelMdiChildren().empty());
    ASSERT_EQ(boxes.boxes().size(), before + row.boxes);
    if (row.boxes == 1) {
      EXPECT_EQ(boxes.boxes().back().textW,
                u"Norvane cannot open this database file (file not found).");
    }
  }
}

}  // namespace
}  // namespace norvane
