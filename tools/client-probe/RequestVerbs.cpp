/*
 * Checks a verb's arguments, opens the database and then works in a callback that gets the open's
 * result and the record window. The two index verbs build one command from the window's format and
 * database, run it on a modal loop and print what it yields. The two record verbs share a sequence
 * of edit lock, change and save, and differ only in the functions they pass for the change and for
 * the time after the save. Commands and records are counted objects, so each is released only
 * after its status, text or error has been read.
 */
#include "tools/client-probe/RequestVerbs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/requests/EditPermissionCommand.h"
#include "Client/Program/Source/frame/requests/ListIndexCommand.h"
#include "Client/Program/Source/frame/requests/NextIndexTermCommand.h"
#include "Client/Program/Source/frame/requests/RecordEdit.h"
#include "Client/Program/Source/frame/requests/SaveRecordCommand.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/RImageDest.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Platform/core/Utf16Text.h"
#include "tools/client-probe/ProbeOpen.h"

namespace norvane::probe {

namespace {

// Takes the length from the BSTR itself, so a null character inside the text does not cut it
// short; a null BSTR gives an empty string.
std::string Narrow(BSTR text) {
  return text != nullptr ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)))
                         : std::string();
}

// Runs the command to its end on this thread's loop: its final status.
HRESULT RunToEnd(Command* command) {
  // The loop gets the command before run() starts it, so the order also holds for a command that
  // ends inside run().
  ModalCommandLoop loop(command, nullptr, 0);
  (void)command->run();  // the loop reads the status at the end
  return loop.run();
}

// The command's own error text once it has ended, else the status's.
int Failed(const char* what, Command* command, HRESULT status) {
  BSTR text = nullptr;
  // The command's text is used only when it belongs to the status being reported. A step outside
  // the command's run, such as its creation, may fail with a status the command does not carry,
  // and the text then comes from the code alone.
  if (command != nullptr && command->status() == status) {
    (void)command->errorText(&text);
  } else {
    (void)ErrorTextFromHresult(status, &text);
  }
  std::printf("%s failed: 0x%08X %s\n", what, static_cast<unsigned>(status), Narrow(text).c_str());
  // Text from either source is owned here; SysFreeString accepts null, which is what remains when
  // neither gave a text.
  SysFreeString(text);
  return 1;
}

// Also reached when the open succeeded but gave no window; the code printed is then a success
// value.
int NotOpened(HRESULT opened) {
  std::printf("open failed: 0x%08X\n", static_cast<unsigned>(opened));
  return 1;
}

}  // namespace

int RunNextTermVerb(int argc, char** argv) {
  std::uint32_t options = 0;
  if (argc == 6 && std::strcmp(argv[4], "--options") == 0) {
    // Base 0 lets N be decimal, hexadecimal or octal: 16, 0x10 and 020 give the same options. Text
    // without leading digits gives 0.
    options = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 0));
  } else if (argc != 4) {
    std::fprintf(stderr, "usage: client-probe next-term FILE FIELD TEXT [--options N]\n");
    return 2;
  }
  const std::string field = argv[2];
  const std::u16string start = Utf8ToUtf16(argv[3]);
  return WithOpenedDatabase(argv[1], nullptr, [&](HRESULT opened, PerWindow* window) {
    if (FAILED(opened) || window == nullptr) return NotOpened(opened);
    NextIndexTermCommand* command = nullptr;
    const HRESULT made = NextIndexTermCommand::create(
        &command, window->getFormatFile(), window->getDatabase(), field.c_str(), options);
    // There is no command to ask for its error here, so null is passed and the text comes from the
    // status.
    if (FAILED(made)) return Failed("next term", nullptr, made);
    command->setStartText(start);
    const HRESULT status = RunToEnd(command);
    int code = 0;
    if (FAILED(status)) {
      code = Failed("next term", command, status);
    } else {
      BSTR term = nullptr;
      (void)command->getResult(&term);
      // A successful run without a term is an ordinary answer and keeps exit code 0.
      if (term == nullptr) {
        std::printf("no term\n");
      } else {
        std::printf("term: %s\n", Narrow(term).c_str());
      }
      SysFreeString(term);
    }
    // Released only now because Failed and getResult above still read from the command.
    command->Release();
    return code;
  });
}

