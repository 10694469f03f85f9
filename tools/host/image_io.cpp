#include "tools/host/image_io.h"

#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <new>
#include <vector>

namespace dvhost {
namespace {

// Owns one COM reference.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T** out() {
    reset();
    return &pointer_;
  }
  T* operator->() const { return pointer_; }
  T* get() const { return pointer_; }
  void reset() {
    if (pointer_) pointer_->Release();
    pointer_ = nullptr;
  }

 private:
  T* pointer_ = nullptr;
};

// COM for the calling thread for the scope's duration (or as the thread already has it).
struct ComScope {
  HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

std::string failure(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
  return std::string(what) + " (error 0x" + code + ")";
}

bool make_factory(Com<IWICImagingFactory>& factory, std::string& error) {
  const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
  if (FAILED(result)) error = failure("Windows' imaging component is not available", result);
  return SUCCEEDED(result);
}

// The colours of an indexed frame's palette (0xAARRGGBB), with whether any entry is transparent;
// false when the frame has none.
struct Palette {
  std::vector<WICColor> colors;
  BOOL alpha = FALSE;
};
bool read_palette(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Palette& palette) {
  Com<IWICPalette> read;
  UINT count = 0;
  if (FAILED(factory->CreatePalette(read.out())) || FAILED(frame->CopyPalette(read.get())) ||
      FAILED(read->GetColorCount(&count)) || count == 0) {
    return false;
  }
  palette.colors.assign(count, 0);
  if (FAILED(read->GetColors(count, palette.colors.data(), &count))) return false;
  palette.colors.resize(count);
  read->HasAlpha(&palette.alpha);
  return true;
}

// The stored formats of fewer than 8 bits a pixel, and palettes, which Wine's converter does not
// convert: they are copied as stored and expanded here. `bits` per pixel; `indexed` for a palette.
bool packed_format(const WICPixelFormatGUID& native, int& bits, bool& indexed) {
  const struct {
    const GUID* format;
    int bits;
    bool indexed;
  } formats[] = {{&GUID_WICPixelFormat1bppIndexed, 1, true}, {&GUID_WICPixelFormat2bppIndexed, 2, true},
                 {&GUID_WICPixelFormat4bppIndexed, 4, true}, {&GUID_WICPixelFormat8bppIndexed, 8, true},
                 {&GUID_WICPixelFormatBlackWhite, 1, false}, {&GUID_WICPixelFormat2bppGray, 2, false},
                 {&GUID_WICPixelFormat4bppGray, 4, false}};
  for (const auto& format : formats) {
    if (!IsEqualGUID(native, *format.format)) continue;
    bits = format.bits;
    indexed = format.indexed;
    return true;
  }
  return false;
}

// The CMYK formats, which Wine's converter does not convert (16 bits) or converts otherwise: they
// are copied as stored and converted by copy_cmyk. `bits` per sample.
bool cmyk_format(const WICPixelFormatGUID& native, int& bits) {
  if (IsEqualGUID(native, GUID_WICPixelFormat32bppCMYK)) return bits = 8, true;
  if (IsEqualGUID(native, GUID_WICPixelFormat64bppCMYK)) return bits = 16, true;
  return false;
}

struct Target {
  WICPixelFormatGUID format;
  int channels;  // as the host image holds them
  int bits;
};

// Chooses what to convert a frame to: gray, RGB or RGBA, 16 bits when the file has more than 8.
bool choose_target(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Target& target,
                   std::string& error) {
  WICPixelFormatGUID native;
  HRESULT result = frame->GetPixelFormat(&native);
  if (FAILED(result)) return error = failure("the file's pixel format is unreadable", result), false;
  int packed_bits = 0;
  bool indexed = false;
  if (packed_format(native, packed_bits, indexed)) {
    // A palette as RGB (RGBA where an entry is transparent), whatever its colours; gray of fewer
    // than 8 bits as 8-bit gray.
    Palette palette;
    if (indexed && !read_palette(factory, frame, palette)) {
      return error = "the file's palette is unreadable", false;
    }
    target = palette.alpha ? Target{GUID_WICPixelFormat32bppBGRA, 4, 8}
             : indexed     ? Target{GUID_WICPixelFormat24bppBGR, 3, 8}
                           : Target{GUID_WICPixelFormat8bppGray, 1, 8};
    return true;
  }
  if (int cmyk_bits = 0; cmyk_format(native, cmyk_bits)) {
    target = cmyk_bits == 16 ? Target{GUID_WICPixelFormat48bppRGB, 3, 16}
                             : Target{GUID_WICPixelFormat24bppBGR, 3, 8};
    return true;
  }
  Com<IWICComponentInfo> component;
  Com<IWICPixelFormatInfo2> info;
  UINT channels = 0, bits = 0;
  BOOL transparency = FALSE;
  result = factory->CreateComponentInfo(native, component.out());
  if (SUCCEEDED(result))
    result = component->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(info.out()));
  if (SUCCEEDED(result)) result = info->GetChannelCount(&channels);
  if (SUCCEEDED(result)) result = info->GetBitsPerPixel(&bits);
  if (SUCCEEDED(result)) info->SupportsTransparency(&transparency);
  if (FAILED(result) || channels == 0)
    return error = failure("the file's pixel format is unknown", result), false;
  const bool deep = bits / channels > 8;
  if (channels == 1) {
    target = deep ? Target{GUID_WICPixelFormat16bppGray, 1, 16} : Target{GUID_WICPixelFormat8bppGray, 1, 8};
  } else if (transparency) {
    target = deep ? Target{GUID_WICPixelFormat64bppRGBA, 4, 16} : Target{GUID_WICPixelFormat32bppBGRA, 4, 8};
  } else {
    target = deep ? Target{GUID_WICPixelFormat48bppRGB, 3, 16} : Target{GUID_WICPixelFormat24bppBGR, 3, 8};
  }
  return true;
}

