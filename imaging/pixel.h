// The pixel model: pixel types as compile-time facts, and PixelArray, the descriptor of a block
// of pixels that somebody else owns.
//
// A pixel type names its layout (which element is which channel), its element type, whether it
// carries alpha, how many extra float elements follow, and the value of full intensity and full
// opacity (255, 32768 or 1). Image code asks the type for these facts instead of branching.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// --- Layouts -------------------------------------------------------------------------------------

// Gray at element 0; alpha at A (1 with alpha, -1 without).
template <int A>
struct LayoutGrayPixel {
  static constexpr int kColors = 1;
  static constexpr int kAlpha = A;
  static constexpr int kColorIndex[1] = {0};
};

// Two channels at elements 0 and 1; alpha at A (2 with alpha). The host formats without alpha
// carry A = 0 together with hasAlpha 0, the work formats without alpha -1.
template <int A>
struct Layout2ChannelPixel {
  static constexpr int kColors = 2;
  static constexpr int kAlpha = A;
  static constexpr int kColorIndex[2] = {0, 1};
};

// Red, green and blue at R, G, B; alpha at A.
template <int R, int G, int B, int A>
struct LayoutRGBAPixel {
  static constexpr int kColors = 3;
  static constexpr int kAlpha = A;
  static constexpr int kColorIndex[3] = {R, G, B};
};

// No colour or alpha elements; only the extra floats exist.
struct LayoutEmptyPixel {
  static constexpr int kColors = 0;
  static constexpr int kAlpha = -1;
  static constexpr int kColorIndex[1] = {-1};
};

// --- Pixel types ---------------------------------------------------------------------------------

// Storage of a pixel's elements (the colour and alpha elements of type T, then the extra floats).
template <class T, int N, int Extra>
struct PixelStorage {
  T elements[N];
  float extra[Extra];
};
template <class T, int N>
struct PixelStorage<T, N, 0> {
  T elements[N];
};
template <class T, int Extra>
struct PixelStorage<T, 0, Extra> {
  float extra[Extra];
};

template <class LayoutT, class T, bool hasAlpha, int extraFloats, int maxValue>
struct PixelRGB : PixelStorage<T, LayoutT::kColors + (hasAlpha ? 1 : 0), extraFloats> {
  using Layout = LayoutT;
  using Element = T;
  static constexpr int kColors = Layout::kColors;
  static constexpr bool kHasAlpha = hasAlpha;
  // Element index of alpha; -1 when the pixel carries none.
  static constexpr int kAlphaIndex = hasAlpha ? Layout::kAlpha : -1;
  // Colour and alpha elements of type T.
  static constexpr int kElements = kColors + (hasAlpha ? 1 : 0);
  static constexpr int kExtraFloats = extraFloats;
  static constexpr int kMaxValue = maxValue;
  static constexpr bool kIsFloat = sizeof(T) == 4;
  static constexpr std::size_t kBytes = kElements * sizeof(T) + extraFloats * sizeof(float);

  static_assert(!hasAlpha || Layout::kAlpha >= 0, "a pixel with alpha needs an alpha index");
};

// --- PixelArray ----------------------------------------------------------------------------------

// A rectangular block of pixels by value: copying copies the descriptor, never the pixels.
// Strided arrays (the host's buffers) step by the run-time pixelBytes, which counts every
// delivered plane; packed arrays step by the size of the pixel type.
//
// Elements of strided arrays are read and written through load_element and store_element,
// because the host guarantees no alignment of its rows.
template <class PixelT, bool Strided>
struct PixelArray {
  using Pixel = PixelT;
  using Element = typename Pixel::Element;
  static constexpr bool kStrided = Strided;

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rowBytes = 0;
  std::int32_t pixelBytes = 0;
  std::int32_t originX = 0;  // position of pixel (0, 0) in the image coordinates of one render
  std::int32_t originY = 0;
  double scale = 1.0;          // size of this grid relative to the full-size image
  void* data = nullptr;        // pixel (0, 0); null means the array has no pixels
  bool valid = false;          // the array is present (for the mask: the host supplied one)
  bool premultiplied = false;  // colour elements hold colour x alpha / maxValue

