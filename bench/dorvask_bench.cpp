// Throughput of each decoder and of the frame output, in bytes of output
// (palette indices for the decoders, PPM bytes for the frame output) per
// second, on blocks made by the library's encoders from generated pictures;
// and the time those encoders take for one frame.
//
//   build/release/bench/dorvask_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_images.hpp"
#include "decode/dispatch.hpp"
#include "encode/encode.hpp"
#include "fixtures.hpp"
#include "output/formats.hpp"

namespace {

using dorvask::ImageDesc;
using dorvask::encode::Bytes;
using dorvask::encode::Rows;

ImageDesc image(std::uint16_t width, std::uint16_t height, std::uint16_t compression, std::int32_t frames,
                const Bytes& block) {
  ImageDesc desc;
  desc.width = width;
  desc.height = height;
  desc.compression = compression;
  desc.frames = frames;
  desc.data_size = static_cast<std::uint32_t>(block.size());
  return desc;
}

using dorvask::encode::rows_of;

// Runs the decoder that the dispatch picks for `state` and checks once that
// it gives back `expected`.
void run_decode(benchmark::State& bench, const ImageDesc& state, const Bytes& block, const Bytes& expected) {
  Bytes out(expected.size());
  const dorvask::BlockReader reader(block);
  if (!dorvask::run_decoder(state, reader, out) || out != expected) {
    bench.SkipWithError("the block does not decode to its picture");
    return;
  }
  for (auto _ : bench) {
    dorvask::run_decoder(state, reader, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * static_cast<std::int64_t>(out.size()));
  bench.counters["block_bytes"] = static_cast<double>(block.size());
}

// --- Byte run-length streams ------------------------------------------------

// One 1024 x 1024 stream; the argument is the share of noise tiles in percent.
void BM_byte_rle(benchmark::State& bench) {
  constexpr std::uint16_t kSide = 1024;
  const Bytes pixels = dorvask_bench::make_picture(kSide, kSide, 1, static_cast<std::uint32_t>(bench.range(0)));
  const Bytes block = dorvask::encode::byte_rle(pixels, kSide);
  run_decode(bench, image(kSide, kSide, 2, 1, block), block, pixels);
}
BENCHMARK(BM_byte_rle)->ArgName("noise_percent")->Arg(5)->Arg(33)->Arg(90);

// Eight 160 x 100 frames in the framed form (its offsets are 16-bit).
void BM_byte_rle_frames(benchmark::State& bench) {
  std::vector<Bytes> frames;
  for (std::uint32_t i = 0; i < 8; ++i) frames.push_back(dorvask_bench::make_picture(160, 100, i, 15));
  const Bytes block = dorvask::encode::held(dorvask::encode::byte_rle_frames(frames, 160));
  run_decode(bench, image(160, 100, 2, 8, block), block, dorvask::encode::concat(frames));
}
BENCHMARK(BM_byte_rle_frames);

// --- Row-offset table ---------------------------------------------------------

enum TableMix { kRawRows, kRunLengthRows, kMixedRows, kSharedRows, kRunHeavyRows };

// 256 x 200 rows, all raw, all run-length, alternating, or (shared) four
// frames that repeat one another's rows, laid out once; run-heavy rows are
// run-length rows of a picture with 5 % noise tiles instead of 20 %.
void BM_row_table(benchmark::State& bench) {
  constexpr std::uint16_t kWidth = 256;
  constexpr std::uint16_t kHeight = 200;
  const auto mix = static_cast<TableMix>(bench.range(0));
  const std::int32_t frame_count = mix == kSharedRows ? 4 : 1;
  std::vector<dorvask::encode::TableFrame> frames;
  std::vector<Bytes> pictures;
  for (std::int32_t f = 0; f < frame_count; ++f) {
    // Shared frames are the first picture with its rows rotated.
    Rows rows = rows_of(dorvask_bench::make_picture(kWidth, kHeight, 1, mix == kRunHeavyRows ? 5 : 20), kWidth);
    std::rotate(rows.begin(), rows.begin() + f * 16, rows.end());
    dorvask::encode::TableFrame frame;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const bool raw = mix == kRawRows || (mix == kMixedRows && r % 2 == 0);
      frame.push_back({rows[r], raw ? dorvask::encode::RowKind::raw : dorvask::encode::RowKind::word_rle});
    }
    frames.push_back(std::move(frame));
    pictures.push_back(dorvask::encode::flatten(rows));
  }
  const Bytes block = dorvask::encode::held(dorvask::encode::row_table(frames, kWidth, mix == kSharedRows));
  run_decode(bench, image(kWidth, kHeight, 0x108, frame_count, block), block, dorvask::encode::concat(pictures));
}
BENCHMARK(BM_row_table)
    ->ArgName("rows")
    ->Arg(kRawRows)
    ->Arg(kRunLengthRows)
    ->Arg(kMixedRows)
    ->Arg(kSharedRows)
    ->Arg(kRunHeavyRows);

// --- Fixed stride and sparse records -------------------------------------------

void BM_stride256(benchmark::State& bench) {
  constexpr std::uint16_t kWidth = 240;
  constexpr std::uint16_t kHeight = 240;
  const Bytes pixels = dorvask_bench::make_picture(kWidth, kHeight, 1);
  const Bytes block = dorvask::encode::held(dorvask::encode::stride256(pixels, kWidth, kHeight));
  run_decode(bench, image(kWidth, kHeight, 0x100, 1, block), block, pixels);
}
BENCHMARK(BM_stride256);

// Eight 320 x 200 sprite frames: a background of index 0 with pictures in
// some tiles, as sparse records store them.
void BM_sparse_frames(benchmark::State& bench) {
  std::vector<Rows> frames;
  std::vector<Bytes> pictures;
  for (std::uint32_t i = 0; i < 8; ++i) {
    Bytes pixels = dorvask_bench::make_picture(320, 200, i);
    for (std::size_t y = 0; y < 200; ++y) {
      for (std::size_t x = 0; x < 320; ++x) {
        // About half of the 32 x 32 tiles are background.
        if ((((y / 32) * 7 + (x / 32) * 13 + i) % 5) < 3) pixels[y * 320 + x] = 0;
      }
    }
    frames.push_back(rows_of(pixels, 320));
    pictures.push_back(pixels);
  }
  const Bytes block = dorvask::encode::held(dorvask::encode::sparse_frames(frames));
  run_decode(bench, image(320, 200, 0x900, 8, block), block, dorvask::encode::concat(pictures));
}
BENCHMARK(BM_sparse_frames);

// --- Write-back ----------------------------------------------------------------

// Frames encoded for an IMG file, each picture checked once to decode back to
// itself. Arguments: the code (-1 for auto, which tries every code that
// holds the frames), the width, the height and the frame count. Every code's
// one-frame form is timed on a 320 x 200 frame, but the fixed stride, which
// holds no 320-wide picture whose rows do not run on into each other, on
// 256 x 200; the forms of several frames on eight of 96 x 64, as a raw
// block (a header's 16-bit size field holds too few of them). Time per call
// and frames per second.
void BM_encode(benchmark::State& bench) {
  const std::int64_t code = bench.range(0);
  ImageDesc desc;
  desc.width = static_cast<std::uint16_t>(bench.range(1));
  desc.height = static_cast<std::uint16_t>(bench.range(2));
  desc.frames = static_cast<std::int32_t>(bench.range(3));
  Bytes pixels;
  for (std::int32_t f = 0; f < desc.frames; ++f) {
    const Bytes frame = dorvask_bench::make_picture(desc.width, desc.height, 5 + static_cast<std::uint32_t>(f));
    pixels.insert(pixels.end(), frame.begin(), frame.end());
  }
  const dorvask::Container container = desc.frames == 1 ? dorvask::Container::img_file : dorvask::Container::raw_block;
  const auto encode = [&]() -> dorvask::Result<dorvask::EncodedBlock> {
    if (code < 0) return dorvask::encode_smallest(desc, pixels, container);
    auto block = dorvask::encode_block(static_cast<std::uint16_t>(code), desc, pixels, container);
    if (!block.ok()) return block.error();
    return dorvask::EncodedBlock{static_cast<std::uint16_t>(code), block.take(), {}};
  };
  auto first = encode();
  if (!first.ok()) {
    bench.SkipWithError(
        ("the picture is not held, error " + std::to_string(static_cast<int>(first.error().code))).c_str());
    return;
  }
  desc.compression = first.value().code;
  desc.data_size = static_cast<std::uint32_t>(first.value().bytes.size());
  const Bytes& bytes = first.value().bytes;
  const dorvask::DataBlock block(dorvask::ByteBuffer(bytes.begin(), bytes.end()), desc.data_size);
  const auto decoded = dorvask::decode_image(desc, block);
  const auto back = decoded.ok() ? (decoded.value().held.empty() ? std::span<const std::uint8_t>(decoded.value().owned)
                                                                 : decoded.value().held)
                                 : std::span<const std::uint8_t>();
  if (!std::equal(back.begin(), back.end(), pixels.begin(), pixels.end())) {
    bench.SkipWithError("the block does not decode to its picture");
    return;
  }
  for (auto _ : bench) {
    auto block = encode();
    benchmark::DoNotOptimize(block.ok());
  }
  bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations()) * desc.frames);
  bench.counters["code"] = desc.compression;
  bench.counters["block_bytes"] = static_cast<double>(desc.data_size);
}
BENCHMARK(BM_encode)
    ->ArgNames({"code", "width", "height", "frames"})
    ->Args({0x0, 320, 200, 1})
    ->Args({0x1, 320, 200, 1})
    ->Args({0x2, 320, 200, 1})
    ->Args({0x108, 320, 200, 1})
    ->Args({0x800, 320, 200, 1})
    ->Args({0x1108, 320, 200, 1})
    ->Args({0x100, 256, 200, 1})
    ->Args({0x101, 256, 200, 1})
    ->Args({0x900, 256, 200, 1})
    ->Args({-1, 320, 200, 1})
    ->Args({0x0, 96, 64, 8})
    ->Args({0x2, 96, 64, 8})
    ->Args({0x108, 96, 64, 8})
    ->Args({0x900, 96, 64, 8})
    ->Args({-1, 96, 64, 8})
    ->Unit(benchmark::kMicrosecond);

// --- Frame output ----------------------------------------------------------------

// One 1024 x 1024 frame through the palette to /dev/null, unbuffered as the
// converter writes its files.
void BM_palette_expansion(benchmark::State& bench) {
  constexpr std::uint16_t kSide = 1024;
  const Bytes pixels = dorvask_bench::make_picture(kSide, kSide, 1);
  dorvask::Rendering rendering;
  rendering.palette = dorvask::encode::distinct_palette();
  const std::unique_ptr<dorvask::FrameWriter> writer = dorvask::make_ppm_writer(rendering, pixels.size());
  const int null = ::open("/dev/null", O_WRONLY);
  if (null < 0) {
    bench.SkipWithError("cannot open /dev/null");
    return;
  }
  dorvask::FdSink sink(null);
  const dorvask::Frame frame{kSide, kSide, pixels, 0};
  for (auto _ : bench) {
    if (writer->write(frame, sink)) bench.SkipWithError("write failed");
  }
  ::close(null);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations()) * 3 * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_palette_expansion);

}  // namespace

BENCHMARK_MAIN();
