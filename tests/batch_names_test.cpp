// The names a batch gives its outputs, and which folder entries it takes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input/img_files.hpp"
#include "core/frame_names.hpp"
#include "core/paths.hpp"

namespace dorvask {
namespace {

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
      // Several frames as the form INPUT OUTPUT names them.
      {"walk.img", "walk.img", "", 2, 1, "walk-001.png"},
      {"a/walk.img", "walk.img", "out", 2, 0, "out/walk-000.png"},
      {"walk.img", "walk.img", "", 1000, 999, "walk-999.png"},
      {"walk.img", "walk.img", "", 1001, 7, "walk-0007.png"},
      {"walk.img", "walk.img", "", 2147483647, 5, "walk-0000000005.png"},
      {"x/.hid.img", ".hid.img", "", 3, 2, "x/.hid-002.png"},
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

// The write-back reads a name back to its frame: any name the rule gives
// for some count past one, and no other.
TEST(HyphenNames, FrameOfReadsTheNamesBack) {
  const HyphenNames names("out/walk.png", 1);
  EXPECT_EQ(names.name(0), "out/walk.png");
  const struct {
    const char* name;
    std::optional<std::int32_t> frame;
  } cases[] = {
      {"out/walk-000.png", 0},    {"out/walk-017.png", 17},  {"out/walk-1000.png", 1000}, {"out/walk-0005.png", 5},
      {"out/walk.png", {}},       {"out/walk-00.png", {}},   {"out/walk-001.ppm", {}},    {"out/walk-0a1.png", {}},
      {"out/walk--001.png", {}},  {"walk-001.png", {}},      {"out/walkx-001.png", {}},   {"out/walk-+01.png", {}},
      {"out/walk-2147483646.png", 2147483646}, {"out/walk-2147483647.png", {}}, {"out/walk-00000000001.png", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names.frame_of(c.name), c.frame) << c.name;
}

// The dot and the three letters must end the name, in any mix of case. A bare .img is accepted
// here, although BatchNames keeps it whole and gives .img.png.
TEST(ImgExtension, AnyCaseAtTheEnd) {
  for (const char* name : {"a.img", "A.IMG", "b.Img", ".img", "x.y.iMg"}) EXPECT_TRUE(has_img_extension(name)) << name;
  for (const char* name : {"img", "a.im", "a.img.bak", "a_img", "a.imgg", ""}) {
    EXPECT_FALSE(has_img_extension(name)) << name;
  }
}

// A name's stem, and the path less its extension that names are made
// beside: several dots, none, a dot in a folder's name, leading dots.
TEST(PathParts, StemAndPathLessExtension) {
  struct Case {
    const char* path;
    const char* stem;
    const char* less_extension;
  };
  const Case cases[] = {
      {"walk.img", "walk", "walk"},
      {"a/walk.x.y.img", "walk.x.y", "a/walk.x.y"},
      {"walk", "walk", "walk"},
      {"a.d/walk", "walk", "a.d/walk"},
      {"a.d/walk.png", "walk", "a.d/walk"},
      {"walk.", "walk", "walk"},
      {".img", ".img", ""},
      {"a/.img", ".img", "a/"},
      {"..img", "..img", "."},
      {"a/.walk.img", ".walk", "a/.walk"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stem_of(c.path), c.stem) << c.path;
    EXPECT_EQ(less_extension(c.path), c.less_extension) << c.path;
  }
}

}  // namespace
}  // namespace dorvask
