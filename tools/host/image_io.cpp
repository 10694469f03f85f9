#include "tools/host/image_io.h"

#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwctype>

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
  const GUID indexed[] = {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat2bppIndexed,
                          GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat8bppIndexed};
  for (const GUID& format : indexed) {
    if (!IsEqualGUID(native, format)) continue;
    Com<IWICPalette> palette;
    BOOL gray = FALSE, alpha = FALSE;
    if (SUCCEEDED(factory->CreatePalette(palette.out())) && SUCCEEDED(frame->CopyPalette(palette.get()))) {
      palette->IsGrayscale(&gray);
      palette->HasAlpha(&alpha);
    }
    target = alpha  ? Target{GUID_WICPixelFormat32bppBGRA, 4, 8}
             : gray ? Target{GUID_WICPixelFormat8bppGray, 1, 8}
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
  if (FAILED(result)) return error = failure("not an image this host can read", result), false;
  Com<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, frame.out());
  if (FAILED(result)) return error = failure("the file holds no image", result), false;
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
    Com<IWICBitmapSource> converted;
    result = WICConvertBitmapSource(target.format, frame.get(), converted.out());
    if (FAILED(result)) return error = failure("the image cannot be converted to gray or RGB", result), false;
    result = converted->CopyPixels(nullptr, static_cast<UINT>(read.row_bytes()),
                                   static_cast<UINT>(read.data.size()), read.data.data());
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

bool write_image(const std::wstring& path, const HostImage& image, std::string& error) {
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
  const std::wstring temporary = path + L".part" + std::to_wstring(GetCurrentProcessId());
  HRESULT result;
  {
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    WICPixelFormatGUID granted = wanted;
    result = factory->CreateStream(stream.out());
    if (SUCCEEDED(result)) result = stream->InitializeFromFilename(temporary.c_str(), GENERIC_WRITE);
    if (FAILED(result)) return error = failure("the file cannot be created", result), false;
    result = factory->CreateEncoder(
        format == ImageFormat::kPng ? GUID_ContainerFormatPng : GUID_ContainerFormatTiff, nullptr,
        encoder.out());
    if (SUCCEEDED(result)) result = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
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
  if (SUCCEEDED(result) && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    result = HRESULT_FROM_WIN32(GetLastError());
  }
  if (FAILED(result)) {
    DeleteFileW(temporary.c_str());
    return error = failure("the image cannot be written", result), false;
  }
  return true;
}

}  // namespace dvhost