// Copies a frame of a packed format (packed_format) as stored and expands it into `image`, laid
// out as the converter would have left it (gray, BGR or BGRA, 8 bits): an index becomes its
// palette colour (an index beyond the palette black), a gray value v of b bits
// v x 255 / (2^b - 1), the 8-bit value of the same gray.
HRESULT copy_packed(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, int bits, bool indexed,
                    HostImage& image) {
  Palette palette;
  if (indexed && !read_palette(factory, frame, palette)) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  const std::size_t stride = (std::size_t(image.width) * bits + 7) / 8;
  std::vector<std::uint8_t> stored(stride * std::size_t(image.height));
  const HRESULT result =
      frame->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(stored.size()), stored.data());
  if (FAILED(result)) return result;
  const unsigned most = (1u << bits) - 1;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = stored.data() + std::size_t(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const std::size_t bit = std::size_t(x) * bits;
      const unsigned value = (row[bit / 8] >> (8 - bits - bit % 8)) & most;
      std::uint8_t* pixel = image.sample_address(x, y, 0);
      if (!indexed) {
        pixel[0] = static_cast<std::uint8_t>(value * 255 / most);
        continue;
      }
      const WICColor color = value < palette.colors.size() ? palette.colors[value] : 0xFF000000u;
      pixel[0] = static_cast<std::uint8_t>(color);
      pixel[1] = static_cast<std::uint8_t>(color >> 8);
      pixel[2] = static_cast<std::uint8_t>(color >> 16);
      if (image.channels == 4) pixel[3] = static_cast<std::uint8_t>(color >> 24);
    }
  }
  return S_OK;
}

