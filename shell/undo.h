// Undo records and the undo stack.
//
// A record holds one parameter (not owned; parameters outlive every record) and one saved value.
// Swap exchanges the saved value with the parameter's current one, so the same call undoes and
// redoes. The stack keeps up to 500 records in a ring and groups them into steps: one user
// action that changes several parameters is undone and redone as one.
//
// Host thread only; no lock.
#pragma once

#include <cstdint>

#include "shell/parameter.h"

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

// Each record's constructor copies the parameter's present value(s); given a null parameter it
// saves nothing and Swap does nothing.
class pfUndoParameterBool : public pfUndo {
 public:
  explicit pfUndoParameterBool(pfParameterBool* parameter);
  void Swap() override;

 private:
  pfParameterBool* parameter;
  bool saved = false;
};

class pfUndoParameterInt : public pfUndo {
 public:
  explicit pfUndoParameterInt(pfParameterInt* parameter);
  void Swap() override;

 private:
  pfParameterInt* parameter;
  std::int32_t saved = 0;
};

class pfUndoParameterFloat : public pfUndo {
 public:
  explicit pfUndoParameterFloat(pfParameterFloat* parameter);
  void Swap() override;

 private:
  pfParameterFloat* parameter;
  double saved = 0.0;
};

// The saved entry number is applied only when it lies within 1..count (the list may have been
// rebuilt with fewer entries since); either way the record takes the current value as saved.
class pfUndoParameterList : public pfUndo {
 public:
  explicit pfUndoParameterList(pfParameterList* parameter);
  void Swap() override;

 private:
  pfParameterList* parameter;
  std::int32_t saved = 1;
};

class pfUndoParameterRGB : public pfUndo {
 public:
  explicit pfUndoParameterRGB(pfParameterRGB* parameter);
  void Swap() override;

 private:
  pfParameterRGB* parameter;
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
};

// Refreshes the control only through the store (no final UpdateUI).
class pfUndoParameterPosition : public pfUndo {
 public:
  explicit pfUndoParameterPosition(pfParameterPosition* parameter);
  void Swap() override;

 private:
  pfParameterPosition* parameter;
  double x = 0.0;
  double y = 0.0;
};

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
  // Deletes every record still held.
  ~UndoStack() { FreeAll(); }
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;

  // The initial state: no records (any held are deleted), oldest 0, newest -1, cursor 0,
  // group 0, not recording.
  void Init();
  void StartRecording() { recording = true; }
  bool IsRecording() const { return recording; }
  // Takes ownership. A null record is ignored; while not recording the record is deleted at once.
  // Otherwise, when the ring is full the whole oldest group is dropped first; the record is stored
  // at the cursor with the current group, the cursor advances and every redo record is abandoned.
  void Push(pfUndo* record);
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
    pfUndo* record = nullptr;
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
