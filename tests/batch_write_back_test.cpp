// The batch write-back (--batch --like=DATA): a tree of IMG files of every
// code converted, some pictures edited the ways editors edit them, and put
// back; run with the built executable, the pictures written and read by
// libspng.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/codecs.hpp"
#include "driver/command_line.hpp"
#include "support/cli_support.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

constexpr int kWidth = 6;
constexpr int kHeight = 4;

// Runs of colours, different for every file and frame.
// An IMG file of stored indices.
Bytes img(std::uint16_t width, std::uint16_t height, std::uint16_t code, const Bytes& block) {
  Bytes file = img_header(width, height, code, static_cast<std::uint16_t>(block.size()));
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

Bytes frame(int seed) {
  Bytes out;
  for (int i = 0; i < kWidth * kHeight; ++i) out.push_back(static_cast<std::uint8_t>(seed * 13 + (i / 3) * 5));
  return out;
}

struct Original {
  std::string name;  // below data/
  std::uint16_t code;
  int frames;
};

// Every code in each frame form it has, single and several frames, some in
// a sub-folder; each made by the one-file write-back with lead bytes of its
// own, then given two bytes after its block that no encoder writes, so that
// a copy can be told from a file encoded again.
std::vector<Original> make_tree(TempDir& dir) {
  dir.write("pal.col", test_palette());
  dir.make_dir("data");
  dir.make_dir("data/sub");
  dir.make_dir("pics");
  std::vector<Original> originals;
  int seed = 1;
  std::vector<std::pair<std::uint16_t, int>> forms;
  for (const Codec& codec : kCodecs) {
    if (codec.form != FrameForm::several_frames) forms.emplace_back(codec.code, 1);
    if (codec.form != FrameForm::one_frame) forms.emplace_back(codec.code, 3);
  }
  for (const auto& [code, frames] : forms) {
    char name[64];
    std::snprintf(name, sizeof name, "%sC%X_%d.IMG", originals.size() % 2 == 0 ? "" : "sub/", code, frames);
    Args args = {"--encode=" + std::to_string(code), "--lead=494d4720", "-p", "pal.col",
                 std::string("data/") + name};
    for (int k = 0; k < frames; ++k) {
      const std::string picture = "pics/" + std::to_string(seed) + ".ppm";
      dir.write(picture, ppm(kWidth, kHeight, frame(seed++)));
      args.push_back(picture);
    }
    const RunResult made = dir.run(args);
    EXPECT_EQ(made.status, 0) << name << ": " << made.err;
    Bytes bytes = read_file(dir.at(std::string("data/") + name));
    bytes.insert(bytes.end(), {0xEE, 0xEE});
    dir.write(std::string("data/") + name, bytes);
    originals.push_back({name, code, frames});
  }
  dir.write("data/sub/notes.txt", Bytes{'h', 'i', '\n'});
  return originals;
}

Args convert_tree(const std::string& data, const std::string& out) {
  return {"--batch", "--recursive", "--quiet", "--format=png", "--out-dir=" + out, "-p", "pal.col", data};
}

Args repack(const Args& options, const std::string& out) {
  Args args = {"--batch", "--like=data", "--out-dir=" + out, "--format=png"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--quiet", "-p", "pal.col", "png"});
  return args;
}

// A picture of the files' size with the test palette.
PngPicture indexed(const Bytes& indices) { return indexed_picture(kWidth, kHeight, indices, test_palette()); }

Bytes indices_of(const std::string& path) {
  const Bytes file = read_file(path);
  return read_indexed_png(PngBytes(file.begin(), file.end())).indices;
}

void save(TempDir& dir, const std::string& name, const PngPicture& picture) {
  const PngBytes bytes = write_png(picture);
  dir.write(name, Bytes(bytes.begin(), bytes.end()));
}

// The same colours in the order an editor may sort them to: reversed.
PngPicture reordered(const Bytes& indices) {
  PngPicture picture = indexed({});
  std::reverse(picture.palette.begin(), picture.palette.end());
  for (const std::uint8_t index : indices) picture.samples.push_back(static_cast<std::uint16_t>(255 - index));
  return picture;
}

PngPicture rgb(const Bytes& indices) {
  PngPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.colour_type = 2;
  const Bytes palette = test_palette();
  for (const std::uint8_t index : indices) {
    for (int c = 0; c < 3; ++c) picture.samples.push_back(palette[3 * index + c]);
  }
  return picture;
}

std::string stem(const std::string& name) { return name.substr(0, name.size() - 4); }

std::string picture_name(const Original& original, int k) {
  char number[16];
  std::snprintf(number, sizeof number, "-%03d", k);
  return "png/" + stem(original.name) + (original.frames == 1 ? "" : number) + ".png";
}

TEST(BatchWriteBack, NothingChangedCopiesEveryFileByteForByte) {
  TempDir dir;
  const std::vector<Original> originals = make_tree(dir);
  ASSERT_EQ(dir.run(convert_tree("data", "png")).status, 0);
  const RunResult run = dir.run(repack({}, "mod"));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "0 changed, " + std::to_string(originals.size()) + " unchanged, 0 failed\n");
  for (const Original& original : originals) {
    EXPECT_EQ(read_file(dir.at("mod/" + original.name)), read_file(dir.at("data/" + original.name))) << original.name;
  }
  EXPECT_EQ(read_file(dir.at("mod/sub/notes.txt")), (Bytes{'h', 'i', '\n'}));
  // --changed-only writes nothing at all.
  const RunResult changed_only = dir.run(repack({"--changed-only"}, "none"));
  EXPECT_EQ(changed_only.status, 0) << changed_only.err;
  struct stat status {};
  EXPECT_NE(::stat(dir.at("none").c_str(), &status), 0);
}

TEST(BatchWriteBack, EditsComeBackAndEveryErrorNamesItsFiles) {
  TempDir dir;
  const std::vector<Original> originals = make_tree(dir);
  ASSERT_EQ(dir.run(convert_tree("data", "png")).status, 0);
  // By place in the list of codes: what happens to each file's pictures.
  std::vector<const Original*> single;
  std::vector<const Original*> several;
  for (const Original& original : originals) (original.frames > 1 ? several : single).push_back(&original);
  ASSERT_GE(single.size(), 7u);
  ASSERT_GE(several.size(), 3u);
  const Original& pixels = *single[0];       // one index changed
  const Original& sorted = *single[1];       // palette re-ordered, nothing else
  const Original& sorted_edit = *single[2];  // palette re-ordered and an index changed
  const Original& as_rgb = *single[3];       // saved as RGB, nothing else
  const Original& rgb_edit = *single[4];     // saved as RGB with an index changed
  const Original& resized = *single[5];
  const Original& foreign = *single[6];  // a colour the palette lacks, on two pixels
  const Original& frame_removed = *several[0];
  const Original& frame_added = *several[1];
  const Original& frame_edit = *several[2];  // frame 1 of 3 changed

  std::map<std::string, Bytes> edited;  // picture -> the indices it now means
  const auto edit = [&](const Original& original, int k, const std::function<PngPicture(Bytes&)>& how) {
    const std::string name = picture_name(original, k);
    Bytes indices = indices_of(dir.at(name));
    const PngPicture picture = how(indices);
    save(dir, name, picture);
    edited[name] = indices;
  };
  edit(pixels, 0, [](Bytes& i) {
    i[5] = static_cast<std::uint8_t>(i[5] + 1);
    return indexed(i);
  });
  edit(sorted, 0, [](Bytes& i) { return reordered(i); });
  edit(sorted_edit, 0, [](Bytes& i) {
    i[0] = 200;
    return reordered(i);
  });
  edit(as_rgb, 0, [](Bytes& i) { return rgb(i); });
  edit(rgb_edit, 0, [](Bytes& i) {
    i[kWidth * kHeight - 1] = 7;
    return rgb(i);
  });
  edit(frame_edit, 1, [](Bytes& i) {
    std::fill(i.begin(), i.begin() + kWidth, std::uint8_t{9});
    return indexed(i);
  });
  PngPicture wide = indexed(Bytes(kWidth * kHeight, 1));
  wide.width = kWidth + 1;
  wide.samples.resize((kWidth + 1) * kHeight, 1);
  save(dir, picture_name(resized, 0), wide);
  PngPicture odd = rgb(indices_of(dir.at(picture_name(foreign, 0))));
  for (int c = 0; c < 3; ++c) odd.samples[c] = odd.samples[3 + c] = static_cast<std::uint16_t>(1 + c);
  save(dir, picture_name(foreign, 0), odd);
  ASSERT_EQ(std::remove(dir.at(picture_name(frame_removed, 2)).c_str()), 0);
  dir.write(picture_name(frame_added, 3), read_file(dir.at(picture_name(frame_added, 0))));
  dir.write("png/sub/new.png", read_file(dir.at(picture_name(pixels, 0))));

  const RunResult run = dir.run(repack({}, "mod"));
  EXPECT_EQ(run.status, 1);
  const std::size_t failures = 4;
  const std::string expected_errors[] = {
      "dorvask: data/" + resized.name + ": Picture " + picture_name(resized, 0) + " is 7 x 4, but the frames of data/" +
          resized.name + " are 6 x 4.\n",
      "dorvask: data/" + foreign.name + ": Picture " + picture_name(foreign, 0) +
          ": 2 pixels have colours the palette lacks, the first at x 0, y 0 (1, 2, 3); --nearest maps them to the "
          "nearest entry\n",
      "dorvask: data/" + frame_removed.name + ": a frame count of 3, but no picture " +
          picture_name(frame_removed, 2) + " for frame 2\n",
      "dorvask: data/" + frame_added.name + ": a frame count of 3, but the picture " + picture_name(frame_added, 3) +
          " is not one of its frames\n",
  };
  for (const std::string& line : expected_errors) EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
  EXPECT_TRUE(run.err.ends_with("4 changed, " + std::to_string(originals.size() - 4 - failures) + " unchanged, 4 failed\n"))
      << run.err;
  // Listed with --quiet left out: the picture that is no original's.
  const RunResult listed = dir.run({"--batch", "--like=data", "--out-dir=mod_listed", "--format=png", "-p", "pal.col",
                                    "png"});
  EXPECT_NE(listed.err.find("dorvask: png/sub/new.png: no IMG file under data has this picture; not written back\n"),
            std::string::npos)
      << listed.err;

  // The unchanged files are the originals' bytes, the failed ones absent.
  const std::set<std::string> changed_names = {pixels.name, sorted_edit.name, rgb_edit.name, frame_edit.name};
  const std::set<std::string> failed_names = {resized.name, foreign.name, frame_removed.name, frame_added.name};
  for (const Original& original : originals) {
    SCOPED_TRACE(original.name);
    const Bytes written = read_file(dir.at("mod/" + original.name));
    if (failed_names.count(original.name) != 0) {
      EXPECT_TRUE(written.empty());
    } else if (changed_names.count(original.name) == 0) {
      EXPECT_EQ(written, read_file(dir.at("data/" + original.name)));
    } else {
      // Written like the original: its lead bytes and code, a block of its own.
      ASSERT_GE(written.size(), 12u);
      EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{0x49, 0x4D, 0x47, 0x20}));
      EXPECT_EQ(written[8] | written[9] << 8, original.code);
      EXPECT_NE(written, read_file(dir.at("data/" + original.name)));
    }
  }
  // Converting MOD again gives exactly the edited pictures.
  ASSERT_EQ(dir.run(convert_tree("mod", "again")).status, 0);
  for (const auto& [name, indices] : edited) {
    EXPECT_EQ(indices_of(dir.at("again/" + name.substr(4))), indices) << name;
  }

  // --changed-only: exactly the changed files; --json: a verdict for each.
  const RunResult only = dir.run(repack({"--changed-only", "--json"}, "only"));
  EXPECT_EQ(only.status, 1);
  EXPECT_EQ(only.err, "4 changed, " + std::to_string(originals.size() - 8) + " unchanged, 4 failed\n");
  std::set<std::string> written;
  for (const auto& [name, bytes] : dir.outputs()) {
    if (name.starts_with("only/")) written.insert(name.substr(5));
  }
  EXPECT_EQ(written, changed_names);
  const std::string json_changed = "{\"path\":\"data/" + pixels.name +
                                   "\",\"verdict\":\"changed\",\"output\":\"only/" + pixels.name + "\",\"code\":\"";
  EXPECT_NE(only.out.find(json_changed), std::string::npos) << only.out;
  EXPECT_NE(only.out.find("{\"path\":\"data/" + sorted.name + "\",\"verdict\":\"unchanged\"}\n"), std::string::npos);
  EXPECT_NE(only.out.find("{\"path\":\"data/" + frame_removed.name +
                          "\",\"verdict\":\"failed\",\"error\":\"a frame count of 3, but no picture " +
                          picture_name(frame_removed, 2) + " for frame 2\"}\n"),
            std::string::npos)
      << only.out;
  EXPECT_NE(only.out.find("{\"path\":\"png/sub/new.png\",\"verdict\":\"no original\"}\n"), std::string::npos);

  // --nearest maps the foreign colour instead.
  EXPECT_EQ(dir.run(repack({"--nearest", "--changed-only"}, "near")).status, 1);
  EXPECT_NE(read_file(dir.at("near/" + foreign.name)), Bytes());
}

