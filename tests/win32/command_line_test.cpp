// The dvhost program, run in this process over the probe: each failure is one line with a
// non-zero exit and no output file; settings reach the module typed by its terminology.
#include "tools/host/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/win32/raw_image_files.h"
#include "tests/win32/test_support.h"
#include "tools/host/image_io.h"
#include "tools/host/scene.h"

namespace {

using dvhost::HostImage;

// What one run leaves behind: the exit status and the full text of its two streams, captured so
// that a test can check the wording as well as the code.
struct Outcome {
  int code;
  std::string out, err;
};

// Counts newline characters, not pieces of text: a message without its closing newline counts as
// 0, so an expected count of 1 also proves that the line is ended.
int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Each test gets a fresh probe and a fresh folder holding three images: in.png (7 x 5, RGB),
// depth.png (7 x 5, one channel) and small.png (6 x 5, one column short, for the size mismatch).
// AFailedRenderKeepsTheOldOutputAndSaysWhy counts the folder's entries, so a further file written
// here changes the number expected there.
class CommandLineTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so the tests may take the probe and
  // the three files for granted.
  void SetUp() override {
    ASSERT_TRUE(probe.ok());
    std::string error;
    ASSERT_TRUE(dvhost::write_image(folder.file(L"in.png"), image, error)) << error;
    ASSERT_TRUE(dvhost::write_image(folder.file(L"depth.png"), dvtest::pattern_image(7, 5, 1, 8), error))
        << error;
    ASSERT_TRUE(dvhost::write_image(folder.file(L"small.png"), dvtest::pattern_image(6, 5, 1, 8), error))
        << error;
  }
  // Runs the program's entry point inside the test process and collects what it printed. The
  // method has the same name as the namespace, yet dvhost::run_dvhost still resolves, because a
  // name before :: is looked up among namespaces and types and passes over functions.
  Outcome dvhost(std::vector<std::wstring> arguments) {
    // The probe's path goes in front of the test's own arguments. A test that passes --module
    // itself therefore gives the option twice, and the "missing module" case relies on the later
    // one being used.
    arguments.insert(arguments.begin(), {L"--module", dvtest::probe_path()});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = dvhost::run_dvhost(arguments, out, err, false);
    return {code, dvtest::contents(out), dvtest::contents(err)};
  }

  dvtest::Probe probe;
  dvtest::TempFolder folder;
  // Initialised with the fixture, before SetUp writes it to in.png. Tests compare results with
  // this copy in memory, so reading and writing are both covered by the comparison.
  const HostImage image = dvtest::pattern_image(7, 5, 3, 8);
};