// Copies a CMYK frame as stored and converts it into `image`, laid out as the converter leaves
// RGB (8 bits blue first, 16 bits red first, file values): without a colour profile, each of red,
// green and blue is what its ink and black leave of full, R = round(M (1 - C / M)(1 - K / M)) for
// samples of largest value M, and likewise G from magenta and B from yellow.
HRESULT copy_cmyk(IWICBitmapFrameDecode* frame, int bits, HostImage& image) {
  const std::size_t bytes = std::size_t(bits) / 8, stride = std::size_t(image.width) * 4 * bytes;
  std::vector<std::uint8_t> stored(stride * std::size_t(image.height));
  const HRESULT result =
      frame->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(stored.size()), stored.data());
  if (FAILED(result)) return result;
  const std::uint64_t most = bits == 8 ? 255u : 65535u;
  const auto sample = [&](const std::uint8_t* at) -> std::uint64_t {
    if (bits == 8) return *at;
    std::uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  };
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* cmyk = stored.data() + std::size_t(y) * stride + std::size_t(x) * 4 * bytes;
      const std::uint64_t black = most - sample(cmyk + 3 * bytes);
      std::uint8_t* pixel = image.sample_address(x, y, 0);
      for (int c = 0; c < 3; ++c) {
        const std::uint64_t value = ((most - sample(cmyk + c * bytes)) * black + most / 2) / most;
        if (bits == 8) {
          pixel[2 - c] = static_cast<std::uint8_t>(value);  // 8-bit colour blue first
        } else {
          const auto stored16 = static_cast<std::uint16_t>(value);
          std::memcpy(pixel + 2 * c, &stored16, 2);
        }
      }
    }
  }
  return S_OK;
}

// A depth map as 8-bit gray, from the image read as a photo (samples as the file has them):
// 16-bit samples go to their nearest 8-bit value, round(v * 255 / 65535); colour goes to gray by
// the Rec. 709 weights, round(0.2126 R + 0.7152 G + 0.0722 B), so that gray stays exactly gray;
// alpha is ignored.
void reduce_to_gray8(const HostImage& read, HostImage& gray) {
  const std::size_t channels = std::size_t(read.channels);
  const auto sample = [&](std::size_t i) -> unsigned {
    if (read.bits == 8) return read.data[i];
    std::uint16_t value;
    std::memcpy(&value, read.data.data() + 2 * i, 2);
    return (value * 255u + 32767u) / 65535u;
  };
  // 8-bit colour is blue first, 16-bit colour red first.
  const std::size_t red = read.bits == 8 ? 2 : 0, blue = 2 - red;
  for (std::size_t p = 0; p < gray.data.size(); ++p) {
    const std::size_t at = p * channels;
    gray.data[p] = static_cast<std::uint8_t>(
        channels < 3
            ? sample(at)
            : (2126u * sample(at + red) + 7152u * sample(at + 1) + 722u * sample(at + blue) + 5000u) /
                  10000u);
  }
}

// What a file's own bytes say, for the causes the imaging component reports only as a code: a
// PNG's chunks or a TIFF's first directory (its image and strip or tile data) that run past the
// end of the file, the size the header claims, and the TIFF layouts it does not read.
struct FileFacts {
  bool missing = false, folder = false;
  std::uint64_t size = 0;
  bool cut_short = false;
  std::uint32_t width = 0, height = 0;  // as the header claims; 0 when unknown
  bool tiff = false;
  std::uint32_t samples = 1, photometric = 2, compression = 1, planar = 1;
};

