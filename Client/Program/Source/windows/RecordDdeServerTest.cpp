#include "Client/Program/Source/windows/RecordDdeServer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/Dde.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char16_t kServerTitle[] = u"People: Card";

LResult titledRecordProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  const std::size_t length = std::char_traits<char16_t>::length(kServerTitle);
  if (message == WM_DDE_INITIATE) {
    AnswerDdeInitiate(window, static_cast<WindowHandle>(wParam),
                      static_cast<Atom>((lParam >> 16) & 0xFFFF));
    return 0;
  }
  if (message == kMsgGetTextLength) return static_cast<LResult>(length);
  if (message == kMsgGetText) {
    if (wParam <= length) return 0;
    std::memcpy(reinterpret_cast<char16_t*>(lParam), kServerTitle, (length + 1) * sizeof(char16_t));
    return static_cast<LResult>(length);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

std::vector<Msg>* g_clientHeard = nullptr;

LResult clientProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message >= WM_DDE_FIRST && message <= WM_DDE_LAST && g_clientHeard != nullptr) {
    g_clientHeard->push_back(Msg{window, message, wParam, lParam});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

struct Data {
  std::uint16_t flags = 0;
  std::string text;  // without its 0
};

// The flags and text of a data block, which the client then frees.
Data takeData(LParam lParam) {
  std::uint32_t value = 0;
  UnpackDDElParam(WM_DDE_DATA, lParam, &value, nullptr);
  HGLOBAL block = GlobalFromHandleValue(value);
  Data data;
  if (block == nullptr) return data;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
  data.flags = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  data.text.assign(reinterpret_cast<const char*>(bytes) + 4);
  GlobalUnlock(block);
  GlobalFree(block);
  return data;
}

std::uint32_t ackStatus(const Msg& msg) {
  std::uint32_t status = 0;
  UnpackDDElParam(WM_DDE_ACK, msg.lParam, &status, nullptr);
  return status;
}

// The peer client's side: what it heard of its server.
struct PeerClient {
  WindowHandle server = 0;
  std::vector<std::string> data;
  bool terminated = false;
};
PeerClient* g_peerClient = nullptr;

LResult peerClientProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_peerClient == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_DDE_ACK:
      if (g_peerClient->server == 0) g_peerClient->server = static_cast<WindowHandle>(wParam);
      return 0;
    case WM_DDE_DATA:
      g_peerClient->data.push_back(takeData(lParam).text);
      return 0;
    case WM_DDE_TERMINATE:
      g_peerClient->terminated = true;
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// In the peer: dispatches until done() or 20 s.
template <typename Done>
bool peerWaitFor(Done done) {
  const std::uint64_t deadline = MonotonicMilliseconds() + 20000;
  const TimerId tick = SetTimer(0, 0, 20);
  Msg msg;
  while (!done() && MonotonicMilliseconds() < deadline && GetMessage(&msg, 0, 0, 0) > 0) {
    DispatchMessage(&msg);
  }
  KillTimer(0, tick);
  return done();
}

// Reports 1 for each step that went as expected, 0 for one that did not.
int runPeerClient(int reportFd, int commandFd) {
  PeerClient client;
  g_peerClient = &client;
  if (RegisterClass(WindowClass{"DdePeerClient", peerClientProc, 0}) == kPlatformBadArgument) {
    return 99;
  }
  const WindowHandle window = CreateWindow("DdePeerClient", "", nullptr);
  if (window == 0) return 99;
  DdeInitiate(window, GlobalAddAtom("Norvane"), GlobalAddAtom("People: Card"), 20000,
              [&] { return client.server != 0; });
  testing_peer::WriteValue(reportFd, client.server != 0 ? 1 : 0);
  if (client.server == 0) return 1;

  const Atom both = GlobalAddAtom("Name Town");
  PostLocalMessage(client.server, WM_DDE_REQUEST, window, static_cast<LParam>(1 | (both << 16)));
  const bool answered = peerWaitFor([&] { return !client.data.empty(); });
  testing_peer::WriteValue(reportFd, answered && client.data[0] == "Ada\r\nLeeds" ? 1 : 0);

  const std::uint8_t options[4] = {0, 0, 1, 0};
  HGLOBAL block = GlobalFromBytes(options, sizeof options);
  const Atom town = GlobalAddAtom("Town");
  PostLocalMessage(client.server, WM_DDE_ADVISE, window,
                   PackDDElParam(WM_DDE_ADVISE, GlobalHandleValue(block), town));
  const bool first = peerWaitFor([&] { return client.data.size() >= 2; });
  testing_peer::WriteValue(reportFd, first && client.data[1] == "Leeds" ? 1 : 0);
  const bool advised = peerWaitFor([&] { return client.data.size() >= 3; });
  testing_peer::WriteValue(reportFd, advised && client.data[2] == "York" ? 1 : 0);

  const bool told = peerWaitFor([&] { return client.terminated; });
  testing_peer::WriteValue(reportFd, told ? 1 : 0);
  PostLocalMessage(client.server, WM_DDE_TERMINATE, window, 0);
  std::uint32_t ignored = 0;
  testing_peer::ReadValue(commandFd, &ignored);
  return 0;
}

// A record window showing "Ada" and "Leeds" in "Name" and "Town", and a
// client window of the same process; every post is dispatched by pump().
class RecordDdeServer : public ::testing::Test {
 protected:
  void SetUp() override {
    conversationsAtStart_ = DdeConversationCount();
    ASSERT_TRUE(RegisterPaneClasses());
    const std::uint8_t attributes[] = {0x80, 0x80, 0x80};
    const char names[] = "Notes\0Name\0Town\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, 1, format_file_blob::kNewFormatFileFlags, attributes, 3,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    texts_ = {{1, cellsOf("Ada")}, {2, cellsOf("Leeds")}};
    InstallDdeSourceLookup([this](WindowHandle) {
      DdeRecordSource source;
      source.file = file_.get();
      if (liveRecord_ != nullptr) {
        source.record = liveRecord_;
        source.cells = DdeCellsOfRecord(liveRecord_);
        return source;
      }
      source.waiting = waiting_ != Arrival::kHere;
      if (waiting_ != Arrival::kHere) return source;
      source.cells = [this](std::uint16_t field, std::int32_t* count) -> const TextCell* {
        auto it = texts_.find(field);
        *count = it == texts_.end() ? 0 : static_cast<std::int32_t>(it->second.size());
        return it == texts_.end() ? nullptr : it->second.data();
      };
      return source;
    });
    for (const WindowClass& c : {WindowClass{"DdeRecordStandIn", titledRecordProc, 0},
                                 WindowClass{"DdeClientStandIn", clientProc, 0}}) {
      const PlatformStatus status = RegisterClass(c);
      ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    }
    record_ = CreateWindow("DdeRecordStandIn", "", nullptr);
    client_ = CreateWindow("DdeClientStandIn", "", nullptr);
    stranger_ = CreateWindow("DdeClientStandIn", "", nullptr);
    g_clientHeard = &heard_;
    AnswerDdeInitiate(record_, client_, GlobalAddAtom("people: card"));
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0].message, WM_DDE_ACK);
    EXPECT_EQ(heard_[0].lParam & 0xFFFF, GlobalAddAtom("Norvane"));
    server_ = static_cast<WindowHandle>(heard_[0].wParam);
    heard_.clear();
  }
  void TearDown() override {
    if (record_ != 0) EndDdeConversations(record_);
    pump();
    // The clients answer the terminates they were told of, here or in the
    // test, before their windows go, as a client does: the test leaves no
    // conversation behind.
    for (const Msg& m : std::exchange(heard_, {})) {
      if (m.message == WM_DDE_TERMINATE) {
        (void)PostMessage(static_cast<WindowHandle>(m.wParam), WM_DDE_TERMINATE, m.window, 0);
      }
    }
    pump();
    EXPECT_EQ(DdeConversationCount(), conversationsAtStart_) << "a conversation outlived the test";
    for (WindowHandle w : {record_, client_, stranger_}) DestroyWindow(w);
    pump();
    InstallDdeSourceLookup(nullptr);
    g_clientHeard = nullptr;
  }

  static std::vector<TextCell> cellsOf(std::string_view text) {
    std::vector<TextCell> out;
    for (char c : text) out.push_back(MakeCell(static_cast<std::uint8_t>(c), 0));
    return out;
  }
  // Dispatches the test's messages until the peer reports a value.
  static bool pumpUntilReport(testing_peer::ForkedPeer& peer, std::uint32_t* value) {
    const std::uint64_t deadline = MonotonicMilliseconds() + 20000;
    while (MonotonicMilliseconds() < deadline) {
      pump();
      pollfd ready{peer.reportFd(), POLLIN, 0};
      if (::poll(&ready, 1, 5) > 0) return peer.read(value);
    }
    return false;
  }
  static void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  // Posts from the client (or another window) to the server and takes in
  // what the client heard.
  std::vector<Msg> exchange(std::uint32_t message, LParam lParam, WindowHandle from = 0) {
    heard_.clear();
    EXPECT_EQ(PostMessage(server_, message, from != 0 ? from : client_, lParam), kPlatformOk);
    pump();
    return std::exchange(heard_, {});
  }
  LParam adviseOptions(std::uint16_t word, std::uint16_t format, Atom item) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word),
                                   static_cast<std::uint8_t>(word >> 8),
                                   static_cast<std::uint8_t>(format), 0};
    HGLOBAL options = GlobalFromBytes(bytes, sizeof bytes);
    return PackDDElParam(WM_DDE_ADVISE, GlobalHandleValue(options), item);
  }

  enum class Arrival { kHere, kComing };
  formats_test::FileRef file_{formats::FormatFile::create()};
  std::map<std::uint16_t, std::vector<TextCell>> texts_;
  Arrival waiting_ = Arrival::kHere;
  RRecord* liveRecord_ = nullptr;  // when set, the window's record conversation
  std::vector<Msg> heard_;
  WindowHandle record_ = 0;
  WindowHandle client_ = 0;
  WindowHandle stranger_ = 0;
  WindowHandle server_ = 0;
  std::size_t conversationsAtStart_ = 0;
};

