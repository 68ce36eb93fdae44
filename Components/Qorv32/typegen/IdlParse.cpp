/*
 * Turns the text of an interface description into an IdlLibrary. ParseIdl reads the top level and
 * the library's attributes, then hands over to parseLibraryBody, which builds an IdlType for each
 * interface, class or enumeration and appends it to the library in source order. These functions
 * share one Reader, which holds the read position and the first error. A failure does not unwind:
 * parsing goes on until a loop sees failed(), so the loops over lists and bodies test it, and
 * ParseIdl gives out the library only if no error was recorded.
 */
#include <cctype>
#include <cstdlib>

#include "Components/Qorv32/typegen/IdlModel.h"
#include "Platform/com/TypeLibFormat.h"

namespace norvane::typegen {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void fail(const std::string& what) {
    if (!error_.empty()) return;
    int line = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    error_ = "line " + std::to_string(line) + ": " + what;
  }

  void skipBlanks() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.substr(pos_, 2) == "/*") {
        std::size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  bool atEnd() {
    skipBlanks();
    return pos_ >= text_.size();
  }

  // Skips blanks first, so take() and expect() allow blanks and comments before the character they
  // want. At the end of the text the result is '\0', which matches none of the characters the
  // parser asks for.
  char peek() {
    skipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }

  // A digit may come first. On failure the result is empty and no name is consumed, so a loop that
  // ignored failed() would not advance.
  std::string identifier() {
    skipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    if (start == pos_) fail("expected a name");
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string peekIdentifier() {
    std::size_t saved = pos_;
    std::string saveError = error_;
    std::string word = identifier();
    pos_ = saved;
    error_ = saveError;
    return word;
  }

  // The raw text up to the parenthesis that closes one already taken.
  std::string rawUntilClose() {
    std::size_t start = pos_;
    // The depth starts at 1 for the parenthesis the caller took. In defaultvalue("a)b") the quoted
    // parenthesis is passed over, and the result is "a)b" with its quotes.
    int depth = 1;
    bool quoted = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '(') ++depth;
      if (!quoted && c == ')' && --depth == 0) break;
      ++pos_;
    }
    if (pos_ >= text_.size()) {
      fail("unclosed parenthesis");
      return {};
    }
    std::string raw(text_.substr(start, pos_ - start));
    ++pos_;
    return raw;
  }

  // [name, name(args), ...]: the names with their raw arguments.
  std::vector<std::pair<std::string, std::string>> attributes() {
    std::vector<std::pair<std::string, std::string>> list;
    // No bracket means no attributes and is not an error. An empty pair [] is one, because at
    // least one name is read.
    if (!take('[')) return list;
    do {
      std::string name = identifier();
      std::string args;
      if (take('(')) args = rawUntilClose();
      list.emplace_back(name, args);
    } while (!failed() && take(','));
    expect(']');
    return list;
  }

  // A string literal; the quotes removed.
  std::string literal() {
    skipBlanks();
    if (peek() != '"') {
      fail("expected a string");
      return {};
    }
    // The next quote ends the string; a backslash has no special meaning.
    std::size_t end = text_.find('"', pos_ + 1);
    if (end == std::string_view::npos) {
      fail("unclosed string");
      return {};
    }
    std::string s(text_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    return s;
  }

  // Letters are collected so that 0x1F comes out whole. Whether the text is an integer is left to
  // parseInteger, which refuses 1.5, for example.
  std::string number() {
    skipBlanks();
    std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
      ++pos_;
    }
    if (start == pos_) fail("expected a number");
    return std::string(text_.substr(start, pos_ - start));
  }

 private:
  // A view, not a copy: the text given to the constructor must outlive the reader.
  std::string_view text_;
  // Stays at or below text_.size(), because substr in skipBlanks() throws for a start beyond the
  // end.
  std::size_t pos_ = 0;
  std::string error_;
};

std::string trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Base 0 lets strtoll read 31, 0x1F and the octal 037 as the same value. The whole text must be
// used up, so "12a" is refused, and *value is then left as it was.
bool parseInteger(const std::string& text, std::int64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (end != text.c_str() + text.size()) return false;
  *value = v;
  return true;
}

bool parseGuid(const std::string& raw, GUID* guid) {
  return GuidFromString("{" + trim(raw) + "}", guid);
}

// The type of a parameter: a name and its stars.
std::string typeName(Reader& r) {
  std::string type = r.identifier();
  while (r.take('*')) type += '*';
  return type;
}

