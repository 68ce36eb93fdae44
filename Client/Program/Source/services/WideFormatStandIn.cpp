/*
 * Formats printf-style text into UTF-16 and gives either the whole text or none: a text that
 * doesn't fit, or a spec that can't be handled, leaves an empty buffer and returns -1. The main
 * loop copies plain units and hands each spec to the parser, which moves the format position past
 * it and takes '*' values from the shared argument list. Strings and characters are then laid out
 * here, while numbers go through snprintf.
 */
#include "Client/Program/Source/services/WideFormatStandIn.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace norvane::detail {

namespace {

struct Spec {
    std::string flags;
    int width = -1;
    // -1 means not given, unlike 0: "%.0s" prints nothing, "%s" the whole text.
    int precision = -1;
    enum { kInt, kChar, kShort, kLong, kLongLong, kSize } size = kInt;
    bool narrowText = false;
    char conversion = 0;
};

class Output {
public:
    Output(char16_t* out, size_t size) : out_(out), size_(size) {}
    void put(char16_t u) {
        // Leaves a place for the terminator but goes on counting, so that fits() can tell
        // afterwards: with size 4, "abc" uses 3 and fits, while "abcd" uses 4 and doesn't.
        if (used_ + 1 < size_) out_[used_] = u;
        ++used_;
    }
    void pad(int count) {
        for (int i = 0; i < count; ++i) put(u' ');
    }
    bool fits() const { return used_ < size_; }
    size_t used() const { return used_; }

private:
    char16_t* out_;
    size_t size_;
    size_t used_ = 0;
};

// Parses the spec after '%'; false for a broken one.
bool parseSpec(const char16_t*& f, Spec& spec, va_list& args) {
    while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') spec.flags += char(*f++);
    if (*f == u'*') {
        spec.width = va_arg(args, int);
        // A negative width means left alignment: -8 becomes the flag '-' and the width 8.
        if (spec.width < 0) {
            spec.flags += '-';
            spec.width = -spec.width;
        }
        ++f;
    } else {
        for (spec.width = *f >= u'0' && *f <= u'9' ? 0 : -1; *f >= u'0' && *f <= u'9'; ++f) {
            spec.width = spec.width * 10 + (*f - u'0');
            // Tested after each digit, so a width is at most 100000 before the next step and
            // 1000009 after it, far below the int limit.
            if (spec.width > 100000) return false;
        }
    }
    if (*f == u'.') {
        ++f;
        if (*f == u'*') {
            spec.precision = va_arg(args, int);
            ++f;
        } else {
            for (spec.precision = 0; *f >= u'0' && *f <= u'9'; ++f) {
                spec.precision = spec.precision * 10 + (*f - u'0');
                if (spec.precision > 100000) return false;
            }
        }
    }
    // The two-letter forms are tested first, or "hh" would be read as "h" with a second 'h' as its
    // conversion. A single h also marks 8-bit text, for "%hs".
    if (f[0] == u'h' && f[1] == u'h') { spec.size = Spec::kChar; f += 2; }
    else if (f[0] == u'h') { spec.size = Spec::kShort; spec.narrowText = true; ++f; }
    else if (f[0] == u'l' && f[1] == u'l') { spec.size = Spec::kLongLong; f += 2; }
    else if (f[0] == u'l') { spec.size = Spec::kLong; ++f; }
    else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') { spec.size = Spec::kLongLong; f += 3; }
    else if (f[0] == u'z') { spec.size = Spec::kSize; ++f; }
    if (*f == 0 || *f > 0x7F) return false;
    spec.conversion = char(*f++);
    if (spec.conversion == 'S') {
        spec.conversion = 's';
        spec.narrowText = true;
    }
    // For other conversions h is only a size, so the mark is dropped.
    if (spec.conversion != 's') spec.narrowText = false;
    return true;
}

// A number through the C library's formatting of the same spec.
bool formatNumber(Output& out, const Spec& spec, va_list& args) {
    // Rebuilds the spec without its size: flags "+0", width 8 and precision 3 give "%+08.3".
    // Integers are widened to long long below, so "ll" suits each of their sizes.
    std::string narrow = "%" + spec.flags;
    if (spec.width >= 0) narrow += std::to_string(spec.width);
    if (spec.precision >= 0) narrow += "." + std::to_string(spec.precision);
    char text[512];
    int n = -1;
    const char c = spec.conversion;
    if (c == 'd' || c == 'i') {
        long long value = spec.size == Spec::kLongLong ? va_arg(args, long long)
                        : spec.size == Spec::kLong     ? va_arg(args, long)
                        : spec.size == Spec::kSize     ? static_cast<long long>(va_arg(args, size_t))
                                                       : va_arg(args, int);
        // The value is narrowed here because "ll" would print it whole: 65537 with "%hd" becomes
        // 1, and 300 with "%hhd" becomes 44.
        if (spec.size == Spec::kShort) value = static_cast<short>(value);
        if (spec.size == Spec::kChar) value = static_cast<signed char>(value);
        n = std::snprintf(text, sizeof text, (narrow + "lld").c_str(), value);
    } else if (c == 'u' || c == 'o' || c == 'x' || c == 'X') {
        unsigned long long value = spec.size == Spec::kLongLong ? va_arg(args, unsigned long long)
                                 : spec.size == Spec::kLong     ? va_arg(args, unsigned long)
                                 : spec.size == Spec::kSize     ? va_arg(args, size_t)
                                                                : va_arg(args, unsigned);
        if (spec.size == Spec::kShort) value = static_cast<unsigned short>(value);
        if (spec.size == Spec::kChar) value = static_cast<unsigned char>(value);
        n = std::snprintf(text, sizeof text, (narrow + "ll" + c).c_str(), value);
    } else if (c == 'e' || c == 'E' || c == 'f' || c == 'g' || c == 'G') {
        n = std::snprintf(text, sizeof text, (narrow + c).c_str(), va_arg(args, double));
    } else if (c == 'p') {
        n = std::snprintf(text, sizeof text, (narrow + "p").c_str(), va_arg(args, void*));
    } else {
        // A letter not tested above, such as 'F', makes the whole call return -1.
        return false;
    }
    // A number of 512 characters or more, for example from a width of 600, fails the call instead
    // of being cut.
    if (n < 0 || n >= static_cast<int>(sizeof text)) return false;
    for (int i = 0; i < n; ++i) out.put(char16_t(static_cast<unsigned char>(text[i])));
    return true;
}

template <class Char>
size_t textLength(const Char* text, int precision) {
    // The precision is tested before a unit is read, so a text needs no terminator if it has at
    // least that many units.
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n] != 0) ++n;
    return n;
}