TEST_F(RecordDdeServer, AnInitiateForAnotherTopicMakesNoConversation) {
  const std::size_t before = DdeConversationCount();
  AnswerDdeInitiate(record_, client_, GlobalAddAtom("Somebody else"));
  AnswerDdeInitiate(record_, 0, 0);
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(DdeConversationCount(), before);
  AnswerDdeInitiate(record_, client_, 0);
  EXPECT_EQ(heard_.size(), 1u) << "any topic";
  EXPECT_EQ(DdeConversationCount(), before + 1);
}

TEST_F(RecordDdeServer, ARequestForTextGetsTheFieldsAndEverythingElseIsRefused) {
  const Atom item = GlobalAddAtom("Name Town");
  std::vector<Msg> got = exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (item << 16)));
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].message, WM_DDE_DATA);
  EXPECT_EQ(got[0].wParam, server_);
  const Data data = takeData(got[0].lParam);
  EXPECT_EQ(data.text, "Ada\r\nLeeds");
  EXPECT_EQ(data.flags, 0x3000) << "a response the client releases";

  struct Row {
    const char* what;
    std::uint32_t message;
    LParam lParam;
  } rows[] = {
      {"another format", WM_DDE_REQUEST, static_cast<LParam>(13 | (item << 16))},
      {"a poke", WM_DDE_POKE,
       PackDDElParam(WM_DDE_POKE, GlobalHandleValue(GlobalFromBytes("\0\x20\1\0x", 6)), item)},
      {"an execute", WM_DDE_EXECUTE,
       static_cast<LParam>(GlobalHandleValue(GlobalFromBytes("[x]", 4)))},
      {"advise in another format", WM_DDE_ADVISE, adviseOptions(0, 13, item)},
      {"unadvise without a link", WM_DDE_UNADVISE, static_cast<LParam>(1 | (item << 16))},
  };
  for (const Row& row : rows) {
    got = exchange(row.message, row.lParam);
    ASSERT_EQ(got.size(), 1u) << row.what;
    EXPECT_EQ(got[0].message, WM_DDE_ACK) << row.what;
    EXPECT_EQ(ackStatus(got[0]), 0u) << row.what;
  }
  EXPECT_TRUE(exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (item << 16)), stranger_).empty())
      << "a window other than the client is ignored";
}

