// Build tool: writes the client's symbol table (the vocabulary of language
// files) and the control lists of its translatable-dialog table from the
// resource library's headers and scripts, so that neither can drift from
// the templates.
//
//   ui-symbols <DialogIds.h> <dialogs.rc> <symbols.cpp> <dialogs.cpp>
//              <string headers and scripts>...
//
// DialogIds.h names the translatable dialogs in table order, each with the
// first string identifier of its texts ("texts from N"): the caption gets
// N (symbol <dialog>_0) and every control with a text N + 1, N + 2, ... in
// template order (symbol <dialog>_<control id as written>). Every #define of
// a header named *StringIds.h is a string symbol; other headers name
// controls; scripts (*.rc) hold the string tables. The tool fails when two texts get
// one identifier or a dialog text takes the identifier of a string of the
// scripts.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ControlText {
  std::uint32_t control;
  std::uint32_t text;   // string identifier
  std::string written;  // the control's identifier as the script writes it
};

struct DialogRow {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t firstText = 0;
  std::vector<ControlText> controls;  // the caption (control 0) first
};

struct Symbol {
  std::string name;
  std::uint32_t value;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "ui-symbols: %s\n", message.c_str());
  std::exit(1);
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The patterns are compiled once: compiling one for each line read made
// the tool take many seconds over the scripts.
const std::regex kDefine(R"(^\s*#define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(\d+)L?\b(.*)$)");
const std::regex kFirstText(R"(texts from (\d+))");
const std::regex kStringTable(R"(^\s*STRINGTABLE\b)");
const std::regex kTableEnd(R"(^\s*END\b)");
const std::regex kStringEntry(R"(^\s*([A-Za-z0-9_]+)\s*,?\s*".*$)");
const std::regex kDialogStart(R"(^([A-Za-z0-9_]+)\s+DIALOG(EX)?\b.*$)");
const std::regex kCaption(R"re(^\s*CAPTION\s+"(.+)"\s*$)re");
const std::regex kBodyStart(R"(^\s*(BEGIN|\{)\s*$)");
const std::regex kBodyEnd(R"(^\s*(END|\})\s*$)");
const std::regex kStatement(R"(^\s*([A-Z0-9]+)\s+(.*)$)");

// Statements whose first argument is a control's text.
const std::set<std::string> kTextStatements = {
    "LTEXT",      "RTEXT",       "CTEXT",           "PUSHBUTTON",   "DEFPUSHBUTTON",
    "PUSHBOX",    "GROUPBOX",    "CHECKBOX",        "AUTOCHECKBOX", "STATE3",
    "AUTO3STATE", "RADIOBUTTON", "AUTORADIOBUTTON", "CONTROL"};

// Splits the arguments of a script statement at commas outside strings;
// strings keep their quotes ("" inside one is a quote).
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> parts(1);
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') inString = !inString;
    if (c == ',' && !inString) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  for (std::string& part : parts) {
    const auto first = part.find_first_not_of(" \t");
    const auto last = part.find_last_not_of(" \t");
    part = first == std::string::npos ? "" : part.substr(first, last - first + 1);
  }
  return parts;
}

