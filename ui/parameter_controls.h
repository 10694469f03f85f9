// The Win32 parameter controls of the parameter dialog, one kind per parameter kind. Each is
// constructed with the dialog control ids it draws into (-1 for none).
#pragma once

#include "shell/parameter_ui.h"

class pfParameterUIWin32 : public pfParameterUI {
 protected:
  pfParameterUIWin32(int labelID, int mainID, int secondID = -1) {
    SetLabelID(labelID);
    SetMainID(mainID);
    SetSecondID(secondID);
  }
};

// Label and combo box.
class pfParameterUIListWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIListWin32(int labelID, int comboID) : pfParameterUIWin32(labelID, comboID) {}
};

// Label, edit box and trackbar.
class pfParameterUIFloatWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIFloatWin32(int labelID, int editID, int trackbarID)
      : pfParameterUIWin32(labelID, editID, trackbarID) {}
};

// Label, edit box and trackbar.
class pfParameterUIIntWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIIntWin32(int labelID, int editID, int trackbarID)
      : pfParameterUIWin32(labelID, editID, trackbarID) {}
};

// Check box or push-like button.
class pfParameterUIBoolWin32 : public pfParameterUIWin32 {
 public:
  explicit pfParameterUIBoolWin32(int buttonID) : pfParameterUIWin32(-1, buttonID) {}
};

// Colour swatch.
class pfParameterUIRGBWin32 : public pfParameterUIWin32 {
 public:
  explicit pfParameterUIRGBWin32(int swatchID) : pfParameterUIWin32(-1, swatchID) {}
};

// Label, angle dial and edit box.
class pfParameterUIAngleWin32 : public pfParameterUIWin32 {
 public:
  pfParameterUIAngleWin32(int labelID, int dialID, int editID)
      : pfParameterUIWin32(labelID, dialID, editID) {}
};
