// client-probe: reaches the local engine through the client's server link.
//
//   client-probe [--server HOST:PORT] hello
//                        open the server, wait for sign-on, print the
//                        server text and the protocol level, close again
//   client-probe open-fmt FILE
//                        open the format file FILE (created when missing)
//                        through the format-file conversation and print
//                        its profile count, default profile, file flags
//                        and the length of its format-file blob
//   client-probe add-profiles FILE NUMBER:NAME:PASSWORD[:default] ...
//                        give the format file FILE these profiles through
//                        the administrator's editing conversation (the one
//                        marked default is the one offered first)
//   client-probe open-fmt FILE --fields
//                        print the fields, field order, whether the
//                        protection data are in force and held, the
//                        shared lists and the unnamed layout of FILE as
//                        the client reads them
//                        (FormatFieldsVerb.cpp)
//   client-probe open-layout FILE [NAME] [--record N]
//                        load layout NAME of FILE through the client's
//                        format commands and print its items, with the
//                        texts of record N (OpenLayoutVerb.cpp)
//   client-probe open-db FILE [KEY]
//                        open the database FILE through the data-file
//                        conversation (with the encryption key KEY when
//                        given) and print S_DATAFILE_OPEN's flags, the
//                        character set and the record count of its base set
//   client-probe read-rec FILE N
//                        open record N of the database FILE through the
//                        record conversation, print the header's field
//                        list, fetch every listed field through one
//                        requester, print each field's text (separators
//                        as '|') and the data requests that went out
//   client-probe read-many FILE N [--depth K] [--passes P]
//                        read the first N records of the database FILE whole,
//                        with K (8 unless given) records in flight, in
//                        order, P times over (once unless given); print how
//                        many were read and a digest of their texts (the
//                        same whatever K), and on stderr records a second:
//                        the median of the passes, and the first pass's
//   client-probe select FILE [--field NAME] TEXT
//                        open the database FILE with its format file, read
//                        TEXT as a words search (in the field NAME only
//                        when given), select from the base set and print
//                        the number of records found and their numbers
//                        (SelectProbe.h)
//   client-probe open FILE [--key TEXT]
//                        run the frame's Open command on FILE in an
//                        offscreen frame and print the profile, the
//                        database's flags and the base set's record count
//                        (ProbeOpen.h)
//   client-probe image FILE NAME [--bmp OUT]
//                        open the database FILE, fetch its stored picture
//                        NAME whole and print its size, tile grid, flags
//                        and load state; with --bmp write its pixels to
//                        OUT as a BMP file (ImageVerb.h)
//   client-probe read-image FILE
//                        read the picture file FILE through the picture
//                        layer's format handlers and print each picture it
//                        yields (ReadImageVerb.h)
//   client-probe make-picture OUT N
//                        write sample picture N as a serialized picture
//                        to OUT, for engine-probe load --pictures
//                        (MakePictureVerb.h)
//   client-probe copy-picture FILE NAME
//                        put the stored picture NAME of the database FILE
//                        on the clipboard of the environment's display
//                        and serve it until stdin ends
//   client-probe paste-png OUT
//                        write the clipboard's image/png to OUT
//                        (ClipboardVerbs.h)
//   client-probe next-term FILE FIELD TEXT [--options N]
//   client-probe list-index FILE FIELD TEXT [--counts] [--out OUT ...]
//   client-probe save-record FILE N FIELD=TEXT
//                        the commands the object model waits for: the
//                        next index term, an index listing, a record saved
//                        under its edit lock (RequestVerbs.h)
//
// Without --server hello runs over the local link to the engine; with it,
// over the remote link to that address.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RemoteServer.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Platform/com/Com.h"
#include "Platform/core/LiveObjects.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "tools/client-probe/ClipboardVerbs.h"
#include "tools/client-probe/FormatFieldsVerb.h"
#include "tools/client-probe/ImageVerb.h"
#include "tools/client-probe/MakePictureVerb.h"
#include "tools/client-probe/OpenLayoutVerb.h"
#include "tools/client-probe/ProbeOpen.h"
#include "tools/client-probe/ProbeServer.h"
#include "tools/client-probe/ProbeWaits.h"
#include "tools/client-probe/ReadImageVerb.h"
#include "tools/client-probe/RequestVerbs.h"
#include "tools/client-probe/SelectProbe.h"

