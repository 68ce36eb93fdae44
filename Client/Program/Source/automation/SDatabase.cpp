/*
 * Serves an open database to automation programs: its name, windows, record lists, tags, profile,
 * imports and index listings. The objects form one chain, and a request for a database and format
 * file pair already in it gets the existing object. Strong outside connections are counted; the
 * first enters the object in the running object table under the database's name, and the last
 * takes it out. Work that finishes later is built as a command, tied to a waiter or an event, and
 * the caller gets the waiter back. Imports first settle which column goes to which field and then
 * share one routine that sets up and runs the command.
 */
#include "Client/Program/Source/automation/SDatabase.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SFieldDefinitions.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/automation/SelectionRequest.h"
#include "Client/Program/Source/automation/UnservedMembers.h"
#include "Client/Program/Source/automation/Waiters.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/ProfileCommand.h"
#include "Client/Program/Source/frame/requests/NextIndexTermCommand.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/transfer/DelimitedColumns.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/SourceRecordFetch.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/com/Moniker.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/core/Ref.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::automation {
namespace {

ClassTypeInfo gDatabaseType{IID_Database};
// Head of the chain, newest object first. The links hold no references; each object takes itself
// out when it is destroyed.
SDatabase* gFirstDatabase = nullptr;
// While this is null, get_WindowsX answers E_NOTIMPL.
DatabaseWindowsMaker gWindowsMaker = nullptr;

constexpr std::uint32_t kDatabaseTrace = 20;
// To the frame, which passes it to the record windows: tag marks changed
// (the open database, the record or 0 for all).
constexpr std::uint32_t kFrameTagsChanged = 1035;
// CustomSequence's text that applies the sequence again as it is.
constexpr char16_t kReapplySequence[] = u"=";

// The length is passed explicitly, so a null character inside the text does not cut it short. A
// null result counts as lack of memory just for non-empty text, since a null BSTR also stands for
// the empty string.
HRESULT TextResult(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out == nullptr && !text.empty() ? E_OUTOFMEMORY : S_OK;
}

// A null text becomes an empty string and not an error.
HRESULT AnsiResult(const char* text, BSTR* out) {
  return TextResult(AnsiToUtf16Text(text != nullptr ? text : ""), out);
}

// Takes the length stored with the BSTR, so embedded null characters survive; a null BSTR reads as
// empty text.
std::u16string TextOf(BSTR text) {
  return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// ReadFromFile's options: the file's form (bits 0-3), the character set
// (bits 12-15) and the comma-separated reading.
constexpr std::int32_t kReadFormBits = 0xF;
constexpr std::int32_t kReadCharsetBits = 0xF000;
// Dividing the masked bits by this step gives the character set's number: 0x2000 gives 2, the last
// one accepted, and 0x3000 gives 3, which is refused.
constexpr std::int32_t kReadCharsetStep = 0x1000;
constexpr std::int32_t kReadCharsetLast = 2;
// This flag and the next lie outside the two masks, so the parts combine freely: 0x1030 is
// character set 1 with both flags set and form bits 0.
constexpr std::int32_t kReadFieldHeadings = 0x10;
constexpr std::int32_t kReadRecordPerLine = 0x20;

// Splits at every comma and keeps empty pieces: "A,,B" gives "A", "" and "B", and an empty text
// gives one empty item. Blanks are not trimmed, so they stay part of the names.
std::vector<std::string> CommaItems(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// Empty text is no number, and neither is one with a sign or a blank, so "-1" is treated as a
// name.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One item of a file's field list: the 0-based column it picks (after the
// previous item's when it names no column), given its target field; -1
// when refused.
int FileItemColumn(FieldMapping* mapping, const std::string& source, const std::string& target,
                   bool named, int previous) {
  // Digits are a column counted from 1: "3" gives 2, while "0" gives -1 and is refused. Because
  // this comes first, a heading made of digits alone cannot be picked by its name.
  if (named && AllDigits(source)) {
    // Five digits at most keep stoi within range; a longer number would make it throw.
    if (source.size() > 5) return -1;
    return std::stoi(source) - 1;
  }
  // Any other source must be one of the file's headings, so without a heading line it is refused.
  if (named) {
    const MappingEntry* entry = mapping->headings() ? mapping->findByHeading(source) : nullptr;
    return entry != nullptr ? entry->column : -1;
  }
  // A bare name picks the column whose heading equals the target field's name.
  if (mapping->headings()) {
    const MappingEntry* entry = mapping->findByHeading(target);
    return entry != nullptr ? entry->column : -1;
  }
  // With neither a source nor headings the columns are taken in turn; previous starts at -1, so
  // the first item gets column 0.
  return previous + 1;
}

// Maps the comma-separated file's columns by the field list: 0,
// kHresultNoFieldMatched when nothing can be mapped, else E_INVALIDARG.
HRESULT MapFileColumns(FormatFile* formatFile, FieldMapping* mapping, const std::string& fields) {
  // With no field list the headings are the sole link between columns and fields, so a file
  // without them cannot be mapped.
  if (fields.empty()) {
    if (!mapping->headings()) return E_INVALIDARG;
    bool any = false;
    for (int i = 0; i < mapping->count(); ++i) {
      MappingEntry* entry = mapping->entry(i);
      const std::uint16_t field = formatFile->findField(entry->heading.c_str());
      // Headings that match no field are passed over, and one match is enough for success.
      if (entry->heading.empty() || field == kNoSuchField) continue;
      entry->field = static_cast<std::int16_t>(field);
      any = true;
    }
    return any ? S_OK : kHresultNoFieldMatched;
  }
  // Example without headings: "Title,Author=5,Year" maps Title to column 0, Author to column 4 and
  // Year to column 5, since counting goes on from the column last picked. The three entries are
  // moved to positions 0, 1 and 2.
  int previous = -1;
  int position = 0;
  for (const std::string& item : CommaItems(fields)) {
    const std::size_t equals = item.find('=');
    const bool named = equals != std::string::npos;
    const std::string target = named ? item.substr(0, equals) : item;
    const std::string source = named ? item.substr(equals + 1) : std::string();
    const std::uint16_t field =
        target.empty() ? kNoSuchField : formatFile->findField(target.c_str());
    // One empty or unknown target name refuses the whole list, unlike the matching by headings
    // above. Entries may be changed by then; the caller drops the mapping.
    if (field == kNoSuchField) return E_INVALIDARG;
    const int column = FileItemColumn(mapping, source, target, named, previous);
    // Looked up by column number and not by position, because moveEntry changes the positions as
    // the list is worked through.
    MappingEntry* entry = column >= 0 ? mapping->findByColumn(column) : nullptr;
    if (entry == nullptr) return E_INVALIDARG;
    entry->field = static_cast<std::int16_t>(field);
    mapping->moveEntry(entry, position++);
    previous = column;
  }
  return S_OK;
}

// The mapping of a comma-separated file read with the options; its column
// count from FieldsPerLine, the file's first line or the field list.
HRESULT DelimitedFileMapping(FormatFile* formatFile, const std::string& path, int characterSet,
                             std::int32_t options, const std::string& fields,
                             std::int32_t fieldsPerLine, const std::string& details,
                             FieldMapping** out) {
  *out = nullptr;
  // Needed just to read the file's layout; it is released at the end whether or not a mapping came
  // of it.
  auto* columns = new DelimitedColumns();
  HRESULT hr = columns->open(path.c_str(), characterSet);
  const bool headings = (options & kReadFieldHeadings) != 0;
  const bool perLine = (options & kReadRecordPerLine) != 0;
  if (hr == S_OK) {
    // The separators and flags are set before the column count and headings are asked for, because
    // they decide how the first line is read.
    if (!details.empty()) columns->setSeparators(details);
    columns->setHeadingFlag(headings);
    columns->setOneLinePerRecord(perLine);
    // Stays -1 when no source for the count applies, and is then refused below.
    int count = -1;
    if (fieldsPerLine != 0) {
      count = fieldsPerLine;
    } else if (headings) {
      count = columns->columnCount();
    } else if (perLine) {
      // The number of items is one more than the commas: "A,B,C" has two commas and gives 3. An
      // empty list gives 0, which is refused.
      count =
          fields.empty() ? 0 : static_cast<int>(std::count(fields.begin(), fields.end(), ',')) + 1;
    }
    // Also refuses a negative FieldsPerLine, since just 0 means that it was not given.
    if (count <= 0) hr = E_INVALIDARG;
    auto* mapping = hr == S_OK ? new FieldMapping(formatFile) : nullptr;
    if (mapping != nullptr) {
      mapping->setHeadings(headings);
      mapping->setOneLinePerRecord(perLine);
      mapping->setFieldsPerRecord(count);
      mapping->setSeparators(details.empty() ? std::string(",") : details);
      if (mapping->resize(count) == 0) hr = E_OUTOFMEMORY;
      for (int i = 0; hr == S_OK && i < mapping->count(); ++i) {
        // At first each entry stands for the column at its own index; the fields are filled in by
        // MapFileColumns.
        mapping->entry(i)->column = static_cast<std::int16_t>(i);
        if (headings) mapping->entry(i)->heading = columns->heading(i);
      }
      if (hr == S_OK) hr = MapFileColumns(formatFile, mapping, fields);
      // On success the caller gets the mapping and has to release it; on failure it is released
      // here and out stays null.
      if (hr == S_OK) {
        *out = mapping;
      } else {
        mapping->release();
      }
    }
  }
  columns->release();
  return hr;
}

// Three bits are looked at (0x80, 0x10 and 0x08), and just 0x80 may be set among them: attributes
// 0x81 pass, 0x88 and 0x90 do not.
constexpr std::uint16_t kDefinedFieldMask = 0x98;
constexpr std::uint16_t kDefinedField = 0x80;

// The defined field of that name (case not significant); -1 when none.
int DefinedField(FormatFile* formatFile, const std::string& name) {
  if (name.empty()) return -1;
  const std::uint16_t field = formatFile->findField(name.c_str());
  // A number at or beyond the field count is refused too, before its attributes are asked for.
  if (field == kNoSuchField || field >= formatFile->getFieldCount()) return -1;
  return (formatFile->fieldAttributes(field) & kDefinedFieldMask) == kDefinedField ? field : -1;
}

// The mapping of another database's fields (the columns: their positions
// in the source's field order) into the target's by the field list
// ("Target=Source" or a name for both sides; empty: every source field
// whose name the target has too): kHresultSomeFieldsUnmatched for a name
// that is no defined field of its side, kHresultNoFieldMatched when
// nothing is mapped.
HRESULT DatabaseFieldMapping(FormatFile* target, FormatFile* source, const std::string& fields,
                             FieldMapping** out) {
  *out = nullptr;
  // A column here is an index into this order: with fields 3, 7 and 9 in it, field 7 is column 1.
  const std::vector<std::uint16_t> order = SourceFieldOrder(source);
  std::vector<MappingEntry> entries;
  if (fields.empty()) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      const char* name = source->getFieldName(order[i]);
      const int field = name != nullptr ? DefinedField(target, name) : -1;
      // The second test looks the name up again on the source's side: a field is skipped when it
      // is no defined field there, or when its name leads to another field, as with duplicate
      // names.
      if (field < 0 || DefinedField(source, name) != order[i]) continue;
      entries.push_back({static_cast<std::int16_t>(i), static_cast<std::int16_t>(field), name});
    }
  } else {
    for (const std::string& item : CommaItems(fields)) {
      const std::size_t equals = item.find('=');
      // Without an equals sign the position is npos and substr takes the whole item, so the one
      // name serves both sides.
      const std::string targetName = item.substr(0, equals);
      const std::string sourceName = equals != std::string::npos ? item.substr(equals + 1) : item;
      const int field = DefinedField(target, targetName);
      const int from = DefinedField(source, sourceName);
      const auto at = std::find(order.begin(), order.end(), from);
      // One unmatched name refuses the whole list. This happens before the mapping exists, so
      // there is nothing to release.
      if (field < 0 || from < 0 || at == order.end()) return kHresultSomeFieldsUnmatched;
      entries.push_back({static_cast<std::int16_t>(at - order.begin()),
                         static_cast<std::int16_t>(field), sourceName});
    }
  }
  // Can be reached just with an empty field list, since a given list yields at least one item, and
  // each item either adds an entry or returns above.
  if (entries.empty()) return kHresultNoFieldMatched;
  auto* mapping = new FieldMapping(target);
  if (mapping == nullptr || mapping->resize(static_cast<int>(entries.size())) == 0) {
    if (mapping != nullptr) mapping->release();
    return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    *mapping->entry(static_cast<int>(i)) = entries[i];
  *out = mapping;
  return S_OK;
}

// An import into the database: the command made for the macro context,
// its source set by configure, the mapping (when there is one) and the
// target window given, run with a waiter on the event of evid.
HRESULT RunImport(FormatFile* formatFile, selection::LFCB* database, std::int32_t macrocontext,
                  FieldMapping* mapping, std::int32_t hWnd, std::int32_t evid,
                  const std::function<HRESULT(ImportCommand*)>& configure,
                  INorvaneWaitForSTA** out) {
  // The event is looked up first, so a refused evid costs no command. Each later step runs if the
  // ones before it gave S_OK, and configure sets the source before the mapping and the window are
  // applied.
  std::shared_ptr<platform::Event> event;
  HRESULT hr = EventOfId(evid, &event);
  // The macro context is a number carried in a pointer-sized argument; it is not an address.
  ImportCommand* command =
      hr == S_OK
          ? ImportCommand::create(formatFile, database,
                                  reinterpret_cast<void*>(static_cast<std::intptr_t>(macrocontext)))
          : nullptr;
  if (hr == S_OK && command == nullptr) hr = E_OUTOFMEMORY;
  if (hr == S_OK) hr = configure(command);
  if (hr == S_OK && mapping != nullptr) hr = command->setFieldMapping(mapping);
  if (hr == S_OK && hWnd != 0) {
    // The number goes through the unsigned type first, so a handle with its top bit set is not
    // sign-extended on the way to WindowHandle.
    hr = command->setTargetWindow(
        RecordWindows().getPerWindow(static_cast<WindowHandle>(static_cast<std::uint32_t>(hWnd))));
  }
  // A command that was made is released here on failure. The mapping is left alone on every path;
  // releasing it stays with the caller.
  if (FAILED(hr)) {
    if (command != nullptr) command->Release();
    return hr;
  }
  return RunWithEventWaiter(command, std::move(event), out);
}

}  // namespace

void SetDatabaseWindowsMaker(DatabaseWindowsMaker maker) { gWindowsMaker = maker; }

// Holds a reference to both the database and the format file for its whole life, and puts itself
// at the head of the chain, so at(0) is the object made last.
SDatabase::SDatabase(LFCB* database, FormatFile* formatFile)
    : CountedFrameDispatch(&gDatabaseType), database_(database), formatFile_(formatFile) {
  database_->addRef();
  formatFile_->addRef();
  openDataFile = database_;
  next_ = gFirstDatabase;
  gFirstDatabase = this;
}

// Leaves the running object table and the chain before giving up the two references, so no look-up
// can find an object whose database is already released.
SDatabase::~SDatabase() {
  leaveTable();
  // Walks the links themselves and not the objects, so removing the head needs no case of its own.
  for (SDatabase** link = &gFirstDatabase; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  openDataFile = nullptr;
  formatFile_->release();
  database_->release();
}

// Both parts of the pair must match; the same database with another format file gets its own
// object. A found object gets a reference added for the caller. The result is null for a null
// argument or when memory runs out.
SDatabase* SDatabase::findOrCreate(LFCB* database, FormatFile* formatFile) {
  if (database == nullptr || formatFile == nullptr) return nullptr;
  for (SDatabase* d = gFirstDatabase; d != nullptr; d = d->next_) {
    if (d->database_ == database && d->formatFile_ == formatFile) {
      d->AddRef();
      return d;
    }
  }
  auto* made = new (std::nothrow) SDatabase(database, formatFile);
  if (made != nullptr) {
    TraceLog(kDatabaseTrace, 0, "new SDatabase(\"%s\")=%X", LFCB::getName(database),
             TraceAddress(made));
  }
  return made;
}

// Ignores case and returns the first match from the head, so the newest object wins when names are
// equal. Unlike findOrCreate it adds no reference.
SDatabase* SDatabase::findByName(const char* name) {
  if (name == nullptr) return nullptr;
  for (SDatabase* d = gFirstDatabase; d != nullptr; d = d->next_) {
    if (strcasecmp(LFCB::getName(d->database_), name) == 0) return d;
  }
  return nullptr;
}

// Counts from the newest object, 0 being the head, and gives null for a negative n or one past the
// end. A position is no lasting name: each new object shifts the others by one.
SDatabase* SDatabase::at(std::int32_t n) {
  if (n < 0) return nullptr;
  SDatabase* d = gFirstDatabase;
  for (; d != nullptr && n > 0; --n) d = d->next_;
  return d;
}

SDatabase* SDatabase::first() { return gFirstDatabase; }

// Compares addresses along the chain without calling through the given pointer, so an interface
// that belongs to none of these objects simply gives null. No reference is added.
SDatabase* SDatabase::fromInterface(Database* database) {
  for (SDatabase* d = gFirstDatabase; d != nullptr; d = d->next_) {
    if (static_cast<Database*>(d) == database) return d;
  }
  return nullptr;
}

// A database without a conversation counts as read-only, which also spares callers a null check.
bool SDatabase::readOnly() const {
  return database_->conversation == nullptr ||
         (database_->conversation->flags() & ROpenDataFile::kReadOnly) != 0;
}

std::uint32_t SDatabase::rights() const { return formatFile_->getRights(); }

// The new file is referenced before the old one is released. The change also alters the pair by
// which findOrCreate finds this object.
void SDatabase::setFormatFile(FormatFile* file) {
  if (file == nullptr || file == formatFile_) return;
  file->addRef();
  formatFile_->release();
  formatFile_ = file;
}

// ---- connections and the running object table.

void SDatabase::enterInTable() {
  // The entry is an extra: when the table or the moniker cannot be had, the object stays
  // unregistered and the caller is not told.
  IRunningObjectTable* table = SApplication::instance().runningObjects();
  if (table == nullptr || openDataFile == nullptr) return;
  const std::u16string name = AnsiToUtf16Text(LFCB::getName(database_));
  Ref<IMoniker> moniker;
  if (FAILED(CreateFileMoniker(name.c_str(), moniker.put()))) return;
  // Asked, not kept: whether the name is taken shows in Register's result.
  Ref<IUnknown> there;
  (void)table->GetObject(moniker.get(), there.put());
  DWORD cookie = 0;
  // Register also succeeds when the name is already taken, with a different success code, and such
  // an entry needs revoking just the same. The keep-alive flag makes the table hold a strong
  // reference, so the object lives at least until leaveTable.
  registeredRunning = SUCCEEDED(
      table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, identity(), moniker.get(), &cookie));
  runningCookie = registeredRunning ? cookie : 0;
}

// Does nothing when not registered, so the destructor can call it after releaseConnection already
// did. Revoking drops the table's reference, which may be the last one; callers that go on using
// the object must hold their own.
void SDatabase::leaveTable() {
  if (!registeredRunning) return;
  if (IRunningObjectTable* table = SApplication::instance().runningObjects()) {
    table->Revoke(runningCookie);
  }
  registeredRunning = false;
  runningCookie = 0;
}

// Each connection owns a reference. The count can be 0 with the entry still in the table, after a
// release that was not to close; the second test then keeps the object from being entered twice.
std::int32_t SDatabase::addConnection() {
  AddRef();
  if (connections == 0 && !registeredRunning) enterInTable();
  return ++connections;
}

std::int32_t SDatabase::releaseConnection() {
  // Guards the object while leaveTable drops the table's reference. The remaining count is copied
  // to a local because the object may be gone after the second Release.
  AddRef();
  const std::int32_t left = --connections;
  if (left == 0) leaveTable();
  // The connection's reference and the one taken here; either may be the
  // last.
  Release();
  Release();
  return left;
}

DWORD SDatabase::Connections::AddConnection(DWORD kind, DWORD) {
  // Other kinds of connection are neither counted nor traced, and the answer for them is 0.
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  const auto count = static_cast<unsigned long>(object()->addConnection());
  TraceLog(kDatabaseTrace, 0, "SDatabase::AddConnection counted up to %lu", count);
  return static_cast<DWORD>(count);
}

DWORD SDatabase::Connections::ReleaseConnection(DWORD kind, DWORD, bool lastReleaseCloses) {
  if ((kind & EXTCONN_STRONG) == 0) return 0;
  SDatabase* database = object();
  // The object must outlive the count's restoring below.
  database->AddRef();
  // Without the last-release close the registration stays: the count does
  // not reach 0 inside the release.
  if (!lastReleaseCloses) ++database->connections;
  const auto count = static_cast<unsigned long>(database->releaseConnection());
  if (!lastReleaseCloses) --database->connections;
  TraceLog(kDatabaseTrace, 0, "SDatabase::ReleaseConnection counted down to %lu %s", count,
           lastReleaseCloses ? "(may close)" : "");
  database->Release();
  return static_cast<DWORD>(count);
}

// ---- the Database interface.

HRESULT SDatabase::get_Application(_Application** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return SApplication::instance().QueryInterface(IID__Application, reinterpret_cast<void**>(pVal));
}

HRESULT SDatabase::get_FullName(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return AnsiResult(LFCB::getName(database_), pVal);
}

HRESULT SDatabase::get_Windows(Windows** pVal) { return get_WindowsX(0, pVal); }

HRESULT SDatabase::get_WindowsX(std::int32_t macrocontext, Windows** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (gWindowsMaker == nullptr) return E_NOTIMPL;
  const HRESULT hr = gWindowsMaker(database_, macrocontext, pVal);
  // A maker that reports success but gives no object is turned into a failure, so a caller who
  // sees success can use the pointer.
  return *pVal == nullptr && SUCCEEDED(hr) ? E_OUTOFMEMORY : hr;
}

HRESULT SDatabase::get_FieldDefinitions(FieldDefinitions** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = formatFile_ != nullptr ? SFieldDefinitions::create(formatFile_, nullptr) : nullptr;
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SDatabase::get_CustomSequence(BSTR* pVal) { return FaceOnly(pVal); }

HRESULT SDatabase::put_CustomSequence(BSTR) { return E_UNEXPECTED; }

HRESULT SDatabase::get_CustomSequenceStale(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  if (database_->conversation == nullptr) return E_FAIL;
  *pVal = (database_->conversation->flags() & ROpenDataFile::kCustomSequenceFresh) != 0
              ? VARIANT_TRUE
              : VARIANT_FALSE;
  return S_OK;
}

HRESULT SDatabase::CustomSequenceRefresh() { return E_UNEXPECTED; }

HRESULT SDatabase::get_OrderSpecObject(std::int32_t evid, INorvaneWaitForSTA** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  OrderSpecWaiter* waiter = nullptr;
  const HRESULT hr = OrderSpecWaiter::start(formatFile_, evid, &waiter);
  if (FAILED(hr)) return hr;
  *pVal = waiter;
  return hr;
}

HRESULT SDatabase::get_SetCustomSequence(std::int32_t evid, BSTR newSequence,
                                         INorvaneWaitForSTA** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Refusals come before anything is made and need no clean-up; the returns after this point
  // release what exists by then.
  if (IsModalUiActive() != 0) return kHresultDialogOpen;
  if ((rights() & kRightCustomSequence) == 0) return kHresultProfileForbidsThis;
  HRESULT failure = S_OK;
  // On a null waiter the reason is in failure, which is why it is passed by address and returned
  // as the result.
  CallbackContext* waiter = MakeCallbackWaiter(evid, nullptr, nullptr, face(), &failure);
  if (waiter == nullptr) return failure;
  auto* command = new selection::CustomSequenceCommand(formatFile_, database_);
  if (command == nullptr) {
    waiter->Release();
    return E_OUTOFMEMORY;
  }
  // "=" applies the sequence the database has again, parsing nothing.
  if (TextOf(newSequence) != kReapplySequence) {
    const std::u16string text = TextOf(newSequence);
    // The text is parsed here, so a faulty sequence is reported to the caller at once and no
    // waiter is handed out.
    if (HRESULT hr = command->setFieldsText(text.c_str()); FAILED(hr)) {
      command->Release();
      waiter->Release();
      return hr;
    }
  }
  return RunWithWaiter(waiter, command, pVal);
}

HRESULT SDatabase::NoRecords(Records** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = SRecords::create(this, nullptr, SRecords::kOwnBitmap);
  return *pRet != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SDatabase::get_AllRecords(Records** pVal) { return FaceOnly(pVal); }

HRESULT SDatabase::get_TaggedRecords(std::int32_t which, Records** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Programs count the two tag colours from 1, the calls below from 0, hence the which - 1.
  if (which != 1 && which != 2) return E_INVALIDARG;
  selection::Scan* set = selection::Scan::create();
  if (set == nullptr) return E_OUTOFMEMORY;
  // The colour's tag tree is made now, so that the list follows the tags
  // set after it was handed out.
  if (database_ != nullptr && database_->conversation != nullptr) {
    (void)database_->conversation->tagCursor(selection::ClientLocalDataFile(), which - 1);
  }
  (void)selection::Scan::attachTags(set, database_, which - 1);
  *pVal = SRecords::create(this, set, SRecords::kTagList, which);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SDatabase::getBaseset(Records** pRet) { return NotBuiltYet(pRet); }

HRESULT SDatabase::ClearKept(BSTR Name, std::int32_t options) {
  // Any value other than kKeepShared means the private list, and the profile right is asked for
  // just the shared one.
  const bool shared = options == kKeepShared;
  if (shared && (rights() & kRightSharedKeptLists) == 0) return kHresultProfileForbidsThis;
  // Without the client's own file a private list would be the server's,
  // shared with everyone: refused instead.
  LLFCB* privateFile = shared ? nullptr : selection::ClientLocalDataFile();
  if (!shared && privateFile == nullptr) return E_FAIL;
  auto* rules = const_cast<TermRules*>(formatFile_->termRules());
  const std::u16string name = TextOf(Name);
  const Status cleared =
      selection::KeepTerm(database_, privateFile, rules, nullptr, name.data(), name.size(), false);
  // A list that was never kept is cleared already.
  return cleared == kStatusOk || cleared == kStatusNothingToDo ? S_OK : E_FAIL;
}

HRESULT SDatabase::ClearTagged(std::int32_t which) {
  if (which != 1 && which != 2) return E_INVALIDARG;
  // Without a conversation there is nothing to clear, and the call still succeeds and tells the
  // frame.
  if (database_->conversation != nullptr) (void)database_->conversation->clearTags(which - 1);
  if (TheFrame().frameWindow != 0) {
    // Sent and not posted, so the frame has handled the change before the program's call returns.
    // The last argument 0 stands for all records.
    SendMessage(TheFrame().frameWindow, kFrameTagsChanged, reinterpret_cast<WParam>(database_), 0);
  }
  return S_OK;
}

HRESULT SDatabase::NewRecord(Record** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  // The right is checked before the read-only state, so a caller who lacks both hears about the
  // profile.
  if ((rights() & kRightAddRecords) == 0) return kHresultProfileForbidsThis;
  if (readOnly()) return kHresultReadOnlyDatabase;
  selection::RECHDR* header = selection::RECHDR::get(database_, selection::RECHDR::kNewRecord);
  if (header == nullptr) return E_OUTOFMEMORY;
  SRecord* record = SRecord::create(this, header);
  if (record == nullptr) return E_OUTOFMEMORY;
  // The edit is started before the record is handed out, so the program gets a record it can fill
  // in.
  record->startNewEdit();
  *pRet = record;
  return S_OK;
}

HRESULT SDatabase::get_ShortUserName(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  RFORMATFILE* conversation = formatFile_->conversation();
  // Without a conversation the user name is empty and the call still succeeds; the other name and
  // the profile below follow the same rule.
  return AnsiResult(conversation != nullptr ? conversation->shortUserName() : "", pVal);
}

HRESULT SDatabase::get_LongUserName(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  RFORMATFILE* conversation = formatFile_->conversation();
  return AnsiResult(conversation != nullptr ? conversation->longUserName() : "", pVal);
}

HRESULT SDatabase::get_Profile(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  RFORMATFILE* conversation = formatFile_->conversation();
  return AnsiResult(conversation != nullptr ? conversation->currentProfileName() : "", pVal);
}

HRESULT SDatabase::SetProfile(BSTR, BSTR) { return E_UNEXPECTED; }

HRESULT SDatabase::get_RealSetProfile(std::int32_t evid, BSTR Name, BSTR password,
                                      INorvaneWaitForSTA** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // A record being edited in this database blocks the change of profile; the check precedes the
  // waiter, so there is nothing to undo.
  if (selection::RECHDR::anyBeingEdited(database_)) return kHresultRecordEditedInDatabase;
  HRESULT failure = S_OK;
  // The waiter has to exist before the command, because the command is given the waiter's sink and
  // may report through it before SetDatabaseProfile returns.
  CallbackContext* waiter = MakeCallbackWaiter(evid, nullptr, nullptr, face(), &failure);
  if (waiter == nullptr) return failure;
  const std::u16string name = TextOf(Name);
  const std::u16string key = TextOf(password);
  ProfileCommand* command = nullptr;
  const HRESULT hr = SetDatabaseProfile(formatFile_, database_, name.c_str(), key.c_str(),
                                        waiter->sink(), &command);
  if (command == nullptr || FAILED(hr)) {
    waiter->Release();
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  // The waiter heard the command already when it ended at once.
  waiter->setCommand(command);
  *pVal = waiter;
  return hr;
}

HRESULT SDatabase::ReadFromNorvane(std::int32_t, Records*, BSTR, std::int32_t, std::int32_t) {
  return E_UNEXPECTED;
}

HRESULT SDatabase::performReadFromNorvane(std::int32_t macrocontext, std::int32_t,
                                          Records* fromRecords, BSTR fields_,
                                          std::int32_t firstRecord, std::int32_t lastRecord,
                                          std::int32_t hWnd, std::int32_t evid,
                                          INorvaneWaitForSTA** pRet) {
  // The options are accepted and not used.
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if (fromRecords == nullptr) return E_INVALIDARG;
  _Application* application = nullptr;
  HRESULT hr = fromRecords->get_Application(&application);
  // A failure to get the application at all is reported in the same way as a foreign one, since in
  // both cases the list cannot be used here.
  hr = SUCCEEDED(hr) ? CheckSameApplication(application) : kHresultOtherApplication;
  if (application != nullptr) application->Release();
  if (hr != S_OK) return hr;
  // The list is used directly and not through its interface, which works just for an object of
  // this process; any other gives null.
  SRecords* source = SRecords::fromInterface(fromRecords);
  if (source == nullptr) return kHresultOtherApplication;
  const auto count = static_cast<std::int32_t>(selection::Scan::count(source->records()));
  // Turns the 1-based inclusive range into a 0-based one that excludes its end. Of 10 records, 3
  // to 5 gives start 2 and end 5, so three records; a negative last record means up to the end,
  // and one past the count is cut to it.
  const std::int32_t end = lastRecord < 0 ? count : std::min(lastRecord, count);
  const std::int32_t start = firstRecord < 2 ? 0 : firstRecord - 1;
  // An empty range is a success with nothing to wait for: pRet stays null, so the caller has to
  // test it as well as the result.
  if (start >= end) return S_OK;
  FieldMapping* mapping = nullptr;
  // This database is the target and the list's database the source, so in "A=B" the field A
  // belongs here and B there.
  hr = DatabaseFieldMapping(formatFile_, source->database()->formatFile(),
                            Utf16ToAnsiText(TextOf(fields_)), &mapping);
  if (FAILED(hr)) return hr;
  WindowSourceDescription window;
  window.formatFile = source->database()->formatFile();
  window.database = source->database()->database();
  window.set = source->records();
  window.start = start;
  window.end = end;
  hr = RunImport(
      formatFile_, database_, macrocontext, mapping, hWnd, evid,
      [&](ImportCommand* command) { return command->setWindowSource(window); }, pRet);
  // Drops the reference held here whether or not the import started.
  mapping->release();
  return hr;
}

HRESULT SDatabase::ReadFromFile(std::int32_t, BSTR, BSTR, std::int32_t, BSTR) {
  return E_UNEXPECTED;
}

HRESULT SDatabase::performReadFromFile(std::int32_t macrocontext, std::int32_t options,
                                       BSTR filename, BSTR fields_, std::int32_t FieldsPerLine,
                                       BSTR Details, std::int32_t hWnd, std::int32_t evid,
                                       INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if (filename == nullptr) return E_INVALIDARG;
  const int form = options & kReadFormBits;
  if (form != ImportCommand::kFormatDelimited && form != ImportCommand::kFormatInternal &&
      form != ImportCommand::kFormatExternal) {
    return E_INVALIDARG;
  }
  // The masked bits reach up to 15, so the upper limit has to be checked; 0x3000, for instance, is
  // refused.
  const int characterSet = (options & kReadCharsetBits) / kReadCharsetStep;
  if (characterSet > kReadCharsetLast) return E_INVALIDARG;
  const std::u16string name = TextOf(filename);
  FieldMapping* mapping = nullptr;
  // Just the delimited form needs columns matched to fields. The other two forms leave the mapping
  // null, and RunImport then skips that step.
  if (form == ImportCommand::kFormatDelimited) {
    const HRESULT mapped = DelimitedFileMapping(
        formatFile_, Utf16ToAnsiText(name), characterSet, options, Utf16ToAnsiText(TextOf(fields_)),
        FieldsPerLine, Utf16ToAnsiText(TextOf(Details)), &mapping);
    if (FAILED(mapped)) return mapped;
  }
  const HRESULT hr = RunImport(
      formatFile_, database_, macrocontext, mapping, hWnd, evid,
      [&](ImportCommand* command) {
        // The form and the character set are given before the file, and the first result other
        // than S_OK stops the sequence and becomes RunImport's result.
        HRESULT set = command->setFileFormat(form);
        if (set == S_OK) set = command->setCharacterSet(characterSet);
        if (set == S_OK) set = command->setFile(name.c_str(), ImportCommand::kSourceFile);
        return set;
      },
      pRet);
  if (mapping != nullptr) mapping->release();
  return hr;
}

HRESULT SDatabase::Download(BSTR, std::int32_t) { return E_UNEXPECTED; }

HRESULT SDatabase::performDownload(BSTR, std::int32_t, std::int32_t, INorvaneWaitForSTA** pRet) {
  return NotBuiltYet(pRet);
}

HRESULT SDatabase::Upload(BSTR, std::int32_t, BSTR, BSTR) { return E_UNEXPECTED; }

HRESULT SDatabase::performUpload(BSTR, std::int32_t, BSTR, BSTR, std::int32_t,
                                 INorvaneWaitForSTA** pRet) {
  return NotBuiltYet(pRet);
}

HRESULT SDatabase::ListIndex(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t, BSTR* pRet) {
  return FaceOnly(pRet);
}

HRESULT SDatabase::ListIndexToFile(std::int32_t, BSTR, BSTR, VARIANT, std::int32_t, std::int16_t,
                                   std::int16_t) {
  return E_UNEXPECTED;
}

HRESULT SDatabase::performListIndex(BSTR filename, std::int32_t optionsFile, BSTR field_,
                                    VARIANT searchString, VARIANT_BOOL bKeptSearch,
                                    std::int32_t options, std::int16_t fuzziness,
                                    std::int16_t fuzzSkip, std::int32_t evid,
                                    INorvaneWaitForSTA** pRet) {
  // The search value is passed by address and points to this call's own copy, so it is valid just
  // until the member returns.
  const IndexListingArguments listing{
      filename, optionsFile, field_,  &searchString, bKeptSearch != VARIANT_FALSE,
      options,  fuzziness,   fuzzSkip};
  return StartIndexListing(this, nullptr, listing, evid, pRet);
}

HRESULT SDatabase::get_SafetyLevel(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  return NotBuiltYet(pVal);
}

HRESULT SDatabase::NextIndexTerm(BSTR, VARIANT, std::int32_t, BSTR* pRet) { return FaceOnly(pRet); }

HRESULT SDatabase::performNextIndexTerm(BSTR field_, VARIANT searchString, std::int32_t options,
                                        std::int32_t evid, INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  NextIndexTermCommand* command = nullptr;
  // The converted field name is a temporary that lives just for this call, so its pointer is no
  // longer valid once create has returned.
  if (HRESULT hr = NextIndexTermCommand::create(&command, formatFile_, database_,
                                                Utf16ToAnsiText(TextOf(field_)).c_str(),
                                                static_cast<std::uint32_t>(options));
      FAILED(hr)) {
    return hr;
  }
  std::u16string start;
  std::shared_ptr<platform::Event> event;
  HRESULT hr = TextOfValue(&searchString, &start);
  if (SUCCEEDED(hr)) hr = EventOfId(evid, &event);
  // The command exists by now but has not been started, so a bad search value or event has to
  // release it here.
  if (hr != S_OK) {
    command->Release();
    return hr;
  }
  // The start text is set before the command runs, as the last thing it needs.
  command->setStartText(start);
  return RunWithEventWaiter(command, std::move(event), pRet);
}

HRESULT SDatabase::ListKept(VARIANT, std::int32_t, std::int16_t, std::int16_t, BSTR* pRet) {
  return FaceOnly(pRet);
}

HRESULT SDatabase::ListKeptToFile(std::int32_t, BSTR, VARIANT, std::int32_t, std::int16_t,
                                  std::int16_t) {
  return E_UNEXPECTED;
}

}  // namespace norvane::automation