std::uint32_t Resolve(const std::map<std::string, std::uint32_t>& defines, const std::string& token,
                      const std::string& where) {
  if (!token.empty() && std::isdigit(static_cast<unsigned char>(token[0]))) {
    return static_cast<std::uint32_t>(std::strtoul(token.c_str(), nullptr, 0));
  }
  const auto found = defines.find(token);
  if (found == defines.end()) Fail("unknown identifier " + token + " in " + where);
  return found->second;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5)
    Fail("usage: ui-symbols DialogIds.h dialogs.rc symbols.cpp dialogs.cpp [strings]...");
  std::vector<DialogRow> rows;
  std::map<std::string, std::size_t> rowByName;
  std::map<std::string, std::uint32_t> defines;
  for (const std::string& line : ReadLines(argv[1])) {
    std::smatch m;
    if (!std::regex_match(line, m, kDefine)) continue;
    std::smatch t;
    const std::string rest = m[3];
    if (!std::regex_search(rest, t, kFirstText)) {
      Fail("dialog " + std::string(m[1]) + " names no first text");
    }
    rowByName[m[1]] = rows.size();
    rows.push_back({m[1],
                    static_cast<std::uint32_t>(std::stoul(m[2])),
                    static_cast<std::uint32_t>(std::stoul(t[1])),
                    {}});
    defines[m[1]] = rows.back().id;
  }

  // String symbols, and the identifiers the string tables use.
  std::vector<Symbol> stringSymbols;
  std::set<std::uint32_t> stringIds;
  for (int i = 5; i < argc; ++i) {
    const std::string path = argv[i];
    const auto endsWith = [&](const std::string& tail) {
      return path.size() >= tail.size() &&
             path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    const bool script = endsWith(".rc");
    const bool strings = endsWith("StringIds.h");
    bool inTable = false;
    for (const std::string& line : ReadLines(path)) {
      std::smatch m;
      if (!script && std::regex_match(line, m, kDefine)) {
        defines[m[1]] = static_cast<std::uint32_t>(std::stoul(m[2]));
        if (strings) stringSymbols.push_back({m[1], defines[m[1]]});
        continue;
      }
      if (!script) continue;
      if (std::regex_search(line, kStringTable)) inTable = true;
      if (inTable && std::regex_search(line, kTableEnd)) inTable = false;
      if (inTable && std::regex_match(line, m, kStringEntry)) {
        stringIds.insert(Resolve(defines, m[1], path));
      }
    }
  }

  // Texts of the translatable dialogs, in template order.
  DialogRow* current = nullptr;
  std::uint32_t next = 0;
  bool inBody = false;
  for (const std::string& line : ReadLines(argv[2])) {
    std::smatch m;
    if (std::regex_match(line, m, kDialogStart)) {
      const auto row = rowByName.find(m[1]);
      current = row == rowByName.end() ? nullptr : &rows[row->second];
      if (current) next = current->firstText + 1;
      inBody = false;
      continue;
    }
    if (!current) continue;
    if (!inBody && std::regex_match(line, m, kCaption)) {
      current->controls.push_back({0, current->firstText, "0"});
      continue;
    }
    if (std::regex_search(line, kBodyStart)) inBody = true;
    if (std::regex_search(line, kBodyEnd)) {
      current = nullptr;
      continue;
    }
    if (!inBody || !std::regex_match(line, m, kStatement)) continue;
    if (!kTextStatements.count(m[1])) continue;
    const std::vector<std::string> args = SplitArguments(m[2]);
    if (args.size() < 2 || args[0].size() < 2 || args[0] == "\"\"") continue;
    // Anonymous controls (-1) keep their English text.
    if (args[1] == "-1") continue;
    const std::uint32_t control = Resolve(defines, args[1], current->name);
    if (control == 0 || control > 0xFFFF)
      Fail(current->name + " has a text control without an identifier");
    for (const ControlText& known : current->controls) {
      if (known.control == control) Fail(current->name + " has two texts for control " + args[1]);
    }
    current->controls.push_back({control, next++, args[1]});
  }

  // Every text gets its own identifier, apart from the string tables'.
  std::map<std::uint32_t, std::string> owner;
  std::vector<Symbol> symbols;
  for (const DialogRow& row : rows) {
    for (const ControlText& c : row.controls) {
      const std::uint32_t text = c.text;
      std::string name = row.name + "_" + c.written;
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (text > 0xFFFF) Fail(name + " lies beyond 65535");
      if (stringIds.count(text))
        Fail(name + " takes the identifier of string " + std::to_string(text));
      if (!owner.emplace(text, name).second) {
        Fail(name + " and " + owner[text] + " share identifier " + std::to_string(text));
      }
      symbols.push_back({name, text});
    }
  }
  for (const Symbol& s : stringSymbols) symbols.push_back(s);

  std::ostringstream table;
  table << "// Generated by ui-symbols from the resource library's headers and scripts.\n"
        << "#include \"Client/Program/Source/ui/UiSymbolTable.h\"\n\nnamespace norvane {\n\n"
        << "const UiSymbol kUiSymbolTable[] = {\n";
  for (const Symbol& s : symbols) table << "    {" << Quoted(s.name) << ", " << s.value << "},\n";
  table << "};\nconst std::size_t kUiSymbolCount = " << symbols.size()
        << ";\n\n}  // namespace norvane\n";

  std::ostringstream dialogs;
  dialogs << "// Generated by ui-symbols from the resource library's headers and scripts.\n"
          << "#include \"Client/Program/Source/ui/DialogTableData.h\"\n\nnamespace norvane "
             "{\nnamespace {\n\n";
  for (const DialogRow& row : rows) {
    dialogs << "const DialogControlText k" << row.name << "[] = {";
    for (const ControlText& c : row.controls)
      dialogs << "{" << c.control << ", " << c.text << "}, ";
    dialogs << "{0, 0}};\n";
  }
  dialogs << "\n}  // namespace\n\nconst DialogTableRowData kDialogTableData[] = {\n";
  for (const DialogRow& row : rows) {
    dialogs << "    {" << row.id << ", " << Quoted(row.name) << ", k" << row.name << "},\n";
  }
  dialogs << "};\nconst std::size_t kDialogTableCount = " << rows.size()
          << ";\n\n}  // namespace norvane\n";

  for (const auto& [path, text] :
       {std::pair{argv[3], table.str()}, std::pair{argv[4], dialogs.str()}}) {
    std::ofstream out(path);
    out << text;
    if (!out) Fail(std::string("cannot write ") + path);
  }
  return 0;
}
