// The control base: what a parameter and the plug-in class know of the interface control that
// shows a parameter. It holds no window code; the Win32 kinds derive from it and draw the value.
//
// A control and its parameter point to each other (SetParameter sets both links). Neither owns
// the other: the plug-in object keeps both alive together. Everything runs on the host's thread.
#pragma once

class pfParameter;

class pfParameterUI {
 public:
  // Enabled and visible, no parameter.
  pfParameterUI() = default;
  virtual ~pfParameterUI() = default;
  pfParameterUI(const pfParameterUI&) = delete;
  pfParameterUI& operator=(const pfParameterUI&) = delete;

  // Prepares the control's windows once per opening of the dialog and shows the value. The base
  // does nothing.
  virtual void Init() {}
  // Shows the parameter's value and the enabled and visible state in the dialog's windows. Does
  // nothing while there is no dialog, or when the parameter is not of the control's kind; may be
  // called any number of times, also before the dialog exists. The base does nothing.
  virtual void Update() {}
  // Reads the user's change from the windows into the parameter. True only when the value
  // changed and the parameter is undoable. The base returns false.
  virtual bool OnCommand() { return false; }

  // Links this control and `parameter` both ways. Does nothing when `parameter` is null or is
  // already this control's parameter. The parameter never clears the link.
  void SetParameter(pfParameter* parameter);
  pfParameter* GetParameter() const { return m_pParameter; }

  // Store the flag and call Update when it differs from the stored one; otherwise nothing.
  void SetEnabled(bool value);
  void SetVisible(bool value);
  bool IsEnabled() const { return m_bEnabled; }
  bool IsVisible() const { return m_bVisible; }

 private:
  pfParameter* m_pParameter = nullptr;
  bool m_bEnabled = true;
  bool m_bVisible = true;
};