TEST_F(CommandLineTest, FiltersAnImageWithItsDepthMapAndSettings) {
  const std::wstring output = folder.file(L"out.tif");
  // Three kinds of setting in one run: a whole number, a boolean, and a key typed in lower case
  // that must arrive as SHOW. They are expected at the module in the order given here.
  const Outcome run = dvhost({folder.file(L"in.png"), L"-o", output, L"--depth", folder.file(L"depth.png"),
                              L"--set", L"RADI=4", L"--set", L"DEIN=true", L"--set", L"show=2"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("out.tif"), std::string::npos) << run.out;
  HostImage written;
  std::string error;
  ASSERT_TRUE(dvhost::read_image(output, written, error)) << error;
  EXPECT_EQ(written, image);  // the probe copies
  const ProbeRecord& seen = probe.record();
  // The depth map travels as the selection's mask, so this flag shows that --depth reached the
  // module.
  EXPECT_TRUE(seen.have_mask);
  // Without --dialog the module is told not to show its dialog; the second run below adds the
  // option and expects the opposite value.
  EXPECT_EQ(seen.play_info, ps::kPlayDontDisplay);
  // An ASSERT, because the checks below index the first three entries and mean nothing if fewer
  // keys arrived.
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
  // The path is shared by the cases and nothing creates it beforehand, so a result left by a case
  // that should have failed is noticed by the check at the end of the loop.
  const std::wstring output = folder.file(L"result.png");
  // The exit status separates two kinds of failure: 2 for a command line that is wrong in itself
  // (unknown key or option, bad value, missing input, unsupported extension), 1 for a well-formed
  // one that fails on a file, a folder or the module. The last case uses in.png, a file from
  // SetUp, as if it were a folder.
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
      {"an output folder that cannot be made",
       {folder.file(L"in.png"), L"-o", folder.file(L"no-parent\\no-folder\\out.png")},
       1,
       "cannot make the folder"},
      {"a file in the way of the output folder",
       {folder.file(L"in.png"), L"-o", folder.file(L"in.png\\out.png")},
       1,
       "a file of that name is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the record, so that the selector count checked below belongs to this case alone.
    probe.reset();
    const Outcome run = dvhost(c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(dvtest::exists(output));
    // This holds for the output folder cases too: the folder is tried before the filter starts, so
    // a long render is not lost to a bad output path.
    EXPECT_EQ(probe.record().selector_count, 0) << "refused before the module runs";
  }
}

// Each refusal names its cause with the path as it was typed (here relative to the current
// folder, and one Unix path), a code only where no cause is known; what a user should know of an
// image that is read is one note line.
TEST_F(CommandLineTest, EachRefusalNamesItsCauseWithThePathAsTyped) {
  const HostImage small = dvtest::pattern_image(4, 3, 3, 8);
  // The raw writers take 16-bit samples even for 8-bit files, hence the modulo 256 below: the last
  // CMYK sample, i = 47, is 1081 % 256 = 57.
  std::vector<std::uint16_t> rgb, cmyk;
  for (int i = 0; i < 4 * 3 * 3; ++i) rgb.push_back(std::uint16_t(i * 7 % 256));
  for (int i = 0; i < 4 * 3 * 4; ++i) cmyk.push_back(std::uint16_t(i * 23 % 256));
  std::string error;
  // Two folders with the names of an input and an output. Because result.png is a folder in this
  // test, the other cases write to different names.
  ASSERT_TRUE(CreateDirectoryW(folder.file(L"photos").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.file(L"result.png").c_str(), nullptr));
  // No samples are passed, so the file merely claims its size and stays small on disk.
  ASSERT_TRUE(dvtest::write_raw_png(folder.file(L"huge.png"), 60000, 60000, 3, 8, {}));
  // Here just the width breaks the limit of 30000 a side: 40000 x 20 x 3 is 2.4 million bytes,
  // which would fit easily, so the refusal must come from the side and not from the byte count.
  ASSERT_TRUE(dvtest::write_raw_tiff(folder.file(L"huge.tif"), 40000, 20, 3, 8, {}));
  ASSERT_TRUE(dvtest::raw_files::save(folder.file(L"empty.png"), {}));
  ASSERT_TRUE(
      dvtest::raw_files::save(folder.file(L"text.png"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm'}));
  ASSERT_TRUE(dvhost::write_image(folder.file(L"whole.png"), small, error)) << error;
  // Starting from a file the host wrote itself leaves the missing second half as the one thing
  // wrong with cut.png.
  std::string png = dvtest::file_bytes(folder.file(L"whole.png"));
  ASSERT_TRUE(dvtest::raw_files::save(folder.file(L"cut.png"), {png.begin(), png.begin() + png.size() / 2}));
  // Each call below names the one layout field that departs from the default, so every refusal or
  // note has a single cause.
  const auto tiff = [&](const wchar_t* name, int channels, const std::vector<std::uint16_t>& samples,
                        dvtest::TiffLayout layout) {
    return dvtest::write_raw_tiff_as(folder.file(name), 4, 3, channels, 8, samples, layout);
  };
  ASSERT_TRUE(tiff(L"cut.tif", 3, rgb, {.cut = 10}));
  ASSERT_TRUE(tiff(L"jpeg.tif", 3, rgb, {.compression = 7}));
  ASSERT_TRUE(tiff(L"planar.tif", 3, rgb, {.planar = true}));
  ASSERT_TRUE(tiff(L"cmyk.tif", 4, cmyk, {.cmyk = true}));
  ASSERT_TRUE(tiff(L"pages.tif", 3, rgb, {.pages = 3}));
  // A leading slash means the root of the current drive on Windows. The process id makes it
  // unlikely that a folder of this name exists, which the "parent folder does not exist" case
  // needs.
  const std::string no_folder = "/dvhost-no-folder-" + std::to_string(GetCurrentProcessId());
  const std::wstring unix_output(no_folder.begin(), no_folder.end());

  // The last two rows succeed with status 0 and still print one line, a note, so the checks in the
  // loop fit refusals and notes alike.
  const struct {
    std::vector<std::wstring> arguments;
    int code;
    std::string says;  // the line after "dvhost: ", or its beginning
  } cases[] = {
      {{L"photos", L"-o", L"r.png"}, 1, "cannot read 'photos': it is a folder, not an image"},
      {{L"in.png", L"-o", L"result.png"}, 1, "cannot write 'result.png': it is a folder, not a file"},
      {{L"in.png", L"--depth", L"photos"},
       1,
       "cannot read the depth map 'photos': it is a folder, not an image"},
      {{L"huge.png", L"-o", L"r.png"},
       1,
       "cannot read 'huge.png': the image is too large for this 32-bit host: 60000 x 60000 pixels, more than "
       "30000 a side"},
      {{L"huge.tif", L"-o", L"r.png"},
       1,
       "cannot read 'huge.tif': the image is too large for this 32-bit host: 40000 x 20 pixels, more than "
       "30000 a side"},
      {{L"empty.png", L"-o", L"r.png"}, 1, "cannot read 'empty.png': the file is empty"},
      {{L"cut.png", L"-o", L"r.png"},
       1,
       "cannot read 'cut.png': the file is cut short: it ends before its image does"},
      {{L"cut.tif", L"-o", L"r.png"},
       1,
       "cannot read 'cut.tif': the file is cut short: it ends before its image does"},
      {{L"jpeg.tif", L"-o", L"r.png"},
       1,
       "cannot read 'jpeg.tif': TIFF files compressed with JPEG are not read; store the image uncompressed, "
       "or "
       "with LZW or Deflate compression"},
      {{L"planar.tif", L"-o", L"r.png"},
       1,
       "cannot read 'planar.tif': TIFF files with separate colour planes are not read; store the image with "
       "its "
       "samples interleaved"},
      {{L"missing.png", L"-o", L"r.png"}, 1, "cannot read 'missing.png': no such file"},
      {{L"text.png", L"-o", L"r.png"},
       1,
       "cannot read 'text.png': not an image this host can read (error 0x"},
      {{L"in.png", L"-o", unix_output + L"/sub/out.png"},
       1,
       "cannot make the folder '" + no_folder + "/sub': its parent folder does not exist"},
      {{L"cmyk.tif", L"-o", L"cmyk-out.tif"},
       0,
       "note: 'cmyk.tif' is CMYK: it is read as RGB without a colour profile, R = (1 - C)(1 - K), G and B "
       "likewise from M and Y"},
      {{L"pages.tif", L"-o", L"pages-out.tif"}, 0, "note: 'pages.tif' holds 3 pages: the first is read"},
  };
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  // The cases use bare file names, which resolve against the current folder. That folder belongs
  // to the whole process, so it is put back after the loop; Windows also refuses to delete a
  // folder that is some process's current one. The loop uses EXPECT throughout, since a failing
  // ASSERT would return before the restore.
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    probe.reset();
    const Outcome run = dvhost(c.arguments);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(lines(run.err), 1) << run.err;
    // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test. It lets the row for text.png stop at "error 0x" and leave the code itself open.
    EXPECT_EQ(run.err.rfind("dvhost: " + c.says, 0), 0u) << run.err;
  }
  SetCurrentDirectoryW(previous);
}

// Files whose headers claim sizes this 32-bit host cannot hold, as image or as depth map: each is
// one line and exit status 1, no output file, never an abort. 30000 x 23861 16-bit RGB is
// 4 294 980 000 bytes, which wraps to 12 704 in a 32-bit size_t; 30000 x 24000 x 3 lies beyond
// the largest vector; 20000 x 20000 x 3 (1.2 GB) fails to allocate or to decode.
TEST_F(CommandLineTest, ImagesTooLargeForTheHostFailOnOneLine) {
  const std::wstring output = folder.file(L"result.png");
  // No side here exceeds 30000, so the side limit does not hide the byte limits under test. The
  // third row needs 30000 x 24000 x 3 = 2 160 000 000 bytes, more than the 2 147 483 647 a signed
  // 32-bit size can count. Rows that expect a bare "cannot read" leave open whether the decoder or
  // the allocation gives up.
  const struct {
    const char* name;
    const wchar_t* file;
    int width, height, channels, bits;
    bool png, as_depth;
    const char* says;
  } cases[] = {
      {"16-bit RGB whose bytes wrap", L"wrap.tif", 30000, 23861, 3, 16, false, false,
       "too large for this 32-bit host: 30000 x 23861 x 6 bytes"},
      {"the same as depth map", L"wrap-depth.tif", 30000, 23861, 3, 16, false, true,
       "too large for this 32-bit host: 30000 x 23861 x 6 bytes"},
      {"beyond the largest vector", L"huge.tif", 30000, 24000, 3, 8, false, false,
       "too large for this 32-bit host: 30000 x 24000 x 3 bytes"},
      {"a PNG whose decoder refuses the size", L"huge.png", 30000, 30000, 4, 16, true, false, "cannot read"},
      {"1.2 GB of RGB", L"large.tif", 20000, 20000, 3, 8, false, false, "cannot read"},
      {"the same as depth map", L"large-depth.tif", 20000, 20000, 3, 8, false, true,
       "cannot read the depth map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both writers take the same parameters, so the choice yields one function pointer and the
    // call below serves both formats.
    const auto write = c.png ? dvtest::write_raw_png : dvtest::write_raw_tiff;
    ASSERT_TRUE(write(folder.file(c.file), c.width, c.height, c.channels, c.bits, {}));
    // As a depth map the file accompanies the good 7 x 5 image. The expected message is about the
    // size the host can hold, so that check has to come before the two sizes are compared.
    const Outcome run = c.as_depth
                            ? dvhost({folder.file(L"in.png"), L"-o", output, L"--depth", folder.file(c.file)})
                            : dvhost({folder.file(c.file), L"-o", output});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(dvtest::exists(output));
  }
  // The byte count itself is taken in 64 bits.
  EXPECT_EQ(dvhost::image_bytes(30000, 23861, 3, 16), 4294980000u);
  // With a wrapped count the allocation would succeed with a buffer far too small for its image,
  // so the exception has to be thrown before any memory is requested.
  EXPECT_THROW(dvhost::make_image(30000, 23861, 3, 16), dvhost::ImageTooLarge);
}

// A list value beyond its list, or a number beyond the ends the filter clamps it to, is sent as
// given, with one warning naming the key, the value and the range (View's range follows whether
// the selection is a depth map).
TEST_F(CommandLineTest, ValuesOutsideTheirRangeAreSentWithAWarning) {
  const std::wstring output = folder.file(L"out.png");
  // SHOW ends at 7 with a depth map and at 4 without one, and SEIS=2 brings the end back to 4
  // although a map is given. Values are quoted as typed, 1e308 for example, not reformatted. In
  // the SELL row both values are out of range but one line is expected: the later setting replaces
  // the earlier before the check.
  const struct {
    std::vector<std::wstring> arguments;
    const char* warning;  // null: none
  } cases[] = {
      {{L"--set", L"SHOW=8", L"--depth", folder.file(L"depth.png")},
       "SHOW=8 is outside its list's range 1..7"},
      {{L"--set", L"SHOW=5"}, "SHOW=5 is outside its list's range 1..4 without a depth map"},
      {{L"--set", L"SHOW=5", L"--depth", folder.file(L"depth.png"), L"--set", L"SEIS=2"},
       "SHOW=5 is outside its list's range 1..4"},
      {{L"--set", L"SHOW=7", L"--depth", folder.file(L"depth.png")}, nullptr},
      {{L"--set", L"OUIM=5"}, "OUIM=5 is outside its list's range 1..4"},
      {{L"--set", L"OUIM=0"}, "OUIM=0 is outside its list's range 1..4"},
      {{L"--set", L"SEIS=3"}, "SEIS=3 is outside its list's range 1..2"},
      {{L"--set", L"OUIM=4", L"--set", L"IRFA=40"}, nullptr},  // IRFA is a number, not a list
      // Numbers beyond the ends the filter clamps them to: the value as given and those ends.
      {{L"--set", L"RADI=-5"}, "RADI=-5 is outside the range the filter clamps it to, 0..1000"},
      {{L"--set", L"OUCR=1e308"}, "OUCR=1e308 is outside the range the filter clamps it to, 0..1"},
      {{L"--set", L"RADI=1000"}, nullptr},
      {{L"--set", L"IRFA=0"}, "IRFA=0 is outside the range the filter clamps it to, 3 and above"},
      {{L"--set", L"IRAS=-0.76"}, "IRAS=-0.76 is outside the range the filter clamps it to, -0.75..0.75"},
      {{L"--set", L"OUCB=1.5"}, "OUCB=1.5 is outside the range the filter clamps it to, 0..1"},
      {{L"--set", L"SELL=-1", L"--set", L"SELL=256"},
       "SELL=256 is outside the range the filter clamps it to, 0..255"},
      {{L"--set", L"FOPO=300", L"--set", L"IFAN=-720", L"--set", L"HIPR=90"}, nullptr},  // not clamped
  };
  for (const auto& c : cases) {
    probe.reset();
    std::vector<std::wstring> arguments = {folder.file(L"in.png"), L"-o", output};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome run = dvhost(arguments);
    // Placed after the run because the trace is the program's own error text, which identifies the
    // case in a failure message.
    SCOPED_TRACE(run.err);
    // A warning does not change the exit status; the render still goes ahead.
    EXPECT_EQ(run.code, 0);
    if (c.warning) {
      EXPECT_EQ(lines(run.err), 1);
      EXPECT_NE(run.err.find(std::string("dvhost: warning: ") + c.warning), std::string::npos);
    } else {
      // Compared with the empty string rather than searched for a warning, so any other stray
      // output fails as well.
      EXPECT_EQ(run.err, "");
    }
  }
  // What reaches the module is the value given.
  probe.reset();
  ASSERT_EQ(dvhost({folder.file(L"in.png"), L"-o", output, L"--set", L"OUIM=5"}).code, 0);
  ASSERT_EQ(probe.record().keys_delivered, 1);
  EXPECT_EQ(probe.record().integers[0], 5);
}

// Every number on the command line follows the rule of the filter's own number fields: decimal,
// with an optional exponent and blanks around it, nothing else; a whole-number key takes a number
// whose value is whole. RADI is a whole number in the probe's terminology, FOPO a double.
TEST_F(CommandLineTest, NumbersAreDecimalWithBlanksAroundThemAndNothingElse) {
  const std::wstring output = folder.file(L"out.png");
  // sent is meaningful just where taken is true. RADI=3e9 is whole but above 2 147 483 647, the
  // largest 32-bit integer, and FOPO=1e999 is above the largest double, so both are refused rather
  // than cut down. RADI=-3 is taken although it lies below the filter's range: that earns a
  // warning, not a refusal, which is why the accepted cases do not check for an empty error text.
  const struct {
    const wchar_t* setting;
    bool taken;
    double sent;
  } cases[] = {
      {L"RADI= 5", true, 5},     {L"RADI=5 ", true, 5},       {L"RADI=1e1", true, 10},
      {L"RADI=-3", true, -3},    {L"FOPO= 2.5\t", true, 2.5}, {L"FOPO=1e2", true, 100},
      {L"FOPO=-.5", true, -0.5}, {L"RADI=0x10", false, 0},    {L"RADI=12abc", false, 0},
      {L"RADI=4.5", false, 0},   {L"RADI=3e9", false, 0},     {L"FOPO=0x10", false, 0},
      {L"FOPO=12abc", false, 0}, {L"FOPO=", false, 0},        {L"FOPO=nan", false, 0},
      {L"FOPO=inf", false, 0},   {L"FOPO=1e999", false, 0},   {L"FOPO=1,5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting, c.setting + wcslen(c.setting)));
    probe.reset();
    const Outcome run = dvhost({folder.file(L"in.png"), L"-o", output, L"--set", c.setting});
    // A refused value is a usage error, status 2, and the module must not have been called. "takes
    // a" is the wording shared by the whole-number and the plain-number refusals.
    if (!c.taken) {
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(lines(run.err), 1) << run.err;
      EXPECT_NE(run.err.find("takes a"), std::string::npos) << run.err;
      EXPECT_EQ(probe.record().selector_count, 0);
      continue;
    }
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(probe.record().keys_delivered, 1);
    // The key's first letter decides which array holds the value: RADI arrives as an integer, FOPO
    // as a double. A new row with another key has to fit this split.
    if (c.setting[0] == L'R') {
      EXPECT_EQ(probe.record().integers[0], c.sent);
    } else {
      EXPECT_EQ(probe.record().numbers[0], c.sent);
    }
  }
}

// A result keeps the channels of what was read, in either format; PNG holds 8 bits.
TEST_F(CommandLineTest, AResultKeepsTheChannelsOfWhatWasRead) {
  // g16.tif goes to both formats: TIFF keeps its 16 bits, PNG comes back with 8. The channel count
  // must survive in each row, including the four-channel one.
  const struct {
    const wchar_t *input, *output;
    int channels, bits, written_bits;
  } cases[] = {{L"g16.tif", L"g16-out.tif", 1, 16, 16},
               {L"g16.tif", L"g16-out.png", 1, 16, 8},
               {L"g8.tif", L"g8-out.tif", 1, 8, 8},
               {L"c16.tif", L"c16-out.tif", 3, 16, 16},
               {L"a16.tif", L"a16-out.tif", 4, 16, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output, c.output + wcslen(c.output)));
    std::string error;
    const HostImage input = dvtest::pattern_image(7, 5, c.channels, c.bits);
    ASSERT_TRUE(dvhost::write_image(folder.file(c.input), input, error)) << error;
    const Outcome run = dvhost({folder.file(c.input), L"-o", folder.file(c.output)});
    ASSERT_EQ(run.code, 0) << run.err;
    HostImage written;
    ASSERT_TRUE(dvhost::read_image(folder.file(c.output), written, error)) << error;
    EXPECT_EQ(written.channels, c.channels);
    EXPECT_EQ(written.bits, c.written_bits);
    // The samples can be compared just where the depth is unchanged; after 16 bits became 8 the
    // two images differ by definition. Equality is expected because the probe copies its input.
    if (c.written_bits == c.bits) {
      EXPECT_EQ(written, input);
    }
  }
}

// "--" ends the options: what follows is a file, whatever it begins with.
TEST_F(CommandLineTest, TwoDashesEndTheOptions) {
  std::string error;
  ASSERT_TRUE(dvhost::write_image(folder.file(L"-x.png"), image, error)) << error;
  // The output is a full path, so its argument does not begin with a dash; the input is the one
  // that does, and it must be given by its bare name for that.
  const std::wstring output = folder.file(L"-out.png");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  // The same file without "--" first: it is taken for an option, and the message itself points to
  // the remedy.
  const Outcome refused = dvhost({L"-x.png", L"-o", output});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("unknown option '-x.png' (see --help; -- ends the options)"), std::string::npos)
      << refused.err;
  const Outcome run = dvhost({L"-o", output, L"--", L"-x.png"});
  // Restored before the ASSERT below, which could return from the test early and leave the process
  // in the temporary folder.
  SetCurrentDirectoryW(previous);
  ASSERT_EQ(run.code, 0) << run.err;
  HostImage written;
  ASSERT_TRUE(dvhost::read_image(output, written, error)) << error;
  EXPECT_EQ(written, image);
}

TEST_F(CommandLineTest, AFailedRenderKeepsTheOldOutputAndSaysWhy) {
  const std::wstring output = folder.file(L"result.png");
  // 2 x 2 with one channel, unlike the 7 x 5 RGB input, so a result written over it could not pass
  // for the old file.
  const HostImage old = dvtest::pattern_image(2, 2, 1, 8);
  std::string error;
  ASSERT_TRUE(dvhost::write_image(output, old, error));
  // Makes the probe fail at its start with a status that says the module supplies its own error
  // text; that text has to reach the user in the one error line.
  probe.config().start_status = ps::kErrorStringReported;
  std::snprintf(probe.config().error_text, sizeof probe.config().error_text, "the probe refuses");
  const Outcome run = dvhost({folder.file(L"in.png"), L"-o", output});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(lines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("the probe refuses"), std::string::npos) << run.err;
  HostImage kept;
  ASSERT_TRUE(dvhost::read_image(output, kept, error));
  EXPECT_EQ(kept, old);
  // Besides the old result being intact, no partial or temporary file may stay behind in the
  // folder.
  EXPECT_EQ(dvtest::entries(folder.path()), 4);  // in, depth, small and the old result
}

TEST_F(CommandLineTest, WithoutAnInputItFiltersTheSceneIntoOut) {
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  // The default output path is relative, so the current folder decides where "out" is made. That
  // folder does not exist yet; the program has to create it.
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  // The empty list leaves --module as the sole option, so there is neither an input nor an output
  // name.
  const Outcome run = dvhost({});
  SetCurrentDirectoryW(previous);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("out/dunoveil-scene.png"), std::string::npos) << run.out;
  // Built a second time here and compared with what the run wrote, which works as long as
  // make_scene gives the same pixels on each call.
  const dvhost::Scene scene = dvhost::make_scene();
  HostImage result, input, depth;
  std::string error;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"out\\dunoveil-scene.png"), result, error)) << error;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"out\\dunoveil-scene-input.png"), input, error)) << error;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"out\\dunoveil-scene-depth.png"), depth, error)) << error;
  EXPECT_EQ(input, scene.image);
  EXPECT_EQ(depth, scene.depth);
  // The probe copies, so the filtered result equals the scene; the scene's input and depth map are
  // saved beside it under their own names.
  EXPECT_EQ(result, scene.image);
  EXPECT_TRUE(probe.record().have_mask);  // the depth map is the selection
}

TEST_F(CommandLineTest, HelpListsTheOptions) {
  const Outcome run = dvhost({L"--help"});
  // Asking for help counts as success, and the text is looked for on the normal output, not among
  // the errors.
  EXPECT_EQ(run.code, 0);
  for (const char* option : {"--module", "-o", "--depth", "--set", "--dialog"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
