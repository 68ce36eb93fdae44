#pragma once
// The engine's settings: values under the current user's key
// "Software\Norvane\Norvane 3.0\Engine", each in a subkey (its "section").
// Settings are read on demand, never written; a missing or unreadable value
// gives its default, and a key that cannot be opened or created makes every
// setting its default.
//
// REQUIRES: main thread only (the text reads share one buffer).

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/core/RegistryCodes.h"

namespace norvane {

inline constexpr const char* kEngineSettingsKey = "Software\\Norvane\\Norvane 3.0\\Engine";

class EngineSettings {
 public:
  // Opens (creating when missing) the engine's key below the current user.
  EngineSettings();
  ~EngineSettings();
  EngineSettings(const EngineSettings&) = delete;
  EngineSettings& operator=(const EngineSettings&) = delete;

  // The value when it is a string (at most 999 bytes are kept), else the
  // default. The text lives in a buffer that the next read reuses. Section ""
  // reads the key's own values (name "" is its default value).
  const char* getString(const char* section, const char* name, const char* defaultText);

  // The text as a decimal number (leading blanks and a sign allowed, reading
  // stops at the first other character), kept to 32 bits; the default when
  // the text is empty or missing.
  int32_t getInt(const char* section, const char* name, int32_t defaultValue);

  // The text as a signed decimal number, optionally followed by K, M or G
  // (either case: ×1,024, ×1,048,576, ×1,073,741,824) and then optionally by
  // a final b or B. No digits, any other trailing character, or an empty text
  // give the default; a product beyond 64 bits gives INT64_MAX or INT64_MIN.
  int64_t getSize(const char* section, const char* name, int64_t defaultValue);

  // Copies the text (or the default) into buffer, cut to size - 1 bytes and
  // ended by a zero; returns the length copied, or the full length of the
  // text when buffer is null or size is 0.
  size_t getText(const char* section, const char* name, const char* defaultText, char* buffer,
                 size_t size);

  // The key's default value when present and not empty, else
  // "<documents>/Norvane/Logs/Engine/dummy.txt". Only its folder matters.
  // Empty when neither is known.
  const std::string& basePath();

  // The log file (computed once): "Files"/"engine.log", whose default is the
  // base path (the program's own path without one) with its file name
  // replaced by "engine.log"; "engine.log" when that gives nothing.
  const std::string& logPath();

 private:
  registry::Key key_ = 0;  // 0: not open
  bool keyOpen_ = false;
  std::string basePath_;
  bool basePathKnown_ = false;
  std::string logPath_;
  char buffer_[1000] = {};
};

// The process's settings object, made at its first use (so that it sees the
// environment the process set up) and destroyed at exit.
EngineSettings& TheEngineSettings();

// The same reads on the process's settings object.
const char* GetSettingString(const char* section, const char* name, const char* defaultText);
int32_t GetSettingInt(const char* section, const char* name, int32_t defaultValue);
int64_t GetSettingSize(const char* section, const char* name, int64_t defaultValue);
size_t GetSettingText(const char* section, const char* name, const char* defaultText, char* buffer,
                      size_t size);
const char* EngineLogPath();

}  // namespace norvane