void parseParam(Reader& r, IdlParam* p) {
  for (auto& [name, args] : r.attributes()) {
    if (name == "in")
      p->in = true;
    else if (name == "out")
      p->out = true;
    else if (name == "retval")
      p->retval = true;
    else if (name == "optional")
      p->optional = true;
    else if (name == "defaultvalue") {
      // A flag of its own, because a default may be an empty text: defaultvalue("") sets both
      // flags and leaves the text empty, while defaultvalue(5) stores 5 and does not set
      // defaultIsString.
      p->hasDefault = true;
      std::string v = trim(args);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        p->defaultIsString = true;
        p->defaultText = v.substr(1, v.size() - 2);
      } else {
        p->defaultText = v;
      }
    } else {
      r.fail("unknown parameter attribute " + name);
    }
  }
  // A parameter marked neither in nor out counts as in.
  if (!p->in && !p->out) p->in = true;
  p->type = typeName(r);
  p->name = r.identifier();
}

void parseMember(Reader& r, IdlType* type) {
  IdlMember m;
  for (auto& [name, args] : r.attributes()) {
    if (name == "id") {
      std::int64_t v = 0;
      // On a bad number v stays 0 and is still stored, but the recorded error keeps the member
      // from reaching the caller of ParseIdl. The cast below wraps to 32 signed bits: 0xFFFFFFFC
      // becomes -4.
      if (!parseInteger(trim(args), &v)) r.fail("bad id " + args);
      m.hasId = true;
      m.id = static_cast<std::int32_t>(v);
    } else if (name == "propget")
      m.invokeKind = 2;
    else if (name == "propput")
      m.invokeKind = 4;
    else if (name == "propputref")
      m.invokeKind = 8;
    else if (name == "hidden")
      m.hidden = true;
    else if (name == "restricted")
      m.restricted = true;
    else
      r.fail("unknown member attribute " + name);
  }
  if (r.identifier() != "HRESULT") r.fail("members return HRESULT");
  m.name = r.identifier();
  r.expect('(');
  // Taking the closing parenthesis at once allows an empty list; otherwise a comma must be
  // followed by another parameter.
  if (!r.take(')')) {
    do {
      IdlParam p;
      parseParam(r, &p);
      m.params.push_back(std::move(p));
    } while (!r.failed() && r.take(','));
    r.expect(')');
  }
  r.expect(';');
  type->members.push_back(std::move(m));
}

void applyTypeAttributes(Reader& r, const std::vector<std::pair<std::string, std::string>>& attrs,
                         IdlType* t) {
  // Serves interfaces, classes and enumerations alike, without checking that an attribute suits
  // the kind. "object" is accepted without effect; an unknown name is an error.
  for (auto& [name, args] : attrs) {
    if (name == "uuid") {
      if (!parseGuid(args, &t->guid)) r.fail("bad uuid " + args);
    } else if (name == "hidden")
      t->hidden = true;
    else if (name == "dual")
      t->dual = true;
    else if (name == "oleautomation")
      t->oleautomation = true;
    else if (name == "appobject")
      t->appobject = true;
    else if (name == "noncreatable")
      t->noncreatable = true;
    else if (name == "object") {
    } else if (name == "helpstring") {
      std::string v = trim(args);
      if (v.size() < 2 || v.front() != '"' || v.back() != '"')
        r.fail("bad helpstring");
      else
        t->helpString = v.substr(1, v.size() - 2);
    } else {
      r.fail("unknown type attribute " + name);
    }
  }
}

