// PNG and TIFF through Windows' imaging component: what is written reads back, 16-bit samples
// keep the host's range, and a failed write leaves no file behind.
#include "tools/host/image_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/win32/raw_image_files.h"
#include "tests/win32/test_support.h"

namespace {

using dvhost::HostImage;

TEST(ImageIo, WhatIsWrittenReadsBack) {
  const struct {
    const wchar_t* name;
    int channels, bits;
  } cases[] = {{L"gray.png", 1, 8},   {L"rgb.png", 3, 8},     {L"rgba.png", 4, 8},
               {L"gray.tif", 1, 8},   {L"rgb.tif", 3, 8},     {L"rgba.tif", 4, 8},
               {L"rgb16.tif", 3, 16}, {L"rgba16.tif", 4, 16}, {L"gray16.tif", 1, 16}};
  dvtest::TempFolder folder;
  for (const auto& [name, channels, bits] : cases) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    const HostImage image = dvtest::pattern_image(5, 3, channels, bits);
    std::string error;
    ASSERT_TRUE(dvhost::write_image(folder.file(name), image, error)) << error;
    HostImage read;
    ASSERT_TRUE(dvhost::read_image(folder.file(name), read, error)) << error;
    EXPECT_EQ(read, image);
  }
  EXPECT_EQ(dvtest::entries(folder.path()), int(std::size(cases)));  // no temporary files left
}

TEST(ImageIo, GrayWithAlphaComesBackAsColour) {
  dvtest::TempFolder folder;
  const struct {
    const wchar_t* name;
    int channels, bits;
  } cases[] = {{L"ga.png", 2, 8}, {L"ga.tif", 2, 8}};
  for (const auto& [name, channels, bits] : cases) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    std::string error;
    const HostImage gray = dvtest::pattern_image(5, 3, channels, bits);
    ASSERT_TRUE(dvhost::write_image(folder.file(name), gray, error)) << error;
    HostImage read;
    ASSERT_TRUE(dvhost::read_image(folder.file(name), read, error)) << error;
    ASSERT_EQ(read.channels, channels + 2);
    ASSERT_EQ(read.bits, bits);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(read.sample(x, y, c), gray.sample(x, y, 0));
        if (channels == 2) {
          EXPECT_EQ(read.sample(x, y, 3), gray.sample(x, y, 1));
        }
      }
    }
  }
}

TEST(ImageIo, SixteenBitsGoIntoPngAsEight) {
  dvtest::TempFolder folder;
  std::string error;
  HostImage read;
  // 16 bits into PNG: 8 bits, value * 255 / 32768 rounded.
  const HostImage deep = dvtest::pattern_image(5, 3, 3, 16);
  ASSERT_TRUE(dvhost::write_image(folder.file(L"deep.png"), deep, error)) << error;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"deep.png"), read, error)) << error;
  ASSERT_EQ(read.bits, 8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(read.sample(x, y, c), std::nearbyint(deep.sample(x, y, c) * 255 / 32768));
    }
  }
}

TEST(ImageIo, SixteenBitSamplesMapOntoTheHostsRange) {
  EXPECT_EQ(dvhost::to_host16(0), 0);
  EXPECT_EQ(dvhost::to_host16(65535), 32768);
  EXPECT_EQ(dvhost::to_file16(32768), 65535);
  EXPECT_EQ(dvhost::to_file16(16384), 32768);  // half: 16384 * 65535 / 32768 = 32767.5, rounded up
  for (unsigned value = 0; value <= 32768; ++value) {
    ASSERT_EQ(dvhost::to_host16(dvhost::to_file16(std::uint16_t(value))), value);
  }
}

