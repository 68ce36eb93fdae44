#pragma once
// Sketch databases as pictures: Palm database files ("Data" of creator
// "DIDB") whose records each hold one 160 x 160 black-and-white sketch,
// run-length coded. Numbers in the file are big-endian.
//
// Before anything is decoded the file's structure is checked: every record
// list lies in the file after the one before it, and every record's data
// lies inside the file; a file that fails gives no picture at all.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageFiles.h"

namespace norvane {

inline constexpr int kSketchSide = 160;
inline constexpr std::size_t kSketchBytes = 3200;  // 160 rows of 20 bytes

// Decodes a sketch's run-length code into 3,200 bytes of rows from the
// top (set bits black): false when a run would pass the 3,200 bytes or a
// literal run the data. Bytes not reached keep what they held (the reader
// clears them first: a short sketch shows no part of the one before).
bool DecodeSketch(const std::uint8_t* data, std::size_t count, std::uint8_t* rows);

// Hands each record's sketch, in file order, to sink as a picture of
// source "File\DiddleBug". 0, or 34 (nothing handed over) when the lists or
// records leave the file or a list does not lie after the one before it.
// A sketch whose code overruns ends the reading with what was read.
int ReadSketchFile(const std::uint8_t* bytes, std::size_t count, PictureSink* sink);

class SketchFileHandler final : public ImageFormatHandler {
 public:
  int detect(const std::uint8_t* bytes, std::size_t count) override;
  void load(const std::uint8_t* bytes, std::size_t count, const char* fileName,
            PictureSink* sink) override;
};

}  // namespace norvane
