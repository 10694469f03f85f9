/*
 * Ties a control to its parameter both ways, and calls Update only when a state flag really
 * changes.
 */
#include "shell/parameter_ui.h"

#include "shell/parameter.h"

void pfParameterUI::SetParameter(pfParameter* value) {
  // Null leaves an existing link in place.
  if (value == nullptr || value == parameter) return;
  value->control = this;
  parameter = value;
}

void pfParameterUI::SetEnabled(bool value) {
  if (value == enabled) return;
  enabled = value;
  Update();
}

void pfParameterUI::SetVisible(bool value) {
  if (value == visible) return;
  visible = value;
  Update();
}