TEST_F(RecordDdeServer, ARequestBeforeTheRecordsDataWaitsForThemAndIsRefusedIfTheWindowEnds) {
  const Atom item = GlobalAddAtom("Name Town");
  waiting_ = Arrival::kComing;
  EXPECT_TRUE(exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (item << 16))).empty())
      << "no answer while the data are on their way";
  NotifyDdeAdvisors(record_);
  pump();
  EXPECT_TRUE(heard_.empty()) << "still on their way";

  waiting_ = Arrival::kHere;
  NotifyDdeAdvisors(record_);
  pump();
  ASSERT_EQ(heard_.size(), 1u);
  ASSERT_EQ(heard_[0].message, WM_DDE_DATA);
  EXPECT_EQ(takeData(heard_[0].lParam).text, "Ada\r\nLeeds");
  heard_.clear();
  NotifyDdeAdvisors(record_);
  pump();
  EXPECT_TRUE(heard_.empty()) << "answered once";

  waiting_ = Arrival::kComing;
  EXPECT_TRUE(exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (item << 16))).empty());
  EndDdeConversations(record_);
  pump();
  ASSERT_GE(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].message, WM_DDE_ACK);
  EXPECT_EQ(ackStatus(heard_[0]), 0u) << "the waiting request is refused when the window goes";
}

