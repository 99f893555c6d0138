// The Python module's native part, dorvask._dorvask: the input, decode and
// encode layers and the write-back's checks, behind the small API that
// dorvask/__init__.py presents. Python objects are touched only while the
// interpreter lock is held; reading, decoding, matching and encoding run
// without it, so that threads decode side by side.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/img_file.hpp"
#include "core/byte_buffer.hpp"
#include "core/codecs.hpp"
#include "core/limits.hpp"
#include "core/messages.hpp"
#include "decode/block_reader.hpp"
#include "decode/dispatch.hpp"
#include "decode/frame_count.hpp"
#include "driver/common.hpp"
#include "driver/info.hpp"
#include "driver/write_back_pipeline.hpp"
#include "encode/colour_match.hpp"
#include "encode/encode.hpp"
#include "input/image_input.hpp"
#include "input/palette.hpp"
#include "input/palette_formats.hpp"

namespace py = pybind11;

namespace dorvask {
namespace {

// ---- Errors ------------------------------------------------------------------

// dorvask.Error, made once at import.
PyObject* g_error_type = nullptr;

// The message's id as the message list names it ("unsupported_code").
const char* message_id(ErrorCode code) {
  switch (code) {
#define DORVASK_MESSAGE(id, kind, system_line, text, arguments) \
  case ErrorCode::id:                                           \
    return #id;
#include "core/message_list.hpp"
#undef DORVASK_MESSAGE
    case ErrorCode::none:
      break;
  }
  return "none";
}

// The text the command line prints about a file, without its "dorvask: PATH: "
// and newline: one line, the system's reason after a colon.
std::string reason_of(const Error& error) {
  std::string line = message_line("", error);
  constexpr std::string_view kLead = "dorvask: : ";
  if (line.starts_with(kLead)) line.erase(0, kLead.size());
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// A file that cannot be opened or read is an OSError with its errno; every
// other error is a dorvask.Error (a ValueError) with the message's id.
bool is_file_error(const Error& error) {
  if (error.system_error > 0) return true;
  switch (error.code) {
    case ErrorCode::palette_open:
    case ErrorCode::input_not_regular:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void raise(const Error& error, const std::string& file = {}) {
  const std::string text = reason_of(error);
  if (is_file_error(error)) {
    const std::string& name = file.empty() ? error.about() : file;
    py::object args = error.system_error > 0 ? py::make_tuple(error.system_error, text, name) : py::make_tuple(text);
    PyErr_SetObject(PyExc_OSError, args.ptr());
    throw py::error_already_set();
  }
  py::object instance = py::reinterpret_steal<py::object>(PyObject_CallOneArg(g_error_type, py::str(text).ptr()));
  if (!instance) throw py::error_already_set();
  instance.attr("id") = message_id(error.code);
  PyErr_SetObject(g_error_type, instance.ptr());
  throw py::error_already_set();
}

template <typename T>
T value_or_raise(Result<T> result, const std::string& file = {}) {
  if (!result.ok()) raise(result.error(), file);
  return result.take();
}

// A buffer's bytes, which must lie one after another in memory.
std::span<const std::uint8_t> bytes_of(const py::buffer_info& info) {
  py::ssize_t step = info.itemsize;
  for (py::ssize_t axis = info.ndim - 1; axis >= 0; --axis) {
    const auto a = static_cast<std::size_t>(axis);
    if (info.shape[a] > 1 && info.strides[a] != step) throw py::value_error("the bytes are not contiguous in memory");
    step *= info.shape[a];
  }
  return {static_cast<const std::uint8_t*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)};
}

// ---- Palettes ----------------------------------------------------------------

PaletteBits palette_bits_of(const py::object& bits) {
  if (py::isinstance<py::str>(bits) && bits.cast<std::string>() == "auto") return PaletteBits::detect;
  if (py::isinstance<py::int_>(bits)) {
    const int value = bits.cast<int>();
    if (value == 8) return PaletteBits::eight;
    if (value == 6) return PaletteBits::six;
  }
  throw py::value_error("palette_bits is 8, 6 or 'auto'");
}

// None, a path (of the game's palette file or an editor's), or the bytes
// of a game's palette file (768, or 776 whose first 8 are skipped); the
// palette as shown.
std::optional<Palette> palette_of(const py::object& source, const py::object& bits_object) {
  if (source.is_none()) return std::nullopt;
  const PaletteBits bits = palette_bits_of(bits_object);
  if (py::isinstance<py::str>(source)) {
    // An editor's palette file, by its content, as -p takes it; else the
    // game's own layout.
    const std::string path = source.cast<std::string>();
    return value_or_raise(load_any_palette(path, bits), path);
  }
  const py::buffer buffer = py::reinterpret_borrow<py::buffer>(source);
  const py::buffer_info info = buffer.request();
  const std::size_t size = bytes_of(info).size();
  if (size != kPaletteBytes && size != kPaletteBytes + kPalettePrefixBytes) {
    throw py::value_error("a palette is 768 bytes, or 776 whose first 8 are skipped; these are " +
                          std::to_string(size));
  }
  Palette stored{};
  std::memcpy(stored.data(), static_cast<const std::uint8_t*>(info.ptr) + (size - kPaletteBytes), stored.size());
  return value_or_raise(scale_palette(stored, bits, "(given)"));
}

py::bytes palette_bytes(const Palette& palette) {
  return py::bytes(reinterpret_cast<const char*>(palette.data()), palette.size());
}

// ---- Reading and decoding ----------------------------------------------------

// An image's block and, once a frame is asked for, its indices: shared by
// the image and every frame view taken of it. The block is a file's, read
// or mapped, or the caller's bytes, borrowed without a copy; it is freed
// (and a borrowed buffer given back) only when the interpreter lock is held,
// as every Python object that keeps this value is freed with it.
struct Decoded {
  ImageDesc image;
  DataBlock file_block;
  std::optional<py::buffer_info> borrowed;
  std::span<const std::uint8_t> held;  // the block's bytes that its source holds

  std::mutex mutex;
  bool done = false;
  ByteBuffer owned;  // decoded, or a short stored block padded with index 0
  std::span<const std::uint8_t> indices;

  BlockReader block() const { return BlockReader(held, image.data_size); }

  // Every frame's indices, decoded the first time as the converter decodes
  // them; the caller has let the interpreter lock go.
  Error decode() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (done) return {};
    const auto count = static_cast<std::size_t>(image.total_pixels());
    const Decoder decoder = decoder_for(find_dispatch(image)->layout);
    if (decoder == nullptr && held.size() >= count) {
      indices = held.first(count);  // a stored block is its own indices
    } else {
      try {
        owned.resize(count);
      } catch (const std::bad_alloc&) {
        return message::out_of_memory();
      } catch (const std::length_error&) {
        return message::out_of_memory();
      }
      if (decoder == nullptr) {
        std::copy(held.begin(), held.end(), owned.begin());
        std::fill(owned.begin() + static_cast<std::ptrdiff_t>(held.size()), owned.end(), 0);
      } else {
        const PrefaultAhead source(held, PrefaultAhead::Access::read);
        const PrefaultAhead target(owned, PrefaultAhead::Access::write);
        run_decoder(image, block(), owned);
      }
      indices = owned;
    }
    done = true;
    return {};
  }
};

// One frame's indices, height rows of width bytes, read-only through the
// buffer protocol: numpy.frombuffer and memoryview take them without a copy.
struct FrameView {
  std::shared_ptr<Decoded> decoded;
  std::int32_t index = 0;

  const std::uint8_t* data() const {
    return decoded->indices.data() + static_cast<std::size_t>(decoded->image.frame_pixels()) * index;
  }
};

// What dorvask.open and open_raw return.
struct ImageObject {
  std::shared_ptr<Decoded> decoded;
  std::string name;  // the path, or "(bytes)"
  std::optional<FrameCountBasis> basis;
  std::optional<Palette> palette;
  std::vector<std::string> warnings;

  FrameView frame(std::int64_t k) {
    const std::int32_t frames = decoded->image.frames;
    if (k < 0) k += frames;
    if (k < 0 || k >= frames) throw py::index_error("frame " + std::to_string(k) + " of " + std::to_string(frames));
    Error error;
    {
      const py::gil_scoped_release unlocked;
      error = decoded->decode();
    }
    if (error) raise(error, name);
    return FrameView{decoded, static_cast<std::int32_t>(k)};
  }
};

// frames: "auto" (the block's own count) or a number of frames.
std::optional<std::int32_t> frames_of(const py::object& frames) {
  if (py::isinstance<py::str>(frames) && frames.cast<std::string>() == "auto") return std::nullopt;
  if (py::isinstance<py::int_>(frames) && !py::isinstance<py::bool_>(frames)) {
    const auto count = frames.cast<std::int64_t>();
    if (count >= 1 && count <= INT32_MAX) return static_cast<std::int32_t>(count);
  }
  throw py::value_error("frames is 'auto' or a number from 1 to 2147483647");
}

// The common end of every open: the frame count, the code's decoder, the
// size of the whole, and the warnings the command line would print.
Error finish_open(ImageObject& object, std::optional<std::int32_t> frames, bool from_header) {
  Decoded& d = *object.decoded;
  ImageDesc& image = d.image;
  // What the one-file form warns about (driver/pipeline.cpp): a stored
  // block of frames and a part, and a frame count the block leaves unclear;
  // a compressed block's size is only a note there, and no warning here.
  if (d.held.empty() && image.frame_pixels() != 0) return message::block_empty();
  if (frames) {
    image.frames = *frames;
    const Codec* codec = find_dispatch(image);
    if (from_header && size_warning(image) && codec != nullptr && decoder_for(codec->layout) == nullptr &&
        (image.data_size == 0 || image.data_size % image.frame_pixels() != 0)) {
      object.warnings.push_back(reason_of(
          message::stored_partial_frame(static_cast<std::int64_t>(image.data_size), image.width, image.height)));
    }
  } else {
    image.frames = 1;
    const FrameCount counted = count_frames(image, d.block());
    image.frames = counted.frames;
    object.basis = counted.basis;
    if (unclear(counted.basis)) {
      object.warnings.push_back(reason_of(message::frame_count_unclear(frame_count_basis_name(counted.basis))));
    }
  }
  if (image.total_pixels() > static_cast<std::uint64_t>(kMaxAddressable)) {
    return message::image_too_large(image.width, image.height, image.frames);
  }
  if (find_dispatch(image) == nullptr) return message::unsupported_code(image.compression);
  return {};
}

// An IMG file's facts from its header, before its block is read.
Error read_header_facts(const HeaderBytes& header, ImageDesc& image) {
  image = parse_img_header(header, 1);
  return check_img_header(image);
}

// What every open does first: reads the frames argument, names the image
// and loads the palette given.
struct Opening {
  std::optional<std::int32_t> frames;
  ImageObject object;
};

Opening start_open(std::string name, const py::object& frames_object, const py::object& palette,
                   const py::object& bits) {
  Opening opening{frames_of(frames_object), {}};
  opening.object.name = std::move(name);
  opening.object.palette = palette_of(palette, bits);
  opening.object.decoded = std::make_shared<Decoded>();
  return opening;
}

ImageObject open_path(const std::string& path, const py::object& frames_object, const py::object& palette,
                      const py::object& bits) {
  Opening opening = start_open(path, frames_object, palette, bits);
  ImageObject& object = opening.object;
  Error error;
  {
    const py::gil_scoped_release unlocked;
    error = [&]() -> Error {
      // The frames are counted, or given, by finish_open().
      ImgReading how;
      how.count_frames = false;
      Result<ImgFile> file = read_img_file(path, how);
      if (!file.ok()) return file.error();
      ImgFile read = file.take();
      object.decoded->image = read.image;
      object.decoded->file_block = std::move(read.block);
      object.decoded->held = object.decoded->file_block.held();
      return finish_open(object, opening.frames, true);
    }();
  }
  if (error) raise(error, path);
  return std::move(object);
}

// An image over the caller's bytes, borrowed without a copy: `read` sets
// the image's description from them and the part of them its block holds.
template <typename Read>
ImageObject open_buffer(const py::buffer& source, Opening opening, bool from_header, Read read) {
  ImageObject& object = opening.object;
  Decoded& d = *object.decoded;
  d.borrowed = source.request();
  const Error error = [&]() -> Error {
    if (Error e = read(bytes_of(*d.borrowed), d)) return e;
    return finish_open(object, opening.frames, from_header);
  }();
  if (error) raise(error);
  return std::move(object);
}

ImageObject open_bytes(const py::buffer& source, const py::object& frames_object, const py::object& palette,
                       const py::object& bits) {
  const auto read = [](std::span<const std::uint8_t> bytes, Decoded& d) -> Error {
    if (bytes.size() < kImgHeaderSize) return message::header_read(kEndOfInput);
    HeaderBytes header{};
    std::copy_n(bytes.begin(), header.size(), header.begin());
    if (Error e = read_header_facts(header, d.image)) return e;
    const std::span<const std::uint8_t> after = bytes.subspan(kImgHeaderSize);
    d.held = after.first(std::min<std::size_t>(after.size(), d.image.data_size));
    return {};
  };
  return open_buffer(source, start_open("(bytes)", frames_object, palette, bits), true, read);
}

ImageObject open_raw(const py::buffer& source, std::uint32_t width, std::uint32_t height, std::uint32_t code,
                     const py::object& size_object, const py::object& frames_object, const py::object& palette,
                     const py::object& bits) {
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
    throw py::value_error("width and height are 1 to 65535");
  }
  if (code > 0xFFFF) throw py::value_error("code is 0 to 0xffff");
  const auto read = [&](std::span<const std::uint8_t> bytes, Decoded& d) -> Error {
    const std::uint64_t size = size_object.is_none() ? bytes.size() : size_object.cast<std::uint64_t>();
    if (size > static_cast<std::uint64_t>(kMaxAddressable)) return message::data_size_too_large(size);
    d.image.width = static_cast<std::uint16_t>(width);
    d.image.height = static_cast<std::uint16_t>(height);
    d.image.compression = static_cast<std::uint16_t>(code);
    d.image.data_size = static_cast<std::uint32_t>(size);
    d.held = bytes.first(std::min<std::size_t>(bytes.size(), d.image.data_size));
    return {};
  };
  return open_buffer(source, start_open("(bytes)", frames_object, palette, bits), false, read);
}

// Whether the first bytes and the size of a file could be an IMG file's:
// sides not 0, a code that decodes (with one frame or several), and, where
// the size is known, a block that fits in the file. The bytes the header
// and its block take, or 0 for a file that is no IMG file.
std::uint64_t header_fits(const py::buffer& prefix, const py::object& file_size) {
  const py::buffer_info info = prefix.request();
  const std::span<const std::uint8_t> bytes = bytes_of(info);
  if (bytes.size() < kImgHeaderSize) return 0;
  HeaderBytes header{};
  std::copy_n(bytes.begin(), header.size(), header.begin());
  ImageDesc image;
  if (read_header_facts(header, image)) return 0;
  ImageDesc several = image;
  several.frames = 2;
  if (find_dispatch(image) == nullptr && find_dispatch(several) == nullptr) return 0;
  const std::uint64_t length = kImgHeaderSize + std::uint64_t{image.data_size};
  return file_size.is_none() || length <= file_size.cast<std::uint64_t>() ? length : 0;
}

py::str info_json_of(const std::string& path) {
  Result<std::string> line = [&] {
    const py::gil_scoped_release unlocked;
    return info_json(path);
  }();
  return py::str(value_or_raise(std::move(line), path));
}

// ---- Encoding ----------------------------------------------------------------

// How a frame's pixels are given (dorvask/__init__.py makes these from
// arrays and Pillow images).
enum class FrameKind : int { indices = 0, indexed = 1, rgba = 2, rgb = 3 };

struct FrameInput {
  FrameKind kind;
  std::uint32_t width;
  std::uint32_t height;
  py::buffer_info pixels;         // held while the lock is let go
  std::vector<Rgba> own_palette;  // an indexed picture's, with its alpha
  std::string name;
};

std::array<std::uint8_t, 4> lead_of(const py::object& lead) {
  if (py::isinstance<py::int_>(lead)) {
    const auto value = lead.cast<std::int64_t>();
    if (value < 0 || value > 0xFFFFFFFFLL) throw py::value_error("lead is 4 bytes, or a number below 2**32");
    return lead_bytes_of(static_cast<std::uint32_t>(value));
  }
  const py::buffer_info info = py::reinterpret_borrow<py::buffer>(lead).request();
  const std::span<const std::uint8_t> bytes = bytes_of(info);
  if (bytes.size() != 4) throw py::value_error("lead is 4 bytes, or a number below 2**32");
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// The pictures' indices, frame after frame, as the write-back reads its
// pictures: the sizes checked against the original's and the first
// frame's, the colours matched to the palette.
Error frames_to_indices(std::vector<FrameInput>& frames, const std::optional<Original>& like,
                        const std::optional<MatchRules>& rules, ImageDesc& image, ByteBuffer& indices) {
  image.frames = static_cast<std::int32_t>(frames.size());
  std::optional<ColourMatcher> matcher;
  if (rules) matcher.emplace(*rules);
  std::vector<std::uint8_t> row_rgba;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const FrameInput& frame = frames[k];
    if (like && (frame.width != like->image.width || frame.height != like->image.height)) {
      return message::like_size_mismatch(frame.name, frame.width, frame.height, like->path, like->image.width,
                                         like->image.height);
    }
    if (frame.width == 0 || frame.height == 0 || frame.width > kMaxPictureSide || frame.height > kMaxPictureSide) {
      return message::picture_size_range(frame.name, frame.width, frame.height);
    }
    if (k == 0) {
      image.width = static_cast<std::uint16_t>(frame.width);
      image.height = static_cast<std::uint16_t>(frame.height);
      if (image.total_pixels() > static_cast<std::uint64_t>(kMaxAddressable)) {
        return message::image_too_large(image.width, image.height, image.frames);
      }
      try {
        indices.resize(static_cast<std::size_t>(image.total_pixels()));
      } catch (const std::bad_alloc&) {
        return message::out_of_memory();
      }
    } else if (frame.width != image.width || frame.height != image.height) {
      return message::picture_size_mismatch(frame.name, frame.width, frame.height, frames.front().name, image.width,
                                            image.height);
    }
    const auto pixels = static_cast<std::size_t>(image.frame_pixels());
    const std::span<std::uint8_t> out = std::span<std::uint8_t>(indices).subspan(k * pixels, pixels);
    const auto* source = static_cast<const std::uint8_t*>(frame.pixels.ptr);
    if (frame.kind == FrameKind::indices || (frame.kind == FrameKind::indexed && !matcher)) {
      std::copy_n(source, pixels, out.begin());
      continue;
    }
    PictureInfo info;
    info.width = frame.width;
    info.height = frame.height;
    info.indexed = frame.kind == FrameKind::indexed;
    info.palette = frame.own_palette;
    matcher->start(info);
    const std::size_t channels = frame.kind == FrameKind::indexed ? 1 : frame.kind == FrameKind::rgba ? 4 : 3;
    if (frame.kind == FrameKind::rgb) row_rgba.resize(std::size_t{frame.width} * 4);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
      const std::uint8_t* row_start = source + std::size_t{y} * frame.width * channels;
      std::span<const std::uint8_t> row_pixels(row_start, std::size_t{frame.width} * channels);
      if (frame.kind == FrameKind::rgb) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
          std::copy_n(row_start + 3 * std::size_t{x}, 3, row_rgba.begin() + 4 * std::size_t{x});
          row_rgba[4 * std::size_t{x} + 3] = 0xFF;
        }
        row_pixels = row_rgba;
      }
      PictureRow row;
      row.y = y;
      row.count = frame.width;
      row.pixels = row_pixels;
      if (Error error = matcher->map_row(info, row, out, frame.name)) return error;
    }
  }
  return {};
}

