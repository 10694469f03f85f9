// The real module's progress as the host sees it: each final render is one bar, whose fraction
// done / total never falls back and is at least 95 % full before the start selector returns, on
// both paths, in every view and over the formats the host can deliver; a cancel still stops it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/win32/test_support.h"
#include "tools/host/host_session.h"

namespace {

using dvhost::Descriptor;
using dvhost::Document;
using dvhost::HostOptions;
using dvhost::HostSession;
using dvhost::RunResult;

using dvtest::module_path;

// A document of one format: the image's channels (gray, gray + alpha, RGB, RGBA) and bits, and
// how the layer fields describe it (a host that leaves them 0 and delivers 2 planes of an RGB
// image gives the two-channel format).
struct Format {
  int channels;
  int bits;
  dvhost::LayerFields layers = dvhost::LayerFields::kAuto;
  int planes = 0;
};

const Format kFormats[] = {
    {1, 8},
    {2, 8},
    {3, 8},
    {4, 8},
    {1, 16},
    {2, 16},
    {3, 16},
    {4, 16},
    {1, 32},
    {2, 32},
    {3, 32},
    {4, 32},
    {3, 8, dvhost::LayerFields::kZero, 2},
};

std::string format_name(const Format& f) {
  return std::to_string(f.channels) + " channels of " + std::to_string(f.bits) + " bits" +
         (f.planes ? ", " + std::to_string(f.planes) + " planes, layer fields 0" : "");
}

// One view of one path: the selection and what it is used as, Show and Radius.
struct View {
  const char* path;
  bool selection;
  int selectionIs;  // 1 depth map, 2 iris
  int show;
  double radius;
};

const View kViews[] = {
    {"depth map", true, 1, 1, 40.0},         {"depth map", true, 1, 1, 0.0},
    {"depth map", true, 1, 2, 40.0},         {"depth map", true, 1, 3, 40.0},
    {"depth map", true, 1, 4, 40.0},         {"depth map", true, 1, 5, 40.0},
    {"depth map", true, 1, 6, 40.0},         {"depth map", true, 1, 7, 40.0},
    {"no selection", false, 1, 1, 40.0},     {"no selection", false, 1, 1, 0.0},
    {"no selection", false, 1, 2, 40.0},     {"no selection", false, 1, 3, 40.0},
    {"no selection", false, 1, 4, 40.0},     {"selection as iris", true, 2, 1, 40.0},
    {"selection as iris", true, 2, 2, 40.0},
};

Document document_of(const Format& f, bool selection, int width = 48, int height = 36) {
  Document document;
  document.image = dvtest::pattern_image(width, height, f.channels, f.bits);
  if (selection) document.mask = dvtest::pattern_image(width, height, 1, 8);
  document.layers = f.layers;
  document.planes = f.planes;
  return document;
}

Descriptor settings_of(const View& v) {
  return Descriptor{dvhost::float_item(ps::MakeCode("RADI"), v.radius),
                    dvhost::integer_item(ps::MakeCode("SEIS"), v.selectionIs),
                    dvhost::integer_item(ps::MakeCode("SHOW"), v.show)};
}

class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(module.load(module_path(), error)) << error;
  }
  // Renders one view of one format and checks the bar that the host saw.
  void check_bar(const Format& format, const View& view) {
    std::vector<std::pair<int, int>> reports;
    HostOptions options;
    options.descriptor = settings_of(view);
    options.on_progress = [&](std::int32_t done, std::int32_t total) { reports.emplace_back(done, total); };
    HostSession session(module, options);
    const RunResult result = session.run(document_of(format, view.selection));
    ASSERT_EQ(result.status, 0) << dvhost::status_text(result.status);
    EXPECT_EQ(session.report().bad_progress, 0) << "every report has 0 <= done <= total and total > 0";
    // The last report is the start selector's own, after the render.
    ASSERT_GE(reports.size(), 2u) << "the render reports, then the start selector once";
    double previous = 0.0;
    double rendered = 0.0;  // the bar before the start selector's report
    std::string fallback;   // the first report below the one before it
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const auto [done, total] = reports[i];
      ASSERT_GT(total, 0);
      const double fraction = double(done) / total;
      if (fraction < previous && fallback.empty()) {
        fallback = "report " + std::to_string(i + 1) + " of " + std::to_string(reports.size()) + ": " +
                   std::to_string(done) + " of " + std::to_string(total) + " after " +
                   std::to_string(previous);
      }
      previous = fraction;
      if (i + 1 < reports.size()) rendered = fraction;
    }
    EXPECT_EQ(fallback, "") << "the bar never falls back";
    EXPECT_GE(rendered, 0.95) << "the bar before the render returned";
  }
  dvhost::PluginModule module;
};

