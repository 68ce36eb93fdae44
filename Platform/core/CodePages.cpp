/*
 * Maps font character sets to code pages and converts the bytes of one character to UTF-16 with
 * iconv. Each thread keeps its opened converters in a map, from which CodePageCharToUtf16 takes
 * the one it needs. Symbol characters are computed without a converter, and bytes that cannot be
 * converted come back as their own value.
 */
#include "Platform/core/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>

namespace norvane {
namespace {

struct CharsetPage {
  std::uint8_t charset;
  std::uint16_t codePage;
};

constexpr CharsetPage kCharsetPages[] = {
    {0, 1252},   {2, 42},     {77, 10000}, {128, 932},  {129, 949},  {130, 1361},
    {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
    {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250},
};

// The C library's name of a code page.
void converterName(std::uint32_t codePage, char* name, std::size_t size) {
  if (codePage == 10000) {
    std::snprintf(name, size, "MACINTOSH");
  } else {
    std::snprintf(name, size, "CP%u", static_cast<unsigned>(codePage));
  }
}

// One converter per code page and thread, opened on first use; an unknown
// page keeps a failed handle so that it is not asked for again.
class Converters {
 public:
  // Failed handles are kept in the map as -1 and must not go to iconv_close.
  ~Converters() {
    for (auto& [page, converter] : open_) {
      if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
    }
  }
  iconv_t of(std::uint32_t codePage) {
    auto found = open_.find(codePage);
    if (found != open_.end()) return found->second;
    char name[24];
    converterName(codePage, name, sizeof name);
    // Naming the byte order keeps iconv from writing a byte order mark and fixes the low byte
    // first, as CodePageCharToUtf16 assembles it.
    iconv_t converter = iconv_open("UTF-16LE", name);
    open_.emplace(codePage, converter);
    return converter;
  }

 private:
  std::map<std::uint32_t, iconv_t> open_;
};

// An iconv handle carries conversion state and cannot serve two threads at once. The map is
// destroyed, and its handles closed, when the thread ends.
Converters& converters() {
  thread_local Converters perThread;
  return perThread;
}

}  // namespace

std::uint32_t CodePageOfCharset(std::uint32_t charset) {
  for (const CharsetPage& entry : kCharsetPages) {
    if (entry.charset == charset) return entry.codePage;
  }
  return kCodePageAnsi;
}

int CodePageCharToUtf16(std::uint32_t codePage, const std::uint8_t* bytes, std::size_t count,
                        char16_t* out, std::size_t room) {
  if (count == 0 || room == 0) return 0;
  if (codePage == kCodePageSymbol) {
    out[0] = static_cast<char16_t>(0xF000 + bytes[0]);
    return 1;
  }
  iconv_t converter = converters().of(codePage);
  if (converter != reinterpret_cast<iconv_t>(-1)) {
    char units[8];
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes));
    std::size_t inLeft = count;
    char* to = units;
    std::size_t toLeft = sizeof units;
    // Resets the cached converter, so that state left by an earlier character cannot affect this
    // one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const std::size_t done = iconv(converter, &in, &inLeft, &to, &toLeft);
    // Saved at once, before another call can change errno.
    const int error = errno;
    const auto written = static_cast<std::size_t>(to - units) / 2;
    // Output counts even if iconv stopped with an error later in the bytes. Units beyond room are
    // dropped.
    if (written > 0) {
      const std::size_t kept = written < room ? written : room;
      for (std::size_t i = 0; i < kept; ++i) {
        out[i] = static_cast<char16_t>(static_cast<std::uint8_t>(units[2 * i]) |
                                       static_cast<std::uint8_t>(units[2 * i + 1]) << 8);
      }
      return static_cast<int>(kept);
    }
    // EINVAL means that the input ends inside a character, so 0 asks the caller for more bytes.
    // Other errors fall through to the byte's own value.
    if (done == static_cast<std::size_t>(-1) && error == EINVAL) return 0;
  }
  out[0] = bytes[0];
  return 1;
}

}  // namespace norvane