  PixelArray() = default;

  // Host form: the host's buffer, origin 0, scale 1, valid.
  PixelArray(void* data_, std::int32_t width_, std::int32_t height_, std::int32_t rowBytes_,
             std::int32_t pixelBytes_)
      : PixelArray(data_, width_, height_, rowBytes_, true, pixelBytes_) {}

  // Host form with presence (the mask): valid as given.
  PixelArray(void* data_, std::int32_t width_, std::int32_t height_, std::int32_t rowBytes_, bool valid_,
             std::int32_t pixelBytes_)
      : width(width_),
        height(height_),
        rowBytes(rowBytes_),
        pixelBytes(pixelBytes_),
        data(data_),
        valid(valid_) {}

  // Work form: a packed buffer placed in the render's image coordinates.
  PixelArray(void* data_, std::int32_t width_, std::int32_t height_, std::int32_t rowBytes_,
             std::int32_t originX_, std::int32_t originY_, bool premultiplied_, double scale_)
      : width(width_),
        height(height_),
        rowBytes(rowBytes_),
        pixelBytes(static_cast<std::int32_t>(Pixel::kBytes)),
        originX(originX_),
        originY(originY_),
        scale(scale_),
        data(data_),
        valid(true),
        premultiplied(premultiplied_) {}

  // Info form: three floats per pixel, scale 1.
  PixelArray(void* data_, std::int32_t width_, std::int32_t height_, std::int32_t rowBytes_,
             std::int32_t originX_, std::int32_t originY_)
      : width(width_),
        height(height_),
        rowBytes(rowBytes_),
        pixelBytes(static_cast<std::int32_t>(3 * sizeof(float))),
        originX(originX_),
        originY(originY_),
        data(data_),
        valid(true) {}

  std::byte* row(int y) const { return static_cast<std::byte*>(data) + std::ptrdiff_t(y) * rowBytes; }

  std::ptrdiff_t pixel_step() const {
    if constexpr (Strided) {
      return pixelBytes;
    } else {
      return static_cast<std::ptrdiff_t>(Pixel::kBytes);
    }
  }

  // Address of the first element of pixel (x, y), array coordinates; checks nothing.
  std::byte* pixel_address(int x, int y) const { return row(y) + std::ptrdiff_t(x) * pixel_step(); }
};

// Reads and writes one element at an address of any alignment.
template <class T>
inline T load_element(const std::byte* address) {
  T value;
  std::memcpy(&value, address, sizeof(T));
  return value;
}
template <class T>
inline void store_element(std::byte* address, T value) {
  std::memcpy(address, &value, sizeof(T));
}

// Element i of the pixel at `pixel`, converted to float (integer elements as unsigned values).
template <class Pixel>
inline float load_channel(const std::byte* pixel, int i) {
  return static_cast<float>(
      load_element<typename Pixel::Element>(pixel + i * sizeof(typename Pixel::Element)));
}

// The highlight-source pixel as the weight reads it: its colour elements, premultiplied in single
// precision by its alpha when the array is straight (integer formats truncate back to the
// element type). `pixel` points at the pixel's first element, at any alignment.
template <class Pixel>
void highlight_colours(const std::byte* pixel, bool premultiplied, typename Pixel::Element* out) {
  using T = typename Pixel::Element;
  for (int c = 0; c < Pixel::kColors; ++c) {
    out[c] = load_element<T>(pixel + Pixel::Layout::kColorIndex[c] * sizeof(T));
  }
  if constexpr (Pixel::kHasAlpha) {
    if (!premultiplied) {
      const T alpha = load_element<T>(pixel + Pixel::kAlphaIndex * sizeof(T));
      if constexpr (Pixel::kIsFloat) {
        for (int c = 0; c < Pixel::kColors; ++c) out[c] = out[c] * alpha;
      } else {
        constexpr float k = 1.0f / static_cast<float>(Pixel::kMaxValue);
        const float a = static_cast<float>(alpha) * k;
        for (int c = 0; c < Pixel::kColors; ++c) out[c] = static_cast<T>(static_cast<float>(out[c]) * a);
      }
    }
  }
}