class FileReader {
 public:
  explicit FileReader(const std::wstring& path) : file_(_wfopen(path.c_str(), L"rb")) {}
  ~FileReader() {
    if (file_) std::fclose(file_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  explicit operator bool() const { return file_ != nullptr; }
  // `count` bytes at `offset`; false when the file ends before them.
  bool read(std::uint64_t offset, void* into, std::size_t count) {
    return _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0 &&
           std::fread(into, 1, count, file_) == count;
  }

 private:
  std::FILE* file_;
};

// A PNG: the header's size, and whether the chunks end before the closing IEND chunk does.
void examine_png(FileReader& file, FileFacts& facts) {
  std::uint64_t at = 8;
  for (;;) {
    std::uint8_t head[16];
    if (!file.read(at, head, 8)) break;
    const std::uint32_t length = std::uint32_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
    if (std::memcmp(head + 4, "IHDR", 4) == 0 && file.read(at + 8, head + 8, 8)) {
      facts.width = std::uint32_t(head[8]) << 24 | head[9] << 16 | head[10] << 8 | head[11];
      facts.height = std::uint32_t(head[12]) << 24 | head[13] << 16 | head[14] << 8 | head[15];
    }
    at += 12 + std::uint64_t(length);
    if (at > facts.size) break;
    if (std::memcmp(head + 4, "IEND", 4) == 0) return;
  }
  facts.cut_short = true;
}

// A TIFF's first directory: its tags of interest, and whether it or the data of its strips or
// tiles lies beyond the end of the file.
void examine_tiff(FileReader& file, bool big, FileFacts& facts) {
  const auto number = [&](const std::uint8_t* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint32_t(at[big ? bytes - 1 - i : i]) << (8 * i);
    return value;
  };
  facts.tiff = true;
  std::uint8_t head[8], count_bytes[2];
  if (!file.read(0, head, 8) || !file.read(number(head + 4, 4), count_bytes, 2)) {
    facts.cut_short = true;
    return;
  }
  const std::uint64_t directory = number(head + 4, 4) + 2ull;
  struct Array {
    std::uint32_t type = 0, count = 0;
    std::uint64_t at = 0;  // where the values are
  } offsets, counts;
  const std::uint32_t entries = number(count_bytes, 2);
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t entry[12];
    if (!file.read(directory + 12ull * i, entry, 12)) {
      facts.cut_short = true;
      return;
    }
    const std::uint32_t tag = number(entry, 2), type = number(entry + 2, 2), count = number(entry + 4, 4);
    const int bytes = type == 3 ? 2 : 4;
    const std::uint32_t value = number(entry + 8, bytes);
    const Array array{type, count,
                      count * std::uint64_t(bytes) <= 4 ? directory + 12ull * i + 8 : number(entry + 8, 4)};
    switch (tag) {
      case 256:
        facts.width = value;
        break;
      case 257:
        facts.height = value;
        break;
      case 259:
        facts.compression = value;
        break;
      case 262:
        facts.photometric = value;
        break;
      case 277:
        facts.samples = value;
        break;
      case 284:
        facts.planar = value;
        break;
      case 273:
      case 324:
        offsets = array;
        break;  // strip or tile offsets
      case 279:
      case 325:
        counts = array;
        break;  // their byte counts
      default:
        break;
    }
  }
  // Each strip's (or tile's) data must lie within the file.
  const std::uint32_t pieces = std::min(offsets.count, counts.count);
  for (std::uint32_t i = 0; i < pieces && i < (1u << 20); ++i) {
    std::uint8_t at[4], length[4];
    const int offset_bytes = offsets.type == 3 ? 2 : 4, count_bytes_each = counts.type == 3 ? 2 : 4;
    if (!file.read(offsets.at + std::uint64_t(i) * offset_bytes, at, offset_bytes) ||
        !file.read(counts.at + std::uint64_t(i) * count_bytes_each, length, count_bytes_each) ||
        std::uint64_t(number(at, offset_bytes)) + number(length, count_bytes_each) > facts.size) {
      facts.cut_short = true;
      return;
    }
  }
}

FileFacts examine(const std::wstring& path) {
  FileFacts facts;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    facts.missing = true;
    return facts;
  }
  facts.folder = (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.size = std::uint64_t(attributes.nFileSizeHigh) << 32 | attributes.nFileSizeLow;
  if (facts.folder || facts.size == 0) return facts;
  FileReader file(path);
  std::uint8_t head[8];
  if (!file || !file.read(0, head, 8)) return facts;
  if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
    examine_png(file, facts);
  } else if (head[0] == head[1] && (head[0] == 'I' || head[0] == 'M') && head[2] + head[3] == 42) {
    examine_tiff(file, head[0] == 'M', facts);
  }
  return facts;
}

