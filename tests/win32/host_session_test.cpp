// HostSession against the probe module: formats and padded rows, the selector order, reduced
// rates, the mask, padding outside the image, descriptors, withheld services, memory refusals and
// leaks, cancelling, progress, colours and drawing.
#include "tools/host/host_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "tests/win32/test_support.h"

namespace {

using dvhost::Document;
using dvhost::HostImage;
using dvhost::HostOptions;
using dvhost::HostSession;
using dvhost::RunResult;

// The probe asks for kRadius, kFacets and kInvert, in that order, through its key array. kShow is
// not in that array, so it stands for a key the host delivers unasked.
constexpr ps::Code kRadius = ps::MakeCode("RADI");
constexpr ps::Code kFacets = ps::MakeCode("IRFA");
constexpr ps::Code kInvert = ps::MakeCode("DEIN");
constexpr ps::Code kShow = ps::MakeCode("SHOW");

// Each test sets probe.config(), calls run(), then reads two accounts of the same run: the host's
// in report() and the module's own in probe.record(). GoogleTest builds a new fixture for each
// test, so the module is loaded afresh every time, but within one test the probe's settings carry
// over from run to run until probe.reset().
class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the module
    // without checking it again.
    ASSERT_TRUE(probe.ok());
    std::string error;
    ASSERT_TRUE(module.load(dvtest::probe_path(), error)) << error;
  }
  // One run of a fresh session; the session stays for inspection.
  RunResult run(const Document& document, HostOptions options = {}) {
    // The new session is built before the old one is destroyed, and a reference obtained from
    // report() dies with the old one. Tests that need the state of an earlier run call
    // session->run() instead, which keeps the session and its options.
    session = std::make_unique<HostSession>(module, std::move(options));
    return session->run(document);
  }
  static Document document_of(HostImage image) {
    Document document;
    // No mask is set, which the host treats as a document without a selection.
    document.image = std::move(image);
    return document;
  }
  // 7 by 5 divides evenly by neither 2 nor 3, so reduced rates leave a remainder at the right and
  // bottom, and five rows cannot be split into equal bands.
  static Document rgb(int width = 7, int height = 5) {
    return document_of(dvtest::pattern_image(width, height, 3, 8));
  }
  // There is no session until run() has been called, so calling this or problems() earlier would
  // dereference a null pointer.
  const dvhost::HostReport& report() const { return session->report(); }
  std::string problems() const {
    std::string all;
    for (const std::string& line : report().problems) all += line + "\n";
    return all;
  }

  // Members are destroyed in reverse order: the session goes first, then the module, then the
  // probe. Keep the session declared after the module it was built on.
  dvtest::Probe probe;
  dvhost::PluginModule module;
  std::unique_ptr<HostSession> session;
};

// Nine formats, each run twice: once with all bands inside the start selector through
// advanceState, once with a continue call for each band. Both ways must give back the same image.
TEST_F(HostSessionTest, CopiesEveryFormatThroughPaddedRowsInBandsAndAtOnce) {
  const struct {
    int channels, bits;
    std::int16_t mode;
    int planes;
  } formats[] = {{1, 8, ps::kModeGrayScale, 1}, {3, 8, ps::kModeRGB, 3},     {4, 8, ps::kModeRGB, 4},
                 {2, 8, ps::kModeGrayScale, 2}, {1, 16, ps::kModeGray16, 1}, {3, 16, ps::kModeRGB48, 3},
                 {4, 16, ps::kModeRGB48, 4},    {1, 32, ps::kModeGray32, 1}, {3, 32, ps::kModeRGB96, 3}};
  for (const auto& [channels, bits, mode, planes] : formats) {
    for (const bool use_continue : {false, true}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits" +
                   (use_continue ? ", continue" : ", advanceState"));
      // The reset puts the settings back to their defaults, so it has to come before the config
      // lines below, not after them.
      probe.reset();
      probe.config().bands = 2;
      probe.config().use_continue = use_continue;
      const Document document = document_of(dvtest::pattern_image(7, 5, channels, bits));
      const RunResult result = run(document);
      ASSERT_EQ(result.status, 0) << result.host_error << problems();
      EXPECT_EQ(result.output, document.image);
      EXPECT_EQ(report().damaged_padding, 0);
      EXPECT_EQ(report().leaks(), 0);
      EXPECT_TRUE(report().problems.empty()) << problems();
      const ProbeRecord& seen = probe.record();
      EXPECT_EQ(seen.image_mode, mode);
      EXPECT_EQ(seen.depth, bits);
      EXPECT_EQ(seen.planes, planes);
      EXPECT_EQ(seen.bands_done, 2);
      // The right side is the size of a tightly packed row, for example 7 * 3 * 16 / 8 = 42 bytes
      // for three 16-bit planes. The comparison is strict because a host without padding would let
      // a module that ignores the row stride pass.
      EXPECT_GT(seen.first_in_row_bytes, 7 * planes * bits / 8);  // padded rows
      EXPECT_TRUE(seen.output_marked);
      EXPECT_EQ(seen.output_marker, dvhost::kOutputMarker);  // the output is not pre-filled
    }
  }
}

