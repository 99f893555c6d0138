// Limits that the formats or the command line impose, each with its reason.
#pragma once

#include <cstdint>

namespace dorvask {

// Pixel counts, data sizes and every offset into a block are signed 32-bit
// values in the converter's own arithmetic; an image or a block larger than
// this is refused before anything is allocated.
inline constexpr std::int64_t kMaxAddressable = INT32_MAX;

// Frame files named by overwriting the last two characters of the output
// name: past this many files the first number character would leave the
// 8-bit range ('0' + 2080 / 10 = 256).
inline constexpr std::int32_t kMaxNumberedFiles = 2080;

// A frame count read from a block writes at most this many frame files
// (--frames=N asks for more): a small block of tiny frames can show tens of
// thousands (a 1 x 1 stored block of 65535 bytes shows 65535), more than
// any animation these files hold, and a run stopped by SIGKILL, which no
// program can catch, leaves the temporary file of each frame not yet
// renamed.
inline constexpr std::int32_t kMaxCountedFrames = 1024;

// The IMG header is 12 bytes: 4 lead bytes, then width, height, compression
// code and data size, each a little-endian 16-bit value.
inline constexpr std::size_t kImgHeaderSize = 12;

// The header's data size field is 16 bits wide.
inline constexpr std::uint32_t kMaxHeaderDataSize = 0xFFFF;

// A palette is 256 entries of three bytes; a palette file may carry an
// 8-byte prefix in front of them.
inline constexpr std::size_t kPaletteBytes = 768;
inline constexpr std::size_t kPalettePrefixBytes = 8;

// PNG output holds, beside the data block and the decoded output, at most
// twice one frame plus this much memory, the rest of the process included:
// what a frame could take held once uncompressed and once compressed, as a
// single-threaded writer would hold it. It bounds how many stripes of a
// frame are compressed at once.
inline constexpr std::uint64_t kPngSpareMemory = std::uint64_t{4} << 20;
// --png-level=max (and --png-compact, made as max) may hold this much more
// for each processor it compresses on: one near-optimal compressor per
// processor, each on its own stripe, is what makes the smallest files in a
// fifth of an optimiser's time.
inline constexpr std::uint64_t kPngMaxWorkerMemory = std::uint64_t{64} << 20;

// The brightest value a 6-bit (VGA) palette channel holds.
inline constexpr std::uint8_t kMaxSixBitValue = 63;

// A batch refuses images of more pixels (width x height x frames) than
// this unless --max-pixels says otherwise: a 12-byte header can ask for
// 65535 x 65535 pixels, and every job holds one decoded image at a time.
// 2^28 pixels (256 MiB of indices) is above any picture these files hold
// and keeps a batch of a few jobs within an ordinary machine's memory.
inline constexpr std::uint64_t kDefaultBatchMaxPixels = std::uint64_t{1} << 28;

// A batch whose output names depend on each file's frame count reads every
// block, to count its frames, before it converts the first file, and keeps
// the blocks for the conversion up to this many bytes in all, so that none
// is read twice; past it, a block is read again when its file is converted.
// 64 MiB holds a thousand blocks of the largest size a header gives (65535
// bytes), more than most data folders have, and leaves the jobs' decoded
// images the memory they need.
inline constexpr std::uint64_t kBatchKeptBlockBytes = std::uint64_t{64} << 20;

}  // namespace dorvask

namespace dorvask {

// A picture written back is at most as wide and as high as the IMG
// header's 16-bit fields allow.
inline constexpr std::uint32_t kMaxPictureSide = 0xFFFF;

// libpng keeps ancillary chunks (text, colour profiles, ...) that the
// write-back never looks at: a damaged or hostile file must not make it
// allocate more than this for one, nor keep more than this many.
inline constexpr std::size_t kPngChunkMemory = std::size_t{1} << 20;
inline constexpr std::uint32_t kPngChunkCount = 256;

// The quick PNG reader holds a picture's whole image data, inflated, where
// libpng holds one row: it takes pictures of at most this much (256 MiB, a
// 65535 x 1024 RGBA or a 16000 x 16000 paletted picture), and libpng reads
// the larger ones.
inline constexpr std::uint64_t kPngWholeReadBytes = std::uint64_t{1} << 28;

}  // namespace dorvask

namespace dorvask {

// A scaled frame or a sheet is made whole in memory before it is written,
// in a frame of 16-bit sides: at most this wide and high, and at most this
// many pixels (256 MiB of indices, as much as a batch's largest image).
inline constexpr std::uint32_t kMaxOutputSide = 0xFFFF;
inline constexpr std::uint64_t kMaxOutputPixels = std::uint64_t{1} << 28;

// The most --scale enlarges by: a 320 x 200 frame becomes 5120 x 3200.
inline constexpr unsigned kMaxScale = 16;

}  // namespace dorvask
