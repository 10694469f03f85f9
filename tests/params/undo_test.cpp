/*
 * Exercises the undo stack with two sorts of record: journal records that only log what happens to
 * them, and the real ones that parameters create, whose Swap exchanges the held value with the
 * current one. Records pushed between two NextGroup calls form one step, which Undo and Redo take
 * as a whole. Recording has to be started first, or a pushed record is deleted at once. The stack
 * holds at most kCapacity records and drops whole groups from the old end to make room.
 * Expectations rest on the order of swaps, the number of deletions and the stack's positions.
 */
#include "params/undo.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "tests/params/test_parameters.h"

namespace {

// A record that logs its swaps by id and counts its deletion (through the base).
struct Journal {
  // Undo and redo both call Swap, so the log does not tell them apart; tests clear it between the
  // two directions.
  std::vector<int> swaps;
  int deleted = 0;
};

class JournalRecord : public pfUndo {
 public:
  JournalRecord(Journal& journal, int id) : journal(journal), id(id) {}
  ~JournalRecord() override { ++journal.deleted; }
  void Swap() override { journal.swaps.push_back(id); }

 private:
  // A reference that the destructor still writes through, so the journal must outlive each record.
  // The tests therefore declare the Journal before the UndoStack, which makes the stack go first.
  Journal& journal;
  int id;
};

// Returns its argument so that a push can be chained onto it, as in
// Recording(stack).Push(nullptr).
UndoStack& Recording(UndoStack& stack) {
  stack.StartRecording();
  return stack;
}

TEST(UndoStack, FreshStackHasNothingToUndoOrRedo) {
  UndoStack stack;
  EXPECT_FALSE(stack.CanUndo());
  EXPECT_FALSE(stack.CanRedo());
  EXPECT_FALSE(stack.Undo());
  EXPECT_FALSE(stack.Redo());
}

TEST(UndoStack, UndoAndRedoExchangeTheValue) {
  UndoStack stack;
  Recording(stack);
  pfParameterFloat radius;
  radius.SetValue(5.0);
  // The record has to be made before the change, because it captures the value of that moment, 5.
  // Undo then puts 5 into the parameter and leaves 12 in the record, so the same record serves the
  // redo.
  std::unique_ptr<pfUndo> record = radius.CreateUndo();
  radius.SetValue(12.0);
  stack.Push(std::move(record));
  stack.NextGroup();

  EXPECT_TRUE(stack.Undo());
  EXPECT_EQ(radius.GetValue(), 5.0);
  EXPECT_FALSE(stack.CanUndo());
  EXPECT_TRUE(stack.Redo());
  EXPECT_EQ(radius.GetValue(), 12.0);
  EXPECT_FALSE(stack.Redo());
  EXPECT_TRUE(stack.Undo());
  EXPECT_EQ(radius.GetValue(), 5.0);
}

TEST(UndoStack, APushAfterUndoAbandonsTheRedoRecord) {
  Journal journal;
  UndoStack stack;
  Recording(stack);
  stack.Push(std::make_unique<JournalRecord>(journal, 1));
  stack.NextGroup();
  stack.Push(std::make_unique<JournalRecord>(journal, 2));
  stack.NextGroup();
  // Records 1 and 2 sit at positions 0 and 1 with the cursor at 2. This undo moves the cursor back
  // to 1, so the next push lands on position 1, deletes record 2 and brings the cursor to 2 again.
  ASSERT_TRUE(stack.Undo());
  EXPECT_TRUE(stack.CanRedo());

  stack.Push(std::make_unique<JournalRecord>(journal, 3));  // takes record 2's entry
  EXPECT_EQ(journal.deleted, 1);
  EXPECT_FALSE(stack.CanRedo());
  EXPECT_EQ(stack.GetCursor(), 2);
  EXPECT_EQ(stack.GetNewest(), 1);
  // Forgets the swap of record 2 from the undo above.
  journal.swaps.clear();
  EXPECT_TRUE(stack.Undo());
  EXPECT_TRUE(stack.Undo());
  EXPECT_EQ(journal.swaps, (std::vector<int>{3, 1}));
}

// The order matters when one group holds two records of the same parameter. If a value goes 1, 2,
// 3, the records hold 1 and 2: undoing the newest first gives 2 and then 1, while the other order
// would end on 2. Redo needs the reverse for the same reason.
TEST(UndoStack, GroupsAreUndoneNewestFirstAndRedoneOldestFirst) {
  Journal journal;
  UndoStack stack;
  Recording(stack);
  // A reset records three parameters without advancing the group; the slider change that
  // follows joins that step.
  for (int id = 1; id <= 3; ++id) stack.Push(std::make_unique<JournalRecord>(journal, id));
  stack.Push(std::make_unique<JournalRecord>(journal, 4));
  stack.NextGroup();
  stack.Push(std::make_unique<JournalRecord>(journal, 5));
  stack.NextGroup();

  EXPECT_TRUE(stack.Undo());
  EXPECT_TRUE(stack.Undo());
  EXPECT_FALSE(stack.Undo());
  EXPECT_EQ(journal.swaps, (std::vector<int>{5, 4, 3, 2, 1}));
  journal.swaps.clear();
  EXPECT_TRUE(stack.Redo());
  EXPECT_EQ(journal.swaps, (std::vector<int>{1, 2, 3, 4}));
}

TEST(UndoStack, TheFiveHundredAndFirstRecordDropsTheWholeOldestGroup) {
  Journal journal;
  UndoStack stack;
  Recording(stack);
  // Ids 0 to 2 form one group; each id from 3 to 499 then gets its own, which fills the ring
  // exactly without dropping anything.
  for (int id = 0; id < 3; ++id) stack.Push(std::make_unique<JournalRecord>(journal, id));
  stack.NextGroup();
  for (int id = 3; id < UndoStack::kCapacity; ++id) {
    stack.Push(std::make_unique<JournalRecord>(journal, id));
    stack.NextGroup();
  }
  EXPECT_EQ(stack.GetOldest(), 0);
  EXPECT_EQ(journal.deleted, 0);

  stack.Push(std::make_unique<JournalRecord>(journal, 500));
  stack.NextGroup();
  // Only one entry was needed, but the oldest position moves from 0 to 3, since a group cut in
  // half could not be undone properly. The cursor reads 501, so positions run on past the capacity
  // instead of wrapping.
  EXPECT_EQ(stack.GetOldest(), 3);
  EXPECT_EQ(stack.GetCursor(), 501);
  EXPECT_EQ(journal.deleted, 1);  // the dropped record whose entry was reused

  int steps = 0;
  while (stack.Undo()) ++steps;
  // Ids 3 to 500 are 498 groups of one record each.
  EXPECT_EQ(steps, 498);
  EXPECT_EQ(journal.swaps.size(), 498u);
  EXPECT_EQ(journal.swaps.back(), 3);
  stack.FreeAll();
  // Records 1 and 2 were out of reach but still held in their entries; FreeAll deletes them with
  // the rest, giving all 501.
  EXPECT_EQ(journal.deleted, 501);
}

TEST(UndoStack, TheRecordsStillHeldGoWithTheStack) {
  Journal journal;
  {
    UndoStack stack;
    Recording(stack);
    stack.Push(std::make_unique<JournalRecord>(journal, 1));
    stack.NextGroup();
    stack.Push(std::make_unique<JournalRecord>(journal, 2));
    // Works although record 2's group was not closed with NextGroup.
    ASSERT_TRUE(stack.Undo());  // record 2 is now a redo record, still held
    EXPECT_EQ(journal.deleted, 0);
  }
  EXPECT_EQ(journal.deleted, 2);
}

TEST(UndoStack, AGroupLargerThanTheRingDropsTheWholeHistory) {
  Journal journal;
  UndoStack stack;
  Recording(stack);
  // No NextGroup here, so all 500 records belong to a single group.
  for (int id = 0; id < UndoStack::kCapacity; ++id) stack.Push(std::make_unique<JournalRecord>(journal, id));
  // Needs the entry of record 0, whose group is everything recorded so far. The whole group goes,
  // and the new record is left alone at position 500.
  stack.Push(std::make_unique<JournalRecord>(journal, 500));
  EXPECT_EQ(stack.GetOldest(), 500);
  EXPECT_EQ(stack.GetCursor(), 501);
  EXPECT_TRUE(stack.Undo());
  EXPECT_EQ(journal.swaps, (std::vector<int>{500}));
  EXPECT_FALSE(stack.CanUndo());
}

TEST(UndoStack, RecordsPushedWhileNotRecordingAreDeletedAtOnce) {
  Journal journal;
  UndoStack stack;
  // A null record is accepted and ignored, here while not recording and below while recording; the
  // cursor stays at 0 both times.
  stack.Push(nullptr);
  stack.Push(std::make_unique<JournalRecord>(journal, 1));
  EXPECT_EQ(journal.deleted, 1);
  EXPECT_EQ(stack.GetCursor(), 0);
  EXPECT_FALSE(stack.CanUndo());
  Recording(stack).Push(nullptr);
  EXPECT_EQ(stack.GetCursor(), 0);
}

TEST(UndoRecords, SwapFollowsEachKindsCallbackAndRefreshRules) {
  struct Observed {
    CountingControl control;
    int calls = 0;
  };
  Observed b, i, f, l, r, p;
  pfParameterBool flag;
  pfParameterInt whole;
  pfParameterFloat real;
  pfParameterList list;
  pfParameterRGB colour;
  pfParameterPosition position;
  for (const char* item : {"a", "b", "c"}) list.AddItem(item);
  const std::pair<pfParameter*, Observed*> all[] = {{&flag, &b}, {&whole, &i},  {&real, &f},
                                                    {&list, &l}, {&colour, &r}, {&position, &p}};
  for (const auto& [parameter, observed] : all) {
    observed->control.SetParameter(parameter);
    parameter->SetChangeCallback(CountCall, &observed->calls);
  }
  // Made before the stores, so the records hold the initial values: false, 0, 0.0, item 1, white
  // and position 0.
  const std::unique_ptr<pfUndo> records[] = {flag.CreateUndo(), whole.CreateUndo(),  real.CreateUndo(),
                                             list.CreateUndo(), colour.CreateUndo(), position.CreateUndo()};
  flag.Store(true);
  whole.Store(9);
  real.Store(0.5);
  list.Store(3);
  colour.Store(0.0, 0.0, 0.0);
  position.Store(0.25, 0.75);
  // Only the refresh counts restart. The callback counts do not, so the totals expected below
  // cover the six stores as well as the swaps.
  for (const auto& [parameter, observed] : all) observed->control.updates = 0;

  for (const auto& record : records) record->Swap();
  EXPECT_FALSE(flag.GetValue());
  EXPECT_EQ(whole.GetValue(), 0);
  EXPECT_EQ(real.GetValue(), 0.0);
  EXPECT_EQ(list.GetValue(), 1);
  double red, green, blue;
  colour.GetValue(red, green, blue);
  // White gives 1 + 1 + 1 = 3, where the stored black would give 0.
  EXPECT_EQ(red + green + blue, 3.0);
  EXPECT_EQ(position.GetX(), 0.0);
  // Callbacks: Bool, Float and an applied List; refreshes: the store and one more, except
  // Position, which refreshes through its store only.
  EXPECT_EQ((std::vector<int>{b.calls, i.calls, f.calls, l.calls, r.calls, p.calls}),
            (std::vector<int>{1, 0, 1, 1, 0, 0}));
  EXPECT_EQ((std::vector<int>{b.control.updates, i.control.updates, f.control.updates, l.control.updates,
                              r.control.updates, p.control.updates}),
            (std::vector<int>{2, 2, 2, 2, 2, 1}));

  for (const auto& record : records) record->Swap();  // redo
  EXPECT_TRUE(flag.GetValue());
  EXPECT_EQ(whole.GetValue(), 9);
  EXPECT_EQ(position.GetY(), 0.75);
}

TEST(UndoRecords, AListRecordOutsideTheRebuiltListOnlyTakesTheCurrentValue) {
  pfParameterList show;
  for (const char* item : {"a", "b", "c", "d", "e", "f", "g"}) show.AddItem(item);
  show.SetValue(6);
  int calls = 0;
  show.SetChangeCallback(CountCall, &calls);
  const std::unique_ptr<pfUndo> record = show.CreateUndo();
  // Shrinks the list from seven items to four, so the 6 held by the record no longer names an
  // item.
  show.ClearItems();
  for (const char* item : {"a", "b", "c", "d"}) show.AddItem(item);
  show.SetValue(2);
  calls = 0;

  record->Swap();  // 6 no longer exists: the value stays, the record now holds 2
  EXPECT_EQ(show.GetValue(), 2);
  EXPECT_EQ(calls, 0);
  // Moving away from 2 shows what the record took in the first swap: the next one can bring back 2
  // only if that replaced its 6.
  show.SetValue(4);
  record->Swap();
  EXPECT_EQ(show.GetValue(), 2);

  pfUndoParameterFloat empty(nullptr);
  empty.Swap();  // holds no parameter: nothing happens
}

}  // namespace
