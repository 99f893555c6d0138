// The block layouts' fixed numbers, shared by the decoders that read them
// and the encoders that write them. Each layout's grammar, what the numbers
// mean, is at the head of its decoder's file in src/decode/.
#pragma once

#include <cstdint>

namespace dorvask::layout {

// --- Byte run-length streams (code 2) --------------------------------------
// Grammar: see the head of decode/byte_rle.cpp.
inline constexpr std::uint8_t kByteRunFlag = 0x80;  // a control byte from this on opens a run
inline constexpr std::int32_t kByteRunBias = 127;   // a run's control byte less its count
inline constexpr std::int32_t kMaxByteRun = 128;
inline constexpr std::int32_t kMaxByteLiteral = 128;

// The framed form: its start fields, its end field, and where its streams
// begin when the table is full.
inline constexpr std::int64_t kFrameTableStart = 12;
inline constexpr std::int64_t kFrameEndField = 74;
inline constexpr std::int64_t kFramedStreamsStart = 76;
inline constexpr std::int32_t kMaxTableFrames = 31;
// Stream starts and the end field are 16-bit values.
inline constexpr std::int64_t kMaxFramedOffset = 0xFFFF;

// --- Row-offset table (codes 0x108, 0x1108) -------------------------------
// Grammar: see the head of decode/row_table.cpp.
inline constexpr std::int64_t kRowEntrySize = 4;
inline constexpr std::uint16_t kRunLengthRow = 0x8000;  // the flags of a run-length row
// Offsets count from this many bytes before the block; a key is offset + 2.
inline constexpr std::int64_t kRowOrigin = 28;
inline constexpr std::int64_t kRowKeyShift = 2;
// A run-length row's stream starts at block + key - kStreamBias, a raw row
// at block + key - kRawBias.
inline constexpr std::int64_t kStreamBias = kRowOrigin;
inline constexpr std::int64_t kRawBias = kRowOrigin + kRowKeyShift;
inline constexpr std::int64_t kRowPrefixSize = 2;
// A single frame's last row: what is left of the budget, less this.
inline constexpr std::int32_t kLastRowAllowance = 34;
// What a new row takes out of that budget besides its length.
inline constexpr std::int32_t kNewRowOverhead = kRowPrefixSize + kRowEntrySize;
inline constexpr std::int32_t kMaxWordRun = 32768;
inline constexpr std::int32_t kMaxWordLiteral = 32767;
// Offsets and the two bytes after the table are 16-bit values; a row's key
// must not wrap either.
inline constexpr std::int64_t kMaxRowOffset = 0xFFFF - kRowKeyShift;
inline constexpr std::int64_t kMaxTableEnd = 0xFFFF;
inline constexpr std::int64_t kEndMarkerSize = 2;
// A row's length is cached in 16 bits and read back signed: a run-length
// stream must stay below 32768 bytes to be measured the same way twice.
inline constexpr std::int32_t kMaxCachedLength = INT16_MAX;

// --- Fixed stride (codes 0x100, 0x101, 0x900 with one frame) --------------
// Grammar: see the head of decode/stride256.cpp.
inline constexpr std::int64_t kStride = 256;

// --- Sparse frame records (code 0x900 with several frames) ----------------
// Grammar: see the head of decode/sparse_frames.cpp.
inline constexpr std::int64_t kRecordOffsetSize = 4;
inline constexpr std::int64_t kRecordHeaderSize = 4;
// A record's width and height are signed 16-bit values.
inline constexpr std::int32_t kMaxRecordSide = INT16_MAX;
// A pair's zero run and count are one byte each.
inline constexpr std::int32_t kMaxSparseCount = 255;

}  // namespace dorvask::layout