namespace {

using norvane::IRServer;

// Dispatches the loop's messages until done(), a failed server or the
// answer's time (ProbeWaits.h).
template <typename Done>
bool pump(Done done) {
  return norvane::probe::PumpUntil(done);
}

// The remote server's address (--server), or empty for the local engine.
std::string g_address;

bool signedOnOrFailed(std::uint32_t status) {
  return status == 0x402 || status == 0x502 ||
         norvane::StatusState(status) == norvane::kStateFailed;
}

bool isSignedOn(std::uint32_t status) { return status == 0x402 || status == 0x502; }

// Opens the server every verb uses: the remote one of --server, else the
// local engine.
HRESULT openServer(IRServer** server) {
  return IRServer::open(server, g_address.c_str(), nullptr, nullptr, nullptr);
}

void pumpUntilClosed() { norvane::probe::PumpUntilServersClosed(); }

int runHello() {
  IRServer* server = nullptr;
  const HRESULT result = openServer(&server);
  if (FAILED(result) || server == nullptr) {
    std::printf("open failed: 0x%08X\n", static_cast<unsigned>(result));
    return 1;
  }
  const bool ended = pump([&] { return signedOnOrFailed(server->status()); });
  int code = 0;
  if (!ended || !isSignedOn(server->status())) {
    std::printf("sign-on failed: status 0x%08X\n", static_cast<unsigned>(server->status()));
    code = 1;
  } else {
    std::vector<char> text(server->serverText(nullptr) + 1);
    server->serverText(text.data());
    std::printf("server: %s\nlevel: %u\n", text.data(), static_cast<unsigned>(server->level()));
  }
  server->releaseTraced(nullptr, "client-probe");
  pumpUntilClosed();
  return code;
}

int countBlob(void* user, const void*, std::size_t length) {
  *static_cast<std::size_t*>(user) = length;
  return 0;
}

int runOpenFormatFile(const char* name) {
  norvane::Ref<IRServer> server;
  if (!norvane::probe::ReachServerOrSay(name, "open", &server)) return 1;
  norvane::RFORMATFILE* file = nullptr;
  std::size_t blobLength = 0;
  const norvane::Status status =
      norvane::OpenFormatFileSync(&file, name, nullptr, 0, false, countBlob, &blobLength, nullptr);
  server.reset();  // the conversation holds its server
  int code = 0;
  if (status != norvane::kStatusOk || file == nullptr) {
    std::printf("open failed: %d\n", static_cast<int>(status));
    code = 1;
  } else {
    std::printf("profiles: %u\ndefault profile: %d\nflags: 0x%X\nblob: %zu bytes\n",
                static_cast<unsigned>(file->profileCount()),
                static_cast<int>(file->defaultProfileIndex()),
                static_cast<unsigned>(file->fileFlags()), blobLength);
    file->Release();
  }
  pumpUntilClosed();
  return code;
}

// Each argument NUMBER:NAME:PASSWORD[:default] saved as a profile that may
// change the format file and is listed.
int runAddProfiles(const char* name, int count, char** profiles) {
  norvane::RFORMATFILE* file = nullptr;
  if (norvane::OpenFormatFileSync(&file, name, nullptr, 0, false, nullptr, nullptr, nullptr) !=
          norvane::kStatusOk ||
      file == nullptr) {
    std::printf("open failed\n");
    pumpUntilClosed();
    return 1;
  }
  norvane::REditProfileConv* edit = nullptr;
  int code = 0;
  if (file->startProfileEditing(&edit, 0) != norvane::kStatusOk ||
      norvane::WaitForConversation(edit, nullptr) != norvane::kStatusOk) {
    std::printf("profile editing refused\n");
    code = 1;
  }
  for (int i = 0; i < count && code == 0; ++i) {
    const std::string spec = profiles[i];
    const size_t first = spec.find(':');
    const size_t second = first == std::string::npos ? first : spec.find(':', first + 1);
    if (second == std::string::npos) {
      std::printf("not NUMBER:NAME:PASSWORD: %s\n", spec.c_str());
      code = 2;
      break;
    }
    const size_t third = spec.find(':', second + 1);
    const std::string profileName = spec.substr(first + 1, second - first - 1);
    const std::string password =
        spec.substr(second + 1, third == std::string::npos ? third : third - second - 1);
    const bool isDefault = third != std::string::npos && spec.substr(third + 1) == "default";
    std::uint8_t key[norvane::kPasswordKeyBytes];
    norvane::PasswordKeyFromText(key, password.c_str());
    const std::uint8_t noFormats[1] = {0};
    norvane::ProfileSaveData save;
    save.name = profileName.c_str();
    save.textList = noFormats;
    save.textListLength = sizeof noFormats;
    save.value = 0x800 | 0x10000;  // may change the format file; listed
    save.key = key;
    const auto number = static_cast<std::uint16_t>(std::atoi(spec.substr(0, first).c_str()));
    if (norvane::SaveProfileCommand(edit, number, isDefault, save) != 1) {
      std::printf("profile %s not saved\n", profileName.c_str());
      code = 1;
    } else {
      std::printf("profile %u: %s\n", static_cast<unsigned>(number), profileName.c_str());
    }
  }
  if (edit != nullptr) edit->Release();
  file->Release();
  pumpUntilClosed();
  return code;
}

// The number of records in a packed base set; -1 when it does not unpack.
int countRecords(void* user, const void* body, std::size_t length) {
  norvane::RecordBitmap bitmap;
  if (norvane::ReadBitmapBody(&bitmap, static_cast<const std::uint8_t*>(body), length) !=
      norvane::kStatusOk) {
    *static_cast<long*>(user) = -1;
    return 0;
  }
  *static_cast<long*>(user) =
      norvane::RecordBitmap::countUpTo(&bitmap, norvane::RecordBitmap::kNoRecord);
  return 0;
}

int runOpenDatabase(const char* name, const char* keyText) {
  norvane::DatabaseKey key;
  if (keyText != nullptr && !key.setFromText(keyText)) {
    std::printf("key failed\n");
    return 1;
  }
  norvane::Ref<IRServer> server;
  if (!norvane::probe::ReachServerOrSay(name, "open", &server)) return 1;
  norvane::ROpenDataFile* database = nullptr;
  norvane::Status status =
      norvane::ROpenDataFile::open(&database, name, 0, 0, nullptr, key, nullptr);
  server.reset();  // the conversation holds its server
  if (status == norvane::kStatusOk) status = norvane::WaitForConversation(database, nullptr);
  int code = 0;
  if (status != norvane::kStatusOk) {
    std::printf("open failed: %d\n", static_cast<int>(status));
    code = 1;
  } else {
    std::printf("flags: 0x%X\ncharacter set: %u\n", static_cast<unsigned>(database->openFlags()),
                static_cast<unsigned>(database->characterSet()));
    long records = -1;
    auto* sink = new norvane::CallbackServerSink(countRecords, &records);
    norvane::RBITMAP* baseset = nullptr;
    status = sink != nullptr ? norvane::RBITMAP::requestBaseset(&baseset, sink, database)
                             : norvane::kStatusOutOfMemory;
    if (status == norvane::kStatusOk) status = norvane::WaitForConversation(baseset, nullptr);
    if (status != norvane::kStatusOk || records < 0) {
      std::printf("baseset failed: %d\n", static_cast<int>(status));
      code = 1;
    } else {
      std::printf("records: %ld\n", records);
    }
    if (baseset != nullptr) baseset->Release();
    if (sink != nullptr) sink->release();
  }
  if (database != nullptr) database->Release();
  pumpUntilClosed();
  return code;
}

// The text of a field as UTF-8, separators shown as '|', into *text;
// *bytes holds the field's 8-bit characters on the way (both buffers are
// the caller's, kept from one field to the next). A field read and not
// edited since has its stored bytes for characters, which are copied as
// they stand, as the export takes them, rather than made into cells first.
void fieldTextInto(norvane::RRecord* record, const norvane::RRecord::FieldEntry* entry,
                   std::uint16_t field, std::string* bytes, std::string* text) {
  std::string& chars = record->isUnicode() ? *text : *bytes;
  if (entry != nullptr && entry->value == nullptr && record->recordStatus() == norvane::kStatusOk &&
      record->effectiveState(field) == 3) {
    chars.resize(entry->length > 1 ? entry->length - 1u : 0u);
    chars.resize(static_cast<std::size_t>(
        record->storedChars(entry, reinterpret_cast<std::uint8_t*>(chars.data()), 0,
                            static_cast<std::int32_t>(chars.size()))));
  } else {
    std::int32_t count = 0;
    const norvane::TextCell* cells = record->fieldCells(field, &count);
    const std::int32_t n = std::max(count, 0);
    chars.resize(static_cast<std::size_t>(n));
    auto* to = reinterpret_cast<std::uint8_t*>(chars.data());
    for (std::int32_t i = 0; i < n; ++i) to[i] = norvane::CellChar(cells[i]);
  }
  // A plain loop, which the compiler widens.
  auto* to = reinterpret_cast<std::uint8_t*>(chars.data());
  const std::size_t n = chars.size();
  for (std::size_t i = 0; i < n; ++i) to[i] = norvane::IsSeparatorChar(to[i]) ? '|' : to[i];
  if (!record->isUnicode()) {
    text->clear();
    norvane::AppendAnsiAsUtf8(*bytes, text);
  }
}

std::string fieldText(norvane::RRecord* record, std::uint16_t field) {
  std::string bytes;
  std::string text;
  fieldTextInto(record, record->findFieldEntry(field), field, &bytes, &text);
  return text;
}

// The C_RECORD_DATA_FIELDS lines of the trace log at path.
std::vector<std::string> dataRequestsIn(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t at = line.find("C_RECORD_DATA");
    if (at != std::string::npos) lines.push_back(line.substr(at));
  }
  return lines;
}

