// Feeds outside bytes to the readers of response heads of the storage
// service: the values the system keeps with its objects, and one header
// named by the input's first bytes. Nothing may read past the given length,
// and the digests always hold exactly 16 bytes.

#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/shared/S3Signing.h"
#include "Engine/storage/shared/WebEncoding.h"

using namespace norvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that the sanitizer sees any read past it.
  std::vector<char> head(data, data + size);
  const auto length = static_cast<std::int64_t>(size);

  std::int64_t contentLength = 0;
  std::int64_t fileSize = 0;
  SimpleString fileDate;
  uint8_t digests[2][17];
  std::memset(digests, 0x5A, sizeof digests);
  ParseS3ResponseHeaders(head.data(), length, &contentLength, &fileDate, &fileSize, digests[0],
                         digests[1]);
  if (digests[0][16] != 0x5A || digests[1][16] != 0x5A) std::abort();

  // The first line names a header to look up in the rest.
  const size_t nameEnd = std::min<size_t>(size, 16);
  std::string name(head.data(), nameEnd);
  name = name.substr(0, name.find_first_of(std::string("\0\r\n", 3)));
  const SimpleString value = GetHeaderValue(name.c_str(), head.data(), length);
  if (std::strlen(value.text()) > 2 * size + 2) std::abort();

  // A date that is accepted is the one FormatHttpDate writes, but for letter case.
  std::int64_t seconds = 0;
  if (ParseHttpDate(value.text(), &seconds) &&
      strcasecmp(FormatHttpDate(seconds).text(), value.text()) != 0) {
    std::abort();
  }
  return 0;
}
