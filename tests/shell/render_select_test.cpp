/*
 * Checks the step between a host's filter record and a render: the pixel format chosen from mode,
 * depth and planes, the refusal of images without a format, the lookup of record fields by number,
 * and the rectangles and rates requested before rendering. Each test starts from a zeroed record
 * and fills in the fields its case needs. No case here runs a render to completion.
 */
#include "shell/render_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "shell/filter_dunoveil.h"

namespace {

// Zeroing leaves every pointer and callback null, so a test must set the ones its call uses. The
// memset is valid only while FilterRecord stays trivially copyable.
std::unique_ptr<ps::FilterRecord> MakeRecord() {
  auto record = std::make_unique<ps::FilterRecord>();
  std::memset(record.get(), 0, sizeof(ps::FilterRecord));
  return record;
}

ps::Err16 PS_CALL AdvanceOk() { return 0; }

}  // namespace

// The planes delivered count as well as the layer fields: 3 layer planes plus transparency give
// format 14 with 4 planes, but 17 with 3, where alpha has no plane.
TEST(RenderSelection, FormatFromModeDepthAndPlanes) {
  const struct {
    const char* what;
    std::int16_t mode, layerPlanes, transparency, nonLayerPlanes, planes;
    std::int32_t depth;
    // pixelBytes spans all delivered planes, used or not: five 8-bit planes give 5, four 32-bit
    // planes 16. A depth of 0 counts as 8 bits, so 4 planes give 4.
    int format, pixelBytes;
  } cases[] = {
      {"8-bit RGB background", ps::kModeRGB, 0, 0, 3, 3, 8, 17, 3},
      {"8-bit RGB layer with transparency", ps::kModeRGB, 3, 1, 0, 4, 8, 14, 4},
      {"the same layer delivered with 3 planes", ps::kModeRGB, 3, 1, 0, 3, 8, 17, 3},
      {"16-bit grayscale", ps::kModeGray16, 0, 0, 1, 1, 16, 9, 2},
      {"32-bit RGB layer with transparency", ps::kModeRGB96, 3, 1, 0, 4, 32, 2, 16},
      {"a host that leaves the layer fields at 0", ps::kModeRGB, 0, 0, 0, 4, 0, 17, 4},
      {"five layer planes are limited to three", ps::kModeRGB, 5, 0, 0, 5, 8, 17, 5},
      {"multichannel with two layer planes", ps::kModeMultichannel, 2, 0, 0, 2, 8, 16, 2},
      {"8-bit gray with alpha", ps::kModeGrayScale, 1, 1, 0, 2, 8, 12, 2},
      {"CMYK", ps::kModeCMYK, 4, 0, 0, 4, 8, -1, 0},
      {"Lab", ps::kModeLab, 3, 0, 0, 3, 8, -1, 0},
      {"indexed", ps::kModeIndexed, 1, 0, 0, 1, 8, -1, 0},
      {"bitmap", ps::kModeBitmap, 1, 0, 0, 1, 1, -1, 0},
      {"a depth of 24", ps::kModeRGB, 3, 0, 0, 3, 24, -1, 0},
      {"a depth of 1", ps::kModeGrayScale, 1, 0, 0, 1, 1, -1, 0},
      {"RGB in one plane", ps::kModeRGB, 3, 0, 0, 1, 8, kTooFewPlanes, 0},
      {"RGB background in two planes", ps::kModeRGB, 0, 0, 3, 2, 16, kTooFewPlanes, 0},
      {"gray in no plane", ps::kModeGrayScale, 1, 0, 0, 0, 8, kTooFewPlanes, 0},
      {"RGBA in three planes is read as RGB", ps::kModeRGB, 3, 1, 0, 3, 32, 5, 12},
  };
  for (const auto& c : cases) {
    auto record = MakeRecord();
    record->imageMode = c.mode;
    record->inLayerPlanes = c.layerPlanes;
    record->inTransparencyMask = c.transparency;
    record->inNonLayerPlanes = c.nonLayerPlanes;
    record->planes = c.planes;
    record->depth = c.depth;
    std::int32_t pixelBytes = 0;
    EXPECT_EQ(SelectPixelFormat(record.get(), &pixelBytes), c.format) << c.what;
    // For a negative result the table's 0 is only a filler and the byte count goes unchecked.
    if (c.format >= 0) {
      EXPECT_EQ(pixelBytes, c.pixelBytes) << c.what;
    }
  }
}