// With three bands in continue mode, selector 4 appears three times between start (3) and finish
// (5). The 0 at the front is there because call_about is set.
TEST_F(HostSessionTest, CallsTheSelectorsInTheHostsOrder) {
  probe.config().use_continue = true;
  probe.config().bands = 3;
  HostOptions options;
  options.call_about = true;
  ASSERT_EQ(run(rgb(), options).status, 0) << problems();
  const std::vector<std::int16_t> expected = {0, 1, 2, 3, 4, 4, 4, 5};
  EXPECT_EQ(report().selectors, expected);
  // The module's own list is compared as well as the host's, so a call that the host noted but the
  // module did not receive, or the reverse, shows up.
  EXPECT_EQ(std::vector<std::int16_t>(probe.record().selectors,
                                      probe.record().selectors + probe.record().selector_count),
            expected);
  EXPECT_EQ(session->data(), 8);  // the word the host keeps for the module
  EXPECT_TRUE(probe.record().result_preset_nonzero);
  // Only 4-byte alignment: after the return address the stack is 8 bytes off 16.
  EXPECT_EQ(probe.record().entry_stack, 8u);
  EXPECT_EQ(probe.record().size_at_parameters.h, 0);  // image fields come after parameters
  EXPECT_EQ(probe.record().image_size.h, 7);
  EXPECT_EQ(probe.record().image_size.v, 5);

  // A repeat skips the parameters selector (the probe now does all in start).
  probe.reset();
  // The options are changed in the living session, as run() would replace it. Without about and
  // parameters the list shrinks to prepare, start and finish, and no 4 appears because the reset
  // turned use_continue off.
  session->options().call_about = false;
  session->options().call_parameters = false;
  ASSERT_EQ(session->run(rgb()).status, 0);
  EXPECT_EQ(report().selectors, (std::vector<std::int16_t>{2, 3, 5}));
}

// The list ends at 3 with no 5 after it: finish is owed to the module only when start succeeded.
// The text is taken from the error string because the status is kErrorStringReported.
TEST_F(HostSessionTest, AFailedStartGetsNoFinishAndItsTextIsRead) {
  probe.config().start_status = ps::kErrorStringReported;
  std::strcpy(probe.config().error_text, "the probe refuses");
  const RunResult result = run(rgb());
  EXPECT_EQ(result.status, ps::kErrorStringReported);
  EXPECT_EQ(result.failed_selector, ps::kSelectorStart);
  EXPECT_EQ(result.error_text, "the probe refuses");
  EXPECT_EQ(report().selectors, (std::vector<std::int16_t>{1, 2, 3}));
}

// The host has to report a status of its own here; otherwise a module that forgot to set its
// result could pass for one that succeeded.
TEST_F(HostSessionTest, ASelectorThatStoresNoResultIsAFailure) {
  probe.config().no_result_selector = ps::kSelectorPrepare;
  const RunResult result = run(rgb());
  EXPECT_EQ(result.status, dvhost::kNoResultStored);
  EXPECT_EQ(result.failed_selector, ps::kSelectorPrepare);
  EXPECT_NE(problems().find("stored no result"), std::string::npos);
}

