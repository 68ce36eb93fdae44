/*
 * Plays the server for pictures being fetched and checks what the client asks for, how replies
 * change the tile states and what the waiters are told. The fixture opens a picture, remembers its
 * conversation number and dispatches header, tile and failure replies to that number, so a picture
 * must be opened before a reply can be sent. Reading the sent messages empties the queue, and each
 * check sees only what was sent since the last look. The tests cover both header forms, loads
 * started before and after the header, waits under a progress display, and pictures released while
 * replies are still due.
 */
#include "Client/Program/Source/pictures/RImageSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

using linktest::Message;
using linktest::QueueServer;
using linktest::RecordingConv;
using picturetest::Bytes;
using picturetest::Description;

constexpr const char* kName = "HAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

class Observer final : public ImageObserver {
 public:
  void onHeader(RIMAGE*) override { ++headers; }
  void onComplete(RIMAGE*) override { ++completes; }
  void onTile(RIMAGE*, int index) override { tiles.push_back(index); }
  int headers = 0;
  int completes = 0;
  std::vector<int> tiles;
};

class PictureFetch : public ::testing::Test {
 protected:
  // Level 19 is above 9, so pictures are opened by name unless a test restarts the fixture at a
  // lower level.
  void SetUp() override { start(19); }
  // Some tests call this themselves and then start again at level 8. They must also set picture_
  // to null, or the final call would release the same picture twice.
  void TearDown() override {
    RIMAGE::releaseIfAny(picture_);
    dataFile_->Release();
    server_->close();
  }
  void start(std::uint32_t level) {
    server_ = QueueServer::create();
    server_->signOn(level);
    // Drops the sign-on messages, and the same call below drops the data file's open, so a test's
    // first look shows the picture's own messages.
    server_->takeSent();
    dataFile_ = new RecordingConv(server_);
    ASSERT_TRUE(dataFile_->start(wire::C_DATAFILE_OPEN));
    server_->takeSent();
  }
  void open(const char* name = kName) {
    picture_ = OpenStoredImage(dataFile_, name);
    ASSERT_NE(picture_, nullptr);
    // Replies go to the conversation opened last; a test that opens a second picture by other
    // means must use that picture's own number.
    number_ = picture_->source()->convId();
  }
  // The description is serialized without a check here, so a test can send a damaged one and leave
  // the refusal to the code under test.
  void header(const ImageDescription& d) {
    Bytes blob;
    AppendImageDescription(d, &blob);
    server_->dispatch(wire::BuildImageOpenReply(number_, blob));
  }
  void tileReply(int tile, const Bytes& bytes) {
    // The body is the tile index in two bytes, two zero bytes, the length in four bytes and then
    // the data, low bytes first. Tile 3 with {1} gives 3 0 0 0, 1 0 0 0, 1; the preview's index -1
    // becomes 255 255.
    Bytes body = {static_cast<std::uint8_t>(tile), static_cast<std::uint8_t>(tile >> 8), 0, 0};
    const auto n = static_cast<std::uint32_t>(bytes.size());
    body.insert(body.end(),
                {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    body.insert(body.end(), bytes.begin(), bytes.end());
    server_->dispatch(linktest::replyTo(number_, wire::S_IMAGE_TILE, body));
  }
  // The tiles asked for since the last look, in order.
  std::vector<int> askedTiles() {
    std::vector<int> tiles;
    for (const Message& m : server_->takeSent()) {
      // Other messages are skipped and lost, because the look has already taken them from the
      // queue.
      if (linktest::numberOf(m) != wire::C_IMAGE_GET_TILE) continue;
      const auto command = wire::ParseImageGetTileCommand(m.data(), m.size());
      if (command) tiles.push_back(command->tile);
    }
    return tiles;
  }
  // Answers every tile asked so far with one colour.
  void answerAll(std::uint8_t colour = 1) {
    // Answers can lead to further requests, so the loop looks again until a look finds none. The
    // limit of 100 rounds ends the test if the requests never stop.
    for (int guard = 0; guard < 100; ++guard) {
      const std::vector<int> asked = askedTiles();
      if (asked.empty()) return;
      for (int t : asked) tileReply(t, {colour});
    }
  }

  QueueServer* server_ = nullptr;
  RecordingConv* dataFile_ = nullptr;
  RIMAGE* picture_ = nullptr;
  ConversationNumber number_ = 0;
};

TEST_F(PictureFetch, FromLevel9APictureIsOpenedByNameOnTheDataFileConversation) {
  open();
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_IMAGE_OPEN);
  // The data file's number stands at 18 and the name starts at 26; 26 + 41 = 67 leaves room for 40
  // characters and a closing zero.
  EXPECT_EQ(sent[0].size(), 67u);
  EXPECT_EQ(getLe32(sent[0].data() + 18), dataFile_->convId());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data() + 26)), kName);
  EXPECT_EQ(picture_->loadState(), 0);
  EXPECT_FALSE(picture_->headerKnown());
  EXPECT_EQ(picture_->notReadyCode(), kPictureHeaderNotReady);
}

