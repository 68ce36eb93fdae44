// client-probe open-layout FILE [NAME] [--record N]: opens the format file
// FILE and loads its layout NAME (the unnamed one when not given) through
// the client's format-file and format commands, as a record window does
// (a layout that does not exist is the empty default one), and prints:
//
//   layout "NAME": WIDTH x HEIGHT, K items[, empty]
//   item I: TAG field N cells L,T-R,B "LABEL"     one line per item
//
// With --record N the database FILE.fil is opened too and, after each
// item's line, the text its field or merge item shows for the N-th record
// (from 1) of the database's baseset:
//
//   record NUMBER                              the record's number
//   text I: "TEXT"                            separators as '|'

#include "tools/client-probe/OpenLayoutVerb.h"
#include "tools/client-probe/ProbeWaits.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/BitmapRequests.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Engine/storage/shared/BitmapWireForm.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"

namespace norvane::probe {
namespace {

constexpr int kTextLimit = 4096;

// Runs the command and pumps the loop until it is no longer pending (or
// the wait is given up, or the engine has gone: the command is cancelled).
HRESULT runToEnd(Command* command) {
  const std::uint64_t deadline = MonotonicMilliseconds() + kAnswerWaitMs;
  HRESULT status = command->run();
  while (status == COMMAND_PENDING) {
    if (MonotonicMilliseconds() >= deadline || AnyServerFailed()) {
      command->cancel();
      return command->status();
    }
    Msg msg;
    if (PeekMessage(&msg, 0, 0, 0, kPeekRemove))
      DispatchMessage(&msg);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    status = command->status();
  }
  return status;
}

void printItems(const formats::Format& layout, formats::TextGenerator* generator) {
  for (const auto& object : layout.itemObjects()) {
    const formats::LayoutItemData& item = object->item();
    const formats::ItemRectangle r = object->rectangle();
    const auto* field = dynamic_cast<const formats::FieldItem*>(object.get());
    std::printf("item %d: %c field %d cells %d,%d-%d,%d \"%s\"\n", object->index(),
                static_cast<char>(item.tag()), item.fieldWord(), r.left, r.top, r.right, r.bottom,
                field ? field->utf8Label().c_str() : "");
    if (!generator) continue;
    generator->selectField(item.fieldWord());
    // The field's own text: its label, printed above, leads it.
    TextSource* source = generator->fieldText();
    const int label = source != nullptr ? source->prefixLength() : 0;
    std::vector<char> text(kTextLimit);
    const int n = generator->readChars(text.data(), label, kTextLimit);
    // Word separators (characters 2 to 7) show as '|'.
    for (int i = 0; i < n; ++i)
      if (text[i] >= 2 && text[i] <= 7) text[i] = '|';
    std::printf("text %d: \"%s\"\n", object->index(), std::string(text.data(), n).c_str());
  }
}

// The record of the open database with all its fields arrived; null when
// it cannot be read.
RECHDR* readRecord(LFCB* database, std::int32_t number) {
  RECHDR* record = RECHDR::get(database, number);
  RRecord* copy = record ? record->record() : nullptr;
  Status status = copy ? WaitForConversation(copy, nullptr) : kStatusNoRecord;
  if (status == kStatusOk) status = copy->recordStatus();
  std::vector<std::uint16_t> fields;
  if (status == kStatusOk)
    for (const RRecord::FieldEntry& entry : copy->fieldEntries()) fields.push_back(entry.field);
  RRECREQUEST* requester = nullptr;
  if (status == kStatusOk) status = copy->newRequester(&requester, nullptr);
  if (status == kStatusOk)
    status = requester->wantFieldList(fields.data(), static_cast<std::int32_t>(fields.size()));
  if (status == kStatusOk) status = requester->requestMissing();
  if (status == kStatusOk && StatusState(requester->status()) != kStateDone)
    status = WaitForConversation(requester, nullptr);
  if (requester) requester->Release();
  if (status != kStatusOk) {
    std::printf("record failed: %d\n", static_cast<int>(status));
    RECHDR::release(record);
    return nullptr;
  }
  return record;
}

int keepNthRecord(void* user, const void* body, std::size_t length) {
  auto* wanted = static_cast<std::int64_t*>(user);
  RecordBitmap bitmap;
  if (ReadBitmapBody(&bitmap, static_cast<const std::uint8_t*>(body), length) != kStatusOk ||
      RecordBitmap::countUpTo(&bitmap, RecordBitmap::kNoRecord) < *wanted) {
    *wanted = -1;
    return 0;
  }
  // The smallest record number with `wanted` records up to it.
  std::uint32_t low = 0, high = 0x7FFFFFFFu;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (RecordBitmap::countUpTo(&bitmap, middle) < *wanted)
      low = middle + 1;
    else
      high = middle;
  }
  *wanted = low;
  return 0;
}

// The record number of the n-th record (from 1) of the database's
// baseset; -1 when there is none.
std::int64_t nthRecord(ROpenDataFile* database, std::int64_t n) {
  if (n < 1) return -1;
  std::int64_t found = n;
  auto* sink = new CallbackServerSink(keepNthRecord, &found);
  RBITMAP* baseset = nullptr;
  Status status = RBITMAP::requestBaseset(&baseset, sink, database);
  if (status == kStatusOk) status = WaitForConversation(baseset, nullptr);
  if (baseset) baseset->Release();
  sink->release();
  return status == kStatusOk ? found : -1;
}

// Opens FILE.fil beside the format file and links the two.
LFCB* openDatabase(const std::string& name, formats::FormatFile* file) {
  ROpenDataFile* conversation = nullptr;
  Status status =
      ROpenDataFile::open(&conversation, name.c_str(), 0, file->conversation()->convId(), nullptr,
                          DatabaseKey(), nullptr);
  if (status == kStatusOk) status = WaitForConversation(conversation, nullptr);
  if (status != kStatusOk) {
    std::printf("database failed: %d\n", static_cast<int>(status));
    if (conversation) conversation->Release();
    return nullptr;
  }
  auto* database = new LFCB();
  database->addRef();
  database->conversation = conversation;
  file->linkDatabase(database);
  return database;
}

}  // namespace

