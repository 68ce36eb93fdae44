// engine-probe: starts the engine through activation as the client does and
// speaks the protocol over its shared-memory link.
//
//   engine-probe hello         bring a link up, open a session with C_HALLO,
//                              print the banner and the protocol level
//   engine-probe link [name]   bring a link up and open a session as name
//   engine-probe two           two links at once, ended one after the other
//   engine-probe hold          bring a link up, print "ready <engine pid>"
//                              and keep it until stdin ends
//   engine-probe invoke <n>    call the link start with n arguments (the
//                              first n of process id, ticks, counter)
//   engine-probe wrong-pid     call the link start for another process id
//   engine-probe raw           send the hex messages of stdin as they are and
//                              print every reply (RawMode.h)
//   engine-probe load DATABASE FILE.csv[.gz] [--pictures COLUMN]
//                     [--validator FIELD=KIND:DATA]... [--control FIELD=KIND:LIST]...
//                     [--barcode FIELD] [--button MACRO] [--deleted FIELD]
//                     [--shared-list NAME=TEXT]... [--protection VALUE]
//                              create the database with one field per
//                              column of the first row and save every
//                              further row as a record (RecordLoader.h);
//                              with --pictures the field of COLUMN holds
//                              pictures, each cell naming a file of a
//                              serialized picture to store; each
//                              --validator gives the field of the column
//                              FIELD a validator of that kind and data;
//                              each --control shows the field of the
//                              column FIELD by an input control of that
//                              kind ("RadioButtons", "CheckBoxes",
//                              "ComboBox") over the option list LIST;
//                              --barcode shows the field of the column
//                              FIELD also as an EAN/UPC code below the
//                              fields, --button adds a picture button
//                              that plays the macro MACRO; each
//                              --shared-list gives the format file a
//                              shared list, which a --validator's DATA
//                              "@NAME" takes its words from; --protection
//                              gives the format file protection data in
//                              force, of that value and a block made of it
//   engine-probe sample DATABASE
//                              write a small database of vehicle cards
//                              (fields 1 and 2) at that base path
//   engine-probe search DATABASE [--and] [--field N] [--expr POSTFIX] TERM...
//                              search the database (its base path) with
//                              C_BITMAP_SEARCH; prints the number of records
//                              found, then one record number a line
//   engine-probe dump DATABASE
//                              print every live record's fields through the
//                              engine, one "NUMBER\tFIELD\tTEXT" a line
//   engine-probe rebuild DATABASE [--renumber] [--utf8]
//                              rebuild the database (both passes) and print
//                              the counts of pass 1 and the end of pass 2

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <string>

#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/LinkLog.h"
#include "Engine/service/shared/ProbeLink.h"
#include "tools/engine-probe/CsvReader.h"
#include "tools/engine-probe/RawMode.h"
#include "tools/engine-probe/RebuildProbe.h"
#include "tools/engine-probe/RecordDump.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/SampleDatabase.h"
#include "tools/engine-probe/SearchProbe.h"

