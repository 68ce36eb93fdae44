/*
 * Runs word searches against a database and prints what they select, in one of two ways. A single
 * search opens the format file and data file itself, fetches the baseset, evaluates the parsed
 * text against a copy of it and lists the record numbers. A chain opens a record window and runs
 * one search command after another on it, each starting from the level the last one left. In the
 * single search everything that holds a server must be destroyed before the final wait, or that
 * wait runs out its time.
 */
#include "tools/client-probe/SelectProbe.h"

#include "tools/client-probe/ProbeOpen.h"
#include "tools/client-probe/ProbeServer.h"
#include "tools/client-probe/ProbeWaits.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::probe {

namespace {

using selection::BMCB;
using selection::LFCB;
using selection::RulesOnlyFormat;

// Receives the format file's bytes through an untyped user pointer, which must be a vector of
// bytes. The bytes are copied, replacing what the vector held, so the caller's buffer need not
// outlive the call.
int keepBlob(void* user, const void* blob, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(blob);
  static_cast<std::vector<std::uint8_t>*>(user)->assign(bytes, bytes + length);
  return 0;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z and ignores the locale, so the bytes of other UTF-8 characters must match
    // exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The number of the field named name in the format file's field table
// (names compare without ASCII case); -1 when it has none.
int fieldNumber(const std::vector<std::uint8_t>& blob, const char* name) {
  BlobItem item;
  if (FindBlobItem(blob.data(), blob.size(), format_file_blob::kFieldTableTag,
                   kStatusDamagedFormatFile, &item) != kStatusOk)
    return -1;
  FieldTableRef table;
  if (ReadFieldTableItem(item, &table) != kStatusOk) return -1;
  for (int field = 0; field < table.fieldCount(); ++field) {
    // The field number is the position in the table, counted from 0. Unnamed entries are skipped,
    // so an empty name matches nothing; of two equal names the first wins.
    if (!table.names[field].empty() && sameName(table.names[field], name)) return field;
  }
  return -1;
}

// Everything the selection needs, released in the right order.
struct Session {
  // openDatabase fills the members one after another, so after a failure the later ones are still
  // null and the destructor has to allow for that.
  RFORMATFILE* formatFile = nullptr;
  LFCB* database = nullptr;
  TermRules* rules = nullptr;
  BMCB* baseset = nullptr;

  // Releases in the reverse of the order in which openDatabase sets the members, so the format
  // file, whose conversation the data file was opened with, goes last.
  ~Session() {
    BMCB::release(baseset);
    if (rules != nullptr) rules->release();
    if (database != nullptr) database->release();
    if (formatFile != nullptr) formatFile->Release();
  }
};

// Returns at the first step that fails and leaves what it has opened in the session, whose
// destructor cleans up. The steps depend on each other: the data file needs the format file's
// conversation id, the rules need the data file's character set, and the baseset needs the open
// data file.
Status openDatabase(Session& session, const std::string& path, std::vector<std::uint8_t>* blob) {
  std::string base = path;
  // Derives the format file's name: books.fil becomes books and then books.fmt. The ending must be
  // lower case and have something before it; any other path is kept whole and .fmt is added to it.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".fil") == 0)
    base.resize(base.size() - 4);
  Status status = OpenFormatFileSync(&session.formatFile, (base + ".fmt").c_str(), nullptr, 0,
                                     false, keepBlob, blob, nullptr);
  if (status != kStatusOk) return status;
  ROpenDataFile* file = nullptr;
  status = ROpenDataFile::open(&file, path.c_str(), 0, session.formatFile->convId(), nullptr,
                               DatabaseKey(), nullptr);
  if (status != kStatusOk) return status;
  session.database = new LFCB();
  // The database object gets the conversation before the wait, so a return after a failed wait
  // leaves no pointer held only by this function.
  session.database->conversation = file;
  // This reference is the one the session's destructor gives back.
  session.database->addRef();
  status = WaitForConversation(file, nullptr);
  if (status != kStatusOk) return status;
  // The format file's profile applies to the database once they are linked.
  const std::vector<std::uint8_t> link = wire::BuildFmtFileDatabaseLinkCommand(0, file->convId());
  // A return of 0 means the command was not queued. No answer is awaited; the baseset request
  // simply follows it.
  if (session.formatFile->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0) ==
      0)
    return kStatusNotQueued;
  session.rules = CreateTermRules(file->characterSet(), false);
  if (session.rules == nullptr) return kStatusDamagedFormatFile;
  session.baseset = BMCB::create();
  // The receiver ties the request's answer to the session's baseset. Its local reference is
  // dropped as soon as the request has been made, before the wait.
  auto* receiver = new selection::BitmapReceiver(session.baseset);
  RBITMAP* request = nullptr;
  status = RBITMAP::requestBaseset(&request, receiver, file);
  receiver->release();
  if (status == kStatusOk) status = WaitForConversation(request, nullptr);
  // The request is released whether the wait succeeded or not; it is null when none was made.
  if (request != nullptr) request->Release();
  return status;
}

// The records of the selection from the baseset, or a status.
Status selectRecords(Session& session, SearchSpec* spec, std::vector<std::uint32_t>* records) {
  // The selection works on a copy, so the session's baseset stays as it was fetched.
  BMCB* pool = BMCB::duplicate(session.baseset);
  BMCB* found = BMCB::create();
  RulesOnlyFormat format(session.rules);
  Status status =
      pool != nullptr && found != nullptr
          ? selection::RunSelectionSync(selection::kSelectRecords, spec, nullptr, session.database,
                                        nullptr, &format, pool, found, nullptr, nullptr, nullptr)
          : kStatusOutOfMemory;
  // Nothing to do: every candidate matches.
  BMCB* matched = status == kStatusNothingToDo ? pool : found;
  if (status == kStatusOk || status == kStatusNothingToDo) {
    // The search for the next record starts from kNoRecord and moves r forward on each call. The
    // bitmap serves as its own mask, so no record in it is filtered out, and the first status
    // other than OK ends the walk.
    for (std::uint32_t r = BMCB::kNoRecord; BMCB::nextInMask(matched, matched, &r) == kStatusOk;)
      records->push_back(r);
    // Nothing to do counts as success for the caller, which would otherwise print it as a failure.
    status = kStatusOk;
  }
  BMCB::release(pool);
  BMCB::release(found);
  return status;
}

// The statement a search command records, as text.
class StatementText final : public MacroRecorder {
 public:
  // Answers that recording is on, so that a command which asks first still writes its statement.
  int notRecording() override { return 0; }
  void appendText(const char* text) override { statement += text; }
  void appendQuoted(const char16_t* text) override { quote(Utf16ToUtf8(text)); }
  void appendQuotedN(const char16_t* text, int length) override {
    quote(Utf16ToUtf8(std::u16string(text, static_cast<std::size_t>(length))));
  }
  void appendQuotedAnsi(const char* text) override { quote(text); }
  void appendNumber(std::int32_t number) override { statement += std::to_string(number); }
  void endStatement(int) override {}