// The window's record is a conversation with a (queued) engine whose
// header has come, but none of its fields: the window has not painted yet,
// or does not show the fields the item names.
class RecordDdeServerOnARecord : public RecordDdeServer {
 protected:
  void SetUp() override {
    RecordDdeServer::SetUp();
    engine_ = linktest::QueueServer::create();
    ASSERT_NE(engine_, nullptr);
    engine_->signOn();
    DatabaseKey key;
    ASSERT_EQ(ROpenDataFile::openOnServer(&database_, engine_, "/data/people.fil", 0, 0, nullptr,
                                          key, nullptr),
              kStatusOk);
    engine_->dispatch(
        wire::MessageWriter::reply(wire::S_DATAFILE_OPEN, database_->convId()).u32(0).finish());
    ASSERT_EQ(RRecord::open(&liveRecord_, database_, 7), kStatusOk);
    engine_->dispatch(wire::BuildRecordHeaderReply({liveRecord_->convId(), {0, 1, 2}, 0}));
    engine_->takeSent();
  }
  void TearDown() override {
    RecordDdeServer::TearDown();
    IRConv::SafeRelease(liveRecord_);
    IRConv::SafeRelease(database_);
    engine_->release();
  }
  // The fields of each C_RECORD_DATA_FIELDS sent since the last call.
  std::vector<std::vector<std::uint16_t>> fieldsAsked() {
    std::vector<std::vector<std::uint16_t>> asked;
    for (const linktest::Message& m : engine_->takeSent()) {
      if (linktest::numberOf(m) == wire::C_RECORD_DATA_FIELDS) {
        asked.push_back(*wire::ParseRecordDataFields(m.data(), m.size()));
      }
    }
    return asked;
  }
  void fieldData(std::vector<wire::RecordDataEntry> entries) {
    engine_->dispatch(wire::BuildRecordDataReply({liveRecord_->convId(), std::move(entries)}));
  }

  linktest::QueueServer* engine_ = nullptr;
  ROpenDataFile* database_ = nullptr;
};

TEST_F(RecordDdeServerOnARecord, ARequestAsksTheRecordForItsFieldsAndIsAnsweredWhenTheyCome) {
  const Atom item = GlobalAddAtom("Name Town");
  EXPECT_TRUE(exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (item << 16))).empty())
      << "not an empty text while the fields are on their way";
  const auto asked = fieldsAsked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(std::set<std::uint16_t>(asked[0].begin(), asked[0].end()),
            (std::set<std::uint16_t>{1, 2}));

  fieldData({{1, recordtest::stored("Ada")}});
  pump();
  EXPECT_TRUE(heard_.empty()) << "the town is still to come";
  fieldData({{2, recordtest::stored("Leeds")}});
  pump();
  ASSERT_EQ(heard_.size(), 1u);
  ASSERT_EQ(heard_[0].message, WM_DDE_DATA);
  EXPECT_EQ(takeData(heard_[0].lParam).text, "Ada\r\nLeeds");
  heard_.clear();

  // The fields are here now: the next request is answered at once, and
  // asks nothing of the engine.
  const std::vector<Msg> again = exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (item << 16)));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(takeData(again[0].lParam).text, "Ada\r\nLeeds");
  EXPECT_TRUE(fieldsAsked().empty());
}

TEST_F(RecordDdeServerOnARecord, ARequestWhoseRecordFailsIsRefused) {
  const Atom notes = GlobalAddAtom("Notes");
  EXPECT_TRUE(exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (notes << 16))).empty());
  engine_->failWithReason(kStateFailed, 10054);  // the engine's link broke
  pump();
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].message, WM_DDE_ACK);
  EXPECT_EQ(ackStatus(heard_[0]), 0u) << "refused once the record failed";
}

