#pragma once
// The formats library behind the frame's FormatServices seam: the
// format-file and format commands, the text generator and the expanded
// text blocks of merge texts. InstallFormatServices puts one instance
// behind the FormatServices seam; the program's wiring point
// (InstallClient) calls it.
//
// UI thread only.

#include "Client/Program/Source/seams/FormatServices.h"

namespace norvane::formats {

class FormatServiceObjects final : public FormatServices {
 public:
  ::norvane::FormatFileCommand* createFormatFileCommand() override;
  ::norvane::FormatCommand* createFormatCommand(::norvane::FormatFile* file) override;
  ::norvane::TextGenerator* createTextGenerator(::norvane::Format* format, RECHDR* record,
                                                bool share) override;
  void destroyTextGenerator(::norvane::TextGenerator* generator) override;
  ExpandedTextRef* createExpandedTextRef(int date, int time, const char* text) override;
  void releaseExpandedTextRef(ExpandedTextRef* block) override;
  // The shared default font set (GetDefaultFontSet).
  FontSet* getDefaultFontSet() override;
  HRESULT readPrintSpecification(IStream* stream, PrintSpecification** out) override;
  HRESULT writePrintSpecification(IStream* stream, const PrintSpecification* spec) override;
  void destroyPrintSpecification(PrintSpecification* spec) override;
  void setMeasurementUnit(int unit) override;
};

void InstallFormatServices();

}  // namespace norvane::formats
