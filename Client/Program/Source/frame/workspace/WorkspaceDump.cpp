/*
 * Renders a saved workspace as readable text, item by item. Thawer supplies the directory and the
 * bytes of each item; the item's type then picks a formatter from a linked list that static
 * objects fill during static initialization, and the formatter appends to the caller's string. A
 * type that no formatter accepts gets a generic line with its type and length. DumpBytes sits
 * between the raw bytes and those formatters that read several fields at fixed offsets.
 * DumpWorkspace builds the whole text in memory before it touches the disk, so a file that cannot
 * be read leaves an earlier dump as it was.
 */
#include "Client/Program/Source/frame/workspace/WorkspaceDump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Client/Program/Source/formats/FormatWorkspaceRecords.h"
#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/ui/ShellOpen.h"

namespace norvane::workspace {
namespace {

constexpr std::size_t kLineLimit = 1000;
constexpr const char* kDumpFileName = "workspace.txt";

// Head of the list of registered formatters. The null is a constant initializer, so it is in place
// before any constructor runs and registration works in whatever order static objects are made.
const FreezerItemClass* firstItemClass = nullptr;

// One line of at most kLineLimit bytes, then CR LF.
void AppendLine(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string* text, const char* format, ...) {
  char line[kLineLimit + 1];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, not what fitted, so the count is
  // capped: a text of 1,200 bytes returns 1200 but only 1,000 are in the buffer. A negative result
  // is a formatting error and adds no text.
  if (written > 0)
    text->append(line, std::min<std::size_t>(static_cast<std::size_t>(written), kLineLimit));
  text->append("\r\n");
}

// The item's bytes padded with zeros to at least size, so that a short
// item dumps zeros for the fields it lacks.
class DumpBytes {
 public:
  // length_ keeps the item's real length while bytes_ may be longer. The numeric readers may use
  // the padding, whereas text() stops at the real end.
  DumpBytes(const std::uint8_t* data, std::uint32_t length, std::size_t size)
      : bytes_(data, data + length), length_(length) {
    if (bytes_.size() < size) bytes_.resize(size, 0);
  }
  // Assembles a little-endian value byte by byte, so neither alignment nor the host's byte order
  // matters. There is no bounds check: the size given to the constructor must cover at + 4.
  std::uint32_t word(std::size_t at) const {
    return static_cast<std::uint32_t>(bytes_[at]) |
           static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
  }
  std::uint16_t half(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  // The NUL-terminated text from at, never past the item's own bytes.
  std::string text(std::size_t at) const {
    // An item that ends at or before the text's offset has no text. This also keeps the
    // subtraction below from wrapping round.
    if (at >= length_) return {};
    const char* from = reinterpret_cast<const char*>(bytes_.data() + at);
    return std::string(from, strnlen(from, length_ - at));
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t length_;
};

// One class per type, each registering itself.
class FormatFileItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == formats::kItemFormatFile; }
  void dump(std::string* text, std::int32_t id, std::uint32_t type, const std::uint8_t* data,
            std::uint32_t length) const override {
    formats::FormatFileRecord record;
    // A record that cannot be parsed still gets a line, in the same form as an item without a
    // formatter, so it stays visible in the dump.
    if (formats::ReadFormatFileRecord(data, length, &record) != kStatusOk) {
      AppendLine(text, "%.4X Type=%d: Length=%d", static_cast<unsigned>(id), static_cast<int>(type),
                 static_cast<int>(length));
      return;
    }
    // The finished text is appended directly instead of going through a format, so the cap on its
    // length has to be applied here.
    text->append(formats::FormatFileDumpText(id, record).substr(0, kLineLimit)).append("\r\n");
  }
};

class FormatItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == formats::kItemFormat; }
  void dump(std::string* text, std::int32_t id, std::uint32_t type, const std::uint8_t* data,
            std::uint32_t length) const override {
    formats::FormatRecord record;
    if (formats::ReadFormatRecord(data, length, &record) != kStatusOk) {
      AppendLine(text, "%.4X Type=%d: Length=%d", static_cast<unsigned>(id), static_cast<int>(type),
                 static_cast<int>(length));
      return;
    }
    text->append(formats::FormatDumpText(id, record).substr(0, kLineLimit)).append("\r\n");
  }
};

class BitmapItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 5; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    // The size given here is the end of the last fixed field read. An item of 2 bytes, 07 00, is
    // padded to 07 00 00 00 and prints count=7.
    const DumpBytes bytes(data, length, 4);
    AppendLine(text, "%.4X BMCB: count=%d", static_cast<unsigned>(id),
               static_cast<int>(bytes.word(0)));
  }
};

