// The parameter dialog: ends the interface on OK or Cancel, routes every control notification
// to the parameter controls, and drives Reset, Undo, Redo, the zoom buttons, the presets and the
// fixed-preview switch.
#include <windowsx.h>

#include "params/parameters.h"
#include "params/undo.h"
#include "ui/gdi_owners.h"
#include "ui/interface_ids.h"
#include "ui/interface_internal.h"

pfPreviewWin32* g_pInterfaceOwner = nullptr;

namespace {

// During a trackbar drag: the drag's undo record has been taken.
bool g_bTrackbarUndoTaken = false;

void UndoOrRedo(pfPreviewWin32& owner, bool undo) {
  UndoStack& stack = owner.m_pFilter->GetUndoStack();
  if (undo ? stack.Undo() : stack.Redo()) owner.Invalidate();
  UpdateUndoButtons(&owner);
}

void OnCommand(pfPreviewWin32& owner, int id, int code) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      if (code != BN_CLICKED) return;
      LogTrace(id == IDOK ? "UIProcedure - WM_COMMAND OK pressed."
                          : "UIProcedure - WM_COMMAND CANCEL pressed.");
      PostQuitMessage(id == IDOK ? 1 : 0);
      return;
    case IDC_PRESETS:
      if (code != CBN_SELCHANGE) return;
      OnPresetSelected();
      owner.m_pFilter->GetParameters().UpdateAllUI();
      owner.Invalidate();
      return;
    case IDC_SAVE_PRESET:
      OnSaveAsPreset();
      return;
    case IDC_DELETE_PRESET:
      OnDeletePreset();
      return;
    case IDC_OPEN_PRESETS:
      owner.OnChangeSettingFile();
      return;
    case IDC_UNDO:
    case IDC_REDO:
      UndoOrRedo(owner, id == IDC_UNDO);
      return;
    case IDC_ZOOM_IN:
    case IDC_ZOOM_OUT:
      // Only the request: the loop applies it between renders.
      if (code != BN_CLICKED) return;
      owner.m_nRequestedScaleFactor = owner.m_nScaleFactor + (id == IDC_ZOOM_IN ? -1 : 1);
      g_bPreviewDirty = true;
      return;
    case IDC_RESET:
      owner.m_pFilter->ResetParameters(true);
      // The reset is one step of its own: the next change does not join it.
      owner.m_pFilter->GetUndoStack().NextGroup();
      UpdateUndoButtons(&owner);
      owner.Invalidate();
      return;
    case IDC_FIXED_PREVIEW:
      g_bInterruptPreview = !g_bInterruptPreview;
      return;
    default:
      if (code == BN_CLICKED || code == CBN_SELCHANGE || code == EN_CHANGE) {
        OnControlChanged(id, true);
      } else if (code == EN_KILLFOCUS) {
        OnEditKillFocus(id);
      }
      return;
  }
}

// One drag yields one record, taken at its first notification that changes the value; one that
// changes nothing, and the end of the drag, let the next change take a new record.
void OnTrackbar(HWND trackbar, int request) {
  bool takeUndo = false;
  if (request == TB_ENDTRACK) {
    g_bTrackbarUndoTaken = false;
  } else if (!g_bTrackbarUndoTaken) {
    g_bTrackbarUndoTaken = true;
    takeUndo = true;
  }
  if (!OnControlChanged(GetDlgCtrlID(trackbar), takeUndo)) g_bTrackbarUndoTaken = false;
}

void OnDialDrag(pfPreviewWin32& owner, HWND dialog, int x, int y) {
  pfParameterUIAngleWin32* dial = owner.m_pDraggedAngle;
  const HWND window = GetDlgItem(dialog, dial->GetDialID());
  if (window == nullptr) return;
  const RECT r = ChildRectInClient(dialog, window);
  const int cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
  const bool changed = dial->SetFromVector(x - cx, y - cy);
  dial->Update();
  if (changed) owner.Invalidate();
}

}  // namespace

INT_PTR CALLBACK UIProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Guarded([&]() -> INT_PTR {
    if (message == WM_INITDIALOG) {
      g_pInterfaceOwner = reinterpret_cast<pfPreviewWin32*>(lParam);
      ReadInterfaceSettings(dialog, g_pInterfaceOwner);
      g_pInterfaceOwner->ReadLastUsedSettings();
      return TRUE;
    }
    pfPreviewWin32* owner = g_pInterfaceOwner;
    if (owner == nullptr || owner->m_hInterface != dialog) return FALSE;
    switch (message) {
      case WM_COMMAND:
        OnCommand(*owner, LOWORD(wParam), HIWORD(wParam));
        return FALSE;
      case WM_HSCROLL:
      case WM_VSCROLL:
        if (lParam != 0) OnTrackbar(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
        return FALSE;
      case WM_MOUSEMOVE:
        if (owner->m_pDraggedAngle != nullptr)
          OnDialDrag(*owner, dialog, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return FALSE;
      case WM_LBUTTONDOWN:
        OnInterfaceLeftButtonDown(dialog, LOWORD(lParam), HIWORD(lParam));
        return FALSE;
      case WM_LBUTTONUP:
        EndDrag(dialog);
        return FALSE;
      case WM_RBUTTONUP:
        OnInterfaceRightButtonUp(LOWORD(lParam), HIWORD(lParam), dialog);
        return FALSE;
      case WM_PAINT: {
        const Painting painting(dialog);
        DrawColorSwatches(painting.context());
        DrawAngleDials(painting.context());
        return FALSE;
      }
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX: {
        const HDC context = reinterpret_cast<HDC>(wParam);
        SetTextColor(context, RGB(255, 0, 0));
        SetBkColor(context, RGB(255, 255, 255));
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
      }
      case WM_DESTROY:
        WriteInterfaceSettings(dialog, owner);
        return FALSE;
      default:
        return FALSE;
    }
  });
}
