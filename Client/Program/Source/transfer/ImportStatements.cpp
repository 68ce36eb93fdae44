/*
 * Turns a finished import, from a file or from another window, into one macro statement written
 * piece by piece to a MacroRecorder. Both entry points return at once when nothing is being
 * recorded, and otherwise finish with endStatement, so text must be appended strictly in statement
 * order.
 */
#include "Client/Program/Source/transfer/ImportStatements.h"

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportCommand.h"

namespace norvane {
namespace {

// The arguments after a statement's first: each one placed at its
// position, the commas of those left out before it written too.
class Arguments {
 public:
  explicit Arguments(MacroRecorder& recorder) : recorder_(recorder) {}
  // Positions must be asked for in rising order, since commas already written can't be taken back.
  // After at(1), a call to at(3) writes two commas, which leaves argument 2 empty: "file",,5.
  MacroRecorder& at(int position) {
    for (; written_ < position; ++written_) recorder_.appendText(",");
    return recorder_;
  }

 private:
  MacroRecorder& recorder_;
  int written_ = 0;
};

void AppendCharacterSet(MacroRecorder& recorder, int option) {
  if (option == 1) recorder.appendText("+qvxReadCharset437");
  if (option == 2) recorder.appendText("+qvxReadCharset850");
}

}  // namespace

void RecordFileImport(MacroRecorder& recorder, const FileImportChoice& choice) {
  if (recorder.notRecording()) return;
  const FieldMapping* mapping = choice.mapping;
  // A delimited choice without a mapping takes the short form below, so the code past that branch
  // can use the mapping without a null check.
  const bool delimited = choice.method == ImportCommand::kFormatDelimited && mapping != nullptr;
  if (!delimited) {
    recorder.appendText(choice.method == ImportCommand::kFormatExternal
                            ? "ReadFromFile qvxReadFormatEXT"
                            : "ReadFromFile qvxReadFormatINT");
    AppendCharacterSet(recorder, choice.characterSet);
    recorder.appendText(",");
    recorder.appendQuoted(choice.fileName.c_str());
    recorder.endStatement(0);
    return;
  }
  recorder.appendText("ReadFromFile qvxReadFormatCSV");
  if (mapping->headings()) recorder.appendText("+qvxReadOptionFieldHeading");
  if (mapping->oneLinePerRecord()) recorder.appendText("+qvxReadOptionRecordPerLine");
  AppendCharacterSet(recorder, choice.characterSet);
  Arguments arguments(recorder);
  arguments.at(1).appendQuoted(choice.fileName.c_str());
  if (!mapping->matchedAutomatically()) {
    arguments.at(2).appendQuotedAnsi(mapping->mappingText().c_str());
  }
  if (mapping->count() > 0) arguments.at(3).appendNumber(mapping->count());
  // A lone comma as separator is left out of the statement; any other separator text is written as
  // argument 4.
  if (mapping->separators() != ",") arguments.at(4).appendQuotedAnsi(mapping->separators().c_str());
  recorder.endStatement(0);
}

void RecordWindowImport(MacroRecorder& recorder, const WindowImportChoice& choice) {
  if (recorder.notRecording()) return;
  const bool automatic = choice.mapping == nullptr || choice.mapping->matchedAutomatically();
  recorder.appendText("ReadFromNorvane 0,Windows(");
  recorder.appendQuoted(choice.windowName.c_str());
  recorder.appendText(").Records");
  // This comma opens the mapping argument. It is needed even when the mapping is automatic but a
  // position follows, giving .Records,,Windows( with the middle argument empty.
  if (choice.fromCurrent || !automatic) recorder.appendText(",");
  if (!automatic) recorder.appendQuotedAnsi(choice.mapping->mappingText().c_str());
  if (choice.fromCurrent) {
    recorder.appendText(",Windows(");
    recorder.appendQuoted(choice.windowName.c_str());
    recorder.appendText(").RecordPosition");
  }
  recorder.endStatement(0);
}

}  // namespace norvane
