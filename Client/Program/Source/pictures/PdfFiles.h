#pragma once
// PDF files as pictures, one a page: an outside Ghostscript library, named
// by the private ini file's [PDF] "Ghostscript", renders every page at 200
// dpi into a 24-bit BMP file, and the BMP reader reads them. Without the
// setting, or when the library does not load, PDF data is not recognised.
//
// Each conversion runs in a new interpreter instance (made, given its
// input and output, run, ended and deleted) with -dSAFER, writing its pages
// into a folder of its own that is removed afterwards; the pages are read
// in the order of their numbers.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Platform/core/LoadableModule.h"

namespace norvane {

class PdfFormat final : public ImageFormatHandler {
 public:
  // kImageNeedsFile for data that begins "%PDF-" while the library is
  // loaded and makes an instance (both tried, and traced, once).
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  // The pages of the file called fileName (the bytes are not read), each a
  // picture of source "File\PDF"; an interpreter error gives none and its
  // messages go to the trace log after "PDF conversion error reported by
  // Ghostscript:".
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
  // True when the library is loaded and ready, else whether the file the
  // setting names exists (traced on the first call only).
  bool available();

  // What the interpreter wrote during the last conversion.
  const std::string& capturedOutput() const { return output_; }

 private:
  bool loadLibrary();

  platform::LoadableModule gsModule_ = nullptr;
  bool triedLoading_ = false;
  bool gsReady_ = false;
  bool availabilityTraced_ = false;
  std::string output_;
};

// The handler of the picture file list.
PdfFormat& ThePdfFormat();

// ThePdfFormat().available(): whether the Open dialog lists PDF files.
int PdfReaderAvailable();

}  // namespace norvane
