/*
 * Supplies the stored bytes of the built-in term rule sets. Set 0 is a text behind two marker
 * bytes; the others are tables computed from groups of characters and a code page. makeOlderTable
 * first gives bytes their primaries, then fills the reverse part, which partly reads those
 * primaries back, so the order matters. BuiltInRulesBytes builds all the sets once and hands out
 * pointers into them.
 */
#include "Engine/storage/shared/BuiltInRuleSets.h"

#include "Engine/storage/shared/CodePageTables.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace norvane {

namespace {

// Built-in set 0: lines end in CR LF except the last.
constexpr char kSetZeroText[] =
    "CHECKWHOLETERM\r\n"
    "SKIP # ( 0192\r\n"
    "HYPHEN -\r\n"
    "32: 0020 _\r\n"
    "48: 0\r\n"
    "1\r\n"
    "2\r\n"
    "3\r\n"
    "4\r\n"
    "5\r\n"
    "6\r\n"
    "7\r\n"
    "8\r\n"
    "9\r\n"
    "65: A a\r\n"
    "65-1: 00C6 00E6\r\n"
    "66: B b\r\n"
    "C c\r\n"
    "D d\r\n"
    "68-1: 00D0 00F0\r\n"
    "69: E e\r\n"
    "F f\r\n"
    "G g\r\n"
    "H h\r\n"
    "72-1: 0126 0127\r\n"
    "73: I i 0131\r\n"
    "J j\r\n"
    "K k\r\n"
    "L l 0141 0142\r\n"
    "M m\r\n"
    "N n\r\n"
    "O o\r\n"
    "79-1: 00D8 00F8\r\n"
    "80: P p\r\n"
    "Q q\r\n"
    "R r\r\n"
    "S s\r\n"
    "T t\r\n"
    "U u\r\n"
    "V v\r\n"
    "W w\r\n"
    "X x\r\n"
    "Y y\r\n"
    "Z z\r\n"
    "00DE 00FE\r\n"
    "97: 0391 03B1\r\n"
    " 0392 03B2\r\n"
    " 0393 03B3\r\n"
    " 0394 03B4\r\n"
    " 0395 03B5\r\n"
    "101-1: 03DC 03DD\r\n"
    "03DA 03DB\r\n"
    "102: 0396 03B6\r\n"
    "0397 03B7\r\n"
    "0398 03B8\r\n"
    "0399 03B9\r\n"
    "105-1: 03F3\r\n"
    "106: 039A 03BA\r\n"
    "039B 03BB\r\n"
    "039C 03BC\r\n"
    "039D 03BD\r\n"
    "039E 03BE\r\n"
    "039F 03BF\r\n"
    "03A0 03C0\r\n"
    "112-1: 03DE 03DF\r\n"
    "113: 03A1 03C1\r\n"
    "03A3 03C2 03C3\r\n"
    "03A4 03C4\r\n"
    "03A5 03C5\r\n"
    "03A6 03C6\r\n"
    "03A7 03C7\r\n"
    "03A8 03C8\r\n"
    "03A9 03C9\r\n"
    "120-1: 03E0 03E1\r\n"
    "121-1: 0410 0430\r\n"
    "0411 0431\r\n"
    "0412 0432\r\n"
    "0413 0433 0490 0491\r\n"
    "0414 0434\r\n"
    "0415 0435\r\n"
    "0416 0436\r\n"
    "0417 0437\r\n"
    "0418 0438\r\n"
    "0419 0439\r\n"
    "041A 043A\r\n"
    "041B 043B\r\n"
    "041C 043C\r\n"
    "041D 043D\r\n"
    "041E 043E\r\n"
    "041F 043F\r\n"
    "0420 0440\r\n"
    "0421 0441\r\n"
    "0422 0442\r\n"
    "0423 0443\r\n"
    "0424 0444\r\n"
    "0425 0445\r\n"
    "0426 0446\r\n"
    "0427 0447\r\n"
    "0428 0448\r\n"
    "0429 0449\r\n"
    "042A 044A\r\n"
    "042B 044B\r\n"
    "042C 044C\r\n"
    "042D 044D\r\n"
    "042E 044E\r\n"
    "042F 044F\r\n"
    "123-1: 3041 3042 30A1 30A2\r\n"
    "3043 3044 30A3 30A4\r\n"
    "3045 3046 30A5 30A6\r\n"
    "3047 3048 30A7 30A8\r\n"
    "3049 304A 30A9 30AA\r\n"
    "304B 30AB 30F5\r\n"
    "304D 30AD\r\n"
    "304F 30AF\r\n"
    "3051 30B1 30F6\r\n"
    "3053 30B3\r\n"
    "3055 30B5\r\n"
    "3057 30B7\r\n"
    "3059 30B9\r\n"
    "305B 30BB\r\n"
    "305D 30BD\r\n"
    "305F 30BF\r\n"
    "3061 30C1\r\n"
    "3063 3064 30C3 30C4\r\n"
    "3066 30C6\r\n"
    "3068 30C8\r\n"
    "306A 30CA\r\n"
    "306B 30CB\r\n"
    "306C 30CC\r\n"
    "306D 30CD\r\n"
    "306E 30CE\r\n"
    "306F 30CF\r\n"
    "3072 30D2\r\n"
    "3075 30D5\r\n"
    "3078 30D8\r\n"
    "307B 30DB\r\n"
    "307E 30DE\r\n"
    "307F 30DF\r\n"
    "3080 30E0\r\n"
    "3081 30E1\r\n"
    "3082 30E2\r\n"
    "3083 3084 30E3 30E4\r\n"
    "3085 3086 30E5 30E6\r\n"
    "3087 3088 30E7 30E8\r\n"
    "3089 30E9\r\n"
    "308A 30EA\r\n"
    "308B 30EB\r\n"
    "308C 30EC\r\n"
    "308D 30ED\r\n"
    "308E 308F 30EE 30EF\r\n"
    "3090 30F0\r\n"
    "3091 30F1\r\n"
    "3092 30F2\r\n"
    "3093 30F3\r\n"
    "==00DF S S\r\n"
    "==0152 O E\r\n"
    "==0153 O E";

// Characters of an older table that share one primary byte.
struct Group {
  // The value that all characters of the group get. The characters are Unicode; makeOlderTable
  // turns them into bytes of the set's code page.
  uint8_t primary;
  std::u16string_view characters;
};

// What every older built-in set holds besides its further groups.
constexpr Group kCommonGroups[] = {
    {0x20, u" _\x02\x03\x04\x05"}, {0x01, u"?"}, {0x02, u"*+"}, {0x03, u"#$("}, {0x04, u"-"},
};

// Accented letters take the primary of their base letter, e.g. é gets 0x45, the code of E. Letters
// of their own such as Æ get values from 0x5B on, just past Z (0x5A).
constexpr Group kSet1Groups[] = {
    {0x03, u"¢£¥₧ƒ"}, {0x41, u"âäàåÄÅáª"}, {0x43, u"Çç"},    {0x45, u"éêëèÉ"}, {0x49, u"ïîìí"},
    {0x4E, u"ñÑ"},    {0x4F, u"ôöòÖóº"},   {0x55, u"üûùÜú"}, {0x59, u"ÿ"},     {0x5B, u"æÆ"},
};
// Here 0x5B to 0x5E stand for Æ, Ð, Ø and Þ, and the reverse text for set 2 must name one
// character for each of them.
constexpr Group kSet2Groups[] = {
    {0x03, u"£ƒ¢¥¤"},       {0x41, u"âäàåÄÅáªÁÂÀãÃ"},
    {0x43, u"Çç©"},         {0x45, u"éêëèÉÊËÈ"},
    {0x49, u"ïîìíıÍÎÏÌ"},   {0x4E, u"ñÑ"},
    {0x4F, u"ôöòÖóºÓÔÒõÕ"}, {0x52, u"®"},
    {0x53, u"ß"},           {0x55, u"üûùÜúÚÛÙ"},
    {0x59, u"ÿýÝ"},         {0x5B, u"æÆ"},
    {0x5C, u"ðÐ"},          {0x5D, u"øØ"},
    {0x5E, u"þÞ"},
};
// Ø is grouped with O here, so 0x5D means Þ and not Ø as in set 2. Primaries of different sets
// cannot be compared.
constexpr Group kSet3Groups[] = {
    {0x20, u"\u00A0"},
    {0x03, u"ƒ¢£¥"},
    {0x41, u"ªÀÁÂÃÄÅàáâãäå"},
    {0x43, u"Çç"},
    {0x45, u"ÈÉÊËèéêë"},
    {0x49, u"ÌÍÎÏìíîï"},
    {0x4E, u"Ññ"},
    {0x4F, u"ºÒÓÔÕÖØòóôõöø"},
    {0x53, u"Ššß"},
    {0x55, u"ÙÚÛÜùúûü"},
    {0x59, u"ŸÝýÿ"},
    {0x5B, u"Ææ"},
    {0x5C, u"Ðð"},
    {0x5D, u"Þþ"},
};

struct OlderSet {
  std::vector<Group> groups;
  std::u16string_view reverse;  // further reverse entries, by their primary
};

// Finds the byte that stands for c in the code page. The search starts at 1, so the result 0 can
// only mean that the page has no such character.
uint8_t byteOf(const char16_t* table, char16_t c) {
  for (int b = 1; b < 256; ++b) {
    if (table[b] == c) return uint8_t(b);
  }
  return 0;
}

using OlderTable = std::array<uint8_t, kBuiltInTableSize>;

// Stores the low byte first whatever the machine's byte order, since the table is handed out as
// raw bytes.
void putWord(OlderTable& table, size_t word, uint16_t value) {
  table[2 * word] = uint8_t(value & 0xFF);
  table[2 * word + 1] = uint8_t(value >> 8);
}

// Words 1 to 255 give each byte its primary; words 257 to 383 name the
// character that each primary reads back as.
OlderTable makeOlderTable(int number) {
  const char16_t* codePage = BuiltInCodePageTable(number);
  // Starts all zero, so a byte that no step below names keeps primary 0.
  OlderTable table{};
  // Set 4 matches none of the branches below and keeps just the common groups, which leaves its
  // accented letters at primary 0.
  std::vector<Group> groups(std::begin(kCommonGroups), std::end(kCommonGroups));
  std::u16string_view reverse;
  if (number == 1) {
    groups.insert(groups.end(), std::begin(kSet1Groups), std::end(kSet1Groups));
    reverse = u"Æ";
  } else if (number == 2) {
    groups.insert(groups.end(), std::begin(kSet2Groups), std::end(kSet2Groups));
    reverse = u"ÆÐØÞ";
  } else if (number == 3) {
    groups.insert(groups.end(), std::begin(kSet3Groups), std::end(kSet3Groups));
    reverse = u"ÆÐÞ";
  }
  for (const Group& group : groups) {
    for (char16_t c : group.characters) putWord(table, byteOf(codePage, c), group.primary);
  }
  for (char c = '0'; c <= '9'; ++c) putWord(table, uint8_t(c), uint8_t(c));
  // Both cases share the capital's code, e.g. a (0x61) and A (0x41) both get 0x41, and primary
  // 0x41 reads back as A through word 256 + 0x41.
  for (char c = 'A'; c <= 'Z'; ++c) {
    putWord(table, uint8_t(c), uint8_t(c));
    putWord(table, uint8_t(c + 32), uint8_t(c));
    putWord(table, 256 + uint8_t(c), uint8_t(c));
  }
  for (char c = '0'; c <= '9'; ++c) putWord(table, 256 + uint8_t(c), uint8_t(c));
  // Space and underscore share primary 0x20, which reads back as the underscore.
  putWord(table, 256 + 0x20, uint8_t('_'));
  for (char16_t c : reverse) {
    // Reads the low byte of the primary that the group loop stored, so it must run after that
    // loop. In code page 437 Æ is byte 0x92 with primary 0x5B, so word 256 + 0x5B gets 0x92.
    putWord(table, 256 + ((table[2 * byteOf(codePage, c)])), byteOf(codePage, c));
  }
  if (number == 1) {
    // The Greek and mathematical bytes keep their order as primaries 0x60 on.
    for (int b = 0xE0; b <= 0xFD; ++b) {
      // Taking off 0x80 moves 0xE0 to 0xFD down to 0x60 to 0x7D, above the values used for
      // letters. Byte 0xE1 gets primary 0x61, and word 256 + 0x61 leads back to 0xE1.
      putWord(table, size_t(b), uint16_t(b - 0x80));
      putWord(table, 256 + size_t(b - 0x80), uint16_t(b));
    }
  }
  return table;
}

std::vector<uint8_t> makeSetZero() {
  std::vector<uint8_t> bytes = {0xFF, 0xFF};
  // The size less one leaves out the string's terminating zero, which is not part of the stored
  // text.
  bytes.insert(bytes.end(), kSetZeroText, kSetZeroText + sizeof kSetZeroText - 1);
  return bytes;
}

}  // namespace

const uint8_t* BuiltInRulesBytes(int number, size_t* length) {
  // Static, so the first call builds all five sets, whatever number it asks for, and the returned
  // pointers stay valid for later calls. Callers must not free them.
  static const std::vector<uint8_t> kSetZero = makeSetZero();
  static const OlderTable kOlder[4] = {makeOlderTable(1), makeOlderTable(2), makeOlderTable(3),
                                       makeOlderTable(4)};
  if (number == 0) {
    *length = kSetZero.size();
    return kSetZero.data();
  }
  // The upper bound comes from the count in the header while kOlder holds exactly four tables, so
  // raising the count calls for another table here too.
  if (number < 1 || number >= kBuiltInRuleSetCount) {
    *length = 0;
    return nullptr;
  }
  *length = kBuiltInTableSize;
  // Table n sits at index n - 1, because set 0 is kept apart as text.
  return kOlder[number - 1].data();
}

}  // namespace norvane
