// What a person types into the dialog: number fields take decimal numbers only (a text that is
// none gives the value back, whatever was typed before it), and a preset name is neither saved
// empty nor cut without a word.
#include <gtest/gtest.h>

#include <string>

#include "tests/journeys/driver.h"

namespace {

using journey::Dialog;

constexpr int kRadiusEdit = 1013, kFocusEdit = 1031, kFacetsEdit = 1036, kAngleEdit = 1037, kPicture = 1022;
constexpr int kPresets = 1001, kSave = 1002, kPresetName = 1073;

double number(const dvhost::Descriptor& descriptor, const char (&key)[5]) {
  const dvhost::DescriptorItem* item = dvhost::find_item(descriptor, ps::MakeCode(key));
  if (item == nullptr) return -1e300;
  return item->type == ps::kTypeInteger ? item->integer : item->number;
}

HWND modal(const journey::HostThread& host, const wchar_t* title) {
  HWND window = nullptr;
  journey::wait_for([&] { return (window = journey::find_window_titled(host.id(), title)) != nullptr; });
  return window;
}

// A button of a dialog that then runs a modal one: the press returns only when that one closes,
// so it is posted.
void press_later(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A journey that fails half-way leaves the interface open, perhaps with a modal dialog over it:
// Cancel ends each, so that the host's thread can be joined.
struct CancelOnExit {
  const journey::HostThread& host;
  const Dialog& ui;
  ~CancelOnExit() {
    for (const wchar_t* title : {L"Preset name", L"Save preset"}) {
      if (const HWND modal = journey::find_window_titled(host.id(), title))
        PostMessageW(modal, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    if (!host.finished() && ui) PostMessageW(ui.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
};

class TypedValues : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(journey::fresh_start(module, error)) << error;
    options.play_info = ps::kPlayDisplay;
  }
  // The interface of a run on the host's thread, once both dialogs are open.
  Dialog open(const journey::HostThread& host) {
    Dialog ui;
    journey::wait_for([&] {
      ui = Dialog(journey::find_window_with_child(host.id(), kRadiusEdit));
      return ui && journey::find_window_with_child(host.id(), kPicture) != nullptr;
    });
    return ui;
  }
  dvhost::PluginModule module;
  dvhost::HostOptions options;
};

// Each text typed over a field, and what the field shows once it is left: a number is taken
// (blanks around it too, an exponent too); a text that no typing can finish as a number gives the
// value from before the typing back, even where its beginning was a number ("12" of "12abc").
TEST_F(TypedValues, NumberFieldsTakeDecimalNumbersAndNothingElse) {
  journey::HostThread host(module, options, journey::scene_document());
  const Dialog ui = open(host);
  const CancelOnExit cancel{host, ui};
  ASSERT_TRUE(ui);
  ASSERT_TRUE(ui.visible(kAngleEdit) && ui.enabled(kAngleEdit));  // the Aperture page is shown
  const struct {
    int field;
    const char* typed;
    const char* shown;
  } cases[] = {
      {kRadiusEdit, "12abc", "5"}, {kRadiusEdit, " 7 ", "7"},   {kRadiusEdit, "0x10", "7"},
      {kRadiusEdit, "1e1", "10"},  {kRadiusEdit, "-", "10"},    {kFacetsEdit, "12abc", "5"},
      {kFacetsEdit, "8", "8"},     {kFacetsEdit, "8.5x", "8"},  {kAngleEdit, "45x", "0.00"},
      {kAngleEdit, "30", "30.00"}, {kAngleEdit, "1e", "30.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.field));
    ui.type(c.field, c.typed);
    EXPECT_EQ(ui.text(c.field), c.typed);  // a focused field is never overwritten
    ui.focus(kFocusEdit);
    EXPECT_EQ(ui.text(c.field), c.shown);
  }
  ui.click(IDOK);
  ASSERT_TRUE(host.join());
  ASSERT_EQ(host.result().status, 0);
  EXPECT_EQ(number(host.result().descriptor, "RADI"), 10);
  EXPECT_EQ(number(host.result().descriptor, "IRFA"), 8);
  EXPECT_EQ(number(host.result().descriptor, "IFAN"), 30);
}

// Save with an empty name says so and stays open; a name longer than a preset file keeps is cut,
// said, and saved as cut at the next OK.
TEST_F(TypedValues, APresetNameIsNeitherEmptyNorCutWithoutAWord) {
  const std::string file = "C:\\journeys-names-" + std::to_string(GetCurrentProcessId()) + ".cfg";
  DeleteFileA(file.c_str());
  journey::store_text("Preset Path", file);
  journey::HostThread host(module, options, journey::scene_document());
  const Dialog ui = open(host);
  const CancelOnExit cancel{host, ui};
  ASSERT_TRUE(ui);
  ASSERT_TRUE(journey::wait_for([&] { return ui.enabled(kSave); }));
  press_later(ui.hwnd(), kSave);
  const HWND save_as = modal(host, L"Save preset");
  ASSERT_NE(save_as, nullptr);
  const Dialog dialog(save_as);
  const auto ok_says = [&](const std::wstring& name) {
    dialog.send(dialog.item(kPresetName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    press_later(save_as, IDOK);
    const HWND box = modal(host, L"Preset name");
    if (box == nullptr) return std::string();
    char text[512] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message box's text
    Dialog(box).click(IDOK);
    journey::wait_for([&] { return !IsWindow(box); });
    return std::string(text);
  };
  EXPECT_EQ(ok_says(L""), "Type a name for the preset.");
  ASSERT_TRUE(IsWindow(save_as));
  const std::wstring long_name = std::wstring(150, L'a') + L" " + std::wstring(149, L'b');
  EXPECT_EQ(ok_says(long_name).find("A preset name has at most 254 characters: the name was cut"), 0u);
  ASSERT_TRUE(IsWindow(save_as));
  const std::string cut = std::string(150, 'a') + "_" + std::string(103, 'b');
  EXPECT_EQ(dialog.text(kPresetName), cut);
  press_later(save_as, IDOK);
  ASSERT_TRUE(journey::wait_for([&] { return !IsWindow(save_as); }));
  EXPECT_EQ(ui.count(kPresets), 1);
  EXPECT_EQ(ui.text(kPresets), cut);
  ui.click(IDCANCEL);
  ASSERT_TRUE(host.join());
  DeleteFileA(file.c_str());
}

}  // namespace
