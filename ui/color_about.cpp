// The fallback colour picker (the system's colour dialog, when the host has no colour services)
// and the about box.

#include "hostsvc/debug_log.h"
#include "imaging/pixel.h"
#include "ui/interface_ids.h"
#include "ui/interface_internal.h"
#include "ui/module_globals.h"

namespace {

// The custom colours the user defines last while the module stays loaded.
COLORREF g_crCustomColors[16] = {};

}  // namespace

// Channels are fractions from 0 to 1. The references are written only when the user confirms, so a
// cancelled or failed dialog returns false and leaves them as they were.
bool pfPreviewWin32::AlternativeColorSelection(ps::FilterRecord* record, double& fRed, double& fGreen,
                                               double& fBlue) {
  LogTrace(LogText("pfPreviewWin32::AlternativeColorSelection( pFilterRecord(0x", LogPointer{record},
                   "), fRed(", fRed, "), fGreen(", fGreen, "), fBlue(", fBlue, ") )"));
  // Truncates rather than rounds: 0.5 gives 127, and only 1 or more gives 255.
  const auto byte = [](double v) { return v <= 0 ? 0u : v >= 1 ? 255u : static_cast<unsigned>(v * 255); };
  CHOOSECOLORA choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = m_hInterface;
  // A COLORREF keeps red in its lowest byte: (1, 0.5, 0) packs to 0x007FFF.
  choose.rgbResult = byte(fRed) | byte(fGreen) << 8 | byte(fBlue) << 16;
  choose.lpCustColors = g_crCustomColors;
  choose.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR;
  const bool chosen = ChooseColorA(&choose) != FALSE;
  if (chosen) {
    // The result has only 8 bits per channel, so confirming an untouched 0.5 returns 127 *
    // kInverse255.
    fRed = GetRValue(choose.rgbResult) * kInverse255;
    fGreen = GetGValue(choose.rgbResult) * kInverse255;
    fBlue = GetBValue(choose.rgbResult) * kInverse255;
  }
  LogTrace(LogText("pfPreviewWin32::AlternativeColorSelection( return(", chosen, ") fRed(", fRed,
                   "), fGreen(", fGreen, "), fBlue(", fBlue, ") )"));
  return chosen;
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  return Guarded([&]() -> INT_PTR {
    if (message == WM_INITDIALOG) {
      SetDlgItemTextA(dialog, IDC_ABOUT_TEXT, g_strAboutText.c_str());
    } else if (message == WM_CLOSE || message == WM_COMMAND) {
      EndDialog(dialog, 0);
    }
    return FALSE;
  });
}

void ShowAbout(std::string text) {
  LogTrace("ShowAbout()");
  // Must be stored before the modal call below, because AboutDialogProc reads it during
  // WM_INITDIALOG.
  g_strAboutText = std::move(text);
  (void)DialogBoxParamW(g_hInstance, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, AboutDialogProc, 0);
}
