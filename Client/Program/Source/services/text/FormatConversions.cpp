/*
 * Decides whether a loaded text can stand in for the library's text as a printf format.
 * argumentsOf reduces a format to a short signature of the arguments it reads, sameConversions
 * compares two signatures, and loadChecked loads both texts and overwrites the caller's buffer
 * with the library's when they differ. The work is done in templates over the character type, so
 * narrow and wide texts follow the same rules.
 */
#include "Client/Program/Source/services/text/FormatConversions.h"

#include <string>
#include <vector>

namespace norvane {

namespace {

template <class Char>
bool isDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <class Char>
bool isOneOf(Char c, const char* set) {
  // The set's own terminator is never compared, so the 0 that ends a format matches no set and
  // argumentsOf does not step past it.
  for (; *set != '\0'; ++set) {
    if (c == Char(*set)) return true;
  }
  return false;
}

// The arguments format takes, one "length kind," entry for each ('*' for a
// width or precision taken from the arguments); false when a conversion
// cannot be read.
template <class Char>
bool argumentsOf(const Char* format, std::string* out) {
  // "%-8.*ls" gives "*,ls,": flags and written-out digits leave no trace, as they read no
  // argument.
  out->clear();
  for (const Char* p = format; *p != Char(0); ++p) {
    if (*p != Char('%')) continue;
    ++p;
    if (*p == Char('%')) continue;
    while (isOneOf(*p, "-+ #0'")) ++p;
    if (*p == Char('*')) {
      *out += "*,";
      ++p;
    } else {
      while (isDigit(*p)) ++p;
      if (*p == Char('$')) return false;
    }
    if (*p == Char('.')) {
      ++p;
      if (*p == Char('*')) {
        *out += "*,";
        ++p;
      } else {
        while (isDigit(*p)) ++p;
      }
    }
    while (isOneOf(*p, "hlLqjzt")) *out += static_cast<char>(*p++);
    if (*p == Char('I')) {  // I32, I64
      *out += 'I';
      ++p;
      while (isDigit(*p)) *out += static_cast<char>(*p++);
    }
    // Signed, unsigned and character conversions all become 'd', so "%u" may replace "%d"; the
    // length letters before it still have to match.
    if (isOneOf(*p, "diouxXc")) {
      *out += 'd';
    } else if (isOneOf(*p, "eEfFgGaA")) {
      *out += 'f';
    } else if (isOneOf(*p, "sSCpn")) {
      *out += static_cast<char>(*p);
    } else {
      return false;  // an unknown letter, or the format's end
    }
    *out += ',';
  }
  return true;
}

template <class Char>
bool sameConversions(const Char* a, const Char* b) {
  std::string first, second;
  return argumentsOf(a, &first) && argumentsOf(b, &second) && first == second;
}

template <class Char, class Loader>
int loadChecked(Loader loaded, Loader library, std::uint32_t id, Char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = Char(0);
  int length = loaded != nullptr ? loaded(id, buffer, size) : 0;
  if (length <= 0) {
    buffer[0] = Char(0);
    return 0;  // an empty text stays empty
  }
  // A length beyond the buffer is cut to size - 1, and the comparison below sees the cut text, the
  // one the caller would use.
  if (length > size - 1) length = size - 1;
  buffer[length] = Char(0);
  if (library == nullptr) return length;
  std::vector<Char> own(static_cast<std::size_t>(size), Char(0));
  int ownLength = library(id, own.data(), size);
  if (ownLength < 0) ownLength = 0;
  if (ownLength > size - 1) ownLength = size - 1;
  own[static_cast<std::size_t>(ownLength)] = Char(0);
  if (sameConversions<Char>(buffer, own.data())) return length;
  // Loaded with the same size, the library's text fits; i <= ownLength copies its terminator too.
  for (int i = 0; i <= ownLength; ++i) buffer[i] = own[static_cast<std::size_t>(i)];
  return ownLength;
}

}  // namespace

bool SameConversions(const char* a, const char* b) { return sameConversions(a, b); }

bool SameConversions(const char16_t* a, const char16_t* b) { return sameConversions(a, b); }

int LoadCheckedFormat(UiStringLoader loaded, UiStringLoader library, std::uint32_t id, char* buffer,
                      int size) {
  return loadChecked(loaded, library, id, buffer, size);
}

int LoadCheckedFormatW(UiStringLoaderW loaded, UiStringLoaderW library, std::uint32_t id,
                       char16_t* buffer, int size) {
  return loadChecked(loaded, library, id, buffer, size);
}

}  // namespace norvane
