#include "Engine/storage/shared/IndexingErrorLog.h"

#include "Engine/storage/shared/EngineLogSink.h"

namespace norvane {
namespace {

// The open number of the file that the last "Database" line named.
std::uint32_t g_lastLoggedOpenNumber = 0xFFFFFFFFu;

// The field number of a key's prefix, and the prefix length in bytes: one
// byte e below 128, otherwise two bytes carrying seven bits each. A
// two-byte prefix cut after its first byte reads the missing byte as 0.
std::int32_t KeyFieldNumber(const std::uint8_t* key, std::int32_t keyLength,
                            std::int32_t* prefixLength) {
  std::int32_t e = key[0];
  *prefixLength = 1;
  if (key[0] >= 128) {
    const std::int32_t second = keyLength > 1 ? key[1] : 0;
    e = ((key[0] & 0x7F) << 7) | (second & 0x7F);
    *prefixLength = keyLength > 1 ? 2 : 1;
  }
  if (e == 27) return 0;
  if (e >= 28) return e - 1;
  return e;
}

// The key's bytes are the record's words (also in an enciphered database):
// the line gives their number and the field, never the text.
void LogKeyLine(const std::uint8_t* key, std::int32_t keyLength) {
  std::int32_t prefixLength = 0;
  const std::int32_t field = KeyFieldNumber(key, keyLength, &prefixLength);
  EngineLogPrintf(kIndexingErrorLogMask, 0, "Indexing a term of %d bytes, field=%d",
                  keyLength - prefixLength, field);
}

void LogOperationLine(std::int32_t ordinal, std::int32_t recordNumber, bool adding, Status status) {
  if (recordNumber == -1) {
    EngineLogPrintf(kIndexingErrorLogMask, 0,
                    adding ? "Closing: error code = %d" : "Opening: error code = %d",
                    StatusCode(status));
  } else {
    EngineLogPrintf(kIndexingErrorLogMask, 0,
                    adding ? "Adding %d #%d: error code = %d" : "Deleting %d #%d: error code = %d",
                    recordNumber, ordinal, StatusCode(status));
  }
}

}  // namespace

void LogIndexingError(IndexingErrorFile& file, const std::uint8_t* key, std::int32_t keyLength,
                      std::int32_t ordinal, std::int32_t recordNumber, bool adding, Status status) {
  if (file.openNumber() != g_lastLoggedOpenNumber) {
    g_lastLoggedOpenNumber = file.openNumber();
    const char* name = file.fileName();
    EngineLogPrintf(kIndexingErrorLogMask, 0, "Database = \"%s\"", name != nullptr ? name : "");
  }
  file.markIndexingError();

  const std::uint32_t count = file.indexErrorCount();
  if (count >= kIndexErrorLimit) return;
  file.setIndexErrorCount(count + 1);
  if (count + 1 == kIndexErrorLimit) {
    EngineLogPrintf(kIndexingErrorLogMask, 0,
                    "Error limit exceeded: any further indexing errors will not be reported.");
    return;
  }

  if (key != nullptr && keyLength > 0) LogKeyLine(key, keyLength);
  LogOperationLine(ordinal, recordNumber, adding, status);
}

}  // namespace norvane
