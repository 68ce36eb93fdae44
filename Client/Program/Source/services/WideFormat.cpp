/*
 * Formats printf-style text into UTF-16. The main loop copies plain units and reads each '%' spec
 * into a Spec, which also holds the spec rebuilt as narrow text; snprintf prints numbers from that
 * text, while strings and characters are cut and padded here. The argument list is passed on by
 * reference, so that a '*' width or precision taken from it leaves the list at the value to print.
 * Output keeps what fits and counts everything, so the result is the full length even when the
 * text was cut.
 */
#include "Client/Program/Source/services/WideFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Client/Program/Source/services/WideString.h"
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
        // The last place is kept for the terminator, and units that don't fit are still counted:
        // with capacity 4, "abcdef" stores "abc" and counts 6.
        if (length_ + 1 < capacity_) out_[length_] = unit;
        ++length_;
    }
    void repeat(char16_t unit, std::size_t count) {
        while (count-- > 0) put(unit);
    }
    // Puts the terminator after the last stored unit, at index 3 in that example. With capacity 0
    // nothing is written, so a call can just measure.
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

struct Spec {
    bool leftAlign = false;
    int width = 0;
    int precision = -1;  // -1: none given
    char lengthMod[4] = {};
    char conversion = 0;
    char narrow[32] = {};  // the spec rewritten for the C formatter
};

// Text padded to the spec's width, cut to its precision.
void putText(Output& output, const Spec& spec, const char16_t* text, std::size_t length) {
    // The cut comes before the padding is worked out: "%5.2s" with "abc" gives three spaces and
    // "ab".
    if (spec.precision >= 0 && length > static_cast<std::size_t>(spec.precision)) {
        length = static_cast<std::size_t>(spec.precision);
    }
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    const std::size_t pad = width > length ? width - length : 0;
    if (!spec.leftAlign) output.repeat(u' ', pad);
    for (std::size_t i = 0; i < length; ++i) output.put(text[i]);
    if (spec.leftAlign) output.repeat(u' ', pad);
}

// Converts first, so width and precision count UTF-16 units, not source bytes. If no converted
// text comes back, not even padding is put.
void putAnsiText(Output& output, const Spec& spec, const char* text) {
    ByteBuffer buffer;
    std::size_t length = std::strlen(text);
    const char16_t* converted = nullptr;
    const std::size_t units = BytesToUtf16(&converted, reinterpret_cast<const std::uint8_t*>(text),
                                           &length, kCodePageKindAnsi, &buffer);
    if (converted != nullptr) putText(output, spec, converted, units);
}

// Everything the C formatter prints for numbers is ASCII.
void putNarrow(Output& output, const char* text, int length) {
    for (int i = 0; i < length; ++i) output.put(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
}

// T must be the type that spec.narrow names, since snprintf reads value by that text. snprintf
// returns the uncut length: a width of 600 returns 600 while digits holds 511 characters, so the
// smaller number is used.
template <class T>
void putNumber(Output& output, const Spec& spec, T value) {
    char digits[512];
    const int length = std::snprintf(digits, sizeof digits, spec.narrow, value);
    if (length > 0) putNarrow(output, digits, length < static_cast<int>(sizeof digits) ? length : static_cast<int>(sizeof digits) - 1);
}

bool isFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }

