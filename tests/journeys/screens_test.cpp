// Pictures of the interface as a person sees it: both pages of the parameter dialog, the preview,
// the save-as dialog and the about box, written as PNG files beside the test (screen-*.png), the
// page switch showing exactly one page, and every control of a dialog inside it.
#include <gtest/gtest.h>

#include <string>

#include "tests/journeys/driver.h"

namespace {

using journey::Dialog;

// Ids of the dialogs' controls.
constexpr int kRadiusEdit = 1013, kPicture = 1022, kFacetsEdit = 1036, kLowEdit = 1014;
constexpr int kFixedPreview = 1085, kApertureButton = 1105, kHighlightsButton = 1106, kSave = 1002,
              kOk = IDOK, kCancel = IDCANCEL;

struct OutsideSearch {
  HWND dialog;
  RECT client;
  std::string outside;
};

BOOL CALLBACK note_if_outside(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<OutsideSearch*>(data);
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, search->dialog, reinterpret_cast<POINT*>(&r), 2);
  const RECT& c = search->client;
  if (r.left < c.left || r.top < c.top || r.right > c.right || r.bottom > c.bottom) {
    search->outside += " " + std::to_string(GetDlgCtrlID(child));
  }
  return TRUE;
}

// The ids of the controls of `dialog` that reach beyond its client area; empty when all fit.
std::string controls_outside(HWND dialog) {
  OutsideSearch search{dialog, {}, {}};
  GetClientRect(dialog, &search.client);
  EnumChildWindows(dialog, note_if_outside, reinterpret_cast<LPARAM>(&search));
  return search.outside;
}

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(journey::fresh_start(module, error)) << error;
  }
  dvhost::PluginModule module;
};

TEST_F(Screens, BothPagesThePreviewTheSaveAsDialogAndTheAboutBox) {
  journey::store_setting("Preview Position X", 330);
  journey::store_setting("Preview Position Y", 0);
  journey::store_setting("Preview Position Width", 720);
  journey::store_setting("Preview Position Height", 520);
  journey::store_text("Preset Path", "C:\\screens-presets.cfg");

  dvhost::HostOptions options;
  options.play_info = ps::kPlayDisplay;
  journey::HostThread host(module, options, journey::scene_document());
  HWND interface_window = nullptr, preview = nullptr;
  ASSERT_TRUE(journey::wait_for([&] {
    interface_window = journey::find_window_with_child(host.id(), kRadiusEdit);
    preview = journey::find_window_with_child(host.id(), kPicture);
    return interface_window && preview;
  })) << "the run ended with "
      << (host.join() ? host.result().status : 0x7fff);
  const Dialog ui(interface_window);
  ASSERT_TRUE(journey::wait_for([&] { return journey::picture_drawn(preview); }));

  EXPECT_TRUE(ui.visible(kFacetsEdit));
  EXPECT_FALSE(ui.visible(kLowEdit));
  EXPECT_EQ(controls_outside(interface_window), "");
  journey::save_png(journey::capture_window(interface_window), "screen-aperture");
  ui.click(kHighlightsButton);
  EXPECT_FALSE(ui.visible(kFacetsEdit));
  EXPECT_TRUE(ui.visible(kLowEdit));
  journey::save_png(journey::capture_window(interface_window), "screen-highlights");
  ui.click(kApertureButton);
  EXPECT_TRUE(ui.visible(kFacetsEdit));

  journey::save_png(journey::capture_window(preview), "screen-preview");
  // Both windows with a visible blur, for the project's front page.
  // Previews that finish: the one change renders once, without a coarse picture in between.
  ui.click(kFixedPreview);
  const dvhost::HostImage sharp = journey::capture_client(preview);
  ui.type(kRadiusEdit, "9");
  ASSERT_TRUE(journey::wait_for([&] { return journey::capture_client(preview) != sharp; }));
  ui.click(kFixedPreview);
  RECT both{}, a{}, b{};
  GetWindowRect(interface_window, &a);
  GetWindowRect(preview, &b);
  UnionRect(&both, &a, &b);
  journey::save_png(journey::capture_screen(interface_window, preview, both), "screen-interface");

  // The save-as dialog is modal: the click returns only when it closes, so it is posted.
  PostMessageW(ui.hwnd(), WM_COMMAND, MAKEWPARAM(kSave, BN_CLICKED),
               reinterpret_cast<LPARAM>(ui.item(kSave)));
  HWND save_as = nullptr;
  ASSERT_TRUE(
      journey::wait_for([&] { return (save_as = journey::find_window_titled(host.id(), L"Save preset")); }));
  EXPECT_EQ(controls_outside(save_as), "");
  journey::save_png(journey::capture_window(save_as), "screen-save-as");
  Dialog(save_as).click(kCancel);
  ASSERT_TRUE(journey::wait_for([&] { return !IsWindow(save_as); }));

  ui.click(kOk);
  ASSERT_TRUE(host.join());
  EXPECT_EQ(host.result().status, 0);

  // The about box comes first when the host asks for it.
  options.call_about = true;
  options.play_info = ps::kPlayDontDisplay;
  journey::HostThread about_run(module, options, journey::scene_document());
  HWND about = nullptr;
  ASSERT_TRUE(journey::wait_for(
      [&] { return (about = journey::find_window_titled(about_run.id(), L"About Dunoveil")); }));
  // The frame and every other control lie inside the box, the frame's bottom edge included.
  EXPECT_EQ(controls_outside(about), "");
  journey::save_png(journey::capture_window(about), "screen-about");
  Dialog(about).click(kOk);
  ASSERT_TRUE(about_run.join());
  EXPECT_EQ(about_run.result().status, 0);
}

}  // namespace