// _encode(frames, palette, like, code, lead, nearest, transparent, keep_out,
// raw): frames is a list of (kind, width, height, pixels, own palette or
// None, name); like is None, a path, or (name, width, height, code, frames,
// lead) of an opened image.
py::bytes encode_frames(const py::list& frame_list, const py::object& palette, const py::object& bits,
                        const py::object& like_object, const py::object& code_object, const py::object& lead_object,
                        bool nearest, const py::object& transparent, const std::vector<int>& keep_out, bool raw) {
  const Container container = raw ? Container::raw_block : Container::img_file;
  std::optional<Original> like;
  if (py::isinstance<py::str>(like_object)) {
    const std::string path = like_object.cast<std::string>();
    Result<Original> original = [&] {
      const py::gil_scoped_release unlocked;
      return read_original(path);
    }();
    like = value_or_raise(std::move(original), path);
  } else if (!like_object.is_none()) {
    const ImageObject& image = like_object.cast<const ImageObject&>();
    like = Original{image.name, image.decoded->image};
  }
  // None: the original's code, or without one the smallest block; "auto":
  // the smallest block whatever the original's code.
  std::optional<std::uint16_t> code;
  if (code_object.is_none()) {
    if (like) code = like->image.compression;
  } else if (!py::isinstance<py::str>(code_object) || code_object.cast<std::string>() != "auto") {
    const auto value = py::isinstance<py::int_>(code_object) ? code_object.cast<std::int64_t>() : -1;
    if (value < 0 || value > 0xFFFF) throw py::value_error("code is 0 to 0xffff, or 'auto'");
    code = static_cast<std::uint16_t>(value);
  }
  std::array<std::uint8_t, 4> lead{};
  if (!lead_object.is_none()) {
    lead = lead_of(lead_object);
  } else if (like) {
    lead = like->image.lead_bytes;
  }

  std::vector<FrameInput> frames;
  for (const py::handle item : frame_list) {
    const py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    FrameInput frame{static_cast<FrameKind>(t[0].cast<int>()),
                     t[1].cast<std::uint32_t>(),
                     t[2].cast<std::uint32_t>(),
                     py::reinterpret_borrow<py::buffer>(t[3]).request(),
                     {},
                     t[5].cast<std::string>()};
    const std::size_t channels = frame.kind == FrameKind::rgba ? 4 : frame.kind == FrameKind::rgb ? 3 : std::size_t{1};
    if (bytes_of(frame.pixels).size() != std::uint64_t{frame.width} * frame.height * channels) {
      throw py::value_error("frame " + frame.name + ": its pixels are not width x height x channels bytes");
    }
    if (!t[4].is_none()) {
      const py::buffer_info own = py::reinterpret_borrow<py::buffer>(t[4]).request();
      const std::span<const std::uint8_t> rgba = bytes_of(own);
      for (std::size_t i = 0; i + 4 <= rgba.size() && i / 4 < 256; i += 4) {
        frame.own_palette.push_back({rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
      }
    }
    frames.push_back(std::move(frame));
  }
  if (frames.empty()) throw py::value_error("no frames to encode");
  if (like && static_cast<std::int64_t>(frames.size()) != like->image.frames) {
    raise(message::like_frame_mismatch(like->path, like->image.frames, static_cast<std::int64_t>(frames.size())));
  }
  if (code) {
    if (Error error = check_encoding(*code, static_cast<std::int32_t>(frames.size()), container)) raise(error);
  }

  std::optional<MatchRules> rules;
  if (std::optional<Palette> shown = palette_of(palette, bits)) {
    rules.emplace();
    rules->palette = *shown;
    rules->nearest = nearest;
    for (const int index : keep_out) {
      if (index < 0 || index > 255) throw py::value_error("keep_out holds indices 0 to 255");
      rules->keep_out[static_cast<std::size_t>(index)] = true;
    }
    if (!transparent.is_none()) {
      const int index = transparent.cast<int>();
      if (index < 0 || index > 255) throw py::value_error("transparent is an index 0 to 255");
      rules->transparent = static_cast<std::uint8_t>(index);
    }
  } else {
    for (const FrameInput& frame : frames) {
      if (frame.kind == FrameKind::rgb || frame.kind == FrameKind::rgba) {
        throw py::value_error("frame " + frame.name + " is given as colours: a palette is needed to match them");
      }
    }
  }

  std::vector<std::uint8_t> written;
  Error error;
  {
    const py::gil_scoped_release unlocked;
    error = [&]() -> Error {
      ImageDesc image;
      ByteBuffer indices;
      if (Error e = frames_to_indices(frames, like, rules, image, indices)) return e;
      Result<EncodedBlock> block = encode_checked(image, indices, container, code);
      if (!block.ok()) return block.error();
      if (raw) {
        written = std::move(block.value().bytes);
        return {};
      }
      ImageDesc header = image;
      header.lead_bytes = lead;
      header.compression = block.value().code;
      written = img_file_bytes(header, block.value().bytes);
      return {};
    }();
  }
  if (error) raise(error);
  return py::bytes(reinterpret_cast<const char*>(written.data()), written.size());
}

}  // namespace
}  // namespace dorvask

