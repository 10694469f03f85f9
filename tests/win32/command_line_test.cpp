// The dvhost program, run in this process over the probe: each failure is one line with a
// non-zero exit and no output file; settings reach the module typed by its terminology.
#include "tools/host/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/test_support.h"
#include "tools/host/image_io.h"
#include "tools/host/scene.h"

namespace {

using dvhost::HostImage;

struct Outcome {
  int code;
  std::string out, err;
};

std::string contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(probe.ok());
    std::string error;
    ASSERT_TRUE(dvhost::write_image(folder.file(L"in.png"), image, error)) << error;
    ASSERT_TRUE(dvhost::write_image(folder.file(L"depth.png"), dvtest::pattern_image(7, 5, 1, 8), error))
        << error;
    ASSERT_TRUE(dvhost::write_image(folder.file(L"small.png"), dvtest::pattern_image(6, 5, 1, 8), error))
        << error;
  }
  Outcome dvhost(std::vector<std::wstring> arguments) {
    arguments.insert(arguments.begin(), {L"--module", dvtest::probe_path()});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = dvhost::run_dvhost(arguments, out, err, false);
    return {code, contents(out), contents(err)};
  }

  dvtest::Probe probe;
  dvtest::TempFolder folder;
  const HostImage image = dvtest::pattern_image(7, 5, 3, 8);
};

TEST_F(CommandLineTest, FiltersAnImageWithItsDepthMapAndSettings) {
  const std::wstring output = folder.file(L"out.tif");
  const Outcome run = dvhost({folder.file(L"in.png"), L"-o", output, L"--depth", folder.file(L"depth.png"),
                              L"--set", L"RADI=4", L"--set", L"DEIN=true", L"--set", L"show=2"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("out.tif"), std::string::npos) << run.out;
  HostImage written;
  std::string error;
  ASSERT_TRUE(dvhost::read_image(output, written, error)) << error;
  EXPECT_EQ(written, image);  // the probe copies
  const ProbeRecord& seen = probe.record();
  EXPECT_TRUE(seen.have_mask);
  EXPECT_EQ(seen.play_info, ps::kPlayDontDisplay);
  ASSERT_EQ(seen.keys_delivered, 3);
  // RADI is an integer in the probe's terminology; SHOW, absent there, is an integer by default.
  EXPECT_EQ(seen.delivered[0], ps::MakeCode("RADI"));
  EXPECT_EQ(seen.delivered_types[0], ps::kTypeInteger);
  EXPECT_EQ(seen.integers[0], 4);
  EXPECT_EQ(seen.delivered_types[1], ps::kTypeBoolean);
  EXPECT_TRUE(seen.booleans[1]);
  EXPECT_EQ(seen.delivered[2], ps::MakeCode("SHOW"));
  EXPECT_EQ(seen.integers[2], 2);

  probe.reset();
  ASSERT_EQ(dvhost({folder.file(L"in.png"), L"-o", output, L"--dialog"}).code, 0);
  EXPECT_EQ(probe.record().play_info, ps::kPlayDisplay);
}

TEST_F(CommandLineTest, EachFailureIsOneLineWithoutAnOutputFile) {
  const std::wstring output = folder.file(L"result.png");
  const struct {
    const char* name;
    std::vector<std::wstring> arguments;
    int code;
    const char* says;
  } cases[] = {
      {"unreadable input", {folder.file(L"missing.png"), L"-o", output}, 1, "cannot read"},
      {"depth map of another size",
       {folder.file(L"in.png"), L"-o", output, L"--depth", folder.file(L"small.png")},
       1,
       "6x5 but the image is 7x5"},
      {"unknown key", {folder.file(L"in.png"), L"-o", output, L"--set", L"WXYZ=1"}, 2, "unknown key 'WXYZ'"},
      {"value of the wrong type",
       {folder.file(L"in.png"), L"-o", output, L"--set", L"RADI=4.5"},
       2,
       "whole number"},
      {"unknown option", {folder.file(L"in.png"), L"--fast"}, 2, "unknown option"},
      {"depth map without an image",
       {L"--depth", folder.file(L"depth.png"), L"-o", output},
       2,
       "needs an input"},
      {"output of no known format",
       {folder.file(L"in.png"), L"-o", folder.file(L"x.bmp")},
       2,
       ".png or .tif"},
      {"missing module",
       {L"--module", folder.file(L"none.8bf"), folder.file(L"in.png"), L"-o", output},
       1,
       "cannot load the module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = dvhost(c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(dvtest::exists(output));
  }
}

TEST_F(CommandLineTest, AFailedRenderKeepsTheOldOutputAndSaysWhy) {
  const std::wstring output = folder.file(L"result.png");
  const HostImage old = dvtest::pattern_image(2, 2, 1, 8);
  std::string error;
  ASSERT_TRUE(dvhost::write_image(output, old, error));
  probe.config().start_status = ps::kErrorStringReported;
  std::snprintf(probe.config().error_text, sizeof probe.config().error_text, "the probe refuses");
  const Outcome run = dvhost({folder.file(L"in.png"), L"-o", output});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("the probe refuses"), std::string::npos) << run.err;
  HostImage kept;
  ASSERT_TRUE(dvhost::read_image(output, kept, error));
  EXPECT_EQ(kept, old);
  EXPECT_EQ(dvtest::entries(folder.path()), 4);  // in, depth, small and the old result
}

TEST_F(CommandLineTest, WithoutAnInputItFiltersTheSceneIntoOut) {
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  const Outcome run = dvhost({});
  SetCurrentDirectoryW(previous);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("out/dunoveil-scene.png"), std::string::npos) << run.out;
  const dvhost::Scene scene = dvhost::make_scene();
  HostImage result, input, depth;
  std::string error;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"out\\dunoveil-scene.png"), result, error)) << error;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"out\\dunoveil-scene-input.png"), input, error)) << error;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"out\\dunoveil-scene-depth.png"), depth, error)) << error;
  EXPECT_EQ(input, scene.image);
  EXPECT_EQ(depth, scene.depth);
  EXPECT_EQ(result, scene.image);
  EXPECT_TRUE(probe.record().have_mask);  // the depth map is the selection
}

TEST_F(CommandLineTest, HelpListsTheOptions) {
  const Outcome run = dvhost({L"--help"});
  EXPECT_EQ(run.code, 0);
  for (const char* option : {"--module", "-o", "--depth", "--set", "--dialog"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
