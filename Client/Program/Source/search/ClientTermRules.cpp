/*
 * Turns a character set number or typed rules text into a TermRules object, turns such an object
 * back into the bytes a format stores, and compares terms under it. Built-in sets go through
 * SelectTermRulesSource, which picks the bytes and the byte table, and then TermRules::fromSource.
 * Typed text is widened to UTF-16 and parsed into a fresh set. Several helpers return pointers
 * into buffers that a later call may reuse, so results are copied before the next conversion.
 */
#include "Client/Program/Source/search/ClientTermRules.h"

#include "Client/Program/Source/search/RulesTextWriter.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/BuiltInRuleSets.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/NumberKeys.h"
#include "Engine/storage/shared/RulesText.h"
#include "Engine/storage/shared/TermKeys.h"
#include "Engine/storage/shared/TermRules.h"
#include "Engine/storage/shared/TextConversion.h"

#include <string>

namespace norvane {

namespace {

// Lines end in CR LF except the last; "SKIP # ( " keeps its final blank.
constexpr char kDefaultRulesLines[] =
    "\xFF\xFF"
    "CHECKWHOLETERM\r\n"
    "SKIP # ( \r\n"
    "HYPHEN -\r\n"
    "32: 0020 _\r\n"
    "48: 0\r\n"
    "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n"
    "65: A a\r\n"
    "65-1: 00C6 00E6\r\n"
    "66: B b\r\n"
    "C c\r\n"
    "D d\r\n"
    "68-1: 00D0 00F0\r\n"
    "69: E e\r\n"
    "F f\r\nG g\r\nH h\r\nI i\r\nJ j\r\nK k\r\nL l\r\nM m\r\nN n\r\nO o\r\n"
    "79-1: 00D8 00F8\r\n"
    "80: P p\r\n"
    "Q q\r\nR r\r\nS s\r\nT t\r\nU u\r\nV v\r\nW w\r\nX x\r\nY y\r\nZ z\r\n"
    "00DE 00FE\r\n"
    "==00DF S S";
// The literal's closing zero is not part of the text, hence the minus 1. An edit to the lines must
// change kDefaultRulesTextSize too, since that constant is the length handed to the loader.
static_assert(sizeof kDefaultRulesLines - 1 == kDefaultRulesTextSize);

// The index key of a term as TermsMatch compares it.
std::vector<uint8_t> matchKey(TermRules* rules, const char16_t* text, size_t length) {
  if (text == nullptr || length == 0) return {};
  const char32_t* points = nullptr;
  const size_t count = Utf16ToUtf32(&points, text, &length);
  if (points == nullptr || count == 0) return {};
  // The conversions and makeKey reuse their buffers: copy before the next call.
  const std::u32string term(points, count);
  // Numbers are tested first, so that spellings such as 12.50 and 12.5 meet in one normalised key
  // instead of being compared character by character.
  if (rules->isNumberTerm(term.data(), count, false)) {
    uint8_t key[kMaxTermKeyBytes + 1];
    const size_t keyLength =
        NormaliseNumber(key, sizeof key, term.data(), count, false, kNumberKeyPlain);
    return std::vector<uint8_t>(key, key + keyLength);
  }
  const uint8_t* made = nullptr;
  const int madeLength = rules->makeKey(&made, term.data(), count, false);
  std::vector<uint8_t> key;
  for (int i = 0; i < madeLength; ++i) {
    // Bytes below kKeyFirstCharacter come from hyphens and ignorable characters. Leaving them out
    // makes ab-c equal to abc.
    if (made[i] >= kKeyFirstCharacter) key.push_back(made[i]);
  }
  return key;
}

}  // namespace

const uint8_t* DefaultRulesText() { return reinterpret_cast<const uint8_t*>(kDefaultRulesLines); }

TermRulesSource SelectTermRulesSource(int characterSet, bool useDefault) {
  // The range check must come before the table lookups, which take the number as it stands. Both
  // -1 and 9 become kCodePageKindAnsi.
  if (characterSet < 0 || characterSet >= kBuiltInRuleSetCount) characterSet = kCodePageKindAnsi;
  TermRulesSource source;
  // Set 0 is a rules text; its 8-bit numbers name Windows-1252 bytes.
  source.byteTable = BuiltInCodePageTable(characterSet != 0 ? characterSet : kCodePageKindAnsi);
  if (useDefault && characterSet != 0) {
    source.bytes = DefaultRulesText();
    source.length = kDefaultRulesTextSize;
  } else {
    source.bytes = BuiltInRulesBytes(characterSet, &source.length);
  }
  return source;
}

TermRules* CreateTermRules(int characterSet, bool useDefault) {
  const TermRulesSource source = SelectTermRulesSource(characterSet, useDefault);
  return TermRules::fromSource(source.bytes, source.length, source.byteTable);
}

int CreateTermRulesFromText(TermRules** out, const uint8_t* text, size_t length, int* line,
                            const char16_t** word) {
  *out = nullptr;
  if (line != nullptr) *line = 0;
  if (word != nullptr) *word = u"";
  if (text == nullptr) length = 0;
  const char16_t* units = nullptr;
  const size_t count = BytesToUtf16(&units, text, &length, kCodePageKindAnsi, nullptr);
  if (units == nullptr) return kRulesErrorMemory;
  // The text lies in a per-thread buffer that the reader may reuse.
  const std::u16string wide(units, count);
  TermRules* rules = TermRules::get(nullptr);
  if (rules == nullptr) return kRulesErrorMemory;
  const int error = ParseRulesText(rules, wide.data(), wide.size(), line, word);
  if (error != 0) {
    rules->release();
    return error;
  }
  *out = rules;
  return 0;
}

// A kept table is returned byte for byte, so a set loaded from one is not converted to text by
// being stored. The other sets are written out as rules text, and the leading FF FF marks the
// result as text.
bool StoredRulesSource(TermRules* rules, std::vector<uint8_t>* out) {
  out->clear();
  if (!rules->keptTable().empty()) {
    *out = rules->keptTable();
    return true;
  }
  WideTextBuffer text;
  if (WriteTermRulesText(rules, &text, 1) < 0) return false;
  ByteBuffer encoded;
  const uint8_t* bytes = nullptr;
  const size_t n =
      ConvertFromUtf16(&bytes, text.text(), size_t(text.length()), kCodePageKindUtf8, &encoded);
  // A null result is a failure only when there was text to convert. An empty rules text is stored
  // as the two marker bytes alone.
  if (bytes == nullptr && text.length() > 0) return false;
  out->reserve(n + 2);
  out->push_back(0xFF);
  out->push_back(0xFF);
  out->insert(out->end(), bytes, bytes + n);
  return true;
}

bool TermsMatch(TermRules* rules, const char16_t* first, size_t firstLength, const char16_t* second,
                size_t secondLength) {
  // An absent term has an empty key. A term made up only of ignorable characters loses all its key
  // bytes and so matches an absent one too.
  return matchKey(rules, first, firstLength) == matchKey(rules, second, secondLength);
}

}  // namespace norvane
