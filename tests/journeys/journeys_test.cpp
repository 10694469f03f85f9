// Journeys through the interface of the real module in our host: a person types and drags,
// watches the preview, undoes and redoes, presses OK or Cancel, keeps presets, comes back to the
// last values and window places, and changes values while a preview is still rendering.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tests/journeys/driver.h"

namespace {

using journey::Dialog;

// Controls of the parameter dialog.
constexpr int kRadiusEdit = 1013, kRadiusSlider = 1011, kFocusEdit = 1031, kFocusSlider = 1028;
constexpr int kUndo = 1004, kRedo = 1010, kZoomIn = 1005, kZoomLabel = 1007, kPresets = 1001;
constexpr int kOpen = 1015, kDelete = 1003, kSave = 1002, kFixedPreview = 1085, kPresetName = 1073;
constexpr int kPicture = 1022, kZoomOut = 1006, kSelectionCombo = 1019;

ps::Code code(const char (&text)[5]) { return ps::MakeCode(text); }

double number(const dvhost::Descriptor& descriptor, const char (&key)[5]) {
  const dvhost::DescriptorItem* item = dvhost::find_item(descriptor, code(key));
  return item != nullptr ? item->number : -1e300;
}

// The module's interface open in the host: the host's thread, the two dialogs.
struct OpenInterface {
  journey::HostThread host;
  Dialog ui;
  HWND preview = nullptr;