// The width pads what the precision has left. The cast through the unsigned type prevents sign
// extension: the byte 0xE9 becomes 0x00E9, not 0xFFE9.
template <class Char>
void formatText(Output& out, const Spec& spec, const Char* text) {
    const size_t n = textLength(text, spec.precision);
    const int padding = spec.width > static_cast<int>(n) ? spec.width - static_cast<int>(n) : 0;
    const bool left = spec.flags.find('-') != std::string::npos;
    if (!left) out.pad(padding);
    // 8-bit texts are taken as Latin-1 here; callers pass ASCII.
    for (size_t i = 0; i < n; ++i) out.put(char16_t(static_cast<std::make_unsigned_t<Char>>(text[i])));
    if (left) out.pad(padding);
}

}  // namespace

int FormatWideStandIn(char16_t* out, size_t size, const char16_t* format, va_list args) {
    if (out == nullptr || size == 0) return -1;
    out[0] = 0;
    if (format == nullptr) return -1;
    va_list work;
    // Parser and formatters advance this one copy in turn; the caller's list isn't advanced here.
    va_copy(work, args);
    Output output(out, size);
    bool ok = true;
    for (const char16_t* f = format; *f != 0 && ok;) {
        if (*f != u'%') {
            output.put(*f++);
            continue;
        }
        ++f;
        if (*f == u'%') {
            output.put(*f++);
            continue;
        }
        Spec spec;
        if (!parseSpec(f, spec, work)) {
            ok = false;
        } else if (spec.conversion == 'c') {
            const char16_t c[2] = {static_cast<char16_t>(va_arg(work, int)), 0};
            Spec one = spec;
            // Replaces the spec's own precision, so "%.0c" still prints its character.
            one.precision = 1;
            // A NUL character is still one character of the result.
            if (c[0] == 0) output.put(0); else formatText(output, one, c);
        } else if (spec.conversion == 's') {
            if (spec.narrowText) {
                const char* text = va_arg(work, const char*);
                formatText(output, spec, text != nullptr ? text : "(null)");
            } else {
                const char16_t* text = va_arg(work, const char16_t*);
                formatText(output, spec, text != nullptr ? text : u"(null)");
            }
        } else {
            ok = formatNumber(output, spec, work);
        }
    }
    va_end(work);
    // Units may already have been stored by now, so the start is cleared again to return an empty
    // text.
    if (!ok || !output.fits()) {
        out[0] = 0;
        return -1;
    }
    out[output.used()] = 0;
    return static_cast<int>(output.used());
}

}  // namespace norvane::detail
