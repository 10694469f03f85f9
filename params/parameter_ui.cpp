/*
 * Ties a control to its parameter and sends flag changes on to the derived control's Update.
 */
#include "params/parameter_ui.h"

#include "params/parameter.h"

void pfParameterUI::SetParameter(pfParameter* value) {
  if (value == nullptr || value == m_pParameter) return;
  value->control = this;
  m_pParameter = value;
}

void pfParameterUI::SetEnabled(bool value) {
  if (value == m_bEnabled) return;
  // Stored before Update runs, so an override that asks IsEnabled sees the new state.
  m_bEnabled = value;
  Update();
}

void pfParameterUI::SetVisible(bool value) {
  if (value == m_bVisible) return;
  m_bVisible = value;
  Update();
}