TEST_F(PictureFetch, BelowLevel9TheHexadecimalNameIsTheAddressAndOtherNamesMakeNoPicture) {
  TearDown();
  picture_ = nullptr;
  start(8);
  open("1A2B.img");
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_IMAGE_GET_HEADER);
  const auto command = wire::ParseImageGetHeaderCommand(sent[0].data(), sent[0].size());
  ASSERT_TRUE(command);
  // Only the digits before the dot count.
  EXPECT_EQ(command->address, 0x1A2Bu);
  EXPECT_EQ(command->dataFile, dataFile_->convId());
  // This name gives no address, so the open sends nothing and no picture is made; a null name ends
  // the same way.
  EXPECT_EQ(CreateStoredImage(dataFile_, "picture.img"), nullptr);
  EXPECT_EQ(CreateStoredImage(dataFile_, nullptr), nullptr);
  EXPECT_TRUE(server_->takeSent().empty());
}

// S_IMAGE_HEADER of servers below level 9: the fixed body, 216 bytes, or
// 1,000 with the colour groups and 256 colours.
Message HeaderReply(ConversationNumber number, const ImageHeader& header, bool withPalette) {
  Bytes body(image_header_wire::kBodyBytes);
  PackImageHeader(header, body.data());
  // Both reply lengths are counted from the start of the message, so the part in front of the body
  // is subtracted. Growing the body fills it with zeros and shrinking cuts it.
  body.resize((withPalette ? wire::kImageHeaderPaletteReplyLength : wire::kImageHeaderReplyLength) -
              image_header_wire::kBodyStart);
  return linktest::replyTo(number, wire::S_IMAGE_HEADER, body);
}

TEST_F(PictureFetch, TheFixedHeaderOfOldServersGivesTheGridAndAsksForEveryTile) {
  TearDown();
  picture_ = nullptr;
  start(8);
  open("1A.img");
  IRConv* load = nullptr;
  // Started before the header, so that its arrival must trigger the requests without another call.
  ASSERT_EQ(picture_->startLoad(&load, true), kStatusOk);
  server_->takeSent();
  ImageHeader h;
  // Nine across is more than the five tiles there are, so it is reduced to 5, and 5 / 5 gives one
  // row.
  h.width = 40, h.height = 8, h.tileCount = 5, h.tilesAcross = 9, h.tileWidth = 24,
  h.tileHeight = 8;
  // Four colours, the brightest a near-white grey.
  h.carried[3] = 90, h.carried[6] = 160;
  // These three bytes are the colour at index 3. The reply carries no palette, so the brightest
  // colour is snapped from 250 to 255, as checked below.
  h.carried[9] = h.carried[10] = h.carried[11] = 250;
  server_->dispatch(HeaderReply(number_, h, false));
  ASSERT_TRUE(picture_->headerKnown());
  EXPECT_EQ(picture_->tilesAcross(), 5);
  EXPECT_EQ(picture_->tilesDown(), 1);
  EXPECT_EQ(picture_->paletteCount(), 16);
  EXPECT_EQ(picture_->palette()[3], (PaletteColour{255, 255, 255}));
  EXPECT_EQ(picture_->resolutionX(), 384);
  for (int t = 0; t < 5; ++t) EXPECT_EQ(picture_->tileState(t), kTileRequested) << t;
  // The fixed header's handler asks for the numbered tiles only.
  EXPECT_EQ(picture_->tileState(kPreviewTile), kTileNotRequested);
  load->Release();

  RIMAGE* rich = OpenStoredImage(dataFile_, "2B.img");
  ASSERT_NE(rich, nullptr);
  h.flags = 4;
  // The last byte of the palette: 255 * 3 + 2 = 767 is the blue of entry 255. Reading it back
  // shows that the whole table was taken.
  h.palette[767] = 77;
  server_->dispatch(HeaderReply(rich->source()->convId(), h, true));
  EXPECT_EQ(rich->paletteCount(), 256);
  EXPECT_EQ(rich->palette()[255].blue, 77);
  rich->release();

  RIMAGE* empty = OpenStoredImage(dataFile_, "3C.img");
  ASSERT_NE(empty, nullptr);
  // A header without tiles is refused before the grid is divided up, and the conversation fails
  // with 34.
  h.tileCount = 0;
  server_->dispatch(HeaderReply(empty->source()->convId(), h, false));
  EXPECT_FALSE(empty->headerKnown());
  EXPECT_EQ(StatusError(empty->source()->status()), 34u);
  empty->release();
}

