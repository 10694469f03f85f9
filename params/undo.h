// Undo records and the undo stack.
//
// A record holds one parameter (not owned; parameters outlive every record) and one saved value.
// Swap exchanges the saved value with the parameter's current one, so the same call undoes and
// redoes. The stack keeps up to 500 records in a ring and groups them into steps: one user
// action that changes several parameters is undone and redone as one.
//
// Host thread only; no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "params/parameter.h"

class pfUndo {
 public:
  pfUndo() = default;
  // Records are deleted through this base.
  virtual ~pfUndo() = default;
  pfUndo(const pfUndo&) = delete;
  pfUndo& operator=(const pfUndo&) = delete;

  // Sets the parameter to the saved value(s) by the kind's store-if-different rule, keeps the
  // value(s) it had as the new saved value(s) and refreshes the control once more. Nothing with a
  // null parameter. Callbacks as the kind's SetValue: Bool and Float always, Int, RGB and
  // Position never, List when the saved value is applied.
  virtual void Swap() = 0;
};

// A record of one parameter kind. `Value` is what the kind stores: its number, or its
// components together. The constructor copies the parameter's present value; given a null
// parameter it saves nothing and Swap does nothing.
//
// The List record applies the saved entry number only when it lies within 1..count (the list may
// have been rebuilt with fewer entries since); either way it takes the current value as saved.
// The Position record refreshes the control only through the store (no final UpdateUI).
template <class Parameter, class Value>
class pfUndoParameterValue : public pfUndo {
 public:
  explicit pfUndoParameterValue(Parameter* parameter);
  void Swap() override;

 private:
  Parameter* parameter;
  Value saved{};
};

using pfUndoParameterBool = pfUndoParameterValue<pfParameterBool, bool>;
using pfUndoParameterInt = pfUndoParameterValue<pfParameterInt, std::int32_t>;
using pfUndoParameterFloat = pfUndoParameterValue<pfParameterFloat, double>;
using pfUndoParameterList = pfUndoParameterValue<pfParameterList, std::int32_t>;
using pfUndoParameterRGB = pfUndoParameterValue<pfParameterRGB, std::array<double, 3>>;
using pfUndoParameterPosition = pfUndoParameterValue<pfParameterPosition, std::array<double, 2>>;

extern template class pfUndoParameterValue<pfParameterBool, bool>;
extern template class pfUndoParameterValue<pfParameterInt, std::int32_t>;
extern template class pfUndoParameterValue<pfParameterFloat, double>;
extern template class pfUndoParameterValue<pfParameterList, std::int32_t>;
extern template class pfUndoParameterValue<pfParameterRGB, std::array<double, 3>>;
extern template class pfUndoParameterValue<pfParameterPosition, std::array<double, 2>>;

// The undo history: a ring of kCapacity entries, each a record (owned) with its group number.
//
// History numbers only grow; entry k of the history lives at index k mod kCapacity. `oldest` is
// the oldest record that can still be undone, `cursor` the next record to write (records below
// it are done, from it to `newest` undone). Invariants: oldest <= cursor <= newest + 1 and
// newest - oldest < kCapacity. Group numbers only grow too.
class UndoStack {
 public:
  static constexpr int kCapacity = 500;

  UndoStack() = default;
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;

  // The initial state: no records (any held are deleted), oldest 0, newest -1, cursor 0,
  // group 0, not recording.
  void Init();
  void StartRecording() { recording = true; }
  // A null record is ignored; while not recording the record is deleted at once. Otherwise, when
  // the ring is full the whole oldest group is dropped first; the record is stored at the cursor
  // with the current group, the cursor advances and every redo record is abandoned.
  void Push(std::unique_ptr<pfUndo> record);
  // The next pushed record starts a new step.
  void NextGroup() { ++group; }
  int GetGroup() const { return group; }
  bool CanUndo() const { return cursor > oldest; }
  bool CanRedo() const { return cursor <= newest; }
  // Swaps the records of the group before the cursor, newest first, moving the cursor back.
  // True when a record was swapped; false at the start of the history.
  bool Undo();
  // Swaps the records of the group at the cursor, oldest first, moving the cursor forward.
  // True when a record was swapped; false at the end of the history.
  bool Redo();
  // Deletes every record held by the ring (the positions stay).
  void FreeAll();

  std::int32_t GetOldest() const { return oldest; }
  std::int32_t GetNewest() const { return newest; }
  std::int32_t GetCursor() const { return cursor; }

 private:
  struct Entry {
    std::unique_ptr<pfUndo> record;
    std::int32_t group = -1;
  };
  Entry& At(std::int32_t history) { return entries[history % kCapacity]; }

  Entry entries[kCapacity];
  std::int32_t oldest = 0;
  std::int32_t newest = -1;
  std::int32_t cursor = 0;
  std::int32_t group = 0;
  bool recording = false;
};
