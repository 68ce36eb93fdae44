#include "Engine/storage/shared/S3Signing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/WebEncoding.h"

namespace norvane {
namespace {

using namespace std::string_literals;

constexpr const char* kAccessKey = "AKIAIOSFODNN7EXAMPLE";
constexpr const char* kSecretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr std::int64_t kWhen = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr const char* kWhenText = "Sun, 06 Nov 1994 08:49:37 GMT";

S3Credentials account() { return S3Credentials(kAccessKey, kSecretKey, "s3.example.net"); }

std::vector<std::string> linesOf(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(head.substr(start, end - start));
  }
  EXPECT_EQ(start, head.size()) << "every line ends in CR LF";
  return lines;
}

std::string signatureOf(const std::string& text) {
  std::uint8_t mac[20];
  EXPECT_EQ(HmacSha1(text.data(), static_cast<std::int64_t>(text.size()), kSecretKey,
                     static_cast<std::int64_t>(std::strlen(kSecretKey)), mac),
            kStatusOk);
  return Base64Encode(mac, 20).text();
}

std::string build(const S3Request& request, Status expected = kStatusOk) {
  SimpleString head("left over");
  EXPECT_EQ(BuildS3RequestHeadersAt(account(), request, kWhen, &head), expected);
  return head.text();
}

const std::uint8_t kDigest1[16] = {0x9e, 0x10, 0x7d, 0x9d, 0x37, 0x2b, 0xb6, 0x82,
                                   0x6b, 0xd8, 0x1d, 0x35, 0x42, 0xa4, 0x19, 0xd6};
const std::uint8_t kDigest2[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                   0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};

S3Request fullPut() {
  S3Request request;
  request.verb = "PUT";
  request.resource = "bucket/cards/photo%201.jpg";
  request.contentType = "image/jpeg";
  request.fileDate = "2026-12-17 03:00:00";
  request.fileSize = 123456789012;
  request.contentLength = 5000;
  request.digest1 = kDigest1;
  request.digest2 = kDigest2;
  request.isPublic = true;
  return request;
}

TEST(S3Signing, PlainGetSignsTheFiveFieldsAndWritesFourLines) {
  S3Request request;
  request.verb = "GET";
  request.resource = "bucket/key";
  const std::vector<std::string> lines = linesOf(build(request));
  const std::string expectedSignature = signatureOf("GET\n\n\n"s + kWhenText + "\n/bucket/key");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "GET /bucket/key HTTP/1.1", "Host: s3.example.net", "Date: "s + kWhenText,
                       "Authorization: AWS "s + kAccessKey + ":" + expectedSignature}));
  EXPECT_EQ(expectedSignature.size(), 28u);
}

TEST(S3Signing, FullRequestHeadersInOrderAndSignedAmzLines) {
  const std::string head = build(fullPut());
  const std::string md5a = Base64Encode(kDigest1, 16).text();
  const std::string md5b = Base64Encode(kDigest2, 16).text();
  const std::string signedText =
      "PUT\n" + md5a + "\nimage/jpeg\n" + kWhenText +
      "\nx-amz-acl:public-read\nx-amz-meta-filedate:2026-12-17 03:00:00\n"
      "x-amz-meta-filesize:123456789012\nx-amz-meta-md5:" +
      md5a + md5b + "\n/bucket/cards/photo%201.jpg";
  EXPECT_EQ(linesOf(head), (std::vector<std::string>{
                               "PUT /bucket/cards/photo%201.jpg HTTP/1.1",
                               "Host: s3.example.net",
                               "x-amz-acl: public-read",
                               "x-amz-meta-filedate: 2026-12-17 03:00:00",
                               "x-amz-meta-filesize: 123456789012",
                               "x-amz-meta-md5: " + md5a + md5b,
                               "Date: "s + kWhenText,
                               "Authorization: AWS "s + kAccessKey + ":" + signatureOf(signedText),
                               "Content-Type: image/jpeg",
                               "Content-Length: 5000",
                               "Content-MD5: " + md5a,
                           }));
  EXPECT_EQ(head.find(kSecretKey), std::string::npos);
}

TEST(S3Signing, OptionalPartsEachOnTheirOwn) {
  S3Request request;
  request.verb = "HEAD";
  request.resource = "b/k";
  request.query = "?prefix=a/b";
  request.contentLength = 0;   // a length of 0 is present
  request.digest1 = kDigest1;  // without digest2 the md5 value is one digest
  const std::string md5a = Base64Encode(kDigest1, 16).text();
  const std::vector<std::string> lines = linesOf(build(request));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "HEAD /b/k?prefix=a/b HTTP/1.1");  // the query is written, not signed
  EXPECT_EQ(lines[2], "x-amz-meta-md5: " + md5a);
  EXPECT_EQ(lines[4], "Authorization: AWS "s + kAccessKey + ":" +
                          signatureOf("HEAD\n" + md5a + "\n\n" + kWhenText +
                                      "\nx-amz-meta-md5:" + md5a + "\n/b/k"));
  EXPECT_EQ(lines[5], "Content-Length: 0");
  EXPECT_EQ(lines[6], "Content-MD5: " + md5a);
}

