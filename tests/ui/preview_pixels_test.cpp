// The preview conversion over the host's formats: channel selection, scaling to bytes, the
// transparency checkerboard, both byte and row orders, and out-of-range samples.
#include "ui/preview_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using preview::Conversion;
using preview::ConvertPreview;
using preview::RenderedImage;

constexpr std::uint8_t kUntouched = 0x5A;

// A host buffer of w x h pixels of `planes` elements of type T, with 3 bytes of padding after
// every row, filled from a function of (x, y, plane).
template <class T>
struct HostBuffer {
  int width, height, planes;
  std::vector<std::uint8_t> bytes;
  HostBuffer(int w, int h, int p, auto value) : width(w), height(h), planes(p) {
    bytes.assign(std::size_t(rowBytes()) * h, 0xEE);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < p; ++c) {
          const T v = static_cast<T>(value(x, y, c));
          std::memcpy(&bytes[std::size_t(y) * rowBytes() + (std::size_t(x) * p + c) * sizeof(T)], &v,
                      sizeof v);
        }
  }
  int rowBytes() const { return width * planes * int(sizeof(T)) + 3; }
  RenderedImage image(int mode, int depth, int layerPlanes, int transparency, int nonLayer) const {
    RenderedImage r;
    r.data = bytes.data();
    r.rowBytes = rowBytes();
    r.width = width;
    r.height = height;
    r.planes = planes;
    r.imageMode = mode;
    r.layerPlanes = layerPlanes;
    r.transparencyPlanes = transparency;
    r.nonLayerPlanes = nonLayer;
    r.depth = depth;
    r.documentWidth = width;
    r.documentHeight = height;
    return r;
  }
};

// A preview buffer of the row width the preview allocates (a multiple of 32 pixels).
std::vector<std::uint8_t> PreviewBuffer(int width, int height) {
  return std::vector<std::uint8_t>(std::size_t((width / 32 + 1) * 32) * 3 * height, kUntouched);
}

const std::uint8_t* PixelAt(const std::vector<std::uint8_t>& buffer, int width, int row, int x) {
  return &buffer[(std::size_t(row) * (width / 32 + 1) * 32 + x) * 3];
}

TEST(PreviewPixels, RgbGoesBottomUpAsBgrOrTopDownAsRgb) {
  // 3 x 2 RGB, 8 bits: pixel (x, y) = (10x + y, 100 + y, 200 + x), a flat image.
  const HostBuffer<std::uint8_t> host(3, 2, 3, [](int x, int y, int c) {
    return c == 0 ? 10 * x + y : c == 1 ? 100 + y : 200 + x;
  });
  for (const bool topDown : {false, true}) {
    auto buffer = PreviewBuffer(3, 2);
    ASSERT_EQ(ConvertPreview(host.image(3, 8, 0, 0, 3), topDown, buffer.data(), 32), Conversion::kDone);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const std::uint8_t* p = PixelAt(buffer, 3, topDown ? y : 1 - y, x);
        const int red = 10 * x + y, green = 100 + y, blue = 200 + x;
        EXPECT_EQ(p[0], topDown ? red : blue) << x << "," << y;
        EXPECT_EQ(p[1], green);
        EXPECT_EQ(p[2], topDown ? blue : red);
      }
    // The columns beyond the image are never written.
    EXPECT_EQ(*PixelAt(buffer, 3, 0, 3), kUntouched);
    EXPECT_EQ(*PixelAt(buffer, 3, 1, 31), kUntouched);
  }
}

TEST(PreviewPixels, ScalesEachDepthToBytesAndClampsFloats) {
  const struct {
    const char* name;
    double sample;
    int expected;
  } floats[] = {
      {"0.5", 0.5, 127}, {"1.7 is white", 1.7, 255}, {"negative is black", -0.25, 0}, {"-8", -8, 0}};
  for (const auto& c : floats) {
    const HostBuffer<float> host(1, 1, 1, [&](int, int, int) { return c.sample; });
    auto buffer = PreviewBuffer(1, 1);
    ConvertPreview(host.image(17, 32, 1, 0, 0), false, buffer.data(), 32);
    EXPECT_EQ(buffer[0], c.expected) << c.name;
    EXPECT_EQ(buffer[2], c.expected) << c.name;
  }
  // 16 bits: 32768 x 2/257 = 255.0039 truncates to 255; 16384 gives 127.5 -> 127.
  const HostBuffer<std::uint16_t> host16(2, 1, 1, [](int x, int, int) { return x == 0 ? 32768 : 16384; });
  auto buffer = PreviewBuffer(2, 1);
  ConvertPreview(host16.image(10, 16, 1, 0, 0), false, buffer.data(), 32);
  EXPECT_EQ(buffer[0], 255);
  EXPECT_EQ(buffer[3], 127);
}