// An animation, a sheet and scaled pictures are read back as the
// conversion wrote them: nothing changed gives the originals' bytes, and an
// edit of a scaled picture or of a sheet's cell comes back.
TEST(BatchWriteBack, AnimationsSheetsAndScaledPicturesRoundTrip) {
  struct Case {
    std::string name;
    Args options;
    unsigned scale;       // of the pictures
    std::uint32_t gap;    // a sheet's, 0 for none
    bool edit;            // an edited picture is written back
  };
  const std::vector<Case> cases = {
      {"animation", {"--format=apng"}, 1, 0, false},
      {"sheet", {"--sheet=2", "--gap=1"}, 1, 1, true},
      {"scaled", {"--format=png", "--scale=3"}, 3, 0, true},
      {"scaled sheet", {"--sheet=2", "--gap=2", "--scale=2"}, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("data");
    dir.make_dir("pics");
    // Three frames in a row table, and one stored frame.
    Args make = {"--encode=0x108", "--lead=494d4720", "-p", "pal.col", "data/WALK.IMG"};
    for (int k = 0; k < 3; ++k) {
      dir.write("pics/" + std::to_string(k) + ".ppm", ppm(kWidth, kHeight, frame(k + 1)));
      make.push_back("pics/" + std::to_string(k) + ".ppm");
    }
    ASSERT_EQ(dir.run(make).status, 0);
    dir.write("data/one.img", img(kWidth, kHeight, 0, frame(7)));
    Args convert = {"--batch", "--quiet", "--out-dir=png", "-p", "pal.col", "data"};
    convert.insert(convert.begin() + 1, c.options.begin(), c.options.end());
    ASSERT_EQ(dir.run(convert).status, 0);
    Args back = {"--batch", "--like=data", "--out-dir=mod", "--quiet", "-p", "pal.col", "png"};
    back.insert(back.begin() + 1, c.options.begin(), c.options.end());
    RunResult run = dir.run(back);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "0 changed, 2 unchanged, 0 failed\n");
    EXPECT_EQ(read_file(dir.at("mod/WALK.IMG")), read_file(dir.at("data/WALK.IMG")));
    EXPECT_EQ(read_file(dir.at("mod/one.img")), read_file(dir.at("data/one.img")));
    if (!c.edit) continue;

    // The second frame's top left pixel, a whole block of it, to index 9.
    const Bytes file = read_file(dir.at(c.gap == 0 ? "png/WALK-001.png" : "png/WALK.png"));
    IndexedPng picture = read_indexed_png(PngBytes(file.begin(), file.end()));
    // A sheet's second column starts after the first cell and the gap.
    const std::uint32_t cell_x = c.gap == 0 ? 0 : kWidth * c.scale + c.gap * c.scale;
    for (std::uint32_t y = 0; y < c.scale; ++y) {
      for (std::uint32_t x = 0; x < c.scale; ++x) {
        const std::uint32_t at = y * picture.width + (c.gap == 0 ? x : cell_x + x);
        picture.indices[at] = 9;
      }
    }
    const auto save_indexed = [&](const IndexedPng& indexed, const std::string& name) {
      save(dir, name, indexed_picture(indexed.width, indexed.height, indexed.indices, indexed.palette));
    };
    // A scaled file per frame: frame 1 is WALK-001.png; a sheet is one file.
    save_indexed(picture, c.gap == 0 ? "png/WALK-001.png" : "png/WALK.png");
    run = dir.run(back);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "1 changed, 1 unchanged, 0 failed\n");
    // Converted again, the frame has the new index there and nowhere else.
    ASSERT_EQ(dir.run({"--batch", "--quiet", "--format=png", "--out-dir=again", "-p", "pal.col", "mod"}).status, 0);
    Bytes expected = frame(2);
    expected[0] = 9;
    EXPECT_EQ(indices_of(dir.at("again/WALK-001.png")), expected);
    EXPECT_EQ(read_file(dir.at("mod/one.img")), read_file(dir.at("data/one.img")));

    // One pixel of a block other than the rest is no picture the
    // conversion wrote.
    if (c.scale > 1) {
      picture.indices[c.gap == 0 ? 1 : cell_x + 1] = 10;
      save_indexed(picture, c.gap == 0 ? "png/WALK-001.png" : "png/WALK.png");
      run = dir.run(back);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("dorvask: data/WALK.IMG: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("--scale=" + std::to_string(c.scale)), std::string::npos) << run.err;
    }
  }
}

