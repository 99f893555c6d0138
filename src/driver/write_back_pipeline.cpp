#include "driver/write_back_pipeline.hpp"

#include "container/img_file.hpp"
#include "core/limits.hpp"
#include "decode/dispatch.hpp"
#include "decode/frame_count.hpp"
#include "input/picture_mark.hpp"
#include "platform/system.hpp"

namespace dorvask {

namespace {

// The frames a reader of the file finds in `bytes` written in `code`.
std::int32_t frames_found(const ImageDesc& image, std::uint16_t code, const encode::Bytes& bytes) {
  ImageDesc written = image;
  written.compression = code;
  written.data_size = static_cast<std::uint32_t>(bytes.size());
  return frames_shown(written, BlockReader(bytes));
}

// The block decodes back to the indices it was made from, with every read
// and write of the game's decoder in bounds, or nothing is written: the
// encoders are exact by construction, and this makes sure. With
// `count_shown` the block's frame count was found right already.
Error check_round_trip(const ImageDesc& image, const EncodedBlock& block, std::span<const std::uint8_t> indices,
                       bool count_shown) {
  ImageDesc written = image;
  written.compression = block.code;
  switch (decodes_to(written, block.bytes, indices, platform::processor_count(), block.marks)) {
    case DecodeCheck::exact:
      // It must also show its own frame count: a block whose bytes fit
      // another form as well (which only pictures made for it give) would
      // be read back with another count.
      if (count_shown) return {};
      if (const std::int32_t found = frames_found(image, block.code, block.bytes); found != image.frames) {
        return message::encode_frame_count(block.code, found, image.frames);
      }
      return {};
    case DecodeCheck::reads_past_block:
      return message::encode_reads_past_block(block.code);
    case DecodeCheck::writes_past_frames:
      return message::encode_writes_past_frames(block.code);
    case DecodeCheck::differs:
      break;
  }
  return message::encode_mismatch(block.code);
}

}  // namespace

Result<Original> read_original(const std::string& path) {
  Result<ImageInput> input = ImageInput::open_file(path);
  if (!input.ok()) {
    // The run stops here: the batch's "skipped" would not be true.
    if (input.error().code == ErrorCode::input_not_regular) return message::like_not_file(path, input.error().text(0));
    return input.error();
  }
  // A picture's first bytes would be read as a header of nonsense sizes.
  if (const std::optional<PictureFormat> format = file_picture_mark(path)) {
    return message::like_picture(path, picture_format_name(*format));
  }
  Result<ImgFile> file = read_img(input.value(), ImgReading{});
  if (!file.ok()) {
    const Error& error = file.error();
    if (error.code == ErrorCode::header_read) return message::like_header_read(error.system_error, path);
    if (error.code == ErrorCode::header_zero_side) return message::like_zero_side(path);
    return error;
  }
  Original original{path, file.value().image};
  if (original.image.total_pixels() > static_cast<std::uint64_t>(kMaxAddressable)) {
    return message::like_too_large(path, original.image.width, original.image.height, original.image.frames);
  }
  return original;
}

Result<EncodedBlock> encode_checked(const ImageDesc& image, std::span<const std::uint8_t> indices, Container container,
                                    std::optional<std::uint16_t> code) {
  Result<EncodedBlock> block = [&]() -> Result<EncodedBlock> {
    if (!code) {
      return encode_smallest(
          image, indices, container,
          [&](std::uint16_t code, const encode::Bytes& bytes) {
            return frames_found(image, code, bytes) == image.frames;
          },
          platform::processor_count());
    }
    return encode_code(*code, image, indices, container, platform::processor_count());
  }();
  if (!block.ok()) return block.error();
  // The automatic choice takes only a block that shows its frame count.
  if (Error error = check_round_trip(image, block.value(), indices, !code)) return error;
  return block;
}

Error write_encoded(const std::string& path, const ImageDesc& image, const EncodedBlock& block,
                    const std::array<std::uint8_t, 4>& lead_bytes, bool raw, bool make_folders) {
  ImageDesc header = image;
  header.lead_bytes = lead_bytes;
  header.compression = block.code;
  return write_img_file(path, header, block.bytes, raw, make_folders);
}

}  // namespace dorvask
