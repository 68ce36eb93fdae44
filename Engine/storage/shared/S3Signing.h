#pragma once
// Signed request heads of the Amazon S3 REST interface (signature
// version 2: HMAC-SHA1 over the verb, Content-MD5, Content-Type, Date, the
// x-amz- headers and the resource) and the reading of the values the
// system keeps with its stored objects from a response head. Plain
// functions without state; any thread.

#include <cstdint>
#include <string_view>

#include "Engine/storage/shared/SimpleString.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// The user's account on a storage service. There is no built-in key.
struct S3Credentials {
  S3Credentials(const char* accessKeyIdText, const char* secretKeyText, const char* hostText)
      : host(hostText), accessKeyId(accessKeyIdText), secretKey(secretKeyText) {}
  S3Credentials(const S3Credentials&) = default;
  // The secret key is overwritten before its memory goes back.
  S3Credentials& operator=(const S3Credentials& other) {
    if (this != &other) {
      secretKey.wipe();
      host = other.host;
      accessKeyId = other.accessKeyId;
      secretKey = other.secretKey;
    }
    return *this;
  }
  ~S3Credentials() { secretKey.wipe(); }

  SimpleString host;         // sent in the Host header
  SimpleString accessKeyId;  // sent in the Authorization header
  SimpleString secretKey;    // only the HMAC key; never sent, never logged
};

// What one request says beside the account. Empty texts, a size or length
// of -1 and null digests are absent. Texts are views so that a NUL inside a
// caller's value is seen (and refused) rather than cutting the value short.
struct S3Request {
  std::string_view verb;      // GET, PUT, HEAD, DELETE
  std::string_view resource;  // bucket/key, without the leading '/'
  std::string_view query;     // written after the resource, not signed ("?prefix=a")
  std::string_view contentType;
  std::string_view fileDate;   // x-amz-meta-filedate
  std::int64_t fileSize = -1;  // x-amz-meta-filesize
  std::int64_t contentLength = -1;
  const std::uint8_t* digest1 = nullptr;  // MD5 (16 bytes): Content-MD5 and x-amz-meta-md5
  const std::uint8_t* digest2 = nullptr;  // MD5 (16 bytes): second half of x-amz-meta-md5
  bool isPublic = false;                  // x-amz-acl: public-read
};

// The request line and headers of a signed request, each line ending in
// CR LF; the blank line that ends the head, and the body, are the caller's.
// kStatusOk; kStatusObjectMissing (value unsuitable) when a text of the
// request or the host or access key holds CR, LF or NUL, which would let
// the value add header lines of its own; kStatusOutOfMemory. On failure
// *head is empty.
Status BuildS3RequestHeaders(const S3Credentials& credentials, const S3Request& request,
                             SimpleString* head);
// The same at a given time (seconds since 1970) instead of now.
Status BuildS3RequestHeadersAt(const S3Credentials& credentials, const S3Request& request,
                               std::int64_t unixSeconds, SimpleString* head);

// Reads x-amz-meta-filedate, x-amz-meta-filesize and Content-Length (-1
// when empty) and the two digests of x-amz-meta-md5 (zero bytes when the
// value is shorter than 24 characters; digest2 equal to digest1 when it is
// shorter than 48) from the first length bytes of a response head. Any out
// may be null.
void ParseS3ResponseHeaders(const char* headers, std::int64_t length, std::int64_t* contentLength,
                            SimpleString* fileDate, std::int64_t* fileSize, std::uint8_t* digest1,
                            std::uint8_t* digest2);

// The URL-encoded base64 HMAC-SHA1 of "TEST ME" under the secret key, for a
// user to compare with a reference. It is a value derived from the key, so
// it is written to the log ("Test Signature=%s", mask 1) only when
// logSignature is set.
SimpleString S3SelfTest(const S3Credentials& credentials, bool logSignature);

}  // namespace norvane
