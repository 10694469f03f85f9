// The parameter model: every setting of the filter is a named, typed value that knows its range
// and clamping, the control that shows it, the function to call when it changes, the script keys
// under which the host's scripting descriptor carries it, and whether presets, undo and random
// variation include it.
//
// Storing a value. Every path that stores (SetValue, Validate, ReadScript, an undo record's Swap,
// a preset load) goes through the kind's Store: the new value(s) are compared with the stored
// ones as doubles or integers; only when one differs are all stored and UpdateUI called. Store
// refuses a NaN or infinite number (the parameter stays as it was): such numbers come only from
// outside (a descriptor, a preset, typed text or the registry) and would pass every clamp into
// sizes and indices.
//
// Change callbacks. Whether a path calls the change callback depends on the kind, not on whether
// the value changed ("always" = also when it stayed the same):
//   kind      SetValue                 Validate                 ReadScript (read succeeded)
//   Bool      always                   never (nothing to do)    always
//   Int       never                    never                    never
//   Float     always                   always                   always
//   List      unless refused           unless there are no      as SetValue
//                                      entries
//   RGB       never                    never                    never
//   Position  never                    never                    never
// A refused value (a non-finite number, a list index above the count) stores nothing and calls
// no callback.
//
// A script key is a four-character code with the first character in the top byte; 0 means no
// key. Keys that are 0 are neither counted, written nor matched.
//
// Ownership: the plug-in object owns its parameters; the collection and the controls only point
// to them. Everything runs on the host's thread; there is no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "hostsvc/filter_api.h"

class pfParameter;
class pfParameterUI;
class pfUndo;

using ChangeCallback = void (*)(pfParameter* parameter, void* data);

class pfParameter {
 public:
  pfParameter() = default;
  virtual ~pfParameter() = default;
  pfParameter(const pfParameter&) = delete;
  pfParameter& operator=(const pfParameter&) = delete;

  // Brings the value into its allowed range (see the kinds).
  virtual void Validate() = 0;
  // Calls the control's Update; nothing without a control.
  virtual void UpdateUI();
  // Puts the value(s) under the non-zero key(s) through the put procedures of the record's
  // descriptor parameters, with the write token. The host's results are not examined.
  virtual void WriteScript(ps::FilterRecord* record, ps::Token token) = 0;
  // When `key` is non-zero and one of the parameter's keys, reads that value with the kind's get
  // procedure and uses it only when the procedure returns 0. Never clamps.
  virtual void ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) = 0;
  // The number of non-zero script keys.
  virtual int GetScriptKeyCount() const = 0;
  // Writes the non-zero keys, in field order and without gaps, from keys[0] on.
  virtual void GetScriptKeys(ps::Code* keys) const = 0;
  // A new record holding this parameter and its present value(s), whatever the undoable flag
  // says.
  virtual std::unique_ptr<pfUndo> CreateUndo() = 0;
  // A random change of the value scaled by `amount` (1 = up to half the range either way),
  // mirrored back into the range at its ends; nothing when the parameter is not randomizable.
  // Draws from the C runtime's rand(), never seeded here.
  virtual void Randomize(double amount) = 0;

  // The key in preset files and last-used values; compared exactly.
  std::string GetName() const { return name; }
  void SetName(std::string value) { name = std::move(value); }
  pfParameterUI* GetControl() const { return control; }
  bool IsPersistent() const { return persistent; }
  void SetPersistent(bool value) { persistent = value; }
  // Changes create undo records; SetValue reports a change only when this is set.
  bool IsUndoable() const { return undoable; }
  void SetUndoable(bool value) { undoable = value; }
  bool IsRandomizable() const { return randomizable; }
  void SetRandomizable(bool value) { randomizable = value; }
  // At most one callback; `data` is handed to it as its second argument.
  void SetChangeCallback(ChangeCallback callback, void* data) {
    changeCallback = callback;
    callbackData = data;
  }
  // Calls the change callback with (this, callback data) when there is one.
  void NotifyChange();

 private:
  friend class pfParameterUI;  // sets `control` when it links itself

  std::string name;
  pfParameterUI* control = nullptr;
  ChangeCallback changeCallback = nullptr;
  bool persistent = true;
  bool undoable = true;
  bool randomizable = true;
  void* callbackData = nullptr;
};