int RunListIndexVerb(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: client-probe list-index FILE FIELD TEXT [--counts] [--out OUT [--utf8] "
                 "[--no-prefix] [--underlines]]\n");
    return 2;
  }
  std::uint32_t listOptions = 0;
  std::uint32_t outputOptions = 0;
  const char* out = nullptr;
  // Options may come in any order and may repeat. --out takes the argument after it, so as the
  // last word it fails the bounds test and is refused as unknown.
  for (int at = 4; at < argc; ++at) {
    if (std::strcmp(argv[at], "--counts") == 0) {
      listOptions |= kListIndexWithCounts;
    } else if (std::strcmp(argv[at], "--utf8") == 0) {
      outputOptions |= kListWriteUtf8;
    } else if (std::strcmp(argv[at], "--no-prefix") == 0) {
      outputOptions |= kListWriteUtf8NoPrefix;
    } else if (std::strcmp(argv[at], "--underlines") == 0) {
      outputOptions |= kListWriteTranslateUnderlines;
    } else if (std::strcmp(argv[at], "--out") == 0 && at + 1 < argc) {
      out = argv[++at];
    } else {
      std::fprintf(stderr, "client-probe list-index: unknown option %s\n", argv[at]);
      return 2;
    }
  }
  const std::string field = argv[2];
  const std::u16string text = Utf8ToUtf16(argv[3]);
  return WithOpenedDatabase(argv[1], nullptr, [&](HRESULT opened, PerWindow* window) {
    if (FAILED(opened) || window == nullptr) return NotOpened(opened);
    FormatFile* file = window->getFormatFile();
    SearchSpec spec;
    spec.conditions[0].field = kConditionAllFields;
    if (!field.empty()) {
      const std::uint16_t number =
          file != nullptr ? file->findFieldByName(field.c_str()) : kNoSuchField;
      // A missing format file was turned into kNoSuchField above, so it ends here as an unknown
      // field too.
      if (number == kNoSuchField || number == kEmptyFieldName) {
        std::printf("no field %s\n", field.c_str());
        return 1;
      }
      // Replaces the all-fields default set above, which stays in force when FIELD is empty.
      spec.conditions[0].field = static_cast<std::int16_t>(number);
    }
    // An empty text lists every term.
    const std::u16string words = text.empty() ? u"*" : text;
    if (SearchSpec::parseWordsText(window->getFormat(), words.c_str(), &spec, false, false) !=
        kParseOk) {
      std::printf("search text refused\n");
      return 1;
    }
    // The output options come first and the list options second. Both are plain 32-bit masks, so
    // swapping them would still compile.
    auto* command = new ListIndexCommand(outputOptions, listOptions);
    if (command == nullptr || !command->setSpec(spec))
      return Failed("list", nullptr, E_OUTOFMEMORY);
    command->setListKind(kListOneField);
    command->setFormat(window->getFormat());
    command->setDatabase(window->getDatabase());
    HRESULT status = S_OK;
    // The output file is opened before the run, so a path that cannot be opened ends the verb
    // without asking for a list.
    if (out != nullptr) status = command->openOutputFile(Utf8ToUtf16(out).c_str());
    if (SUCCEEDED(status)) status = RunToEnd(command);
    int code = 0;
    if (FAILED(status)) {
      code = Failed("list", command, status);
    } else if (out == nullptr) {
      // Without OUT the list is held by the command, so it has to be printed before the Release
      // below.
      std::printf("%s", Utf16ToUtf8(command->text()).c_str());
    } else {
      std::printf("written: %s\n", out);
    }
    command->Release();
    return code;
  });
}