// Opens the database FILE with its format file and links the two, as the
// client does before it reads records (the engine reads them through the
// format file). 0 or the first failure; what was opened is in the out
// arguments either way.
norvane::Status openLinkedDatabase(const char* name, norvane::RFORMATFILE** format,
                                   norvane::ROpenDataFile** database) {
  std::string formatName = name;
  if (formatName.size() > 4 && formatName.compare(formatName.size() - 4, 4, ".fil") == 0) {
    formatName.resize(formatName.size() - 4);
  }
  std::size_t blobLength = 0;
  norvane::Status status = norvane::OpenFormatFileSync(format, formatName.c_str(), nullptr, 0,
                                                       false, countBlob, &blobLength, nullptr);
  norvane::DatabaseKey key;
  if (status == norvane::kStatusOk) {
    status =
        norvane::ROpenDataFile::open(database, name, 0, (*format)->convId(), nullptr, key, nullptr);
  }
  if (status == norvane::kStatusOk) status = norvane::WaitForConversation(*database, nullptr);
  if (status == norvane::kStatusOk) {
    // The format file's profile applies to the database once they are linked.
    const std::vector<std::uint8_t> link =
        norvane::wire::BuildFmtFileDatabaseLinkCommand(0, (*database)->convId());
    if ((*format)->sendBlock(norvane::wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0) ==
        0)
      status = norvane::kStatusFailed;
  }
  return status;
}

