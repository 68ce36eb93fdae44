#pragma once
// Writing the pictures of a field to files: one file a picture, numbered
// when there are several, as JPEG for photographic pictures and GIF for
// documents when the name asks for a compressed format, else as BMP. The
// formats last chosen are kept per class under "Write Image".
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/search/RECHDR.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class RIMAGE;

inline constexpr std::uint32_t kSaveImageTitle = 6096;
inline constexpr std::uint32_t kImageNotWrittenText = 6098;
inline constexpr std::uint32_t kSaveImageHelp = 10094;
inline constexpr std::uint32_t kFromOutOfRangeText = 4690;
inline constexpr std::uint32_t kToBelowFromText = 4691;
// The Save dialog's "Which images" panel.
inline constexpr std::uint32_t kWhichImagesPanel = 10094;

// The "Write Image" settings of the current user.
struct WriteImageSettings {
  bool documentsAsGif = false;
  bool picturesAsJpeg = false;
  std::u16string directory;

  static WriteImageSettings read();
  void write() const;
};

// A photographic picture (JPEG or fractal tiles) writes as a picture, any
// other as a document.
bool IsPhotographicForWriting(const RIMAGE* picture);

// The name of the first of count files: kept when the digits before its
// extension can be counted up count - 1 times without needing another
// digit; else digits are inserted there, as many as count has, the last
// of them 1. False when that name would not fit PATH_MAX.
bool FirstNumberedName(const std::string& name, int count, std::string* first);
// Counts the number that ends before the extension up by one.
void NextNumberedName(std::string* name);

// The Images range the user typed, checked against n pictures: 0 with
// *first and *last (1-based) set, else the message that refuses it
// (kFromOutOfRangeText, kToBelowFromText). A box that holds no number
// reads as 0.
std::uint32_t CheckImageRange(const std::u16string& fromText, const std::u16string& toText, int n,
                              int* first, int* last);

// Writes pictures first..last (0-based positions) of the field to files
// named after name (numbered when more than one), the extension set per
// picture. compressed is taken from the name. On a failed write the
// message names the file; false then.
bool WriteFieldImages(WindowHandle owner, selection::RECHDR* record, int field, int first, int last,
                      const std::string& name);

// The Save dialog for the picture at position, with the "Which images"
// panel (all of the field's pictures, a range, the selection) unless the
// private ini file's [Test] "Save Multiple Images" is 0; then the files
// written.
void WriteImagesToFiles(WindowHandle owner, selection::RECHDR* record, int field,
                        std::int32_t position, bool thisOneOnly);
// The panel while the Save dialog runs (tests), else 0.
WindowHandle WhichImagesPanelWindow();

}  // namespace norvane