namespace {

// Record number's field named field, under the record's edit lock, edited
// by edit (false: it printed why not), which may give a text for the field,
// and saved; afterSave then hears of the saved record.
using FieldEdit = std::function<bool(PerWindow*, selection::RECHDR*, std::uint16_t,
                                     std::optional<std::u16string>*)>;
using SavedRecord = std::function<void(selection::RECHDR*, std::uint16_t)>;
// The shared path of the record verbs. From the lock onwards code works as a gate: each step runs
// only while it is 0, and a failure falls through to the common release of the record at the end.
// Once the lock has been granted, every failing step calls endEdit before going on, so that the
// record does not stay in edit.
int EditAndSaveField(const char* fileName, std::int32_t number, const std::string& field,
                     const FieldEdit& edit, const SavedRecord& afterSave = nullptr) {
  return WithOpenedDatabase(fileName, nullptr, [&](HRESULT opened, PerWindow* window) {
    if (FAILED(opened) || window == nullptr) return NotOpened(opened);
    FormatFile* file = window->getFormatFile();
    const std::uint16_t fieldNumber =
        file != nullptr ? file->findFieldByName(field.c_str()) : kNoSuchField;
    if (fieldNumber == kNoSuchField || fieldNumber == kEmptyFieldName) {
      std::printf("no field %s\n", field.c_str());
      return 1;
    }
    selection::RECHDR* record = selection::RECHDR::get(window->getDatabase(), number);
    // The tests run in this order on purpose: the pointers first, then the wait for the record to
    // arrive, and only then the status the record itself came with.
    if (record == nullptr || record->recordCopy == nullptr ||
        WaitForConversation(record->recordCopy, nullptr) != kStatusOk ||
        record->recordCopy->recordStatus() != kStatusOk) {
      std::printf("no record %d\n", static_cast<int>(number));
      selection::RECHDR::release(record);
      return 1;
    }
    int code = 0;
    auto* permission = new EditPermissionCommand(record);
    const HRESULT granted = RunToEnd(permission);
    // With the lock refused there is no edit to end, so this failure only sets code, unlike the
    // later ones.
    if (FAILED(granted)) code = Failed("edit", permission, granted);
    permission->Release();
    std::optional<std::u16string> text;
    // edit runs only under the granted lock. It has already printed its reason when it returns
    // false, so nothing is printed here.
    if (code == 0 && !edit(window, record, fieldNumber, &text)) {
      selection::RECHDR::endEdit(record);
      code = 1;
    }
    // An edit that changed the record by other means leaves text empty; the save then follows
    // directly, without the field's text being set from here.
    if (code == 0 && text.has_value()) {
      const Status set = RecordEdit(record).setFieldText(fieldNumber, *text);
      if (set != kStatusOk) {
        std::printf("field not set: %d\n", static_cast<int>(set));
        selection::RECHDR::endEdit(record);
        code = 1;
      }
    }
    if (code == 0) {
      auto* save = new SaveRecordCommand(file, record, nullptr, SaveRecordCommand::kModeUpdate);
      const HRESULT saved = RunToEnd(save);
      if (FAILED(saved)) {
        code = Failed("save", save, saved);
        // Needed only on failure: after a successful save no endEdit is called here.
        selection::RECHDR::endEdit(record);
      } else {
        std::printf("saved: record %d\n", static_cast<int>(save->recordNumber()));
        // Called before the record is released below, so afterSave may still read the record and
        // its field objects.
        if (afterSave) afterSave(record, fieldNumber);
      }
      save->Release();
    }
    selection::RECHDR::release(record);
    return code;
  });
}

// Takes the pictures a file yields, in order.
class PictureList final : public PictureSink {
 public:
  // Releases the pictures that nobody took over; AppendFilePictures sets an entry to null once it
  // has handed it on.
  ~PictureList() {
    for (RIMAGE* picture : pictures) RIMAGE::releaseIfAny(picture);
  }
  // No reference is added: the sink takes over the one it is given, and the destructor or the
  // field's list gives it up later.
  void takePicture(RIMAGE* picture) override { pictures.push_back(picture); }
  std::vector<RIMAGE*> pictures;
};

// Appends each picture of the file to the field's working list; the save
// stores them and names them in the field.
bool AppendFilePictures(const char* imageFile, selection::RECHDR* record, std::uint16_t field) {
  PictureList read;
  const HRESULT result = ReadImageFile(imageFile, &read);
  // A file that reads without error but yields no picture is also a failure here; the code printed
  // is then a success value.
  if (FAILED(result) || read.pictures.empty()) {
    std::printf("read failed: 0x%08X\n", static_cast<unsigned>(result));
    return false;
  }
  // The field's references are read from its text, asked for first.
  RRecord* copy = record->record();
  RRECREQUEST* requester = nullptr;
  // asked carries the first status that is not OK through the steps below, each of which runs only
  // after the one before it succeeded.
  Status asked = copy->newRequester(&requester, nullptr);
  // The address of the single field number serves as a list of length 1, so only this field's text
  // is asked for.
  if (asked == kStatusOk) asked = requester->wantFieldList(&field, 1);
  if (asked == kStatusOk) asked = requester->requestMissing();
  // The wait is skipped when the request is already done.
  if (asked == kStatusOk && StatusState(requester->status()) != kStateDone) {
    asked = WaitForConversation(requester, nullptr);
  }
  if (requester != nullptr) requester->Release();
  fieldobjects::FieldObjectList* list =
      asked == kStatusOk ? fieldobjects::GetFieldObjectsForEdit(record, field) : nullptr;
  // Null either because the text could not be fetched or because no list was given for editing; in
  // the second case the status printed is kStatusOk's value.
  if (list == nullptr) {
    std::printf("field text failed: %d\n", static_cast<int>(asked));
    return false;
  }
  // The loop variable is a reference to the pointer, so that setting it to null changes the vector
  // the destructor walks.
  for (RIMAGE*& picture : read.pictures) {
    // The first refused picture stops the loop. It and those after it are still in read, whose
    // destructor releases them, and the false result makes the caller end the edit unsaved.
    if (!fieldobjects::AppendFieldPicture(list, picture)) {
      std::printf("append failed\n");
      return false;
    }
    picture = nullptr;  // the list holds it now
  }
  return true;
}

// The pictures of the saved field as the engine named them, the new ones
// with the tiles their store sent.
void PrintFieldPictures(selection::RECHDR* record, std::uint16_t field) {
  const std::int32_t count = fieldobjects::CountFieldObjects(record, field);
  int shown = 0;
  for (std::int32_t n = 0; n < count; ++n) {
    const RIMAGE* picture = fieldobjects::GetFieldImage(record, field, n);
    // Objects that are not new pictures are passed over without a number. With an older picture at
    // n = 0 and new ones at 1 and 2, the lines printed say picture 1 and picture 2.
    if (picture == nullptr || picture->kind() != kImageNew) continue;
    std::printf("picture %d: %s, %d x %d, flags 0x%X, %d tiles sent\n", ++shown, picture->name(),
                picture->width(), picture->height(), static_cast<unsigned>(picture->formatFlags()),
                picture->dest()->tilesSent());
  }
}

}  // namespace