void parseLibraryBody(Reader& r, IdlLibrary* lib) {
  while (!r.failed() && !r.take('}')) {
    // Tested here so that a missing brace is reported as such; otherwise identifier() would fail
    // with "expected a name".
    if (r.atEnd()) {
      r.fail("library not closed");
      return;
    }
    auto attrs = r.attributes();
    std::string word = r.identifier();
    if (word == "importlib") {
      r.expect('(');
      // The name of the imported library is checked for its form and dropped.
      r.literal();
      r.expect(')');
      r.expect(';');
    } else if (word == "interface" || word == "dispinterface") {
      IdlType t;
      t.kind = IdlKind::Interface;
      t.name = r.identifier();
      // With attributes present the semicolon is not tried, so such a type must have a base and a
      // body.
      if (attrs.empty() && r.take(';')) continue;  // a forward declaration
      applyTypeAttributes(r, attrs, &t);
      r.expect(':');
      t.base = r.identifier();
      r.expect('{');
      while (!r.failed() && !r.take('}')) parseMember(r, &t);
      r.take(';');
      lib->types.push_back(std::move(t));
    } else if (word == "coclass") {
      IdlType t;
      t.kind = IdlKind::Class;
      applyTypeAttributes(r, attrs, &t);
      t.name = r.identifier();
      r.expect('{');
      while (!r.failed() && !r.take('}')) {
        // [default, source] sets both bits; an entry without attributes keeps 0.
        std::uint32_t flags = 0;
        for (auto& [name, args] : r.attributes()) {
          if (name == "default")
            flags |= norvane::typelib::kItemDefault;
          else if (name == "source")
            flags |= norvane::typelib::kItemSource;
          else
            r.fail("unknown class member attribute " + name);
        }
        if (r.identifier() != "interface") r.fail("expected interface");
        t.implemented.emplace_back(r.identifier(), flags);
        r.expect(';');
      }
      r.take(';');
      lib->types.push_back(std::move(t));
    } else if (word == "typedef") {
      IdlType t;
      t.kind = IdlKind::Enum;
      applyTypeAttributes(r, r.attributes(), &t);
      if (r.identifier() != "enum") r.fail("only enumerations are defined by typedef");
      if (r.peek() != '{') r.identifier();  // a tag
      r.expect('{');
      // Values count up from the last one: A, B = 5, C gives 0, 5 and 6.
      std::int64_t next = 0;
      while (!r.failed() && !r.take('}')) {
        std::string name = r.identifier();
        std::int64_t value = next;
        if (r.take('=')) {
          if (!parseInteger(r.number(), &value)) r.fail("bad value of " + name);
        }
        t.values.emplace_back(name, static_cast<std::int32_t>(value));
        next = value + 1;
        // Without a comma the brace must follow, and the break is needed because that brace is
        // then already consumed. After a trailing comma the loop condition takes the brace
        // instead.
        if (!r.take(',')) {
          r.expect('}');
          break;
        }
      }
      // This name becomes the type's name; a tag before the brace was read and dropped.
      t.name = r.identifier();
      r.expect(';');
      lib->types.push_back(std::move(t));
    } else {
      r.fail("unexpected " + word);
    }
  }
  r.take(';');
}

}  // namespace

// Parses into a local library and moves it out at the end, so on failure *library is unchanged and
// *error holds the first error with its line.
bool ParseIdl(std::string_view text, IdlLibrary* library, std::string* error) {
  Reader r(text);
  IdlLibrary lib;
  bool seen = false;
  while (!r.failed() && !r.atEnd()) {
    auto attrs = r.attributes();
    std::string word = r.identifier();
    // An import is only checked for its form; the file it names is not opened.
    if (word == "import" && attrs.empty()) {
      r.literal();
      r.expect(';');
      continue;
    }
    if (word != "library" || seen) {
      r.fail("expected one library");
      break;
    }
    seen = true;
    for (auto& [name, args] : attrs) {
      if (name == "uuid") {
        if (!parseGuid(args, &lib.guid)) r.fail("bad uuid " + args);
      } else if (name == "version") {
        std::string v = trim(args);
        // "1.2" gives major 1 and minor 2, while "3" is refused. The test for the dot comes first
        // in the condition, so substr is not reached without one.
        std::size_t dot = v.find('.');
        std::int64_t major = 0, minor = 0;
        if (dot == std::string::npos || !parseInteger(v.substr(0, dot), &major) ||
            !parseInteger(v.substr(dot + 1), &minor)) {
          r.fail("bad version " + args);
        }
        lib.major = static_cast<std::uint16_t>(major);
        lib.minor = static_cast<std::uint16_t>(minor);
      } else if (name == "lcid") {
        std::int64_t v = 0;
        if (!parseInteger(trim(args), &v)) r.fail("bad lcid " + args);
        lib.locale = static_cast<std::uint32_t>(v);
      } else if (name == "helpfile") {
        std::string v = trim(args);
        if (v.size() < 2 || v.front() != '"')
          r.fail("bad helpfile");
        else
          lib.helpFile = v.substr(1, v.size() - 2);
      } else {
        r.fail("unknown library attribute " + name);
      }
    }
    lib.name = r.identifier();
    r.expect('{');
    parseLibraryBody(r, &lib);
  }
  // Blank text, or text with nothing but imports, ends here.
  if (!r.failed() && !seen) r.fail("no library");
  if (r.failed()) {
    *error = r.error();
    return false;
  }
  *library = std::move(lib);
  return true;
}

// The position fills the low 16 bits and the depth is added above them: depth 1 and position 3
// give 0x60010003. A position of 65536 or more would carry into the depth and could repeat another
// member's identifier.
std::int32_t AutomaticMemberId(int depth, int position) {
  return static_cast<std::int32_t>(0x60000000u + (static_cast<std::uint32_t>(depth) << 16) +
                                   static_cast<std::uint32_t>(position));
}

}  // namespace norvane::typegen
