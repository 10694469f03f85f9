// The real module in the host: its resources parse back, its 24 scripting keys survive a
// descriptor round trip, and it runs on poor hosts, over every format, with refused memory and
// after being unloaded and loaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "tests/win32/raw_image_files.h"
#include "tests/win32/test_support.h"
#include "tools/host/command_line.h"
#include "tools/host/host_session.h"
#include "tools/host/image_io.h"

namespace {

using dvhost::Descriptor;
using dvhost::Document;
using dvhost::HostOptions;
using dvhost::HostSession;
using dvhost::RunResult;

using dvtest::module_path;

// The scripting keys and their types.
const struct {
  // Exactly four characters, since code() reads text[0] to text[3]. The order of the entries
  // matters too: the terminology test compares entry i with parameter i of the module's event, so
  // a key added to the module goes in here at the same position.
  const char* key;
  ps::Code type;
} kKeys[] = {{"SHOW", ps::kTypeInteger}, {"RADI", ps::kTypeFloat},   {"FOPO", ps::kTypeFloat},
             {"DECU", ps::kTypeFloat},   {"SEIS", ps::kTypeInteger}, {"HIPR", ps::kTypeFloat},
             {"HIAD", ps::kTypeFloat},   {"DEIN", ps::kTypeBoolean}, {"GACO", ps::kTypeBoolean},
             {"OUIM", ps::kTypeInteger}, {"OUCR", ps::kTypeFloat},   {"OUCG", ps::kTypeFloat},
             {"OUCB", ps::kTypeFloat},   {"IRFA", ps::kTypeInteger}, {"IFAN", ps::kTypeFloat},
             {"IRRF", ps::kTypeFloat},   {"IRBO", ps::kTypeFloat},   {"IRBB", ps::kTypeFloat},
             {"IRAS", ps::kTypeFloat},   {"IRSO", ps::kTypeFloat},   {"SELL", ps::kTypeFloat},
             {"SELH", ps::kTypeFloat},   {"SELS", ps::kTypeFloat},   {"SELC", ps::kTypeFloat}};

// Turns a key held as a runtime string into a code. The braces build a five-character array,
// terminator included, the same shape as the four-letter literals passed to MakeCode elsewhere.
// The text needs at least four characters, because nothing here checks its length.
ps::Code code(const char* text) { return ps::MakeCode({text[0], text[1], text[2], text[3], '\0'}); }

// Wraps an image as the document a session runs on. The mask, when asked for, is a one-channel
// 8-bit pattern of the image's size, so it is made first, while the image still holds its width
// and height; after that the image is moved in.
Document document_of(dvhost::HostImage image, bool with_mask = false) {
  Document document;
  if (with_mask) document.mask = dvtest::pattern_image(image.width, image.height, 1, 8);
  document.image = std::move(image);
  return document;
}

// Presses OK in any dialog the module opens while it is alive, and gives up with Cancel and
// Close after about 30 seconds, so that a dialog that ignores OK fails the test instead of
// hanging it.
class DialogPresser {
 public:
  // The thread starts here, so dialogs are looked for from the moment the object exists. It has to
  // be created before run(), which does not return while a modal dialog is open, and has to live
  // until run() is over.
  DialogPresser()
      : thread_([this] {
          // A round takes about 100 ms, so rounds 0 to 299 send OK for some 30 seconds and from
          // round 300 on Cancel is sent. The loop goes on until the destructor sets the flag, so
          // several dialogs in a row are answered too.
          for (int round = 0; !stop_; ++round) {
            EnumWindows(press, round < 300 ? IDOK : IDCANCEL);
            // The pause also bounds the destructor's wait: after the flag is set, the join lasts
            // at most about one pause and one pass over the windows.
            Sleep(100);
          }
        }) {}
  // The flag comes before the join, or the loop would never end and the join would hang. The join
  // itself is needed because destroying a std::thread that is still joinable terminates the
  // program.
  ~DialogPresser() {
    stop_ = true;
    thread_.join();
  }

 private:
  // EnumWindows calls this for the top-level windows of the whole desktop, so the process id is
  // compared to leave other programs' windows alone. The command to send, IDOK or IDCANCEL,
  // travels in the LPARAM.
  static BOOL CALLBACK press(HWND window, LPARAM command) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
      // Posted, not sent: the presser's thread goes on at once and does not wait for the thread
      // that owns the dialog. A dialog still open in the next round simply gets the command again.
      PostMessageW(window, WM_COMMAND, WPARAM(command), 0);
      // WM_CLOSE is for a window that does not react to the Cancel command, such as one without a
      // Cancel button.
      if (command == IDCANCEL) PostMessageW(window, WM_CLOSE, 0, 0);
    }
    // TRUE keeps the enumeration going; FALSE would stop it at the first window and leave the rest
    // unvisited.
    return TRUE;
  }
  // Declared before thread_ because members are initialised in order of declaration: the new
  // thread reads this flag at once, so it has to hold its value by then. Atomic, as one thread
  // writes it while the other reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Gives each test a freshly loaded module. GoogleTest builds a new fixture object per test, and