TEST(RenderSelection, AnImageItCannotRenderIsRefusedUntouched) {
  const struct {
    const char* what;
    std::int16_t mode, layerPlanes, planes;
    ps::Err16 status;
  } cases[] = {
      {"CMYK", ps::kModeCMYK, 4, 4, ps::kFilterBadMode},
      {"RGB whose planes cannot hold its channels", ps::kModeRGB, 3, 2, ps::kFilterBadParameters},
  };
  for (const auto& c : cases) {
    auto record = MakeRecord();
    record->imageMode = c.mode;
    record->inLayerPlanes = c.layerPlanes;
    record->planes = c.planes;
    record->depth = 8;
    // Input is 0 and output 7, so even a plain copy of the input would show up as a write.
    unsigned char input[8] = {}, output[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    record->inData = input;
    record->outData = output;
    record->inRowBytes = record->outRowBytes = 8;
    record->outRect = {0, 0, 1, 4};
    TalvenmarkHost host("Test", "Test", 1, 0, 0, "");
    EXPECT_EQ(SelectRenderTemplate(&host, RenderInputs{}, record.get()), c.status) << c.what;
    for (unsigned char value : output) EXPECT_EQ(value, 7) << c.what;
  }
}

TEST(RenderSelection, RecordFieldsByIndex) {
  auto record = MakeRecord();
  // The initialiser runs top, left, bottom, right, while indices 0 to 3 read left, right, top,
  // bottom. Four different values expose any swap.
  record->outRect = {-2, 3, 40, 50};
  record->inRowBytes = 123456;
  // A negative value shows that the field is widened with its sign: it must come back as -1, not
  // 65535.
  record->inTransparencyMask = -1;
  record->depth = 16;
  int data = 0;
  record->maskData = &data;
  EXPECT_EQ(GetFilterRecordField(0, record.get()), 3);
  EXPECT_EQ(GetFilterRecordField(1, record.get()), 50);
  EXPECT_EQ(GetFilterRecordField(2, record.get()), -2);
  EXPECT_EQ(GetFilterRecordField(3, record.get()), 40);
  EXPECT_EQ(GetFilterRecordField(4, record.get()), 123456);
  EXPECT_EQ(GetFilterRecordField(8, record.get()), -1);
  EXPECT_EQ(GetFilterRecordField(13, record.get()), 16);
  EXPECT_EQ(GetFilterRecordField(17, record.get()), reinterpret_cast<std::intptr_t>(&data));
}

TEST(RenderSelection, SetupAsksForTheWholeImageReduced) {
  pfFilterDunoveil plugin("Dunoveil", "Talvenmark", "Test");
  auto record = MakeRecord();
  // Height comes first, as filterRect confirms below. Neither side divides by 3, so the reduced
  // sizes show rounding down: 601 / 3 gives 200 and 1000 / 3 gives 333.
  record->imageSize = {601, 1000};
  record->planes = 4;
  record->haveMask = 1;
  record->autoMask = 1;
  record->advanceState = &AdvanceOk;
  EXPECT_EQ(plugin.SetupFilterRecord(record.get(), 3), 0);
  const auto expectRect = [](const ps::Rect& r, int top, int left, int bottom, int right, const char* name) {
    EXPECT_EQ(r.top, top) << name;
    EXPECT_EQ(r.left, left) << name;
    EXPECT_EQ(r.bottom, bottom) << name;
    EXPECT_EQ(r.right, right) << name;
  };
  expectRect(record->filterRect, 0, 0, 601, 1000, "filterRect");
  expectRect(record->inRect, 0, 0, 200, 333, "inRect");
  expectRect(record->outRect, 0, 0, 200, 333, "outRect");
  expectRect(record->maskRect, 0, 0, 200, 333, "maskRect");
  // Rates are 16.16 fixed point, so the factor sits in the upper 16 bits.
  EXPECT_EQ(record->inputRate, 3 << 16);
  EXPECT_EQ(record->maskRate, 3 << 16);
  EXPECT_EQ(record->inHiPlane, 3);
  EXPECT_EQ(record->outLoPlane, 0);
  EXPECT_EQ(record->inputPadding, 255);
  EXPECT_EQ(record->maskPadding, 0);
  EXPECT_EQ(record->autoMask, 0);

  // A factor of 0 acts as 1. The record is reused, so the reduced rectangle from the first call
  // must be replaced by the full size.
  EXPECT_EQ(plugin.SetupFilterRecord(record.get(), 0), 0);
  expectRect(record->inRect, 0, 0, 601, 1000, "inRect at factor 0");
  EXPECT_EQ(record->inputRate, 1 << 16);
}
