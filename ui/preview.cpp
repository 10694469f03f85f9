/*
 * Defines the preview's shared flags and its simplest calls: Invalidate only raises the dirty flag
 * and renders nothing itself, and ShowAbout blocks in MessageBoxA until the user closes the box.
 */
#include "ui/preview.h"

#include <windows.h>

std::uint8_t g_bPreviewDirty = 0;
std::uint32_t g_dwPreviewRenderStart = 0;
std::uint8_t g_bInterruptPreview = 1;

// Stand-in until the dialogs exist: the user presses OK at once.
bool pfPreviewWin32::Show(PreviewClient&, ps::FilterRecord*, std::list<pfParameterUI*>&) { return true; }

void pfPreviewWin32::Invalidate() { g_bPreviewDirty = 1; }

bool pfPreviewWin32::AlternativeColorSelection(ps::FilterRecord*, double&, double&, double&) { return false; }

void ShowAbout(std::string text) {
  MessageBoxA(nullptr, text.c_str(), "About Dunoveil", MB_OK | MB_ICONINFORMATION);
}
