// The filter's dialog through our host: one that cannot be created is an error the host tells
// apart from the user's Cancel and says so; the user's Cancel says that nothing was written.
// Creation is refused, or Cancel clicked, by a hook on the window creation of this thread, which
// runs the module.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/test_support.h"
#include "tools/host/command_line.h"
#include "tools/host/host_session.h"
#include "tools/host/image_io.h"

namespace {

using dvtest::module_path;

// While it lives, watches the top-level dialogs this thread creates (the filter's preview dialog
// first, then its parameter dialog, which holds OK and Cancel): the one numbered `refuse` is not
// created, and Cancel is clicked in the one numbered `cancel` (0: none).
class DialogHook {
 public:
  DialogHook(int refuse, int cancel) : refuse_(refuse), cancel_(cancel) {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, &DialogHook::Procedure, nullptr, GetCurrentThreadId());
  }
  ~DialogHook() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  DialogHook(const DialogHook&) = delete;
  DialogHook& operator=(const DialogHook&) = delete;

  bool ok() const { return hook_ != nullptr; }
  int dialogs() const { return dialogs_; }

 private:
  static LRESULT CALLBACK Procedure(int code, WPARAM wParam, LPARAM lParam) {
    DialogHook* self = current_;
    if (code == HCBT_CREATEWND && self != nullptr) {
      const auto window = reinterpret_cast<HWND>(wParam);
      const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      wchar_t name[16] = {};
      GetClassNameW(window, name, 16);
      if (std::wstring(name) == L"#32770" && (create->style & WS_CHILD) == 0) {
        const int number = ++self->dialogs_;
        if (number == self->refuse_) return 1;
        if (number == self->cancel_) PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline DialogHook* current_ = nullptr;
  HHOOK hook_ = nullptr;
  int refuse_;
  int cancel_;
  int dialogs_ = 0;
};

struct Outcome {
  int code;
  std::string err;
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(dvhost::write_image(folder.file(L"in.png"), dvtest::pattern_image(24, 16, 3, 8), error))
        << error;
  }
  // dvhost --dialog over in.png into out.png.
  Outcome dvhost_with_dialog() {
    const std::vector<std::wstring> arguments = {
        L"--module", module_path(), L"--dialog", folder.file(L"in.png"), L"-o", output};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = dvhost::run_dvhost(arguments, out, err, false);
    std::fclose(out);
    return {code, dvtest::contents(err)};
  }
  dvtest::TempFolder folder;
  const std::wstring output = folder.file(L"out.png");
};

TEST_F(DialogTest, ADialogThatCannotBeCreatedIsAnErrorTheHostToldApartFromCancel) {
  dvhost::PluginModule module;
  std::string error;
  ASSERT_TRUE(module.load(module_path(), error)) << error;
  dvhost::Document document;
  document.image = dvtest::pattern_image(24, 16, 3, 8);
  for (const int refused : {1, 2}) {
    SCOPED_TRACE(refused == 1 ? "the preview dialog refused" : "the parameter dialog refused");
    DialogHook hook(refused, 0);
    ASSERT_TRUE(hook.ok());
    dvhost::HostOptions options;
    options.play_info = ps::kPlayDisplay;
    dvhost::HostSession session(module, options);
    const dvhost::RunResult result = session.run(document);
    EXPECT_EQ(hook.dialogs(), refused);
    EXPECT_EQ(result.status, ps::kErrorStringReported);
    EXPECT_EQ(result.error_text, "the dialog could not be opened");
    EXPECT_EQ(result.output, document.image) << "nothing rendered";
    EXPECT_EQ(session.report().leaks(), 0);
  }
  module.unload();
  DialogHook hook(1, 0);
  ASSERT_TRUE(hook.ok());
  const Outcome run = dvhost_with_dialog();
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("the dialog could not be opened"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("cancel"), std::string::npos) << run.err;
  EXPECT_FALSE(dvtest::exists(output));
}

TEST_F(DialogTest, TheUsersCancelSaysThatTheUserCancelledAndNothingWasWritten) {
  DialogHook hook(0, 2);
  ASSERT_TRUE(hook.ok());
  const Outcome run = dvhost_with_dialog();
  EXPECT_EQ(hook.dialogs(), 2);
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("cancelled by the user, nothing was written"), std::string::npos) << run.err;
  EXPECT_FALSE(dvtest::exists(output));
  EXPECT_EQ(dvtest::entries(folder.path()), 1) << "in.png alone";
}

}  // namespace