// Two entries of one colour: a picture saved as RGB cannot say which the
// pixel had, so the original's index stands and the file is unchanged.
TEST(BatchWriteBack, EntriesOfOneColourKeepTheOriginalsIndex) {
  TempDir dir;
  Bytes palette = test_palette();
  std::copy(palette.begin() + 3 * 10, palette.begin() + 3 * 11, palette.begin() + 3 * 200);  // 200 is 10's colour
  dir.write("pal.col", palette);
  dir.make_dir("data");
  Bytes indices(kWidth * kHeight, 10);
  indices[3] = 200;
  Bytes file = img_header(kWidth, kHeight, 0, kWidth * kHeight);
  file.insert(file.end(), indices.begin(), indices.end());
  dir.write("data/a.img", file);
  ASSERT_EQ(dir.run(convert_tree("data", "png")).status, 0);
  PngPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.colour_type = 2;
  for (const std::uint8_t index : indices) {
    for (int c = 0; c < 3; ++c) picture.samples.push_back(palette[3 * index + c]);
  }
  save(dir, "png/a.png", picture);
  const RunResult run = dir.run(repack({}, "mod"));
  EXPECT_EQ(run.err, "0 changed, 1 unchanged, 0 failed\n");
  EXPECT_EQ(read_file(dir.at("mod/a.img")), file);
}