// Box average of the n x n block at (x, y) of the reduced image, rounded to nearest.
double box(const HostImage& image, int x, int y, int c, int n) {
  double sum = 0;
  for (int dy = 0; dy < n; ++dy) {
    for (int dx = 0; dx < n; ++dx) sum += image.sample(x * n + dx, y * n + dy, c);
  }
  // nearbyint follows the current rounding mode, by default to nearest with ties to even. For n =
  // 2 a sum of 10 gives 2.5 and so 2, where std::round would give 3; the exact comparisons below
  // depend on this.
  return std::nearbyint(sum / (n * n));
}

TEST_F(HostSessionTest, RatesReduceInputAndMaskByBoxAveragesAndTheOutputLandsTopLeft) {
  for (const int n : {2, 3}) {
    SCOPED_TRACE("rate " + std::to_string(n));
    probe.reset();
    probe.config().rate = n;
    probe.config().want_mask = true;
    Document document = rgb(7, 5);
    document.mask = dvtest::pattern_image(7, 5, 1, 8);
    const RunResult result = run(document);
    ASSERT_EQ(result.status, 0) << problems();
    // Integer division drops incomplete blocks: rate 2 gives 3 by 2 pixels, rate 3 gives 2 by 1.
    const int width = 7 / n, height = 5 / n;
    const ProbeRecord& seen = probe.record();
    EXPECT_EQ(seen.first_in_rect.right, width);
    EXPECT_EQ(seen.first_in_rect.bottom, height);
    // A fatal check, since requests[0] below must exist.
    ASSERT_FALSE(report().requests.empty());
    // The rate is a 16.16 fixed-point number, so rate 2 is 2 << 16 = 131072.
    EXPECT_EQ(report().requests[0].input_rate, n << 16);
    std::int64_t mask_sum = 0;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        for (int c = 0; c < 3; ++c) {
          // box() may be called for pixels inside the reduced area alone. At rate 2, x = 3 would
          // read source columns 6 and 7, and column 7 lies outside the image.
          const bool reduced = x < width && y < height;
          // The probe writes the reduced pixels back at the top left, so these hold averages while
          // the rest keeps the original samples. At rate 2, output pixel (2, 1) is the average of
          // columns 4 to 5 and rows 2 to 3.
          const double expected = reduced ? box(document.image, x, y, c, n) : document.image.sample(x, y, c);
          ASSERT_EQ(result.output.sample(x, y, c), expected) << x << "," << y << "," << c;
        }
        // Each average is rounded before it is added, as the probe sums the finished mask bytes it
        // receives; rounding the total instead would give another number.
        if (x < width && y < height) mask_sum += std::int64_t(box(document.mask, x, y, 0, n));
      }
    }
    EXPECT_EQ(seen.mask_sum, mask_sum);
  }
}

// Whether a selection exists decides have_mask and the filter case, even if the module never asks
// for the mask. Mask data itself needs both the selection and the request.
TEST_F(HostSessionTest, TheMaskComesOnlyWithASelectionAndOnlyOnceRequested) {
  const struct {
    bool selection, wanted;
    std::int16_t filter_case;
  } cases[] = {{false, true, 1}, {true, false, 2}, {true, true, 2}};
  for (const auto& [selection, wanted, filter_case] : cases) {
    SCOPED_TRACE(std::string(selection ? "selection" : "no selection") + (wanted ? ", asked" : ""));
    probe.reset();
    probe.config().want_mask = wanted;
    Document document = rgb();
    if (selection) document.mask = dvtest::pattern_image(7, 5, 1, 8);
    ASSERT_EQ(run(document).status, 0);
    const ProbeRecord& seen = probe.record();
    EXPECT_EQ(seen.have_mask, selection);
    EXPECT_TRUE(seen.mask_null_before_request);
    EXPECT_EQ(seen.filter_case, filter_case);
    std::int64_t sum = 0;
    // Without a selection the mask is empty, so the loop adds nothing and the sum stays 0.
    for (const std::uint8_t b : document.mask.data) sum += b;
    EXPECT_EQ(seen.mask_sum, selection && wanted ? sum : 0);
    EXPECT_EQ(seen.first_mask_row_bytes > 0, selection && wanted);
  }
}