int runReadRecord(const char* name, const char* numberText) {
  // Outgoing messages are traced so that the requests can be shown.
  const char* folder = std::getenv("TMPDIR");
  const std::string trace = std::string(folder != nullptr ? folder : "/tmp") + "/client-probe-" +
                            std::to_string(::getpid()) + ".log";
  norvane::StartTraceLog(trace.c_str(), 0);
  norvane::SetTraceLogMasks(0x20, 0);
  norvane::ROpenDataFile* database = nullptr;
  norvane::RRecord* record = nullptr;
  norvane::RRECREQUEST* requester = nullptr;
  norvane::RFORMATFILE* format = nullptr;
  norvane::Status status = openLinkedDatabase(name, &format, &database);
  if (status == norvane::kStatusOk)
    status = norvane::RRecord::open(&record, database, std::atoi(numberText));
  if (status == norvane::kStatusOk) status = norvane::WaitForConversation(record, nullptr);
  if (status == norvane::kStatusOk) status = record->recordStatus();
  int code = 0;
  if (status != norvane::kStatusOk) {
    std::printf("read failed: %d\n", static_cast<int>(status));
    code = 1;
  } else {
    std::vector<std::uint16_t> fields;
    std::string list;
    for (const norvane::RRecord::FieldEntry& entry : record->fieldEntries()) {
      fields.push_back(entry.field);
      list += (list.empty() ? "" : ",") + std::to_string(entry.field);
    }
    std::printf("fields: %s\n", list.c_str());
    status = record->newRequester(&requester, nullptr);
    if (status == norvane::kStatusOk)
      status = requester->wantFieldList(fields.data(), static_cast<std::int32_t>(fields.size()));
    if (status == norvane::kStatusOk) status = requester->requestMissing();
    if (status == norvane::kStatusOk &&
        norvane::StatusState(requester->status()) != norvane::kStateDone) {
      status = norvane::WaitForConversation(requester, nullptr);
    }
    if (status != norvane::kStatusOk) {
      std::printf("data failed: %d\n", static_cast<int>(status));
      code = 1;
    } else {
      for (std::uint16_t field : fields)
        std::printf("field %u: %s\n", field, fieldText(record, field).c_str());
    }
  }
  if (requester != nullptr) requester->Release();
  if (record != nullptr) record->Release();
  if (database != nullptr) database->Release();
  if (format != nullptr) format->Release();
  pumpUntilClosed();
  norvane::StopTraceLog();
  for (const std::string& line : dataRequestsIn(trace)) std::printf("sent: %s\n", line.c_str());
  std::remove(trace.c_str());
  return code;
}