TEST(BatchWriteBack, OutputFolderInTheOriginalsIsRefused) {
  struct Case {
    std::string name;
    Args args;
    std::string err;
  };
  const std::string usage =
      "usage: dorvask --batch --like=DATA --out-dir=MOD [options] [-p palette] pictures...\n" + std::string(kUsageHint);
  const std::vector<Case> cases = {
      {"MOD is DATA", {"--out-dir=data"},
       "dorvask: data lies in data, the folder of the originals; only --in-place writes into it, and only into the "
       "folder itself.\n0"},
      {"MOD is DATA by another name", {"--out-dir=./data/sub/.."},
       "dorvask: ./data/sub/.. lies in data, the folder of the originals; only --in-place writes into it, and only "
       "into the folder itself.\n0"},
      {"MOD inside DATA, even in place", {"--out-dir=data/mod", "--in-place"},
       "dorvask: data/mod lies in data, the folder of the originals; only --in-place writes into it, and only into "
       "the folder itself.\n0"},
      {"no output folder", {}, "dorvask: --batch --like: writes under --out-dir=MOD, or into DATA itself with "
                               "--in-place\n" + usage},
      {"--frames", {"--out-dir=mod", "--frames=2"},
       "dorvask: --frames: does not combine with --batch --like, which takes each file's frames from its block\n" +
           usage},
      {"--changed-only alone", {"--changed-only"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("data");
    dir.make_dir("data/sub");
    dir.make_dir("png");
    dir.write("data/a.img", img(1, 1, 0, {1}));
    dir.write("png/a.ppm", ppm(1, 1, {2}));
    Args args = {"--batch", "--like=data"};
    if (c.name == "--changed-only alone") args = {"--batch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-p", "pal.col", "png"});
    const RunResult run = dir.run(args);
    EXPECT_EQ(run.status, 1);
    std::string err = c.err;
    if (err.ends_with("0")) err.pop_back();
    if (c.name == "--changed-only alone") {
      err = "dorvask: --changed-only: goes with --like=DATA, the folder of IMG files the pictures go back into\n"
            "usage: dorvask --batch [options] [-p palette] file-or-folder...\n" + std::string(kUsageHint);
    }
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(read_file(dir.at("data/a.img")), img(1, 1, 0, {1}));
    EXPECT_EQ(dir.names().size(), 6u) << "nothing written";
  }
}

// The palette is taken as every form but the seven-argument one takes it:
// an editor's palette file reads as the game's, and a missing one is named.
TEST(BatchWriteBack, TakesAnEditorsPaletteAndNamesAMissingOne) {
  TempDir dir;
  const Bytes palette = test_palette();
  dir.write("pal.col", palette);
  std::string gpl = "GIMP Palette\nName: test\n#\n";
  for (int i = 0; i < 256; ++i) {
    gpl += std::to_string(palette[3 * i]) + " " + std::to_string(palette[3 * i + 1]) + " " +
           std::to_string(palette[3 * i + 2]) + " Index\n";
  }
  dir.write("pal.gpl", Bytes(gpl.begin(), gpl.end()));
  dir.make_dir("data");
  dir.make_dir("png");
  dir.write("data/a.img", img(1, 1, 0, {1}));
  dir.write("png/a.ppm", ppm(1, 1, {2}));
  const auto repack_with = [&](const std::string& palette_file, const std::string& out) {
    return dir.run({"--batch", "--like=data", "--out-dir=" + out, "-p", palette_file, "png"});
  };
  const RunResult game = repack_with("pal.col", "mod-col");
  ASSERT_EQ(game.status, 0) << game.err;
  const RunResult editor = repack_with("pal.gpl", "mod-gpl");
  EXPECT_EQ(editor.status, 0);
  EXPECT_EQ(editor.err, game.err);
  EXPECT_EQ(read_file(dir.at("mod-gpl/a.img")), read_file(dir.at("mod-col/a.img")));
  EXPECT_NE(read_file(dir.at("mod-gpl/a.img")), read_file(dir.at("data/a.img")));
  const RunResult missing = repack_with("none.col", "mod-none");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "dorvask: none.col: can't read the palette: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.at("mod-none")));
}

// In place, each changed file is replaced whole: an interrupt at any moment
// leaves every file the old one or the new one, and no temporary file; an
// unchanged file is not touched at all.
TEST(BatchWriteBack, InPlaceInterruptedLeavesEachFileOldOrNew) {
  DORVASK_POSIX_ONLY("SIGINT, and a file's inode and nanosecond change time");
#ifndef _WIN32
  constexpr int kFiles = 60;
  constexpr int kSide = 200;
  std::mt19937 random(29);
  int interrupted = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    dir.write("pal.col", test_palette());
    dir.make_dir("data");
    std::vector<Bytes> old_files;
    for (int i = 0; i < kFiles; ++i) {
      Bytes indices(kSide * kSide);
      for (std::size_t p = 0; p < indices.size(); ++p) indices[p] = static_cast<std::uint8_t>((p / 7 + i) % 5);
      old_files.push_back(img(kSide, kSide, 0, indices));
      dir.write("data/f" + std::to_string(i) + ".img", old_files.back());
    }
    ASSERT_EQ(dir.run({"--batch", "--quiet", "--format=ppm", "--out-dir=pics", "-p", "pal.col", "data"}).status, 0);
    // Every other file changed: its picture all index 3.
    for (int i = 0; i < kFiles; i += 2) {
      dir.write("pics/f" + std::to_string(i) + ".ppm", ppm(kSide, kSide, Bytes(kSide * kSide, 3)));
    }
    const Bytes changed = img(kSide, kSide, 0, Bytes(kSide * kSide, 3));
    struct stat unchanged_before {};
    ASSERT_EQ(::stat(dir.at("data/f1.img").c_str(), &unchanged_before), 0);
    // Odd rounds stop it at a random moment, even ones while a file is
    // being replaced (its temporary file is there).
    const auto delay = std::chrono::microseconds(random() % 40000);
    const auto start = std::chrono::steady_clock::now();
    const auto replacing = [&] {
      for (const std::string& name : dir.names()) {
        if (name.find("data/.") != std::string::npos && name.find(".dorvask-") != std::string::npos) return true;
      }
      return false;
    };
    const RunResult run = dir.run_until(
        {"--batch", "--like=data", "--in-place", "--jobs=2", "--quiet", "-p", "pal.col", "pics"},
        [&] { return round % 2 == 0 ? replacing() : std::chrono::steady_clock::now() - start >= delay; }, SIGINT);
    EXPECT_TRUE(run.status == 0 || run.status == 128 + SIGINT) << run.status << run.err;
    interrupted += run.status == 128 + SIGINT ? 1 : 0;
    for (int i = 0; i < kFiles; ++i) {
      const Bytes now = read_file(dir.at("data/f" + std::to_string(i) + ".img"));
      EXPECT_TRUE(now == old_files[static_cast<std::size_t>(i)] || (i % 2 == 0 && now == changed)) << i;
    }
    for (const std::string& name : dir.names()) EXPECT_EQ(name.find(".dorvask-"), std::string::npos) << name;
    struct stat unchanged_after {};
    ASSERT_EQ(::stat(dir.at("data/f1.img").c_str(), &unchanged_after), 0);
    EXPECT_EQ(unchanged_after.st_ino, unchanged_before.st_ino);
    EXPECT_EQ(unchanged_after.st_mtim.tv_nsec, unchanged_before.st_mtim.tv_nsec);
    EXPECT_EQ(unchanged_after.st_mtim.tv_sec, unchanged_before.st_mtim.tv_sec);
  }
  EXPECT_GE(interrupted, 1) << "no round was interrupted";
#endif
}

}  // namespace
}  // namespace dorvask::test
