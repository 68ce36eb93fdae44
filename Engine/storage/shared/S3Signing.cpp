#include "Engine/storage/shared/S3Signing.h"

#include <cstring>
#include <ctime>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/NumberParsing.h"
#include "Engine/storage/shared/TextAssembly.h"
#include "Engine/storage/shared/WebEncoding.h"

namespace norvane {

namespace {

constexpr char kSelfTestText[] = "TEST ME";
constexpr std::uint32_t kSelfTestLogMask = 1;

// A value pasted into the request head may not end a line or the text.
bool safeInHead(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos;
}

// The request head and the text to sign grow side by side: each x-amz-
// header goes into the head as "name: value\r\n" and into the signed text
// as "name:value\n", in the order of their names.
class AmzHeaders {
 public:
  void add(const char* name, std::string_view value) {
    head_.add(name);
    head_.add(": ");
    head_.add(value.data(), static_cast<std::int64_t>(value.size()));
    head_.add("\r\n");
    signing_.add(name);
    signing_.add(":");
    signing_.add(value.data(), static_cast<std::int64_t>(value.size()));
    signing_.add("\n");
  }
  SimpleString head() { return head_.take(); }
  SimpleString signing() { return signing_.take(); }
  bool failed() const { return head_.failed() || signing_.failed(); }