TEST_F(HostSessionTest, AreasOutsideTheImageAreFilledAsThePaddingSays) {
  const Document document = rgb();
  const struct {
    std::int16_t padding;
    // With an overhang of 1 the probe's input starts at row -1, column -1. Values from 0 to 255
    // are the fill itself, while -1 repeats the nearest edge pixel, which for that corner is the
    // sample at (0, 0).
    int first_sample;  // of the row above the image, at column -1
  } cases[] = {{255, 255}, {7, 7}, {-1, int(document.image.sample(0, 0, 0))}};
  for (const auto& [padding, first_sample] : cases) {
    SCOPED_TRACE("padding " + std::to_string(padding));
    probe.reset();
    probe.config().overhang = 1;
    probe.config().input_padding = padding;
    const RunResult result = run(document);
    ASSERT_EQ(result.status, 0) << problems();
    EXPECT_EQ(probe.record().first_input_row[0], first_sample);
    EXPECT_EQ(result.output, document.image);  // what lies outside is not stored
  }
  probe.reset();
  probe.config().overhang = 1;
  // The refusal is checked twice: as the result of advanceState inside the module and as the final
  // status that the module passes back.
  probe.config().input_padding = -3;  // an error
  EXPECT_EQ(run(document).status, ps::kBadParameters);
  EXPECT_EQ(probe.record().advance_status, ps::kBadParameters);
}

// The run itself still succeeds. Damage is a finding in the report, not a status, so a caller has
// to look at damaged_padding as well.
TEST_F(HostSessionTest, WritingIntoTheRowPaddingIsReported) {
  probe.config().overwrite_padding = true;
  ASSERT_EQ(run(rgb()).status, 0);
  EXPECT_EQ(report().damaged_padding, 1);
  EXPECT_NE(problems().find("padding"), std::string::npos);
}

TEST_F(HostSessionTest, TheReaderCrossesDeliveredKeysOffTheKeyArray) {
  HostOptions options;
  options.descriptor = dvhost::Descriptor{
      dvhost::integer_item(kRadius, 12), dvhost::boolean_item(kInvert, true), dvhost::integer_item(kShow, 3)};
  ASSERT_EQ(run(rgb(), options).status, 0);
  const ProbeRecord& seen = probe.record();
  ASSERT_TRUE(seen.descriptor_token);
  // The key is delivered in the descriptor's order, and delivered, delivered_types, integers and
  // booleans share one index. Entry 2 is therefore kShow with its 3.
  ASSERT_EQ(seen.keys_delivered, 3);
  EXPECT_EQ(seen.delivered[0], kRadius);
  EXPECT_EQ(seen.delivered_types[0], ps::kTypeInteger);
  EXPECT_EQ(seen.integers[0], 12);
  EXPECT_EQ(seen.delivered[1], kInvert);
  EXPECT_TRUE(seen.booleans[1]);
  EXPECT_EQ(seen.integers[2], 3);
  // Asked for RADI, IRFA, DEIN: the two delivered ones are now null, IRFA stays.
  EXPECT_EQ(seen.key_array_after[0], ps::kTypeNull);
  EXPECT_EQ(seen.key_array_after[1], kFacets);
  EXPECT_EQ(seen.key_array_after[2], ps::kTypeNull);
  // The 0 that ends the key array must survive, or a module scanning for keys left over would run
  // past the end.
  EXPECT_EQ(seen.key_array_after[3], 0u);
  EXPECT_EQ(report().leaks(), 0);  // the probe disposed of the descriptor it read
  EXPECT_EQ(report().wrong_type_gets, 0);
}

// The mismatch fails the single get call and is counted once; it does not fail the run, hence the
// status 0.
TEST_F(HostSessionTest, AGetterOfAnotherTypeThanTheKeyFails) {
  probe.config().wrong_getter = true;
  HostOptions options;
  options.descriptor = dvhost::Descriptor{dvhost::integer_item(kRadius, 12)};
  ASSERT_EQ(run(rgb(), options).status, 0);
  EXPECT_EQ(probe.record().wrong_getter_status, dvhost::kWrongValueType);
  EXPECT_EQ(report().wrong_type_gets, 1);
}