// One record of read-many on its way: its header and its fields asked for
// together.
struct RecordInFlight {
  norvane::RRecord* record = nullptr;
  norvane::RRECREQUEST* requester = nullptr;
};

bool conversationDone(norvane::IRConv* conversation) {
  return norvane::StatusState(conversation->status()) == norvane::kStateDone;
}

// The record numbers of a packed base set, lowest first.
int listRecords(void* user, const void* body, std::size_t length) {
  auto* numbers = static_cast<std::vector<std::int32_t>*>(user);
  norvane::RecordBitmap bitmap;
  if (norvane::ReadBitmapBody(&bitmap, static_cast<const std::uint8_t*>(body), length) !=
      norvane::kStatusOk)
    return 0;
  numbers->resize(norvane::RecordBitmap::countUpTo(&bitmap, norvane::RecordBitmap::kNoRecord));
  norvane::RecordBitmap::toList(&bitmap, numbers->data(), sizeof(std::int32_t));
  return 0;
}

// The first `count` records of the database's base set, each read whole (its
// header and every field through a requester), with up to `depth` records
// in flight: a record's fields are asked for in the same breath as its
// header, as the export and the print job ask, so that a record costs one
// round trip and the requests of the next ones travel while the first one's
// answers come. A record whose answers are in leaves the window before its
// texts are read, so that the next request is on its way meanwhile. Taken
// in order; prints how many were read, a digest of their texts (the same
// whatever the depth) and records a second. With several passes the
// records are read again over the same link (each pass must give the same
// digest), for the rate of an engine that has served them before.
int runReadMany(const char* name, int count, int depth, int passes) {
  norvane::RFORMATFILE* format = nullptr;
  norvane::ROpenDataFile* database = nullptr;
  norvane::Status status = openLinkedDatabase(name, &format, &database);
  std::vector<std::int32_t> numbers;
  if (status == norvane::kStatusOk) {
    auto* sink = new norvane::CallbackServerSink(listRecords, &numbers);
    norvane::RBITMAP* baseset = nullptr;
    status = norvane::RBITMAP::requestBaseset(&baseset, sink, database);
    if (status == norvane::kStatusOk) status = norvane::WaitForConversation(baseset, nullptr);
    if (baseset != nullptr) baseset->Release();
    sink->release();
  }
  count = std::min(count, static_cast<int>(numbers.size()));
  std::deque<RecordInFlight> inFlight;
  std::string bytes;
  std::string text;
  // One pass: the records read, and the digest of their texts.
  const auto readPass = [&](std::uint64_t* digest) {
    *digest = 14695981039346656037ull;
    const auto mix = [digest](std::string_view piece) {
      for (char c : piece) *digest = (*digest ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
    };
    int next = 0;
    int read = 0;
    const auto fill = [&] {
      while (status == norvane::kStatusOk && next < count &&
             static_cast<int>(inFlight.size()) < depth) {
        RecordInFlight entry;
        status = norvane::RRecord::open(&entry.record, database, numbers[next++]);
        if (status != norvane::kStatusOk) break;
        inFlight.push_back(entry);
        status = entry.record->newRequester(&inFlight.back().requester, nullptr);
        if (status != norvane::kStatusOk) break;
        inFlight.back().requester->wantAll();
        status = inFlight.back().requester->requestMissing();
      }
    };
    while (status == norvane::kStatusOk && read < count) {
      fill();
      if (status != norvane::kStatusOk || inFlight.empty()) break;
      RecordInFlight& first = inFlight.front();
      // The header first: a record that cannot be read has no fields to
      // wait for.
      if (!conversationDone(first.record)) {
        status = norvane::WaitForConversation(first.record, nullptr);
        if (status != norvane::kStatusOk) break;
      }
      status = first.record->recordStatus();
      if (status != norvane::kStatusOk) break;
      if (!conversationDone(first.requester)) {
        status = norvane::WaitForConversation(first.requester, nullptr);
        if (status != norvane::kStatusOk) break;
      }
      const RecordInFlight done = first;
      inFlight.pop_front();
      fill();
      for (const norvane::RRecord::FieldEntry& entry : done.record->fieldEntries()) {
        fieldTextInto(done.record, &entry, entry.field, &bytes, &text);
        char number[8];
        mix({number, std::to_chars(number, number + sizeof number, entry.field).ptr});
        mix("=");
        mix(text);
        mix(";");
      }
      done.requester->Release();
      done.record->Release();
      ++read;
    }
    return read;
  };
  int read = 0;
  std::uint64_t digest = 0;
  std::vector<double> rates;
  bool agree = true;
  for (int pass = 0; pass < passes && status == norvane::kStatusOk; ++pass) {
    std::uint64_t passDigest = 0;
    const auto started = std::chrono::steady_clock::now();
    const int passRead = readPass(&passDigest);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rates.push_back(seconds > 0 ? passRead / seconds : 0.0);
    if (pass == 0) {
      read = passRead;
      digest = passDigest;
    } else {
      agree = agree && passRead == read && passDigest == digest;
    }
  }
  for (RecordInFlight& entry : inFlight) {
    if (entry.requester != nullptr) entry.requester->Release();
    entry.record->Release();
  }
  if (database != nullptr) database->Release();
  if (format != nullptr) format->Release();
  pumpUntilClosed();
  std::printf("read: %d\ndigest: %016llx\n", read, static_cast<unsigned long long>(digest));
  if (!rates.empty()) {
    const double first = rates.front();
    std::sort(rates.begin(), rates.end());
    std::fprintf(stderr, "records a second: %.0f\n", rates[rates.size() / 2]);
    if (passes > 1) std::fprintf(stderr, "first pass, records a second: %.0f\n", first);
  }
  if (!agree) {
    std::printf("read failed: a later pass read other texts\n");
    return 1;
  }
  if (status != norvane::kStatusOk) {
    std::printf("read failed: %d\n", static_cast<int>(status));
    return 1;
  }
  return 0;
}

// read-many's options after FILE N: --depth K and --passes P; false for
// anything else.
bool readManyOptions(int argc, char** argv, int* depth, int* passes) {
  for (int i = 4; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    if (std::strcmp(argv[i], "--depth") == 0)
      *depth = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--passes") == 0)
      *passes = std::max(1, std::atoi(argv[i + 1]));
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int depth = 8;
  int passes = 1;
  norvane::MessageLoop::attachCurrentThread();
  CoInitialize(nullptr);
  int code = 2;
  int verb = 1;
  if (argc >= 3 && std::strcmp(argv[1], "--server") == 0) {
    g_address = argv[2];
    verb = 3;
  }
  if (argc >= 3 && std::strcmp(argv[1], "open") == 0) {
    code = norvane::probe::RunOpenVerb(argc - 2, argv + 2);
  } else if (argc == verb + 1 && std::strcmp(argv[verb], "hello") == 0) {
    code = runHello();
  } else if (argc >= 4 && std::strcmp(argv[1], "add-profiles") == 0) {
    code = runAddProfiles(argv[2], argc - 3, argv + 3);
  } else if (argc == 3 && std::strcmp(argv[1], "open-fmt") == 0) {
    code = runOpenFormatFile(argv[2]);
  } else if (argc == 4 && std::strcmp(argv[1], "open-fmt") == 0 &&
             std::strcmp(argv[3], "--fields") == 0) {
    code = norvane::probe::RunOpenFormatFields(argv[2]);
    pumpUntilClosed();
  } else if (argc >= 3 && std::strcmp(argv[1], "open-layout") == 0) {
    code = norvane::probe::RunOpenLayout(argc - 2, argv + 2);
    pumpUntilClosed();
  } else if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "open-db") == 0) {
    code = runOpenDatabase(argv[2], argc == 4 ? argv[3] : nullptr);
  } else if (argc == 4 && std::strcmp(argv[1], "read-rec") == 0) {
    code = runReadRecord(argv[2], argv[3]);
  } else if (argc >= 4 && std::strcmp(argv[1], "read-many") == 0 &&
             readManyOptions(argc, argv, &depth, &passes)) {
    code = runReadMany(argv[2], std::atoi(argv[3]), depth, passes);
  } else if (argc >= 4 && std::strcmp(argv[1], "image") == 0) {
    code = norvane::probe::RunImage(argc - 2, argv + 2);
    pump([] { return norvane::LSERVER::firstLocal() == nullptr; });
  } else if (argc == 4 && std::strcmp(argv[1], "copy-picture") == 0) {
    code = norvane::probe::RunCopyPicture(argc - 2, argv + 2);
    pump([] { return norvane::LSERVER::firstLocal() == nullptr; });
  } else if (argc == 3 && std::strcmp(argv[1], "paste-png") == 0) {
    code = norvane::probe::RunPastePng(argc - 2, argv + 2);
  } else if (argc == 3 && std::strcmp(argv[1], "read-image") == 0) {
    code = norvane::probe::RunReadImage(argc - 2, argv + 2);
  } else if (argc == 4 && std::strcmp(argv[1], "make-picture") == 0) {
    code = norvane::probe::RunMakePicture(argc - 2, argv + 2);
  } else if (argc >= 4 && std::strcmp(argv[1], "select") == 0) {
    code = norvane::probe::RunSelectProbe(argc, argv);
  } else if (argc >= 2 && std::strcmp(argv[1], "next-term") == 0) {
    code = norvane::probe::RunNextTermVerb(argc - 1, argv + 1);
  } else if (argc >= 2 && std::strcmp(argv[1], "list-index") == 0) {
    code = norvane::probe::RunListIndexVerb(argc - 1, argv + 1);
  } else if (argc >= 2 && std::strcmp(argv[1], "save-record") == 0) {
    code = norvane::probe::RunSaveRecordVerb(argc - 1, argv + 1);
  } else if (argc >= 2 && std::strcmp(argv[1], "store-image") == 0) {
    code = norvane::probe::RunStoreImageVerb(argc - 1, argv + 1);
  } else {
    std::fprintf(
        stderr,
        "usage: client-probe [--server HOST:PORT] hello | open-fmt FILE [--fields] | open-db FILE "
        "[KEY] | read-rec FILE N | select FILE [--field NAME] TEXT [VERB TEXT]... | "
        "open FILE [--key TEXT] | open-layout FILE [NAME] [--record N] | image FILE NAME [--bmp "
        "OUT] | read-image FILE | make-picture OUT N | copy-picture FILE NAME | paste-png OUT | "
        "next-term FILE FIELD TEXT [--options N] | list-index FILE FIELD TEXT [--counts] [--out "
        "OUT [--utf8] [--no-prefix] [--underlines]] | save-record FILE N FIELD=TEXT | store-image "
        "FILE N FIELD IMAGEFILE | read-many FILE N [--depth K] [--passes P]\n");
  }
  CoUninitialize();
  return code;
}
