// The bundled samples as samples/run.sh converts them, generated afresh by
// make_samples and converted by the built executable in a temporary folder:
// every PNG file says what its PPM file says, and pngcheck reports each one
// OK.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_support.hpp"
#include "support/png_check.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pixel bytes of a binary PPM file the converter wrote.
Bytes ppm_pixels(const Bytes& ppm) {
  std::size_t at = 0;
  for (int newlines = 0; at < ppm.size() && newlines < 3; ++at) newlines += ppm[at] == '\n' ? 1 : 0;
  return Bytes(ppm.begin() + static_cast<std::ptrdiff_t>(at), ppm.end());
}

struct Sample {
  std::string name;
  int files = 0;
};

std::vector<Sample> sample_list(const std::string& path) {
  std::ifstream list(path);
  std::vector<Sample> samples;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    Sample sample;
    fields >> sample.name >> sample.files;
    samples.push_back(sample);
  }
  return samples;
}

// As the form INPUT OUTPUT names frames: NAME.png alone, or NAME-000.png on.
std::string frame_name(const Sample& sample, int k, const char* extension) {
  if (sample.files == 1) return sample.name + extension;
  char number[16];
  std::snprintf(number, sizeof number, "-%03d", k);
  return sample.name + number + extension;
}

TEST(Samples, EveryPngSaysWhatItsPpmSaysAndPassesPngcheck) {
  DORVASK_LINUX_TOOL("bash, for samples/run.sh,");
  TempDir dir;
  const std::string command = "bash '" DORVASK_SOURCE_DIR "/samples/run.sh' '" DORVASK_MAKE_SAMPLES "' '" DORVASK_BINARY
                              "' '" +
                              dir.path() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<Sample> samples = sample_list(dir.at("input/samples.list"));
  ASSERT_FALSE(samples.empty());
  std::vector<std::string> pngs;
  for (const Sample& sample : samples) {
    for (int k = 0; k < sample.files; ++k) {
      const std::string png_name = frame_name(sample, k, ".png");
      SCOPED_TRACE(png_name);
      const Bytes file = read_file(dir.at(png_name));
      EXPECT_EQ(chunk_sequence(file), "IHDR PLTE IDAT IEND");
      const IndexedPng png = read_indexed_png(file);
      ASSERT_EQ(png.palette.size(), 768u);
      Bytes rgb;
      for (const std::uint8_t index : png.indices) {
        rgb.insert(rgb.end(), png.palette.begin() + 3 * index, png.palette.begin() + 3 * index + 3);
      }
      EXPECT_TRUE(rgb == ppm_pixels(read_file(dir.at(frame_name(sample, k, ".ppm")))));
      pngs.push_back(png_name);
    }
  }
  for (const std::string& name : pngs) {
    SCOPED_TRACE(name);
    expect_pngcheck_ok(dir.at(name));
  }
}

// Every sample behind an IMG header is found to hold the frames it was
// made with, several of them in each multi-frame layout.
TEST(Samples, EveryImgFileShowsItsFrameCount) {
  TempDir dir;
  dir.make_dir("input");
  ASSERT_EQ(run_program(DORVASK_MAKE_SAMPLES, {dir.at("input")}), 0);
  std::ifstream list(dir.at("input/samples.list"));
  std::string line;
  int several = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name, width, height, size, code, input;
    int files = 0;
    int frames = 0;
    fields >> name >> files >> width >> height >> size >> code >> frames >> input;
    if (code != "0x1") continue;  // a raw block: no header to count from
    SCOPED_TRACE(input);
    const RunResult result = dir.run({"--info", "--json", "input/" + input});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(",\"frames\":" + std::to_string(frames) + ","), std::string::npos) << result.out;
    several += frames > 1 ? 1 : 0;
  }
  EXPECT_GE(several, 3);
}

}  // namespace
}  // namespace dorvask::test
