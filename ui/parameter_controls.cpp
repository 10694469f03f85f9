#include "ui/parameter_controls.h"

#include <initializer_list>
#include <optional>

#include "params/parameter.h"
#include "ui/control_math.h"
#include "ui/interface_internal.h"

namespace {

HWND DialogOf(const pfParameterUIWin32& control) { return static_cast<HWND>(control.GetDialog()); }

HWND Item(HWND dialog, int id) { return dialog != nullptr && id != -1 ? GetDlgItem(dialog, id) : nullptr; }

// The focus guard: a window is written only while it does not have the keyboard focus.
bool Focused(HWND dialog, int id) {
  const HWND window = Item(dialog, id);
  return window != nullptr && GetFocus() == window;
}

// EnableWindow, then ShowWindow, of each of the windows, in the order given.
void EnableAndShow(HWND dialog, std::initializer_list<int> ids, bool enabled, bool visible) {
  for (const int id : ids) {
    if (const HWND window = Item(dialog, id)) EnableWindow(window, enabled ? TRUE : FALSE);
  }
  for (const int id : ids) {
    if (const HWND window = Item(dialog, id)) ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
  }
}

// Invalidates the windows' rectangles in the dialog without erasing.
void Repaint(HWND dialog, std::initializer_list<int> ids) {
  for (const int id : ids) {
    const HWND window = Item(dialog, id);
    if (window == nullptr) continue;
    RECT r;
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(dialog, &r, FALSE);
  }
}

// The text of an edit field; read with a 50-byte buffer (49 characters at most). Empty when the
// window is missing.
struct EditText {
  char text[50] = {};
};
EditText ReadText(HWND dialog, int id) {
  EditText read;
  if (Item(dialog, id) != nullptr) GetDlgItemTextA(dialog, id, read.text, sizeof read.text);
  return read;
}

// The number in an edit field (controls::ParseNumber).
std::optional<double> EditNumber(HWND dialog, int id) {
  return controls::ParseNumber(ReadText(dialog, id).text);
}

// A text that no typing can make a number, or one left unfinished ("1e", "-") when the field is
// left: a beep says that it was not taken.
void SayRefused() { MessageBeep(MB_ICONWARNING); }

void SetEditText(HWND dialog, int id, const std::string& text) {
  if (Item(dialog, id) != nullptr) SetDlgItemTextA(dialog, id, text.c_str());
}

// Three positions in a row, then the real one again: the trackbar skips a repaint when the
// position does not change, so the thumb moves off and back.
void SetTrackbar(HWND dialog, int id, long long first, long long value, long long second) {
  const HWND trackbar = Item(dialog, id);
  if (trackbar == nullptr) return;
  const auto clamp = [](long long v) {
    return static_cast<LPARAM>(controls::TruncateToInt32(static_cast<double>(v)));
  };
  SendMessageW(trackbar, TBM_SETPOS, FALSE, clamp(first));
  SendMessageW(trackbar, TBM_SETPOS, TRUE, clamp(value));
  SendMessageW(trackbar, TBM_SETPOS, FALSE, clamp(second));
  SendMessageW(trackbar, TBM_SETPOS, TRUE, clamp(value));
}

void SetTrackbarRange(HWND dialog, int id, std::int32_t min, std::int32_t max, std::int32_t page) {
  const HWND trackbar = Item(dialog, id);
  if (trackbar == nullptr) return;
  SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, min);
  SendMessageW(trackbar, TBM_SETRANGEMAX, FALSE, max);
  SendMessageW(trackbar, TBM_SETPAGESIZE, 0, page);
}

std::int32_t TrackbarPosition(HWND dialog, int id) {
  const HWND trackbar = Item(dialog, id);
  return trackbar != nullptr ? static_cast<std::int32_t>(SendMessageW(trackbar, TBM_GETPOS, 0, 0)) : 0;
}

}  // namespace

// --- Bool ------------------------------------------------------------------------------------