  std::string statement;

 private:
  void quote(const std::string& text) { statement += '"' + text + '"'; }
};

// Ignores the completion call, because runStep polls the operation's completed() instead, and
// answers that nobody can be asked, since the probe runs unattended.
class NoPrompts final : public CommandSink {
 public:
  void onCommandComplete(Command*) override {}
  bool canInteract() override { return false; }
};

// The verb a chain word names; 0 for another word.
std::uint32_t chainVerb(const char* word) {
  if (std::strcmp(word, "also") == 0) return selection::kVerbSelectAlso;
  if (std::strcmp(word, "exclude") == 0) return selection::kVerbExclude;
  if (std::strcmp(word, "excludealso") == 0) return selection::kVerbExcludeAlso;
  if (std::strcmp(word, "include") == 0) return selection::kVerbInclude;
  // Callers use 0 as the sign of an unknown word, so this relies on no verb constant having that
  // value.
  return 0;
}

// One search of the chain on the window's current level: 0, or 1 with
// the failure printed.
int runStep(PerWindow* window, std::uint32_t verb, const char* text) {
  LFCB* database = window->getDatabase();
  // The rules depend on the database's character set, so without a conversation to ask there are
  // none, and the step fails below.
  TermRules* rules = database != nullptr && database->conversation != nullptr
                         ? CreateTermRules(database->conversation->characterSet(), false)
                         : nullptr;
  if (rules == nullptr) {
    std::printf("no term rules\n");
    return 1;
  }
  RulesOnlyFormat format(rules);
  SearchSpec spec;
  spec.conditions[0].field = kConditionAllFields;
  const std::u16string wide = Utf8ToUtf16(text);
  const int parsed = SearchSpec::parseWordsText(&format, wide.c_str(), &spec, false, false);
  int code = 0;
  if (parsed != kParseOk) {
    std::printf("search text refused: %d\n", parsed);
    code = 1;
  }
  auto* command = code == 0 ? new selection::SearchCommand() : nullptr;
  // A refused text also leaves command null and so sets E_OUTOFMEMORY here. The test of code
  // further down keeps that from being printed as a second failure.
  HRESULT result = command != nullptr ? S_OK : E_OUTOFMEMORY;
  if (command != nullptr && !command->setVerb(verb, selection::kSearchIndexTerms, spec))
    result = E_OUTOFMEMORY;
  if (command != nullptr && SUCCEEDED(result)) {
    command->setWindowObjects(database, &format, window->getScan());
    // Runs after the verb and the window's objects are set, and ties the command to the level that
    // is current now, which in a chain is the result of the previous step.
    result = command->prepareForLevel(window->getCurrentLevel());
  }
  StatementText recorded;
  if (command != nullptr && SUCCEEDED(result)) {
    // The statement is recorded before the search runs and is printed only if the search succeeds.
    command->recordMacro(&recorded);
    auto* operation = new selection::SearchOperation(command, window->getWindow());
    NoPrompts sink;
    // The sink lives on the stack of this block, so the operation is given up before the block
    // ends.
    operation->setSink(&sink);
    (void)operation->run();  // its end is read from status() once completed
    // An engine that has gone ends the wait at once: the search is then
    // cancelled, and its status says why.
    if (!PumpUntil([operation] { return operation->completed(); })) operation->cancel();
    result = operation->status();
    operation->Release();
  }
  if (command != nullptr) command->Release();
  // The rules go last, because format was built on them and the command was given format's
  // address.
  rules->release();
  if (code == 0 && FAILED(result)) {
    std::printf("search failed: 0x%08X\n", static_cast<unsigned>(result));
    code = 1;
  }
  if (code == 0) {
    // The level is fetched again, since the search may have changed which one is current.
    const selection::Level* level = window->getCurrentLevel();
    std::printf("level %d: %d records: %s\n", static_cast<int>(level->number),
                static_cast<int>(level->recordCount), recorded.statement.c_str());
  }
  return code;
}

// client-probe select FILE TEXT [VERB TEXT]...: the searches on the record
// window the Open command opens in an offscreen frame.
int runChain(int argc, char** argv) {
  // FILE is argv[2] here and the first TEXT argv[3]; the arguments are not shifted to begin at the
  // verb as in RunNextTermVerb.
  return WithOpenedDatabase(argv[2], nullptr, [argc, argv](HRESULT opened, PerWindow* window) {
    if (FAILED(opened) || window == nullptr || window->getCurrentLevel() == nullptr) {
      std::printf("open failed: 0x%08X\n", static_cast<unsigned>(opened));
      return 1;
    }
    std::printf("level %d: %d records\n", static_cast<int>(window->getCurrentLevel()->number),
                static_cast<int>(window->getCurrentLevel()->recordCount));
    int code = 0;
    // Each turn takes one text, with its verb in the word before it. For FILE a also b, at = 3
    // selects a and at = 5 takes the verb from argv[4] and the text b. The first step that fails
    // ends the chain.
    for (int at = 3; code == 0 && at < argc; at += 2) {
      const std::uint32_t verb = at == 3 ? selection::kVerbSelect : chainVerb(argv[at - 1]);
      code = runStep(window, verb, argv[at]);
    }
    return code;
  });
}

}  // namespace

