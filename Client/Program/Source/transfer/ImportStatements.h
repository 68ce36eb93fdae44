#pragma once
// The macro statements a finished import wizard records: ReadFromFile for
// a file, ReadFromNorvane for another window, written through the macro
// recorder piece by piece (texts as they are, names as quoted literals,
// the arguments left out before a given one filled with commas).
//
// REQUIRES: the frame thread.

#include <string>

namespace norvane {

class FieldMapping;
class MacroRecorder;

struct FileImportChoice {
  int method = 0;        // ImportCommand's file formats: 0 comma-separated, 2, 3
  int characterSet = 0;  // 0 Windows, 1 DOS, 2 DOS (PC850)
  std::u16string fileName;
  // The comma-separated method's mapping.
  const FieldMapping* mapping = nullptr;
};

struct WindowImportChoice {
  std::u16string windowName;
  bool fromCurrent = false;
  const FieldMapping* mapping = nullptr;
};

// Nothing while the recorder does not record.
void RecordFileImport(MacroRecorder& recorder, const FileImportChoice& choice);
void RecordWindowImport(MacroRecorder& recorder, const WindowImportChoice& choice);

}  // namespace norvane