// Why the imaging component refused the file, from what the file says where it says anything;
// `what` and the component's code otherwise.
std::string refusal(const FileFacts& facts, HRESULT result, const char* what) {
  const std::string size = std::to_string(facts.width) + " x " + std::to_string(facts.height) + " pixels";
  if (facts.tiff && (facts.compression == 6 || facts.compression == 7))
    return "TIFF files compressed with JPEG are not read; store the image uncompressed, or with LZW or "
           "Deflate compression";
  if (facts.tiff && facts.planar == 2)
    return "TIFF files with separate colour planes are not read; store the image with its samples "
           "interleaved";
  if (facts.tiff && facts.samples == 5 && facts.photometric == 5)
    return "CMYK with alpha in a TIFF file is not supported by this system's TIFF reader; store the image "
           "as RGBA, or as CMYK without alpha";
  if (facts.tiff && facts.samples == 2 && facts.photometric <= 1)
    return "gray with alpha in a TIFF file is not supported by this system's TIFF reader; store the image "
           "as PNG, or as RGBA or gray TIFF";
  if (facts.width > std::uint32_t(kLargestSide) || facts.height > std::uint32_t(kLargestSide))
    return "the image is too large for this 32-bit host: " + size + ", more than " +
           std::to_string(kLargestSide) + " a side";
  if (result == E_OUTOFMEMORY && facts.width > 0 && facts.height > 0)
    return "the image is too large for this 32-bit host: " + size + " do not fit in its memory";
  if (facts.cut_short) return "the file is cut short: it ends before its image does";
  return failure(what, result);
}

bool decode(const std::wstring& path, bool force_gray, HostImage& image, std::string& error,
            std::vector<std::string>& notes) {
  const FileFacts facts = examine(path);
  if (facts.folder) return error = "it is a folder, not an image", false;
  if (!facts.missing && facts.size == 0) return error = "the file is empty", false;
  ComScope com;
  Com<IWICImagingFactory> factory;
  if (!make_factory(factory, error)) return false;
  Com<IWICBitmapDecoder> decoder;
  HRESULT result = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, decoder.out());
  if (facts.missing || result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
      result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
    return error = "no such file", false;
  }
  const auto refused = [&](const char* what) {
    error = refusal(facts, result, what);
    return false;
  };
  if (FAILED(result)) return refused("not an image this host can read");
  Com<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, frame.out());
  if (FAILED(result)) return refused("the file holds no image");
  std::vector<std::string> said;
  if (UINT pages = 0; SUCCEEDED(decoder->GetFrameCount(&pages)) && pages > 1) {
    said.push_back("holds " + std::to_string(pages) + " pages: the first is read");
  }
  // A depth map is read as a photo is and reduced below.
  Target target{};
  if (!choose_target(factory.get(), frame.get(), target, error)) return false;
  UINT width = 0, height = 0;
  frame->GetSize(&width, &height);
  if (width == 0 || height == 0) {
    return error = "the image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")",
           false;
  }
  if (width > UINT(kLargestSide) || height > UINT(kLargestSide)) {
    return error = "the image is too large for this 32-bit host: " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels, more than " + std::to_string(kLargestSide) + " a side",
           false;
  }
  try {
    HostImage read = make_image(int(width), int(height), target.channels, target.bits);
    WICPixelFormatGUID native{};
    frame->GetPixelFormat(&native);
    int packed_bits = 0, cmyk_bits = 0;
    bool indexed = false;
    if (packed_format(native, packed_bits, indexed)) {
      result = copy_packed(factory.get(), frame.get(), packed_bits, indexed, read);
    } else if (cmyk_format(native, cmyk_bits)) {
      result = copy_cmyk(frame.get(), cmyk_bits, read);
      said.push_back(
          "is CMYK: it is read as RGB without a colour profile, R = (1 - C)(1 - K), G and B "
          "likewise from M and Y");
    } else {
      Com<IWICBitmapSource> converted;
      result = WICConvertBitmapSource(target.format, frame.get(), converted.out());
      if (FAILED(result)) return refused("the image cannot be converted to gray or RGB");
      result = converted->CopyPixels(nullptr, static_cast<UINT>(read.row_bytes()),
                                     static_cast<UINT>(read.data.size()), read.data.data());
    }
    if (FAILED(result)) return refused("the image data cannot be decoded");
    if (force_gray) {
      HostImage gray = make_image(read.width, read.height, 1, 8);
      reduce_to_gray8(read, gray);
      image = std::move(gray);
      notes = std::move(said);
      return true;
    }
    for (int y = 0; y < read.height; ++y) {
      for (int x = 0; x < read.width; ++x) {
        std::uint8_t* pixel = read.sample_address(x, y, 0);
        if (target.bits == 8 && target.channels >= 3) std::swap(pixel[0], pixel[2]);  // BGR to RGB
        if (target.bits == 16) {
          for (int c = 0; c < target.channels; ++c) {
            std::uint16_t value;
            std::memcpy(&value, pixel + 2 * c, 2);
            value = to_host16(value);
            std::memcpy(pixel + 2 * c, &value, 2);
          }
        }
      }
    }
    image = std::move(read);
    notes = std::move(said);
  } catch (const ImageTooLarge& too_large) {
    return error = too_large.what(), false;
  }
  return true;
}