// the sessions are locals of the test body, so they are gone before the module is destroyed.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // module without checking that it was loaded.
    ASSERT_TRUE(module.load(module_path(), error)) << error;
  }
  // Joins the problems a session has recorded, one per line, for use in failure messages; empty
  // when there are none.
  std::string problems(const HostSession& session) const {
    std::string all;
    for (const std::string& line : session.report().problems) all += line + "\n";
    return all;
  }
  dvhost::PluginModule module;
};

TEST_F(ModuleTest, ThePropertyListAndTerminologyParseBack) {
  const dvhost::Pipl& pipl = module.pipl();
  // The properties are compared by position because "flly" occurs twice, at places 6 and 10, which
  // a lookup by key could not tell apart.
  const char* order[] = {"kind", "name", "catg", "vers", "wx86", "flly",
                         "mode", "hstm", "enbl", "flly", "fici"};
  ASSERT_EQ(pipl.properties.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(pipl.properties[i].vendor, ps::MakeCode("8BIM"));
    EXPECT_EQ(pipl.properties[i].key, code(order[i])) << "property " << i + 1;
    // The data keeps its padding, so its size has to be a multiple of four even where the text or
    // value inside is shorter.
    EXPECT_EQ(pipl.properties[i].data.size() % 4, 0u) << order[i] << ": the stored length is padded";
  }
  EXPECT_EQ(pipl.word(ps::MakeCode("kind")), ps::MakeCode("8BFM"));
  EXPECT_EQ(pipl.pstring(ps::MakeCode("catg")), "Talvenmark");
  // value_or("") lets a property that is absent fail in the same way as one that holds an empty
  // name.
  EXPECT_FALSE(pipl.pstring(ps::MakeCode("name")).value_or("").empty());
  EXPECT_EQ(pipl.word(ps::MakeCode("vers")), 0x00010004u);
  EXPECT_EQ(pipl.cstring(ps::MakeCode("wx86")), "ENTRYPOINT");
  EXPECT_EQ(pipl.word(ps::MakeCode("mode")), 0x00000050u);
  EXPECT_EQ(pipl.cstring(ps::MakeCode("enbl")),
            "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, Gray16Mode, RGB48Mode, Gray32Mode, RGB96Mode)");
  const std::vector<std::uint8_t> cases = pipl.find(ps::MakeCode("fici"))->data;
  // Seven cases of four bytes each. The size is asserted, not just expected, because the loop
  // below indexes up to byte 27.
  ASSERT_EQ(cases.size(), 28u);
  for (int c = 0; c < 7; ++c) {
    // Case c starts at byte 4 * c. The first five cases hold 1 in their first two bytes and the
    // last two hold 0, so the change falls at byte 20; the other two bytes are the same
    // throughout.
    const std::uint8_t handling = c < 5 ? 1 : 0;
    EXPECT_EQ(cases[4 * c], handling) << "case " << c + 1;
    EXPECT_EQ(cases[4 * c + 1], handling) << "case " << c + 1;
    EXPECT_EQ(cases[4 * c + 2], 0x0b) << "case " << c + 1;
    EXPECT_EQ(cases[4 * c + 3], 0) << "case " << c + 1;
  }
  const auto hstm = dvhost::parse_hstm(*pipl.find(ps::MakeCode("hstm")));
  ASSERT_TRUE(hstm);
  // The class and event id here have to equal those of the event in the terminology, checked
  // further down, as they are what ties the two resources together. The scope is likewise the
  // suite's name and the event's name joined by a space.
  EXPECT_EQ(hstm->event_class, ps::MakeCode("TC09"));
  EXPECT_EQ(hstm->event_id, ps::kTypeNull);
  EXPECT_EQ(hstm->aete_id, 16000);
  EXPECT_EQ(hstm->scope, "Talvenmark Dunoveil...");

  // The pointer is null when the terminology could not be read, so it is asserted before being
  // dereferenced, with the reader's own message as the explanation.
  ASSERT_NE(module.aete(), nullptr) << module.aete_error();
  const dvhost::Aete& aete = *module.aete();
  ASSERT_EQ(aete.suites.size(), 1u);
  EXPECT_EQ(aete.suites[0].name, "Talvenmark");
  EXPECT_EQ(aete.suites[0].id, ps::MakeCode("TS09"));
  ASSERT_EQ(aete.suites[0].events.size(), 1u);
  const dvhost::AeteEvent& event = aete.suites[0].events[0];
  EXPECT_EQ(event.name, "Dunoveil...");
  EXPECT_EQ(event.event_class, ps::MakeCode("TC09"));
  EXPECT_EQ(event.id, ps::kTypeNull);
  EXPECT_EQ(event.reply_type, ps::kTypeNull);
  EXPECT_EQ(event.reply_description, "");
  EXPECT_EQ(event.direct_type, ps::MakeCode("#ImR"));
  EXPECT_EQ(event.direct_description, "");
  EXPECT_EQ(event.direct_flags, 0xb000);
  // Asserted before the loop, which walks both lists with one index and would run past the end of
  // a shorter parameter list.
  ASSERT_EQ(event.parameters.size(), std::size(kKeys));
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    EXPECT_EQ(event.parameters[i].key, code(kKeys[i].key)) << i;
    EXPECT_EQ(event.parameters[i].type, kKeys[i].type) << kKeys[i].key;
    EXPECT_EQ(event.parameters[i].flags, 0) << kKeys[i].key;
  }
}

