/*
 * Keeps parameter changes so that they can be undone and redone. A record saves its parameter's
 * value when constructed, and each swap exchanges the saved value with the current one, so the
 * same record serves both directions. The stack owns the records and moves a cursor over them:
 * those before it can be undone, those from it up to `newest` redone. Neighbouring records with
 * the same group number form one step.
 */
#include "shell/undo.h"

// --- Records -------------------------------------------------------------------------------------

pfUndoParameterBool::pfUndoParameterBool(pfParameterBool* parameter) : parameter(parameter) {
  if (parameter != nullptr) saved = parameter->GetValue();
}

void pfUndoParameterBool::Swap() {
  if (parameter == nullptr) return;
  // The current value is read before the store overwrites it, since it becomes the value that the
  // next swap restores.
  const bool current = parameter->GetValue();
  parameter->Store(saved);
  parameter->NotifyChange();
  saved = current;
  parameter->UpdateUI();
}

pfUndoParameterInt::pfUndoParameterInt(pfParameterInt* parameter) : parameter(parameter) {
  if (parameter != nullptr) saved = parameter->GetValue();
}

void pfUndoParameterInt::Swap() {
  if (parameter == nullptr) return;
  const std::int32_t current = parameter->GetValue();
  parameter->Store(saved);
  saved = current;
  parameter->UpdateUI();
}

pfUndoParameterFloat::pfUndoParameterFloat(pfParameterFloat* parameter) : parameter(parameter) {
  if (parameter != nullptr) saved = parameter->GetValue();
}

void pfUndoParameterFloat::Swap() {
  if (parameter == nullptr) return;
  const double current = parameter->GetValue();
  parameter->Store(saved);
  parameter->NotifyChange();
  saved = current;
  parameter->UpdateUI();
}

pfUndoParameterList::pfUndoParameterList(pfParameterList* parameter) : parameter(parameter) {
  if (parameter != nullptr) saved = parameter->GetValue();
}

void pfUndoParameterList::Swap() {
  if (parameter == nullptr) return;
  const std::int32_t current = parameter->GetValue();
  // List values count from 1. With 4 entries left, a saved 6 is not stored: the parameter keeps
  // its value, and the record takes that value over.
  if (saved >= 1 && saved <= parameter->GetCount()) {
    parameter->Store(saved);
    parameter->NotifyChange();
  }
  saved = current;
  parameter->UpdateUI();
}

pfUndoParameterRGB::pfUndoParameterRGB(pfParameterRGB* parameter) : parameter(parameter) {
  if (parameter != nullptr) parameter->GetValue(red, green, blue);
}

void pfUndoParameterRGB::Swap() {
  if (parameter == nullptr) return;
  double currentRed, currentGreen, currentBlue;
  parameter->GetValue(currentRed, currentGreen, currentBlue);
  parameter->Store(red, green, blue);
  red = currentRed;
  green = currentGreen;
  blue = currentBlue;
  parameter->UpdateUI();
}

pfUndoParameterPosition::pfUndoParameterPosition(pfParameterPosition* parameter) : parameter(parameter) {
  if (parameter != nullptr) {
    x = parameter->GetX();
    y = parameter->GetY();
  }
}

void pfUndoParameterPosition::Swap() {
  if (parameter == nullptr) return;
  const double currentX = parameter->GetX();
  const double currentY = parameter->GetY();
  parameter->Store(x, y);
  x = currentX;
  y = currentY;
}

// --- UndoStack -----------------------------------------------------------------------------------

void UndoStack::Init() {
  // Recording ends up off, so pushed records are discarded until it is switched on.
  FreeAll();
  for (Entry& entry : entries) entry.group = -1;
  oldest = 0;
  newest = -1;
  cursor = 0;
  group = 0;
  recording = false;
}

// Takes ownership in every case: a record that is not kept is deleted here, so the caller must not
// use it afterwards.
void UndoStack::Push(pfUndo* record) {
  if (record == nullptr) return;
  if (!recording) {
    delete record;
    return;
  }
  if (cursor - oldest >= kCapacity) {
    // Drop the whole oldest step; its records are deleted as their entries are reused.
    const std::int32_t dropped = At(oldest).group;
    while (oldest < cursor && At(oldest).group == dropped) ++oldest;
  }
  Entry& entry = At(cursor);
  delete entry.record;
  entry.record = record;
  entry.group = group;
  ++cursor;
  // Cuts off the redo steps. With 5 records and 2 undone, the push fills position 3 and `newest`
  // becomes 3; the old record at position 4 stays allocated until its entry is reused or
  // everything is freed.
  newest = cursor - 1;
}

bool UndoStack::Undo() {
  if (cursor <= oldest) return false;
  const std::int32_t step = At(cursor - 1).group;
  bool swapped = false;
  // Walks backwards, so a parameter recorded twice in one step ends at its earliest value; Redo
  // walks forwards to end at the latest.
  while (cursor > oldest && At(cursor - 1).group == step) {
    --cursor;
    if (pfUndo* record = At(cursor).record) {
      record->Swap();
      swapped = true;
    }
  }
  return swapped;
}

bool UndoStack::Redo() {
  if (cursor > newest) return false;
  const std::int32_t step = At(cursor).group;
  bool swapped = false;
  while (cursor <= newest && At(cursor).group == step) {
    if (pfUndo* record = At(cursor).record) {
      record->Swap();
      swapped = true;
    }
    ++cursor;
  }
  return swapped;
}

void UndoStack::FreeAll() {
  for (Entry& entry : entries) {
    delete entry.record;
    // Cleared so that a later push into this entry does not delete the record a second time.
    entry.record = nullptr;
  }
}