bool disk_full(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

// Writes `size` bytes as the file `path`: into its temporary name (created anew, not shared, so
// that what a killed run left there is replaced rather than piling up and two runs never write
// into one file), checking every write, the flush and the close, then renamed over `path`. On
// any failure the temporary file is deleted and `path` is left as it was. `room` is the bytes
// the disk takes before it is full.
bool write_file(const std::wstring& path, const void* bytes, std::uint64_t size, std::uint64_t room,
                std::string& error) {
  const std::wstring temporary = temporary_name(path);
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return error = code == ERROR_SHARING_VIOLATION
                       ? "another run is writing the same file"
                       : failure("the file cannot be created", HRESULT_FROM_WIN32(code)),
           false;
  }
  DWORD code = ERROR_SUCCESS;
  const auto* next = static_cast<const std::uint8_t*>(bytes);
  for (std::uint64_t left = size, offset = 0; left > 0 && code == ERROR_SUCCESS;) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(left, 1u << 20));
    const DWORD allowed = static_cast<DWORD>(std::min<std::uint64_t>(chunk, room - std::min(room, offset)));
    DWORD done = 0;
    if (allowed == 0) {
      code = ERROR_DISK_FULL;
    } else if (!WriteFile(file, next, allowed, &done, nullptr)) {
      code = GetLastError();
    } else if (done != chunk) {
      code = ERROR_DISK_FULL;  // a short write: the disk took no more
    }
    next += done;
    offset += done;
    left -= done;
  }
  if (code == ERROR_SUCCESS && !FlushFileBuffers(file)) code = GetLastError();
  if (!CloseHandle(file) && code == ERROR_SUCCESS) code = GetLastError();
  if (code == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    code = GetLastError();
  }
  if (code == ERROR_SUCCESS) return true;
  DeleteFileW(temporary.c_str());
  error = disk_full(code) ? "the disk is full; the file was not written"
                          : failure("the image cannot be written", HRESULT_FROM_WIN32(code));
  return false;
}

// A TIFF of 16-bit gray (black is zero), which Wine's TIFF encoder does not write: little-endian,
// uncompressed, in one strip. `samples` are the image's samples as the file holds them (0..65535,
// rows top first).
std::vector<std::uint8_t> gray16_tiff(int width, int height, const std::vector<std::uint8_t>& samples) {
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const struct {
    std::uint16_t tag, type;
    std::uint32_t value;
  } entries[] = {
      {256, 4, std::uint32_t(width)},
      {257, 4, std::uint32_t(height)},
      {258, 3, 16},                                          // bits per sample
      {259, 3, 1},                                           // no compression
      {262, 3, 1},                                           // black is zero
      {273, 4, 0},                                           // the strip's offset, filled in below
      {277, 3, 1},                                           // samples per pixel
      {278, 4, std::uint32_t(height)},                       // rows per strip
      {279, 4, static_cast<std::uint32_t>(samples.size())},  // the strip's bytes
      {284, 3, 1},                                           // samples interleaved
  };
  const std::uint32_t data_at = 8 + 2 + std::uint32_t(std::size(entries)) * 12 + 4;
  put(std::uint32_t(std::size(entries)), 2);
  for (const auto& entry : entries) {
    put(entry.tag, 2);
    put(entry.type, 2);
    put(1, 4);
    put(entry.tag == 273 ? data_at : entry.value, 4);  // a short's value fills the field's low half
  }
  put(0, 4);  // no further directory
  file.insert(file.end(), samples.begin(), samples.end());
  return file;
}

