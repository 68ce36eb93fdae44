#pragma once
// Formats, rendering and printing as the frame and search code use them:
// the open format file (field definitions and the current profile's
// rights), one record layout, the commands that open them, the text
// generator of a record's fields, font sets, print settings (PrintSpecification), static
// handlers of workspace items and the workspace items of these objects.
// The defaults know no field, open nothing and refuse to make anything.
// (The cached fonts are the services' SharedFontCache.h.)

#include <cstdint>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Client/Program/Source/services/Command.h"
#include "Platform/com/Stream.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class Freezer;
class Thawer;
class PerWindow;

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

struct PrintSpecification {
  virtual ~PrintSpecification() = default;
  std::string printerName;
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
  HRESULT setName(const char* name);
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
  HRESULT setName(const char* name);
  const std::string& name() const { return name_; }

  FormatFile* formatFile = nullptr;
  std::uint32_t optionWord = 0;
  std::string cachedReply;
  Format* result = nullptr;

 private:
  std::string name_;
};

struct ExpandedTextRef;

class FormatServices : public NeighbourService {
 public:
  virtual FormatFileCommand* createFormatFileCommand() {
    called("createFormatFileCommand");
    return nullptr;
  }
  virtual FormatCommand* createFormatCommand(FormatFile* file) {
    (void)file;
    called("createFormatCommand");
    return nullptr;
  }
  virtual FontSet* getDefaultFontSet() {
    called("GetDefaultFontSet");
    return nullptr;
  }
  virtual FontSet* createFontSet(std::uint32_t dc, const std::uint8_t* description236, int flag) {
    (void)dc, (void)description236, (void)flag;
    called("CreateFontSet");
    return nullptr;
  }
  virtual TextGenerator* createTextGenerator(Format* format, RECHDR* record, bool share) {
    (void)format, (void)record, (void)share;
    called("CreateTextGenerator");
    return nullptr;
  }
  virtual void destroyTextGenerator(TextGenerator* generator) {
    (void)generator;
    called("DestroyTextGenerator");
  }
  virtual ExpandedTextRef* createExpandedTextRef(int first, int second, const char* text) {
    (void)first, (void)second, (void)text;
    called("CreateExpandedTextRef");
    return nullptr;
  }
  virtual void releaseExpandedTextRef(ExpandedTextRef* block) {
    (void)block;
    called("ReleaseExpandedTextRef");
  }
  virtual void drawFieldListItem(std::uint32_t dc, int x, int y, bool bold, FormatFile* file,
                                 int field) {
    (void)dc, (void)x, (void)y, (void)bold, (void)file, (void)field;
    called("DrawFieldListItem");
  }
  virtual PrintSpecification* readPrintSpecification(IStream* stream) {
    (void)stream;
    called("ReadPrintSpecification");
    return nullptr;
  }
  virtual void setMeasurementUnit(int unit) {
    (void)unit;
    called("SetMeasurementUnit");
  }
  // Workspace items; 0 is no item.
  virtual std::uint32_t freezeFormatFile(FormatFile* file, Freezer* writer) {
    (void)file, (void)writer;
    called("FreezeFormatFile");
    return 0;
  }
  virtual bool thawFormatFileItem(Thawer* reader, std::uint32_t item, std::string* path,
                                  std::string* profile) {
    (void)reader, (void)item, (void)path, (void)profile;
    called("ThawFormatFileItem");
    return false;
  }
  virtual std::uint32_t freezeFormat(Format* format, Freezer* writer) {
    (void)format, (void)writer;
    called("FreezeFormat");
    return 0;
  }
  virtual bool thawFormatItem(Thawer* reader, std::uint32_t item, std::string* name) {
    (void)reader, (void)item, (void)name;
    called("ThawFormatItem");
    return false;
  }
  virtual std::uint32_t freezeFontSet(FontSet* fonts, Freezer* writer) {
    (void)fonts, (void)writer;
    called("FreezeFontSet");
    return 0;
  }
  virtual FontSet* thawFontSet(Thawer* reader, std::uint32_t item) {
    (void)reader, (void)item;
    called("ThawFontSet");
    return nullptr;
  }
  // The record display's part of the per-window data.
  virtual std::int32_t currentRecordNumber(PerWindow* window) {
    (void)window;
    called("PerWindow::getCurrentRecordNumber");
    return 0;
  }
  virtual void refresh(PerWindow* window) {
    (void)window;
    called("PerWindow::refresh");
  }
  virtual void invalidateHighlights(PerWindow* window) {
    (void)window;
    called("PerWindow::invalidateHighlights");
  }
  // A format push button's DDE action; the window procedure of class DDEExecuteClass.
  virtual void runDdeButtonAction(const char* program, const char* topic, const char* command) {
    (void)program, (void)topic, (void)command;
    called("RunDdeButtonAction");
  }
  virtual LResult ddeExecuteWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                       LParam lParam);
};

inline FormatServices& Formats() { return Neighbour<FormatServices>(); }

}  // namespace norvane