 private:
  TextAssembly head_;
  TextAssembly signing_;
};

std::string_view viewOf(const SimpleString& text) { return std::string_view(text.text()); }

void addView(TextAssembly& out, std::string_view text) {
  out.add(text.data(), static_cast<std::int64_t>(text.size()));
}

// Reads the 16 bytes that 24 base64 characters of the value stand for;
// bytes the value does not reach stay zero.
void readDigest(const char* text, std::uint8_t* out16) {
  std::memset(out16, 0, kMd5DigestBytes);
  Base64ToDigest(text, out16);
}

}  // namespace

Status BuildS3RequestHeadersAt(const S3Credentials& credentials, const S3Request& request,
                               std::int64_t unixSeconds, SimpleString* head) {
  if (head == nullptr) return kStatusObjectMissing;
  head->assign(nullptr);
  for (std::string_view value :
       {request.verb, request.resource, request.query, request.contentType, request.fileDate,
        viewOf(credentials.host), viewOf(credentials.accessKeyId)}) {
    if (!safeInHead(value)) return kStatusObjectMissing;
  }

  const SimpleString date = FormatHttpDate(unixSeconds);
  AmzHeaders amz;
  if (request.isPublic) amz.add("x-amz-acl", "public-read");
  if (!request.fileDate.empty()) amz.add("x-amz-meta-filedate", request.fileDate);
  if (request.fileSize != -1) {
    SimpleString size;
    size.fromInt64(request.fileSize);
    amz.add("x-amz-meta-filesize", viewOf(size));
  }
  SimpleString contentMd5;
  if (request.digest1 != nullptr) {
    contentMd5 = Base64Encode(request.digest1, kMd5DigestBytes);
    SimpleString both = contentMd5;
    if (request.digest2 != nullptr)
      both.append(Base64Encode(request.digest2, kMd5DigestBytes).text());
    const std::size_t expected = request.digest2 != nullptr ? 2 * kMd5Base64Chars : kMd5Base64Chars;
    if (std::strlen(both.text()) != expected) return kStatusOutOfMemory;
    amz.add("x-amz-meta-md5", viewOf(both));
  }
  const SimpleString amzHead = amz.head();
  const SimpleString amzSigning = amz.signing();

  TextAssembly toSign;
  addView(toSign, request.verb);
  toSign.add("\n");
  toSign.add(contentMd5);
  toSign.add("\n");
  addView(toSign, request.contentType);
  toSign.add("\n");
  toSign.add(date);
  toSign.add("\n");
  toSign.add(amzSigning);
  toSign.add("/");
  addView(toSign, request.resource);
  const SimpleString signingText = toSign.take();

  std::uint8_t mac[kSha1DigestBytes];
  if (amz.failed() || toSign.failed() || date.empty() ||
      HmacSha1(signingText.text(), static_cast<std::int64_t>(std::strlen(signingText.text())),
               credentials.secretKey.text(),
               static_cast<std::int64_t>(std::strlen(credentials.secretKey.text())),
               mac) != kStatusOk) {
    return kStatusOutOfMemory;
  }
  const SimpleString signature = Base64Encode(mac, sizeof mac);

  TextAssembly out;
  addView(out, request.verb);
  out.add(" /");
  addView(out, request.resource);
  addView(out, request.query);
  out.add(" HTTP/1.1\r\nHost: ");
  out.add(credentials.host);
  out.add("\r\n");
  out.add(amzHead);
  out.add("Date: ");
  out.add(date);
  out.add("\r\nAuthorization: AWS ");
  out.add(credentials.accessKeyId);
  out.add(":");
  out.add(signature);
  out.add("\r\n");
  if (!request.contentType.empty()) {
    out.add("Content-Type: ");
    addView(out, request.contentType);
    out.add("\r\n");
  }
  if (request.contentLength != -1) {
    SimpleString length;
    length.fromInt64(request.contentLength);
    out.add("Content-Length: ");
    out.add(length);
    out.add("\r\n");
  }
  if (!contentMd5.empty()) {
    out.add("Content-MD5: ");
    out.add(contentMd5);
    out.add("\r\n");
  }
  *head = out.take();
  if (out.failed() || signature.empty()) {
    head->assign(nullptr);
    return kStatusOutOfMemory;
  }
  return kStatusOk;
}

Status BuildS3RequestHeaders(const S3Credentials& credentials, const S3Request& request,
                             SimpleString* head) {
  return BuildS3RequestHeadersAt(credentials, request,
                                 static_cast<std::int64_t>(std::time(nullptr)), head);
}

void ParseS3ResponseHeaders(const char* headers, std::int64_t length, std::int64_t* contentLength,
                            SimpleString* fileDate, std::int64_t* fileSize, std::uint8_t* digest1,
                            std::uint8_t* digest2) {
  auto readNumber = [&](const char* name) {
    const SimpleString value = GetHeaderValue(name, headers, length);
    return value.empty() ? std::int64_t{-1} : ParseInteger64(value.text(), nullptr, 10);
  };
  if (fileDate != nullptr) *fileDate = GetHeaderValue("x-amz-meta-filedate", headers, length);
  if (fileSize != nullptr) *fileSize = readNumber("x-amz-meta-filesize");
  if (contentLength != nullptr) *contentLength = readNumber("Content-Length");
  if (digest1 == nullptr && digest2 == nullptr) return;

  std::uint8_t scratch[kMd5DigestBytes];
  std::uint8_t* first = digest1 != nullptr ? digest1 : scratch;
  const SimpleString value = GetHeaderValue("x-amz-meta-md5", headers, length);
  const std::size_t chars = std::strlen(value.text());
  if (chars < static_cast<std::size_t>(kMd5Base64Chars)) {
    std::memset(first, 0, kMd5DigestBytes);
  } else {
    readDigest(value.text(), first);
  }
  if (digest2 == nullptr) return;
  if (chars < static_cast<std::size_t>(2 * kMd5Base64Chars)) {
    std::memcpy(digest2, first, kMd5DigestBytes);
  } else {
    readDigest(value.text() + kMd5Base64Chars, digest2);
  }
}

SimpleString S3SelfTest(const S3Credentials& credentials, bool logSignature) {
  std::uint8_t mac[kSha1DigestBytes];
  const char* key = credentials.secretKey.text();
  if (HmacSha1(kSelfTestText, static_cast<std::int64_t>(std::strlen(kSelfTestText)), key,
               static_cast<std::int64_t>(std::strlen(key)), mac) != kStatusOk) {
    return SimpleString();
  }
  const SimpleString signature = UrlEncode(Base64Encode(mac, sizeof mac).text());
  if (logSignature) EngineLogPrintf(kSelfTestLogMask, 0, "Test Signature=%s", signature.text());
  return signature;
}

}  // namespace norvane