// The file that writing `path` replaces: the path itself, or the file at the end of the links it
// goes through, so that a link given as the output stays a link and its target gets the result.
// A link whose target does not exist yet (shown as nothing at all by Wine) is told apart from an
// absent file by a file made anew with FILE_FLAG_DELETE_ON_CLOSE, which an absent path takes and a
// link refuses; its target is then made, empty, and `made` says so, for the caller to remove it if
// the write fails. False with the reason when the path is a folder or the target cannot be made.
bool write_target(const std::wstring& path, std::wstring& target, bool& made, std::string& error) {
  target = path;
  made = false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return error = "it is a folder, not a file", false;
  const auto final_path = [&](HANDLE file) {
    std::wstring resolved(32768, L'\0');  // the longest path Windows has
    const DWORD length = GetFinalPathNameByHandleW(file, resolved.data(), DWORD(resolved.size()), 0);
    if (length > 0 && length < resolved.size()) target.assign(resolved, 0, length);
  };
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = CreateFileW(path.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    final_path(file);
    CloseHandle(file);
    return true;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return true;  // the write says what is wrong
  file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);  // nothing was there
    return true;
  }
  if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return true;
  file =
      CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                       ? "it is a link into a folder that does not exist"
                       : failure("it is a link whose target cannot be made", HRESULT_FROM_WIN32(code)),
           false;
  }
  made = GetLastError() != ERROR_ALREADY_EXISTS;
  final_path(file);
  CloseHandle(file);
  return true;
}

// Writes the bytes as the file that `path` names (write_target), by write_file; a link's target
// made for the write is removed again when the write fails.
bool write_through(const std::wstring& path, const void* bytes, std::uint64_t size, std::uint64_t room,
                   std::string& error) {
  std::wstring target;
  bool made = false;
  if (!write_target(path, target, made, error)) return false;
  const bool written = write_file(target, bytes, size, room, error);
  if (!written && made) DeleteFileW(target.c_str());
  return written;
}

}  // namespace

std::uint16_t to_host16(std::uint16_t file_value) {
  return static_cast<std::uint16_t>((file_value * 32768u + 32767u) / 65535u);
}

std::uint16_t to_file16(std::uint16_t host_value) {
  const unsigned value = host_value > 32768 ? 32768u : host_value;
  return static_cast<std::uint16_t>((value * 65535u + 16384u) / 32768u);
}

ImageFormat format_of(const std::wstring& path) {
  const std::size_t dot = path.find_last_of(L'.');
  const std::size_t slash = path.find_last_of(L"/\\");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return ImageFormat::kUnknown;
  std::wstring extension = path.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  if (extension == L"png") return ImageFormat::kPng;
  if (extension == L"tif" || extension == L"tiff") return ImageFormat::kTiff;
  return ImageFormat::kUnknown;
}

bool read_image(const std::wstring& path, HostImage& image, std::string& error,
                std::vector<std::string>& notes) {
  return decode(path, false, image, error, notes);
}

bool read_image(const std::wstring& path, HostImage& image, std::string& error) {
  std::vector<std::string> notes;
  return decode(path, false, image, error, notes);
}

bool read_gray8(const std::wstring& path, HostImage& image, std::string& error,
                std::vector<std::string>& notes) {
  return decode(path, true, image, error, notes);
}

bool read_gray8(const std::wstring& path, HostImage& image, std::string& error) {
  std::vector<std::string> notes;
  return decode(path, true, image, error, notes);
}

std::wstring temporary_name(const std::wstring& path) { return path + L".part"; }