TEST_F(HostSessionTest, TheFirstRunHasANullDescriptorAndThePlayInfoAsSet) {
  HostOptions options;
  options.play_info = ps::kPlayDisplay;
  ASSERT_EQ(run(rgb(), options).status, 0);
  EXPECT_FALSE(probe.record().descriptor_token);
  EXPECT_EQ(probe.record().play_info, ps::kPlayDisplay);
  // The module wrote no descriptor, so the session has none to keep for a next run.
  EXPECT_FALSE(session->options().descriptor);
}

TEST_F(HostSessionTest, TheWrittenDescriptorIsKeptOnlyAfterSuccessAndReadBackOnTheNextRun) {
  // The fields are key, type, integer, number and boolean, and the type tells which of the last
  // three counts. The expected items below use 7.5, 6 and true accordingly.
  probe.config().writes[0] = {kRadius, ps::kTypeFloat, 0, 7.5, false};
  probe.config().writes[1] = {kFacets, ps::kTypeInteger, 6, 0, false};
  probe.config().writes[2] = {kInvert, ps::kTypeBoolean, 0, 0, true};
  probe.config().write_count = 3;
  RunResult result = run(rgb());
  ASSERT_EQ(result.status, 0);
  const dvhost::Descriptor written = {dvhost::float_item(kRadius, 7.5), dvhost::integer_item(kFacets, 6),
                                      dvhost::boolean_item(kInvert, true)};
  EXPECT_TRUE(result.descriptor_written);
  EXPECT_EQ(result.descriptor, written);
  EXPECT_EQ(session->options().descriptor, written);
  EXPECT_EQ(report().leaks(), 0);

  // The next run reads them; this one is cancelled after writing other values, which are dropped.
  probe.config().writes[1].integer = 9;
  session->options().abort_after = 1;
  result = session->run(rgb());
  EXPECT_EQ(result.status, ps::kUserCanceled);
  EXPECT_EQ(probe.record().keys_delivered, 3);
  // The 7.5 can have come only from the descriptor stored after the first run, as this session was
  // given none at the start.
  EXPECT_EQ(probe.record().numbers[0], 7.5);
  EXPECT_FALSE(result.descriptor_written);
  EXPECT_EQ(session->options().descriptor, written);
  EXPECT_EQ(report().leaks(), 0);
}

TEST_F(HostSessionTest, ADescriptorDisposedOfAsWindowsMemoryLeaksNothing) {
  for (const bool handle_procs : {true, false}) {
    SCOPED_TRACE(handle_procs ? "with handle procedures" : "without handle procedures");
    probe.reset();
    probe.config().dispose_as_windows_memory = true;
    HostOptions options;
    options.services.handle_procs = handle_procs;
    options.descriptor = dvhost::Descriptor{dvhost::integer_item(kFacets, 5)};
    ASSERT_EQ(run(rgb(), options).status, 0);
    // This shows that a descriptor was really delivered and read; without one, the absence of
    // leaks would prove nothing.
    EXPECT_EQ(probe.record().integers[0], 5);
    EXPECT_EQ(report().leaks(), 0);
    EXPECT_EQ(report().bad_frees, 0);
  }
}