// The first run gets no descriptor and so yields the module's own values; the second is given an
// edited copy of that result and has to write back the same items.
TEST_F(ModuleTest, TheScriptingKeysSurviveADescriptorRoundTrip) {
  const Document document = document_of(dvtest::pattern_image(9, 7, 3, 8), true);
  HostSession session(module);
  RunResult result = session.run(document);
  ASSERT_EQ(result.status, 0) << problems(session);
  ASSERT_TRUE(result.descriptor_written);
  // A copy, because result is assigned again by the second run while first is still needed to show
  // that the edits changed something.
  const Descriptor first = result.descriptor;
  ASSERT_EQ(first.size(), std::size(kKeys));
  std::set<ps::Code> keys;
  for (const dvhost::DescriptorItem& item : first) {
    keys.insert(item.key);
    const auto known =
        std::find_if(std::begin(kKeys), std::end(kKeys), [&](auto& k) { return code(k.key) == item.key; });
    // Together with the size check above and the set below this pins the keys down: 24 items, each
    // of a known key, and 24 different keys, so every key of the table occurs once.
    ASSERT_NE(known, std::end(kKeys)) << dvhost::item_text(item);
    EXPECT_EQ(item.type, known->type) << dvhost::item_text(item);
  }
  EXPECT_EQ(keys.size(), std::size(kKeys));  // each key once, none 0

  // Other values inside every range come back as they were given, in the module's order.
  Descriptor changed = first;
  // Covers floats, integers and booleans. The booleans are flipped instead of set, so they differ
  // from the first run whatever their starting value was.
  for (dvhost::DescriptorItem& item : changed) {
    if (item.key == ps::MakeCode("RADI")) item.number = 12.5;
    if (item.key == ps::MakeCode("FOPO")) item.number = 200;
    if (item.key == ps::MakeCode("DECU")) item.number = 1.5;
    if (item.key == ps::MakeCode("HIPR")) item.number = 3;
    if (item.key == ps::MakeCode("OUCG")) item.number = 0.25;
    if (item.key == ps::MakeCode("IRFA")) item.integer = 7;
    if (item.key == ps::MakeCode("OUIM")) item.integer = 3;
    if (item.key == ps::MakeCode("SHOW")) item.integer = 2;
    if (item.key == ps::MakeCode("DEIN")) item.boolean = !item.boolean;
    if (item.key == ps::MakeCode("GACO")) item.boolean = !item.boolean;
  }
  // If no edit took effect, for instance because a key was not matched, the comparison after the
  // second run would show nothing; this stops the test there.
  ASSERT_NE(changed, first);
  // The options belong to the session, so the change applies to its next run. Both runs share one
  // report, and the leak count at the end covers the pair.
  session.options().descriptor = changed;
  result = session.run(document);
  ASSERT_EQ(result.status, 0) << problems(session);
  EXPECT_EQ(result.descriptor, changed);
  // Counts reads that asked for an item as another type than the one it is stored with; the result
  // alone might not show such a read.
  EXPECT_EQ(session.report().wrong_type_gets, 0);
  EXPECT_EQ(session.report().leaks(), 0) << problems(session);
}

