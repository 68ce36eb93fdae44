/*
 * Packs rows of byte values into an LZW code stream and unpacks them again. Codes 0 to the largest
 * literal stand for themselves, the next two mean clear and end, and dictionary entries follow;
 * the stream opens with one byte giving the largest literal, and codes are packed low bits first.
 * The encoder is used as start, any number of encodeBytes, then finish. The decoder hands out full
 * rows and can stop at a row's end and be resumed. Both sides must number entries and widen codes
 * at the same moment, or all later codes are misread.
 */
#include "Client/Program/Source/pictures/PictureLzw.h"

#include <algorithm>
#include <cstring>

namespace norvane {

int LzwInitialWidth(int largestLiteral) {
  // The width must also hold the first free code, largestLiteral + 3: for 255 that is 258, giving
  // 9 bits, and for 15 it is 18, giving 5.
  int width = 2;
  while ((1 << width) <= largestLiteral + 3) ++width;
  return width;
}

// ---- encoder

void LzwEncoder::reset() {
  width_ = LzwInitialWidth(largest_);
  // Holds the last code given out, not the next one; encodeBytes raises it before use, so the
  // first entry gets largest_ + 3.
  nextCode_ = largest_ + 2;
  prefixPending_ = false;
  slots_.fill(Slot{});
}

int LzwEncoder::start(ByteSink sink, int largestLiteral) {
  sink_ = std::move(sink);
  largest_ = std::clamp(largestLiteral, 0, 255);
  clear_ = largest_ + 1;
  end_ = largest_ + 2;
  reset();
  buffer_.fill(0);
  bytePos_ = 0;
  bitPos_ = 0;
  // Counts the leading byte, which goes to the sink directly and not through flush.
  produced_ = 1;
  writeCode(clear_);
  const std::uint8_t first = static_cast<std::uint8_t>(largest_);
  sinkResult_ = sink_(&first, 1);
  return sinkResult_;
}

void LzwEncoder::writeCode(int code) {
  // A code of 12 bits spans at most three bytes from the bit position.
  std::uint32_t bits = static_cast<std::uint32_t>(code) << bitPos_;
  // Bits are ORed in, so the buffer beyond the current position must be zero. Code 256 at 9 bits
  // from bit 0 writes 0x00 and 0x01 and leaves the position at byte 1, bit 1.
  for (std::size_t i = bytePos_; bits != 0; ++i, bits >>= 8) {
    buffer_[i] |= static_cast<std::uint8_t>(bits);
  }
  bitPos_ += width_;
  bytePos_ += static_cast<std::size_t>(bitPos_ / 8);
  bitPos_ %= 8;
  if (code == end_) {
    flush(true);
  } else if (bytePos_ > kFlushAbove) {
    flush(false);
  }
}

void LzwEncoder::flush(bool includePartial) {
  const std::size_t complete = bytePos_ + (includePartial && bitPos_ != 0 ? 1 : 0);
  // Once the sink has answered 0 it is not called again, though produced_ keeps counting.
  if (sinkResult_ != 0 && complete != 0) sinkResult_ = sink_(buffer_.data(), complete);
  produced_ += complete;
  // An unfinished byte moves to the front and bitPos_ is kept, so the next code continues in the
  // middle of it.
  const std::uint8_t partial = includePartial ? 0 : buffer_[bytePos_];
  buffer_.fill(0);
  buffer_[0] = partial;
  bytePos_ = 0;
  if (includePartial) bitPos_ = 0;
}

int LzwEncoder::encodeBytes(const std::uint8_t* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const int value = values[i] > largest_ ? 0 : values[i];
    // The pending prefix outlives the call, so input split over several calls gives the same codes
    // as input in one piece.
    if (!prefixPending_) {
      prefix_ = value;
      prefixPending_ = true;
      continue;
    }
    const std::uint32_t product = static_cast<std::uint32_t>(prefix_) * 301;
    // The value is added within the low 16 bits, without a carry into the upper half.
    const std::uint32_t mixed =
        (product & 0xFFFF0000u) | ((product + static_cast<std::uint32_t>(value)) & 0xFFFFu);
    const std::size_t first = mixed % kSlots;
    std::size_t slot = first;
    bool found = false, empty = false;
    // Probing ends at the matching entry, at a free slot or back where it began.
    do {
      const Slot& s = slots_[slot];
      if (s.prefix == 0xFFFF) {
        empty = true;
        break;
      }
      if (s.prefix == prefix_ && s.value == value) {
        found = true;
        break;
      }
      slot = (slot + kProbeStep) % kSlots;
    } while (slot != first);
    if (found) {
      prefix_ = slots_[slot].code;
      continue;
    }
    ++nextCode_;
    // With no free slot the entry is not stored, but its number stays used, because the decoder
    // makes an entry here regardless.
    if (empty) {
      slots_[slot] = Slot{static_cast<std::uint16_t>(prefix_), static_cast<std::uint8_t>(value),
                          static_cast<std::uint16_t>(nextCode_)};
    }
    writeCode(prefix_);
    prefix_ = value;
    // Widened only after the prefix is written: with 9 bits, the code that creates entry 512 still
    // has 9 and the next one has 10.
    if (nextCode_ == 1 << width_) ++width_;
    if (nextCode_ > 4093) {
      // The decoder adds one more entry for this code, then must reset
      // before its dictionary passes 12 bits.
      writeCode(prefix_);
      writeCode(clear_);
      // Comes after the clear code, which still needs the old width. The pending prefix was just
      // written, so the next value starts a new one.
      reset();
    }
  }
  return sinkResult_;
}