bool write_image(const std::wstring& path, const HostImage& image, std::string& error, std::uint64_t room) {
  const ImageFormat format = format_of(path);
  if (format == ImageFormat::kUnknown) return error = "the file name ends in neither .png nor .tif", false;
  if (image.empty() || (image.bits != 8 && image.bits != 16))
    return error = "only 8- and 16-bit images are written", false;
  // Wine's PNG encoder garbles 16-bit samples, so PNG files get 8 bits and TIFF keeps 16. Gray
  // + alpha is written as RGBA, which Wine's TIFF reader reads; 16-bit gray TIFF, which Wine's
  // encoder does not write, is written here (gray16_tiff).
  const int bits = format == ImageFormat::kPng ? 8 : image.bits;
  const int channels = image.channels == 2 ? 4 : image.channels;
  const WICPixelFormatGUID wanted = bits == 8 ? (channels == 1   ? GUID_WICPixelFormat8bppGray
                                                 : channels == 3 ? GUID_WICPixelFormat24bppBGR
                                                                 : GUID_WICPixelFormat32bppBGRA)
                                              : (channels == 1   ? GUID_WICPixelFormat16bppGray
                                                 : channels == 3 ? GUID_WICPixelFormat48bppRGB
                                                                 : GUID_WICPixelFormat64bppRGBA);
  HostImage packed;
  try {
    packed = make_image(image.width, image.height, channels, bits);
  } catch (const ImageTooLarge& too_large) {
    return error = too_large.what(), false;
  }
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Source channel: gray fills red, green and blue when written as colour.
        const int from = image.channels <= 2 ? (c == 3 ? 1 : 0) : c;
        // 8-bit colour is stored blue first.
        const int to = bits == 8 && channels >= 3 && c < 3 ? 2 - c : c;
        const double value = image.sample(x, y, from);
        if (bits == 8) {
          const double scaled = image.bits == 16 ? value * 255.0 / 32768.0 : value;
          packed.set_sample(x, y, to, scaled);
        } else {
          const std::uint16_t stored = to_file16(static_cast<std::uint16_t>(value));
          std::memcpy(packed.sample_address(x, y, to), &stored, 2);
        }
      }
    }
  }

  if (format == ImageFormat::kTiff && channels == 1 && bits == 16) {
    std::vector<std::uint8_t> file;
    try {
      file = gray16_tiff(packed.width, packed.height, packed.data);
    } catch (const std::bad_alloc&) {
      return error = ImageTooLarge(image.width, image.height, 1, 16).what(), false;
    }
    packed = HostImage();
    return write_through(path, file.data(), file.size(), room, error);
  }

  ComScope com;
  Com<IWICImagingFactory> factory;
  if (!make_factory(factory, error)) return false;
  // The encoder writes into memory; the file is then written by checked writes (the TIFF
  // encoder does not report a write that fails), under a temporary name that is renamed into
  // place only when every byte is on disk.
  Com<IStream> encoded;
  HRESULT result = CreateStreamOnHGlobal(nullptr, TRUE, encoded.out());
  if (SUCCEEDED(result)) {
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    WICPixelFormatGUID granted = wanted;
    result = factory->CreateEncoder(
        format == ImageFormat::kPng ? GUID_ContainerFormatPng : GUID_ContainerFormatTiff, nullptr,
        encoder.out());
    if (SUCCEEDED(result)) result = encoder->Initialize(encoded.get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.out(), options.out());
    if (SUCCEEDED(result)) result = frame->Initialize(options.get());
    if (SUCCEEDED(result)) result = frame->SetSize(UINT(image.width), UINT(image.height));
    if (SUCCEEDED(result)) result = frame->SetPixelFormat(&granted);
    if (SUCCEEDED(result) && !IsEqualGUID(granted, wanted)) result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(result)) {
      result = frame->WritePixels(UINT(image.height), UINT(packed.row_bytes()), UINT(packed.data.size()),
                                  packed.data.data());
    }
    if (SUCCEEDED(result)) result = frame->Commit();
    if (SUCCEEDED(result)) result = encoder->Commit();
  }
  if (FAILED(result)) return error = failure("the image cannot be encoded", result), false;
  packed = HostImage();
  STATSTG stat{};
  HGLOBAL memory = nullptr;
  result = encoded->Stat(&stat, STATFLAG_NONAME);
  if (SUCCEEDED(result)) result = GetHGlobalFromStream(encoded.get(), &memory);
  const void* bytes = SUCCEEDED(result) ? GlobalLock(memory) : nullptr;
  if (bytes == nullptr) return error = failure("the encoded image cannot be read", result), false;
  const bool written = write_through(path, bytes, stat.cbSize.QuadPart, room, error);
  GlobalUnlock(memory);
  return written;
}

bool write_image(const std::wstring& path, const HostImage& image, std::string& error) {
  return write_image(path, image, error, kUnlimitedRoom);
}

}  // namespace dvhost
