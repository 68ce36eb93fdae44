#pragma once
// Reads every live record of a database through the engine, as the client
// does: C_HALLO, C_FMTFILE_OPEN (a missing format file is made for the
// session only), C_DATAFILE_OPEN read-only, C_FMTFILE_DATABASE_LINK,
// C_BITMAP_BASESET, then per live record C_RECORD_HEADER and
// C_RECORD_DATA_ALL (text as UTF-8) and C_CONV_CLOSE, and at the end
// C_GOODBYE, after which the link closes. Each field becomes one line "NUMBER<TAB>FIELD<TAB>TEXT".
//
// REQUIRES: one thread; the link is open and has no session yet.

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::probe {

class ProbeLink;

class RecordDump {
 public:
  explicit RecordDump(ProbeLink& link) : link_(link) {}

  // The dump of the database (its path, with or without the extension
  // "fil") appended to out; true when the whole road went through, else
  // error() says where it stopped.
  bool run(const std::string& database, std::string* out);
  const std::string& error() const { return error_; }
  // How many records were dumped.
  uint32_t records() const { return records_; }

  // One line of the dump. The stored separators become what they stand
  // for (a leading one is dropped; 2 and 3 a space, 4 and 5 a line break,
  // 6 and 7 a tab), and then line break, tab and backslash are written as
  // \n, \t and \\.
  static std::string line(uint32_t record, uint16_t field, const std::vector<uint8_t>& text);

 private:
  // Sends the command and waits for a reply of one of the numbers on the
  // conversation (S_FAIL ends the wait as well); other replies are passed
  // over. Empty when none came.
  std::vector<uint8_t> request(std::vector<uint8_t> command, uint32_t conversation,
                               std::initializer_list<uint16_t> numbers);
  bool send(std::vector<uint8_t> command);
  bool fail(const std::string& step, const std::vector<uint8_t>& reply);
  bool dumpRecord(uint32_t record, std::string* out);

  ProbeLink& link_;
  std::string error_;
  uint32_t records_ = 0;
  uint32_t nextConversation_ = 100;
};

}  // namespace norvane::probe