class pfParameterBool : public pfParameter {
 public:
  // Store-if-different; the callback always. Returns the undoable flag when the value changed.
  bool SetValue(bool value);
  bool GetValue() const { return value; }
  // Store-if-different with UpdateUI, no callback; true when the value changed.
  bool Store(bool newValue);
  void SetScriptKey(ps::Code key) { scriptKey = key; }

  void Validate() override {}
  void WriteScript(ps::FilterRecord* record, ps::Token token) override;
  void ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) override;
  int GetScriptKeyCount() const override;
  void GetScriptKeys(ps::Code* keys) const override;
  std::unique_ptr<pfUndo> CreateUndo() override;
  // True when the drawn integer is even; the callback runs.
  void Randomize(double amount) override;

 private:
  bool value = false;
  ps::Code scriptKey = 0;
};

// The numeric kinds: a value with a lower and an upper bound that Validate enforces each only
// when its clamp flag is set. `Number` is std::int32_t for the Int kind, double for the Float
// kind. The kinds differ in their change callback (the Int kind never calls it, the Float kind
// on every path, changed or not) and in Randomize.
template <typename Number>
class pfParameterNumber : public pfParameter {
 public:
  // Store-if-different, with the kind's callback. Returns the undoable flag when the value
  // changed. A double that is not finite is refused: nothing stored, no callback, false.
  bool SetValue(Number value);
  Number GetValue() const { return value; }
  // Store-if-different with UpdateUI, no callback; true when the value changed. Refuses a
  // double that is not finite.
  bool Store(Number newValue);
  Number GetMin() const { return min; }
  Number GetMax() const { return max; }
  bool GetClampMin() const { return clampMin; }
  bool GetClampMax() const { return clampMax; }
  // Set the bound and whether Validate enforces it; the value is not touched.
  void SetMin(Number bound, bool clamp) {
    min = bound;
    clampMin = clamp;
  }
  void SetMax(Number bound, bool clamp) {
    max = bound;
    clampMax = clamp;
  }
  void SetScriptKey(ps::Code key) { scriptKey = key; }

  // Raised to min when clampMin is set and the value is below it, then lowered to max when
  // clampMax is set and the value is above it; then the kind's callback.
  void Validate() override;
  void WriteScript(ps::FilterRecord* record, ps::Token token) override;
  void ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) override;
  int GetScriptKeyCount() const override;
  void GetScriptKeys(ps::Code* keys) const override;

 protected:
  // Whether SetValue, Validate and ReadScript call the change callback.
  static constexpr bool kCallsBack = std::is_floating_point_v<Number>;

 private:
  Number value = 0;
  Number min = 0;
  Number max = 1;
  bool clampMin = false;
  bool clampMax = false;
  ps::Code scriptKey = 0;
};

extern template class pfParameterNumber<std::int32_t>;
extern template class pfParameterNumber<double>;

// A whole number; no callback on any path.
class pfParameterInt : public pfParameterNumber<std::int32_t> {
 public:
  std::unique_ptr<pfUndo> CreateUndo() override;
  // t = (max - min)(r - 0.5) amount + value - min mirrored into 0..max - min; the new value is
  // min + t + 0.5 truncated. No callback; Validate follows.
  void Randomize(double amount) override;
};

// A double; the callback on every path.
class pfParameterFloat : public pfParameterNumber<double> {
 public:
  std::unique_ptr<pfUndo> CreateUndo() override;
  // t = (max - min)(r - 0.5) amount + value - min mirrored into 0..N, N = max - min truncated;
  // the new value is min + t. The callback runs; Validate follows.
  void Randomize(double amount) override;
};