// The items whose line is their id and name alone.
class NamedItemClass final : public FreezerItemClass {
 public:
  // Keeps the pointer and does not copy the name, so the name must outlive the object; the
  // instances below pass string literals.
  NamedItemClass(std::uint32_t type, const char* name) : type_(type), name_(name) {}
  bool accepts(std::uint32_t type) const override { return type == type_; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t*,
            std::uint32_t) const override {
    AppendLine(text, "%.4X %s", static_cast<unsigned>(id), name_);
  }

 private:
  std::uint32_t type_;
  const char* name_;
};

class ScanItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 7; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    const DumpBytes bytes(data, length, 16);
    AppendLine(text, "%.4X Scan: count=%d, hbmcb=%.4X, hix=%.4X, flags=%.8X",
               static_cast<unsigned>(id), static_cast<int>(bytes.word(0)), bytes.word(4),
               bytes.word(8), bytes.word(12));
  }
};

class DatabaseItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 9; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    const DumpBytes bytes(data, length, 24);
    // The whole entry, line breaks included, is one AppendLine call and shares one limit. Capping
    // the text at 900 bytes leaves room for the numbers after it, which take less than 100 bytes
    // even at full width. The two keeproot values print in reverse of their stored order: offset
    // 16 first, then offset 12.
    AppendLine(text, "%.4X LFCB:\r\n\t\"%.900s\"\r\n\ttaglist=%.4X, tagcount=%d, keeproot=%X:%.2X",
               static_cast<unsigned>(id), bytes.text(24).c_str(), bytes.word(8),
               static_cast<int>(bytes.word(4)), bytes.word(16), bytes.word(12));
  }
};

class LevelItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 13; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    const DumpBytes bytes(data, length, 36);
    // The fields print in another order than they are stored, so each offset has to be matched to
    // its label. The first half-word is signed, so FFFF prints as level=-1, while the one at
    // offset 20 is unsigned, so 1003 hex prints as curseq=4099.
    AppendLine(text,
               "%.4X Level:\r\n\tlevel=%d, RecordCount=%d,\r\n\tparent=%.4X, flags=%.8X,"
               "\r\n\thistory=%.4X,\r\n\thbmcb=%.4X, curseq=%d, hScan=%.4X",
               static_cast<unsigned>(id), static_cast<std::int16_t>(bytes.half(0)),
               static_cast<int>(bytes.word(16)), bytes.word(32), bytes.word(4), bytes.word(8),
               bytes.word(12), static_cast<int>(bytes.half(20)), bytes.word(24));
  }
};

class SessionItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 997; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    // Reads the first byte alone, and the length test keeps data from being touched for an empty
    // item.
    AppendLine(text, "%.4X SessionData: bDebugMacroOnError=%u", static_cast<unsigned>(id),
               length == 0 ? 0u : static_cast<unsigned>(data[0]));
  }
};

class TitleItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 998; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    // The copy is bounded by length because the stored title need not end in a NUL. c_str() then
    // ends the printed title at the first NUL, if there is one inside.
    const std::string title(reinterpret_cast<const char*>(data), length);
    AppendLine(text, "%.4X Title: title=\"%.970s\"", static_cast<unsigned>(id), title.c_str());
  }
};

class HistoryWindowItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 999; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    // The flags are half-words at offsets 8 and 10; the eight bytes before them are not shown.
    const DumpBytes bytes(data, length, 12);
    AppendLine(text, "%.4X HistoryWindow: bVisible=%u, bAutoPopup=%u", static_cast<unsigned>(id),
               static_cast<unsigned>(bytes.half(8)), static_cast<unsigned>(bytes.half(10)));
  }
};

class WindowItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 1000; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    // The fixed part is 76 bytes and the text follows it directly, so an item of 76 bytes or fewer
    // prints an empty pair of quotes.
    const DumpBytes bytes(data, length, 76);
    AppendLine(text,
               "%.4X Window:\r\n\t\"%.850s\"\r\n\tLFCB=%.4X\r\n\tFormatFile=%.4X\r\n\t"
               "Format=%.4X\r\n\tLevel=%.4X, chain=%.4X,%.4X",
               static_cast<unsigned>(id), bytes.text(76).c_str(), bytes.word(0), bytes.word(4),
               bytes.word(8), bytes.word(20), bytes.word(64), bytes.word(68));
  }
};

