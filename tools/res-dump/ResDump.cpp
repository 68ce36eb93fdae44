/*
 * Turns a module's resources into lines of text. RunResDump matches the argument count and the
 * first argument to one mode, and each mode walks the module's entries or looks up a single
 * string. Listings go to out and complaints to err, so a damaged entry leaves the listing readable
 * and shows up in the exit status. Resource text passes through Printable before it is written,
 * which keeps a record on one line.
 */
#include "tools/res-dump/ResDump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Platform/core/DialogTemplate.h"
#include "Platform/core/ModuleResourcesFile.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// Escapes after the conversion to UTF-8, byte by byte. The bytes of a multi-byte character are
// 0x80 or above, so they pass through unchanged; the unsigned cast keeps them from comparing as
// negative and landing in the hex branch. U+0001 comes out as \x01.
std::string Printable(std::u16string_view text) {
  std::string out;
  for (const char c : Utf16ToUtf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (byte < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int DumpDialogs(const ResourceData& module, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const ResourceEntry& entry : module.entries()) {
    if (entry.type.isName() || entry.type.number != kResourceDialog) continue;
    const std::string name =
        entry.name.isName() ? Printable(entry.name.name) : std::to_string(entry.name.number);
    DialogTemplate dialog;
    // A damaged template costs only its own line: the loop goes on, and status stays 1 whatever
    // follows.
    if (ReadDialogTemplate(entry.bytes, &dialog) != kPlatformOk) {
      err << "dialog " << name << ": damaged template\n";
      status = 1;
      continue;
    }
    out << name << "\t" << dialog.cx << "x" << dialog.cy << "\t"
        << (dialog.hasFont ? std::to_string(dialog.pointSize) + " " + Printable(dialog.face) : "-")
        << "\t" << dialog.items.size() << " controls\t\"" << Printable(dialog.title) << "\"\n";
  }
  return status;
}

int DumpStrings(const ResourceData& module, std::ostream& out) {
  for (const ResourceEntry& entry : module.entries()) {
    if (entry.type.isName() || entry.type.number != kResourceString || entry.name.isName())
      continue;
    // Strings are stored in blocks of 16, and block n starts at identifier (n - 1) * 16. Block 263
    // covers 4192 to 4207 and so holds string 4200.
    const std::uint32_t first = (entry.name.number - 1u) * 16u;
    for (std::uint32_t id = first; id < first + 16; ++id) {
      std::u16string text;
      // Asks in the block's own language, so blocks with the same number in two languages each
      // list their own texts. Identifiers without a string are skipped.
      if (module.string(id, &text, entry.language) == kPlatformOk) {
        out << id << "\t" << Printable(text) << "\n";
      }
    }
  }
  return 0;
}

// The icon groups in the order of their numbers, as the shell counts them
// by index; named groups after them.
int DumpIcons(const ResourceData& module, std::ostream& out, std::ostream& err) {
  std::vector<const ResourceEntry*> groups;
  for (const ResourceEntry& entry : module.entries()) {
    if (!entry.type.isName() && entry.type.number == kResourceGroupIcon) groups.push_back(&entry);
  }
  std::stable_sort(
      groups.begin(), groups.end(), [](const ResourceEntry* a, const ResourceEntry* b) {
        // A named group never sorts before another, so named groups compare equal and the stable
        // sort leaves them in module order.
        return !a->name.isName() && (b->name.isName() || a->name.number < b->name.number);
      });
  int status = 0;
  for (const ResourceEntry* group : groups) {
    const std::string name =
        group->name.isName() ? Printable(group->name.name) : std::to_string(group->name.number);
    std::vector<IconGroupEntry> images;
    if (!ReadIconGroup(group->bytes, true, &images)) {
      err << "icon group " << name << ": damaged\n";
      status = 1;
      continue;
    }
    out << name;
    const char* separator = "\t";
    for (const IconGroupEntry& image : images) {
      out << separator << image.width << "x" << image.height << " " << image.bitCount << "-bit";
      separator = ", ";
      // The image's size is already in the line by now; a missing image adds a complaint and
      // status 1 but does not shorten the listing.
      if (module.find(kResourceIcon, image.id) == nullptr) {
        err << "icon group " << name << ": image " << image.id << " is missing\n";
        status = 1;
      }
    }
    out << "\n";
  }
  return status;
}

}  // namespace

int RunResDump(const std::vector<std::string>& arguments, const ResourceData& module,
               std::ostream& out, std::ostream& err) {
  if (arguments.size() == 1 && arguments[0] == "--dialogs") return DumpDialogs(module, out, err);
  if (arguments.size() == 1 && arguments[0] == "--strings") return DumpStrings(module, out);
  if (arguments.size() == 2 && arguments[0] == "--string") {
    char* end = nullptr;
    const unsigned long id = std::strtoul(arguments[1].c_str(), &end, 10);
    // For "12x" strtoul stops at the x, so *end is not 0. An empty argument leaves end at the
    // terminator and needs its own test.
    if (arguments[1].empty() || *end != 0) {
      err << "res-dump: not a string identifier: " << arguments[1] << "\n";
      return 2;
    }
    std::u16string text;
    // The range is tested before the cast, which could otherwise cut a large number down to a
    // valid identifier. A number too big for strtoul comes back as ULONG_MAX and is refused here
    // too.
    if (id > 0xFFFF || module.string(static_cast<std::uint32_t>(id), &text) != kPlatformOk) {
      err << "no string " << arguments[1] << "\n";
      return 1;
    }
    out << Printable(text) << "\n";
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == "--icons") {
    ModuleResourcesFile library;
    if (library.open(arguments[1]) != kPlatformOk) {
      err << "res-dump: no resources in " << arguments[1] << "\n";
      return 1;
    }
    return DumpIcons(*library.resources(), out, err);
  }
  err << "usage: res-dump --dialogs | --string N | --strings | --icons LIBRARY\n";
  return 2;
}

}  // namespace norvane