TEST(S3Signing, ValuesThatWouldAddHeaderLinesAreRefused) {
  const std::string bad[] = {"a\r\nX-Evil: 1", "a\nb", "a\rb", "a\0b"s};
  for (const std::string& value : bad) {
    for (int field = 0; field < 5; ++field) {
      S3Request request = fullPut();
      std::string_view* target[] = {&request.verb, &request.resource, &request.query,
                                    &request.contentType, &request.fileDate};
      *target[field] = value;
      EXPECT_EQ(build(request, kStatusObjectMissing), "") << "field " << field;
    }
    const std::string text = value.substr(0, value.find('\0'));
    if (text.size() == value.size()) {  // a SimpleString holds no NUL
      SimpleString head("x");
      EXPECT_EQ(BuildS3RequestHeadersAt(S3Credentials(kAccessKey, kSecretKey, text.c_str()),
                                        fullPut(), kWhen, &head),
                kStatusObjectMissing);
      EXPECT_TRUE(head.empty());
      EXPECT_EQ(BuildS3RequestHeadersAt(S3Credentials(text.c_str(), kSecretKey, "h"), fullPut(),
                                        kWhen, &head),
                kStatusObjectMissing);
    }
  }
  // The secret key is never written, so any bytes may be in it.
  SimpleString head;
  EXPECT_EQ(BuildS3RequestHeadersAt(S3Credentials(kAccessKey, "se\r\ncret", "h"), fullPut(), kWhen,
                                    &head),
            kStatusOk);
  EXPECT_EQ(BuildS3RequestHeadersAt(account(), fullPut(), kWhen, nullptr), kStatusObjectMissing);
}

TEST(S3Signing, ResponseDigestsSizesAndDates) {
  const std::string md5a = Base64Encode(kDigest1, 16).text();
  const std::string md5b = Base64Encode(kDigest2, 16).text();
  struct Row {
    std::string md5Value;
    const std::uint8_t* first;   // null: zero bytes
    const std::uint8_t* second;  // null: zero bytes
    const char* edge;
  };
  const Row rows[] = {
      {md5a + md5b, kDigest1, kDigest2, "48 characters, two digests"},
      {md5a, kDigest1, kDigest1, "24 characters, both the same"},
      {md5a + md5b.substr(0, 10), kDigest1, kDigest1, "fewer than 48"},
      {md5a.substr(0, 23), nullptr, nullptr, "fewer than 24"},
      {"", nullptr, nullptr, "absent"},
  };
  const std::uint8_t zero[16] = {};
  for (const Row& row : rows) {
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: 77\r\nx-amz-meta-filedate: 2026-01-02\r\n";
    if (!row.md5Value.empty()) head += "X-Amz-Meta-Md5: " + row.md5Value + "\r\n";
    head += "\r\n";
    std::uint8_t d1[16], d2[16];
    std::memset(d1, 0x55, 16);
    std::memset(d2, 0x55, 16);
    std::int64_t contentLength = 0, fileSize = 0;
    SimpleString fileDate;
    ParseS3ResponseHeaders(head.c_str(), static_cast<std::int64_t>(head.size()), &contentLength,
                           &fileDate, &fileSize, d1, d2);
    EXPECT_EQ(std::memcmp(d1, row.first != nullptr ? row.first : zero, 16), 0) << row.edge;
    EXPECT_EQ(std::memcmp(d2, row.second != nullptr ? row.second : zero, 16), 0) << row.edge;
    EXPECT_EQ(contentLength, 77);
    EXPECT_EQ(fileSize, -1);  // absent
    EXPECT_STREQ(fileDate.text(), "2026-01-02");

    // Only digest2 asked for: digest1 is read into a scratch place.
    std::memset(d2, 0x55, 16);
    ParseS3ResponseHeaders(head.c_str(), static_cast<std::int64_t>(head.size()), nullptr, nullptr,
                           nullptr, nullptr, d2);
    EXPECT_EQ(std::memcmp(d2, row.second != nullptr ? row.second : zero, 16), 0) << row.edge;
  }
}

TEST(S3Signing, RequestHeadReadsBackAsItsOwnResponse) {
  // The x-amz-meta values the system writes are what it reads back later.
  const std::string head = build(fullPut()) + "\r\n";
  std::uint8_t d1[16] = {}, d2[16] = {};
  std::int64_t contentLength = 0, fileSize = 0;
  SimpleString fileDate;
  ParseS3ResponseHeaders(head.c_str(), static_cast<std::int64_t>(head.size()), &contentLength,
                         &fileDate, &fileSize, d1, d2);
  EXPECT_EQ(contentLength, 5000);
  EXPECT_EQ(fileSize, 123456789012);
  EXPECT_STREQ(fileDate.text(), "2026-12-17 03:00:00");
  EXPECT_EQ(std::memcmp(d1, kDigest1, 16), 0);
  EXPECT_EQ(std::memcmp(d2, kDigest2, 16), 0);
}