// --- The formats ---------------------------------------------------------------------------------

// Host pixel types, with and without transparency, for element type T with maximum M.
template <class T, int M>
using HostGrayA = PixelRGB<LayoutGrayPixel<1>, T, true, 0, M>;
template <class T, int M>
using Host2ChA = PixelRGB<Layout2ChannelPixel<2>, T, true, 0, M>;
template <class T, int M>
using HostRGBA = PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, T, true, 0, M>;
template <class T, int M>
using HostGray = PixelRGB<LayoutGrayPixel<-1>, T, false, 0, M>;
template <class T, int M>
using Host2Ch = PixelRGB<Layout2ChannelPixel<0>, T, false, 0, M>;
template <class T, int M>
using HostRGB = PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, T, false, 0, M>;

using MaskPixel = PixelRGB<LayoutGrayPixel<-1>, std::uint8_t, false, 0, 255>;
using MaskArray = PixelArray<MaskPixel, true>;

// The float work pixel of a host pixel: the same channels as floats, with `extraFloats` after
// them. Its type carries no maximum (kMaxValue 1): a work image of an integer format holds the
// host's range 0 .. 255 or 0 .. 32768, and the code that needs that maximum takes it at run time
// from the format, so that the float code of one layout compiles once for the three depths.
template <class HostPixel, int extraFloats = 0>
struct WorkPixelOf;
template <int A, class T, bool H, int M, int E>
struct WorkPixelOf<PixelRGB<LayoutGrayPixel<A>, T, H, 0, M>, E> {
  using type = PixelRGB<LayoutGrayPixel<H ? 1 : -1>, float, H, E, 1>;
};
template <int A, class T, bool H, int M, int E>
struct WorkPixelOf<PixelRGB<Layout2ChannelPixel<A>, T, H, 0, M>, E> {
  using type = PixelRGB<Layout2ChannelPixel<H ? 2 : -1>, float, H, E, 1>;
};
template <int R, int G, int B, int A, class T, bool H, int M, int E>
struct WorkPixelOf<PixelRGB<LayoutRGBAPixel<R, G, B, A>, T, H, 0, M>, E> {
  using type = PixelRGB<LayoutRGBAPixel<0, 1, 2, H ? 3 : -1>, float, H, E, 1>;
};
template <class HostPixel>
using WorkPixel = typename WorkPixelOf<HostPixel>::type;

// The packed gray pixel with the host's element type and maximum.
template <class HostPixel>
using GrayPixel = PixelRGB<LayoutGrayPixel<-1>, typename HostPixel::Element, false, 0, HostPixel::kMaxValue>;

// The element type and maximum of the three depths.
template <int Depth>
struct DepthTraits;
template <>
struct DepthTraits<32> {
  using Element = float;
  static constexpr int kMax = 1;
};
template <>
struct DepthTraits<16> {
  using Element = std::uint16_t;
  static constexpr int kMax = 32768;
};
template <>
struct DepthTraits<8> {
  using Element = std::uint8_t;
  static constexpr int kMax = 255;
};

// 1 / 255: takes an 8-bit value (a byte channel, a selection or depth value, a blur level) to
// 0 .. 1. Values are multiplied by it rather than divided by 255; the quotient is rounded once,
// at compile time, to the double 0.00392156862745098.
inline constexpr double kInverse255 = 1.0 / 255.0;

// 1 / 32768: takes a 16-bit element (0 .. 32768) to 0 .. 1; the power of two is exact.
inline constexpr double kInverse32768 = 1.0 / 32768.0;