TEST_F(RecordDdeServerOnARecord, ARequestStillWaitingWhenTheWindowEndsIsRefused) {
  const Atom town = GlobalAddAtom("Town");
  EXPECT_TRUE(exchange(WM_DDE_REQUEST, static_cast<LParam>(1 | (town << 16))).empty());
  EndDdeConversations(record_);
  pump();
  ASSERT_GE(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].message, WM_DDE_ACK);
  EXPECT_EQ(ackStatus(heard_[0]), 0u);
  fieldData({{2, recordtest::stored("Leeds")}});
  pump();
  for (const Msg& m : heard_) EXPECT_NE(m.message, WM_DDE_DATA) << "nothing after the refusal";
}

TEST_F(RecordDdeServer, AdviseLinksSendNewDataAfterEachChangeAsTheClientAsked) {
  const Atom item = GlobalAddAtom("Town");
  // Acknowledgements asked for: no second block until the first is acknowledged.
  std::vector<Msg> got = exchange(WM_DDE_ADVISE, adviseOptions(0x8000, 1, item));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WM_DDE_ACK);
  EXPECT_EQ(ackStatus(got[0]), 0x8000u);
  ASSERT_EQ(got[1].message, WM_DDE_DATA);
  Data data = takeData(got[1].lParam);
  EXPECT_EQ(data.text, "Leeds");
  EXPECT_EQ(data.flags, 0xA000);

  texts_[2] = cellsOf("York");
  NotifyDdeAdvisors(record_);
  pump();
  EXPECT_TRUE(heard_.empty()) << "waits for the acknowledgement";
  got = exchange(WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, 0x8000, item));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(takeData(got[0].lParam).text, "York");

  // Deferred updates: an empty WM_DDE_DATA.
  got = exchange(WM_DDE_UNADVISE, static_cast<LParam>(0 | (item << 16)));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(ackStatus(got[0]), 0x8000u) << "a link was removed";
  got = exchange(WM_DDE_ADVISE, adviseOptions(0x4000, 1, item));
  ASSERT_EQ(got.size(), 2u);
  std::uint32_t value = 7;
  UnpackDDElParam(WM_DDE_DATA, got[1].lParam, &value, nullptr);
  EXPECT_EQ(got[1].message, WM_DDE_DATA);
  EXPECT_EQ(value, 0u);
  NotifyDdeAdvisors(record_);
  pump();
  ASSERT_EQ(heard_.size(), 1u) << "without acknowledgements every change is told";
  UnpackDDElParam(WM_DDE_DATA, heard_[0].lParam, &value, nullptr);
  EXPECT_EQ(value, 0u);
}

TEST_F(RecordDdeServer, AnEndedConversationOutlivesItsRecordWindowUntilTheClientAnswers) {
  exchange(WM_DDE_ADVISE, adviseOptions(0, 1, GlobalAddAtom("Name")));
  heard_.clear();
  EndDdeConversations(record_);
  pump();
  const std::size_t before = DdeConversationCount();
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].message, WM_DDE_TERMINATE);
  EXPECT_EQ(heard_[0].wParam, server_);
  DestroyWindow(record_);
  record_ = 0;
  EXPECT_TRUE(IsWindow(server_));
  EXPECT_EQ(DdeConversationCount(), before);

  EXPECT_TRUE(exchange(WM_DDE_TERMINATE, 0).empty()) << "the answer is not answered again";
  EXPECT_FALSE(IsWindow(server_));
  EXPECT_EQ(DdeConversationCount(), before - 1);
}

TEST_F(RecordDdeServer, AConversationWhoseClientWentWithoutAnsweringEndsAtTheServersNextWork) {
  const struct {
    const char* work;
    std::function<void()> run;
    std::size_t added;  // conversations the work itself begins
  } rows[] = {
      {"an initiate", [this] { AnswerDdeInitiate(record_, stranger_, 0); }, 1},
      {"a change of a record", [this] { NotifyDdeAdvisors(record_); }, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.work);
    const std::size_t before = DdeConversationCount();
    // Another record window's conversation, ended while its client is
    // there; the client goes without answering the terminate.
    const WindowHandle other = CreateWindow("DdeRecordStandIn", "", nullptr);
    const WindowHandle gone = CreateWindow("DdeClientStandIn", "", nullptr);
    AnswerDdeInitiate(other, gone, 0);
    EndDdeConversations(other);
    pump();
    ASSERT_EQ(DdeConversationCount(), before + 1) << "waiting for the client's answer";
    DestroyWindow(gone);
    DestroyWindow(other);
    pump();
    heard_.clear();
    row.run();
    EXPECT_EQ(DdeConversationCount(), before + row.added) << "the abandoned conversation is gone";
  }
}