void pfParameterUIBoolWin32::Update() {
  const HWND dialog = DialogOf(*this);
  if (dialog == nullptr) return;
  if (auto* p = dynamic_cast<pfParameterBool*>(GetParameter()); p != nullptr && Item(dialog, GetButtonID())) {
    SendMessageW(Item(dialog, GetButtonID()), BM_SETCHECK, p->GetValue() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  EnableAndShow(dialog, {GetButtonID(), GetLabelID()}, IsEnabled(), IsVisible());
  Repaint(dialog, {GetButtonID()});
}

bool pfParameterUIBoolWin32::OnCommand() { return Focused(DialogOf(*this), GetButtonID()) && ReadCheck(); }

bool pfParameterUIBoolWin32::ReadCheck() {
  auto* p = dynamic_cast<pfParameterBool*>(GetParameter());
  const HWND button = Item(DialogOf(*this), GetButtonID());
  if (p == nullptr || button == nullptr) return false;
  const LRESULT state = SendMessageW(button, BM_GETCHECK, 0, 0);
  if (state == BST_INDETERMINATE) return false;
  return p->SetValue(state == BST_CHECKED);
}

// --- Int and Float ---------------------------------------------------------------------------

void pfParameterUINumberWin32::Update() {
  const HWND dialog = DialogOf(*this);
  if (dialog == nullptr) return;
  ShowValue();
  EnableAndShow(dialog, {GetEditID(), GetSliderID(), GetLabelID()}, IsEnabled(), IsVisible());
  Repaint(dialog, {GetEditID(), GetSliderID()});
}

bool pfParameterUINumberWin32::OnCommand() {
  const HWND dialog = DialogOf(*this);
  if (Focused(dialog, GetEditID())) return ReadEdit();
  if (Focused(dialog, GetSliderID())) return ReadSlider();
  return false;
}

bool pfParameterUINumberWin32::OnCommandFrom(int id) {
  if (!Focused(DialogOf(*this), id)) return false;
  if (id == GetEditID()) return ReadEdit();
  if (id == GetSliderID()) return ReadSlider();
  return false;
}

bool pfParameterUINumberWin32::ReadEdit() {
  const EditText edit = ReadText(DialogOf(*this), GetEditID());
  if (!m_valueBeforeTyping) m_valueBeforeTyping = Value();
  switch (controls::ClassifyNumber(edit.text)) {
    case controls::TypedNumber::kNumber:
      return StoreTyped(*controls::ParseNumber(edit.text));
    case controls::TypedNumber::kRefused:
      return StoreTyped(*m_valueBeforeTyping);
    case controls::TypedNumber::kUnfinished:
      break;
  }
  return false;
}

void pfParameterUINumberWin32::OnKillFocus(int id) {
  if (id != GetEditID()) return;
  const EditText edit = ReadText(DialogOf(*this), id);
  const controls::TypedNumber kind = controls::ClassifyNumber(edit.text);
  if (kind == controls::TypedNumber::kNumber) {
    (void)ReadEdit();
  } else if (edit.text[0] != '\0') {
    // Neither a number nor empty: the value from before the typing, which the field shows again.
    if (m_valueBeforeTyping) (void)StoreTyped(*m_valueBeforeTyping);
    SayRefused();
  }
  m_valueBeforeTyping.reset();
  Update();
}

void pfParameterUIIntWin32::Init() {
  const HWND dialog = DialogOf(*this);
  auto* p = dynamic_cast<pfParameterInt*>(GetParameter());
  if (dialog == nullptr || GetSliderID() == -1 || p == nullptr) return;
  SetTrackbarRange(dialog, GetSliderID(), p->GetMin(), p->GetMax(),
                   controls::IntPageSize(p->GetMin(), p->GetMax()));
  Update();
}

void pfParameterUIIntWin32::ShowValue() {
  const HWND dialog = DialogOf(*this);
  auto* p = dynamic_cast<pfParameterInt*>(GetParameter());
  if (p == nullptr) return;
  const long long v = p->GetValue();
  if (!Focused(dialog, GetSliderID())) SetTrackbar(dialog, GetSliderID(), v - 1, v, v + 1);
  if (!Focused(dialog, GetEditID()) && Item(dialog, GetEditID())) {
    SetDlgItemInt(dialog, GetEditID(), static_cast<UINT>(p->GetValue()), TRUE);
  }
}

double pfParameterUIIntWin32::Value() const {
  auto* p = dynamic_cast<pfParameterInt*>(GetParameter());
  return p != nullptr ? p->GetValue() : 0.0;
}

bool pfParameterUIIntWin32::StoreTyped(double number) {
  auto* p = dynamic_cast<pfParameterInt*>(GetParameter());
  if (p == nullptr) return false;
  const bool changed = p->Store(controls::TruncateToInt32(number)) && p->IsUndoable();
  p->Validate();
  return changed;
}

bool pfParameterUIIntWin32::ReadSlider() {
  auto* p = dynamic_cast<pfParameterInt*>(GetParameter());
  if (p == nullptr || Item(DialogOf(*this), GetSliderID()) == nullptr) return false;
  const bool changed = p->Store(TrackbarPosition(DialogOf(*this), GetSliderID())) && p->IsUndoable();
  p->Validate();
  return changed;
}

void pfParameterUIFloatWin32::Init() {
  const HWND dialog = DialogOf(*this);
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (dialog == nullptr || GetSliderID() == -1 || p == nullptr) return;
  SetTrackbarRange(dialog, GetSliderID(), controls::HundredthsOf(p->GetMin()),
                   controls::HundredthsOf(p->GetMax()), controls::FloatPageSize(p->GetMin(), p->GetMax()));
  Update();
}

void pfParameterUIFloatWin32::ShowValue() {
  const HWND dialog = DialogOf(*this);
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (p == nullptr) return;
  const double v = p->GetValue();
  if (!Focused(dialog, GetSliderID())) {
    SetTrackbar(dialog, GetSliderID(), controls::HundredthsOf(v + 1), controls::HundredthsOf(v),
                controls::HundredthsOf(v - 1));
  }
  if (!Focused(dialog, GetEditID())) SetEditText(dialog, GetEditID(), controls::FormatGeneral(v));
}

double pfParameterUIFloatWin32::Value() const {
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  return p != nullptr ? p->GetValue() : 0.0;
}

bool pfParameterUIFloatWin32::StoreTyped(double number) {
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (p == nullptr) return false;
  double x = number;
  if (x < p->GetMin() && p->GetClampMin()) {
    x = p->GetMin();
  } else if (x > p->GetMax() && p->GetClampMax()) {
    x = p->GetMax();
  }
  const bool changed = p->SetValue(x);
  p->Validate();
  return changed;
}

bool pfParameterUIFloatWin32::ReadSlider() {
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (p == nullptr || Item(DialogOf(*this), GetSliderID()) == nullptr) return false;
  const bool changed = p->Store(TrackbarPosition(DialogOf(*this), GetSliderID()) * 0.01) && p->IsUndoable();
  p->NotifyChange();
  p->Validate();
  return changed;
}

// --- List ------------------------------------------------------------------------------------

void pfParameterUIListWin32::Update() {
  const HWND dialog = DialogOf(*this);
  if (dialog == nullptr) return;
  const HWND combo = Item(dialog, GetComboID());
  if (auto* p = dynamic_cast<pfParameterList*>(GetParameter()); p != nullptr && combo != nullptr) {
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < p->GetCount(); ++i) {
      const std::string entry = p->GetItem(i);
      SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(p->GetValue() - 1), 0);
  }
  EnableAndShow(dialog, {GetComboID(), GetLabelID()}, IsEnabled(), IsVisible());
  Repaint(dialog, {GetComboID()});
}

bool pfParameterUIListWin32::ReadCombo() {
  auto* p = dynamic_cast<pfParameterList*>(GetParameter());
  const HWND combo = Item(DialogOf(*this), GetComboID());
  if (p == nullptr || combo == nullptr) return false;
  const int selection = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) + 1;
  if (selection < 1 || selection > p->GetCount()) return false;
  const bool changed = p->Store(selection) && p->IsUndoable();
  p->NotifyChange();
  return changed;
}

