// The C++ decoder's own time for one block, the figure the Python module's
// is measured against (bench/python_module.sh): the block read into memory
// once, then decoded RUNS times as the converter decodes it. Printed: the
// median milliseconds of the decoding alone, then of the frame count read
// from the block and the decoding, as the command line does both.
//
//   decode_time raw FILE WIDTH HEIGHT CODE RUNS   a raw block, the whole file
//   decode_time img FILE RUNS                     an IMG file's block
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/img_file.hpp"
#include "decode/dispatch.hpp"
#include "decode/frame_count.hpp"
#include "input/image_input.hpp"

namespace {

int usage() {
  std::fputs("usage: decode_time raw FILE WIDTH HEIGHT CODE RUNS\n       decode_time img FILE RUNS\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dorvask;
  if (argc < 4) return usage();
  const std::string kind = argv[1];
  Result<ImageInput> input = ImageInput::open_file(argv[2]);
  if (!input.ok()) return std::fputs("cannot open the file\n", stderr), 1;
  ImageDesc image;
  int runs = 0;
  if (kind == "raw" && argc == 7) {
    image.width = static_cast<std::uint16_t>(std::atoi(argv[3]));
    image.height = static_cast<std::uint16_t>(std::atoi(argv[4]));
    image.compression = static_cast<std::uint16_t>(std::strtol(argv[5], nullptr, 0));
    runs = std::atoi(argv[6]);
  } else if (kind == "img" && argc == 4) {
    Result<HeaderBytes> header = input.value().read_header();
    if (!header.ok()) return std::fputs("no header\n", stderr), 1;
    image = parse_img_header(header.value(), 1);
    runs = std::atoi(argv[3]);
  } else {
    return usage();
  }
  Result<DataBlock> block = kind == "raw" ? input.value().read_rest() : input.value().read_block(image.data_size);
  if (!block.ok()) return std::fputs("cannot read the block\n", stderr), 1;
  image.data_size = block.value().size();
  std::vector<double> decoding;
  std::vector<double> both;
  for (int run = 0; run < std::max(runs, 1); ++run) {
    const auto start = std::chrono::steady_clock::now();
    image.frames = count_frames(image, block.value()).frames;
    const auto counted = std::chrono::steady_clock::now();
    Result<Indices> indices = decode_image(image, block.value());
    const auto end = std::chrono::steady_clock::now();
    if (!indices.ok()) return std::fputs("cannot decode\n", stderr), 1;
    decoding.push_back(std::chrono::duration<double, std::milli>(end - counted).count());
    both.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(decoding.begin(), decoding.end());
  std::sort(both.begin(), both.end());
  std::printf("%.3f %.3f\n", decoding[decoding.size() / 2], both[both.size() / 2]);
  return 0;
}
