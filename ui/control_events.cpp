// The parameter dialog's control events: every real change of an undoable parameter through a
// control becomes one undo step and asks for a new preview; the colour swatches and the angle
// dials, which are painted rather than windows, get their painting and mouse handling here.
#include <cmath>
#include <memory>
#include <utility>

#include "imaging/color.h"
#include "params/parameter.h"
#include "params/undo.h"
#include "ui/control_math.h"
#include "ui/gdi_owners.h"
#include "ui/interface_internal.h"

namespace {

HWND DialogOf(const pfParameterUIWin32& control) { return static_cast<HWND>(control.GetDialog()); }

// The rectangle of control `id` of the control's dialog, in that dialog's client coordinates.
bool ControlRect(const pfParameterUIWin32& control, int id, RECT& rect) {
  const HWND dialog = DialogOf(control);
  const HWND window = dialog != nullptr && id != -1 ? GetDlgItem(dialog, id) : nullptr;
  if (window == nullptr) return false;
  rect = ChildRectInClient(dialog, window);
  return true;
}

bool Contains(const RECT& r, int x, int y) {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

POINT CentreOf(const RECT& r) { return {r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2}; }

}  // namespace

void PushUndoStep(pfPreviewWin32* owner, pfParameter* parameter) {
  UndoStack& undo = owner->m_pFilter->GetUndoStack();
  undo.Push(parameter->CreateUndo());
  undo.NextGroup();
  UpdateUndoButtons(owner);
}

pfParameterUIWin32* FindControlForId(int id, std::list<pfParameterUI*>& controls) {
  for (pfParameterUI* control : controls) {
    auto* win32 = dynamic_cast<pfParameterUIWin32*>(control);
    if (win32 != nullptr && win32->OwnsControl(id)) return win32;
  }
  return nullptr;
}

bool OnControlChanged(int id, bool takeUndo) {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr || owner->m_pControls == nullptr) return false;
  pfParameterUIWin32* control = FindControlForId(id, *owner->m_pControls);
  if (control == nullptr) return false;
  // The record is taken before the change, so that it holds the old value.
  pfParameter* parameter = control->GetParameter();
  std::unique_ptr<pfUndo> record =
      parameter != nullptr && takeUndo && parameter->IsUndoable() ? parameter->CreateUndo() : nullptr;
  if (!control->OnCommandFrom(id)) return false;
  owner->Invalidate();
  if (record != nullptr) {
    UndoStack& undo = owner->m_pFilter->GetUndoStack();
    undo.Push(std::move(record));
    undo.NextGroup();
    UpdateUndoButtons(owner);
  }
  return true;
}

void OnEditKillFocus(int id) {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr || owner->m_pControls == nullptr) return;
  if (pfParameterUIWin32* control = FindControlForId(id, *owner->m_pControls)) control->OnKillFocus(id);
}

pfParameterRGB* FindColorControlAt(pfPreviewWin32* owner, int x, int y) {
  if (owner == nullptr || owner->m_pControls == nullptr) return nullptr;
  for (pfParameterUI* c : *owner->m_pControls) {
    auto* swatch = dynamic_cast<pfParameterUIRGBWin32*>(c);
    RECT r;
    if (swatch == nullptr || !ControlRect(*swatch, swatch->GetSwatchID(), r)) continue;
    if (Contains(r, x, y)) return dynamic_cast<pfParameterRGB*>(swatch->GetParameter());
  }
  return nullptr;
}

pfParameterUIAngleWin32* FindAngleControlAt(pfPreviewWin32* owner, int x, int y) {
  if (owner == nullptr || owner->m_pControls == nullptr) return nullptr;
  for (pfParameterUI* c : *owner->m_pControls) {
    auto* dial = dynamic_cast<pfParameterUIAngleWin32*>(c);
    // A hidden or disabled dial takes no clicks: its page is not shown, or the angle has no
    // effect, and a click would turn the iris unseen.
    if (dial == nullptr || !dial->IsVisible() || !dial->IsEnabled()) continue;
    RECT r;
    if (ControlRect(*dial, dial->GetDialID(), r) && Contains(r, x, y)) return dial;
  }
  return nullptr;
}

pfParameterPosition* FindPositionControl(double x, double y) {
  pfPreviewWin32* owner = g_pPreviewOwner;
  if (owner == nullptr || owner->m_pControls == nullptr) return nullptr;
  pfParameterPosition* found = nullptr;
  for (pfParameterUI* c : *owner->m_pControls) {
    if (dynamic_cast<pfParameterUIPositionWin32*>(c) == nullptr) continue;
    auto* p = dynamic_cast<pfParameterPosition*>(c->GetParameter());
    if (p == nullptr) continue;
    if (std::hypot(x - p->GetX(), y - p->GetY()) < 999999999.0) found = p;
  }
  return found;
}

