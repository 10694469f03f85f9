// The tile grid's log lines, through the process log. A program of its own: the process log
// takes its file from HOME when it is first used, which must be this test's folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hostsvc/debug_log.h"
#include "imaging/tiles.h"

namespace fs = std::filesystem;

TEST(TileSet2DLog, WritesItsEntryAndResultLines) {
  const fs::path home = fs::temp_directory_path() / ("dv_tiles_log_" + std::to_string(std::rand()));
  fs::remove_all(home);
  fs::create_directories(home / "talvenmark");
  std::ofstream(home / "talvenmark" / "dunoveil_ps.log").close();
#ifdef _WIN32
  _putenv_s("HOME", home.string().c_str());
#else
  setenv("HOME", home.string().c_str(), 1);
#endif

  TileSet2D tiles{};
  tiles.init(1000, 100, 4, Rectangle{-10, 10, -10, 10});
  tiles.rows = 1;
  tiles.cols = 2;
  EXPECT_TRUE(tiles.increase());
  tiles.cols = 250;
  tiles.rows = 30;  // tiles of 4 x 3: nothing can be split
  EXPECT_FALSE(tiles.increase());
  EXPECT_EQ(GetDebugLog().GetDepth(), 0);

  std::ifstream in(home / "talvenmark" / "dunoveil_ps.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log,
            "TileSet2D::init (width=1000, height=100, overflow =(Rectangle - left: -10, right: 10, top: -10, "
            "bottom: 10)\n"
            ", cpus=4)\n"
            "    rows = 1cols = 4\n"
            "TileSet2D::increase ()\n"
            "    cols: 3 rows: 1\n"
            "TileSet2D::increase ()\n");
  in.close();
  std::error_code ignored;
  fs::remove_all(home, ignored);
}
