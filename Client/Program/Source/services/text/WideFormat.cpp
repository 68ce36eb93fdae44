/*
 * Formats UTF-16 text in one walk over the format: plain characters go straight to an Output, and
 * readConversion parses each '%' into a Conversion that putConversion prints. Numbers are printed
 * by snprintf from a rebuilt narrow format and then widened, while text and characters are padded
 * and cut here by putText. Both steps draw on the same va_list, a * width first, then a *
 * precision, then the value, so they have to alternate conversion by conversion. Output also
 * counts what does not fit, which gives FormatWideV its result.
 */
#include "Client/Program/Source/services/text/WideFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Client/Program/Source/services/text/WideString.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {

// Collects output, keeping what fits and counting all of it.
class Output {
 public:
  Output(char16_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

  void put(char16_t unit) {
    // One place is held back for the terminator: with capacity 4, "abcde" stores "abc", finish
    // puts the zero at index 3, and length_ is 5. With capacity 0 nothing is stored, so out_ may
    // be null.
    if (length_ + 1 < capacity_) out_[length_] = unit;
    ++length_;
  }
  void repeat(char16_t unit, std::size_t count) {
    while (count-- > 0) put(unit);
  }
  void finish() {
    if (capacity_ == 0) return;
    out_[length_ < capacity_ ? length_ : capacity_ - 1] = u'\0';
  }
  std::size_t length() const { return length_; }

 private:
  char16_t* out_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

struct Conversion {
  bool leftAlign = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char lengthMod[4] = {};
  char letter = 0;       // the conversion character (d, s, x ...)
  char narrow[32] = {};  // the conversion rewritten for the C formatter
};

// Text padded to the conversion's width, cut to its precision.
void putText(Output& output, const Conversion& conversion, const char16_t* text,
             std::size_t length) {
  // The cut comes before the padding: width 5 and precision 2 print "abc" as three blanks and
  // "ab". Padding is always blanks here, even with the 0 flag.
  if (conversion.precision >= 0 && length > static_cast<std::size_t>(conversion.precision)) {
    length = static_cast<std::size_t>(conversion.precision);
  }
  const std::size_t width = conversion.width > 0 ? static_cast<std::size_t>(conversion.width) : 0;
  const std::size_t pad = width > length ? width - length : 0;
  if (!conversion.leftAlign) output.repeat(u' ', pad);
  for (std::size_t i = 0; i < length; ++i) output.put(text[i]);
  if (conversion.leftAlign) output.repeat(u' ', pad);
}

void putAnsiText(Output& output, const Conversion& conversion, const char* text) {
  ByteBuffer buffer;
  // Runs to the terminator whatever the precision is, so the text must be terminated even when
  // only part of it is printed. The precision is applied later, to the converted units.
  std::size_t length = std::strlen(text);
  const char16_t* converted = nullptr;
  const std::size_t units = BytesToUtf16(&converted, reinterpret_cast<const std::uint8_t*>(text),
                                         &length, kCodePageKindAnsi, &buffer);
  if (converted != nullptr) putText(output, conversion, converted, units);
}

// Everything the C formatter prints for numbers is ASCII.
void putNarrow(Output& output, const char* text, int length) {
  for (int i = 0; i < length; ++i)
    output.put(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
}

// snprintf reads value as conversion.narrow describes it, so T has to match the length and letter
// in there. Width, precision and flags are in narrow too, which is why nothing is padded here.
template <class T>
void putNumber(Output& output, const Conversion& conversion, T value) {
  char digits[512];
  const int length = std::snprintf(digits, sizeof digits, conversion.narrow, value);
  if (length > 0)
    putNarrow(
        output, digits,
        length < static_cast<int>(sizeof digits) ? length : static_cast<int>(sizeof digits) - 1);
}

bool isFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }

// Reads one conversion after its '%'; returns the position after it, or null when
// the conversion is not one this formatter knows.
const char16_t* readConversion(const char16_t* p, Conversion& conversion, va_list& args) {
  std::size_t n = 0;
  conversion.narrow[n++] = '%';
  for (; isFlag(*p); ++p) {
    if (*p == u'-') conversion.leftAlign = true;
    // At most seven flags are copied, which bounds narrow; a '-' after those still sets leftAlign.
    if (n < 8) conversion.narrow[n++] = static_cast<char>(*p);
  }
  if (*p == u'*') {
    conversion.width = va_arg(args, int);
    // A negative * width means left alignment, as in printf: -6 becomes width 6 with a '-' added
    // to narrow.
    if (conversion.width < 0) {
      conversion.leftAlign = true;
      conversion.width = -conversion.width;
      conversion.narrow[n++] = '-';
    }
    ++p;
  } else {
    for (; *p >= u'0' && *p <= u'9'; ++p)
      conversion.width = conversion.width * 10 + (*p - u'0') % 1000;
  }
  if (*p == u'.') {
    ++p;
    conversion.precision = 0;
    if (*p == u'*') {
      // A negative value is kept and counts as no precision given, since later tests ask for
      // precision >= 0.
      conversion.precision = va_arg(args, int);
      ++p;
    } else {
      for (; *p >= u'0' && *p <= u'9'; ++p)
        conversion.precision = conversion.precision * 10 + (*p - u'0') % 1000;
    }
  }
  // These caps also keep the rebuilt format within narrow: 9 characters for '%' and flags, 4 for
  // the width, 5 for ".4096", 2 for the length and 1 for the letter make 21 of 32.
  if (conversion.width > 4096) conversion.width = 4096;
  if (conversion.precision > 4096) conversion.precision = 4096;
  std::size_t m = 0;
  // I64 is rewritten as ll, the form the C formatter and putInteger know.
  if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
    std::memcpy(conversion.lengthMod, "ll", 3);
    p += 3;
  } else {
    // Takes two letters at most, enough for hh and ll; a third one is read as the conversion
    // letter and makes the conversion unknown.
    while (m < 2 && (*p == u'h' || *p == u'l' || *p == u'z' || *p == u'j' || *p == u't')) {
      conversion.lengthMod[m++] = static_cast<char>(*p++);
    }
  }
  // Stopping at the terminator keeps p inside the format, and keeps a zero letter from the strchr
  // in FormatWideV, which would find it at the end of its list.
  if (*p == u'\0' || *p > 0x7F) return nullptr;
  conversion.letter = static_cast<char>(*p++);
  // The width is written even when it is 0: "%.3d" becomes "%0.3d", which prints the same because
  // there is no width to fill. "%-8I64d" becomes "%-8lld".
  n += static_cast<std::size_t>(
      std::snprintf(conversion.narrow + n, sizeof conversion.narrow - n, "%d", conversion.width));
  if (conversion.precision >= 0) {
    n += static_cast<std::size_t>(std::snprintf(conversion.narrow + n, sizeof conversion.narrow - n,
                                                ".%d", conversion.precision));
  }
  std::snprintf(conversion.narrow + n, sizeof conversion.narrow - n, "%s%c", conversion.lengthMod,
                conversion.letter);
  return p;
}

// The type given to va_arg decides how much of the argument list is consumed, so a wrong choice
// here would also spoil the arguments that follow.
void putInteger(Output& output, const Conversion& conversion, va_list& args) {
  const std::string_view mod = conversion.lengthMod;
  const bool isSigned = conversion.letter == 'd' || conversion.letter == 'i';
  if (mod == "ll" || mod == "j") {
    if (isSigned)
      putNumber(output, conversion, va_arg(args, long long));
    else
      putNumber(output, conversion, va_arg(args, unsigned long long));
  } else if (mod == "l" || mod == "z" || mod == "t") {
    if (isSigned)
      putNumber(output, conversion, va_arg(args, long));
    else
      putNumber(output, conversion, va_arg(args, unsigned long));
  } else {
    // int, and the hh and h forms, which are promoted to int.
    if (isSigned)
      putNumber(output, conversion, va_arg(args, int));
    else
      putNumber(output, conversion, va_arg(args, unsigned int));
  }
}

void putConversion(Output& output, const Conversion& conversion, va_list& args) {
  const std::string_view mod = conversion.lengthMod;
  switch (conversion.letter) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      putInteger(output, conversion, args);
      return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      putNumber(output, conversion, va_arg(args, double));
      return;
    case 'p':
      putNumber(output, conversion, va_arg(args, void*));
      return;
    case 'c':
    case 'C': {
      // A character passed through "..." arrives as an int, so it is read as one and then
      // narrowed.
      char16_t unit = static_cast<char16_t>(va_arg(args, int));
      if (conversion.letter == 'C' || mod == "h") {
        const char narrow[2] = {static_cast<char>(unit), '\0'};
        putAnsiText(output, conversion, narrow);
        return;
      }
      // Precision cuts text only; without this, "%.0c" would print no character.
      Conversion noPrecision = conversion;
      noPrecision.precision = -1;
      putText(output, noPrecision, &unit, 1);
      return;
    }
    case 's':
    case 'S':
      if (conversion.letter == 'S' || mod == "h") {
        const char* text = va_arg(args, const char*);
        putAnsiText(output, conversion, text == nullptr ? "(null)" : text);
      } else {
        const char16_t* text = va_arg(args, const char16_t*);
        if (text == nullptr) text = u"(null)";
        // The length is measured before putText applies the precision, so this text must be
        // terminated as well.
        putText(output, conversion, text, WideLength(text));
      }
      return;
    default:
      return;
  }
}

}  // namespace

