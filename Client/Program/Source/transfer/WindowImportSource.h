#pragma once
// WindowImportSource: the records of another database window read into
// the import's new records. Each record of the source's record set, from
// the start position up to the end, is fetched with the source fields the
// mapping links; the pictures of its mapped picture fields are fetched
// whole; then each mapped field is copied: pictures as new pictures of
// the target database (NewlyLoadedImageQvx), objects as new objects, text
// converted between the two databases' text kinds with the attributes of
// its cells rebuilt from its separators.
//
// A column of the mapping is a position in the source format file's field
// order (SourceFieldOrder), as WindowColumns presents them.
//
// REQUIRES: the frame thread. The fetches' callbacks come from the link's
// dispatch; inside the local link's own message handling a step waits for
// the frame's task queue.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/transfer/ImportCommand.h"

namespace norvane {

class FieldMapping;
class WindowRead;

class WindowImportSource final : public ImportSource {
 public:
  // References on the mapping and on what the description names.
  WindowImportSource(FormatFile* formatFile, selection::LFCB* database, FieldMapping* mapping,
                     const WindowSourceDescription& source);
  ~WindowImportSource() override;

  [[nodiscard]] HRESULT readRecord(selection::RECHDR* record, ImportRecordSlot* slot) override;
  // (records taken - start, end - start).
  void progress(std::int32_t* done, std::int32_t* total) override;

  bool sourceIsUtf8() const { return sourceUtf8_; }
  std::int32_t nextPosition() const { return next_; }

 private:
  friend class WindowRead;
  // One mapped entry: the source field and the target field.
  struct Link {
    std::uint16_t source;
    std::uint16_t target;
  };

  // Steps 4 to 6 of a slot's read: COMMAND_PENDING while the record or
  // its pictures are on their way, else the record's result.
  HRESULT step(WindowRead* read);
  bool startPictureLoads(WindowRead* read);
  HRESULT copyFields(WindowRead* read);
  HRESULT copyText(WindowRead* read, const Link& link);
  HRESULT copyPictures(WindowRead* read, const Link& link);
  HRESULT copyObject(WindowRead* read, const Link& link);
  // The work of a step that arrives later: run now, or from the frame's
  // task queue while the local link handles its own messages.
  void stepSoon(ImportRecordSlot* slot, std::uint32_t generation);

  FieldMapping* mapping_;
  WindowSourceDescription source_;
  bool sourceUtf8_ = false;
  std::vector<Link> links_;
  std::vector<std::uint16_t> wanted_;
  std::int32_t next_;
  std::uint32_t generation_ = 0;
};

}  // namespace norvane