// A depth map of any photo format reads as 8-bit gray: gray as it is, colour by the Rec. 709
// weights, alpha ignored, 16-bit samples at their nearest 8-bit value; so a 16-bit map holding the
// 8-bit values times 257 reads as the 8-bit one.
TEST(ImageIo, DepthMapsOfEveryFormatReduceToEightBitGray) {
  dvtest::TempFolder folder;
  const int width = 5, height = 3;
  for (int channels = 1; channels <= 4; ++channels) {
    std::vector<std::uint16_t> narrow, deep;
    std::vector<int> expected;
    for (int p = 0; p < width * height; ++p) {
      int rgb[3];
      for (int c = 0; c < channels; ++c) {
        const int value = (p * 53 + c * 101 + 11) % 256;
        if (c < 3) rgb[c] = value;
        narrow.push_back(static_cast<std::uint16_t>(value));
        deep.push_back(static_cast<std::uint16_t>(value * 257));
      }
      const double luma = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
      expected.push_back(channels < 3 ? rgb[0] : static_cast<int>(std::lround(luma)));
    }
    for (const wchar_t* extension : {L".png", L".tif"}) {
      const std::wstring name = std::to_wstring(channels) + extension;
      SCOPED_TRACE(std::string(name.begin(), name.end()));
      const bool png = extension[1] == L'p';
      const auto write = [&](const std::wstring& path, int bits, const std::vector<std::uint16_t>& samples) {
        return png ? dvtest::write_raw_png(path, width, height, channels, bits, samples)
                   : dvtest::write_raw_tiff(path, width, height, channels, bits, samples);
      };
      ASSERT_TRUE(write(folder.file(L"8-" + name), 8, narrow));
      ASSERT_TRUE(write(folder.file(L"16-" + name), 16, deep));
      HostImage from8, from16;
      std::string error;
      if (channels == 2 && !png) {
        // Wine's TIFF reader refuses gray with alpha, as a photo or as a depth map: the message
        // names what is not supported.
        for (const wchar_t* bits : {L"8-", L"16-"}) {
          EXPECT_FALSE(dvhost::read_gray8(folder.file(bits + name), from8, error));
          EXPECT_EQ(error.find("gray with alpha in a TIFF file is not supported"), 0u) << error;
          EXPECT_FALSE(dvhost::read_image(folder.file(bits + name), from8, error));
          EXPECT_EQ(error.find("gray with alpha in a TIFF file is not supported"), 0u) << error;
        }
        continue;
      }
      ASSERT_TRUE(dvhost::read_gray8(folder.file(L"8-" + name), from8, error)) << error;
      ASSERT_TRUE(dvhost::read_gray8(folder.file(L"16-" + name), from16, error)) << error;
      ASSERT_EQ(from8.channels, 1);
      ASSERT_EQ(from8.bits, 8);
      EXPECT_EQ(from16, from8);
      for (int p = 0; p < width * height; ++p) ASSERT_EQ(from8.data[p], expected[p]) << p;
    }
  }
  // The nearest 8-bit value, round(v * 255 / 65535): 128 is 0.498, 129 is 0.502, 32767 is
  // 127.498, 32768 is 127.502.
  const std::vector<std::uint16_t> deep = {0, 128, 129, 32767, 32768, 65407, 65535};
  const std::uint8_t nearest[] = {0, 0, 1, 127, 128, 255, 255};
  ASSERT_TRUE(dvtest::write_raw_png(folder.file(L"gray16.png"), 7, 1, 1, 16, deep));
  HostImage gray;
  std::string error;
  ASSERT_TRUE(dvhost::read_gray8(folder.file(L"gray16.png"), gray, error)) << error;
  for (int x = 0; x < 7; ++x) EXPECT_EQ(gray.data[x], nearest[x]) << deep[x];
}

// CMYK is read as RGB without a colour profile: each of red, green and blue is what its ink and
// black leave, R = (1 - C)(1 - K) on a 0..1 scale, in 8 and 16 bits. CMYK with alpha, which Wine's
// TIFF reader refuses, is refused by name.
TEST(ImageIo, CmykIsReadAsRgbByWhatItsInksLeave) {
  dvtest::TempFolder folder;
  for (const int bits : {8, 16}) {
    for (const int channels : {4, 5}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
      const double most = bits == 8 ? 255 : 65535;
      std::vector<std::uint16_t> inks;
      for (int i = 0; i < 6 * 2 * channels; ++i)
        inks.push_back(static_cast<std::uint16_t>(std::lround((i * 37 % 101) / 100.0 * most)));
      dvtest::TiffLayout layout;
      layout.cmyk = true;
      const std::wstring name =
          folder.file(L"cmyk" + std::to_wstring(bits) + L"-" + std::to_wstring(channels) + L".tif");
      ASSERT_TRUE(dvtest::write_raw_tiff_as(name, 6, 2, channels, bits, inks, layout));
      HostImage read;
      std::vector<std::string> notes;
      std::string error;
      if (channels == 5) {
        EXPECT_FALSE(dvhost::read_image(name, read, error, notes));
        EXPECT_EQ(error.find("CMYK with alpha in a TIFF file is not supported"), 0u) << error;
        continue;
      }
      ASSERT_TRUE(dvhost::read_image(name, read, error, notes)) << error;
      ASSERT_EQ(read.channels, 3);
      ASSERT_EQ(read.bits, bits);
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].find("is CMYK"), 0u) << notes[0];
      for (int p = 0; p < 12; ++p) {
        const std::uint16_t* ink = inks.data() + p * channels;
        for (int c = 0; c < 3; ++c) {
          const double file_value = std::nearbyint(most * (1 - ink[c] / most) * (1 - ink[3] / most));
          const double expected = bits == 8 ? file_value : dvhost::to_host16(std::uint16_t(file_value));
          EXPECT_EQ(read.sample(p % 6, p / 6, c), expected) << "pixel " << p << " channel " << c;
        }
      }
    }
  }
}