// --- RGB -------------------------------------------------------------------------------------

void pfParameterUIRGBWin32::Update() {
  const HWND dialog = DialogOf(*this);
  if (dialog == nullptr || dynamic_cast<pfParameterRGB*>(GetParameter()) == nullptr) return;
  EnableAndShow(dialog, {GetLabelID()}, IsEnabled(), IsVisible());
  InvalidateSwatch();
}

void pfParameterUIRGBWin32::InvalidateSwatch() { Repaint(DialogOf(*this), {GetSwatchID()}); }

// --- Angle -----------------------------------------------------------------------------------

void pfParameterUIAngleWin32::Update() {
  const HWND dialog = DialogOf(*this);
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (dialog == nullptr || p == nullptr) return;
  const controls::TurnsAndDegrees split = controls::SplitAngle(p->GetValue());
  if (!Focused(dialog, GetTurnsEditID()) && Item(dialog, GetTurnsEditID())) {
    SetDlgItemInt(dialog, GetTurnsEditID(), static_cast<UINT>(split.turns), TRUE);
  }
  if (!Focused(dialog, GetDegreesEditID())) {
    SetEditText(dialog, GetDegreesEditID(), controls::FormatDegrees(split.degrees));
  }
  EnableAndShow(dialog, {GetDegreesEditID(), GetTurnsEditID(), GetLabelID()}, IsEnabled(), IsVisible());
  Repaint(dialog, {GetTurnsEditID(), GetDegreesEditID(), GetDialID()});
}