class HistoryItemClass final : public FreezerItemClass {
 public:
  bool accepts(std::uint32_t type) const override { return type == 1002; }
  void dump(std::string* text, std::int32_t id, std::uint32_t, const std::uint8_t* data,
            std::uint32_t length) const override {
    const DumpBytes bytes(data, length, 12);
    // cmdcode is a signed half-word at offset 4. The next field starts at offset 8, so the two
    // bytes between are skipped.
    AppendLine(text, "%.4X History: hprev=%.4X, cmdcode=%d, hixChosen=%.4X",
               static_cast<unsigned>(id), bytes.word(0), static_cast<std::int16_t>(bytes.half(4)),
               bytes.word(8));
  }
};

// Constructing these objects is what registers them, although nothing refers to them by name.
// Static storage matters: the list holds plain pointers and has no way to remove an entry, so a
// shorter-lived object would leave a dangling link.
const FormatFileItemClass formatFileItemClass;
const BitmapItemClass bitmapItemClass;
const NamedItemClass cursorItemClass(6, "IDESC");
const ScanItemClass scanItemClass;
const DatabaseItemClass databaseItemClass;
const FormatItemClass formatItemClass;
const LevelItemClass levelItemClass;
const SessionItemClass sessionItemClass;
const TitleItemClass titleItemClass;
const HistoryWindowItemClass historyWindowItemClass;
const WindowItemClass windowItemClass;
const NamedItemClass frameItemClass(1001, "Frame");
const HistoryItemClass historyItemClass;
const NamedItemClass keyboardItemClass(1004, "KeyboardUI");

}  // namespace

// Pushes the object on the front of the list without a lock. The base constructor runs before the
// derived class is complete, so a lookup must wait until construction has ended, because it calls
// the virtual accepts().
FreezerItemClass::FreezerItemClass() : next_(firstItemClass) { firstItemClass = this; }

const FreezerItemClass* FindFreezerItemClass(std::uint32_t type) {
  for (const FreezerItemClass* c = firstItemClass; c != nullptr; c = c->next_) {
    // The first match wins, and the newest registration comes first, so a class registered later
    // takes over a type that an earlier one also accepts.
    if (c->accepts(type)) return c;
  }
  return nullptr;
}

Status BuildWorkspaceDump(const char* fileName, std::string* text) {
  text->clear();
  std::string name = fileName == nullptr ? std::string() : std::string(fileName);
  if (!name.empty() && name[0] == '"') {
    // Takes the text between the first two quotes and drops what follows: "a b.qvw" /x gives a
    // b.qvw. Without a closing quote, the rest of the name after the opening one is used.
    const std::size_t end = name.find('"', 1);
    name = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  Thawer thawer;
  const Status status = thawer.read(name.c_str());
  if (status != kStatusOk) return status;
  // The limit of 990 bytes affects the printed name alone; the file was read under its full name.
  AppendLine(text, "%.990s", name.c_str());
  AppendLine(text, "Freezer version = %d, number of items = %d.",
             static_cast<int>(thawer.version()), static_cast<int>(thawer.items().size()));
  std::vector<std::uint8_t> data;
  for (const Thawer::Entry& entry : thawer.items()) {
    // An item whose bytes cannot be read is passed over, so there can be fewer entries than the
    // header's count, which is the size of the directory.
    if (!thawer.readWholeItem(entry.id, &data)) continue;
    const auto length = static_cast<std::uint32_t>(data.size());
    const FreezerItemClass* itemClass = FindFreezerItemClass(entry.type);
    if (itemClass != nullptr) {
      itemClass->dump(text, entry.id, entry.type, data.data(), length);
    } else {
      AppendLine(text, "%.4X Type=%d: Length=%d", static_cast<unsigned>(entry.id),
                 static_cast<int>(entry.type), static_cast<int>(length));
    }
  }
  return kStatusOk;
}

Status DumpWorkspace(const char* fileName) {
  std::string text;
  const Status status = BuildWorkspaceDump(fileName, &text);
  if (status != kStatusOk) return status;
  // 0644 is the octal permission mode: the owner may write, others may read. A failed write is
  // reported as kStatusCannotOpen, while the viewer's result is ignored, since the dump is already
  // on disk by then.
  if (ReplaceFileAtomically(kDumpFileName, text, 0644) != 0) return kStatusCannotOpen;
  (void)ShellExecute(WindowHandle{}, "open", kDumpFileName, nullptr, nullptr, kSwRestore);
  return kStatusOk;
}

}  // namespace norvane::workspace
