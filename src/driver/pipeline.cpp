#include "driver/pipeline.hpp"

#include "decode/dispatch.hpp"
#include "input/img_header.hpp"
#include "output/frame.hpp"

namespace dorvask {

Result<DecodedImage> read_image(ImageInput& input, const ReadRequest& request, const WarningSink& warn) {
  ImageDesc image = request.given;
  if (request.read_header) {
    Result<HeaderBytes> header = input.read_header();
    if (!header.ok()) return header.error();
    image = parse_img_header(header.value(), request.given.frames);
    if (Error error = check_img_header(image)) return error;
    if (std::optional<Error> warning = size_warning(image)) {
      const DispatchEntry* entry = find_dispatch(image);
      if (entry != nullptr && entry->handling == Handling::decode) warning->code = ErrorCode::size_warning_compressed;
      warn(*warning);
    }
  }
  if (request.max_pixels && image.total_pixels() > *request.max_pixels) {
    return make_error(
        ErrorCode::too_many_pixels, {},
        {static_cast<std::int64_t>(image.total_pixels()), static_cast<std::int64_t>(*request.max_pixels)});
  }
  Result<DataBlock> block = input.read_block(image.data_size);
  if (!block.ok()) return block.error();
  DecodedImage decoded{image, block.take(), {}};
  Result<Indices> indices = decode_image(decoded.image, decoded.block);
  if (!indices.ok()) return indices.error();
  decoded.indices = indices.take();
  return decoded;
}

Error write_frames(const ImageDesc& image, const Indices& indices, FrameWriter& writer, FrameFiles& files) {
  if (Error error = writer.check(image.width, image.height)) return error;
  for (std::int32_t k = 0; k < image.frames; ++k) {
    Result<ByteSink*> sink = files.open(k);
    if (!sink.ok()) return sink.error();
    Error written = writer.write(frame_at(image, indices, k), *sink.value());
    if (Error error = files.close(k, std::move(written))) return error;
  }
  return files.finish();
}

}  // namespace dorvask

namespace dorvask {

Error convert_image(ImageInput& input, const ReadRequest& request, const OutputFormat& format,
                    const Rendering& rendering, FrameFiles& files, const WarningSink& warn, ImageDesc* read) {
  Result<DecodedImage> decoded = read_image(input, request, warn);
  if (!decoded.ok()) return decoded.error();
  const DecodedImage& image = decoded.value();
  if (read != nullptr) *read = image.image;
  if (Error error = files.check(image.image.frames)) return error;
  const std::unique_ptr<FrameWriter> writer =
      format.make(rendering, static_cast<std::size_t>(image.image.frame_pixels()));
  return write_frames(image.image, image.indices, *writer, files);
}

}  // namespace dorvask