// Both cases lack the basic suite and the descriptor tables. They differ in whether the descriptor
// parameters are there at all, as a host may offer that record with nothing usable in it.
TEST_F(ModuleTest, AHostWithoutSuitesOrDescriptorsWorks) {
  const struct {
    const char* name;
    bool descriptor_parameters;
  } cases[] = {{"no descriptor parameters", false}, {"descriptor parameters without tables", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostOptions options;
    options.services.basic_suite = false;
    options.services.descriptor_parameters = c.descriptor_parameters;
    options.services.descriptor_tables = false;
    const Document document = document_of(dvtest::pattern_image(9, 7, 3, 8), true);
    HostSession session(module, options);
    DialogPresser presser;  // without descriptor procedures the dialog opens
    const RunResult result = session.run(document);
    EXPECT_EQ(result.status, 0) << dvhost::status_text(result.status) << "\n" << problems(session);
    // Without the tables the module has no means of writing a descriptor, so a successful run must
    // not claim to have written one.
    EXPECT_FALSE(result.descriptor_written);
    EXPECT_EQ(session.report().leaks(), 0) << problems(session);
    EXPECT_EQ(session.report().damaged_padding, 0);
  }
}

TEST_F(ModuleTest, AHostWithoutAdvanceStateOrProgressIsToldSo) {
  for (const bool advance_state : {false, true}) {
    SCOPED_TRACE(advance_state ? "no progress procedure" : "no advance-state procedure");
    HostOptions options;
    // Exactly one of the two services is missing in each pass: false takes away the advance-state
    // procedure and leaves progress, true does the reverse. So each absence is seen by itself.
    options.services.advance_state = advance_state;
    options.services.progress_proc = !advance_state;
    HostSession session(module, options);
    DialogPresser presser;  // closes the error box
    const RunResult result = session.run(document_of(dvtest::pattern_image(5, 4, 3, 8)));
    EXPECT_EQ(result.status, 1) << "1: the user has been told";
    EXPECT_EQ(session.report().leaks(), 0) << problems(session);
  }
}

TEST_F(ModuleTest, RunsOverEveryFormatWithoutHarmToTheHost) {
  const struct {
    int channels, bits;
  } formats[] = {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {1, 16}, {3, 16}, {4, 16}, {1, 32}, {3, 32}, {4, 32}};
  for (const auto& [channels, bits] : formats) {
    for (const bool mask : {false, true}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits" +
                   (mask ? ", mask" : ""));
      // At radius 0 every format comes back unchanged.
      HostOptions options;
      // Only the radius is given. The other keys are absent from the descriptor, so the run also
      // shows that a partial one is accepted.
      options.descriptor = Descriptor{dvhost::float_item(ps::MakeCode("RADI"), 0.0)};
      HostSession session(module, options);
      const Document document = document_of(dvtest::pattern_image(9, 7, channels, bits), mask);
      const RunResult result = session.run(document);
      EXPECT_EQ(result.status, 0) << dvhost::status_text(result.status);
      // The whole image is compared, so an alpha channel has to come back unchanged as well as the
      // colours.
      EXPECT_EQ(result.output, document.image);
      EXPECT_EQ(session.report().damaged_padding, 0);
      EXPECT_EQ(session.report().leaks(), 0);
      EXPECT_TRUE(session.report().problems.empty()) << problems(session);
    }
  }
}

// A background whose planes cannot hold its colour channels is refused untouched; a layer whose
// planes leave no room for its transparency is read without it.
TEST_F(ModuleTest, PlaneCountsThatCannotHoldTheChannels) {
  // The image always has its full channels; planes says how many the host offers of them. In the
  // last case a four-channel image is offered in three planes, which holds red, green and blue but
  // not transparency.
  const struct {
    const char* what;
    int channels, planes;
    dvhost::LayerFields layers;
    std::int16_t status;
  } cases[] = {
      {"RGB background in one plane", 3, 1, dvhost::LayerFields::kFlat, ps::kFilterBadParameters},
      {"RGB background in two planes", 3, 2, dvhost::LayerFields::kFlat, ps::kFilterBadParameters},
      {"RGB layer in three planes", 4, 3, dvhost::LayerFields::kLayer, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool mask : {false, true}) {
      HostOptions options;
      options.descriptor = Descriptor{dvhost::float_item(ps::MakeCode("RADI"), 0.0)};
      HostSession session(module, options);
      Document document = document_of(dvtest::pattern_image(9, 7, c.channels, 8), mask);
      document.layers = c.layers;
      document.planes = c.planes;
      const RunResult result = session.run(document);
      EXPECT_EQ(result.status, c.status) << dvhost::status_text(result.status);
      // Only channels 0 to 2 are compared here: the fourth was never offered to the module, so
      // nothing is claimed about it.
      if (c.status == 0) {
        // At radius 0 the colour planes come back as they were.
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 9; ++x)
            for (int p = 0; p < 3; ++p)
              EXPECT_EQ(result.output.sample(x, y, p), document.image.sample(x, y, p));
      } else {
        // A refusal has to come before any pixel is written, so the output equals the input
        // exactly.
        EXPECT_EQ(result.output, document.image);
      }
      EXPECT_EQ(session.report().damaged_padding, 0);
      EXPECT_EQ(session.report().leaks(), 0) << problems(session);
    }
  }
}

