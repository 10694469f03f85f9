// The interface's lines in the diagnostic log of the real module: a pointer is written as 0x and
// eight hexadecimal digits. The log is switched on by creating its file under HOME before the
// module's first call.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/journeys/driver.h"

namespace {

constexpr int kRadiusEdit = 1013, kPicture = 1022, kSwatch = 1082;

TEST(InterfaceLog, PointersCarryOnePrefix) {
  ASSERT_TRUE(journey::in_own_prefix())
      << "run through run_journeys.sh: the journeys need a registry of their own";
  journey::forget_stored_settings();
  const journey::LogHome home;
  {
    dvhost::PluginModule module;
    std::string error;
    ASSERT_TRUE(module.load(journey::module_path(), error)) << error;
    // Without the host's colour picker a click on the swatch opens the system's colour dialog.
    dvhost::HostOptions options;
    options.play_info = ps::kPlayDisplay;
    options.services.color_services = false;
    journey::HostThread host(module, options, journey::scene_document(160, 120));
    journey::Dialog ui;
    ASSERT_TRUE(journey::wait_for([&] {
      ui = journey::Dialog(journey::find_window_with_child(host.id(), kRadiusEdit));
      return ui && journey::find_window_with_child(host.id(), kPicture) != nullptr;
    }));
    const RECT swatch = ui.item_rect(kSwatch);
    const LPARAM point = MAKELPARAM((swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2);
    // The colour dialog is modal: the click is posted.
    PostMessageW(ui.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(ui.hwnd(), WM_LBUTTONUP, 0, point);
    HWND colours = nullptr;
    ASSERT_TRUE(journey::wait_for([&] {
      colours = journey::find_window_with_child(host.id(), IDCANCEL);
      return colours != nullptr && colours != ui.hwnd();
    }));
    PostMessageW(colours, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(colours, IDCANCEL)));
    ASSERT_TRUE(journey::wait_for([&] { return !IsWindow(colours); }));
    ui.click(IDCANCEL);
    ASSERT_TRUE(host.join());
  }  // the module is unloaded: the log is closed
  const std::string log = home.text();
  const std::string hex = "0x[0-9A-F]{8}\\)";
  for (const std::string& line :
       {"pfPreviewWin32::Show\\( pFilter\\(" + hex + ", pFilterRecord\\(" + hex, "m_hInterface\\(" + hex,
        "pfPreviewWin32::AlternativeColorSelection\\( pFilterRecord\\(" + hex}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(line))) << line;
  }
  EXPECT_EQ(log.find("0x0x"), std::string::npos);
}

}  // namespace