namespace {

using norvane::probe::ProbeLink;

bool bringUp(ProbeLink& link) {
  const HRESULT result = link.open();
  if (FAILED(result)) {
    std::printf("link start failed: 0x%08X\n", static_cast<unsigned>(result));
    return false;
  }
  std::printf("link %u up: engine process %d\n", link.counter(),
              static_cast<int>(link.enginePid()));
  return true;
}

// Opens a session on the link with C_HALLO and reads the S_HALLO.
std::optional<norvane::wire::HelloReply> openSession(ProbeLink& link, const std::string& name) {
  const uint32_t helloNumber = link.counter();
  if (!link.sendMessage(norvane::wire::BuildHelloCommand(1, helloNumber, name, 1))) {
    std::printf("link %u: sending C_HALLO failed\n", link.counter());
    return std::nullopt;
  }
  std::optional<norvane::wire::HelloReply> reply =
      norvane::wire::ParseHelloReply(link.receiveMessage());
  if (!reply || reply->helloNumber != helloNumber) {
    std::printf("link %u: no S_HALLO came\n", link.counter());
    return std::nullopt;
  }
  return reply;
}

bool exchange(ProbeLink& link, const std::string& name) {
  const std::optional<norvane::wire::HelloReply> reply = openSession(link, name);
  if (!reply) return false;
  std::printf("link %u: session of %s open, protocol level %u\n", link.counter(), name.c_str(),
              reply->protocolLevel);
  return true;
}

// Waits for the engine to end after its last link closed.
int engineEnds(pid_t engine) {
  const bool ended = norvane::probe::WaitForProcessEnd(engine, 10000);
  std::printf(ended ? "engine ended with its last link\n" : "engine still runs\n");
  return ended ? 0 : 1;
}

int runLink(const std::string& text) {
  ProbeLink link;
  if (!bringUp(link) || !exchange(link, text)) return 1;
  const pid_t engine = link.enginePid();
  link.close();
  std::printf("link closed\n");
  return engineEnds(engine);
}

int runTwo() {
  ProbeLink first, second;
  if (!bringUp(first) || !bringUp(second)) return 1;
  const pid_t engine = first.enginePid();
  if (second.enginePid() != engine) {
    std::printf("the links reached two engines\n");
    return 1;
  }
  if (!exchange(first, "first") || !exchange(second, "second")) return 1;
  first.close();
  std::printf("first link closed\n");
  if (!exchange(second, "still here")) return 1;
  second.close();
  std::printf("second link closed\n");
  return engineEnds(engine);
}

int runHello() {
  ProbeLink link;
  if (!bringUp(link)) return 1;
  const std::optional<norvane::wire::HelloReply> reply = openSession(link, "engine-probe");
  if (!reply) return 1;
  std::printf("S_HALLO banner:\n%s", reply->banner.c_str());
  if (!reply->banner.empty() && reply->banner.back() != '\n') std::printf("\n");
  std::printf("protocol level %u, options %u\n", reply->protocolLevel, reply->options);
  const pid_t engine = link.enginePid();
  link.close();
  return engineEnds(engine);
}

int runHold() {
  ProbeLink link;
  if (!bringUp(link) || !exchange(link, "held")) return 1;
  std::printf("ready %d\n", static_cast<int>(link.enginePid()));
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}

int runInvoke(unsigned count, bool wrongPid) {
  norvane::link::MemoryCommunication memory;
  uint32_t pid = 0, ticks = 0, counter = 0;
  if (FAILED(memory.initClient(&pid, &ticks, &counter))) return 1;
  IDispatch* engine = nullptr;
  HRESULT result = norvane::probe::CreateEngineObject(&engine);
  if (FAILED(result)) {
    std::printf("activation failed: 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  const uint32_t values[] = {wrongPid ? pid + 1 : pid, ticks, counter, 0};
  std::vector<VARIANT> arguments;
  for (unsigned i = 0; i < count && i < 4; ++i)
    arguments.push_back(norvane::probe::IntegerArgument(values[i]));
  result = norvane::probe::InvokeStartLink(engine, arguments);
  engine->Release();
  std::printf("0x%08X\n", static_cast<unsigned>(result));
  return 0;
}

// The conversation numbers the search uses.
constexpr uint32_t kFormatConversation = norvane::probe::kProbeFormatFile;
constexpr uint32_t kDatabaseConversation = norvane::probe::kProbeDatabase;
constexpr uint32_t kResultConversation = 7;
constexpr uint32_t kSearchConversation = 8;

int runSample(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<uint32_t> records;
  const norvane::Status status =
      norvane::probe::WriteSampleDatabase(argv[2], norvane::probe::VehicleCards(), 8, &records);
  if (status != norvane::kStatusOk) {
    std::fprintf(stderr, "writing %s failed: %d\n", argv[2], static_cast<int>(status));
    return 1;
  }
  std::printf("%s: %zu records\n", argv[2], records.size());
  return 0;
}

int runSearch(int argc, char** argv) {
  if (argc < 3) return 2;
  norvane::probe::SearchRequest request;
  request.database = kDatabaseConversation;
  request.conversation = kSearchConversation;
  request.bitmap = kResultConversation;
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--and") {
      request.allAnd = true;
    } else if (argument == "--field" && i + 1 < argc) {
      request.field = static_cast<int16_t>(std::atoi(argv[++i]));
    } else if (argument == "--expr" && i + 1 < argc) {
      request.expression = argv[++i];
    } else {
      request.terms.push_back(argument);
    }
  }
  if (request.terms.empty()) return 2;
  ProbeLink link;
  if (FAILED(link.open())) {
    std::fprintf(stderr, "link start failed\n");
    return 1;
  }
  if (!openSession(link, "engine-probe search")) return 1;
  const int32_t opened = norvane::probe::OpenDatabaseConversations(
      link, argv[2], kFormatConversation, kDatabaseConversation, true);
  if (opened != 0) {
    std::fprintf(stderr, "opening %s failed: %d\n", argv[2], static_cast<int>(opened));
    return 1;
  }
  int32_t failCode = 0;
  const std::optional<std::vector<uint32_t>> records =
      norvane::probe::RunSearch(link, request, &failCode);
  if (!records) {
    std::fprintf(stderr, "search failed: %d\n", static_cast<int>(failCode));
    return 1;
  }
  std::printf("records found: %zu\n", records->size());
  if (!records->empty()) {
    std::printf("record numbers:");
    for (const uint32_t record : *records) std::printf(" %u", static_cast<unsigned>(record));
    std::printf("\n");
  }
  link.close();
  return 0;
}

int runRebuild(int argc, char** argv) {
  if (argc < 3) return 2;
  uint32_t options = 0;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--renumber") {
      options |= norvane::wire::kRebuildRenumber;
    } else if (option == "--utf8") {
      // The rebuilt database stores its text as UTF-8 from now on.
      options |= norvane::wire::kRebuildMarkUtf8;
    } else {
      return 2;
    }
  }
  ProbeLink link;
  if (FAILED(link.open())) {
    std::fprintf(stderr, "link start failed\n");
    return 1;
  }
  if (!openSession(link, "engine-probe rebuild")) return 1;
  const pid_t engine = link.enginePid();
  const int32_t opened = norvane::probe::OpenDatabaseConversations(
      link, argv[2], kFormatConversation, kDatabaseConversation, false);
  if (opened != 0) {
    std::fprintf(stderr, "opening %s failed: %d\n", argv[2], static_cast<int>(opened));
    return 1;
  }
  const norvane::probe::RebuildResult result =
      norvane::probe::RunRebuild(link, kDatabaseConversation, options, kResultConversation);
  link.close();
  if (result.failCode != 0) {
    std::fprintf(stderr, "%s failed: %d\n", result.failedStep.c_str(),
                 static_cast<int>(result.failCode));
    return 1;
  }
  std::printf("pass 1: %u intact, %u repaired, %u damaged, %u missing object references\n",
              static_cast<unsigned>(result.pass1.intact),
              static_cast<unsigned>(result.pass1.repaired),
              static_cast<unsigned>(result.pass1.damaged),
              static_cast<unsigned>(result.pass1.missingObjects));
  std::printf("pass 2: ended; the old file is kept as .fil.old\n");
  // The engine writes the database out when its last link ends.
  return norvane::probe::WaitForProcessEnd(engine, 30000) ? 0 : 1;
}