// Each refused allocation ends the run out of memory with the image untouched, or, where the
// render can do with fewer workers holding scratch, gives the picture all the same; nothing leaks.
TEST_F(ModuleTest, RefusingEachAllocationInTurnLeaksNothing) {
  const Document document = document_of(dvtest::pattern_image(9, 7, 3, 8), true);
  // A run with nothing refused gives two things the loop needs: the picture to compare with and
  // the number of allocations, which is how many positions there are to refuse.
  HostSession clean(module);
  const RunResult whole = clean.run(document);
  ASSERT_EQ(whole.status, 0);
  const int allocations = clean.report().allocations;
  int refused = 0;
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("refusing allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    HostOptions options;
    options.refuse_allocation = n;
    // A new session for each number keeps the reports apart, so a leak is charged to the
    // allocation whose refusal caused it.
    HostSession session(module, options);
    const RunResult result = session.run(document);
    // Success is accepted only with the very picture of the undisturbed run. A run that did
    // without some memory but gave slightly different pixels fails here.
    if (result.status == 0) {
      EXPECT_EQ(result.output, whole.output);
    } else {
      EXPECT_EQ(result.status, ps::kOutOfMemory);
      EXPECT_EQ(result.output, document.image);
      ++refused;
    }
    EXPECT_EQ(session.report().leaks(), 0) << problems(session);
  }
  // Guards the loop itself: if the refusal option had no effect, every run would succeed and the
  // checks above would pass without having tested anything.
  EXPECT_GT(refused, 0) << "the tables and the image copies cannot be done without";
}

TEST_F(ModuleTest, RunsAgainAfterBeingUnloadedAndLoaded) {
  const Document document = document_of(dvtest::pattern_image(9, 7, 3, 8), true);
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load + 1));
    // The first pass uses the module that SetUp loaded. By the second, the session of the first
    // has been destroyed at the end of the loop body, so no session is alive when the module is
    // unloaded.
    if (load > 0) {
      module.unload();
      std::string error;
      ASSERT_TRUE(module.load(module_path(), error)) << error;
    }
    HostSession session(module);
    EXPECT_EQ(session.run(document).status, 0);
  }
}

// Through dvhost and the module: a depth map stored with 16 bits, gray or colour, PNG or TIFF,
// whose values are the 8-bit map's times 257 gives the result file of the 8-bit map, byte for byte.
TEST(DepthMapFiles, SixteenBitMapsGiveTheResultOfTheirEightBitMap) {
  dvtest::TempFolder folder;
  const int width = 40, height = 24;
  std::string error;
  ASSERT_TRUE(dvhost::write_image(folder.file(L"in.png"), dvtest::pattern_image(width, height, 3, 8), error))
      << error;
  std::vector<std::uint16_t> gray8, gray16, rgb16;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Runs from 0 to 255 along a row and shifts by 7 per row, wrapping at 256. At x = 20, y = 10
      // it is 5100 / 39 = 130 plus 70, so 200; at x = 39, y = 1 it is 262, which wraps to 6.
      const int depth = (x * 255 / (width - 1) + y * 7) % 256;  // a slope with steps
      gray8.push_back(static_cast<std::uint16_t>(depth));
      gray16.push_back(static_cast<std::uint16_t>(depth * 257));
      // Three equal channels, because the luma weights add up to 1 and so give the gray depth
      // back. Different channels would need a gray map computed from them to compare with.
      for (int c = 0; c < 3; ++c) rgb16.push_back(static_cast<std::uint16_t>(depth * 257));
    }
  }
  ASSERT_TRUE(dvtest::write_raw_png(folder.file(L"d8.png"), width, height, 1, 8, gray8));
  ASSERT_TRUE(dvtest::write_raw_png(folder.file(L"d16.png"), width, height, 1, 16, gray16));
  ASSERT_TRUE(dvtest::write_raw_png(folder.file(L"d16rgb.png"), width, height, 3, 16, rgb16));
  ASSERT_TRUE(dvtest::write_raw_tiff(folder.file(L"d16.tif"), width, height, 1, 16, gray16));
  ASSERT_TRUE(dvtest::write_raw_tiff(folder.file(L"d16rgb.tif"), width, height, 3, 16, rgb16));
  // Runs the command line as a user would and returns its exit code. A null depth leaves the
  // option out. The text output goes to temporary files and is dropped, since these tests judge
  // the result file.
  const auto filter = [&](const wchar_t* depth, const std::wstring& output) {
    std::vector<std::wstring> arguments = {L"--module", module_path(), folder.file(L"in.png"),
                                           L"-o",       output,        L"--set",
                                           L"RADI=30",  L"--set",      L"FOPO=128"};
    if (depth) arguments.insert(arguments.end(), {L"--depth", folder.file(depth)});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = dvhost::run_dvhost(arguments, out, err, false);
    std::fclose(out);
    std::fclose(err);
    return code;
  };
  ASSERT_EQ(filter(L"d8.png", folder.file(L"r8.png")), 0);
  ASSERT_EQ(filter(nullptr, folder.file(L"uniform.png")), 0);
  const std::string expected = dvtest::file_bytes(folder.file(L"r8.png"));
  // An empty reference would let the comparisons below succeed on results that are empty too.
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(dvtest::file_bytes(folder.file(L"uniform.png")), expected);  // the map shapes the result
  for (const wchar_t* depth : {L"d16.png", L"d16rgb.png", L"d16.tif", L"d16rgb.tif"}) {
    SCOPED_TRACE(std::wstring(depth).size());
    // The map's full name, extension included, goes into the output name, so d16.png and d16.tif
    // do not overwrite each other. The added .png gives every result the format of the reference,
    // without which their bytes could not be compared.
    const std::wstring output = folder.file(std::wstring(L"r-") + depth + L".png");
    ASSERT_EQ(filter(depth, output), 0);
    EXPECT_EQ(dvtest::file_bytes(output), expected);
  }
}

