// The depth path's log through the process log, with a render cancelled inside a tile: its
// "return (" lines write the status as an unsigned 32-bit number. A program of its own: the
// process log takes its file from HOME when it is first used, which must be this test's folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dof/depth_of_field_filter.h"
#include "hostsvc/debug_log.h"
#include "tests/dof/dof_test_image.h"
#include "tests/support/fake_host.h"

namespace fs = std::filesystem;

TEST(DepthOfFieldLog, ReturnLinesWriteTheStatusUnsigned) {
  const fs::path home = fs::temp_directory_path() / ("dv_dof_log_" + std::to_string(std::rand()));
  fs::remove_all(home);
  fs::create_directories(home / "talvenmark");
  const fs::path file = home / "talvenmark" / "dunoveil_ps.log";
#ifdef _WIN32
  _putenv_s("HOME", home.string().c_str());
#else
  setenv("HOME", home.string().c_str(), 1);
#endif

  using Pixel = HostPixelOf<PixelFormat::kRGBU8>;  // 8-bit RGB
  TestImage<PixelArray<Pixel, true>> source(12, 10);
  TestImage<PixelArray<Pixel, true>> destination(12, 10);
  TestDepth depth(12, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      depth.at(x, y) = static_cast<unsigned char>(y * 25);
      for (int e = 0; e < Pixel::kElements; ++e) source.set(x, y, e, (x * 20 + y * 7 + e * 50) % 256);
    }
  }
  const auto render = [&](FakeHost& host) {
    DepthOfFieldFilter<PixelArray<Pixel, true>> filter(&host);
    filter.source = source.array;
    filter.destination = destination.array;
    filter.highlightSource = filter.source;
    filter.depthMap = depth.array();
    filter.params.show = 1;
    filter.params.radius = 3.0;
    return filter.render();
  };
  // A whole render counts the reports; the last but one comes from the last pass of the last
  // tile, the last is the render's own report that it is done.
  FakeHost counting(1);
  ASSERT_EQ(render(counting), status::kNoError);
  std::ofstream(file).close();  // the log starts now
  FakeHost host(1);
  host.cancel_at_progress(counting.progress_reports() - 1);
  ASSERT_EQ(render(host), status::kCancelled);

  std::ifstream in(file);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // -128 + 2^32.
  EXPECT_NE(log.find(" - return (4294967168) thread_index ("), std::string::npos) << log;
  EXPECT_NE(log.find("return (4294967168)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("(-128)"), std::string::npos) << log;
  EXPECT_EQ(log.rfind("render()", 0), 0u) << "the render's entry line comes first:\n" << log;
  std::error_code ignored;
  fs::remove_all(home, ignored);
}
