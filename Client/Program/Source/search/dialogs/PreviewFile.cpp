/*
 * Writes preview entries to a text file line by line and removes the file again if a write or the
 * close fails. The listed entries come first; the overflow follows when none of the listed ones is
 * marked. The first error is the one returned.
 */
#include "Client/Program/Source/search/dialogs/PreviewFile.h"

#include <unistd.h>

#include <memory>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/files/TextFileWriter.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::selection {

namespace {

// Stops at the first failed write, leaving the closing and removal to the caller.
int WriteLines(TextFileWriter* writer, const std::vector<const PreviewEntry*>& entries,
               const PreviewTextOptions& options) {
  for (const PreviewEntry* entry : entries) {
    const std::u16string line = PreviewEntryLine(*entry, options);
    const int error = writer->writeWide(line.data(), line.size());
    if (error != 0) return error;
  }
  return 0;
}

bool AnyMarked(const std::vector<PreviewEntry>& entries) {
  for (const PreviewEntry& entry : entries) {
    if (entry.marked) return true;
  }
  return false;
}

}  // namespace

int SavePreviewFile(const std::u16string& path, bool utf8, const std::vector<PreviewEntry>& listed,
                    const std::vector<PreviewEntry>& overflow, const PreviewTextOptions& options,
                    TextFileWriter* writer) {
  // Owns the writer made here; a writer passed in stays the caller's.
  std::unique_ptr<TextFileWriter> own;
  if (writer == nullptr) {
    if (utf8) {
      own = std::make_unique<Utf8TextFileWriter>(true);
    } else {
      own = std::make_unique<AnsiTextFileWriter>();
    }
    writer = own.get();
  }
  int error = writer->open(path.c_str());
  // Returns before the unlink below, so a file that could not be opened is not deleted.
  if (error != 0) return error;
  error = WriteLines(writer, EntriesToWrite(listed, kPreviewEntryLimit), options);
  if (error == 0 && !AnyMarked(listed)) {
    error = WriteLines(writer, EntriesToWrite(overflow, kPreviewEntryLimit), options);
  }
  // Closed after a write error too, before the unlink. An error of the close counts when the
  // writes went well.
  const int closed = writer->close();
  if (error == 0) error = closed;
  if (error != 0) ::unlink(Utf16ToUtf8(path).c_str());
  return error;
}

// The extension is tested first; F_OK then asks for existence alone, so a file without read
// permission counts as well.
bool IsExistingNorvaneFile(const std::u16string& path) {
  const std::string name = Utf16ToUtf8(path);
  return HasDatabaseExtension(name.c_str()) && ::access(name.c_str(), F_OK) == 0;
}

}  // namespace norvane::selection
