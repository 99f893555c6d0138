// Any bytes as a file's path on the gallery page: the URL is made of
// letters, digits, "-._~/" and %XX alone and decodes back to the bytes
// exactly; the text is UTF-8 with no markup character left bare, and reads
// back as the bytes with U+FFFD for each byte outside well-formed UTF-8 and
// for each control character; and a page naming the path has just the
// markup of a page naming a plain one, so that no name can open or close
// an element or an attribute.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_text.hpp"
#include "fuzz_support.hpp"
#include "output/gallery.hpp"

using namespace dorvask;
using namespace dorvask::fuzz;

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(const std::string& url) {
  std::string out;
  for (std::size_t at = 0; at < url.size(); ++at) {
    const char c = url[at];
    if (c != '%') {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_' || c == '~' || c == '/';
      check(plain, "URL character neither plain nor escaped");
      out += c;
      continue;
    }
    check(at + 2 < url.size(), "escape cut off");
    const int high = hex_digit(url[at + 1]);
    const int low = hex_digit(url[at + 2]);
    check(high >= 0 && low >= 0, "escape not two hexadecimal digits");
    out += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return out;
}

// The text with its five references read back; any other '&' fails.
std::string unescaped(const std::string& text) {
  static const std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    check(c != '<' && c != '>' && c != '"' && c != '\'', "markup character left bare");
    if (c != '&') {
      out += c;
      continue;
    }
    bool known = false;
    for (const auto& [reference, character] : kReferences) {
      if (std::string_view(text).substr(at, reference.size()) == reference) {
        out += character;
        at += reference.size() - 1;
        known = true;
        break;
      }
    }
    check(known, "'&' that starts no reference");
  }
  return out;
}

// What the text must read back as: valid UTF-8, controls (C0, DEL, C1) as
// U+FFFD.
std::string expected_text(std::string_view bytes) {
  const std::string valid = valid_utf8(bytes);
  std::string out;
  for (std::size_t at = 0; at < valid.size(); ++at) {
    const auto c = static_cast<unsigned char>(valid[at]);
    if (c < 0x20 || c == 0x7F) {
      out += kReplacement;
    } else if (c == 0xC2 && at + 1 < valid.size() && static_cast<unsigned char>(valid[at + 1]) < 0xA0) {
      out += kReplacement;
      ++at;
    } else {
      out += valid[at];
    }
  }
  return out;
}

std::string page_for(const std::string& name) {
  GalleryEntry converted;
  converted.input = "in/" + name + ".img";
  converted.picture = name + "/" + name + ".png";
  converted.files = 1;
  converted.width = 3;
  converted.height = 2;
  converted.code = "0x0";
  converted.family = "stored";
  converted.frames = 1;
  GalleryEntry failed;
  failed.input = name;
  failed.error = name;
  return gallery_page({converted, failed});
}

std::size_t markup(const std::string& page) {
  return static_cast<std::size_t>(std::count(page.begin(), page.end(), '<'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check(percent_decoded(percent_encoded(bytes)) == bytes, "URL does not decode back");
  const std::string text = html_text(bytes);
  check(is_utf8(text), "text not UTF-8");
  check(unescaped(text) == expected_text(bytes), "text does not read back");
  if (!bytes.empty()) check(markup(page_for(bytes)) == markup(page_for("x")), "a name changed the page's markup");
  return 0;
}
