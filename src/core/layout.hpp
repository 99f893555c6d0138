// The block layouts' fixed numbers, shared by the decoders that read them
// and the encoders that write them.
#pragma once

#include <cstdint>

namespace dorvask::layout {

// --- Byte run-length streams (code 2) --------------------------------------
// A control byte c of 0x80 or more repeats the next byte c - 127 times (1 to
// 128); below 0x80 it is followed by c + 1 bytes to copy (1 to 128).
inline constexpr std::uint8_t kByteRunFlag = 0x80;
inline constexpr std::int32_t kByteRunBias = 127;
inline constexpr std::int32_t kMaxByteRun = 128;
inline constexpr std::int32_t kMaxByteLiteral = 128;

// The framed form: 12 bytes not interpreted, the 16-bit start of frame i's
// stream at 12 + 2i, the end of the last frame's stream at 74, room for 31
// frames before it.
inline constexpr std::int64_t kFrameTableStart = 12;
inline constexpr std::int64_t kFrameEndField = 74;
inline constexpr std::int64_t kFramedStreamsStart = 76;
inline constexpr std::int32_t kMaxTableFrames = 31;
// Stream starts and the end field are 16-bit values.
inline constexpr std::int64_t kMaxFramedOffset = 0xFFFF;

// --- Row-offset table (codes 0x108, 0x1108) -------------------------------
// One 4-byte entry per row of every frame: a 16-bit offset, 16-bit flags.
inline constexpr std::int64_t kRowEntrySize = 4;
// Flags of exactly this value mark a word run-length row; anything else is
// a raw row of `width` bytes.
inline constexpr std::uint16_t kRunLengthRow = 0x8000;
// Offsets count from 28 bytes before the block, and a row is found through
// its key, offset + 2: a run-length row's stream starts at block + key - 28
// (after its two-byte prefix), a raw row at block + key - 30.
inline constexpr std::int64_t kRowOrigin = 28;
inline constexpr std::int64_t kRowKeyShift = 2;
inline constexpr std::int64_t kStreamBias = kRowOrigin;
inline constexpr std::int64_t kRawBias = kRowOrigin + kRowKeyShift;
inline constexpr std::int64_t kRowPrefixSize = 2;
// The last row of a single frame takes the budget left after every new row,
// less this allowance, as its own.
inline constexpr std::int32_t kLastRowAllowance = 34;
// A new row takes its length plus its prefix and its entry out of the budget.
inline constexpr std::int32_t kNewRowOverhead = kRowPrefixSize + kRowEntrySize;
// Word run-length packets: a negative word w repeats the next byte -w times
// (1 to 32768), a word w of 0 or more is followed by w bytes to copy.
inline constexpr std::int32_t kMaxWordRun = 32768;
inline constexpr std::int32_t kMaxWordLiteral = 32767;
// Offsets and the table's end marker are 16-bit values; a row's key must
// not wrap either.
inline constexpr std::int64_t kMaxRowOffset = 0xFFFF - kRowKeyShift;
inline constexpr std::int64_t kMaxTableEnd = 0xFFFF;
inline constexpr std::int64_t kEndMarkerSize = 2;
// A row's length is cached in 16 bits and read back signed: a run-length
// stream must stay below 32768 bytes to be measured the same way twice.
inline constexpr std::int32_t kMaxCachedLength = INT16_MAX;

// --- Fixed stride and sparse records (codes 0x100, 0x101, 0x900) ----------
// Row r of a fixed-stride block starts at byte 256r.
inline constexpr std::int64_t kStride = 256;
// Sparse frames: a table of 32-bit record offsets, one per frame; a record
// opens with its own signed 16-bit width and height.
inline constexpr std::int64_t kRecordOffsetSize = 4;
inline constexpr std::int64_t kRecordHeaderSize = 4;
// A record's width and height are read as signed 16-bit values.
inline constexpr std::int32_t kMaxRecordSide = INT16_MAX;
// A pair's zero run and literal stretch are counted in one byte each.
inline constexpr std::int32_t kMaxSparseCount = 255;

}  // namespace dorvask::layout
