// The image's input: a file, or standard input for "-", read through its
// header and data block.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/image.hpp"

namespace dorvask {

class ImageInput {
 public:
  // "-" is standard input, which stays open.
  static Result<ImageInput> open(const std::string& path);
  // A file of a batch or an inspection, by its path alone ("-" too is a
  // file). Only a regular file is opened: a device, FIFO or socket might
  // never end or never deliver, and is refused with input_not_regular.
  static Result<ImageInput> open_file(const std::string& path);
  // An input that is already open; `owned` closes it with this value.
  ImageInput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ImageInput(ImageInput&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.owned_ = false; }
  ImageInput& operator=(ImageInput&&) = delete;
  ~ImageInput();

  // Moves `offset` bytes on from where a fresh input starts. Where the
  // input cannot seek (a pipe), the bytes are read and dropped; an input
  // that ends first just leaves nothing more to read.
  void skip(std::uint64_t offset);

  // The 12 header bytes; a partial header counts as unread.
  Result<HeaderBytes> read_header();

  // The data block, `size` bytes of which the input delivers what it has;
  // memory grows with what arrives, not with what the size says.
  Result<DataBlock> read_block(std::uint32_t size);

  // Everything the input holds from where it stands, as a block of exactly
  // that size. Error data_size_too_large past kMaxAddressable bytes.
  Result<DataBlock> read_rest();

  // How many bytes the input holds from where it stands: a regular file's
  // size says, anything else is read to its end.
  std::uint64_t count_rest();

 private:
  int fd_;
  bool owned_;
};

}  // namespace dorvask