std::size_t LzwEncoder::finish() {
  if (prefixPending_) writeCode(prefix_);
  prefixPending_ = false;
  // The end code also flushes the last partial byte, padded with zero bits. If the decoder has
  // just widened from 9 to 10 bits, a 9-bit end code of 257 still reads as 257 thanks to that
  // padding.
  writeCode(end_);
  return produced_;
}

// ---- decoder

void LzwDecoder::resetWidth() {
  width_ = LzwInitialWidth(largest_);
  limit_ = 1 << width_;
  // Lowering this empties the dictionary: old entries stay in memory, but codes above nextCode_
  // are refused until they are overwritten.
  nextCode_ = firstFree_;
}

int LzwDecoder::start(std::size_t firstRowLength, const ByteSource& source) {
  std::uint8_t largest = 0;
  if (source(&largest, 1) != 1) return kPictureDecodeFailed;
  largest_ = largest;
  clear_ = largest_ + 1;
  end_ = largest_ + 2;
  firstFree_ = largest_ + 3;
  resetWidth();
  previous_ = 0;
  firstValue_ = 0;
  rowPos_ = 0;
  rowEnd_ = firstRowLength;
  stackDepth_ = 0;
  input_.fill(0);
  // Past the buffer, so the first code reads a fresh piece.
  bitPos_ = kPieceBits + 8 * kCarry;
  // Equal to bitPos_, so readCode takes the carry for whole and counts the first piece as valid
  // data.
  validBits_ = bitPos_;
  return kLzwStreamEnded;
}

int LzwDecoder::readCode(const ByteSource& source) {
  if (bitPos_ >= kPieceBits) {
    // The tail of the old piece moves in front of the new one, so a code that straddles both is
    // read from adjoining bytes.
    std::memmove(input_.data(), input_.data() + kPieceSize, kCarry);
    std::size_t got = 0;
    // The source may deliver less than asked; reading goes on until the piece is full or it gives
    // nothing. An answer larger than the request counts as the end.
    while (got < kPieceSize) {
      const std::size_t piece = source(input_.data() + kCarry + got, kPieceSize - got);
      if (piece == 0 || piece > kPieceSize - got) break;
      got += piece;
    }
    std::fill(input_.begin() + static_cast<std::ptrdiff_t>(kCarry + got), input_.end(),
              std::uint8_t{0});
    // The carried bytes count only as far as they held data; new data
    // follows them only when they were whole.
    const std::int64_t carried = std::clamp<std::int64_t>(validBits_ - kPieceBits, 0, 8 * kCarry);
    validBits_ = carried == 8 * kCarry ? carried + 8 * static_cast<std::int64_t>(got) : carried;
    bitPos_ -= kPieceBits;
  }
  // A last code may reach past the data by the bits the width grew by
  // after the encoder wrote it; those read as zeros. Past the data there is
  // no code.
  if (bitPos_ >= validBits_) return -1;
  const std::size_t at = static_cast<std::size_t>(bitPos_ / 8);
  const std::uint32_t bits = static_cast<std::uint32_t>(input_[at]) |
                             static_cast<std::uint32_t>(input_[at + 1]) << 8 |
                             static_cast<std::uint32_t>(input_[at + 2]) << 16;
  const int code =
      static_cast<int>((bits >> (bitPos_ % 8)) & static_cast<std::uint32_t>(limit_ - 1));
  bitPos_ += width_;
  return code;
}

