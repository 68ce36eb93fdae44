#pragma once
// Formats, rendering and printing as the frame and search code use them:
// the open format file (field definitions and the current profile's
// rights), one record layout, the commands that open them, the text
// generator of a record's fields, the default font set and static
// handlers of workspace items. The
// defaults know no field, open nothing and refuse to make anything; those
// of FormatServices that the formats library provides are loud while it is
// not installed (README.md).
// (The cached fonts are the services' SharedFontCache.h.)

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Platform/com/Stream.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// The text of one record's fields through a format.
class TextGenerator : public NeighbourService {
 public:
  virtual void selectField(int field) {
    (void)field;
    called("TextGenerator::selectField");
  }
  // Up to max cells (character byte, attribute byte) of the current field
  // from offset; the number read, 0 at its end.
  virtual int readText(int offset, std::uint8_t* cells, int max) {
    (void)offset, (void)cells, (void)max;
    called("TextGenerator::readText");
    return 0;
  }
  virtual int readTerm(int position, char* buffer, int size) {
    (void)position, (void)size;
    if (buffer != nullptr && size > 0) *buffer = '\0';
    called("TextGenerator::readTerm");
    return 0;
  }
  virtual bool isFieldPending(Format* format, int field) {
    (void)format, (void)field;
    called("TextGenerator::isFieldPending");
    return false;
  }
};

// Long-lived receivers of workspace items, linked at start into one list.
class StaticHandler : public NeighbourService {
 public:
  StaticHandler();
  ~StaticHandler() override;
  virtual bool takesItem(std::uint32_t itemType) = 0;
  // One item of a type it takes, as read from the workspace.
  virtual void receiveItem(std::uint32_t itemType, const std::uint8_t* data, std::uint32_t length) {
    (void)itemType, (void)data, (void)length;
    called("StaticHandler::receiveItem");
  }

 private:
  friend StaticHandler* FindStaticHandler(std::uint32_t itemType);
  StaticHandler* next_ = nullptr;
};
StaticHandler* FindStaticHandler(std::uint32_t itemType);

// Opens a format file by name (or finds it open); its result is counted.
class FormatFileCommand : public Command {
 public:
  [[nodiscard]] HRESULT setName(const char* name);
  void setCreationDigest(const std::uint8_t* digest);  // 20 bytes or null
  const std::string& name() const { return name_; }
  bool hasCreationDigest() const { return hasDigest_; }
  const std::uint8_t* creationDigest() const { return hasDigest_ ? digest_ : nullptr; }

  std::uint32_t optionWord = 0;  // passed on to the open (the Open command sets 1)
  std::uint32_t openMode = 0;
  std::string cachedReply;
  FormatFile* result = nullptr;

 private:
  std::string name_;
  std::uint8_t digest_[20] = {};
  bool hasDigest_ = false;
};

// Loads a format of a format file by name, sharing one already loaded.
class FormatCommand : public Command {
 public:
  // Null names the unnamed layout.
  [[nodiscard]] HRESULT setName(const char* name);
  const std::string& name() const { return name_; }

  FormatFile* formatFile = nullptr;
  std::uint32_t optionWord = 0;
  std::string cachedReply;
  Format* result = nullptr;

 private:
  std::string name_;
};

struct ExpandedTextRef;
// The print settings of a format or a window (the formats library's).
struct PrintSpecification;

class FormatServices : public NeighbourService {
 public:
  virtual FormatFileCommand* createFormatFileCommand() {
    required("FormatServices::createFormatFileCommand");
    return nullptr;
  }
  virtual FormatCommand* createFormatCommand(FormatFile* file) {
    (void)file;
    required("FormatServices::createFormatCommand");
    return nullptr;
  }
  virtual FontSet* getDefaultFontSet() {
    required("FormatServices::getDefaultFontSet");
    return nullptr;
  }
  virtual TextGenerator* createTextGenerator(Format* format, RECHDR* record, bool share) {
    (void)format, (void)record, (void)share;
    required("FormatServices::createTextGenerator");
    return nullptr;
  }
  virtual void destroyTextGenerator(TextGenerator* generator) {
    (void)generator;
    required("FormatServices::destroyTextGenerator");
  }
  virtual ExpandedTextRef* createExpandedTextRef(int first, int second, const char* text) {
    (void)first, (void)second, (void)text;
    required("FormatServices::createExpandedTextRef");
    return nullptr;
  }
  virtual void releaseExpandedTextRef(ExpandedTextRef* block) {
    (void)block;
    required("FormatServices::releaseExpandedTextRef");
  }
  // The stream form of print settings, as workspace files and format
  // definitions carry them: a new specification in *out (null when the
  // stream holds none), freed with destroyPrintSpecification.
  [[nodiscard]] virtual HRESULT readPrintSpecification(IStream* stream, PrintSpecification** out) {
    (void)stream;
    if (out != nullptr) *out = nullptr;
    required("FormatServices::readPrintSpecification");
    return E_NOTIMPL;
  }
  [[nodiscard]] virtual HRESULT writePrintSpecification(IStream* stream,
                                                        const PrintSpecification* spec) {
    (void)stream, (void)spec;
    required("FormatServices::writePrintSpecification");
    return E_NOTIMPL;
  }
  virtual void destroyPrintSpecification(PrintSpecification* spec) {
    (void)spec;
    required("FormatServices::destroyPrintSpecification");
  }
  // The printer settings' unit as the user's "Measurement Unit" (0 inches,
  // 1 millimetres, 3 chars/lines).
  virtual void setMeasurementUnit(int unit) {
    (void)unit;
    required("FormatServices::setMeasurementUnit");
  }
};

inline FormatServices& Formats() { return Neighbour<FormatServices>(); }

}  // namespace norvane
