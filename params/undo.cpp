/*
 * Copies a parameter's value into a record, exchanges the two on each swap, and moves a cursor
 * through a ring of such records to undo and redo. The overloads of Current and Restore hide the
 * differences between parameter kinds, so one Swap body serves them all. Init comes before the
 * first StartRecording, as it turns recording off again.
 */
#include "params/undo.h"

#include <type_traits>
#include <utility>

// --- Records -------------------------------------------------------------------------------------

namespace {

// The value a record saves, per kind.
bool Current(const pfParameterBool& p) { return p.GetValue(); }
std::int32_t Current(const pfParameterInt& p) { return p.GetValue(); }
double Current(const pfParameterFloat& p) { return p.GetValue(); }
std::int32_t Current(const pfParameterList& p) { return p.GetValue(); }
std::array<double, 3> Current(const pfParameterRGB& p) {
  std::array<double, 3> rgb{};
  p.GetValue(rgb[0], rgb[1], rgb[2]);
  return rgb;
}
std::array<double, 2> Current(const pfParameterPosition& p) { return {p.GetX(), p.GetY()}; }

// Stores a saved value with the callbacks of the kind's SetValue.
void Restore(pfParameterBool& p, bool saved) {
  p.Store(saved);
  p.NotifyChange();
}
void Restore(pfParameterInt& p, std::int32_t saved) { p.Store(saved); }
void Restore(pfParameterFloat& p, double saved) {
  p.Store(saved);
  p.NotifyChange();
}
void Restore(pfParameterList& p, std::int32_t saved) {
  if (saved < 1 || saved > p.GetCount()) return;
  p.Store(saved);
  p.NotifyChange();
}
void Restore(pfParameterRGB& p, const std::array<double, 3>& saved) { p.Store(saved[0], saved[1], saved[2]); }
void Restore(pfParameterPosition& p, const std::array<double, 2>& saved) { p.Store(saved[0], saved[1]); }

}  // namespace

template <class Parameter, class Value>
pfUndoParameterValue<Parameter, Value>::pfUndoParameterValue(Parameter* parameter) : parameter(parameter) {
  if (parameter != nullptr) saved = Current(*parameter);
}

template <class Parameter, class Value>
void pfUndoParameterValue<Parameter, Value>::Swap() {
  if (parameter == nullptr) return;
  // Read before Restore overwrites it: with 5 in the parameter and 3 saved, the swap leaves 3 in
  // the parameter and 5 saved.
  const Value current = Current(*parameter);
  Restore(*parameter, saved);
  saved = current;
  if constexpr (!std::is_same_v<Parameter, pfParameterPosition>) parameter->UpdateUI();
}

// The member bodies live in this file and the header declares these instantiations extern, so a
// new kind needs a line here to link.
template class pfUndoParameterValue<pfParameterBool, bool>;
template class pfUndoParameterValue<pfParameterInt, std::int32_t>;
template class pfUndoParameterValue<pfParameterFloat, double>;
template class pfUndoParameterValue<pfParameterList, std::int32_t>;
template class pfUndoParameterValue<pfParameterRGB, std::array<double, 3>>;
template class pfUndoParameterValue<pfParameterPosition, std::array<double, 2>>;

// --- UndoStack -----------------------------------------------------------------------------------

void UndoStack::Init() {
  FreeAll();
  for (Entry& entry : entries) entry.group = -1;
  oldest = 0;
  newest = -1;
  cursor = 0;
  group = 0;
  recording = false;
}

void UndoStack::Push(std::unique_ptr<pfUndo> record) {
  if (record == nullptr || !recording) return;
  // With oldest 0, cursor 500 and group 0 in entries 0 to 2, oldest moves to 3 and the new record
  // takes index 500 % 500 = 0. A single step that fills the ring is dropped entirely.
  if (cursor - oldest >= kCapacity) {
    // Drop the whole oldest step; its records are deleted as their entries are reused.
    const std::int32_t dropped = At(oldest).group;
    while (oldest < cursor && At(oldest).group == dropped) ++oldest;
  }
  // A record still held here (dropped, or an abandoned redo) goes now.
  Entry& entry = At(cursor);
  entry.record = std::move(record);
  entry.group = group;
  ++cursor;
  // Pulling newest back cuts off redo: pushing at cursor 3 with newest 7 gives cursor 4, newest 3.
  newest = cursor - 1;
}

bool UndoStack::Undo() {
  if (cursor <= oldest) return false;
  const std::int32_t step = At(cursor - 1).group;
  bool swapped = false;
  // Newest first matters when a step holds one parameter twice: for 1, 2, 3 the records save 1 and
  // 2, and undoing ends on 1.
  while (cursor > oldest && At(cursor - 1).group == step) {
    --cursor;
    // Null after FreeAll, which keeps the positions; the cursor still moves.
    if (pfUndo* record = At(cursor).record.get()) {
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
    if (pfUndo* record = At(cursor).record.get()) {
      record->Swap();
      swapped = true;
    }
    ++cursor;
  }
  return swapped;
}

void UndoStack::FreeAll() {
  for (Entry& entry : entries) entry.record.reset();
}