int RunSaveRecordVerb(int argc, char** argv) {
  // The first equals sign divides the argument, so TEXT may hold more of them: A=B=C sets field A
  // to B=C.
  const char* assignment = argc == 4 ? std::strchr(argv[3], '=') : nullptr;
  if (assignment == nullptr) {
    std::fprintf(stderr, "usage: client-probe save-record FILE N FIELD=TEXT\n");
    return 2;
  }
  const std::string field(argv[3], static_cast<std::size_t>(assignment - argv[3]));
  const std::u16string given = Utf8ToUtf16(assignment + 1);
  return EditAndSaveField(
      argv[1], std::atoi(argv[2]), field,
      [&](PerWindow*, selection::RECHDR*, std::uint16_t, std::optional<std::u16string>* text) {
        *text = given;
        // Nothing after the equals sign still gives the optional a value, so the field is set to
        // an empty text and not left as it was.
        return true;
      });
}

int RunStoreImageVerb(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: client-probe store-image FILE N FIELD IMAGEFILE\n");
    return 2;
  }
  const char* imageFile = argv[4];
  // This edit leaves the optional text alone because the pictures go into the field's object list,
  // and the save writes them from there.
  return EditAndSaveField(
      argv[1], std::atoi(argv[2]), argv[3],
      [&](PerWindow*, selection::RECHDR* record, std::uint16_t field,
          std::optional<std::u16string>*) { return AppendFilePictures(imageFile, record, field); },
      PrintFieldPictures);
}

}  // namespace norvane::probe