// The 18 host pixel formats. Format k = D + A + (c - 1): D is 0 for float, 6 for 16-bit, 12 for
// 8-bit; A is 0 with a transparency channel, 3 without; c is 1, 2 or 3 colour channels. The
// numbers are the formats' stable indices: the order of every table over them and the number the
// format selection gives.
enum class PixelFormat : int {
  kGrayAlphaF32 = 0,
  kTwoChannelAlphaF32 = 1,
  kRGBAlphaF32 = 2,
  kGrayF32 = 3,
  kTwoChannelF32 = 4,
  kRGBF32 = 5,
  kGrayAlphaU16 = 6,
  kTwoChannelAlphaU16 = 7,
  kRGBAlphaU16 = 8,
  kGrayU16 = 9,
  kTwoChannelU16 = 10,
  kRGBU16 = 11,
  kGrayAlphaU8 = 12,
  kTwoChannelAlphaU8 = 13,
  kRGBAlphaU8 = 14,
  kGrayU8 = 15,
  kTwoChannelU8 = 16,
  kRGBU8 = 17,
};
constexpr int format_index(PixelFormat format) { return static_cast<int>(format); }

constexpr int kFormatCount = 18;

// The float format with the channels of format k: it names k's work layout.
constexpr PixelFormat work_layout_of(PixelFormat k) { return static_cast<PixelFormat>(format_index(k) % 6); }

// Every format, in format order.
inline constexpr PixelFormat kPixelFormats[kFormatCount] = {
    PixelFormat::kGrayAlphaF32, PixelFormat::kTwoChannelAlphaF32, PixelFormat::kRGBAlphaF32,
    PixelFormat::kGrayF32,      PixelFormat::kTwoChannelF32,      PixelFormat::kRGBF32,
    PixelFormat::kGrayAlphaU16, PixelFormat::kTwoChannelAlphaU16, PixelFormat::kRGBAlphaU16,
    PixelFormat::kGrayU16,      PixelFormat::kTwoChannelU16,      PixelFormat::kRGBU16,
    PixelFormat::kGrayAlphaU8,  PixelFormat::kTwoChannelAlphaU8,  PixelFormat::kRGBAlphaU8,
    PixelFormat::kGrayU8,       PixelFormat::kTwoChannelU8,       PixelFormat::kRGBU8,
};

// Calls visit.template operator()<F>() for every format F, in format order.
template <class Visit>
constexpr void for_each_format(Visit&& visit) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { (visit.template operator()<kPixelFormats[I]>(), ...); }
  (std::make_index_sequence<kFormatCount>{});
}

// The table of make.template operator()<F>() over every format F, indexed by format number.
template <class Make>
constexpr auto format_table(Make&& make) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array{make.template operator()<kPixelFormats[I]>()...};
  }
  (std::make_index_sequence<kFormatCount>{});
}

// Host pixel type of format K.
template <PixelFormat K>
struct HostFormatOf {
  static constexpr int kIndex = format_index(K);
  static_assert(kIndex >= 0 && kIndex < kFormatCount);
  static constexpr int kDepth = kIndex < 6 ? 32 : (kIndex < 12 ? 16 : 8);
  using Element = typename DepthTraits<kDepth>::Element;
  static constexpr int kMax = DepthTraits<kDepth>::kMax;
  static constexpr int kChannels = kIndex % 3 + 1;
  static constexpr bool kAlpha = (kIndex % 6) < 3;
  template <int C, bool Alpha>
  struct Pick;
  template <bool Alpha>
  struct Pick<1, Alpha> {
    using type = std::conditional_t<Alpha, HostGrayA<Element, kMax>, HostGray<Element, kMax>>;
  };
  template <bool Alpha>
  struct Pick<2, Alpha> {
    using type = std::conditional_t<Alpha, Host2ChA<Element, kMax>, Host2Ch<Element, kMax>>;
  };
  template <bool Alpha>
  struct Pick<3, Alpha> {
    using type = std::conditional_t<Alpha, HostRGBA<Element, kMax>, HostRGB<Element, kMax>>;
  };
  using Pixel = typename Pick<kChannels, kAlpha>::type;
};
template <PixelFormat K>
using HostPixelOf = typename HostFormatOf<K>::Pixel;
template <PixelFormat K>
using HostArray = PixelArray<HostPixelOf<K>, true>;
