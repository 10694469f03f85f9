// The interface: the preview and parameter dialogs with their own message loop, run on the
// host's thread inside the start selector.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "ui/preview_client.h"

// Module-wide preview state shared with the host adapter's progress operation. Written only by
// the interface on the host's thread.
extern std::uint8_t g_bPreviewDirty;          // a parameter changed since the last preview began
extern std::uint32_t g_dwPreviewRenderStart;  // tick count of the running preview; 0: no interface
extern std::uint8_t g_bInterruptPreview;      // preview renders may be abandoned (1 at load)
constexpr int g_nFinalPreviewLevel = 0;

class pfPreviewWin32 {
 public:
  pfPreviewWin32() = default;
  pfPreviewWin32(const pfPreviewWin32&) = delete;
  pfPreviewWin32& operator=(const pfPreviewWin32&) = delete;

  // Runs the dialogs until OK (true) or Cancel (false).
  bool Show(PreviewClient& client, ps::FilterRecord* record, std::list<pfParameterUI*>& controls);
  // A parameter changed: the running preview render may be abandoned.
  void Invalidate();
  // The system colour dialog; on OK writes the colour (0..1) and returns true.
  bool AlternativeColorSelection(ps::FilterRecord* record, double& red, double& green, double& blue);
};

// Shows the about box modally, without an owner window.
void ShowAbout(std::string text);
