#pragma once
// What a print job is asked to print: the range of records of a record
// set, what of each record, and the pictures and graphic elements left
// out. The Print dialog or an automation caller fills it in.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Engine/storage/shared/SimpleString.h"

#include "Platform/core/WindowMessages.h"

namespace norvane::selection {
class LFCB;
class Scan;
}  // namespace norvane::selection

namespace norvane {
class FormatFile;
}

namespace norvane::formats {

class Format;

// printMode values.
inline constexpr int kPrintModeChosen = 0;  // decided by the job
inline constexpr int kPrintMainRecord = 1;
inline constexpr int kPrintExtraText = 2;
inline constexpr int kPrintEverything = 3;

struct PrintRequest {
  int printMode = kPrintModeChosen;
  int32_t last = -1;  // the position after the last record, or -1
  bool fromCurrent = false;
  bool oneRecord = false;
  WindowHandle window = 0;  // the record window printed from, else 0
  selection::Scan* recordSet = nullptr;
  selection::LFCB* database = nullptr;
  Format* format = nullptr;
  ::norvane::FormatFile* formatFile = nullptr;  // null: the format's
  const char* idText = nullptr;
  int32_t first = 0;  // of the record set, from 0
  int32_t count = 0;  // records in the record set
  SimpleString formatName;
  SimpleString printerName;
  SimpleString outputName;
  bool suppressImages = false;
  bool suppressGraphics = false;
  bool idEditable = true;

  // The position after the last record to print.
  int32_t end() const {
    if (last != -1) return last;
    if (oneRecord && first < count) return first + 1;
    return count;
  }
};

}  // namespace norvane::formats
