#include "output/gallery.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string_view>

#include "core/bytes.hpp"
#include "core/json_text.hpp"
#include "core/paths.hpp"
#include "output/files/temp_file.hpp"
#include "output/png/png_bytes.hpp"
#include "platform/files.hpp"

namespace dorvask {

namespace {

// The side of a thumbnail's square, in CSS pixels: five or more across a
// laptop's window, and room for a 320 x 200 picture at two fifths.
constexpr std::uint32_t kThumbSide = 128;

// Pixel art stays sharp: no smoothing when the browser scales, and a
// checkerboard behind transparent pixels so that index 0 made transparent
// is seen as such. Nothing in it needs a script, and a page of ten
// thousand thumbnails lays out once, each box its size from the start.
constexpr const char* kStyle =
    "body{font:13px/1.4 sans-serif;margin:1em 2em;color:#222;background:#fafafa}\n"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin:1.5em 0 .5em;border-bottom:1px solid #ccc}\n"
    "nav a{margin-right:1em}\n"
    ".grid{display:flex;flex-wrap:wrap;gap:12px;list-style:none;margin:0;padding:0}\n"
    ".grid li{width:136px;overflow-wrap:anywhere}\n"
    ".box{display:flex;align-items:center;justify-content:center;width:136px;height:136px;"
    "background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}\n"
    "img{image-rendering:crisp-edges;image-rendering:pixelated}\n"
    ".name{display:block;font-weight:bold}.facts{display:block;color:#555}.warn{color:#a40}\n"
    ".failed li{margin:.3em 0}.failed pre{margin:0 0 0 2em;white-space:pre-wrap;color:#a00}\n";

// The thumbnail's size: a picture that fits the square is enlarged by the
// largest whole factor that keeps it inside, a larger one reduced by the
// smallest whole divisor that brings it inside, so that every source pixel
// becomes the same number of screen pixels.
PictureSize thumb_size(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t side = std::max({width, height, std::uint32_t{1}});
  if (side <= kThumbSide) {
    const std::uint32_t factor = kThumbSide / side;
    return {width * factor, height * factor};
  }
  const std::uint32_t divisor = (side + kThumbSide - 1) / kThumbSide;
  return {std::max<std::uint32_t>(1, width / divisor), std::max<std::uint32_t>(1, height / divisor)};
}

void add_entry(std::string& page, const GalleryEntry& entry) {
  const bool own_size = entry.picture_width != 0 && entry.picture_height != 0;
  const PictureSize shown =
      own_size ? thumb_size(entry.picture_width, entry.picture_height) : thumb_size(entry.width, entry.height);
  const std::string url = percent_encoded(entry.picture);
  const std::string name = html_text(base_name(entry.input));
  page += "<li><a class=\"box\" href=\"" + url + "\"><img src=\"" + url + "\" width=\"" + std::to_string(shown.width) +
          "\" height=\"" + std::to_string(shown.height) + "\" loading=\"lazy\" decoding=\"async\" alt=\"" + name +
          "\" /></a><span class=\"name\" title=\"" + html_text(entry.input) + "\">" + name +
          "</span><span class=\"facts\">" + std::to_string(entry.width) + " x " + std::to_string(entry.height) +
          ", code " + html_text(entry.code) + " (" + html_text(entry.family) + "), " + std::to_string(entry.frames) +
          (entry.frames == 1 ? " frame" : " frames");
  if (entry.files > 1) page += " in " + std::to_string(entry.files) + " files";
  if (entry.size_warning) page += ", <span class=\"warn\">size warning</span>";
  page += "</span></li>\n";
}

}  // namespace

std::string percent_encoded(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string html_text(const std::string& text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  const std::string valid = valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size(); ++at) {
    const auto byte = static_cast<unsigned char>(valid[at]);
    // C1 controls, U+0080 to U+009F, are 0xC2 then 0x80 to 0x9F.
    if (byte == 0xC2 && at + 1 < valid.size() && static_cast<unsigned char>(valid[at + 1]) < 0xA0) {
      out += kReplacement;
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += kReplacement;
    } else if (byte == '&') {
      out += "&amp;";
    } else if (byte == '<') {
      out += "&lt;";
    } else if (byte == '>') {
      out += "&gt;";
    } else if (byte == '"') {
      out += "&quot;";
    } else if (byte == '\'') {
      out += "&#39;";
    } else {
      out += valid[at];
    }
  }
  return out;
}

std::string gallery_page(const std::vector<GalleryEntry>& entries) {
  std::map<std::string, std::vector<const GalleryEntry*>> folders;
  std::vector<const GalleryEntry*> failed;
  for (const GalleryEntry& entry : entries) {
    if (entry.picture.empty()) {
      failed.push_back(&entry);
    } else {
      folders[folder_part(entry.picture)].push_back(&entry);
    }
  }
  const std::size_t converted = entries.size() - failed.size();

  std::string page;
  page.reserve(1024 + entries.size() * 512);
  page +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\" />\n<meta name=\"viewport\" content=\"width=device-width\" />\n"
      "<title>Gallery</title>\n<style>\n";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n<h1>Gallery</h1>\n<p>" + std::to_string(converted) +
          (converted == 1 ? " file" : " files") + " converted in " + std::to_string(folders.size()) +
          (folders.size() == 1 ? " folder" : " folders") + ", " + std::to_string(failed.size()) + " failed.</p>\n";
  // Folders by number: their names may hold any bytes, an id may not.
  if (folders.size() > 1 || !failed.empty()) {
    page += "<nav>";
    if (!failed.empty()) page += "<a href=\"#failed\">failed</a>";
    std::size_t number = 0;
    for (const auto& [folder, list] : folders) {
      page += "<a href=\"#f" + std::to_string(++number) + "\">" + html_text(folder.empty() ? "./" : folder) + "</a>";
    }
    page += "</nav>\n";
  }
  if (!failed.empty()) {
    page += "<section id=\"failed\">\n<h2>Failed</h2>\n<ul class=\"failed\">\n";
    for (const GalleryEntry* entry : failed) {
      page += "<li><span class=\"name\">" + html_text(entry->input) + "</span><pre>" + html_text(entry->error) +
              "</pre></li>\n";
    }
    page += "</ul>\n</section>\n";
  }
  std::size_t number = 0;
  for (const auto& [folder, list] : folders) {
    page += "<section id=\"f" + std::to_string(++number) + "\">\n<h2>" + html_text(folder.empty() ? "./" : folder) +
            "</h2>\n<ul class=\"grid\">\n";
    for (const GalleryEntry* entry : list) add_entry(page, *entry);
    page += "</ul>\n</section>\n";
  }
  page += "</body>\n</html>\n";
  return page;
}

Error write_gallery(const std::string& path, const std::vector<GalleryEntry>& entries) {
  const std::string page = gallery_page(entries);
  Result<TempFile> file = TempFile::create(path, true);
  if (!file.ok()) return file.error();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  if (Error error = file.value().write(std::span<const std::uint8_t>(bytes, page.size()))) return error;
  return file.value().commit();
}

std::optional<PictureSize> png_size(const std::string& path) {
  // The signature, the IHDR chunk's length and type, then its width and
  // height.
  constexpr std::size_t kIhdrAt = png::kSignature.size();
  constexpr std::size_t kFieldsAt = kIhdrAt + png::kChunkHead;
  std::uint8_t head[kFieldsAt + 8] = {};
  const int fd = platform::open_for_reading(path);
  if (fd < 0) return std::nullopt;
  int error = 0;
  const std::size_t read = platform::read_fully(fd, head, sizeof head, error);
  platform::close_file(fd);
  if (read != sizeof head) return std::nullopt;
  if (!std::equal(png::kSignature.begin(), png::kSignature.end(), head)) return std::nullopt;
  if (load_be32(head + kIhdrAt) != png::kIhdrSize) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(head + kIhdrAt + png::kChunkTypeAt), 4) != png::kIhdr) {
    return std::nullopt;
  }
  return PictureSize{load_be32(head + kFieldsAt + png::kIhdrWidthAt), load_be32(head + kFieldsAt + png::kIhdrHeightAt)};
}

}  // namespace dorvask