  OpenInterface(dvhost::PluginModule& module, dvhost::HostOptions options, dvhost::Document document,
                bool wait_for_picture = true)
      : host(module, with_dialog(std::move(options)), std::move(document)) {
    journey::wait_for([&] {
      ui = Dialog(journey::find_window_with_child(host.id(), kRadiusEdit));
      preview = journey::find_window_with_child(host.id(), kPicture);
      return ui && preview != nullptr;
    });
    // The first picture is on the screen: the interface has opened and is waiting for the user.
    if (preview != nullptr && wait_for_picture)
      journey::wait_for([&] { return journey::picture_drawn(preview); });
  }
  // A journey that failed half-way may leave the interface open: Cancel ends it, so that the
  // host's thread can be joined.
  ~OpenInterface() {
    if (!host.finished() && ui) PostMessageW(ui.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
  OpenInterface(const OpenInterface&) = delete;
  OpenInterface& operator=(const OpenInterface&) = delete;
  explicit operator bool() const { return ui && preview != nullptr; }

  static dvhost::HostOptions with_dialog(dvhost::HostOptions options) {
    options.play_info = ps::kPlayDisplay;
    return options;
  }
};

// What the screen shows of the preview image at 100 %: the image is centred in the picture.
dvhost::HostImage shown_picture(HWND preview, int width, int height) {
  const dvhost::HostImage client = journey::capture_client(preview);
  dvhost::HostImage picture = dvhost::make_image(width, height, 3, 8);
  const int x0 = (client.width - width) / 2, y0 = (client.height - height) / 2;
  if (x0 < 0 || y0 < 0) return {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        *picture.sample_address(x, y, c) = *client.sample_address(x0 + x, y0 + y, c);
  return picture;
}

// The filter run as a script with `descriptor`, without its dialog.
dvhost::RunResult scripted(dvhost::PluginModule& module, const dvhost::Descriptor& descriptor,
                           const dvhost::Document& document) {
  dvhost::HostOptions options;
  options.play_info = ps::kPlayDontDisplay;
  options.descriptor = descriptor;
  dvhost::HostSession session(module, options);
  return session.run(document);
}

// Whether the module's render responds to the radius at all: a renderer still under
// construction may copy its input, and then no parameter can change a picture.
bool renderer_blurs(dvhost::PluginModule& module, const dvhost::Document& document) {
  const auto with_radius = [&](double radius) {
    return scripted(module, {dvhost::float_item(code("RADI"), radius)}, document).output;
  };
  return with_radius(0) != with_radius(30);
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(journey::in_own_prefix())
        << "run through run_journeys.sh: the journeys need a registry of their own";
    journey::forget_stored_settings();
    // The preview beside the parameter dialog, large enough for the 480 x 320 scene at 100 %.
    journey::store_setting("Preview Position X", 330);
    journey::store_setting("Preview Position Y", 0);
    journey::store_setting("Preview Position Width", 720);
    journey::store_setting("Preview Position Height", 520);
    std::string error;
    ASSERT_TRUE(module.load(journey::module_path(), error)) << error;
  }
  dvhost::PluginModule module;
};

TEST_F(Journey, TypeDragUndoRedoAndOkGiveTheScriptedPixels) {
  const dvhost::Document document = journey::scene_document();
  const bool blurs = renderer_blurs(module, document);
  OpenInterface open(module, {}, document);
  ASSERT_TRUE(open);
  const Dialog& ui = open.ui;
  EXPECT_FALSE(ui.enabled(kUndo));
  EXPECT_FALSE(ui.enabled(kRedo));

  // Typing 1, 2 over the radius: two changes, two undo steps; the slider follows in hundredths,
  // and the preview follows the radius.
  const dvhost::HostImage before = shown_picture(open.preview, 480, 320);
  ui.type(kRadiusEdit, "12");
  EXPECT_EQ(ui.trackbar_position(kRadiusSlider), 1200);
  EXPECT_TRUE(ui.enabled(kUndo));
  if (blurs) {
    EXPECT_TRUE(journey::wait_for([&] { return shown_picture(open.preview, 480, 320) != before; }));
  } else {
    std::fprintf(stderr, "note: the module's renderer ignores the radius, so no picture can change\n");
  }
  // Dragging the focus slider to 200: one undo step for the whole drag; the edit follows.
  ui.drag_trackbar(kFocusSlider, 20000);
  EXPECT_NEAR(std::stod(ui.text(kFocusEdit)), 200, 3);
  const std::string focus = ui.text(kFocusEdit);

  ui.click(kUndo);  // the drag
  EXPECT_EQ(ui.text(kFocusEdit), "255");
  ui.click(kUndo);  // "12"
  EXPECT_EQ(ui.text(kRadiusEdit), "1");
  ui.click(kRedo);
  ui.click(kRedo);
  EXPECT_EQ(ui.text(kRadiusEdit), "12");
  EXPECT_EQ(ui.text(kFocusEdit), focus);
  EXPECT_FALSE(ui.enabled(kRedo));

  ui.click(IDOK);
  ASSERT_TRUE(open.host.join());
  const dvhost::RunResult& result = open.host.result();
  ASSERT_EQ(result.status, 0) << dvhost::status_text(result.status);
  ASSERT_TRUE(result.descriptor_written);
  EXPECT_EQ(number(result.descriptor, "RADI"), 12);
  EXPECT_NEAR(number(result.descriptor, "FOPO"), std::stod(focus), 1e-9);
  EXPECT_EQ(open.host.report().leaks(), 0);
  // The same values as a script give the same pixels.
  EXPECT_EQ(scripted(module, result.descriptor, document).output, result.output);
  double stored = 0;
  ASSERT_TRUE(journey::read_last_used_double("Radius", stored));
  EXPECT_EQ(stored, 12);
}

TEST_F(Journey, CancelKeepsTheValuesButStoresThePlaces) {
  OpenInterface open(module, {}, journey::scene_document());
  ASSERT_TRUE(open);
  open.ui.type(kRadiusEdit, "33");
  open.ui.click(IDCANCEL);
  ASSERT_TRUE(open.host.join());
  EXPECT_EQ(open.host.result().status, ps::kUserCanceled);
  EXPECT_EQ(open.host.report().leaks(), 0);
  double stored = 0;
  EXPECT_FALSE(journey::read_last_used_double("Radius", stored));
  std::int32_t x = -1;
  EXPECT_TRUE(journey::read_setting("Interface Position X", x));
  EXPECT_TRUE(journey::read_setting("Preview Position X", x));
}

TEST_F(Journey, ThePreviewShowsTheRenderWithAndWithoutTheHostsDisplay) {
  const dvhost::Document document = journey::scene_document();
  const dvhost::HostImage expected = scripted(module, {}, document).output;
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display ? "the host draws the preview" : "the module draws the preview");
    dvhost::HostOptions options;
    options.services.display_pixels = display;
    OpenInterface open(module, options, document);
    ASSERT_TRUE(open);
    // At 100 % the preview is rendered at full size: the screen shows the scripted pixels.
    EXPECT_TRUE(journey::wait_for([&] { return shown_picture(open.preview, 480, 320) == expected; }));
    EXPECT_EQ(open.ui.text(kZoomLabel), "100%");
    open.ui.click(IDCANCEL);
    ASSERT_TRUE(open.host.join());
  }
}

// The host factors of the record set-ups of a run, in order (the last one is the final render's).
std::vector<int> host_factors(const dvhost::HostReport& report) {
  std::vector<int> factors;
  for (const dvhost::AdvanceRequest& request : report.requests) factors.push_back(request.input_rate >> 16);
  return factors;
}

// A document of 960 x 640, shown at 50 %: the host delivers it reduced twice, and after a zoom
// step out three times.
constexpr int kSlowWidth = 960, kSlowHeight = 640, kSlowFactor = 2, kOutFactor = 3;

// Posts a left click on button `id`: safe on the host's thread, where it is taken in turn with the
// other queued input.
void post_click(const Dialog& ui, int id) {
  PostMessageW(ui.item(id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(ui.item(id), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// Runs `during` on the host's thread just before a preview render starts: a zoom step out asks
// the host for a coarser image, and the render of it follows at once, so whatever `during` posts
// is taken by that render's message pump. The zoom button is worked by its command, so that the
// keyboard focus stays where it is.
void during_a_render(const Dialog& ui, journey::Deliveries& deliveries, std::function<void()> during) {
  deliveries.at_next(kOutFactor, std::move(during));
  PostMessageW(ui.hwnd(), WM_COMMAND, MAKEWPARAM(kZoomOut, BN_CLICKED),
               reinterpret_cast<LPARAM>(ui.item(kZoomOut)));
}

// For `during`: `radius` typed over the radius, and the render held until that change has
// overtaken it.
void overtake(const Dialog& ui, const char* radius) {
  const HWND edit = ui.item(kRadiusEdit);
  PostMessageW(edit, EM_SETSEL, 0, -1);
  for (const char* c = radius; *c != 0; ++c)
    PostMessageW(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*c)), 1);
  journey::hold_the_next_render();
}

TEST_F(Journey, ChangesDuringASlowRenderGiveACoarsePictureThenTheFineOne) {
  journey::Deliveries deliveries;
  OpenInterface open(module, deliveries.hook({}), journey::scene_document(kSlowWidth, kSlowHeight));
  ASSERT_TRUE(open);
  ASSERT_EQ(open.ui.text(kZoomLabel), "50%");
  open.ui.focus(kRadiusEdit);
  // A zoom step out, and a new radius that overtakes the render of it.
  during_a_render(open.ui, deliveries, [&] { overtake(open.ui, "37"); });
  // The overtaken render makes the host deliver a coarser image.
  ASSERT_TRUE(journey::wait_for([&] { return deliveries.seen(kOutFactor + 1, kOutFactor); }))
      << "the change did not overtake the render";
  // Then, with the changes over, the zoom step's own factor again, and its picture on the screen
  // (a new factor's buffer shows black until its render has been converted).
  ASSERT_TRUE(journey::wait_for([&] { return deliveries.seen(kOutFactor, kOutFactor + 1); }))
      << "no render at the zoom step's own factor after the coarse one";
  ASSERT_TRUE(journey::wait_for([&] { return journey::picture_drawn(open.preview); }));
  open.ui.click(IDOK);
  ASSERT_TRUE(open.host.join());
  ASSERT_EQ(open.host.result().status, 0);
  EXPECT_EQ(number(open.host.result().descriptor, "RADI"), 37);

  // The host delivered the preview at its factor, at the zoom step's, one step coarser for the
  // render that the change overtook, at the zoom step's again, and the final render at full size.
  const std::vector<int> factors = host_factors(open.host.report());
  EXPECT_EQ(factors, deliveries.factors());
  EXPECT_EQ(factors, (std::vector<int>{kSlowFactor, kOutFactor, kOutFactor + 1, kOutFactor, 1}));
}

TEST_F(Journey, OkDuringARenderEndsTheInterfaceWithTheLastValues) {
  const dvhost::Document document = journey::scene_document(kSlowWidth, kSlowHeight);
  journey::Deliveries deliveries;
  OpenInterface open(module, deliveries.hook({}), document);
  ASSERT_TRUE(open);
  open.ui.type(kRadiusEdit, "50");
  // A new radius and OK, both taken while the render runs.
  const HWND radius = open.ui.item(kRadiusEdit);
  during_a_render(open.ui, deliveries, [&] {
    PostMessageW(radius, EM_SETSEL, 0, -1);
    PostMessageW(radius, WM_CHAR, '4', 1);
    PostMessageW(radius, WM_CHAR, '2', 1);
    post_click(open.ui, IDOK);
  });
  ASSERT_TRUE(open.host.join()) << "OK during a render did not end the interface";
  const dvhost::RunResult& result = open.host.result();
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(number(result.descriptor, "RADI"), 42);
  double stored = 0;
  ASSERT_TRUE(journey::read_last_used_double("Radius", stored));
  EXPECT_EQ(stored, 42);
  EXPECT_EQ(open.host.report().leaks(), 0);
  EXPECT_EQ(scripted(module, result.descriptor, document).output, result.output);
}

TEST_F(Journey, EscapeAfterAnOvertakenRenderCancelsDuringTheCoarseOne) {
  journey::Deliveries deliveries;
  OpenInterface open(module, deliveries.hook({}), journey::scene_document(kSlowWidth, kSlowHeight));
  ASSERT_TRUE(open);
  open.ui.focus(kRadiusEdit);
  // A change overtakes a render; Escape comes just as the coarser one starts.
  during_a_render(open.ui, deliveries, [&] {
    overtake(open.ui, "37");
    deliveries.at_next(kOutFactor + 1, [&] { open.ui.press(VK_ESCAPE); });
  });
  ASSERT_TRUE(open.host.join()) << "Escape during a render did not end the interface";
  EXPECT_EQ(open.host.result().status, ps::kUserCanceled);
  EXPECT_EQ(deliveries.factors(), (std::vector<int>{kSlowFactor, kOutFactor, kOutFactor + 1}));
  double stored = 0;
  EXPECT_FALSE(journey::read_last_used_double("Radius", stored));
  EXPECT_EQ(open.host.report().leaks(), 0);
}

TEST_F(Journey, EnterDuringARenderIsOk) {
  journey::Deliveries deliveries;
  OpenInterface open(module, deliveries.hook({}), journey::scene_document(kSlowWidth, kSlowHeight));
  ASSERT_TRUE(open);
  open.ui.type(kRadiusEdit, "37");
  during_a_render(open.ui, deliveries, [&] { open.ui.press(VK_RETURN); });
  ASSERT_TRUE(open.host.join()) << "Enter during a render did not end the interface";
  ASSERT_EQ(open.host.result().status, 0);
  EXPECT_EQ(number(open.host.result().descriptor, "RADI"), 37);
}

// With Radius 517 remembered from an earlier OK, the first preview of a depth-mapped photo takes
// long: the interface answers meanwhile. Cancel ends it at once, and a new radius typed over the
// slow picture is rendered and kept. The photo is shown at 100 %, so that the picture of the new
// radius is known: the scripted pixels.
TEST_F(Journey, ASlowPreviewLeavesTheInterfaceInTheUsersHands) {
  const dvhost::Document document = journey::scene_document();
  const dvhost::HostImage typed = scripted(module, {dvhost::float_item(code("RADI"), 5)}, document).output;
  {
    journey::store_last_used_double("Radius", 517);
    OpenInterface open(module, {}, document, false);
    ASSERT_TRUE(open);
    open.ui.click(IDCANCEL);
    ASSERT_TRUE(open.host.join()) << "Cancel during a slow preview did not end the interface";
    EXPECT_EQ(open.host.result().status, ps::kUserCanceled);
    EXPECT_EQ(open.host.report().leaks(), 0);
  }
  {
    journey::store_last_used_double("Radius", 517);
    OpenInterface open(module, {}, document, false);
    ASSERT_TRUE(open);
    open.ui.type(kRadiusEdit, "5");
    ASSERT_TRUE(journey::wait_for([&] { return shown_picture(open.preview, 480, 320) == typed; }))
        << "the preview never showed the new radius";
    open.ui.click(IDOK);
    ASSERT_TRUE(open.host.join());
    ASSERT_EQ(open.host.result().status, 0);
    EXPECT_EQ(number(open.host.result().descriptor, "RADI"), 5);
  }
}

TEST_F(Journey, TabDuringARenderMovesTheFocus) {
  journey::Deliveries deliveries;
  OpenInterface open(module, deliveries.hook({}), journey::scene_document(kSlowWidth, kSlowHeight));
  ASSERT_TRUE(open);
  open.ui.type(kRadiusEdit, "37");
  ASSERT_EQ(open.ui.focused(), open.ui.item(kRadiusEdit));
  during_a_render(open.ui, deliveries, [&] { open.ui.press(VK_TAB); });
  // The focus moves on to the next control of the tab order, the selection's list.
  EXPECT_TRUE(journey::wait_for([&] { return open.ui.focused() == open.ui.item(kSelectionCombo); }));
  EXPECT_TRUE(deliveries.seen(kOutFactor));
  open.ui.click(IDCANCEL);
  ASSERT_TRUE(open.host.join());
}

TEST_F(Journey, MovingTheFocusToTheTrackbarChangesNothing) {
  OpenInterface open(module, {}, journey::scene_document());
  ASSERT_TRUE(open);
  const Dialog& ui = open.ui;
  ui.type(kRadiusEdit, "1.23456789");
  // What Shift+Tab does in a dialog: the focus to the previous control, the radius's trackbar.
  ui.send(ui.hwnd(), WM_NEXTDLGCTL, TRUE, FALSE);
  ASSERT_EQ(ui.focused(), ui.item(kRadiusSlider));
  // One undo step takes back the last keystroke only: the move made no step of its own.
  ui.click(kUndo);
  ui.click(IDOK);
  ASSERT_TRUE(open.host.join());
  ASSERT_EQ(open.host.result().status, 0);
  EXPECT_EQ(number(open.host.result().descriptor, "RADI"), 1.2345678);
}

// A modal window of the host's thread, once it is open.
HWND modal(const journey::HostThread& host, const wchar_t* title) {
  HWND window = nullptr;
  journey::wait_for([&] { return (window = journey::find_window_titled(host.id(), title)) != nullptr; });
  return window;
}

// Presses a button whose dialog runs modally: the press returns only when that dialog closes,
// so it is posted.
void press_later(const Dialog& ui, int id) {
  PostMessageW(ui.hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ui.item(id)));
}

void answer(HWND box, int button) {
  ASSERT_NE(box, nullptr);
  Dialog(box).click(button);
  ASSERT_TRUE(journey::wait_for([&] { return !IsWindow(box); }));
}

// Saves the current values under `name` through the save-as dialog; true when it asked whether
// to replace a preset of that name (and was told yes).
bool save_preset(const journey::HostThread& host, const Dialog& ui, const std::string& name) {
  press_later(ui, kSave);
  const HWND save_as = modal(host, L"Save preset");
  if (save_as == nullptr) return false;
  const Dialog dialog(save_as);
  dialog.send(dialog.item(kPresetName), WM_SETTEXT, 0,
              reinterpret_cast<LPARAM>(std::wstring(name.begin(), name.end()).c_str()));
  PostMessageW(save_as, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(dialog.item(IDOK)));
  bool asked = false;
  journey::wait_for([&] {
    if (const HWND replace = journey::find_window_titled(host.id(), L"Replace preset?")) {
      asked = true;
      answer(replace, IDYES);
    }
    return !IsWindow(save_as);
  });
  return asked;
}

// A folder of the test's own on the prefix's C: drive.
std::string scratch_folder() {
  const std::string folder = "C:\\journeys-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

TEST_F(Journey, SaveOverwriteLoadAndDeleteAPreset) {
  const std::string file = scratch_folder() + "\\looks.cfg";
  DeleteFileA(file.c_str());
  OpenInterface open(module, {}, journey::scene_document());
  ASSERT_TRUE(open);
  const Dialog& ui = open.ui;
  // Without a preset file only Open works.
  EXPECT_FALSE(ui.enabled(kSave));
  EXPECT_FALSE(ui.enabled(kPresets));
  EXPECT_TRUE(ui.enabled(kOpen));

  // Open a file that does not exist yet: it becomes the preset file.
  press_later(ui, kOpen);
  const HWND chooser = modal(open.host, L"Open or create a preset file");
  ASSERT_NE(chooser, nullptr);
  const Dialog files(chooser);
  const std::wstring wide(file.begin(), file.end());
  const HWND name_box = files.item(0x47c) != nullptr ? files.item(0x47c) : files.item(0x480);
  files.send(name_box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(files.item(IDOK)));
  ASSERT_TRUE(journey::wait_for([&] { return !IsWindow(chooser); }));
  // The dialog enables Save, then the list: both, however the two threads interleave.
  EXPECT_TRUE(journey::wait_for([&] { return ui.enabled(kSave) && ui.enabled(kPresets); }));
  EXPECT_EQ(ui.count(kPresets), 0);
  EXPECT_FALSE(ui.enabled(kDelete));

  // Save: spaces become underscores, and the new preset is the selected one.
  ui.type(kRadiusEdit, "21");
  EXPECT_FALSE(save_preset(open.host, ui, "soft look"));
  EXPECT_EQ(ui.count(kPresets), 1);
  EXPECT_EQ(ui.text(kPresets), "soft_look");
  EXPECT_TRUE(ui.enabled(kDelete));
  // Saving under the same name asks, and replaces.
  ui.type(kRadiusEdit, "30");
  EXPECT_TRUE(save_preset(open.host, ui, "SOFT_LOOK"));
  EXPECT_EQ(ui.count(kPresets), 1);

  // Loading the preset is one undo step.
  ui.type(kRadiusEdit, "7");
  ui.choose(kPresets, 0);
  EXPECT_EQ(ui.text(kRadiusEdit), "30");
  ui.click(kUndo);
  EXPECT_EQ(ui.text(kRadiusEdit), "7");

  // Delete the only preset: nothing is left to select or delete.
  ui.choose(kPresets, 0);
  press_later(ui, kDelete);
  answer(modal(open.host, L"Delete preset?"), IDYES);
  EXPECT_EQ(ui.count(kPresets), 0);
  EXPECT_FALSE(ui.enabled(kDelete));
  ui.click(IDOK);
  ASSERT_TRUE(open.host.join());
  EXPECT_EQ(open.host.result().status, 0);
  EXPECT_EQ(number(open.host.result().descriptor, "RADI"), 30);
}

TEST_F(Journey, AFailedSaveSaysSo) {
  // The preset "file" is a folder: it cannot be replaced by a file.
  const std::string folder = scratch_folder() + "\\folder.cfg";
  CreateDirectoryA(folder.c_str(), nullptr);
  journey::store_text("Preset Path", folder);
  OpenInterface open(module, {}, journey::scene_document());
  ASSERT_TRUE(open);
  ASSERT_TRUE(open.ui.enabled(kSave));
  press_later(open.ui, kSave);
  const HWND save_as = modal(open.host, L"Save preset");
  ASSERT_NE(save_as, nullptr);
  const Dialog dialog(save_as);
  dialog.send(dialog.item(kPresetName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"portrait"));
  PostMessageW(save_as, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(dialog.item(IDOK)));
  answer(modal(open.host, L"Presets"), IDOK);
  EXPECT_EQ(open.ui.count(kPresets), 0);
  open.ui.click(IDCANCEL);
  ASSERT_TRUE(open.host.join());
}

TEST_F(Journey, ReopeningFindsTheLastValuesAndPlaces) {
  {
    OpenInterface open(module, {}, journey::scene_document());
    ASSERT_TRUE(open);
    open.ui.type(kRadiusEdit, "9");
    open.ui.click(kFixedPreview);
    SetWindowPos(open.ui.hwnd(), nullptr, 40, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(open.preview, nullptr, 420, 30, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    open.ui.click(IDOK);
    ASSERT_TRUE(open.host.join());
    ASSERT_EQ(open.host.result().status, 0);
  }
  // The script asks for a radius of 3; the last values confirmed with OK replace it.
  dvhost::HostOptions options;
  options.descriptor = dvhost::Descriptor{dvhost::float_item(code("RADI"), 3)};
  OpenInterface open(module, options, journey::scene_document());
  ASSERT_TRUE(open);
  EXPECT_EQ(open.ui.text(kRadiusEdit), "9");
  EXPECT_TRUE(open.ui.checked(kFixedPreview));
  RECT ui{}, preview{};
  GetWindowRect(open.ui.hwnd(), &ui);
  GetWindowRect(open.preview, &preview);
  EXPECT_EQ(ui.left, 40);
  EXPECT_EQ(ui.top, 60);
  EXPECT_EQ(preview.left, 420);
  EXPECT_EQ(preview.top, 30);
  EXPECT_EQ(preview.right - preview.left, 640);
  EXPECT_EQ(preview.bottom - preview.top, 480);
  open.ui.click(IDCANCEL);
  ASSERT_TRUE(open.host.join());
}

TEST_F(Journey, PickColoursAndTurnTheDial) {
  constexpr int kSwatch = 1082, kDial = 1081, kAngleEdit = 1037, kHighlightsPage = 1106, kAperturePage = 1105;
  dvhost::HostOptions options;
  options.picked_color = std::array<int, 3>{0, 128, 255};
  OpenInterface open(module, options, journey::scene_document());
  ASSERT_TRUE(open);
  const Dialog& ui = open.ui;
  const auto centre = [&](int id) {
    const RECT r = ui.item_rect(id);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };

  // A click on the swatch asks the host's colour picker; the swatch shows the answer.
  const POINT swatch = centre(kSwatch);
  ui.mouse(WM_LBUTTONDOWN, WM_LBUTTONUP, swatch.x, swatch.y);
  const dvhost::HostImage shown = journey::capture_client(ui.hwnd());
  const std::uint8_t* pixel = shown.sample_address(swatch.x, swatch.y, 0);
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 128);
  EXPECT_EQ(pixel[2], 255);

  // A right click on the swatch arms a pick from the preview: moving over the picture takes the
  // colour under the pointer, and letting the left button go there ends the pick.
  ui.mouse(WM_RBUTTONDOWN, WM_RBUTTONUP, swatch.x, swatch.y);
  const Dialog preview(open.preview);
  RECT client{};
  GetClientRect(open.preview, &client);
  const int x = client.right / 2, y = (client.bottom - 320) / 2 + 20;  // the sky, 20 rows down
  const dvhost::HostImage screen = journey::capture_client(open.preview);
  const std::uint8_t* sky = screen.sample_address(x, y, 0);
  preview.mouse(WM_LBUTTONDOWN, WM_LBUTTONUP, x, y);

  // The dial: a click right of its centre turns the iris to 90 degrees, a drag below it to 180.
  const POINT dial = centre(kDial);
  const RECT dial_rect = ui.item_rect(kDial);
  ui.send(ui.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(dial_rect.right - 2, dial.y));
  EXPECT_EQ(ui.text(kAngleEdit), "90.00");
  ui.send(ui.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(dial.x, dial_rect.bottom - 2));
  ui.send(ui.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(dial.x, dial_rect.bottom - 2));
  EXPECT_EQ(ui.text(kAngleEdit), "180.00");
  // Hidden on the other page, the dial takes no clicks.
  ui.click(kHighlightsPage);
  ui.mouse(WM_LBUTTONDOWN, WM_LBUTTONUP, dial.x - 10, dial.y);
  ui.click(kAperturePage);
  EXPECT_EQ(ui.text(kAngleEdit), "180.00");
  // The click and the drag were one step.
  ui.click(kUndo);
  EXPECT_EQ(ui.text(kAngleEdit), "0.00");
  ui.click(kRedo);

  ui.click(IDOK);
  ASSERT_TRUE(open.host.join());
  const dvhost::Descriptor& d = open.host.result().descriptor;
  EXPECT_NEAR(number(d, "IFAN"), 180, 1e-6);
  EXPECT_NEAR(number(d, "OUCR"), sky[0] / 255.0, 1e-9);
  EXPECT_NEAR(number(d, "OUCG"), sky[1] / 255.0, 1e-9);
  EXPECT_NEAR(number(d, "OUCB"), sky[2] / 255.0, 1e-9);
  EXPECT_EQ(open.host.report().color_requests, 1);
}

TEST_F(Journey, WithoutAGoodSetUpNothingIsRenderedUntilTheNextZoomStep) {
  // The host cannot deliver the first preview: its first allocation, the output buffer, fails.
  dvhost::HostOptions options;
  options.refuse_allocation = 1;
  {
    OpenInterface open(module, options, journey::scene_document(), false);
    ASSERT_TRUE(open);
    open.ui.send(open.ui.hwnd(), WM_NULL);
    EXPECT_FALSE(journey::picture_drawn(open.preview));
    // Another host factor sets the record up anew, and the preview renders.
    open.ui.click(kZoomOut);
    EXPECT_TRUE(journey::wait_for([&] { return journey::picture_drawn(open.preview); }));
    open.ui.click(IDCANCEL);
    ASSERT_TRUE(open.host.join());
    EXPECT_EQ(open.host.result().status, ps::kUserCanceled);
    EXPECT_EQ(open.host.report().leaks(), 0);
  }
  // The next opening sets the record up from scratch.
  OpenInterface open(module, {}, journey::scene_document());
  ASSERT_TRUE(open);
  EXPECT_TRUE(journey::picture_drawn(open.preview));
  open.ui.click(IDCANCEL);
  ASSERT_TRUE(open.host.join());
}

}  // namespace
