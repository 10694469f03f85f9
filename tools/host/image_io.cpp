#include "tools/host/image_io.h"

#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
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

// Whether the file is a TIFF whose first image is gray with one extra sample (gray with alpha),
// read from its first directory's SamplesPerPixel (277) and PhotometricInterpretation (262).
bool gray_alpha_tiff(const std::wstring& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return false;
  std::uint8_t head[8];
  bool found = false;
  if (std::fread(head, 1, 8, file) == 8 && head[0] == head[1] && (head[0] == 'I' || head[0] == 'M')) {
    const bool big = head[0] == 'M';
    const auto number = [&](const std::uint8_t* at, int bytes) {
      std::uint32_t value = 0;
      for (int i = 0; i < bytes; ++i) value |= std::uint32_t(at[big ? bytes - 1 - i : i]) << (8 * i);
      return value;
    };
    std::uint8_t count_bytes[2];
    if (number(head + 2, 2) == 42 && std::fseek(file, long(number(head + 4, 4)), SEEK_SET) == 0 &&
        std::fread(count_bytes, 1, 2, file) == 2) {
      std::uint32_t samples = 1, photometric = 2;
      for (std::uint32_t n = number(count_bytes, 2), i = 0; i < n; ++i) {
        std::uint8_t entry[12];
        if (std::fread(entry, 1, 12, file) != 12) break;
        const std::uint32_t tag = number(entry, 2), type = number(entry + 2, 2);
        const std::uint32_t value = type == 3 ? number(entry + 8, 2) : number(entry + 8, 4);
        if (tag == 277) samples = value;
        if (tag == 262) photometric = value;
      }
      found = samples == 2 && photometric <= 1;
    }
  }
  std::fclose(file);
  return found;
}

bool decode(const std::wstring& path, bool force_gray, HostImage& image, std::string& error) {
  ComScope com;
  Com<IWICImagingFactory> factory;
  if (!make_factory(factory, error)) return false;
  Com<IWICBitmapDecoder> decoder;
  HRESULT result = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, decoder.out());
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
      result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
    return error = "no such file", false;
  }
  const auto refused = [&](const char* what) {
    error = gray_alpha_tiff(path) ? "gray with alpha in a TIFF file is not supported by this system's TIFF "
                                    "reader; store the image as PNG, or as RGBA or gray TIFF"
                                  : failure(what, result);
    return false;
  };
  if (FAILED(result)) return refused("not an image this host can read");
  Com<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, frame.out());
  if (FAILED(result)) return refused("the file holds no image");
  // A depth map is read as a photo is and reduced below.
  Target target{};
  if (!choose_target(factory.get(), frame.get(), target, error)) return false;
  UINT width = 0, height = 0;
  frame->GetSize(&width, &height);
  if (width == 0 || height == 0 || width > UINT(kLargestSide) || height > UINT(kLargestSide)) {
    return error = "the image is empty or larger than " + std::to_string(kLargestSide) + " pixels", false;
  }
  try {
    HostImage read = make_image(int(width), int(height), target.channels, target.bits);
    WICPixelFormatGUID native{};
    frame->GetPixelFormat(&native);
    int packed_bits = 0;
    bool indexed = false;
    if (packed_format(native, packed_bits, indexed)) {
      result = copy_packed(factory.get(), frame.get(), packed_bits, indexed, read);
    } else {
      Com<IWICBitmapSource> converted;
      result = WICConvertBitmapSource(target.format, frame.get(), converted.out());
      if (FAILED(result))
        return error = failure("the image cannot be converted to gray or RGB", result), false;
      result = converted->CopyPixels(nullptr, static_cast<UINT>(read.row_bytes()),
                                     static_cast<UINT>(read.data.size()), read.data.data());
    }
    if (FAILED(result)) return error = failure("the image data cannot be decoded", result), false;
    if (force_gray) {
      HostImage gray = make_image(read.width, read.height, 1, 8);
      reduce_to_gray8(read, gray);
      image = std::move(gray);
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

bool read_image(const std::wstring& path, HostImage& image, std::string& error) {
  return decode(path, false, image, error);
}

bool read_gray8(const std::wstring& path, HostImage& image, std::string& error) {
  return decode(path, true, image, error);
}

std::wstring temporary_name(const std::wstring& path) { return path + L".part"; }

bool write_image(const std::wstring& path, const HostImage& image, std::string& error, std::uint64_t room) {
  const ImageFormat format = format_of(path);
  if (format == ImageFormat::kUnknown) return error = "the file name ends in neither .png nor .tif", false;
  if (image.empty() || (image.bits != 8 && image.bits != 16))
    return error = "only 8- and 16-bit images are written", false;
  // Wine's PNG encoder garbles 16-bit samples, so PNG files get 8 bits and TIFF keeps 16. Gray
  // + alpha is written as RGBA, and 16-bit gray as RGB, which Wine's TIFF encoder has.
  const int bits = format == ImageFormat::kPng ? 8 : image.bits;
  const int channels =
      image.channels == 2 || (image.channels == 1 && bits == 16) ? image.channels + 2 : image.channels;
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
  const bool written = write_file(path, bytes, stat.cbSize.QuadPart, room, error);
  GlobalUnlock(memory);
  return written;
}

bool write_image(const std::wstring& path, const HostImage& image, std::string& error) {
  return write_image(path, image, error, kUnlimitedRoom);
}

}  // namespace dvhost