void OnInterfaceRightButtonUp(int x, int y, HWND dialog) {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr) return;
  owner->m_pPickColor = FindColorControlAt(owner, x, y);
  if (owner->m_pPickColor != nullptr) {
    // The record holds the colour before the pick, whether or not one is picked.
    PushUndoStep(owner, owner->m_pPickColor);
    SetClassLongPtrW(dialog, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(owner->m_hPickCursor.get()));
    SetCursor(owner->m_hPickCursor.get());
  } else {
    SetClassLongPtrW(dialog, GCLP_HCURSOR, 0);
    SetCursor(owner->m_hDefaultCursor);
  }
}

void OnInterfaceLeftButtonDown(HWND, int x, int y) {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr) return;
  if (pfParameterRGB* colour = FindColorControlAt(owner, x, y)) {
    double red, green, blue;
    colour->GetValue(red, green, blue);
    EnableWindow(owner->m_hPreview, FALSE);
    EnableWindow(owner->m_hInterface, FALSE);
    if (owner->m_pFilter->RequestColor(owner->m_pFilterRecord, &red, &green, &blue)) {
      PushUndoStep(owner, colour);
      double r0, g0, b0;
      colour->GetValue(r0, g0, b0);
      bool changed = false;
      if (red != r0 || green != g0 || blue != b0)
        changed = colour->Store(red, green, blue) && colour->IsUndoable();
      colour->UpdateUI();
      if (changed) owner->Invalidate();
    }
    EnableWindow(owner->m_hPreview, TRUE);
    EnableWindow(owner->m_hInterface, TRUE);
  }

  owner->m_pDraggedAngle = FindAngleControlAt(owner, x, y);
  if (pfParameterUIAngleWin32* dial = owner->m_pDraggedAngle) {
    // Without the focus the degrees edit follows the drag.
    SetFocus(nullptr);
    RECT r;
    if (!ControlRect(*dial, dial->GetDialID(), r)) {
      owner->m_pDraggedAngle = nullptr;
      return;
    }
    const POINT centre = CentreOf(r);
    // One record covers the click and the drag that follows.
    if (dial->GetParameter() != nullptr) PushUndoStep(owner, dial->GetParameter());
    const bool changed = dial->SetFromVector(x - centre.x, y - centre.y);
    dial->Update();
    SetCapture(owner->m_hInterface);
    if (changed) owner->Invalidate();
  }
}

void DrawAngleDials(HDC context) {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr || owner->m_pControls == nullptr) return;
  for (pfParameterUI* c : *owner->m_pControls) {
    auto* dial = dynamic_cast<pfParameterUIAngleWin32*>(c);
    RECT r;
    if (dial == nullptr || !dial->IsVisible() || !ControlRect(*dial, dial->GetDialID(), r)) continue;
    auto* p = dynamic_cast<pfParameterFloat*>(dial->GetParameter());
    if (p == nullptr) continue;
    const int w = r.right - r.left, h = r.bottom - r.top;
    const int cx = r.left + w / 2, cy = r.top + h / 2;
    const int radius = (w < h ? w : h) / 2;
    // The brush found in the context is selected back when the dial is drawn.
    const SelectedObject selected(context, GetStockObject(WHITE_BRUSH));
    Ellipse(context, r.left, r.top, r.right, r.bottom);
    SelectObject(context, GetStockObject(BLACK_BRUSH));
    Ellipse(context, cx - 5, cy - 5, cx + 5, cy + 5);
    // A needle five pixels thick: lines from a 5 x 5 block around the hub to the tip.
    const controls::Point tip = controls::NeedleTip(cx, cy, radius, p->GetValue());
    for (int sy = cy - 2; sy <= cy + 2; ++sy) {
      for (int sx = cx - 2; sx <= cx + 2; ++sx) {
        MoveToEx(context, sx, sy, nullptr);
        LineTo(context, tip.x, tip.y);
      }
    }
  }
}

void DrawColorSwatches(HDC context) {
  pfPreviewWin32* owner = g_pInterfaceOwner;
  if (owner == nullptr || owner->m_pControls == nullptr) return;
  for (pfParameterUI* c : *owner->m_pControls) {
    auto* swatch = dynamic_cast<pfParameterUIRGBWin32*>(c);
    RECT r;
    if (swatch == nullptr || !swatch->IsVisible() || !ControlRect(*swatch, swatch->GetSwatchID(), r))
      continue;
    auto* p = dynamic_cast<pfParameterRGB*>(swatch->GetParameter());
    if (p == nullptr) continue;
    double red, green, blue;
    p->GetValue(red, green, blue);
    const std::int16_t mode = owner->m_pFilterRecord != nullptr ? owner->m_pFilterRecord->imageMode : 0;
    if (mode == ps::kModeGrayScale || mode == ps::kModeGray16) {
      // A gray document has gray colours: the parameter turns gray when its swatch is shown.
      const double gray = red * kGrayRed + green * kGrayGreen + blue * kGrayBlue;
      p->SetValue(gray, gray, gray);
      red = green = blue = gray;
    }
    const auto byte = [](double v) { return v <= 0 ? 0u : v >= 1 ? 255u : static_cast<unsigned>(v * 255); };
    const GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(byte(red), byte(green), byte(blue))));
    FrameRect(context, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const RECT inner = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FillRect(context, &inner, brush.get());
  }
}
