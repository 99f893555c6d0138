#include "driver/pipeline.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "container/img_file.hpp"
#include "core/limits.hpp"
#include "decode/dispatch.hpp"
#include "output/frame.hpp"

namespace dorvask {

namespace {

// The header's warnings as the request words them.
void warn_header(const ImageDesc& image, const ReadRequest& request, const WarningSink& warn) {
  const std::optional<Error> warning = size_warning(image);
  if (!warning) return;
  const Codec* codec = find_dispatch(image);
  const bool compressed = codec != nullptr && decoder_for(codec->layout) != nullptr;
  const auto size = static_cast<std::int64_t>(image.data_size);
  if (request.legacy_warnings) {
    warn(*warning);
  } else if (compressed) {
    warn(message::size_note(size, image.width, image.height));
  } else if (!request.count_frames && codec != nullptr &&
             (image.data_size == 0 || image.data_size % image.frame_pixels() != 0)) {
    // A stored block of several whole frames is what a stored animation
    // is; one of frames and a part is told by the count, when it is made.
    warn(message::stored_partial_frame(size, image.width, image.height));
  }
}

Error check_pixels(const ImageDesc& image, const ReadRequest& request) {
  if (request.max_pixels && image.total_pixels() > *request.max_pixels) {
    return message::too_many_pixels(static_cast<std::int64_t>(image.total_pixels()),
                                    static_cast<std::int64_t>(*request.max_pixels));
  }
  return {};
}

// The pixels against the limit before the block is read. A count from the
// block is known only once the block is read: before it one frame must
// pass, and after it all of them.
Error check_limits(ImageDesc image, const ReadRequest& request) {
  if (request.count_frames) image.frames = 1;
  return check_pixels(image, request);
}

// What is known of a header before its block is read: its warnings, and
// the limits.
Error check_header(const ImageDesc& image, const ReadRequest& request, const WarningSink& warn) {
  warn_header(image, request, warn);
  return check_limits(image, request);
}

// The header and the block, or the raw block the command line describes,
// which has no header to warn about.
Result<ImgFile> read_file(ImageInput& input, const ReadRequest& request, const WarningSink& warn) {
  ImgReading how;
  how.frames = request.given.frames;
  how.count_frames = request.count_frames;
  if (request.read_header) {
    how.check_header = [&](const ImageDesc& image) { return check_header(image, request, warn); };
    return read_img(input, how);
  }
  how.check_header = [&](const ImageDesc& image) { return check_limits(image, request); };
  return read_raw_block(input, request.given, request.rest_of_input, how);
}

// The checks of the block once it is read, then the decode.
Result<DecodedImage> decode_file(ImgFile file, const ReadRequest& request, const WarningSink& warn) {
  const ImageDesc& image = file.image;
  if (request.refuse_empty_block && file.block.held().empty() && image.frame_pixels() != 0) {
    return message::block_empty();
  }
  if (request.count_frames) {
    const FrameCount& counted = file.counted;
    if (counted.frames > kMaxCountedFrames && !request.only_frame) {
      return message::too_many_counted_frames(counted.frames, kMaxCountedFrames);
    }
    if (unclear(counted.basis)) warn(message::frame_count_unclear(frame_count_basis_name(counted.basis)));
    if (Error error = check_pixels(image, request)) return error;
  }
  DecodedImage decoded{image, file.counted, std::move(file.block), {}};
  Result<Indices> indices = decode_image(decoded.image, decoded.block);
  if (!indices.ok()) return indices.error();
  decoded.indices = indices.take();
  if (request.only_frame) {
    if (*request.only_frame >= decoded.image.frames) {
      return message::frame_past_last(*request.only_frame, decoded.image.frames - 1);
    }
    const Frame frame = frame_at(decoded.image, decoded.indices, *request.only_frame);
    decoded.indices.held = frame.held;
    decoded.indices.count = decoded.image.frame_pixels();
    decoded.image.frames = 1;
  }
  return decoded;
}

}  // namespace

Result<DecodedImage> read_image(ImageInput& input, const ReadRequest& request, const WarningSink& warn) {
  Result<ImgFile> file = read_file(input, request, warn);
  if (!file.ok()) return file.error();
  return decode_file(file.take(), request, warn);
}

Result<DecodedImage> decode_read(ImgFile file, const ReadRequest& request, const WarningSink& warn) {
  if (!request.count_frames) file.image.frames = request.given.frames;
  if (Error error = check_header(file.image, request, warn)) return error;
  return decode_file(std::move(file), request, warn);
}

Error write_frames(const ImageDesc& image, const Indices& indices, FrameWriter& writer, FrameFiles& files,
                   PictureSize* first) {
  if (Error error = writer.check_image(image.width, image.height, image.frames)) return error;
  for (std::int32_t k = 0; k < image.frames; ++k) {
    Result<ByteSink*> sink = files.open(k);
    if (!sink.ok()) return sink.error();
    Error written = writer.write(frame_at(image, indices, k), *sink.value());
    if (Error error = files.close(k, std::move(written))) return error;
    if (k == 0 && first != nullptr) *first = writer.written_size();
  }
  return files.finish();
}

Error write_one_file(const ImageDesc& image, const Indices& indices, FrameWriter& writer, FrameFiles& files,
                     PictureSize* first) {
  if (Error error = writer.check_image(image.width, image.height, image.frames)) return error;
  std::vector<Frame> frames;
  try {
    frames.reserve(static_cast<std::size_t>(image.frames));
  } catch (const std::bad_alloc&) {
    return message::out_of_memory();
  }
  for (std::int32_t k = 0; k < image.frames; ++k) frames.push_back(frame_at(image, indices, k));
  Result<ByteSink*> sink = files.open(0);
  if (!sink.ok()) return sink.error();
  Error written = writer.write_all(frames, *sink.value());
  if (Error error = files.close(0, std::move(written))) return error;
  if (first != nullptr) *first = writer.written_size();
  return files.finish();
}

}  // namespace dorvask

namespace dorvask {

Error convert_image(ImageInput& input, const ReadRequest& request, const OutputFormat& format,
                    const Rendering& rendering, FrameFiles& files, const WarningSink& warn, ImageDesc* read) {
  Result<DecodedImage> decoded = read_image(input, request, warn);
  if (!decoded.ok()) return decoded.error();
  const DecodedImage& image = decoded.value();
  // Filled before writing, so the caller has the description even when writing then fails.
  if (read != nullptr) *read = image.image;
  return write_image(image, format, rendering, files);
}

Error write_image(const DecodedImage& image, const OutputFormat& format, const Rendering& rendering, FrameFiles& files,
                  PictureSize* first) {
  if (Error error = files.check(format.one_file ? 1 : image.image.frames)) return error;
  const std::uint64_t scaled_pixels = image.image.frame_pixels() * rendering.scale * rendering.scale;
  std::unique_ptr<FrameWriter> writer =
      format.make(rendering, static_cast<std::size_t>(std::min(scaled_pixels, kMaxOutputPixels)));
  // Animations and sheets scale each frame as they take it.
  if (!format.one_file) writer = scaled_writer(std::move(writer), rendering.scale);
  if (format.one_file) return write_one_file(image.image, image.indices, *writer, files, first);
  return write_frames(image.image, image.indices, *writer, files, first);
}

}  // namespace dorvask
