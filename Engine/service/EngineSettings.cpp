/*
 * Reads the engine's settings from the registry as text and turns them into numbers, sizes and
 * paths. Every read goes through getString, which returns either the shared buffer or the caller's
 * default. The number reads pass an empty default and take empty text as a missing setting. Since
 * the next read overwrites the buffer, text has to be used or copied before then; basePath and
 * logPath keep their own copies.
 */
#include "Engine/service/EngineSettings.h"

#include <climits>
#include <cstring>

#include "Engine/storage/shared/NumberParsing.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/KnownFolders.h"
#include "Platform/core/Registry.h"

namespace norvane {
namespace {

// Multiplies, saturating at the ends of the 64-bit range.
int64_t SaturatingProduct(int64_t value, int64_t factor) {
  int64_t product = 0;
  // The factors are positive, so the sign of value tells which end was passed. For example,
  // 9,007,199,254,740,992 (2^53) times 1,024 is 2^63, one too many, and gives INT64_MAX.
  if (__builtin_mul_overflow(value, factor, &product)) return value < 0 ? INT64_MIN : INT64_MAX;
  return product;
}

int64_t SuffixFactor(char c) {
  switch (c) {
    case 'k':
    case 'K':
      return int64_t{1} << 10;
    case 'm':
    case 'M':
      return int64_t{1} << 20;
    case 'g':
    case 'G':
      return int64_t{1} << 30;
    default:
      // 0 means no suffix, also for the zero that ends the text, and getSize then skips the
      // multiplication.
      return 0;
  }
}

}  // namespace

EngineSettings::EngineSettings() {
  keyOpen_ =
      registry::CreateKey(registry::kCurrentUser, kEngineSettingsKey, &key_) == registry::kSuccess;
}

EngineSettings::~EngineSettings() {
  if (keyOpen_) registry::CloseKey(key_);
}

const char* EngineSettings::getString(const char* section, const char* name,
                                      const char* defaultText) {
  if (!keyOpen_) return defaultText;
  registry::Key subkey = key_;
  const bool ownSubkey = section != nullptr && *section != '\0';
  if (ownSubkey && registry::OpenKey(key_, section, &subkey) != registry::kSuccess) {
    return defaultText;
  }
  uint32_t type = 0;
  // One byte of the buffer is held back for the ending zero, which leaves 999 for the text.
  uint32_t size = sizeof buffer_ - 1;
  const registry::Result result = registry::QueryValue(subkey, name, &type, buffer_, &size);
  // Only a section's subkey is closed here. With an empty section, subkey is key_ itself, which
  // later reads still need.
  if (ownSubkey) registry::CloseKey(subkey);
  if (result != registry::kSuccess || type != registry::kRegSz) return defaultText;
  // Should the reported size reach 1,000 or more, the zero goes to index 999, the last byte.
  buffer_[size < sizeof buffer_ ? size : sizeof buffer_ - 1] = '\0';
  return buffer_;
}

int32_t EngineSettings::getInt(const char* section, const char* name, int32_t defaultValue) {
  const char* text = getString(section, name, "");
  if (*text == '\0') return defaultValue;
  // Larger numbers are cut to their low 32 bits, not clamped: 4294967297 gives 1.
  return static_cast<int32_t>(static_cast<uint32_t>(ParseInteger64(text, nullptr, 10)));
}

int64_t EngineSettings::getSize(const char* section, const char* name, int64_t defaultValue) {
  const char* text = getString(section, name, "");
  const char* end = nullptr;
  int64_t value = ParseInteger64(text, &end, 10);
  if (end == text) return defaultValue;  // no number
  // With "64KB", parsing stops at K, the value becomes 65,536, the B is skipped and the end of the
  // text is reached. "64 KB" stops at the blank and gives the default.
  if (const int64_t factor = SuffixFactor(*end)) {
    value = SaturatingProduct(value, factor);
    ++end;
  }
  if (*end == 'b' || *end == 'B') ++end;
  return *end == '\0' ? value : defaultValue;
}

size_t EngineSettings::getText(const char* section, const char* name, const char* defaultText,
                               char* buffer, size_t size) {
  const char* text = getString(section, name, defaultText);
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  if (buffer == nullptr || size == 0) return length;
  // With size 4, "engine" is copied as "eng" and 3 is returned. A result of size - 1 can therefore
  // mean an exact fit or a cut text.
  const size_t copied = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return copied;
}

const std::string& EngineSettings::basePath() {
  if (basePathKnown_) return basePath_;
  // Set before the lookup, so that an empty result is remembered too and not looked up again.
  basePathKnown_ = true;
  basePath_ = getString("", "", "");
  if (!basePath_.empty()) return basePath_;
  std::string documents = platform::DocumentsFolder();
  if (documents.empty()) return basePath_;
  if (documents.back() != '/') documents += '/';
  basePath_ = documents + "Norvane/Logs/Engine/dummy.txt";
  return basePath_;
}

const std::string& EngineSettings::logPath() {
  if (!logPath_.empty()) return logPath_;
  std::string base = basePath();
  if (base.empty()) base = GetModulePath();
  std::string fallback;
  if (!base.empty()) {
    // Everything after the last slash is replaced: "/data/Logs/dummy.txt" gives
    // "/data/Logs/engine.log". A configured folder needs its final slash, since "/data/Logs" gives
    // "/data/engine.log".
    const size_t slash = base.find_last_of('/');
    fallback =
        (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + "engine.log";
  }
  logPath_ = getString("Files", "engine.log", fallback.c_str());
  // A setting that is present but empty skips the fallback and ends up here. The path is thus
  // never empty, which is how the check at the top knows it was computed.
  if (logPath_.empty()) logPath_ = "engine.log";
  return logPath_;
}

EngineSettings& TheEngineSettings() {
  static EngineSettings settings;
  return settings;
}

const char* GetSettingString(const char* section, const char* name, const char* defaultText) {
  return TheEngineSettings().getString(section, name, defaultText);
}

int32_t GetSettingInt(const char* section, const char* name, int32_t defaultValue) {
  return TheEngineSettings().getInt(section, name, defaultValue);
}

int64_t GetSettingSize(const char* section, const char* name, int64_t defaultValue) {
  return TheEngineSettings().getSize(section, name, defaultValue);
}

size_t GetSettingText(const char* section, const char* name, const char* defaultText, char* buffer,
                      size_t size) {
  return TheEngineSettings().getText(section, name, defaultText, buffer, size);
}

// Unlike the text from GetSettingString, this pointer survives later reads, because the path is
// not changed once computed.
const char* EngineLogPath() { return TheEngineSettings().logPath().c_str(); }

}  // namespace norvane