TEST(PreviewPixels, TransparencyShowsACheckerboardOfDocumentPixels) {
  // 8-bit RGBA, 32 x 1 at full scale: (200, 100, 50) at alpha 128 over the 255 square (x 16..31)
  // gives (c - 255) x 128/255 + 255 = 227, 177, 152; over the 208 square (x 0..15) red is 203.
  const HostBuffer<std::uint8_t> host(32, 1, 4, [](int, int, int c) {
    return c == 0 ? 200 : c == 1 ? 100 : c == 2 ? 50 : 128;
  });
  auto buffer = PreviewBuffer(32, 1);
  ConvertPreview(host.image(3, 8, 3, 1, 0), false, buffer.data(), 64);
  const std::uint8_t* light = &buffer[3 * 16];
  EXPECT_EQ(light[0], 152);  // blue first without displayPixels
  EXPECT_EQ(light[1], 177);
  EXPECT_EQ(light[2], 227);
  EXPECT_EQ(buffer[2], 203);  // (200 - 208) x 128/255 + 208 = 203.98
  // At a host factor of 4 (8 preview pixels of a 32-pixel document) the squares are 4 pixels.
  const HostBuffer<std::uint8_t> clear(8, 1, 2, [](int, int, int) { return 0; });
  RenderedImage reduced = clear.image(1, 8, 1, 1, 0);
  reduced.documentWidth = 32;
  reduced.documentHeight = 4;
  auto board = PreviewBuffer(8, 1);
  ConvertPreview(reduced, true, board.data(), 32);
  const int expected[8] = {208, 208, 208, 208, 255, 255, 255, 255};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(board[3 * x], expected[x]) << "gray + alpha, x " << x;
}

TEST(PreviewPixels, ChoosesThePlanesFromTheLayerFields) {
  // A flat RGB document without layer planes reads the non-layer planes; a gray mode shows one
  // plane as gray even when more are delivered; two planes give (second, first, 0).
  const HostBuffer<std::uint8_t> host(1, 1, 3, [](int, int, int c) { return 10 + c; });
  auto buffer = PreviewBuffer(1, 1);
  ConvertPreview(host.image(3, 8, 0, 0, 3), true, buffer.data(), 32);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[2], 12);
  ConvertPreview(host.image(1, 0, 0, 0, 3), true, buffer.data(), 32);
  EXPECT_EQ(buffer[0], 10);
  EXPECT_EQ(buffer[2], 10);
  ConvertPreview(host.image(7, 8, 2, 0, 0), true, buffer.data(), 32);
  EXPECT_EQ(buffer[0], 11);
  EXPECT_EQ(buffer[1], 10);
  EXPECT_EQ(buffer[2], 0);
}

TEST(PreviewPixels, RefusesModesItCannotShowAndSkipsUnknownDepths) {
  const HostBuffer<std::uint8_t> host(1, 1, 3, [](int, int, int) { return 99; });
  auto buffer = PreviewBuffer(1, 1);
  EXPECT_EQ(ConvertPreview(host.image(9, 8, 3, 0, 0), false, buffer.data(), 32), Conversion::kInvalidMode);
  EXPECT_EQ(ConvertPreview(host.image(3, 12, 3, 0, 0), false, buffer.data(), 32), Conversion::kDone);
  EXPECT_EQ(buffer[0], kUntouched);
}

TEST(PreviewPixels, TheBufferLayoutRefusesABufferBeyondTwoGibibytes) {
  // Rows of 32767 pixels take 32768 of 3 bytes, 98304 bytes; 2^31 - 1 bytes hold 21845 of them.
  const struct {
    int width, height;
    std::optional<std::size_t> bytes;
  } cases[] = {{64, 10, 96u * 10 * 3},
               {31, 1, 32u * 3},
               {0, 0, 0u},
               {-40, -5, 0u},  // a negative side counts as 0: one row of 32 pixels, no rows
               {32767, 21845, 2147450880u},
               {32767, 21846, std::nullopt},
               {32767, 32767, std::nullopt},  // the largest image the host describes
               {INT32_MAX, 1, std::nullopt},
               {1, INT32_MAX, std::nullopt}};
  for (const auto& [width, height, bytes] : cases) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const std::optional<preview::BufferLayout> layout = preview::LayoutPreviewBuffer(width, height);
    ASSERT_EQ(layout.has_value(), bytes.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->bytes, *bytes);
    EXPECT_GT(layout->width, width);
    EXPECT_EQ(layout->width % 32, 0);
    EXPECT_EQ(layout->bytes, std::size_t(layout->width) * layout->height * 3);
  }
}

}  // namespace