// Reads one spec after its '%'; returns the position after it, or null when
// the spec is not one this formatter knows.
const char16_t* readSpec(const char16_t* p, Spec& spec, va_list& args) {
    std::size_t n = 0;
    spec.narrow[n++] = '%';
    for (; isFlag(*p); ++p) {
        if (*p == u'-') spec.leftAlign = true;
        // At most seven flags go into narrow; a later '-' still sets leftAlign for text.
        if (n < 8) spec.narrow[n++] = static_cast<char>(*p);
    }
    if (*p == u'*') {
        spec.width = va_arg(args, int);
        // A negative width means left alignment: -8 becomes '-' and 8, both in the fields and in
        // narrow.
        if (spec.width < 0) {
            spec.leftAlign = true;
            spec.width = -spec.width;
            spec.narrow[n++] = '-';
        }
        ++p;
    } else {
        for (; *p >= u'0' && *p <= u'9'; ++p) spec.width = spec.width * 10 + (*p - u'0') % 1000;
    }
    if (*p == u'.') {
        ++p;
        spec.precision = 0;
        if (*p == u'*') {
            // A negative value stays negative and so counts as no precision.
            spec.precision = va_arg(args, int);
            ++p;
        } else {
            for (; *p >= u'0' && *p <= u'9'; ++p) spec.precision = spec.precision * 10 + (*p - u'0') % 1000;
        }
    }
    if (spec.width > 4096) spec.width = 4096;
    if (spec.precision > 4096) spec.precision = 4096;
    std::size_t m = 0;
    // I64 becomes "ll", which the C formatter knows: "%-8.3I64d" is rebuilt as "%-8.3lld".
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        std::memcpy(spec.lengthMod, "ll", 3);
        p += 3;
    } else {
        while (m < 2 && (*p == u'h' || *p == u'l' || *p == u'z' || *p == u'j' || *p == u't')) {
            spec.lengthMod[m++] = static_cast<char>(*p++);
        }
    }
    if (*p == u'\0' || *p > 0x7F) return nullptr;
    spec.conversion = static_cast<char>(*p++);
    // Without a width this writes "0", which the C formatter takes as a zero flag, so "%d" becomes
    // "%0d" and prints the same.
    n += static_cast<std::size_t>(std::snprintf(spec.narrow + n, sizeof spec.narrow - n, "%d", spec.width));
    if (spec.precision >= 0) {
        n += static_cast<std::size_t>(std::snprintf(spec.narrow + n, sizeof spec.narrow - n, ".%d", spec.precision));
    }
    std::snprintf(spec.narrow + n, sizeof spec.narrow - n, "%s%c", spec.lengthMod, spec.conversion);
    return p;
}

// The type read must agree with the length text, or later arguments could be read from the wrong
// place. Short forms keep their h in narrow, so "%hd" with 65537 prints 1.
void putInteger(Output& output, const Spec& spec, va_list& args) {
    const std::string_view mod = spec.lengthMod;
    const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
    if (mod == "ll" || mod == "j") {
        if (isSigned) putNumber(output, spec, va_arg(args, long long));
        else putNumber(output, spec, va_arg(args, unsigned long long));
    } else if (mod == "l" || mod == "z" || mod == "t") {
        if (isSigned) putNumber(output, spec, va_arg(args, long));
        else putNumber(output, spec, va_arg(args, unsigned long));
    } else {
        // int, and the hh and h forms, which are promoted to int.
        if (isSigned) putNumber(output, spec, va_arg(args, int));
        else putNumber(output, spec, va_arg(args, unsigned int));
    }
}

void putConversion(Output& output, const Spec& spec, va_list& args) {
    const std::string_view mod = spec.lengthMod;
    // Keep these letters in step with the list in FormatWideV: a letter added only here would be
    // copied as plain text, and one added only there would print nothing.
    switch (spec.conversion) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        putInteger(output, spec, args);
        return;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
        putNumber(output, spec, va_arg(args, double));
        return;
    case 'p':
        putNumber(output, spec, va_arg(args, void*));
        return;
    case 'c': case 'C': {
        char16_t unit = static_cast<char16_t>(va_arg(args, int));
        if (spec.conversion == 'C' || mod == "h") {
            const char narrow[2] = {static_cast<char>(unit), '\0'};
            putAnsiText(output, spec, narrow);
            return;
        }
        // Without this, "%.0c" would print nothing.
        Spec noPrecision = spec;
        noPrecision.precision = -1;
        putText(output, noPrecision, &unit, 1);
        return;
    }
    case 's': case 'S':
        if (spec.conversion == 'S' || mod == "h") {
            const char* text = va_arg(args, const char*);
            putAnsiText(output, spec, text == nullptr ? "(null)" : text);
        } else {
            const char16_t* text = va_arg(args, const char16_t*);
            if (text == nullptr) text = u"(null)";
            // The length is measured before the precision applies, so the text must be terminated
            // even when a precision is given.
            putText(output, spec, text, WideLength(text));
        }
        return;
    default:
        return;
    }
}

}  // namespace

// A result of capacity or more means that the text was cut. A null format gives an empty text. The
// walk uses a copy of args, so the caller's list isn't advanced here.
std::size_t FormatWideV(char16_t* out, std::size_t capacity, const char16_t* format,
                        va_list args) {
    Output output(out, capacity);
    va_list walk;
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
        Spec spec;
        const char16_t* next = readSpec(p + 1, spec, walk);
        // Only the '%' is put and the loop goes on at the next unit, so "%q" comes out unchanged,
        // as does a '%' at the very end.
        if (next == nullptr || std::strchr("diuoxXeEfFgGpcCsS", spec.conversion) == nullptr) {
            // Not a conversion this formatter knows: copied as it stands.
            output.put(*p++);
            continue;
        }
        putConversion(output, spec, walk);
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