int RunSelectProbe(int argc, char** argv) {
  // A chain: TEXT followed by pairs of a verb and a text.
  if (argc >= 6 && (argc - 4) % 2 == 0 && chainVerb(argv[4]) != 0) {
    // Every verb is checked before the database is opened, so a wrong word late in the chain does
    // not leave the earlier searches run. With argc 8 the words tested are argv[4] and argv[6].
    for (int at = 4; at < argc; at += 2) {
      if (chainVerb(argv[at]) == 0) {
        std::fprintf(stderr,
                     "usage: client-probe select FILE TEXT "
                     "[also|exclude|excludealso|include TEXT]...\n");
        return 2;
      }
    }
    return runChain(argc, argv);
  }
  const char* field = nullptr;
  int at = 3;
  if (argc == 6 && std::strcmp(argv[3], "--field") == 0) {
    field = argv[4];
    at = 5;
  }
  // at is the index of TEXT, which must be the last argument: argc is 4 without --field and 6 with
  // it.
  if (argc != at + 1) {
    std::fprintf(
        stderr,
        "usage: client-probe select FILE [--field NAME] TEXT\n"
        "       client-probe select FILE TEXT [also|exclude|excludealso|include TEXT]...\n");
    return 2;
  }
  std::vector<std::uint32_t> records;
  int code = 0;
  {
    // The session lives in its own block so that its conversations are released at the closing
    // brace, before the wait for the servers at the end. Moved out of the block, it would keep the
    // server referenced through that wait.
    Session session;
    std::vector<std::uint8_t> blob;
    Ref<IRServer> server;
    // Nothing has been opened through the session yet, so this return leaves without the closing
    // wait.
    if (!ReachServerOrSay(argv[2], "select", &server)) return 1;
    Status status = openDatabase(session, argv[2], &blob);
    server.reset();  // the conversations hold their server
    SearchSpec spec;
    spec.conditions[0].field = kConditionAllFields;
    if (status == kStatusOk && field != nullptr) {
      // A name that is not found also puts -1 into the spec below, but code is then 1 and the spec
      // is not used.
      const int number = fieldNumber(blob, field);
      if (number < 0) {
        std::printf("no field %s\n", field);
        code = 1;
      }
      spec.conditions[0].field = static_cast<int16_t>(number);
    }
    if (status == kStatusOk && code == 0) {
      RulesOnlyFormat format(session.rules);
      const std::u16string text = Utf8ToUtf16(argv[at]);
      const int parsed = SearchSpec::parseWordsText(&format, text.c_str(), &spec, false, false);
      if (parsed != kParseOk) {
        std::printf("search text refused: %d\n", parsed);
        code = 1;
      }
    }
    // Reuses status, so the one message below reports a failed open as well as a failed selection.
    // A refused text or unknown field has printed its own line and leaves status OK.
    if (status == kStatusOk && code == 0) status = selectRecords(session, &spec, &records);
    if (status != kStatusOk) {
      std::printf("select failed: %d\n", static_cast<int>(status));
      code = 1;
    }
  }
  if (code == 0) {
    // Finding no records is a valid result: the count 0 is printed, the list is left out and the
    // exit code stays 0.
    std::printf("records found: %zu\n", records.size());
    if (!records.empty()) {
      std::printf("record numbers:");
      for (const std::uint32_t record : records) std::printf(" %u", static_cast<unsigned>(record));
      std::printf("\n");
    }
  }
  // The link ends once its last conversation has gone.
  PumpUntilServersClosed();
  return code;
}

}  // namespace norvane::probe
