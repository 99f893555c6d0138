// The names a batch gives its outputs, and which folder entries it takes.
#include <gtest/gtest.h>

#include <string>

#include "input/img_files.hpp"
#include "output/files/frame_names.hpp"

namespace dorvask {
namespace {

// Each row builds the names for one input and asks for one frame's. An empty out_dir puts the
// output beside the input; otherwise relative is joined to out_dir, with one slash whether or not
// out_dir ends in one. A single frame gets no number. More frames take the digits the highest
// index needs, at least two: 100 frames end at 99, while 101 end at 100 and take three.
TEST(BatchNames, StemNumberAndExtension) {
  struct Case {
    const char* input;
    const char* relative;
    const char* out_dir;
    std::int32_t frames;
    std::int32_t frame;
    const char* name;
  };
  const Case cases[] = {
      {"walk.img", "walk.img", "", 1, 0, "walk.png"},
      {"a/b/walk.IMG", "b/walk.IMG", "", 1, 0, "a/b/walk.png"},
      {"a/b/walk.img", "b/walk.img", "out", 1, 0, "out/b/walk.png"},
      {"a/b/walk.img", "b/walk.img", "out/", 1, 0, "out/b/walk.png"},
      {"/abs/walk.img", "walk.img", "/o", 1, 0, "/o/walk.png"},
      {"walk.img", "walk.img", "", 2, 1, "walk01.png"},
      {"walk.img", "walk.img", "", 100, 99, "walk99.png"},
      {"walk.img", "walk.img", "", 101, 7, "walk007.png"},
      {"walk.img", "walk.img", "", 2147483647, 5, "walk0000000005.png"},
      // Only the last extension goes; leading dots are part of the name.
      {"x/arc.tar.img", "arc.tar.img", "", 1, 0, "x/arc.tar.png"},
      {"x/noext", "noext", "", 1, 0, "x/noext.png"},
      {"x/.img", ".img", "", 1, 0, "x/.img.png"},
      {"x/..img", "..img", "", 1, 0, "x/..img.png"},
      {"x/.hid.img", ".hid.img", "", 1, 0, "x/.hid.png"},
      {"x.d/noext", "noext", "", 1, 0, "x.d/noext.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BatchNames(c.input, c.relative, c.out_dir, c.frames, ".png").name(c.frame), c.name) << c.input;
  }
}

// The dot and the three letters must end the name, in any mix of case. A bare .img is accepted
// here, although BatchNames keeps it whole and gives .img.png.
TEST(ImgExtension, AnyCaseAtTheEnd) {
  for (const char* name : {"a.img", "A.IMG", "b.Img", ".img", "x.y.iMg"}) EXPECT_TRUE(has_img_extension(name)) << name;
  for (const char* name : {"img", "a.im", "a.img.bak", "a_img", "a.imgg", ""}) {
    EXPECT_FALSE(has_img_extension(name)) << name;
  }
}

}  // namespace
}  // namespace dorvask