TEST_F(HostSessionTest, EachServiceCanBeWithheld) {
  using Services = dvhost::HostServices;
  const struct {
    const char* name;
    // A pointer to member lets one loop switch off a different flag in each row through
    // options.services.*c.service.
    bool Services::*service;
    std::int16_t status;
    // Each predicate checks what must disappear and, where services depend on each other, what
    // must remain. Without the basic suite the buffer suite is gone too, but withholding the
    // buffer suite leaves the basic one in place.
    std::function<bool(const ProbeRecord&)> seen;
  } cases[] = {
      {"basic suite", &Services::basic_suite, 0, [](auto& r) { return !r.has_basic && !r.has_buffer_suite; }},
      {"buffer suite", &Services::buffer_suite, 0,
       [](auto& r) { return r.has_basic && !r.has_buffer_suite; }},
      {"handle suite", &Services::handle_suite, 0,
       [](auto& r) { return r.has_buffer_suite && !r.has_handle_suite; }},
      {"handle procs", &Services::handle_procs, 0, [](auto& r) { return !r.has_handle_procs; }},
      {"descriptor parameters", &Services::descriptor_parameters, 0,
       [](auto& r) { return !r.has_descriptor_parameters; }},
      {"descriptor tables", &Services::descriptor_tables, 0,
       [](auto& r) { return r.has_descriptor_parameters && !r.has_read_procs && !r.has_write_procs; }},
      {"colour services", &Services::color_services, 0, [](auto& r) { return !r.has_color_services; }},
      {"error string", &Services::error_string, 0, [](auto& r) { return !r.has_error_string; }},
      {"advance state", &Services::advance_state, ps::kHostLacksService,
       [](auto& r) { return !r.has_advance_state; }},
      {"progress", &Services::progress_proc, ps::kHostLacksService, [](auto& r) { return !r.has_progress; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe.reset();
    probe.config().buffers = 2;
    HostOptions options;
    options.services.*c.service = false;
    options.descriptor = dvhost::Descriptor{dvhost::integer_item(kFacets, 5)};
    const Document document = rgb();
    const RunResult result = run(document, options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(c.seen(probe.record()));
    // This holds for both outcomes: a successful probe run copies the image unchanged, and a run
    // that ends with kHostLacksService must leave it untouched.
    EXPECT_EQ(result.output, document.image);
    EXPECT_EQ(report().leaks(), 0) << problems();
  }
}

TEST_F(HostSessionTest, RefusingEachAllocationInTurnFailsCleanly) {
  probe.config().buffers = 3;
  ASSERT_EQ(run(rgb()).status, 0);
  // The count is copied because the next run() destroys the session whose report holds it.
  const int allocations = report().allocations;
  ASSERT_EQ(allocations, 3);
  EXPECT_TRUE(probe.record().buffers_fresh);  // not zeroed
  // Refusals count from 1. For n = 3 two buffers have already been granted when the refusal comes,
  // and the leak check below proves that the module gave those two back.
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("refusing allocation " + std::to_string(n));
    probe.reset();
    probe.config().buffers = 3;
    HostOptions options;
    options.refuse_allocation = n;
    const Document document = rgb();
    const RunResult result = run(document, options);
    EXPECT_EQ(result.status, ps::kOutOfMemory);
    EXPECT_EQ(result.output, document.image);
    EXPECT_EQ(report().refused_allocations, 1);
    EXPECT_EQ(report().leaks(), 0) << problems();
  }
}

// One buffer and two handles add up to the 3 in leaks() and in the message. Keeping them does not
// change the run's status.
TEST_F(HostSessionTest, WhatTheModuleKeepsIsReportedAsLeaks) {
  probe.config().buffers = 3;
  probe.config().leak_buffers = 1;
  probe.config().leak_handles = 2;
  ASSERT_EQ(run(rgb()).status, 0);
  EXPECT_EQ(report().live_buffers, 1);
  EXPECT_EQ(report().live_handles, 2);
  EXPECT_EQ(report().leaks(), 3);
  EXPECT_NE(problems().find("left 3"), std::string::npos);
}

TEST_F(HostSessionTest, CancellingDiscardsTheResult) {
  for (const bool use_continue : {false, true}) {
    SCOPED_TRACE(use_continue ? "in continue" : "in start");
    probe.reset();
    probe.config().bands = 2;
    probe.config().use_continue = use_continue;
    HostOptions options;
    options.abort_after = 3;  // the first row of the second band
    Document document = rgb();
    const RunResult result = run(document, options);
    EXPECT_EQ(result.status, ps::kUserCanceled);
    EXPECT_TRUE(probe.record().aborted);
    // The first band was already delivered when the cancel came, so an unchanged image shows that
    // the host drops finished bands as well.
    EXPECT_EQ(result.output, document.image);
    // Finish follows a successful start only.
    EXPECT_EQ(report().selectors.back(), use_continue ? ps::kSelectorFinish : ps::kSelectorStart);
  }
}

TEST_F(HostSessionTest, ProgressOutsideItsRangeIsReported) {
  probe.config().bad_progress = true;
  // The callback holds a reference to this local, and the session keeps its copy of the options
  // until the fixture is destroyed. Nothing may run that session once the test body has returned.
  std::vector<std::pair<int, int>> seen;
  HostOptions options;
  options.on_progress = [&](std::int32_t done, std::int32_t total) { seen.emplace_back(done, total); };
  ASSERT_EQ(run(rgb(), options).status, 0);
  EXPECT_EQ(report().bad_progress, 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(5, 5));  // one report per row of the 5
}

TEST_F(HostSessionTest, TheColourPickerAnswersAsScriptedOrCancels) {
  probe.config().ask_color = true;
  HostOptions options;
  options.picked_color = std::array<int, 3>{10, 20, 30};
  // The run is given a scripted colour, so the picker answers at once. The second run below has no
  // such colour and gets a cancel, which reaches the probe as the picker's status while the run
  // itself still returns 0.
  ASSERT_EQ(run(rgb(), options).status, 0);
  EXPECT_EQ(probe.record().color_status, 0);
  EXPECT_EQ(probe.record().color[0], 10);
  EXPECT_EQ(probe.record().color[1], 20);
  EXPECT_EQ(probe.record().color[2], 30);
  probe.reset();
  probe.config().ask_color = true;
  ASSERT_EQ(run(rgb()).status, 0);
  EXPECT_EQ(probe.record().color_status, ps::kUserCanceled);
}

TEST_F(HostSessionTest, LayerFieldsDescribeTheDocumentLikeRealHosts) {
  const HostImage image = dvtest::pattern_image(5, 3, 3, 8);
  const struct {
    const char* name;
    dvhost::LayerFields layers;
    HostImage image;
    // 0 leaves the number of planes to the host. For the opaque layer it adds a fourth plane to
    // the three of the image; with 3, the transparency is still announced but its plane is not
    // delivered.
    int planes;
    std::int16_t seen_planes, layer_planes, transparency, non_layer, filter_case;
    // The last row expects 0 although its samples have 8 bits: with kZero the host leaves this
    // field unset too, so a module cannot rely on it.
    std::int32_t depth;
  } cases[] = {
      {"flat", dvhost::LayerFields::kFlat, image, 0, 3, 0, 0, 3, 1, 8},
      {"opaque layer", dvhost::LayerFields::kLayer, image, 0, 4, 3, 1, 0, 4, 8},
      {"protected transparency", dvhost::LayerFields::kLayer, image, 3, 3, 3, 1, 0, 6, 8},
      {"fields left 0", dvhost::LayerFields::kZero, dvtest::pattern_image(5, 3, 4, 8), 0, 4, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe.reset();
    Document document = document_of(c.image);
    document.layers = c.layers;
    document.planes = c.planes;
    const RunResult result = run(document);
    ASSERT_EQ(result.status, 0) << result.host_error;
    const ProbeRecord& seen = probe.record();
    EXPECT_EQ(seen.planes, c.seen_planes);
    EXPECT_EQ(seen.in_layer_planes, c.layer_planes);
    EXPECT_EQ(seen.in_transparency, c.transparency);
    EXPECT_EQ(seen.in_non_layer_planes, c.non_layer);
    EXPECT_EQ(seen.filter_case, c.filter_case);
    EXPECT_EQ(seen.depth, c.depth);
    EXPECT_EQ(result.output, c.image);  // an added opaque plane is dropped again
  }
  // A flat document has no transparency, so a fourth plane contradicts kFlat and the run is
  // refused.
  Document flat_with_alpha = document_of(dvtest::pattern_image(5, 3, 4, 8));
  flat_with_alpha.layers = dvhost::LayerFields::kFlat;
  EXPECT_EQ(run(flat_with_alpha).status, ps::kBadParameters);
}

TEST_F(HostSessionTest, DisplayPixelsDrawsAnRgbMapIntoADeviceContext) {
  probe.config().display = true;
  const Document document = rgb();
  ASSERT_EQ(run(document).status, 0);
  // The probe records the top left 3 by 2 pixels of the drawing. Its array is indexed by row
  // first, whereas sample() takes the column first.
  const ProbeRecord& seen = probe.record();
  EXPECT_EQ(seen.display_status, 0);
  EXPECT_EQ(seen.display_null_status, ps::kBadParameters);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(seen.displayed[y][x][c], document.image.sample(x, y, c)) << x << y << c;
    }
  }
}

}  // namespace
