// The Win32 parameter controls of the parameter dialog, one kind per parameter kind. Each is
// constructed with the dialog control ids it draws into (-1 for none), or without them and given
// them through its setters, and finds its windows in the dialog that the interface attaches
// at every opening.
//
// Update writes the parameter's value and the control's enabled and visible flags into the
// windows; a window that has the keyboard focus is never overwritten (the user is typing in it
// or dragging it). OnCommand reads the user's change from the windows; it is true only when the
// value changed and the parameter is undoable. Everything runs on the host's thread.
#pragma once

#include <cstdint>
#include <optional>

#include "params/parameter_ui.h"

class pfParameterUIWin32 : public pfParameterUI {
 public:
  // True when `id` is one of the control's own windows (labels never count).
  virtual bool OwnsControl(int id) const = 0;
  // Edit field `id` lost the keyboard focus.
  virtual void OnKillFocus(int) {}
  // A notification of the control's window `id` (a click, a selection, a text change, a
  // trackbar move): OnCommand, unless the kind reads only the window that notified.
  virtual bool OnCommandFrom(int) { return OnCommand(); }

  // The dialog that holds the control's windows (an opaque window handle); null until the
  // interface attaches the control, and again once the interface has closed.
  void SetDialog(void* dialog) { m_hDialog = dialog; }
  void* GetDialog() const { return m_hDialog; }
  // The label static; -1 for none. Labels are enabled and shown with the control.
  void SetLabelID(int id) { m_nLabelID = id; }
  int GetLabelID() const { return m_nLabelID; }

 protected:
  pfParameterUIWin32() = default;
  explicit pfParameterUIWin32(int labelID) : m_nLabelID(labelID) {}

 private:
  void* m_hDialog = nullptr;
  int m_nLabelID = -1;
};

// Check box or push-like button.
class pfParameterUIBoolWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIBoolWin32() = default;
  explicit pfParameterUIBoolWin32(int buttonID) : pfParameterUIWin32(-1), m_nButtonID(buttonID) {}
  void SetButtonID(int id) { m_nButtonID = id; }
  int GetButtonID() const { return m_nButtonID; }

  void Init() override { Update(); }
  void Update() override;
  // Reads the check state only while the button has the focus (a click gives it the focus).
  bool OnCommand() override;
  bool OwnsControl(int id) const override { return id != -1 && id == GetButtonID(); }
  bool ReadCheck();

 private:
  int m_nButtonID = -1;
};

// Label, edit field and trackbar for a number: what the Int and Float controls share. A
// notification reads the window that sent it, and only while that window has the focus: the edit
// text that a refresh writes once the focus has moved to the trackbar is no change of the user's.
class pfParameterUINumberWin32 : public pfParameterUIWin32 {
 public:
  void SetEditID(int id) { m_nEditID = id; }
  void SetSliderID(int id) { m_nSliderID = id; }
  int GetEditID() const { return m_nEditID; }
  int GetSliderID() const { return m_nSliderID; }

  // Writes the value into the windows without the focus (ShowValue), then the flags.
  void Update() override;
  bool OnCommand() override;
  bool OnCommandFrom(int id) override;
  bool OwnsControl(int id) const override { return id != -1 && (id == GetEditID() || id == GetSliderID()); }
  // Leaving the edit reads it, then Update; a text that is no number beeps and shows the value it
  // gave back.
  void OnKillFocus(int id) override;
  // The edit's text into the value: a number is taken; an empty or unfinished text changes
  // nothing; a refused one ("12abc", controls::ClassifyNumber) gives back the value from before
  // the typing began, so that no part of it is taken.
  bool ReadEdit();
  virtual bool ReadSlider() = 0;

 protected:
  pfParameterUINumberWin32() = default;
  pfParameterUINumberWin32(int labelID, int editID, int trackbarID)
      : pfParameterUIWin32(labelID), m_nEditID(editID), m_nSliderID(trackbarID) {}
  // The value into the trackbar and the edit, each unless it has the focus.
  virtual void ShowValue() = 0;
  virtual double Value() const = 0;
  // A number read from the edit into the parameter, with the kind's rounding, clamping and
  // validation; true when it changed an undoable parameter.
  virtual bool StoreTyped(double number) = 0;

 private:
  int m_nEditID = -1;
  int m_nSliderID = -1;
  // The value when the typing into the edit began; none while the edit is not being typed in.
  std::optional<double> m_valueBeforeTyping;
};

// The control for a whole number.
class pfParameterUIIntWin32 : public pfParameterUINumberWin32 {
 public:
  pfParameterUIIntWin32() = default;
  pfParameterUIIntWin32(int labelID, int editID, int trackbarID)
      : pfParameterUINumberWin32(labelID, editID, trackbarID) {}

  // The trackbar's range and page, then Update; nothing without a trackbar.
  void Init() override;
  bool ReadSlider() override;

 protected:
  void ShowValue() override;
  double Value() const override;
  // The number truncated toward zero (saturating at the 32-bit range), then Validate.
  bool StoreTyped(double number) override;
};

