// The gallery page of a batch: the executable run on trees of fixtures, the
// page checked by an XML parser for well-formedness and, where Chromium is
// installed, loaded by a real browser from the file system to see that
// every thumbnail it links to loads, at the size the picture has.
#include "output/gallery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/cli_support.hpp"
#include "support/posix_stand_ins.hpp"
#include "support/png_support.hpp"

namespace dorvask::test {
namespace {

Bytes img(std::uint16_t width, std::uint16_t height, std::uint16_t code, const Bytes& block) {
  return join({img_header(width, height, code, static_cast<std::uint16_t>(block.size())), block});
}

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

bool have(const char* program) { return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0; }

// --batch --gallery --format=png --out-dir=OUT, more options, the palette
// pal.col, then the operands.
Args gallery(const std::string& out, const Args& options, const Args& operands) {
  Args args = {"--batch", "--gallery", "--format=png", "--out-dir=" + out};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-p", "pal.col"});
  args.insert(args.end(), operands.begin(), operands.end());
  return args;
}

// A name for every kind of byte a URL or HTML must escape: space, the
// characters that end a URL's path or start a reference, quotes, a
// control character, and a byte that is not UTF-8.
const std::string kOddStem = std::string("odd &<>'\"#%?\x01") + "\xFF" + "x";
const std::string kOddUrl = "odd%20%26%3C%3E%27%22%23%25%3F%01%FFx.png";
const std::string kOddText = "odd &amp;&lt;&gt;&#39;&quot;#%?\xEF\xBF\xBD\xEF\xBF\xBDx.img";

// Pictures of several sizes, enlarged and reduced; one that draws the size
// warning; one that fails; folders below folders.
void make_tree(TempDir& dir) {
  dir.write("pal.col", test_palette());
  for (const char* folder : {"art", "art/ui", "art/ui/icons", "art/walk"}) dir.make_dir(folder);
  dir.write("art/tiny.img", img(1, 1, 0, {7}));                          // 128 x 128
  dir.write("art/wide.img", img(40, 20, 0, sequence(800)));               // x3: 120 x 60
  dir.write("art/walk/big.img", img(320, 200, 0, sequence(64000)));       // /3: 106 x 66
  dir.write("art/ui/B.IMG", img(3, 2, 2, {0x82, 9, 0x01, 4, 5}));        // the size warning
  dir.write("art/ui/icons/" + kOddStem + ".img", img(2, 2, 0, {1, 2, 3, 4}));
  dir.write("art/ui/bad.img", img(2, 2, 0x1234, {1, 2, 3, 4}));
}

// B.IMG's size is a note that only --verbose shows, as a compressed block's is.
const std::string kTreeErr = about("art/ui/bad.img", "Unsupported compression format 0x1234.\n") +
                             "1 file: the block shows no clear frame count; it is converted as one frame (--info says "
                             "why)\n"
                             "1 of 6 files failed.\n";

std::string entry_line(const std::string& url, int width, int height, const std::string& name,
                       const std::string& input, const std::string& facts) {
  return "<li><a class=\"box\" href=\"" + url + "\"><img src=\"" + url + "\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" loading=\"lazy\" decoding=\"async\" alt=\"" + name +
         "\" /></a><span class=\"name\" title=\"" + input + "\">" + name + "</span><span class=\"facts\">" + facts +
         "</span></li>\n";
}

TEST(Gallery, PageOfATree) {
  DORVASK_POSIX_ONLY("a file name holding < > \" ? and a byte that is not UTF-8, which Windows does not allow");
  TempDir dir;
  make_tree(dir);
  const RunResult result = dir.run(gallery("out", {"--recursive"}, {"art"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kTreeErr);
  // The outputs as a batch writes them, the page beside them, nothing else:
  // no temporary file is left.
  std::set<std::string> expected = {"out",          "out/index.html", "out/tiny.png",         "out/wide.png",
                                    "out/ui",       "out/ui/B.png",   "out/ui/icons",         "out/walk",
                                    "out/walk/big.png", "out/ui/icons/" + kOddStem + ".png"};
  std::set<std::string> names;
  for (const std::string& name : dir.names()) {
    if (name.rfind("out", 0) == 0) names.insert(name);
  }
  EXPECT_EQ(names, expected);

  const std::string page = text_of(read_file(dir.at("out/index.html")));
  // Folders in byte order, the top one first; in each, the files in order.
  const std::string sections[] = {
      "<section id=\"failed\">\n<h2>Failed</h2>\n<ul class=\"failed\">\n<li><span class=\"name\">art/ui/bad.img"
      "</span><pre>Unsupported compression format 0x1234.</pre></li>\n</ul>\n</section>\n",
      "<section id=\"f1\">\n<h2>./</h2>\n<ul class=\"grid\">\n" +
          entry_line("tiny.png", 128, 128, "tiny.img", "art/tiny.img", "1 x 1, code 0x0 (stored), 1 frame") +
          entry_line("wide.png", 120, 60, "wide.img", "art/wide.img", "40 x 20, code 0x0 (stored), 1 frame") +
          "</ul>\n</section>\n",
      "<section id=\"f2\">\n<h2>ui/</h2>\n<ul class=\"grid\">\n" +
          entry_line("ui/B.png", 126, 84, "B.IMG", "art/ui/B.IMG",
                     "3 x 2, code 0x2 (byte run-length), 1 frame, <span class=\"warn\">size warning</span>") +
          "</ul>\n</section>\n",
      "<section id=\"f3\">\n<h2>ui/icons/</h2>\n<ul class=\"grid\">\n" +
          entry_line("ui/icons/" + kOddUrl, 128, 128, kOddText, "art/ui/icons/" + kOddText,
                     "2 x 2, code 0x0 (stored), 1 frame") +
          "</ul>\n</section>\n",
      "<section id=\"f4\">\n<h2>walk/</h2>\n<ul class=\"grid\">\n" +
          entry_line("walk/big.png", 106, 66, "big.img", "art/walk/big.img", "320 x 200, code 0x0 (stored), 1 frame") +
          "</ul>\n</section>\n</body>\n</html>\n",
  };
  std::size_t at = page.find("<p>5 files converted in 4 folders, 1 failed.</p>\n");
  EXPECT_NE(at, std::string::npos);
  for (const std::string& section : sections) {
    const std::size_t found = page.find(section, at);
    EXPECT_NE(found, std::string::npos) << section;
    if (found != std::string::npos) at = found + section.size();
  }
  EXPECT_EQ(at, page.size());
  // Nothing is fetched from elsewhere, and the page runs no script.
  for (const char* absent : {"http:", "https:", "//", "<script", "<link", "@import", "url("}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
  EXPECT_NE(page.find("image-rendering:pixelated"), std::string::npos);
}

TEST(Gallery, WellFormedForAnXmlParser) {
  if (!have("xmllint")) GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed";
  TempDir dir;
  make_tree(dir);
  // A name with a line break and C1 control bytes, and a folder that
  // cannot be listed, among the failures.
  dir.write(std::string("art/line\nbreak\xC2\x85.img"), img(1, 1, 0, {1}));
  dir.write("art/cut.img", Bytes(5, 1));
  ASSERT_EQ(dir.run(gallery("out", {"--recursive", "--quiet"}, {"art", "missing"})).status, 1);
  const ShellResult parsed = run_shell("xmllint --noout --nonet '" + dir.at("out/index.html") + "' 2>&1");
  EXPECT_EQ(parsed.status, 0) << parsed.output;
  EXPECT_EQ(parsed.output, "");
}

TEST(Gallery, SameTreeSameBytesWhateverTheJobs) {
  DORVASK_POSIX_ONLY("a file name holding < > \" ? and a byte that is not UTF-8, which Windows does not allow");
  TempDir dir;
  make_tree(dir);
  ASSERT_EQ(dir.run(gallery("one", {"--recursive", "--jobs=1"}, {"art"})).status, 1);
  ASSERT_EQ(dir.run(gallery("four", {"--recursive", "--jobs=4"}, {"art"})).status, 1);
  const Bytes page = read_file(dir.at("one/index.html"));
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(read_file(dir.at("four/index.html")), page);
  // Again over the outputs and the page: the page is replaced by the same.
  ASSERT_EQ(dir.run(gallery("one", {"--recursive", "--jobs=3"}, {"art"})).status, 1);
  EXPECT_EQ(read_file(dir.at("one/index.html")), page);
}

TEST(Gallery, FramesOfAnImage) {
  // One PNG file per frame: the page shows the first and counts them; the
  // first frame's picture is what the thumbnail links to.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("walk.img", img(2, 1, 0, {1, 2, 3, 4, 5, 6}));
  const RunResult result = dir.run(gallery("out", {"--frames=3"}, {"walk.img"}));
  EXPECT_EQ(result.status, 0);
  // A stored block of several whole frames draws no warning.
  EXPECT_EQ(result.err, "");
  const std::string page = text_of(read_file(dir.at("out/index.html")));
  EXPECT_NE(page.find(entry_line("walk-000.png", 128, 64, "walk.img", "walk.img",
                                 "2 x 1, code 0x0 (stored), 3 frames in 3 files, <span class=\"warn\">size "
                                 "warning</span>")),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<p>1 file converted in 1 folder, 0 failed.</p>"), std::string::npos);
  // A sheet is a PNG picture a browser opens, shown at its own size.
  const RunResult sheet = dir.run({"--batch", "--gallery", "--sheet", "--out-dir=sheet", "--frames=3", "-p",
                                   "pal.col", "walk.img"});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  const Bytes sheet_file = read_file(dir.at("sheet/walk.png"));
  const IndexedPng cells = read_indexed_png(PngBytes(sheet_file.begin(), sheet_file.end()));
  EXPECT_EQ(cells.width, 4u);
  EXPECT_EQ(cells.indices, (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_NE(text_of(read_file(dir.at("sheet/index.html")))
                .find(entry_line("walk.png", 128, 64, "walk.img", "walk.img",
                                 "2 x 1, code 0x0 (stored), 3 frames, <span class=\"warn\">size warning</span>")),
            std::string::npos);
}

TEST(Gallery, RefusedCombinations) {
  const std::string batch_usage = "usage: dorvask --batch [options] [-p palette] file-or-folder...\n" + kUsageHint;
  const std::string info_usage = "usage: dorvask --info [--json] [options] file-or-folder...\n" + kUsageHint;
  const Bytes one = img(1, 1, 0, {1});
  const std::string png_only = "dorvask: --gallery: shows pictures a browser opens; add --format=png or --format=apng\n";
  const std::vector<Case> cases = {
      {"with a conversion", {"--gallery", "-p", "pal.col", "0", "0", "0", "1", "1", "o", "in"}, one, 1,
       "dorvask: --gallery: goes with --batch\n" + kUsage, {}},
      {"with --info", {"--info", "--gallery", "in"}, one, 1,
       "dorvask: --gallery: goes with --batch\n" + info_usage, {}},
      {"without --out-dir", {"--batch", "--gallery", "--format=png", "-p", "pal.col", "in"}, one, 1,
       "dorvask: --gallery: goes with --out-dir, at whose top it writes index.html\n" + batch_usage, {}},
      {"with PPM, the default", {"--batch", "--gallery", "--out-dir=out", "-p", "pal.col", "in"}, one, 1,
       png_only + batch_usage, {}},
      {"with --format=ppm", {"--batch", "--gallery", "--format=ppm", "--out-dir=out", "-p", "pal.col", "in"}, one, 1,
       png_only + batch_usage, {}},
      {"with a value", {"--batch", "--gallery=yes", "--format=png", "--out-dir=out", "-p", "pal.col", "in"}, one, 1,
       "dorvask: --gallery: takes no value\n" + batch_usage, {}},
  };
  run_cases(cases);
}

TEST(Gallery, OverAnInput) {
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("index.html", img(1, 1, 0, {1}));
  const RunResult result = dir.run(gallery(".", {}, {"index.html"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dorvask: --gallery would write over the input index.html.\n");
  EXPECT_EQ(dir.outputs(), Files{});
}

TEST(Gallery, PageThatCannotBeWritten) {
  // A folder stands under the page's name: the outputs are written, the
  // page is not, and no temporary file is left.
  TempDir dir;
  dir.write("pal.col", test_palette());
  dir.write("a.img", img(1, 1, 0, {1}));
  dir.make_dir("out");
  dir.make_dir("out/index.html");
  const RunResult result = dir.run(gallery("out", {}, {"a.img"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dorvask: Is a directory\nCan't open out/index.html for output.\n");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.img", "pal.col", "out", "out/a.png", "out/index.html"}));
}

TEST(GalleryText, EscapedForUrlsAndHtml) {
  const std::string ffd = "\xEF\xBF\xBD";
  EXPECT_EQ(percent_encoded("a/b c/Z-9._~"), "a/b%20c/Z-9._~");
  EXPECT_EQ(percent_encoded(std::string("%#?:\0\xFF\x80", 7)), "%25%23%3F%3A%00%FF%80");
  EXPECT_EQ(html_text("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  EXPECT_EQ(html_text("\xC3\xA9\xE2\x82\xAC"), "\xC3\xA9\xE2\x82\xAC");  // UTF-8 stays
  EXPECT_EQ(html_text("\xFF\xC3"), ffd + ffd);                          // not UTF-8
  EXPECT_EQ(html_text("\n\t\x01\x7F"), ffd + ffd + ffd + ffd);          // controls
  EXPECT_EQ(html_text("\xC2\x80\xC2\x9F\xC2\xA0"), ffd + ffd + "\xC2\xA0");  // C1 controls; U+00A0 stays
}

// ---- In a browser ------------------------------------------------------------

// The test's own copy of the page, beside it so that its relative links
// lead where the page's do, with a script that, once the page has loaded,
// writes for each image its src, its natural size (0x0 for one that did not
// load) and how it is scaled into an element the DOM dump shows. The page
// itself runs no script.
std::string with_report(std::string page) {
  const std::string script =
      "<script>addEventListener('load',function(){var r=[];for(var i of document.images){"
      "r.push(i.getAttribute('src')+' '+(i.complete?i.naturalWidth+'x'+i.naturalHeight:'pending')+' '+"
      "getComputedStyle(i).imageRendering);}"
      "var p=document.createElement('pre');p.id='report';p.textContent=r.join('\\n');"
      "document.body.appendChild(p);});</script>\n";
  page.insert(page.rfind("</body>"), script);
  return page;
}

// The report's lines from the dump.
std::vector<std::string> report_lines(const std::string& dom) {
  const std::string open = "<pre id=\"report\">";
  const std::size_t from = dom.find(open);
  if (from == std::string::npos) return {};
  const std::size_t to = dom.find("</pre>", from);
  std::vector<std::string> lines;
  std::string text = dom.substr(from + open.size(), to - from - open.size());
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(GalleryInBrowser, EveryThumbnailLoadsFromTheFileSystem) {
  if (!have("chromium")) GTEST_SKIP() << "chromium is not installed; the page is not tried in a browser";
  TempDir dir;
  make_tree(dir);
  ASSERT_EQ(dir.run(gallery("out", {"--recursive", "--quiet"}, {"art"})).status, 1);
  dir.write("out/check.html", [&] {
    const std::string page = with_report(text_of(read_file(dir.at("out/index.html"))));
    return Bytes(page.begin(), page.end());
  }());
  // A browser may leave lazy images far below the window unloaded when the
  // load event comes, which the report waits for. Headless Chromium 156
  // loads them all anyway (even 50,000 pixels down), but the test does not
  // rely on it: the window is taller than the whole page of five
  // thumbnails, so each is in view and must load.
  TempDir profile;
  // Root runs Chromium without its sandbox, which it refuses to start as
  // root; any other user needs the sandbox, which a machine without user
  // namespaces (or the setuid helper) cannot give: then the test skips,
  // saying so, and CI, as root, runs it.
  const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
  const std::string chromium =
      "timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking "
      "--disable-component-update --disable-sync --window-size=1280,4000 --user-data-dir='" +
      profile.path() + "'" + sandbox;
  if (::geteuid() != 0) {
    const ShellResult probe = run_shell("(" + chromium + " --dump-dom about:blank) 2>&1");
    if (probe.status != 0) {
      const std::string why = probe.output.substr(0, probe.output.find('\n'));
      GTEST_SKIP() << "Chromium does not start with its sandbox as a user without root here (" << why
                   << "); CI runs this test as root, without the sandbox";
    }
  }
  const ShellResult dump =
      run_shell("(" + chromium + " --dump-dom 'file://" + dir.at("out/check.html") + "') 2>/dev/null");
  ASSERT_EQ(dump.status, 0) << dump.output;
  const std::vector<std::string> expected = {
      "tiny.png 1x1 pixelated",       "wide.png 40x20 pixelated",
      "ui/B.png 3x2 pixelated",       "ui/icons/" + kOddUrl + " 2x2 pixelated",
      "walk/big.png 320x200 pixelated",
  };
  EXPECT_EQ(report_lines(dump.output), expected) << dump.output;
}

}  // namespace
}  // namespace dorvask::test