// Through dvhost and the module: a number beyond the ends the filter clamps it to is sent with a
// warning, and the filter renders what it renders at that end.
TEST(SettingsFromTheCommandLine, NumbersBeyondTheirRangeAreClampedByTheFilterWithAWarning) {
  dvtest::TempFolder folder;
  std::string error;
  ASSERT_TRUE(dvhost::write_image(folder.file(L"in.png"), dvtest::pattern_image(40, 24, 3, 8), error))
      << error;
  // Returns the exit code together with what was written to the error stream, so that a test can
  // compare the warning word for word.
  const auto filter = [&](const std::vector<std::wstring>& settings, const std::wstring& output) {
    std::vector<std::wstring> arguments = {L"--module", module_path(), folder.file(L"in.png"), L"-o", output};
    for (const std::wstring& setting : settings) arguments.insert(arguments.end(), {L"--set", setting});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = dvhost::run_dvhost(arguments, out, err, false);
    std::string text;
    // The stream is at its end after the run has written to it, so reading has to start over from
    // the beginning.
    std::rewind(err);
    // c is an int because fgetc reports EOF outside the range of a character; a char could mistake
    // a byte of the text for the end.
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    std::fclose(err);
    return std::make_pair(code, text);
  };
  // given holds the settings with the number out of range, at_the_end the same settings with that
  // number moved to the nearest end. Any other setting has to be equal in both lists, or the two
  // pictures could differ for another reason.
  const struct {
    std::vector<std::wstring> given, at_the_end;
    const char* warning;
  } cases[] = {
      {{L"RADI=1e308"}, {L"RADI=1000"}, "RADI=1e308 is outside the range the filter clamps it to, 0..1000"},
      {{L"RADI=-5"}, {L"RADI=0"}, "RADI=-5 is outside the range the filter clamps it to, 0..1000"},
      {{L"RADI=20", L"IRFA=0", L"IRRF=0"},
       {L"RADI=20", L"IRFA=3", L"IRRF=0"},
       "IRFA=0 is outside the range the filter clamps it to, 3 and above"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    const auto [code, err] = filter(c.given, folder.file(L"given.png"));
    ASSERT_EQ(code, 0) << err;
    // The whole text is compared, so a second warning or a repeated one fails as well.
    EXPECT_EQ(err, std::string("dvhost: warning: ") + c.warning + "\n");
    const auto [end_code, end_err] = filter(c.at_the_end, folder.file(L"end.png"));
    ASSERT_EQ(end_code, 0) << end_err;
    // The ends belong to the range: 0 and 1000 for RADI and 3 for IRFA are sent without a warning.
    EXPECT_EQ(end_err, "");
    EXPECT_EQ(dvtest::file_bytes(folder.file(L"given.png")), dvtest::file_bytes(folder.file(L"end.png")));
  }
}

// Through dvhost and the module: palette and low-bit files, as photos and as depth maps, give the
// result files of the same picture stored as 8-bit RGB (RGBA where the palette is transparent) or
// gray, byte for byte. A palette is read as colour even when its entries are gray.
TEST(PaletteAndLowBitFiles, GiveTheResultOfTheirEightBitPicture) {
  dvtest::TempFolder folder;
  const int width = 40, height = 24;
  std::string error;
  ASSERT_TRUE(
      dvhost::write_image(folder.file(L"photo.png"), dvtest::pattern_image(width, height, 3, 8), error))
      << error;
  const std::vector<std::array<std::uint8_t, 4>> colours = {
      {10, 20, 30, 255}, {200, 100, 50, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {90, 180, 45, 255}};
  // Same colours, but entry 1 becomes half transparent and entry 3 fully transparent. Its 8-bit
  // twin is therefore written with four channels, taking the alpha from the palette.
  std::vector<std::array<std::uint8_t, 4>> transparent = colours;
  transparent[1][3] = 128;
  transparent[3][3] = 0;
  const std::vector<std::array<std::uint8_t, 4>> grays = {
      {0, 0, 0, 255}, {77, 77, 77, 255}, {255, 255, 255, 255}};
  // Indices or gray values of `bits` bits: a slope with steps, so that a blur and a depth map both
  // see every value.
  const auto values = [&](int count) {
    std::vector<std::uint16_t> v;
    // The sum runs from 0 to 13 + 5 = 18, so every value below count occurs even for the largest
    // count used, 16. At x = 39, y = 23 it is 18, which gives 3 for a count of 5 and 2 for a count
    // of 16.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) v.push_back(static_cast<std::uint16_t>((x / 3 + y / 4) % count));
    return v;
  };
  // The 8-bit picture of `v`: palette colours (channels 3 or 4), or gray values of `bits` bits
  // scaled to 8 (inverted for white is zero).
  const auto palette_picture = [&](const std::vector<std::uint16_t>& v,
                                   const std::vector<std::array<std::uint8_t, 4>>& palette, int channels) {
    // Looks each index up and writes its channels in turn; with three channels the palette's alpha
    // is left out. The indices have to be smaller than the palette, which values(count) ensures
    // when count is at most the number of entries.
    std::vector<std::uint16_t> out;
    for (std::uint16_t i : v)
      for (int c = 0; c < channels; ++c) out.push_back(palette[i][c]);
    return out;
  };
  const auto gray_picture = [&](const std::vector<std::uint16_t>& v, int bits, bool inverted) {
    std::vector<std::uint16_t> out;
    // The largest value of that depth: 1, 3 or 15 for 1, 2 or 4 bits. Each divides 255, so the
    // scaling is exact: 2 bits give 0, 85, 170 and 255, and 4 bits give multiples of 17. Inverted,
    // a 1-bit 0 becomes 255.
    const int most = (1 << bits) - 1;
    for (std::uint16_t g : v)
      out.push_back(static_cast<std::uint16_t>((inverted ? most - g : g) * 255 / most));
    return out;
  };
  const struct {
    const wchar_t* file;
    // write makes the file under test and write_twin the same picture as a plain 8-bit PNG. The
    // functions hold the helpers and palettes above by reference, so they can be called only while
    // this test's locals live.
    std::function<bool(const std::wstring&)> write, write_twin;
  } cases[] = {
      {L"palette8.png",
       [&](const std::wstring& f) {
         return dvtest::write_raw_palette_png(f, width, height, 8, values(5), colours);
       },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 3, 8, palette_picture(values(5), colours, 3));
       }},
      {L"palette2.png",
       [&](const std::wstring& f) {
         // Two bits can name four entries, so the palette is cut to its first four colours and the
         // indices stay below 4.
         return dvtest::write_raw_palette_png(f, width, height, 2, values(4),
                                              {colours.begin(), colours.begin() + 4});
       },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 3, 8, palette_picture(values(4), colours, 3));
       }},
      {L"palette-transparent.png",
       [&](const std::wstring& f) {
         return dvtest::write_raw_palette_png(f, width, height, 4, values(5), transparent);
       },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 4, 8, palette_picture(values(5), transparent, 4));
       }},
      {L"palette-gray.png",
       [&](const std::wstring& f) {
         return dvtest::write_raw_palette_png(f, width, height, 8, values(3), grays);
       },
       [&](const std::wstring& f) {
         // The twin has three channels although its colours are gray: a gray twin would go through
         // the filter as a one-channel picture, which is not what a palette file is read as.
         return dvtest::write_raw_png(f, width, height, 3, 8, palette_picture(values(3), grays, 3));
       }},
      {L"gray1.png",
       [&](const std::wstring& f) { return dvtest::write_raw_png(f, width, height, 1, 1, values(2)); },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 1, 8, gray_picture(values(2), 1, false));
       }},
      {L"gray2.png",
       [&](const std::wstring& f) { return dvtest::write_raw_png(f, width, height, 1, 2, values(4)); },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 1, 8, gray_picture(values(4), 2, false));
       }},
      {L"gray4.png",
       [&](const std::wstring& f) { return dvtest::write_raw_png(f, width, height, 1, 4, values(16)); },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 1, 8, gray_picture(values(16), 4, false));
       }},
      {L"gray1.tif",
       [&](const std::wstring& f) { return dvtest::write_raw_tiff(f, width, height, 1, 1, values(2)); },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 1, 8, gray_picture(values(2), 1, false));
       }},
      {L"gray1-white-is-zero.tif",
       [&](const std::wstring& f) {
         // The last argument stores the file with zero as white. The sample values are the same as
         // in gray1.tif, so the twin has to be inverted to show the same picture.
         return dvtest::write_raw_tiff_of(f, width, height, 1, 1, values(2), true);
       },
       [&](const std::wstring& f) {
         return dvtest::write_raw_png(f, width, height, 1, 8, gray_picture(values(2), 1, true));
       }},
  };
  const auto filter = [&](const std::vector<std::wstring>& given, const std::wstring& output) {
    std::vector<std::wstring> arguments = {L"--module", module_path(), L"-o", output};
    arguments.insert(arguments.end(), given.begin(), given.end());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = dvhost::run_dvhost(arguments, out, err, false);
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    std::fclose(err);
    // Empty only if the run succeeded and printed no error or warning, so comparing with "" checks
    // both at once; a failure shows its message followed by the exit code.
    return text + (code == 0 ? "" : "exit " + std::to_string(code));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + std::wcslen(c.file)));
    // The twin keeps the file's own extension inside its name, as in twin-gray1.tif.png, and is
    // itself always a PNG.
    const std::wstring file = folder.file(c.file),
                       twin = folder.file(std::wstring(L"twin-") + c.file + L".png");
    ASSERT_TRUE(c.write(file));
    ASSERT_TRUE(c.write_twin(twin));
    // As the photo, blurred uniformly, and as the depth map of another photo.
    for (const bool as_depth : {false, true}) {
      // Puts the same image in either role: as the input of a blur with radius 20, or behind
      // --depth with photo.png as the input. The file and its twin get identical settings, so only
      // how they are read can make a difference.
      const auto settings = [&](const std::wstring& image) {
        return as_depth ? std::vector<std::wstring>{folder.file(L"photo.png"),
                                                    L"--depth",
                                                    image,
                                                    L"--set",
                                                    L"RADI=30",
                                                    L"--set",
                                                    L"FOPO=128"}
                        : std::vector<std::wstring>{image, L"--set", L"RADI=20"};
      };
      ASSERT_EQ(filter(settings(file), folder.file(L"result.png")), "");
      ASSERT_EQ(filter(settings(twin), folder.file(L"twin-result.png")), "");
      // Read anew in each pass, because both passes write to the same two result names.
      const std::string expected = dvtest::file_bytes(folder.file(L"twin-result.png"));
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(dvtest::file_bytes(folder.file(L"result.png")), expected)
          << (as_depth ? "as depth map" : "as photo");
    }
  }
}