std::vector<std::string> g_logLines;

void collectLine(uint32_t lowMask, uint32_t, const char* format, va_list args) {
  if (format == nullptr) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  g_logLines.push_back(std::to_string(lowMask) + " " + line);
}

TEST(S3Signing, SelfTestLogsTheSignatureOnlyOnRequest) {
  std::uint8_t mac[20];
  ASSERT_EQ(
      HmacSha1("TEST ME", 7, kSecretKey, static_cast<std::int64_t>(std::strlen(kSecretKey)), mac),
      kStatusOk);
  const std::string expected = UrlEncode(Base64Encode(mac, 20).text()).text();

  g_logLines.clear();
  SetEngineLogSink(collectLine);
  EXPECT_EQ(S3SelfTest(account(), false).text(), expected);
  EXPECT_TRUE(g_logLines.empty());
  EXPECT_EQ(S3SelfTest(account(), true).text(), expected);
  SetEngineLogSink(nullptr);
  EXPECT_EQ(g_logLines, std::vector<std::string>{"1 Test Signature=" + expected});
  for (const std::string& line : g_logLines) EXPECT_EQ(line.find(kSecretKey), std::string::npos);
}

// Debian's python3-botocore, offline: its signature-version-2 signer reads
// the head as it would be sent and signs it on its own. Exit status 77:
// botocore is not there.
constexpr const char* kBotocoreSigner = R"PY(
import sys
try:
    from botocore.auth import HmacV1Auth
    from botocore.compat import HTTPHeaders, urlsplit
    from botocore.credentials import Credentials
except ImportError:
    sys.exit(77)
head = open(sys.argv[1], 'rb').read().decode('latin-1')
access, secret = open(sys.argv[2]).read().split('\n')[:2]
lines = head.split('\r\n')
method, target, version = lines[0].split(' ')
headers = HTTPHeaders()
date = None
for line in lines[1:]:
    if not line:
        continue
    name, value = line.split(':', 1)
    value = value.strip()
    if name.lower() == 'authorization':
        continue
    if name.lower() == 'date':
        date = value
    headers[name] = value
signer = HmacV1Auth(Credentials(access, secret))
signer._get_date = lambda: date  # sign the Date the head carries, not now
sys.stdout.write('AWS %s:%s' % (access, signer.get_signature(method, urlsplit(target), headers)))
)PY";

constexpr const char* kDebianPython = "/usr/bin/python3";

std::string writeFile(const std::string& name, const std::string& text) {
  const char* folder = std::getenv("TMPDIR");
  const std::string path =
      std::string(folder != nullptr ? folder : "/tmp") + "/" + std::to_string(::getpid()) + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Runs the independent signer over a head; false with *skipped set when
// botocore (or Debian's Python) is not installed.
bool botocoreAuthorization(const std::string& head, std::string* authorization, bool* skipped) {
  *skipped = ::access(kDebianPython, X_OK) != 0;
  if (*skipped) return false;
  const std::string script = writeFile("-signer.py", kBotocoreSigner);
  const std::string headFile = writeFile("-head.txt", head);
  const std::string keyFile =
      writeFile("-key.txt", std::string(kAccessKey) + "\n" + kSecretKey + "\n");
  const std::string command =
      std::string(kDebianPython) + " -I '" + script + "' '" + headFile + "' '" + keyFile + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[256];
  std::string out;
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  const int status = ::pclose(pipe);
  ::unlink(script.c_str());
  ::unlink(headFile.c_str());
  ::unlink(keyFile.c_str());
  *skipped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
  *authorization = out;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(S3Signing, SignatureAgreesWithAnIndependentSigner) {
  struct Row {
    S3Request request;
    const char* edge;
  };
  S3Request get;
  get.verb = "GET";
  get.resource = "bucket/key";
  S3Request list = get;
  list.resource = "bucket";
  list.query = "?prefix=cards/2026&max-keys=50";
  S3Request privatePut = fullPut();
  privatePut.isPublic = false;
  privatePut.digest2 = nullptr;
  privatePut.fileDate = {};
  S3Request del;
  del.verb = "DELETE";
  del.resource = "bucket/a%2bb";
  const Row rows[] = {
      {get, "plain GET"},
      {list, "listing with an unsigned query"},
      {fullPut(), "PUT with every header"},
      {privatePut, "PUT with size and one digest"},
      {del, "DELETE of an encoded key"},
  };
  for (const Row& row : rows) {
    const std::string head = build(row.request);
    std::string expected;
    bool skipped = false;
    const bool ran = botocoreAuthorization(head, &expected, &skipped);
    if (skipped) GTEST_SKIP() << "Debian's python3-botocore is not installed";
    ASSERT_TRUE(ran) << expected;
    EXPECT_NE(head.find("\r\nAuthorization: " + expected + "\r\n"), std::string::npos)
        << row.edge << "\n"
        << head << "botocore: " << expected;
  }
}

}  // namespace
}  // namespace norvane