TEST_F(PictureFetch, ALoadStartedBeforeTheHeaderAsksForEverythingWhenItComes) {
  open();
  server_->takeSent();
  IRConv* first = nullptr;
  ASSERT_EQ(picture_->startLoad(&first, true), kStatusOk);
  ASSERT_NE(first, nullptr);
  // Nothing can be asked for yet, as the grid is unknown.
  EXPECT_TRUE(askedTiles().empty());
  IRConv* second = nullptr;
  ASSERT_EQ(picture_->startLoad(&second, false), kStatusOk);
  EXPECT_EQ(second, first);
  // Both calls returned the same request, each with its own reference, so each pointer is released
  // once.
  second->Release();

  header(Description(64, 64, 2, 2, 96, 96));
  EXPECT_EQ(picture_->tileState(0), kTileRequested);
  EXPECT_EQ(picture_->tileState(3), kTileRequested);
  EXPECT_EQ(picture_->tileState(kPreviewTile), kTileRequested);
  EXPECT_EQ(StatusState(first->status()), kStatePending);
  // The preview does not count towards the picture's own state.
  tileReply(0, {1}), tileReply(1, {1}), tileReply(2, {1});
  // Three of four tiles are present, and the lowest state, that of tile 3, is the picture's.
  EXPECT_EQ(picture_->loadState(), kTileRequested);
  tileReply(3, {1});
  EXPECT_EQ(picture_->loadState(), kTilePresent);
  EXPECT_EQ(StatusState(first->status()), kStatePending);  // the preview was asked for too
  tileReply(kPreviewTile, {2});
  EXPECT_EQ(StatusState(first->status()), kStateDone);
  first->Release();

  server_->takeSent();
  // Starts as a pointer that is not null, to show that startLoad clears it when there is nothing
  // to wait for.
  IRConv* none = reinterpret_cast<IRConv*>(1);
  EXPECT_EQ(picture_->startLoad(&none, false), kStatusOk);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(askedTiles().empty());
}

TEST_F(PictureFetch, ATileThatComesTwiceIsFiledOnceAndToldTwice) {
  open();
  Observer observer;
  picture_->addObserver(&observer, kObserveComplete);
  header(Description(40, 30, 1, 1, 40, 30));
  EXPECT_EQ(observer.headers, 1);
  picture_->requestTile(0);
  EXPECT_EQ(askedTiles(), std::vector<int>{0});
  tileReply(0, {5, 6, 7});
  // Had the second reply been filed, its single byte would have replaced the data with a colour
  // and the size would no longer be 3.
  tileReply(0, {9});
  EXPECT_EQ(picture_->tile(0)->size, 3u);
  EXPECT_EQ(observer.tiles, (std::vector<int>{0, 0}));
  // The picture was whole at both notifications, so completion is told each time.
  EXPECT_EQ(observer.completes, 2);
  picture_->removeObserver(&observer);
  EXPECT_FALSE(picture_->findObserver(&observer));
}

TEST_F(PictureFetch, TileStatesOfTheHeaderMakeOneColourTilesPresentAtOnce) {
  open();
  ImageDescription d = Description(64, 64, 2, 2, 96, 96);
  d.hasTileStates = true;
  // The values 254 and 255 are not colours, so tiles 0 and 1 stay to be fetched. Tiles 2 and 3
  // take the colours 0 and 253 at once and are left out of the load's requests below.
  d.tileStates = {254, 255, 0, 253};
  header(d);
  EXPECT_EQ(picture_->tileState(0), kTileNotRequested);
  EXPECT_EQ(picture_->tileState(1), kTileNotRequested);
  EXPECT_EQ(picture_->tileState(2), kTilePresent);
  EXPECT_EQ(picture_->tileState(3), kTilePresent);
  EXPECT_EQ(picture_->tile(3)->colour, 253);
  IRConv* load = nullptr;
  ASSERT_EQ(picture_->startLoad(&load, false), kStatusOk);
  EXPECT_EQ(askedTiles(), (std::vector<int>{0, 1}));
  load->Release();
}