TEST(ImageIo, FailuresSayWhyAndLeaveNoFile) {
  dvtest::TempFolder folder;
  std::string error;
  HostImage image;
  EXPECT_FALSE(dvhost::read_image(folder.file(L"missing.png"), image, error));
  EXPECT_EQ(error, "no such file");
  std::FILE* text = _wfopen(folder.file(L"text.png").c_str(), L"wb");
  ASSERT_NE(text, nullptr);
  std::fputs("not an image", text);
  std::fclose(text);
  EXPECT_FALSE(dvhost::read_image(folder.file(L"text.png"), image, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(image.empty());

  const HostImage small = dvtest::pattern_image(3, 2, 3, 8);
  EXPECT_FALSE(dvhost::write_image(folder.file(L"out.jpg"), small, error));
  EXPECT_FALSE(dvhost::write_image(folder.file(L"no-folder\\out.png"), small, error));
  // A write that fails keeps the file it would have replaced.
  ASSERT_TRUE(dvhost::write_image(folder.file(L"kept.png"), small, error));
  EXPECT_FALSE(dvhost::write_image(folder.file(L"kept.png"), dvtest::pattern_image(3, 2, 3, 32), error));
  HostImage read;
  ASSERT_TRUE(dvhost::read_image(folder.file(L"kept.png"), read, error));
  EXPECT_EQ(read, small);
  EXPECT_EQ(dvtest::entries(folder.path()), 2);  // text.png and kept.png
}

// A disk that fills up while the file is written: the write is an error for both formats,
// whether the disk takes nothing, part of the file or all but its last byte, and the earlier
// file of that name stays as it was, with no temporary file left.
TEST(ImageIo, AFileThatDoesNotFitIsAnErrorAndKeepsTheEarlierOne) {
  dvtest::TempFolder folder;
  const HostImage earlier = dvtest::pattern_image(4, 3, 3, 8);
  const HostImage image = dvtest::pattern_image(300, 200, 3, 16);
  for (const wchar_t* name : {L"r.png", L"r.tif"}) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    std::string error;
    const std::wstring whole = folder.file(std::wstring(L"whole-") + name);
    ASSERT_TRUE(dvhost::write_image(whole, image, error)) << error;
    const std::uint64_t size = dvtest::file_bytes(whole).size();
    ASSERT_GT(size, 100u);
    ASSERT_TRUE(dvhost::write_image(folder.file(name), earlier, error)) << error;
    const std::string kept = dvtest::file_bytes(folder.file(name));
    for (const std::uint64_t room : {std::uint64_t{0}, size / 2, size - 1}) {
      SCOPED_TRACE(room);
      error.clear();
      EXPECT_FALSE(dvhost::write_image(folder.file(name), image, error, room));
      EXPECT_EQ(error, "the disk is full; the file was not written");
      EXPECT_EQ(dvtest::file_bytes(folder.file(name)), kept);
      EXPECT_EQ(GetFileAttributesW(dvhost::temporary_name(folder.file(name)).c_str()),
                INVALID_FILE_ATTRIBUTES);
    }
    // Room for exactly the file is enough.
    ASSERT_TRUE(dvhost::write_image(folder.file(name), image, error, size)) << error;
    EXPECT_EQ(dvtest::file_bytes(folder.file(name)), dvtest::file_bytes(whole));
  }
}

// What a killed run left under the temporary name is replaced by the next write of that file, not
// left beside it; while another writer holds it, the write fails and says so.
TEST(ImageIo, ATemporaryFileLeftByAKilledRunDoesNotPileUp) {
  dvtest::TempFolder folder;
  const std::wstring path = folder.file(L"r.tif");
  const std::wstring temporary = dvhost::temporary_name(path);
  std::FILE* left = _wfopen(temporary.c_str(), L"wb");
  ASSERT_NE(left, nullptr);
  std::fputs("half a file", left);
  std::fclose(left);
  const HostImage image = dvtest::pattern_image(5, 3, 3, 8);
  std::string error;
  ASSERT_TRUE(dvhost::write_image(path, image, error)) << error;
  EXPECT_EQ(dvtest::entries(folder.path()), 1);
  HostImage read;
  ASSERT_TRUE(dvhost::read_image(path, read, error)) << error;
  EXPECT_EQ(read, image);

  HANDLE writer = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(dvhost::write_image(path, dvtest::pattern_image(2, 2, 3, 8), error));
  EXPECT_EQ(error, "another run is writing the same file");
  CloseHandle(writer);
  ASSERT_TRUE(dvhost::read_image(path, read, error)) << error;
  EXPECT_EQ(read, image);
}

}  // namespace