int runLoad(const std::string& database, const std::string& csvPath,
            const norvane::probe::LoadOptions& given) {
  norvane::probe::GzipInput input(csvPath);
  if (!input.isOpen()) {
    std::printf("cannot read %s\n", csvPath.c_str());
    return 1;
  }
  std::istream csv(&input);
  ProbeLink link;
  if (FAILED(link.open())) {
    std::printf("link start failed\n");
    return 1;
  }
  if (!openSession(link, "engine-probe load")) return 1;
  const pid_t engine = link.enginePid();
  std::string error;
  const norvane::probe::LoadOptions options = given;
  const int64_t saved = norvane::probe::LoadCsv(link, database, csv, options, &error);
  link.close();
  // The engine writes the database out when its last link ends.
  if (!norvane::probe::WaitForProcessEnd(engine, 30000)) std::printf("engine still runs\n");
  if (saved < 0) {
    std::printf("load failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("%lld records saved into %s\n", static_cast<long long>(saved), database.c_str());
  if (!error.empty()) std::printf("warning: %s\n", error.c_str());
  return error.empty() ? 0 : 1;
}

// load DATABASE FILE [--pictures COLUMN] [--validator FIELD=KIND:DATA]...
//      [--control FIELD=KIND:LIST]... [--barcode FIELD] [--button MACRO]
//      [--deleted FIELD] [--shared-list NAME=TEXT]... [--protection VALUE]
int loadCommand(int argc, char** argv) {
  norvane::probe::LoadOptions options;
  for (int i = 4; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return 2;
    if (option == "--pictures" && options.pictureField.empty()) {
      options.pictureField = argv[i + 1];
    } else if (option == "--validator") {
      norvane::probe::ProbeValidator validator;
      if (!norvane::probe::ParseProbeValidator(argv[i + 1], &validator)) {
        std::fprintf(stderr, "not FIELD=KIND:DATA: %s\n", argv[i + 1]);
        return 2;
      }
      options.validators.push_back(validator);
    } else if (option == "--barcode" && options.barcodeField.empty()) {
      options.barcodeField = argv[i + 1];
    } else if (option == "--button" && options.buttonMacro.empty()) {
      options.buttonMacro = argv[i + 1];
    } else if (option == "--deleted" && options.deletedField.empty()) {
      options.deletedField = argv[i + 1];
    } else if (option == "--shared-list") {
      const std::string list = argv[i + 1];
      const size_t equals = list.find('=');
      if (equals == 0 || equals == std::string::npos) {
        std::fprintf(stderr, "not NAME=TEXT: %s\n", argv[i + 1]);
        return 2;
      }
      options.sharedLists.emplace_back(list.substr(0, equals), list.substr(equals + 1));
    } else if (option == "--protection" && options.protection == 0) {
      const int value = std::atoi(argv[i + 1]);
      if (value <= 0 || value > 0xFFFF) return 2;
      options.protection = static_cast<uint16_t>(value);
    } else if (option == "--control") {
      norvane::probe::ProbeControl control;
      if (!norvane::probe::ParseProbeControl(argv[i + 1], &control)) {
        std::fprintf(stderr, "not FIELD=KIND:LIST: %s\n", argv[i + 1]);
        return 2;
      }
      options.controls.push_back(control);
    } else {
      return 2;
    }
  }
  return runLoad(argv[2], argv[3], options);
}

// With `shared`, another link holds the engine, which then outlives this
// one: the dump does not wait for its end.
int runDump(const std::string& database, bool shared) {
  ProbeLink link;
  const HRESULT result = link.open();
  if (FAILED(result)) {
    std::fprintf(stderr, "link start failed: 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  const pid_t engine = link.enginePid();
  norvane::probe::RecordDump dump(link);
  std::string out;
  const bool done = dump.run(database, &out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  link.close();
  if (!done) {
    std::fprintf(stderr, "dump of %s stopped at %s\n", database.c_str(), dump.error().c_str());
    return 1;
  }
  if (shared) return 0;
  return norvane::probe::WaitForProcessEnd(engine, 10000) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  norvane::InstallStderrLogSink();
  (void)CoInitialize(nullptr);  // S_FALSE when done already; a failure fails the first object made
  const std::string command = argc > 1 ? argv[1] : "link";
  int code = 2;
  if (command == "hello") code = runHello();
  if (command == "link") code = runLink(argc > 2 ? argv[2] : "engine-probe");
  if (command == "two") code = runTwo();
  if (command == "hold") code = runHold();
  if (command == "invoke")
    code = runInvoke(argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 3, false);
  if (command == "wrong-pid") code = runInvoke(3, true);
  if (command == "raw") code = norvane::probe::RunRawMode(0, stdout, stderr);
  if (command == "search") code = runSearch(argc, argv);
  if (command == "sample") code = runSample(argc, argv);
  if (command == "load" && argc >= 4) code = loadCommand(argc, argv);
  if (command == "dump" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "--shared")))
    code = runDump(argv[2], argc == 4);
  if (command == "rebuild") code = runRebuild(argc, argv);
  if (code == 2) {
    std::fprintf(
        stderr,
        "usage: engine-probe hello | link [name] | two | hold | invoke <n> | wrong-pid | raw\n"
        "       engine-probe load DATABASE FILE.csv[.gz] [--pictures COLUMN]\n"
        "                         [--validator FIELD=KIND:DATA]... [--control FIELD=KIND:LIST]...\n"
        "                         [--barcode FIELD] [--button MACRO] [--deleted FIELD]\n"
        "                         [--shared-list NAME=TEXT]... [--protection VALUE]\n"
        "       engine-probe sample DATABASE\n"
        "       engine-probe dump DATABASE [--shared]\n"
        "       engine-probe rebuild DATABASE [--renumber] [--utf8]\n"
        "       engine-probe search DATABASE [--and] [--field N] [--expr POSTFIX] TERM...\n");
  }
  CoUninitialize();
  return code;
}