TEST_F(PictureFetch, AnEmptyTileBeforeTileZeroTakesTheWhiteBackground) {
  open();
  // Two across and three down make six tiles, so tile 5 is the last.
  header(Description(64, 64, 2, 3, 96, 96));
  picture_->requestTile(5);
  // Tile 0 is asked first, for the background.
  EXPECT_EQ(askedTiles(), (std::vector<int>{0, 5}));
  // No bytes at all: the tile has no data and needs a background colour. Tile 0 has not arrived,
  // so its corner pixel cannot supply one.
  tileReply(5, {});
  EXPECT_EQ(picture_->tile(5)->size, 0u);
  EXPECT_EQ(picture_->tile(5)->colour, 15);  // the entry nearest to white
}

// A progress display that answers the picture's requests from inside the
// wait and records the text it was begun with.
class AnsweringProgress final : public StubProgressDisplay {
 public:
  void begin(std::uint32_t stringId) override { begun.push_back(stringId); }
  void end() override { ++ended; }
  int isCancelled() override {
    // The wait polls this method, which makes it the place to deliver replies. The function is
    // taken out before it is called, so it runs once even if answering leads to another poll. The
    // 0 returned lets the wait go on.
    if (answer) std::exchange(answer, nullptr)();
    return 0;
  }
  std::function<void()> answer;
  std::vector<std::uint32_t> begun;
  int ended = 0;
};