bool pfParameterUIAngleWin32::OnCommand() {
  const HWND dialog = DialogOf(*this);
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (dialog == nullptr || p == nullptr) return false;
  if (!Focused(dialog, GetTurnsEditID()) && !Focused(dialog, GetDegreesEditID())) return false;
  if (!m_valueBeforeTyping) m_valueBeforeTyping = p->GetValue();
  const EditText degreesText = ReadText(dialog, GetDegreesEditID());
  const EditText turnsText = ReadText(dialog, GetTurnsEditID());
  if (controls::ClassifyNumber(degreesText.text) == controls::TypedNumber::kRefused ||
      controls::ClassifyNumber(turnsText.text) == controls::TypedNumber::kRefused) {
    return Store(*m_valueBeforeTyping);
  }
  const double degrees = controls::ParseNumber(degreesText.text).value_or(0.0);
  const std::int32_t turns = controls::TruncateToInt32(controls::ParseNumber(turnsText.text).value_or(0.0));
  return Store(turns * 360.0 + degrees);
}

bool pfParameterUIAngleWin32::Store(double value) {
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (p == nullptr) return false;
  // The refresh that the change causes must leave the turns edit alone: the user may be typing
  // the degrees of a new turn.
  const int turnsEdit = m_nTurnsEditID;
  m_nTurnsEditID = -1;
  const bool changed = p->Store(value) && p->IsUndoable();
  p->NotifyChange();
  m_nTurnsEditID = turnsEdit;
  p->Validate();
  return changed;
}

void pfParameterUIAngleWin32::OnKillFocus(int) {
  const HWND dialog = DialogOf(*this);
  (void)OnCommand();
  const auto given = [&](int id) {
    const EditText edit = ReadText(dialog, id);
    return edit.text[0] == '\0' || controls::ClassifyNumber(edit.text) == controls::TypedNumber::kNumber;
  };
  if (dialog != nullptr && (!given(GetDegreesEditID()) || !given(GetTurnsEditID()))) {
    if (m_valueBeforeTyping) (void)Store(*m_valueBeforeTyping);
    SayRefused();
  }
  m_valueBeforeTyping.reset();
  Update();
}

bool pfParameterUIAngleWin32::SetFromVector(int dx, int dy) {
  auto* p = dynamic_cast<pfParameterFloat*>(GetParameter());
  if (p == nullptr) return false;
  const std::optional<double> angle = controls::AngleFromVector(p->GetValue(), dx, dy);
  if (!angle) return false;
  const bool changed = p->Store(*angle) && p->IsUndoable();
  p->NotifyChange();
  return changed;
}

// --- Position --------------------------------------------------------------------------------

void pfParameterUIPositionWin32::Update() {
  const HWND dialog = DialogOf(*this);
  if (dialog == nullptr) return;
  if (auto* p = dynamic_cast<pfParameterPosition*>(GetParameter()); p != nullptr && GetEditXID() != -1) {
    const auto keep = [&](int id, double value, int size) {
      const std::optional<double> shown = EditNumber(dialog, id);
      if (shown && *shown / size == value) return;
      if (Item(dialog, id))
        SetDlgItemInt(dialog, id, static_cast<UINT>(controls::TruncateToInt32(value * size)), TRUE);
    };
    keep(GetEditXID(), p->GetX(), s_nImageWidth);
    keep(GetEditYID(), p->GetY(), s_nImageHeight);
  }
  EnableAndShow(dialog, {GetEditXID(), GetEditYID(), GetLabelID()}, IsEnabled(), IsVisible());
  Repaint(dialog, {GetEditXID(), GetEditYID()});
}

bool pfParameterUIPositionWin32::OnCommand() {
  const HWND dialog = DialogOf(*this);
  auto* p = dynamic_cast<pfParameterPosition*>(GetParameter());
  if (dialog == nullptr || p == nullptr) return false;
  double x = p->GetX();
  double y = p->GetY();
  if (Focused(dialog, GetEditXID())) {
    if (const auto n = EditNumber(dialog, GetEditXID())) x = *n / s_nImageWidth;
  }
  if (Focused(dialog, GetEditYID())) {
    if (const auto n = EditNumber(dialog, GetEditYID())) y = *n / s_nImageHeight;
  }
  return p->Store(x, y) && p->IsUndoable();
}
