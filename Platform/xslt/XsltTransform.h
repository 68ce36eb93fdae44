#pragma once
// Stylesheet: an XSLT 1.0 stylesheet (with the EXSLT extensions) loaded
// from a file and applied to whole documents. The network is never
// reached and no file is written or folder made; files other than the
// stylesheet itself are read only when the loader said so. Every refusal
// ends the transform (kXsltRefused) and its result is dropped.
//
// The documents are parsed with their whitespace kept, without DTDs and
// without external entities. The result is the serialised output tree
// (xsl:output's method, declaration and indentation) as UTF-8 bytes.
//
// REQUIRES: one thread at a time per stylesheet; the library's error
// reports go nowhere on the thread that loads or applies one.

#include <cstddef>
#include <memory>
#include <string>

namespace norvane::xslt {

inline constexpr int kXsltOk = 0;
// The stylesheet or the document does not parse, or the transform failed.
inline constexpr int kXsltFailed = 1;
// A URL as the stylesheet's name, or the transform reached for the
// network, wrote a file or made a folder, or read a file it may not.
inline constexpr int kXsltRefused = 2;
inline constexpr int kXsltOutOfMemory = 3;

// True for a text that names a URL ("scheme:" with a scheme of two or
// more characters) rather than a file.
bool IsUrl(const std::string& name);

class Stylesheet {
 public:
  ~Stylesheet();
  Stylesheet(const Stylesheet&) = delete;
  Stylesheet& operator=(const Stylesheet&) = delete;

  // The stylesheet of the file at path (UTF-8 name); kXsltRefused for a
  // URL, kXsltFailed when it cannot be read or is no stylesheet.
  // mayReadFiles: document(), xsl:import and xsl:include may read files.
  [[nodiscard]] static int load(const std::string& path, bool mayReadFiles,
                                std::unique_ptr<Stylesheet>* out);

  // The transform of the document in the file, or in the bytes, into
  // *result (emptied on failure).
  [[nodiscard]] int transformFile(const std::string& path, std::string* result);
  [[nodiscard]] int transformBytes(const char* bytes, std::size_t length, std::string* result);

 private:
  struct Impl;
  explicit Stylesheet(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::xslt