TEST_F(ProgressBarTest, EachRenderIsOneBarFilledBeforeTheStartSelectorReturns) {
  for (const Format& format : kFormats) {
    for (const View& view : kViews) {
      SCOPED_TRACE(format_name(format) + ", " + view.path + ", show " + std::to_string(view.show) +
                   ", radius " + std::to_string(view.radius));
      check_bar(format, view);
    }
  }
}

TEST_F(ProgressBarTest, ACancelFromTheAbortProcedureStillStopsTheRender) {
  const Format format{3, 8};
  for (const View& view : {kViews[0], kViews[8]}) {
    const Document document = document_of(format, view.selection, 160, 120);
    // The abort procedure says yes once the bar has reached `from`: at the first report, half-way
    // and near the end.
    for (const double from : {0.0, 0.5, 0.9}) {
      SCOPED_TRACE(std::string(view.path) + ", cancelled from " + std::to_string(from));
      HostSession* cancelled = nullptr;
      int yes = 0;  // the abort call that says yes
      HostOptions options;
      options.descriptor = settings_of(view);
      options.on_progress = [&](std::int32_t done, std::int32_t total) {
        if (yes == 0 && double(done) / total >= from) {
          yes = cancelled->report().abort_calls + 1;
          cancelled->options().abort_after = yes;
        }
      };
      HostSession session(module, options);
      cancelled = &session;
      const RunResult result = session.run(document);
      EXPECT_EQ(result.status, -128);
      ASSERT_GT(yes, 0);
      EXPECT_EQ(session.report().abort_calls, yes + 1)
          << "nothing more is asked but the start selector's own";
      EXPECT_EQ(session.report().leaks(), 0);
    }
  }
}

// A cancel once the tiles are under way, at a large radius where every worker's tile takes long:
// the workers stop in the middle of their tiles. The bar counts the rows of every worker, and the
// start selector's own report after the render shows how far they got: near where the cancel
// came, whereas workers that finished their tiles would take it near the end.
TEST_F(ProgressBarTest, ACancelStopsEveryWorkerInTheMiddleOfItsTile) {
  const Format format{3, 8};
  const View view{"depth map", true, 1, 1, 300.0};
  Document document = document_of(format, true, 600, 400);
  // A depth map of smooth bands, as photographs have: each worker renders one large tile.
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 600; ++x) document.mask.set_sample(x, y, 0, (y * 255 / 399 + x / 60) % 256);
  }
  // Cancelled once the bar has passed the preparations (the tables and iris shapes, a few per
  // cent of it) and the workers have rendered a little of their tiles.
  HostSession* cancelled = nullptr;
  double atCancel = -1.0;
  double last = 0.0;
  HostOptions options;
  options.descriptor = settings_of(view);
  options.on_progress = [&](std::int32_t done, std::int32_t total) {
    last = double(done) / total;
    if (atCancel < 0.0 && last >= 0.1) {
      atCancel = last;
      cancelled->options().abort_after = cancelled->report().abort_calls + 1;
    }
  };
  HostSession session(module, options);
  cancelled = &session;
  ASSERT_EQ(session.run(document).status, -128);
  ASSERT_GE(atCancel, 0.1);
  EXPECT_LT(last - atCancel, (1.0 - atCancel) / 3)
      << "the bar stood at " << atCancel << " at the cancel and at " << last << " after the render";
  EXPECT_EQ(session.report().leaks(), 0);
}

}  // namespace