TEST_F(RecordDdeServer, AClientsTerminateIsAnsweredAndShutDownEndsTheRest) {
  std::vector<Msg> got = exchange(WM_DDE_TERMINATE, 0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_DDE_TERMINATE);
  EXPECT_FALSE(IsWindow(server_));

  // A client that answers nothing keeps its conversation to the limit.
  AnswerDdeInitiate(record_, client_, 0);
  heard_.clear();
  EXPECT_EQ(DdeConversationCount(), 1u);
  TerminateRecordWindowDde(50);
  EXPECT_EQ(DdeConversationCount(), 1u);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].message, WM_DDE_TERMINATE);
  const WindowHandle conversation = static_cast<WindowHandle>(heard_[0].wParam);
  EXPECT_EQ(PostMessage(conversation, WM_DDE_TERMINATE, client_, 0), kPlatformOk);
  heard_.clear();
  TerminateRecordWindowDde(20000);
  EXPECT_EQ(DdeConversationCount(), 0u);
  EXPECT_TRUE(heard_.empty()) << "at shut-down no terminate is posted back";
}

TEST_F(RecordDdeServer, APeerClientReadsTheRecordAndHearsOfItsChanges) {
  testing_peer::ForkedPeer peer(runPeerClient);
  const char* steps[] = {"initiated with the window title", "requested both fields",
                         "advised with the current text", "advised again after the change",
                         "told of the end"};
  for (const char* step : steps) {
    std::uint32_t ok = 0;
    ASSERT_TRUE(pumpUntilReport(peer, &ok)) << step;
    EXPECT_EQ(ok, 1u) << step;
    if (std::string(step) == "advised with the current text") {
      texts_[2] = cellsOf("York");
      NotifyDdeAdvisors(record_);
    } else if (std::string(step) == "advised again after the change") {
      EndDdeConversations(record_);
    }
    if (ok != 1) return;
  }
  // The peer's answer ends the conversation that outlived its end.
  const std::uint64_t deadline = MonotonicMilliseconds() + 20000;
  std::size_t left = DdeConversationCount();
  while (left > 1 && MonotonicMilliseconds() < deadline) {
    pump();
    left = DdeConversationCount();
  }
  EXPECT_EQ(left, 1u) << "the peer's conversation went with its answer; the fixture's is left";
  peer.command(1);
  EXPECT_EQ(peer.wait(), 0);
}

// An initiate without a client window brings the record window forward
// in its MDI client and opens no conversation.
class RecordDdeActivation : public ::testing::Test, public windows_test::TestRecordWindow {
 protected:
  void SetUp() override { ASSERT_TRUE(makeRecordWindow()); }
  void TearDown() override {
    if (second_ != 0) DestroyWindow(second_);
    ui_test::Pump();
    if (other_ != nullptr) other_->release();
    destroyRecordWindow();
  }
  PerWindow* other_ = nullptr;
  WindowHandle second_ = 0;
};

TEST_F(RecordDdeActivation, AnInitiateWithoutAClientActivatesTheRecordWindow) {
  other_ = PerWindow::create();
  second_ = makeSiblingWindow(other_);
  ASSERT_NE(second_, 0u);
  const WindowHandle mdiClient = GetParent(window);
  SendMessage(mdiClient, kMsgMdiActivate, second_, 0);
  ASSERT_EQ(static_cast<WindowHandle>(SendMessage(mdiClient, kMsgMdiGetActive, 0, 0)), second_);
  const std::size_t before = DdeConversationCount();
  AnswerDdeInitiate(window, 0, GlobalAddAtom("Somebody else"));
  EXPECT_EQ(static_cast<WindowHandle>(SendMessage(mdiClient, kMsgMdiGetActive, 0, 0)), second_)
      << "another topic leaves the windows as they are";
  AnswerDdeInitiate(window, 0, 0);
  EXPECT_EQ(static_cast<WindowHandle>(SendMessage(mdiClient, kMsgMdiGetActive, 0, 0)), window);
  EXPECT_EQ(DdeConversationCount(), before);
}

}  // namespace
}  // namespace norvane::windows