// The control for a double; the trackbar counts hundredths.
class pfParameterUIFloatWin32 : public pfParameterUINumberWin32 {
 public:
  pfParameterUIFloatWin32() = default;
  pfParameterUIFloatWin32(int labelID, int editID, int trackbarID)
      : pfParameterUINumberWin32(labelID, editID, trackbarID) {}

  void Init() override;
  // Position x 0.01; the change callback always runs, then Validate.
  bool ReadSlider() override;

 protected:
  void ShowValue() override;
  double Value() const override;
  // A number beyond an end that the parameter clamps is clamped; SetValue, then Validate.
  bool StoreTyped(double number) override;
};

// Label and drop-down list; entry i (from 0) stands for the value i + 1.
class pfParameterUIListWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIListWin32() = default;
  pfParameterUIListWin32(int labelID, int comboID) : pfParameterUIWin32(labelID), m_nComboID(comboID) {}
  void SetComboID(int id) { m_nComboID = id; }
  int GetComboID() const { return m_nComboID; }

  void Init() override { Update(); }
  // Refills the list from the parameter's current entries, so a rebuilt list shows at once.
  void Update() override;
  bool OnCommand() override { return ReadCombo(); }
  bool OwnsControl(int id) const override { return id != -1 && id == GetComboID(); }
  bool ReadCombo();

 private:
  int m_nComboID = -1;
};

// A colour swatch: an invisible static whose rectangle the dialog paints in the colour.
class pfParameterUIRGBWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIRGBWin32() = default;
  explicit pfParameterUIRGBWin32(int swatchID) : pfParameterUIWin32(-1), m_nSwatchID(swatchID) {}
  void SetSwatchID(int id) { m_nSwatchID = id; }
  int GetSwatchID() const { return m_nSwatchID; }

  void Update() override;
  bool OwnsControl(int id) const override { return id != -1 && id == GetSwatchID(); }
  // Asks the dialog to repaint the swatch.
  void InvalidateSwatch();

 private:
  int m_nSwatchID = -1;
};

// An angle in degrees: a dial painted into an invisible static, the degrees within the turn and,
// when it has one, the whole turns in edit fields. The value is never reduced to one turn.
class pfParameterUIAngleWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIAngleWin32() = default;
  pfParameterUIAngleWin32(int labelID, int dialID, int degreesEditID, int turnsEditID = -1)
      : pfParameterUIWin32(labelID),
        m_nDialID(dialID),
        m_nTurnsEditID(turnsEditID),
        m_nDegreesEditID(degreesEditID) {}
  void SetDialID(int id) { m_nDialID = id; }
  void SetDegreesEditID(int id) { m_nDegreesEditID = id; }
  int GetDialID() const { return m_nDialID; }
  int GetTurnsEditID() const { return m_nTurnsEditID; }
  int GetDegreesEditID() const { return m_nDegreesEditID; }

  void Init() override { Update(); }
  void Update() override;
  // Both edits to the value: turns x 360 + degrees, where an empty or unfinished text counts as
  // 0; a refused text in either ("12abc") gives back the value from before the typing.
  bool OnCommand() override;
  bool OwnsControl(int id) const override {
    return id != -1 && (id == GetDialID() || id == GetDegreesEditID() || id == GetTurnsEditID());
  }
  // Leaving an edit whose text is neither a number nor empty gives back the value from before the
  // typing, with a beep; then Update.
  void OnKillFocus(int id) override;
  // Sets the angle from the vector (dx, dy) from the dial's centre to the pointer, in the turn
  // nearest to the old angle.
  bool SetFromVector(int dx, int dy);

 private:
  bool Store(double value);

  int m_nDialID = -1;
  int m_nTurnsEditID = -1;  // -1: none
  int m_nDegreesEditID = -1;
  // The value when the typing into an edit began; none while neither is being typed in.
  std::optional<double> m_valueBeforeTyping;
};

// A point in pixels of the image, as two edit fields; the parameter holds fractions of the
// image's width and height. No parameter of this filter uses it.
class pfParameterUIPositionWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIPositionWin32(int labelID, int editXID, int editYID)
      : pfParameterUIWin32(labelID), m_nEditXID(editXID), m_nEditYID(editYID) {}
  int GetEditXID() const { return m_nEditXID; }
  int GetEditYID() const { return m_nEditYID; }

  void Init() override { Update(); }
  // An edit whose text already says the value keeps its text.
  void Update() override;
  bool OnCommand() override;
  bool OwnsControl(int id) const override { return id != -1 && (id == GetEditXID() || id == GetEditYID()); }
  // Rewrites both edits from the value.
  void OnKillFocus(int) override { Update(); }

  // The whole image's size in pixels, for every Position control (1 x 1 until the preview opens).
  static void SetImageSize(int width, int height) {
    s_nImageWidth = width;
    s_nImageHeight = height;
  }

 private:
  int m_nEditXID = -1;
  int m_nEditYID = -1;
  static inline int s_nImageWidth = 1;
  static inline int s_nImageHeight = 1;
};
