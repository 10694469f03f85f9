// The info buffer's directions and strengths, and the displacement along it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "refract/info_buffer_filter.h"
#include "refract/refract_filter.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_image.h"

namespace {

// Three floats a pixel: the direction's x and y, then the strength.
struct Info {
  int w, h;
  std::vector<float> floats;
  // The fill of -7 lies outside what the filter writes, since directions stay within -1 to 1 and
  // strengths within 0 to 1, so an untouched pixel can be recognised.
  Info(int w_, int h_) : w(w_), h(h_), floats(size_t(w_) * h_ * 3, -7.0f) {}
  // The row stride is in bytes: three floats of 4 bytes make 12 a pixel. The result refers to this
  // object's vector, so keep the Info alive and its vector unresized while a filter uses it.
  InfoBuffer array(int ox = 0, int oy = 0) { return InfoBuffer(floats.data(), w, h, w * 12, ox, oy); }
  float at(int x, int y, int e) const { return floats[(size_t(y) * w + x) * 3 + e]; }
};

// What the filters read of a host image of format K: its elements as floats, as they are.
template <PixelFormat K>
struct WorkCopy {
  static constexpr int F = HostPixelOf<K>::kElements;
  std::vector<float> floats;
  WorkArray<K> array;
  // The work array is built on the storage of floats, so the copy has to live until the filter has
  // run; fill and refract keep theirs as locals until execute returns.
  explicit WorkCopy(const HostImage<K>& image) : floats(size_t(image.array.width) * image.array.height * F) {
    for (int y = 0; y < image.array.height; ++y)
      for (int x = 0; x < image.array.width; ++x)
        for (int c = 0; c < F; ++c)
          floats[(size_t(y) * image.array.width + x) * F + c] = float(image.get(x, y, c));
    // The stride is again in bytes, so an RGBA image 5 pixels wide has rows of 5 * 4 * 4 = 80.
    array = WorkArray<K>(floats.data(), image.array.width, image.array.height, image.array.width * F * 4, 0,
                         0, false, 1.0);
  }
};

// Runs the filter over the whole info buffer and returns its status. Both maps are converted to
// floats but keep their own range, so maxValue must come from the same format K for strengths to
// be scaled properly.
template <PixelFormat K>
StatusCode fill(FakeHost& host, Info& info, HostImage<K>& dir, HostImage<K>& strength, int dirChannel,
                int strengthChannel, double offset, int step = 1, int total = 3) {
  const WorkCopy<K> dirCopy(dir), strengthCopy(strength);
  FillInfoBufferFilter<WorkArray<K>, InfoBuffer> f(&host);
  f.info_buffer = info.array();
  f.direction_map = dirCopy.array;
  f.strength_map = strengthCopy.array;
  f.direction_channel = dirChannel;
  f.strength_channel = strengthChannel;
  f.angle_offset = offset;
  f.maxValue = HostPixelOf<K>::kMaxValue;
  return f.execute(step, total);
}

TEST(FillInfoBuffer, DirectionsFollowTheGradient) {
  // Directions are unit vectors with y growing downwards. In the first-column case the length is
  // sqrt(8 * 8 + 26 * 26) = 27.203, so x is 8 / 27.203 = 0.29409 and y is 0.95578. The last case
  // adds a quarter turn, which takes (1, 0) to (0, -1), that is, upwards.
  const struct {
    double ax, ay, offset;
    int x;
    float dx, dy;
  } cases[] = {
      {1, 0, 0, 5, 1.0f, 0.0f},
      {1, 0, 0, 0, 1.0f, 0.0f},
      {0, 1, 0, 5, 0.0f, 1.0f},
      {-1, 0, 0, 5, -1.0f, 0.0f},
      {0, -1, 0, 5, 0.0f, -1.0f},
      {1, 1, 0, 5, 0.70710677f, 0.70710677f},
      {1, 1, 0, 0, 0.29408586f, 0.95577902f},  // the first column: gx = 8, gy = 26
      {1, 0, 1.5707963267948966, 5, 0.0f, -1.0f},
  };
  for (const auto& c : cases) {
    // The base of 50 keeps samples positive under the falling slopes too: the lowest is 50 - 11 =
    // 39.
    HostImage<PixelFormat::kGrayF32> map(12, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) map.set(x, y, 0, 50 + c.ax * x + c.ay * y);
    Info info(12, 9);
    FakeHost host(1);
    ASSERT_EQ(fill(host, info, map, map, 3, 3, c.offset), status::kNoError);
    EXPECT_NEAR(info.at(c.x, 4, 0), c.dx, 1e-6) << c.ax << "," << c.ay << " x " << c.x;
    EXPECT_NEAR(info.at(c.x, 4, 1), c.dy, 1e-6) << c.ax << "," << c.ay << " x " << c.x;
    // One report for each of the 9 rows.
    EXPECT_EQ(host.progress_reports(), 9);
  }
}

TEST(FillInfoBuffer, StrengthsPlacementAndFlatMaps) {
  // An 8-bit RGB strength map with channel 3 (red): R / 255, divided by the largest.
  HostImage<PixelFormat::kRGBU8> map(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) map.set(x, y, 0, 10 * (x + y));
  Info info(10, 9);
  FakeHost host(1);
  ASSERT_EQ(fill(host, info, map, map, 2, 3, 0), status::kNoError);
  // The 6 x 5 map sits at (2, 2) in the 10 x 9 buffer; its largest red is 90.
  EXPECT_FLOAT_EQ(info.at(2 + 5, 2 + 4, 2), 1.0f);
  // The map's pixel (1, 2) holds 10 * (1 + 2) = 30.
  EXPECT_NEAR(info.at(2 + 1, 2 + 2, 2), 30.0 / 90, 1e-6);
  // The margin around the centred map is written as zeros and does not keep the -7 of the fill.
  EXPECT_EQ(info.at(0, 0, 2), 0.0f);
  EXPECT_EQ(info.at(9, 8, 0), 0.0f);
  // Channel 2 on a format without alpha reads max everywhere: no direction, strength 1.
  EXPECT_EQ(info.at(4, 4, 0), 0.0f);
  EXPECT_EQ(info.at(4, 4, 1), 0.0f);
  // Progress counts the 9 rows of the buffer, not the 5 of the map.
  EXPECT_EQ(host.progress_reports(), 9);
}

TEST(FillInfoBuffer, OnePixelWideMapClampsItsReads) {
  HostImage<PixelFormat::kGrayU8> narrow(1, 6);
  for (int y = 0; y < 6; ++y) narrow.set(0, y, 0, 20 * y);
  Info info(1, 6);
  FakeHost host(1);
  // With a single column, the neighbours to the left and right have to come from that column
  // itself, so the horizontal gradient is 0 and the direction is straight down.
  ASSERT_EQ(fill(host, info, narrow, narrow, 3, 3, 0), status::kNoError);
  EXPECT_NEAR(info.at(0, 3, 0), 0.0f, 1e-6);  // nothing varies across
  EXPECT_NEAR(info.at(0, 3, 1), 1.0f, 1e-6);  // it grows downwards
}

TEST(FillInfoBuffer, CancelStopsFillingButNormalises) {
  HostImage<PixelFormat::kGrayU8> map(4, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 4; ++x) map.set(x, y, 0, 40 * y + 1);
  Info info(4, 6);
  FakeHost host(1);
  // Rows 0 and 1 hold 1 and 41, and the second report cancels. The division by the largest
  // strength still runs over what was filled, so row 1 gets 41 / 41 = 1.
  host.cancel_at_progress(2);
  EXPECT_EQ(fill(host, info, map, map, 3, 3, 0), status::kCancelled);
  EXPECT_FLOAT_EQ(info.at(0, 1, 2), 1.0f);  // the largest of rows 0 and 1
  EXPECT_EQ(info.at(0, 2, 0), -7.0f);       // row 2 never filled
}

template <PixelFormat K>
StatusCode refract(FakeHost& host, HostImage<K>& src, std::vector<float>& out, Info& info, double amount,
                   int samples, EdgeMode mode, double scale = 1.0) {
  using Work = WorkArray<K>;
  constexpr int F = HostPixelOf<K>::kElements;
  // Refilled with -1 on each call, a value no source sample has, so pixels the run did not write
  // stand out even when out is reused.
  out.assign(size_t(src.array.width) * src.array.height * F, -1.0f);
  const WorkCopy<K> source(src);
  // Source and destination are separate arrays of the same size, so displaced reads see the
  // original samples whatever has been written already.
  RefractFilter<Work, Work, InfoBuffer> r(&host);
  r.source = source.array;
  r.maxValue = HostPixelOf<K>::kMaxValue;
  r.destination =
      Work(out.data(), src.array.width, src.array.height, src.array.width * F * 4, 0, 0, false, 1.0);
  r.info_buffer = info.array();
  r.amount = amount;
  r.samples = samples;
  r.edge_mode_x = r.edge_mode_y = mode;
  // Given as a share of the maximum: on 8-bit data 0.2 comes out as 0.2 * 255 = 51. Only the first
  // component is set here.
  r.outside_color[0] = 0.2;
  r.scale_x = r.scale_y = scale;
  return r.execute(2, 3);
}

// The values go in as given, without normalising, so pass a direction of length 1, such as (0.6,
// 0.8), if the amount is to be the true distance.
Info uniform_info(int w, int h, float dx, float dy, float s) {
  Info info(w, h);
  for (size_t i = 0; i < info.floats.size(); i += 3) {
    info.floats[i] = dx;
    info.floats[i + 1] = dy;
    info.floats[i + 2] = s;
  }
  return info;
}

TEST(Refract, DisplacesAlongTheDirection) {
  HostImage<PixelFormat::kGrayU8> src(256, 2);
  // Each sample equals its column number, so an output value tells directly which source column
  // was read.
  for (int x = 0; x < 256; ++x) src.set(x, 0, 0, x), src.set(x, 1, 0, x);
  Info info = uniform_info(256, 2, 1.0f, 0.0f, 1.0f);
  std::vector<float> out;
  FakeHost host(1);
  // amount 1000 at scale 1 moves 255 pixels right; at scale 2 127.5.
  ASSERT_EQ(refract(host, src, out, info, 1000, 0, 1), status::kNoError);
  EXPECT_FLOAT_EQ(out[0], 255.0f);
  // Column 10 would read column 265; edge mode 1 stops it at 255, while mode 4 below gives the
  // outside colour.
  EXPECT_FLOAT_EQ(out[10], 255.0f);  // clamped onto the last column
  ASSERT_EQ(refract(host, src, out, info, 1000, 0, 4), status::kNoError);
  EXPECT_FLOAT_EQ(out[0], 255.0f);
  EXPECT_NEAR(out[10], 0.2 * 255, 1e-4);  // past the edge: the outside colour
  ASSERT_EQ(refract(host, src, out, info, 1000, 0, 1, 2.0), status::kNoError);
  // Halfway between columns 127 and 128, so this also checks that reads are interpolated.
  EXPECT_NEAR(out[0], 127.5, 1e-4);
  // Three runs of two rows each, all reported to the same host.
  EXPECT_EQ(host.progress_reports(), 3 * 2);
}

TEST(Refract, NoDisplacementCopiesAndSubSamplesBlendByTheirShare) {
  HostImage<PixelFormat::kRGBAlphaU8> src(5, 4);
  src.randomise(4);
  Info info = uniform_info(5, 4, 0.6f, 0.8f, 1.0f);
  std::vector<float> out;
  FakeHost host(1);
  // With amount 0 the direction and strength have no effect, so the output must equal the source
  // exactly, alpha included.
  ASSERT_EQ(refract(host, src, out, info, 0, 0, 2), status::kNoError);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(out[(size_t(y) * 5 + x) * 4 + c], float(src.get(x, y, c)));
  // n = 2 with every displaced sample far outside (the outside colour 0.2, 0, 0, alpha 0):
  // the corner keeps 3/4, the first column and row 1/2, the rest becomes the outside colour.
  ASSERT_EQ(refract(host, src, out, info, 1e6, 1, 4), status::kNoError);
  EXPECT_NEAR(out[1], src.get(0, 0, 1) * 0.75, 1e-3);
  EXPECT_NEAR(out[(size_t(2) * 5) * 4 + 1], src.get(0, 2, 1) * 0.5, 1e-3);
  EXPECT_NEAR(out[(size_t(2) * 5 + 3) * 4 + 1], 0.0, 1e-3);
  EXPECT_NEAR(out[(size_t(2) * 5 + 3) * 4 + 0], 0.2 * 255, 1e-3);
  FakeHost cancelling(1);
  // A second host keeps the cancellation away from the runs above. It stops at the second report,
  // before the last of the four rows, which therefore keeps the -1 put there at the start of this
  // call.
  cancelling.cancel_at_progress(2);
  EXPECT_EQ(refract(cancelling, src, out, info, 10, 1, 2), status::kCancelled);
  EXPECT_EQ(out.back(), -1.0f);  // the last row was never written
}

}  // namespace