TEST_F(PictureFetch, WaitUntilLoadedWaitsUnderTheRetrievingText) {
  open();
  header(Description(64, 64, 2, 2, 96, 96));
  AnsweringProgress progress;
  progress.answer = [&] { answerAll(); };
  EXPECT_EQ(picture_->waitUntilLoaded(&progress), 1);
  // The wait passes 432 as the string number of its text, and begins and ends the display once.
  EXPECT_EQ(progress.begun, std::vector<std::uint32_t>{432});
  EXPECT_EQ(progress.ended, 1);
  EXPECT_EQ(picture_->loadState(), kTilePresent);
  // Whole already: no wait, no window.
  EXPECT_EQ(picture_->waitUntilLoaded(&progress), 1);
  EXPECT_EQ(progress.begun.size(), 1u);
  // A failed load gives 0.
  RIMAGE::releaseIfAny(picture_);
  picture_ = nullptr;
  open("HBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
  // The picture fails before the wait starts, so the call returns 0 without needing an answer from
  // the display.
  server_->dispatch(wire::BuildFailReply({number_, 17, 0}));
  EXPECT_EQ(picture_->waitUntilLoaded(&progress), 0);
}

// Without a display of the caller's, the installed retrieving window is
// made for the wait and destroyed after it.
AnsweringProgress* g_madeProgress = nullptr;
// The two installed functions capture nothing, so they reach the display and this count through
// globals.
int g_destroyedProgress = 0;

TEST_F(PictureFetch, WithoutADisplayTheWaitMakesTheInstalledRetrievingWindow) {
  open();
  header(Description(64, 64, 2, 2, 96, 96));
  AnsweringProgress made;
  made.answer = [&] { answerAll(); };
  g_madeProgress = &made;
  g_destroyedProgress = 0;
  InstallRetrievingImageProgress(
      RetrievingImageProgress{[]() -> ProgressDisplay* { return g_madeProgress; },
                              [](ProgressDisplay* display) {
                                EXPECT_EQ(display, g_madeProgress);
                                ++g_destroyedProgress;
                              }});
  EXPECT_EQ(picture_->waitUntilLoaded(), 1);
  // The display is a local of this test. The installed functions must be removed before it goes
  // out of scope, or a later wait would be handed a dangling pointer.
  InstallRetrievingImageProgress({});
  EXPECT_EQ(made.begun, std::vector<std::uint32_t>{432});
  EXPECT_EQ(made.ended, 1);
  EXPECT_EQ(g_destroyedProgress, 1);
  g_madeProgress = nullptr;
}

TEST_F(PictureFetch, AfterAServerFailureTheWaitersGetItsCode) {
  open();
  IRConv* load = nullptr;
  ASSERT_EQ(picture_->startLoad(&load, false), kStatusOk);
  platform::Event* headerEvent = nullptr;
  platform::Event* wholeEvent = nullptr;
  picture_->getEvents(&headerEvent, &wholeEvent);
  ASSERT_TRUE(headerEvent && wholeEvent);
  // Read before the failure, to show that it is the failure that sets the event.
  EXPECT_FALSE(headerEvent->isSet());
  server_->dispatch(wire::BuildFailReply({number_, 17, 0}));
  EXPECT_EQ(WaitForConversation(load, nullptr), kStatusAbsent);
  // Both events are set although neither the header nor a tile came, so that threads waiting on
  // them wake up and can see the failure.
  EXPECT_TRUE(headerEvent->isSet());
  EXPECT_TRUE(wholeEvent->isSet());
  IRConv* again = nullptr;
  // Code 17 is kStatusAbsent. A load started after the failure gets that code directly and no
  // request to wait on.
  EXPECT_EQ(picture_->startLoad(&again, false), kStatusAbsent);
  EXPECT_EQ(again, nullptr);
  load->Release();
}

TEST_F(PictureFetch, AServerThatFailsEndsTheWaitForItsPictures) {
  open();
  header(Description(64, 64, 2, 2, 96, 96));
  IRConv* load = nullptr;
  ASSERT_EQ(picture_->startLoad(&load, false), kStatusOk);
  // The header is in and tiles are outstanding, so this covers a failure in the middle of a load,
  // not just one of the open.
  server_->failWithReason(kStateFailed, static_cast<uint32_t>(kStatusServerDisconnected));
  ASSERT_EQ(StatusState(load->status()), kStateFailed);  // a wait would end
  EXPECT_EQ(WaitForConversation(load, nullptr), kStatusServerDisconnected);
  // Failing does not mark the missing tiles present; the picture must not pass for whole.
  EXPECT_LT(picture_->loadState(), kTilePresent);
  load->Release();
}

// Holds a picture and lets it go once the load it follows has failed, as
// an export does when it writes the record without the picture.
struct LettingGo {
  static void onLoad(void* user, std::uint32_t status) {
    auto* self = static_cast<LettingGo*>(user);
    // Pending and done are ignored, and so is a second failure after the picture has been let go.
    if (StatusState(status) != kStateFailed || self->picture == nullptr) return;
    self->failed = status;
    // Runs inside the status change of the load request and drops the last reference the test
    // holds.
    RIMAGE::releaseIfAny(self->picture);
    self->picture = nullptr;
  }
  RIMAGE* picture = nullptr;
  std::uint32_t failed = 0;
};

TEST_F(PictureFetch, AWaiterMayLetThePictureGoWhenItsLoadFails) {
  // The server's failure comes last: nothing is fetched after it.
  for (const bool serverFails : {false, true}) {
    open();
    IRConv* load = nullptr;
    ASSERT_EQ(picture_->startLoad(&load, false), kStatusOk);
    // The waiter takes over the fixture's reference. Setting picture_ to null keeps the next open
    // and TearDown from touching it.
    LettingGo waiter{picture_};
    picture_ = nullptr;
    ConvCallbackNode* node = nullptr;
    IRConv::addCallback(load, &node, &LettingGo::onLoad, &waiter);
    if (serverFails) {
      server_->failWithReason(kStateFailed, static_cast<uint32_t>(kStatusServerDisconnected));
    } else {
      server_->dispatch(wire::BuildFailReply({number_, 17, 0}));
    }
    // Passing shows that the source kept itself and the picture alive until the failure had been
    // told to everyone.
    EXPECT_EQ(waiter.picture, nullptr) << serverFails;
    EXPECT_EQ(StatusError(waiter.failed),
              serverFails ? static_cast<std::uint32_t>(kStatusServerDisconnected) : 17u);
    // The test still owns the load request, which outlives both the picture and its source.
    IRConv::releaseWithCallback(load, node);
  }
}

TEST_F(PictureFetch, HeadersThatFailTheChecksFailTheConversationAndAskForNothing) {
  struct Row {
    const char* name;
    ImageDescription description;
  };
  // Each row breaks one rule: a cell height of 0, no rows, and 256 * 256 = 65,536 tiles, one more
  // than 16 bits can count.
  std::vector<Row> rows = {{"no cell height", Description(64, 64, 2, 2, 96, 0)},
                           {"no tiles down", Description(64, 64, 2, 0, 96, 96)},
                           {"65,536 tiles", Description(64, 64, 256, 256, 96, 96)}};
  for (Row& row : rows) {
    open();
    IRConv* load = nullptr;
    // The load comes first, so that an accepted header would ask for tiles at once; otherwise
    // finding no requests would prove nothing.
    ASSERT_EQ(picture_->startLoad(&load, true), kStatusOk);
    server_->takeSent();
    header(row.description);
    EXPECT_FALSE(picture_->headerKnown()) << row.name;
    EXPECT_EQ(StatusError(picture_->source()->status()), 34u) << row.name;
    EXPECT_EQ(WaitForConversation(load, nullptr), Status{34}) << row.name;
    EXPECT_TRUE(askedTiles().empty()) << row.name;
    load->Release();
    picture_->release();
    picture_ = nullptr;
  }
}

TEST_F(PictureFetch, ReleasingALoadingPictureEndsItsConversationsAndLateTilesFindNone) {
  open();
  header(Description(64, 64, 2, 2, 96, 96));
  IRConv* load = nullptr;
  ASSERT_EQ(picture_->startLoad(&load, false), kStatusOk);
  server_->takeSent();
  // The only reference to the picture, so it is destroyed here, while the load request is still
  // held.
  picture_->release();
  picture_ = nullptr;
  load->Release();
  std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_CONV_CLOSE);
  EXPECT_EQ(linktest::at14(sent[0]), number_);
  // Tiles were still outstanding; the source's destructor withdraws them, or their slots would
  // stay taken.
  EXPECT_EQ(server_->imageTiles().usedSlots(), 0);
  // The reply is addressed to a conversation that no longer exists and is answered with a cancel,
  // without reaching a picture.
  tileReply(1, {3});
  sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_CONV_CANCEL);
}