// A gray pixel's lightness is rated at half its value: the default Highlights range (200..255)
// selects no highlights in a gray picture, while the range halved (100..127.5) gives the result
// of the same picture stored as RGB at the default range, as the README says.
TEST_F(ModuleTest, AGrayImageSelectsItsHighlightsAtHalfTheLightness) {
  const int width = 48, height = 32;
  dvhost::HostImage gray = dvhost::make_image(width, height, 1, 8),
                    rgb = dvhost::make_image(width, height, 3, 8);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A dark slope with lights of 210, 235 and 255 on a grid.
      const int light = (x % 12 == 5 && y % 10 == 4) ? 210 + 25 * ((x / 12 + y / 10) % 3) : 0;
      // Twelve pixels are lights, at x = 5, 17, 29, 41 and y = 4, 14, 24. Along y = 4 they are
      // 210, 235 and 260, which is cut to 255. The rest is 60 to 107, below 200 as RGB and, halved
      // to at most 53.5, below 100 as gray.
      const int value = light ? std::min(light, 255) : 60 + x;
      gray.set_sample(x, y, 0, value);
      // The gray value goes into all three channels, so both images show the same picture and one
      // channel is enough to compare the results.
      for (int c = 0; c < 3; ++c) rgb.set_sample(x, y, c, value);
    }
  }
  // Keep highlights at 10, or off (0) for the plain blur.
  const auto render = [&](const dvhost::HostImage& image, double from, double to, double keep = 10.0) {
    HostOptions options;
    // The radius is fixed and the other three values vary: keep goes into HIPR, and from and to
    // into SELL and SELH as the ends of the selected range.
    options.descriptor =
        Descriptor{dvhost::float_item(code("RADI"), 10.0), dvhost::float_item(code("HIPR"), keep),
                   dvhost::float_item(code("SELL"), from), dvhost::float_item(code("SELH"), to)};
    HostSession session(module, options);
    RunResult result = session.run(document_of(image));
    EXPECT_EQ(result.status, 0) << dvhost::status_text(result.status);
    return result.output;
  };
  // Two references: asRgb is how the highlights should look, and plain is the gray picture with
  // them turned off.
  const dvhost::HostImage asRgb = render(rgb, 200, 255), plain = render(gray, 200, 255, 0.0);
  const dvhost::HostImage atDefault = render(gray, 200, 255), halved = render(gray, 100, 127.5);
  int differing = 0;
  double most = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Halved, the lights rate 105, 117.5 and 127.5, all within 100 to 127.5, so the gray picture
      // selects the same pixels as the RGB one does at 200 to 255.
      EXPECT_EQ(halved.sample(x, y, 0), asRgb.sample(x, y, 0)) << x << "," << y;
      // At the default range the brightest gray pixel rates 127.5 and misses 200, so the result
      // has to equal the one with highlights off.
      EXPECT_EQ(atDefault.sample(x, y, 0), plain.sample(x, y, 0)) << "no pixel selected at " << x << "," << y;
      differing += asRgb.sample(x, y, 0) != plain.sample(x, y, 0);
      most = std::max(most, std::abs(asRgb.sample(x, y, 0) - plain.sample(x, y, 0)));
    }
  }
  // Without a clear gap between the two references the comparisons above would hold even if
  // highlights did nothing. Over 100 of the 1536 pixels must differ, and one of them by more than
  // 20, which rounding could not cause.
  EXPECT_GT(differing, 100) << "the highlights change the result";
  EXPECT_GT(most, 20);
}

}  // namespace
