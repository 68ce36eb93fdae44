#pragma once
// Tests of imports against the real engine: running an import command to
// its end, and the records as the engine probe reads them back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane::transfertest {

// Record number to field to text.
using Dump = std::map<std::uint32_t, std::map<int, std::string>>;

// Runs the command (released here) to its end: its status, and the records
// it wrote.
inline HRESULT RunImport(ImportCommand* command, std::int32_t* written) {
  Sink sink;
  command->setSink(&sink);
  (void)command->run();  // read from status() once completed
  EXPECT_TRUE(linktest::PumpUntil([&] { return command->completed(); }));
  const HRESULT status = command->status();
  *written = command->recordsWritten();
  command->Release();
  return status;
}

// Each live record's fields as the engine probe reads them back, beside
// the test's own link (so that the probe does not wait for the engine's
// end); output is the file the listing goes through.
inline Dump DumpRecords(const std::string& probe, const std::string& base,
                        const std::string& output) {
  (void)std::system(
      ("'" + probe + "' dump '" + base + "' --shared >'" + output + "' 2>/dev/null").c_str());
  std::ifstream in(output);
  Dump records;
  for (std::string line; std::getline(in, line);) {
    std::istringstream columns(line);
    std::uint32_t record = 0;
    int field = 0;
    std::string text;
    if (!(columns >> record >> field)) continue;
    columns.get();
    std::getline(columns, text);
    records[record][field] = text;
  }
  return records;
}

}  // namespace norvane::transfertest