TEST_F(PictureFetch, ATileStillInFlightReadsAsColourZeroAndIsNotAskedAgain) {
  open();
  header(Description(40, 8, 5, 1, 24, 8));
  for (int t : {0, 1, 2, 3, 4}) picture_->requestTile(t);
  server_->takeSent();
  // Every tile but 2 is answered with colour 7, which makes the missing one stand out in the
  // decoded image.
  for (int t : {0, 1, 3, 4}) tileReply(t, {7});
  server_->takeSent();
  ASSERT_EQ(picture_->tileState(2), kTileRequested);
  const auto dib = picturetest::ViewDib(picture_->makeDib(-1));
  ASSERT_EQ(dib.width, 40);
  EXPECT_EQ(dib.at(0, 0), 7);
  const Rect second = picture_->tileRect(2);
  EXPECT_EQ(dib.at(second.left, 0), 0);
  // The right edge of the rectangle is exclusive: right - 1 is the last column of tile 2, and
  // right already belongs to tile 3.
  EXPECT_EQ(dib.at(second.right - 1, 7), 0);
  EXPECT_EQ(dib.at(second.right, 0), 7);
  // Decoding finds tile 2 requested and does not send a second request.
  EXPECT_TRUE(askedTiles().empty());
}

TEST_F(PictureFetch, AResolutionOfZeroIsTheScreensAndFindImageKeepsToItsDatabase) {
  open();
  ImageDescription d = Description(40, 30, 1, 1, 40, 30);
  // Zero would be no usable resolution, so 384 is reported for both directions, though only the
  // horizontal value is cleared here.
  d.values[image_item::kHorizontalResolution] = 0;
  header(d);
  EXPECT_EQ(picture_->resolutionX(), 384);
  EXPECT_EQ(picture_->resolutionY(), 384);

  RIMAGE* same = OpenStoredImage(dataFile_, kName);
  // Opening the same name through the same data file returns the existing picture with one more
  // reference, which the release gives back.
  EXPECT_EQ(same, picture_);
  same->release();
  RecordingConv* other = new RecordingConv(server_);
  ASSERT_TRUE(other->start(wire::C_DATAFILE_OPEN));
  // The same name through another data file conversation is a different picture, so the first one
  // is not found and the open below makes a second.
  EXPECT_EQ(FindImage(other, kName), nullptr);
  RIMAGE* second = OpenStoredImage(other, kName);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, picture_);
  EXPECT_EQ(FindImage(other, kName), second);
  second->release();
  other->Release();
}

}  // namespace
}  // namespace norvane