int RunOpenLayout(int argc, char** argv) {
  std::string name;
  const char* recordText = nullptr;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) {
      recordText = argv[++i];
    } else if (!named) {
      name = argv[i];
      named = true;
    } else {
      argc = 0;
    }
  }
  if (argc < 1) {
    std::fprintf(stderr, "usage: client-probe open-layout FILE [NAME] [--record N]\n");
    return 2;
  }
  MessageLoop::attachCurrentThread();
  std::string base = argv[0];
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".fil") == 0)
    base.resize(base.size() - 4);

  auto* fileCommand = new formats::FormatFileCommand();
  (void)fileCommand->setName(base.c_str());  // refuses only a null name
  fileCommand->optionWord = 1;
  HRESULT status = runToEnd(fileCommand);
  if (FAILED(status)) {
    std::printf("format file failed: 0x%08X\n", static_cast<unsigned>(status));
    fileCommand->Release();
    return 1;
  }
  formats::FormatFile* file = fileCommand->formatFile();
  auto* layoutCommand = new formats::FormatCommand();
  layoutCommand->formatFile = file;
  (void)layoutCommand->setName(name.c_str());  // takes any name
  layoutCommand->allowEmptyLayout(true);
  status = runToEnd(layoutCommand);
  int code = 0;
  if (FAILED(status)) {
    std::printf("layout failed: 0x%08X\n", static_cast<unsigned>(status));
    code = 1;
  } else {
    const formats::Format& layout = *layoutCommand->layout();
    const bool empty = formats::Format::findLoaded(file, layout.getName()) != &layout;
    std::printf("layout \"%s\": %u x %u, %zu items%s\n", name.c_str(),
                static_cast<unsigned>(layout.header().width),
                static_cast<unsigned>(layout.header().height), layout.itemObjects().size(),
                empty ? ", empty" : "");
    LFCB* database = recordText ? openDatabase(base + ".fil", file) : nullptr;
    const std::int64_t number =
        database ? nthRecord(database->conversation, std::atoi(recordText)) : -1;
    if (recordText) std::printf("record %lld\n", static_cast<long long>(number));
    RECHDR* record =
        number >= 0 ? readRecord(database, static_cast<std::int32_t>(number)) : nullptr;
    formats::TextGenerator* generator =
        record ? formats::TextGenerator::create(layoutCommand->layout(), record, false) : nullptr;
    if (recordText && !generator) code = 1;
    printItems(layout, generator);
    formats::TextGenerator::releaseUse(generator);
    RECHDR::release(record);
    LFCB::safeRelease(database);
  }
  layoutCommand->Release();
  fileCommand->Release();
  return code;
}

}  // namespace norvane::probe