std::size_t FormatWideV(char16_t* out, std::size_t capacity, const char16_t* format, va_list args) {
  Output output(out, capacity);
  va_list walk;
  // The helpers take va_list by reference. Where va_list is an array type, the parameter args is
  // really a pointer and could not be bound to that, but the local copy can.
  va_copy(walk, args);
  for (const char16_t* p = format; p != nullptr && *p != u'\0';) {
    if (*p != u'%') {
      output.put(*p++);
      continue;
    }
    if (p[1] == u'%') {
      output.put(u'%');
      p += 2;
      continue;
    }
    Conversion conversion;
    const char16_t* next = readConversion(p + 1, conversion, walk);
    // Only the '%' is copied and p moves on by one, so the rest follows as plain text: "%q" comes
    // out as "%q".
    if (next == nullptr || std::strchr("diuoxXeEfFgGpcCsS", conversion.letter) == nullptr) {
      // Not a conversion this formatter knows: copied as it stands.
      output.put(*p++);
      continue;
    }
    putConversion(output, conversion, walk);
    p = next;
  }
  va_end(walk);
  output.finish();
  return output.length();
}

std::size_t FormatWide(char16_t* out, std::size_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t length = FormatWideV(out, capacity, format, args);
  va_end(args);
  return length;
}

}  // namespace norvane
