// Fuzz target: any bytes read as a text import file into new records of a
// database on a server queue, whose fields 1 to 9 hold text (Alpha, Beta,
// ... by name), 10 pictures and 11 read-only text. The first byte chooses:
// bits 0-1 the character set, bit 2 the External reader (else the
// comma-separated one), bit 3 one record per line, bit 4 headings, bits 5-7
// the fields per record and the separators. Every record must end with one
// of the readers' own results, and the columns must answer for any row.

#include <strings.h>
#include <cstddef>
#include <cstdint>

#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/DelimitedColumns.h"
#include "Client/Program/Source/transfer/DelimitedImportSource.h"
#include "Client/Program/Source/transfer/ExternalImportSource.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportFuzzSupport.h"

using namespace norvane;

namespace {

constexpr int kMostRecords = 64;
constexpr const char* kNames[] = {"",     "Alpha", "Beta",  "Gamma", "Delta", "Epsilon",
                                  "Zeta", "Eta",   "Theta", "Iota",  "Kappa", "Lambda"};

class FuzzNamedFields final : public FormatFile {
 public:
  int getFieldCount() override { return 12; }
  const char* getFieldName(int field) override {
    return field >= 0 && field < 12 ? kNames[field] : nullptr;
  }
  std::uint16_t fieldAttributes(int field) override {
    if (field == 10) return 0x480;
    if (field == 11) return 0xc0;
    return field == 0 ? 0 : static_cast<std::uint16_t>(0x80 | (field & 3));
  }
  std::uint16_t findField(const char* name) override {
    for (int f = 1; f < 12; ++f) {
      if (strcasecmp(kNames[f], name) == 0) return static_cast<std::uint16_t>(f);
    }
    return kNoSuchField;
  }
  int pictureField() override { return 10; }
};

bool KnownResult(HRESULT result) {
  return result == S_OK || result == kImportNoMoreRecords || result == kHresultImportInvalid ||
         result == kHresultImportTruncated || result == kHresultInvalidFieldName ||
         result == E_OUTOFMEMORY;
}

const char* SeparatorsOf(int choice) {
  static const char* const kChoices[] = {",", "\t", ";,", " "};
  return kChoices[choice & 3];
}

void ReadDelimited(const std::string& path, std::uint8_t choice, FormatFile* fields,
                   selection::LFCB* database, linktest::QueueServer* server) {
  auto* mapping = new FieldMapping(fields);
  mapping->resetOptions((choice & 0x10) != 0);
  mapping->setOneLinePerRecord((choice & 0x08) != 0);
  mapping->setFieldsPerRecord((choice >> 5) & 7);
  mapping->setSeparators(SeparatorsOf(choice >> 6));
  {
    auto* columns = new DelimitedColumns();
    if (columns->open(path.c_str(), choice % 3) == S_OK) {
      mapping->takeHeadings(columns);
      (void)mapping->matchAll([fields](const std::string& heading) {
        const std::uint16_t field = fields->findField(heading.c_str());
        return field == kNoSuchField ? -1 : int{field};
      });
      const std::string text = mapping->mappingText();
      if (mapping->parseMappingText(text) != S_OK && mapping->count() < 1000) std::abort();
      for (int row = -1; row < 4; ++row) {
        for (int column = -1; column < 4; ++column) (void)columns->cellText(row, column);
      }
    }
    columns->release();
  }
  // Entries for every field, columns in turn.
  if (mapping->count() < 11) (void)mapping->resize(11);
  for (int i = 0; i < mapping->count(); ++i) {
    mapping->entry(i)->field = static_cast<std::int16_t>(i % 12);
  }
  {
    DelimitedImportSource source(fields, database, mapping);
    if (source.open(path.c_str(), choice % 3) == S_OK) {
      importfuzz::ReadRecords(&source, server, kMostRecords, KnownResult);
    }
  }
  mapping->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  importfuzz::WithQueueDatabase(
      "text-import-fuzz.txt", data + 1, size - 1,
      [&](const std::string& path, selection::LFCB* database, linktest::QueueServer* server) {
        auto* fields = new FuzzNamedFields();
        if ((choice & 0x04) != 0) {
          ExternalImportSource source(fields, database);
          if (source.open(path.c_str(), choice % 3) == S_OK) {
            importfuzz::ReadRecords(&source, server, kMostRecords, KnownResult);
          }
        } else {
          ReadDelimited(path, choice, fields, database, server);
        }
        fields->release();
      });
  return 0;
}