PYBIND11_MODULE(_dorvask, m) {
  using namespace dorvask;
  m.doc() = "The native part of the dorvask module; use dorvask, not this.";
  g_error_type = PyErr_NewExceptionWithDoc(
      "dorvask.Error", "A file the converter refuses, with the command line's message text; `id` names the message.",
      PyExc_ValueError, nullptr);
  m.attr("Error") = py::handle(g_error_type);

  py::class_<FrameView>(m, "Frame", py::buffer_protocol(),
                        "One frame's palette indices, height rows of width bytes, read-only.")
      .def_buffer([](const FrameView& f) {
        const ImageDesc& image = f.decoded->image;
        const std::vector<py::ssize_t> shape = {image.height, image.width};
        const std::vector<py::ssize_t> strides = {image.width, 1};
        return py::buffer_info(const_cast<std::uint8_t*>(f.data()), 1, "B", 2, shape, strides, true);
      })
      .def_property_readonly("width", [](const FrameView& f) { return f.decoded->image.width; })
      .def_property_readonly("height", [](const FrameView& f) { return f.decoded->image.height; })
      .def_property_readonly("index", [](const FrameView& f) { return f.index; })
      .def("tobytes", [](const FrameView& f) {
        return py::bytes(reinterpret_cast<const char*>(f.data()),
                         static_cast<std::size_t>(f.decoded->image.frame_pixels()));
      });

  py::class_<ImageObject>(m, "Image", "An IMG file or a raw block, decoded on the first frame asked for.")
      .def_property_readonly("width", [](const ImageObject& o) { return o.decoded->image.width; })
      .def_property_readonly("height", [](const ImageObject& o) { return o.decoded->image.height; })
      .def_property_readonly("frames", [](const ImageObject& o) { return o.decoded->image.frames; })
      .def_property_readonly("code", [](const ImageObject& o) { return o.decoded->image.compression; })
      .def_property_readonly("data_size", [](const ImageObject& o) { return o.decoded->image.data_size; })
      .def_property_readonly("lead",
                             [](const ImageObject& o) {
                               const auto& lead = o.decoded->image.lead_bytes;
                               return py::bytes(reinterpret_cast<const char*>(lead.data()), lead.size());
                             })
      .def_property_readonly("frames_basis",
                             [](const ImageObject& o) -> py::object {
                               if (!o.basis) return py::none();
                               return py::str(frame_count_basis_name(*o.basis));
                             })
      .def_property_readonly("family", [](const ImageObject& o) { return std::string(family_name(o.decoded->image)); })
      .def_property_readonly("palette",
                             [](const ImageObject& o) -> py::object {
                               if (!o.palette) return py::none();
                               return palette_bytes(*o.palette);
                             })
      .def_property_readonly("warnings",
                             [](const ImageObject& o) {
                               py::tuple t(o.warnings.size());
                               for (std::size_t i = 0; i < o.warnings.size(); ++i) t[i] = py::str(o.warnings[i]);
                               return t;
                             })
      .def_property_readonly("name", [](const ImageObject& o) { return o.name; })
      .def("frame", &ImageObject::frame, py::arg("index"),
           "Frame `index` (negative counts from the end) as a read-only buffer of indices.")
      .def("__repr__", [](const ImageObject& o) {
        const ImageDesc& image = o.decoded->image;
        return "<dorvask.Image " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", " +
               std::to_string(image.frames) + " frame(s), code " + hex_code(image.compression) + ">";
      });

  m.def("_open_path", &open_path, py::arg("path"), py::arg("frames"), py::arg("palette"), py::arg("palette_bits"));
  m.def("_open_bytes", &open_bytes, py::arg("data"), py::arg("frames"), py::arg("palette"), py::arg("palette_bits"));
  m.def("_open_raw", &open_raw, py::arg("data"), py::arg("width"), py::arg("height"), py::arg("code"), py::arg("size"),
        py::arg("frames"), py::arg("palette"), py::arg("palette_bits"));
  m.def("_load_palette", [](const py::object& source, const py::object& bits) -> py::object {
    std::optional<Palette> palette = palette_of(source, bits);
    if (!palette) return py::none();
    return palette_bytes(*palette);
  });
  m.def("_info_json", &info_json_of, py::arg("path"));
  m.def("_header_fits", &header_fits, py::arg("prefix"), py::arg("file_size"));
  m.def("_encode", &encode_frames, py::arg("frames"), py::arg("palette"), py::arg("palette_bits"), py::arg("like"),
        py::arg("code"), py::arg("lead"), py::arg("nearest"), py::arg("transparent"), py::arg("keep_out"),
        py::arg("raw"));
}