bool LzwDecoder::takeRowAnswer(std::int64_t answer) {
  rowPos_ = 0;
  if (answer > 0) {
    rowEnd_ = static_cast<std::size_t>(answer);
    damagedLength_ = rowEnd_ > rowCapacity_;
    return !damagedLength_;
  }
  // A negative answer stops now but keeps its size as the next row's length, for a later decode
  // call with firstRowLength 0. Zero leaves no length, and such a call is then refused.
  rowEnd_ = answer < 0 ? static_cast<std::size_t>(-answer) : 0;
  return false;
}

int LzwDecoder::decode(std::span<std::uint8_t> row, std::size_t firstRowLength,
                       const ByteSource& source, const RowSink& sink) {
  if (firstRowLength > 0) {
    const int started = start(firstRowLength, source);
    if (started != kLzwStreamEnded) return started;
  }
  rowCapacity_ = row.size();
  damagedLength_ = false;
  if (rowEnd_ > rowCapacity_ || rowEnd_ == 0) return kPictureDecodeFailed;
  // The row sink's answer when a row is full: false ends the decoding.
  const auto rowFull = [&]() { return takeRowAnswer(sink(row.data(), rowEnd_)); };
  const auto ended = [&]() { return damagedLength_ ? kPictureDecodeFailed : kLzwRowSinkEnded; };
  for (;;) {
    // Drained before a new code is read. When the sink stops in the middle of an entry the rest
    // stays on the stack, and a resumed call begins with it.
    while (stackDepth_ > 0) {
      const std::size_t n = std::min(stackDepth_, rowEnd_ - rowPos_);
      for (std::size_t i = 0; i < n; ++i) row[rowPos_++] = stack_[--stackDepth_];
      if (rowPos_ == rowEnd_ && !rowFull()) return ended();
    }
    int code = readCode(source);
    if (code < 0) return kPictureDecodeFailed;
    if (code == clear_) {
      resetWidth();
      do {
        code = readCode(source);
        if (code < 0) return kPictureDecodeFailed;
      } while (code == clear_);
      if (code != end_) {
        // Right after a clear only literals make sense; the first free code
        // is read as 0 as it always was, anything above it is damage.
        if (code > nextCode_) return kPictureDecodeFailed;
        if (code == nextCode_) code = 0;
        // The first literal after a clear makes no entry, as there is no previous string to
        // extend.
        previous_ = firstValue_ = code;
        row[rowPos_++] = static_cast<std::uint8_t>(code);
        if (rowPos_ == rowEnd_ && !rowFull()) return ended();
        continue;
      }
    }
    if (code == end_) {
      // The last row may be short or even empty; the sink's answer no longer matters.
      sink(row.data(), rowPos_);
      return kLzwStreamEnded;
    }
    if (code > nextCode_) return kPictureDecodeFailed;
    const int read = code;
    // The code names the entry about to be made: the previous string plus its own first value.
    // Values 7 7 7 under largest 255 are sent as 7, 258; at 258 the decoder stacks 7, then expands
    // the previous 7, and gets 7 7.
    if (code == nextCode_) {
      stack_[stackDepth_++] = static_cast<std::uint8_t>(firstValue_);
      code = previous_;
    }
    // Walks from the last value back to the first, which is why the string goes through a stack.
    while (code >= firstFree_) {
      if (stackDepth_ == stack_.size()) return kPictureDecodeFailed;
      stack_[stackDepth_++] = suffix_[static_cast<std::size_t>(code)];
      code = prefix_[static_cast<std::size_t>(code)];
    }
    stack_[stackDepth_++] = static_cast<std::uint8_t>(code);
    firstValue_ = code;
    if (nextCode_ < limit_) {
      prefix_[static_cast<std::size_t>(nextCode_)] = static_cast<std::uint16_t>(previous_);
      suffix_[static_cast<std::size_t>(nextCode_)] = static_cast<std::uint8_t>(firstValue_);
      ++nextCode_;
    }
    // Takes the code as read, since code itself has been walked down to a literal.
    previous_ = read;
    if (nextCode_ == limit_) {
      // A full dictionary without a clear code is damage, as the encoder clears before reaching
      // this point.
      if (width_ == kLzwMostCodeBits) return kPictureDecodeFailed;
      ++width_;
      limit_ <<= 1;
    }
  }
}

}  // namespace norvane
