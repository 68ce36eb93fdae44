/*
 * Passes the calls of the FormatServices seam on to this library's classes and functions, so that
 * callers need only the interfaces. Objects made here go back through the matching call: text
 * generators through destroyTextGenerator, text blocks through releaseExpandedTextRef, print
 * specifications through destroyPrintSpecification.
 */
#include "Client/Program/Source/formats/FormatServiceObjects.h"

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/Measure.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/formats/TextGenerator.h"

namespace norvane::formats {

::norvane::FormatFileCommand* FormatServiceObjects::createFormatFileCommand() {
  return new FormatFileCommand();
}

::norvane::FormatCommand* FormatServiceObjects::createFormatCommand(::norvane::FormatFile* file) {
  auto* command = new FormatCommand();
  if (command) command->formatFile = file;
  return command;
}

::norvane::TextGenerator* FormatServiceObjects::createTextGenerator(::norvane::Format* format,
                                                                    RECHDR* record, bool share) {
  // The cast gives null when the layout is not one of this library's class.
  return TextGenerator::create(dynamic_cast<Format*>(format), record, share);
}

void FormatServiceObjects::destroyTextGenerator(::norvane::TextGenerator* generator) {
  TextGenerator::releaseUse(dynamic_cast<TextGenerator*>(generator));
}

ExpandedTextRef* FormatServiceObjects::createExpandedTextRef(int date, int time, const char* text) {
  return CreateExpandedTextRef(date, time, text);
}

void FormatServiceObjects::releaseExpandedTextRef(ExpandedTextRef* block) {
  ReleaseExpandedTextRef(block);
}

FontSet* FormatServiceObjects::getDefaultFontSet() { return GetDefaultFontSet(); }

HRESULT FormatServiceObjects::readPrintSpecification(IStream* stream, PrintSpecification** out) {
  return ReadPrintSpecification(stream, out);
}

HRESULT FormatServiceObjects::writePrintSpecification(IStream* stream,
                                                      const PrintSpecification* spec) {
  return WritePrintSpecification(stream, spec);
}

void FormatServiceObjects::destroyPrintSpecification(PrintSpecification* spec) { delete spec; }

// The full name is needed: unqualified, the call would find this method and recurse without end.
void FormatServiceObjects::setMeasurementUnit(int unit) { ::norvane::setMeasurementUnit(unit); }

void InstallFormatServices() {
  // Made on the first call and kept until the program ends, so the pointer handed to the seam
  // stays valid; a further call installs the same object.
  static FormatServiceObjects services;
  InstallNeighbour<FormatServices>(&services);
}

}  // namespace norvane::formats
