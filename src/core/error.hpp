// Errors travel from the layer that finds them to the driver as a code with
// its values; the driver turns them into text through the one message table
// (core/messages.hpp).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>

namespace dorvask {

enum class ErrorCode : std::uint8_t {
  none,
  // Input
  input_open,       // path
  // A batch or inspection reads regular files only: a device or FIFO may
  // never end, or wait for ever.
  input_not_regular,  // what it is instead
  palette_status,   // system error only
  palette_size,     // path
  palette_open,     // path
  palette_short,    // path
  palette_six_bit,  // path, entry, value
  header_read,      // system error or end of input
  header_zero_side,
  data_size_too_large,  // size
  out_of_memory,
  // Decoding
  image_too_large,   // width, height, frames
  unsupported_code,  // code
  too_many_pixels,   // pixels, limit
  // Output
  name_too_short,  // name, files
  too_many_names,  // files, name
  output_open,     // name
  output_write,    // name
  output_is_input,    // output, input
  output_is_palette,  // output, palette
  terminal_output,
  output_extension,   // the form INPUT OUTPUT: OUTPUT names no format
  stream_one_frame,   // frames
  png_zero_side,  // width, height
  output_too_large,  // width, height
  // Warnings
  size_warning,  // width, height, size
  // The same, for a block that a decoder unpacks, which is rarely width x
  // height bytes; a batch counts these rather than naming every file.
  size_warning_compressed,  // width, height, size
  // Batch
  batch_failures,   // failed, total
  batch_collision,  // first input, second input, output
  batch_overwrites_input,  // input, the input its output would replace
  batch_stopped,           // converted, total
  batch_progress,  // done, total, files a second
  folder_read,     // path
  no_img_files,            // folder
  no_img_files_recursive,  // folder
  batch_size_warnings,     // files
  batch_size_warning_one,
  // Inspection
  info_line,       // path, width, height, code, family, data size, bytes after the header
  info_line_warn,  // the same, for a header that draws the size warning
  // The verdict that ends an --info line.
  info_ok,
  info_short_block,        // bytes present, data size
  info_zero_side,
  info_unsupported_code,
  info_frames,     // frames, basis (text), lead bytes (text2)
  // Write-back: reading the pictures
  picture_read,            // system error, path
  picture_format,          // path
  picture_png,             // path, libpng's reason
  picture_netpbm_header,   // path
  picture_maxval,          // path, maxval
  picture_depth,           // path, depth
  picture_short,           // path
  picture_trailing,        // path
  picture_size_range,      // path, width, height
  picture_size_mismatch,   // path, width, height, first path (text2), its width, its height
  picture_bad_index,       // path, x, y, index, palette entries
  colour_not_in_palette,   // path, x, y, r, g, b
  transparent_pixel,       // path, x, y
  encode_no_frames,        // pattern, first name (text2)
  encode_output_not_img,   // path
  encode_output_picture,   // path
  encode_pattern_gap,      // pattern, the missing name (text2), a later name (text3)
  like_header_read,        // system error or end of input, original
  like_zero_side,          // original
  like_size_mismatch,      // path, width, height, original (text2), its width, its height
  like_frame_mismatch,     // original, its frames, pictures
  // Write-back: encoding
  encode_one_frame,       // code, frames
  encode_frame_limit,     // code, most frames, frames
  encode_needs_header,    // code
  encode_offset_limit,    // code
  encode_stream_limit,    // code
  encode_stride_overlap,  // code, width, x, y
  encode_record_limit,    // code, width, height
  encode_header_size,     // code, size
  encode_block_size,      // code, size
  encode_auto_none,
  encode_mismatch,  // code
  // The game's decoder, which knows no bounds, would read past the block or
  // write past the frames: a fault of the encoder, like a mismatch.
  encode_reads_past_block,     // code
  encode_writes_past_frames,   // code
  encode_frame_count,  // code, frames found, frames written
  // Write-back: --verbose
  encode_written,       // path, code, size
  encode_convert_back,  // command line
  encode_nearest_moved,  // path, pixels
  // The form INPUT OUTPUT: --verbose
  files_frames,   // frames, how they were counted
  files_written,
  // Command line
  option_unknown,         // option
  option_needs_value,     // option
  option_takes_no_value,  // option
  option_bad_value,       // option, reason
  option_conflict,        // option, reason
  option_after_arguments,  // the word
};

// The values a message may carry; which of them a code uses, and in which
// order, is the message table's business.
struct Error {
  ErrorCode code = ErrorCode::none;
  int system_error = 0;  // errno for a system-error line, or kEndOfInput
  std::string text;      // a path or name, or an option
  std::string text2;
  std::string text3;
  std::int64_t n[6] = {};

  explicit operator bool() const { return code != ErrorCode::none; }
};

// In place of errno: a read met the end of the input.
inline constexpr int kEndOfInput = -1;

inline Error make_error(ErrorCode code, std::string text = {}, std::initializer_list<std::int64_t> numbers = {}) {
  Error error;
  error.code = code;
  error.text = std::move(text);
  std::size_t i = 0;
  for (const std::int64_t number : numbers) error.n[i++] = number;
  return error;
}

// The same with the errno of a system-error line.
inline Error system_error(ErrorCode code, int system_error, std::string text = {}) {
  Error error = make_error(code, std::move(text));
  error.system_error = system_error;
  return error;
}

// A value, or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T take() { return std::move(std::get<0>(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace dorvask
