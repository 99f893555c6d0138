#include "core/messages.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace dorvask {

namespace {

// Every message the program prints, by code. Scripts match these texts, so
// the ones the converter has always printed keep their words, their order
// and their system-error line exactly.
//
// The palette loader's system-error line carries "fennalux" rather than the
// program's name: it always has, and the scripts that tell a missing
// palette from a missing image by that prefix rely on it. Its other
// messages have no prefix at all, as they always had.
constexpr MessageEntry kMessages[] = {
    {ErrorCode::input_open, SystemLine::dorvask, "Can't open %s for input.\n", MessageArgs::s},
    // Shown after the file's name, which the batch and inspection lines lead with.
    {ErrorCode::input_not_regular, SystemLine::none, "not a regular file but %s; skipped\n", MessageArgs::s},
    {ErrorCode::palette_status, SystemLine::fennalux, "", MessageArgs::none},
    {ErrorCode::palette_size, SystemLine::none, "Palette file %s is not 768 or 776 bytes.\n", MessageArgs::s},
    {ErrorCode::palette_open, SystemLine::none, "Can't open palette file %s.\n", MessageArgs::s},
    {ErrorCode::palette_short, SystemLine::none, "Palette file %s is not 768 bytes.\n", MessageArgs::s},
    {ErrorCode::palette_six_bit, SystemLine::none,
     "Palette file %s holds %d at entry %d, above 63 for a 6-bit palette.\n", MessageArgs::s_d_d},
    {ErrorCode::header_read, SystemLine::dorvask, "Unable to read the image header.\n", MessageArgs::none},
    {ErrorCode::header_zero_side, SystemLine::none, "IMG cannot have image height or image width of 0.\n",
     MessageArgs::none},
    {ErrorCode::data_size_too_large, SystemLine::none, "Data size %u is too large.\n", MessageArgs::u},
    {ErrorCode::out_of_memory, SystemLine::none, "Out of memory.\n", MessageArgs::none},
    {ErrorCode::image_too_large, SystemLine::none, "Image too large: %u x %u x %d.\n", MessageArgs::u_u_d},
    {ErrorCode::unsupported_code, SystemLine::none, "Unsupported compression format %#x.\n", MessageArgs::x},
    {ErrorCode::too_many_pixels, SystemLine::none, "Image of %lld pixels is more than --max-pixels allows (%lld).\n",
     MessageArgs::lld_lld},
    {ErrorCode::name_too_short, SystemLine::none, "Output name %s is too short to number %d frames.\n",
     MessageArgs::s_d},
    {ErrorCode::too_many_names, SystemLine::none, "Too many frames (%d) to number in output name %s.\n",
     MessageArgs::d_s},
    {ErrorCode::output_open, SystemLine::dorvask, "Can't open %s for output.\n", MessageArgs::s},
    {ErrorCode::output_write, SystemLine::dorvask, "Can't write %s.\n", MessageArgs::s},
    {ErrorCode::output_is_input, SystemLine::none, "dorvask: %s is the same file as the input %s; nothing written.\n",
     MessageArgs::s_s},
    {ErrorCode::output_is_palette, SystemLine::none,
     "dorvask: %s is the same file as the palette %s; nothing written.\n", MessageArgs::s_s},
    {ErrorCode::terminal_output, SystemLine::none,
     "dorvask: standard output is a terminal; redirect it to a file or a pipe.\n", MessageArgs::none},
    {ErrorCode::output_extension, SystemLine::none,
     "The output's extension is neither .ppm nor .png (in any case); --format=ppm or --format=png says which to "
     "write.\n",
     MessageArgs::none},
    {ErrorCode::stream_one_frame, SystemLine::none,
     "Standard output holds one PNG frame, not %d; an output file name numbers each frame's file.\n",
     MessageArgs::d},
    {ErrorCode::png_zero_side, SystemLine::none, "PNG cannot hold an image of %d x %d pixels.\n", MessageArgs::d_d},
    {ErrorCode::output_too_large, SystemLine::none,
     "An output picture of %lld x %lld pixels is too large (at most 65535 a side and 268435456 in all).\n",
     MessageArgs::lld_lld},
    {ErrorCode::size_warning, SystemLine::none,
     "IMG file size isn't a multiple of the image height and width.\n(%d, %d) != %d.\n", MessageArgs::d_d_d},
    {ErrorCode::size_warning_compressed, SystemLine::none,
     "IMG file size isn't a multiple of the image height and width.\n(%d, %d) != %d.\n", MessageArgs::d_d_d},
    {ErrorCode::batch_failures, SystemLine::none, "%d of %d files failed.\n", MessageArgs::d_d},
    {ErrorCode::batch_collision, SystemLine::none, "dorvask: %s and %s would both write %s.\n", MessageArgs::s_s_s},
    {ErrorCode::batch_overwrites_input, SystemLine::none, "dorvask: %s would write over the input %s.\n",
     MessageArgs::s_s},
    {ErrorCode::batch_stopped, SystemLine::none,
     "Stopped at the first file with no room to write: %d of %d files converted.\n", MessageArgs::d_d},
    // Not a message but the progress line, which its writer keeps at the
    // start of one terminal line.
    {ErrorCode::batch_progress, SystemLine::none, "%d of %d files, %d per second", MessageArgs::d_d_d},
    {ErrorCode::folder_read, SystemLine::dorvask, "Can't read folder %s.\n", MessageArgs::s},
    // A folder named that holds no IMG file; the hint only where it helps.
    {ErrorCode::no_img_files, SystemLine::none, "no IMG files under %s; --recursive descends into folders\n",
     MessageArgs::s},
    {ErrorCode::no_img_files_recursive, SystemLine::none, "no IMG files under %s\n", MessageArgs::s},
    // After a batch, in place of the size warning of each compressed file.
    {ErrorCode::batch_size_warnings, SystemLine::none,
     "%d files: the header's block size differs from width \u00d7 height, as compressed blocks do\n", MessageArgs::d},
    {ErrorCode::batch_size_warning_one, SystemLine::none,
     "1 file: the header's block size differs from width \u00d7 height, as compressed blocks do\n", MessageArgs::none},
    // --info's lines on standard output; the code always in hexadecimal
    // with its 0x, also for code 0.
    {ErrorCode::info_line, SystemLine::none,
     "%s: %u x %u, code 0x%x (%s), data size %u in the header, %lld in the file\n", MessageArgs::info_line},
    {ErrorCode::info_line_warn, SystemLine::none,
     "%s: %u x %u, code 0x%x (%s), data size %u in the header, %lld in the file, size warning\n",
     MessageArgs::info_line},
    // The verdict, after the facts and before the line's end.
    {ErrorCode::info_ok, SystemLine::none, "; OK\n", MessageArgs::none},
    {ErrorCode::info_short_block, SystemLine::none, "; the block ends early: %lld of %lld bytes\n",
     MessageArgs::lld_lld},
    {ErrorCode::info_zero_side, SystemLine::none, "; not an IMG header: width or height 0\n", MessageArgs::none},
    {ErrorCode::info_unsupported_code, SystemLine::none, "; not an IMG header: unsupported compression code\n",
     MessageArgs::none},
    // Appended to an --info line: the frames the block shows, how they were
    // found, and the header's lead bytes in file order.
    {ErrorCode::info_frames, SystemLine::none, "; frames %d (%s), lead bytes %s", MessageArgs::d_s_s},
    // Write-back. A picture that cannot be used names its file; a pixel
    // that cannot be mapped names its place and colour too.
    {ErrorCode::picture_read, SystemLine::dorvask, "Can't read picture %s.\n", MessageArgs::s},
    {ErrorCode::picture_format, SystemLine::none, "Picture %s is neither PNG nor binary PPM, PGM or PAM.\n",
     MessageArgs::s},
    {ErrorCode::picture_png, SystemLine::none, "Can't read PNG picture %s: %s.\n", MessageArgs::s_s},
    {ErrorCode::picture_netpbm_header, SystemLine::none, "Picture %s has a damaged netpbm header.\n", MessageArgs::s},
    {ErrorCode::picture_maxval, SystemLine::none, "Picture %s has maxval %d; only maxval 255 is read.\n",
     MessageArgs::s_d},
    {ErrorCode::picture_depth, SystemLine::none,
     "Picture %s has %d channels; a PAM picture has 1 to 4 (grey, grey and alpha, RGB, RGB and alpha).\n",
     MessageArgs::s_d},
    {ErrorCode::picture_short, SystemLine::none, "Picture %s ends before its last pixel.\n", MessageArgs::s},
    {ErrorCode::picture_trailing, SystemLine::none,
     "Picture %s goes on after its last pixel; give one picture per file.\n", MessageArgs::s},
    {ErrorCode::picture_size_range, SystemLine::none,
     "Picture %s is %d x %d; an IMG image is 1 to 65535 pixels wide and high.\n", MessageArgs::s_d_d},
    {ErrorCode::picture_size_mismatch, SystemLine::none,
     "Picture %s is %d x %d, but %s is %d x %d; every frame has the same size.\n", MessageArgs::s_d_d_s_d_d},
    {ErrorCode::picture_bad_index, SystemLine::none,
     "Picture %s: the pixel at x %d, y %d has index %d, past its palette of %d entries.\n", MessageArgs::s_d_d_d_d},
    {ErrorCode::colour_not_in_palette, SystemLine::none,
     "Picture %s: the colour at x %d, y %d (%d, %d, %d) is not in the palette; --nearest maps it to the nearest "
     "entry.\n",
     MessageArgs::s_d_d_d_d_d},
    {ErrorCode::transparent_pixel, SystemLine::none,
     "Picture %s: the pixel at x %d, y %d is transparent; --transparent=INDEX says which index it takes.\n",
     MessageArgs::s_d_d},
    {ErrorCode::encode_no_frames, SystemLine::none,
     "No picture for the pattern %s: %s does not exist (--start-number gives the first number).\n", MessageArgs::s_s},
    {ErrorCode::encode_output_not_img, SystemLine::none,
     "dorvask: %s exists and is not an IMG file; --force replaces it.\n", MessageArgs::s},
    {ErrorCode::encode_output_picture, SystemLine::none,
     "dorvask: %s exists and is a picture, not a data block; --force replaces it.\n", MessageArgs::s},
    {ErrorCode::encode_pattern_gap, SystemLine::none,
     "The pattern %s has no picture %s, but has %s; the frames are numbered without a gap.\n", MessageArgs::s_s_s},
    {ErrorCode::like_header_read, SystemLine::dorvask, "Unable to read the header of %s.\n", MessageArgs::s},
    {ErrorCode::like_zero_side, SystemLine::none, "%s has an image width or height of 0.\n", MessageArgs::s},
    {ErrorCode::like_size_mismatch, SystemLine::none, "Picture %s is %d x %d, but the frames of %s are %d x %d.\n",
     MessageArgs::s_d_d_s_d_d},
    {ErrorCode::like_frame_mismatch, SystemLine::none, "%s has a frame count of %d, but %d pictures are given.\n",
     MessageArgs::s_d_d},
    {ErrorCode::encode_one_frame, SystemLine::none, "Compression %#x cannot hold %d frames.\n", MessageArgs::x_d},
    {ErrorCode::encode_frame_limit, SystemLine::none, "Compression %#x holds at most %d frames, not %d.\n",
     MessageArgs::x_d_d},
    {ErrorCode::encode_needs_header, SystemLine::none,
     "Compression %#x is read only through an IMG header; without one, 0 and 0x800 store the same block.\n",
     MessageArgs::x},
    {ErrorCode::encode_offset_limit, SystemLine::none,
     "Compression %#x cannot hold this picture: an offset in its 16-bit table would pass 65535.\n", MessageArgs::x},
    {ErrorCode::encode_stream_limit, SystemLine::none,
     "Compression %#x cannot hold this picture: a row's run-length stream would reach 32768 bytes.\n", MessageArgs::x},
    {ErrorCode::encode_stride_overlap, SystemLine::none,
     "Compression %#x cannot hold this picture: rows of %d pixels run on into the next row, which differs at x "
     "%d, y %d.\n",
     MessageArgs::x_d_d_d},
    {ErrorCode::encode_record_limit, SystemLine::none,
     "Compression %#x cannot hold frames of %d x %d: its frame records are at most 32767 x 32767.\n",
     MessageArgs::x_d_d},
    {ErrorCode::encode_header_size, SystemLine::none,
     "Compression %#x gives a block of %lld bytes; the IMG header's 16-bit size holds at most 65535 (--raw "
     "writes the block without a header).\n",
     MessageArgs::x_lld},
    {ErrorCode::encode_block_size, SystemLine::none,
     "Compression %#x gives a block of %lld bytes, more than 2147483647.\n", MessageArgs::x_lld},
    {ErrorCode::encode_auto_none, SystemLine::none,
     "No compression holds this picture in a block of at most 65535 bytes; --raw writes the block without a "
     "header.\n",
     MessageArgs::none},
    {ErrorCode::encode_mismatch, SystemLine::none,
     "Compression %#x: the block does not decode to the picture, so nothing was written; please report this.\n",
     MessageArgs::x},
    // The round trip's bounds: the game's decoder would read or write there.
    {ErrorCode::encode_reads_past_block, SystemLine::none,
     "Compression %#x: the block makes the game's decoder read past its end, so nothing was written; please "
     "report this.\n",
     MessageArgs::x},
    {ErrorCode::encode_writes_past_frames, SystemLine::none,
     "Compression %#x: the block makes the game's decoder write past the frames, so nothing was written; please "
     "report this.\n",
     MessageArgs::x},
    {ErrorCode::encode_frame_count, SystemLine::none,
     "Compression %#x: the block would be read as %d frames, not %d, so nothing was written; --encode chooses "
     "another code.\n",
     MessageArgs::x_d_d},
    {ErrorCode::encode_written, SystemLine::none, "%s: compression %#x, data block of %d bytes.\n", MessageArgs::s_x_d},
    {ErrorCode::encode_convert_back, SystemLine::none, "Convert it back with: %s\n", MessageArgs::s},
    {ErrorCode::encode_nearest_moved, SystemLine::none, "%s: --nearest moved %d pixels.\n", MessageArgs::s_d},
    {ErrorCode::files_frames, SystemLine::none, "Frames: %d (%s).\n", MessageArgs::d_s},
    {ErrorCode::files_written, SystemLine::none, "Written.\n", MessageArgs::none},
    {ErrorCode::option_unknown, SystemLine::none, "dorvask: %s: unknown option\n", MessageArgs::s},
    {ErrorCode::option_needs_value, SystemLine::none, "dorvask: %s: needs a value\n", MessageArgs::s},
    {ErrorCode::option_takes_no_value, SystemLine::none, "dorvask: %s: takes no value\n", MessageArgs::s},
    {ErrorCode::option_bad_value, SystemLine::none, "dorvask: %s: %s\n", MessageArgs::s_s},
    {ErrorCode::option_conflict, SystemLine::none, "dorvask: %s: %s\n", MessageArgs::s_s},
    {ErrorCode::option_after_arguments, SystemLine::none, "dorvask: %s: options go before the arguments\n",
     MessageArgs::s},
};

const MessageEntry* find_message(ErrorCode code) {
  for (const MessageEntry& entry : kMessages) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_text(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

// The formats come from the table above, whose entries say what they take.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
std::string compose(const MessageEntry& entry, const Error& e) {
  const char* f = entry.format;
  const char* s = e.text.c_str();
  const char* s2 = e.text2.c_str();
  const char* s3 = e.text3.c_str();
  const auto d = [&](int i) { return static_cast<int>(e.n[i]); };
  switch (entry.args) {
    case MessageArgs::none:
      return f;
    case MessageArgs::s:
      return format_text(f, s);
    case MessageArgs::s_s:
      return format_text(f, s, s2);
    case MessageArgs::s_s_s:
      return format_text(f, s, s2, s3);
    case MessageArgs::u:
      return format_text(f, static_cast<unsigned>(e.n[0]));
    case MessageArgs::d:
      return format_text(f, d(0));
    case MessageArgs::x:
      return format_text(f, static_cast<unsigned>(e.n[0]));
    case MessageArgs::d_s:
      return format_text(f, d(0), s);
    case MessageArgs::d_s_s:
      return format_text(f, d(0), s, s2);
    case MessageArgs::s_d:
      return format_text(f, s, d(0));
    case MessageArgs::s_d_d:
      return format_text(f, s, d(0), d(1));
    case MessageArgs::d_d:
      return format_text(f, d(0), d(1));
    case MessageArgs::d_d_d:
      return format_text(f, d(0), d(1), d(2));
    case MessageArgs::u_u_d:
      return format_text(f, static_cast<unsigned>(e.n[0]), static_cast<unsigned>(e.n[1]), d(2));
    case MessageArgs::s_d_d_d_d:
      return format_text(f, s, d(0), d(1), d(2), d(3));
    case MessageArgs::s_d_d_d_d_d:
      return format_text(f, s, d(0), d(1), d(2), d(3), d(4));
    case MessageArgs::lld_lld:
      return format_text(f, static_cast<long long>(e.n[0]), static_cast<long long>(e.n[1]));
    case MessageArgs::info_line:
      return format_text(f, s, static_cast<unsigned>(e.n[0]), static_cast<unsigned>(e.n[1]),
                         static_cast<unsigned>(e.n[2]), s2, static_cast<unsigned>(e.n[3]),
                         static_cast<long long>(e.n[4]));
    case MessageArgs::x_d:
      return format_text(f, static_cast<unsigned>(e.n[0]), d(1));
    case MessageArgs::x_d_d:
      return format_text(f, static_cast<unsigned>(e.n[0]), d(1), d(2));
    case MessageArgs::x_d_d_d:
      return format_text(f, static_cast<unsigned>(e.n[0]), d(1), d(2), d(3));
    case MessageArgs::x_lld:
      return format_text(f, static_cast<unsigned>(e.n[0]), static_cast<long long>(e.n[1]));
    case MessageArgs::s_x_d:
      return format_text(f, s, static_cast<unsigned>(e.n[0]), d(1));
    case MessageArgs::s_d_d_s_d_d:
      return format_text(f, s, d(0), d(1), s2, d(2), d(3));
  }
  return {};
}
#pragma GCC diagnostic pop

std::string system_reason(int error) { return error == kEndOfInput ? "Unexpected end of file" : std::strerror(error); }

std::string system_line(const char* prefix, int error) {
  std::string line = prefix;
  line += ": ";
  line += system_reason(error);
  line += '\n';
  return line;
}

}  // namespace

std::span<const MessageEntry> message_table() { return kMessages; }

std::string message_text(const Error& error) {
  const MessageEntry* entry = find_message(error.code);
  if (entry == nullptr) return {};
  std::string text;
  switch (entry->system_line) {
    case SystemLine::none:
      break;
    case SystemLine::dorvask:
      text = system_line("dorvask", error.system_error);
      break;
    case SystemLine::fennalux:
      text = system_line("fennalux", error.system_error);
      break;
  }
  return text + compose(*entry, error);
}

std::string message_line(const std::string& path, const Error& error) {
  const MessageEntry* entry = find_message(error.code);
  if (entry == nullptr) return {};
  std::string reason = compose(*entry, error);
  constexpr std::string_view kOwnPrefix = "dorvask: ";
  if (reason.starts_with(kOwnPrefix)) reason.erase(0, kOwnPrefix.size());
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  for (char& c : reason) {
    if (c == '\n') c = ' ';
  }
  if (entry->system_line != SystemLine::none) {
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    reason += (reason.empty() ? "" : ": ") + system_reason(error.system_error);
  }
  return std::string(kOwnPrefix) + path + ": " + reason + "\n";
}

}  // namespace dorvask
