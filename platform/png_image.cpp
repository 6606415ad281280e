// PNG decoding and encoding over libpng's classic interface. libpng reports
// errors by longjmp, so each libpng call sequence runs in a function that owns
// nothing with a destructor; the C++ owners sit in the caller, above the
// setjmp frame, and clean up whichever way it returns.
#include "platform/png_image.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file_facts.h"
#include "platform/owned_fd.h"

namespace sv {

namespace {

// Beyond this on either side an image is refused whatever its area, so that
// libpng's row buffers stay small too.
constexpr std::uint32_t kMaxImageSide = 65536;
constexpr std::size_t kSignatureSize = 8;
constexpr png_alloc_size_t kMaxChunkBytes = 64 * 1024;
// The image data may run on far past the picture (2 GiB of zeros deflated
// into a 2 MB file), and libpng inflates all of it to see the stream end.
// No encoder's stream of an image is more than a little over the image's
// own bytes (a filter byte a row, and at worst 9 bits a byte), so twice
// that and this much over is refused: a load costs what the image costs.
constexpr std::uint64_t kImageDataSlack = 4096;

// libpng is asked for B, G, R, A bytes, which are 0xAARRGGBB words only here.
static_assert(std::endian::native == std::endian::little, "pixel words assume a little-endian machine");

// Copies a libpng or system message into a fixed buffer: the buffers live
// in structs that must stay trivially destructible.
template <std::size_t N>
void KeepMessage(char (&buffer)[N], const char* message) {
  if (message == buffer) return;
  std::snprintf(buffer, N, "%s", message);
}

// Where libpng's reads come from: bytes in memory, or an open file read
// through `window`.
struct PngInput {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  int fd = -1;
  unsigned char window[8192];
  char error[128] = {};
  // Bytes libpng may still read of the image data (its chunks' data,
  // lengths, types and CRCs), once it reads them.
  std::uint64_t imageDataLeft = 0;
  bool readingImageData = false;
};

// Up to `length` bytes; fewer at the end of the input or on a read error
// (which leaves its reason in input.error).
std::size_t ReadInput(PngInput& input, unsigned char* out, std::size_t length) {
  std::size_t copied = 0;
  while (copied < length) {
    if (input.position == input.size) {
      if (input.fd < 0) break;
      const long long got = ReadSome(input.fd, input.window, sizeof input.window);
      if (got < 0) KeepMessage(input.error, std::strerror(errno));
      if (got <= 0) break;
      input.bytes = input.window;
      input.size = static_cast<std::size_t>(got);
      input.position = 0;
    }
    std::size_t n = std::min(length - copied, input.size - input.position);
    std::memcpy(out + copied, input.bytes + input.position, n);
    input.position += n;
    copied += n;
  }
  return copied;
}

[[noreturn]] void OnReadError(png_structp png, png_const_charp message) {
  KeepMessage(static_cast<PngInput*>(png_get_error_ptr(png))->error, message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadFromInput(png_structp png, png_bytep out, png_size_t length) {
  auto& input = *static_cast<PngInput*>(png_get_io_ptr(png));
  if (input.readingImageData) {
    if (length > input.imageDataLeft) png_error(png, "IDAT: far more image data than the image holds");
    input.imageDataLeft -= length;
  }
  if (ReadInput(input, out, length) < length) png_error(png, input.error[0] != '\0' ? input.error : "truncated file");
}

// libpng's memory comes from operator new like the rest of the program's,
// so that what a decode asks for shows wherever the program's allocations
// are counted. The plain form, which a program replacing operator new
// replaces along with delete; libpng wants a null pointer, not an exception.
png_voidp AllocateForPng(png_structp, png_alloc_size_t size) {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void FreeForPng(png_structp, png_voidp memory) { ::operator delete(memory); }

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;

  explicit PngReader(PngInput& input) {
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &input, OnReadError, IgnoreWarning, nullptr, AllocateForPng,
                                   FreeForPng);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

// Ancillary chunks are read past unopened: a sprite needs only its header,
// palette, transparency and image data, and a text or ICC chunk of a few
// kilobytes can inflate to megabytes. A negative count names every chunk
// but IHDR, PLTE, tRNS, IDAT and IEND, known or not.
void SkipAncillaryChunks(png_structp png) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // Backstops, should a chunk still reach libpng's handlers. 1 keeps no
  // text, suggested palette or unknown chunk at all (0 would mean no limit).
  png_set_chunk_cache_max(png, 1);
  // What libpng may allocate or inflate for any one chunk but the image
  // data; its default is 8 MB. The chunks a sprite needs, its palette and
  // transparency, are under 1 KiB.
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
}

bool IsTooLarge(std::uint64_t width, std::uint64_t height) {
  return width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels;
}

// Whatever the file holds comes out as 8-bit B, G, R, A.
void RequestArgbWords(png_structp png) {
  png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
}

// The libpng calls themselves; any of them may longjmp out of here.
bool ReadImage(png_structp png, png_infop info, PngInput& input, RgbaImage& image) {
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  if (IsTooLarge(width, height)) {
    std::snprintf(input.error, sizeof input.error, "image too large: %u x %u", static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    return false;
  }
  // Read before any transform is set: the file's own bytes of a row.
  const std::uint64_t imageBytes = (static_cast<std::uint64_t>(png_get_rowbytes(png, info)) + 3) * height;
  input.imageDataLeft = 2 * imageBytes + kImageDataSlack;
  input.readingImageData = true;
  image.hasAlpha =
      (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  RequestArgbWords(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    KeepMessage(input.error, "unsupported pixel format");
    return false;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  // Interlaced images come in passes over the same rows.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, reinterpret_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * width),
                   nullptr);
    }
  }
  input.readingImageData = false;
  png_read_end(png, nullptr);
  return true;
}

bool ReadImageGuarded(png_structp png, png_infop info, PngInput& input, RgbaImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  return ReadImage(png, info, input, image);
}

std::optional<RgbaImage> Decode(PngInput& input, std::string& error) {
  unsigned char signature[kSignatureSize];
  std::size_t got = ReadInput(input, signature, kSignatureSize);
  if (input.error[0] != '\0') {
    error = input.error;
    return std::nullopt;
  }
  if (got == 0) {
    error = "empty file";
    return std::nullopt;
  }
  if (got < kSignatureSize || png_sig_cmp(signature, 0, kSignatureSize) != 0) {
    error = "not a PNG file";
    return std::nullopt;
  }
  try {
    PngReader reader(input);
    if (reader.info == nullptr) {
      error = "out of memory";
      return std::nullopt;
    }
    png_set_sig_bytes(reader.png, static_cast<int>(kSignatureSize));
    png_set_read_fn(reader.png, &input, ReadFromInput);
    // Dimensions are judged by our own limits, with our own message.
    png_set_user_limits(reader.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    SkipAncillaryChunks(reader.png);
    RgbaImage image;
    if (!ReadImageGuarded(reader.png, reader.info, input, image)) {
      error = input.error[0] != '\0' ? input.error : "cannot decode image";
      return std::nullopt;
    }
    return image;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return std::nullopt;
  }
}

// Writing.

// Encoded bytes go to the end of `bytes`.
struct PngOutput {
  std::string* bytes = nullptr;
  char error[128] = {};
};

[[noreturn]] void OnWriteError(png_structp png, png_const_charp message) {
  KeepMessage(static_cast<PngOutput*>(png_get_error_ptr(png))->error, message);
  png_longjmp(png, 1);
}

void WriteToOutput(png_structp png, png_bytep data, png_size_t length) {
  auto& output = *static_cast<PngOutput*>(png_get_io_ptr(png));
  // No exception may cross libpng's C frames: the failure goes back as a
  // PNG error instead.
  bool appended = true;
  try {
    output.bytes->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  if (!appended) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;

  explicit PngWriter(PngOutput& output) {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, OnWriteError, IgnoreWarning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
};

void WriteImage(png_structp png, png_infop info, PngOutput& output, const RgbaImage& image) {
  png_set_write_fn(png, &output, WriteToOutput, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png,
                  reinterpret_cast<png_const_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width));
  }
  png_write_end(png, nullptr);
}

bool WriteImageGuarded(png_structp png, png_infop info, PngOutput& output, const RgbaImage& image) {
  if (setjmp(png_jmpbuf(png))) return false;
  WriteImage(png, info, output, image);
  return true;
}

// Encodes a well-formed image into `output`; the caller catches
// std::bad_alloc.
bool Encode(const RgbaImage& image, PngOutput& output, std::string& error) {
  PngWriter writer(output);
  if (writer.info == nullptr) {
    error = "out of memory";
    return false;
  }
  if (!WriteImageGuarded(writer.png, writer.info, output, image)) {
    error = output.error[0] != '\0' ? output.error : "cannot encode image";
    return false;
  }
  return true;
}

bool IsWellFormed(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 && !IsTooLarge(image.width, image.height) &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height;
}

}  // namespace

std::optional<RgbaImage> DecodePng(std::span<const unsigned char> bytes, std::string& error) {
  PngInput input;
  input.bytes = bytes.data();
  input.size = bytes.size();
  return Decode(input, error);
}

std::optional<RgbaImage> ReadPngFile(const std::string& nativePath, std::string& error) {
  const OwnedFd file(OpenToRead(nativePath));
  if (!file.Valid()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  const std::optional<FileFacts> facts = FactsOfOpen(file.Get());
  if (!facts) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  if (facts->kind != FileKind::Regular) {
    error = facts->kind == FileKind::Folder ? std::strerror(EISDIR) : "not a regular file";
    return std::nullopt;
  }
  PngInput input;
  input.fd = file.Get();
  return Decode(input, error);
}

bool EncodePng(const RgbaImage& image, std::string& png, std::string& error) {
  if (!IsWellFormed(image)) {
    error = "invalid image";
    return false;
  }
  try {
    PngOutput output;
    output.bytes = &png;
    return Encode(image, output, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

}  // namespace sv