// The value is the 1-based number of the chosen entry, always kept within 1..count by Validate.
class pfParameterList : public pfParameter {
 public:
  // A value above the count, compared without sign (so every negative value too), is refused:
  // nothing stored, no callback, false. Any other value, 0 included, is stored if different and
  // the callback runs. Returns the undoable flag when the value changed.
  bool SetValue(std::int32_t value);
  std::int32_t GetValue() const { return value; }
  // Store-if-different with UpdateUI, no range test, no callback; true when the value changed.
  bool Store(std::int32_t newValue);
  int GetCount() const { return static_cast<int>(items.size()); }
  // Appends a copy of `text` as the last entry.
  void AddItem(const std::string& text) { items.push_back(text); }
  // The entry at the 0-based index, or an empty string when the index is not below the count.
  std::string GetItem(int index) const;
  // Removes every entry; the value stays.
  void ClearItems() { items.clear(); }
  void SetScriptKey(ps::Code key) { scriptKey = key; }

  // Raised to 1, then lowered to the count; stored if different and the callback runs. With no
  // entries nothing happens.
  void Validate() override;
  void WriteScript(ps::FilterRecord* record, ps::Token token) override;
  // Values of 1 or more go through SetValue; 0 and negative values are ignored.
  void ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) override;
  int GetScriptKeyCount() const override;
  void GetScriptKeys(ps::Code* keys) const override;
  std::unique_ptr<pfUndo> CreateUndo() override;
  // An amount above 2 is lowered to 2. t = count (r - 0.5) amount + value - 1 mirrored into
  // 0..count; the new value t + 1.5 truncated is stored only within 1..count, and the callback
  // then runs. Validate follows.
  void Randomize(double amount) override;

 private:
  std::int32_t value = 1;
  std::vector<std::string> items;
  ps::Code scriptKey = 0;
};

// A colour, each component 0..1, always enforced by Validate.
class pfParameterRGB : public pfParameter {
 public:
  // The three components compare together; any difference stores all three. No callback.
  // Refused (false) when any component is not finite.
  bool SetValue(double red, double green, double blue);
  void GetValue(double& red, double& green, double& blue) const;
  bool Store(double red, double green, double blue);
  void SetScriptKeys(ps::Code redKey, ps::Code greenKey, ps::Code blueKey);

  // Each component clamped to 0..1; a change stores all three; no callback.
  void Validate() override;
  void WriteScript(ps::FilterRecord* record, ps::Token token) override;
  // The component whose key matched is replaced; the three are stored together.
  void ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) override;
  int GetScriptKeyCount() const override;
  void GetScriptKeys(ps::Code* keys) const override;
  std::unique_ptr<pfUndo> CreateUndo() override;
  // An amount above 2 is lowered to 2; each component c becomes (r - 0.5) amount + c mirrored
  // into 0..1. No callback; Validate follows.
  void Randomize(double amount) override;

 private:
  double red = 1.0;
  double green = 1.0;
  double blue = 1.0;
  ps::Code redKey = 0;
  ps::Code greenKey = 0;
  ps::Code blueKey = 0;
};

// A point as fractions of the image's width and height; no range. The filter has none.
class pfParameterPosition : public pfParameter {
 public:
  // As the RGB's, for the two coordinates.
  bool SetValue(double x, double y);
  double GetX() const { return x; }
  double GetY() const { return y; }
  bool Store(double newX, double newY);
  void SetScriptKeys(ps::Code xKeyValue, ps::Code yKeyValue);

  void Validate() override {}
  void WriteScript(ps::FilterRecord* record, ps::Token token) override;
  void ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) override;
  int GetScriptKeyCount() const override;
  void GetScriptKeys(ps::Code* keys) const override;
  std::unique_ptr<pfUndo> CreateUndo() override;
  // As the RGB's, without the cap on the amount.
  void Randomize(double amount) override;

 private:
  double x = 0.0;
  double y = 0.0;
  ps::Code xKey = 0;
  ps::Code yKey = 0;
};

// Reflects `value` into 0..range by whole periods, alternating direction, for a whole-number
// range above 0 (a range not above 0 gives 0):
//   0 <= value < range: unchanged;
//   value < 0: q = value / range truncated; q even: -(value - q range), else value - q range + range;
//   value >= range: q as above; q odd: range - (value - q range), else value - q range;
// a result equal to range becomes range - 0.0001. With range 1: -0.3 -> 0.3, -1.3 -> 0.7,
// 1.3 -> 0.7, 2.3 -> 0.3, 1.0 -> 0.9999, 2.0 -> 0.0.
double MirrorIntoRange(double value, double range);
