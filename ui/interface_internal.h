// What the files of the interface share among themselves: the dialog procedures, the owner
// pointers through which each dialog reaches its preview object, the control handlers and small
// Win32 helpers. Host thread only.
#pragma once

// The common controls and dialogs need windows.h first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
// clang-format on

#include <list>
#include <string>

#include "ui/parameter_controls.h"
#include "ui/preview.h"

class pfParameter;
class pfParameterPosition;
class pfParameterRGB;

// The owner object of each open dialog, stored at its initialisation from the creation
// parameter. They keep pointing at the object after the dialogs are gone.
extern pfPreviewWin32* g_pPreviewOwner;    // the preview dialog
extern pfPreviewWin32* g_pInterfaceOwner;  // the parameter dialog
extern pfPreviewWin32* g_pSaveAsOwner;     // the save-as dialog
// The host factor the record was last set up for; -1 none.
extern int g_nPreviewHostFactor;

// --- Dialog procedures ---------------------------------------------------------------------
INT_PTR CALLBACK PreviewProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UIProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SaveAsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// --- Preview dialog ------------------------------------------------------------------------
// Marks the picture of `preview`'s dialog for repainting without erasing.
void InvalidatePicture(pfPreviewWin32* preview);
// The picture area (control 1022) in the preview dialog's client coordinates.
RECT PictureRect(HWND previewDialog);
// Ends a dial drag and a colour pick of the interface (the left button went up in `dialog`).
void EndDrag(HWND dialog);
// Divides the four coordinates of a host rectangle by `factor` (unsigned division).
void ScaleRectDown(ps::Rect& rect, unsigned factor);

// --- Control events ------------------------------------------------------------------------
pfParameterUIWin32* FindControlForId(int id, std::list<pfParameterUI*>& controls);
// A control window changed; one undo record per real change when `takeUndo`. True when an
// undoable parameter changed.
bool OnControlChanged(int id, bool takeUndo);
void OnEditKillFocus(int id);
pfParameterRGB* FindColorControlAt(pfPreviewWin32* owner, int x, int y);
pfParameterUIAngleWin32* FindAngleControlAt(pfPreviewWin32* owner, int x, int y);
pfParameterPosition* FindPositionControl(double x, double y);
void OnInterfaceLeftButtonDown(HWND dialog, int x, int y);
void OnInterfaceRightButtonUp(int x, int y, HWND dialog);
void DrawColorSwatches(HDC context);
void DrawAngleDials(HDC context);
// Pushes the parameter's record of its present value as an undo step of its own.
void PushUndoStep(pfPreviewWin32* owner, pfParameter* parameter);

// --- Presets -------------------------------------------------------------------------------
void OnPresetSelected();
void OnDeletePreset();
void OnSaveAsPreset();

// --- Registry ------------------------------------------------------------------------------
// The interface dialog's position, preset path and fixed-preview byte: read at its opening,
// written at its destruction.
void ReadInterfaceSettings(HWND dialog, pfPreviewWin32* owner);
void WriteInterfaceSettings(HWND dialog, pfPreviewWin32* owner);
// The preview dialog's placement.
void ReadPreviewPlacement(HWND dialog);
void WritePreviewPlacement(HWND dialog);

// --- Small helpers -------------------------------------------------------------------------
// The rectangle of a dialog's child window in the dialog's client coordinates.
RECT ChildRectInClient(HWND dialog, HWND child);
// The log's trace line `text` (a line break is added).
void LogTrace(const std::string& text);
void LogError(const std::string& text);
void LogWarning(const std::string& text);
// Runs a dialog procedure's body; an exception (only the standard library's allocation
// failures) must not cross the window system's frames, so it ends the message as unhandled.
template <class Body>
INT_PTR Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return FALSE;
  }
}
