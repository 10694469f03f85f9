/*
 * Holds typed settings and moves their values between callers, controls, scripting descriptors and
 * random variation. New values pass through the kind's Store, which drops an unchanged one and
 * otherwise saves it and refreshes the control; a change callback comes after that, so it sees the
 * new value. Script traffic goes through the file-local helpers, which cope with a missing record,
 * descriptor parameters or procedure by doing nothing or reporting failure. Except for the Bool
 * kind, Randomize adds a random offset to the present value, folds the sum back with
 * MirrorIntoRange, stores it and ends with Validate.
 */
#include "params/parameter.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "params/parameter_ui.h"
#include "params/undo.h"

namespace {

// Null when the record or its descriptor parameters are missing, and also when the table pointer
// itself is null, so callers need one test for the three cases.
const ps::WriteDescriptorProcs* WriteProcs(const ps::FilterRecord* record) {
  if (record == nullptr || record->descriptorParameters == nullptr) return nullptr;
  return record->descriptorParameters->writeProcs;
}

const ps::ReadDescriptorProcs* ReadProcs(const ps::FilterRecord* record) {
  if (record == nullptr || record->descriptorParameters == nullptr) return nullptr;
  return record->descriptorParameters->readProcs;
}

// A double goes through the float put procedure, a whole number through the integer one. The
// write procedures are not checked one by one before a descriptor is written, so each put is
// skipped when its procedure is missing.
void PutNumber(const ps::FilterRecord* record, ps::Token token, ps::Code key, double value) {
  const ps::WriteDescriptorProcs* procs = WriteProcs(record);
  if (key == 0 || procs == nullptr || procs->PutFloat == nullptr) return;
  (void)procs->PutFloat(token, key, &value);
}

// The type of the stored member picks the overload: the Int and List kinds end here, the kinds
// that hold doubles in the float version.
void PutNumber(const ps::FilterRecord* record, ps::Token token, ps::Code key, std::int32_t value) {
  const ps::WriteDescriptorProcs* procs = WriteProcs(record);
  if (key == 0 || procs == nullptr || procs->PutInteger == nullptr) return;
  (void)procs->PutInteger(token, key, value);
}

// The host's value under the current key, by the float or the integer get procedure; false when
// the host reports an error or a float is not finite.
bool GetNumber(const ps::FilterRecord* record, ps::Token token, double* value) {
  const ps::ReadDescriptorProcs* procs = ReadProcs(record);
  if (procs == nullptr || procs->GetFloat == nullptr) return false;
  // The host writes into a local, so *value keeps its old content on an error or a non-finite
  // number.
  double read = 0.0;
  if (procs->GetFloat(token, &read) != ps::kNoErr || !std::isfinite(read)) return false;
  *value = read;
  return true;
}

bool GetNumber(const ps::FilterRecord* record, ps::Token token, std::int32_t* value) {
  const ps::ReadDescriptorProcs* procs = ReadProcs(record);
  if (procs == nullptr || procs->GetInteger == nullptr) return false;
  std::int32_t read = 0;
  if (procs->GetInteger(token, &read) != ps::kNoErr) return false;
  *value = read;
  return true;
}

// r uniform in [0, 1] (RAND_MAX is 32767 in the module's runtime).
double DrawUnit() { return static_cast<double>(std::rand()) / RAND_MAX; }

// Must skip the same keys as WriteKeys, since the count tells how many entries that function
// fills: keys {A, 0, B} count 2 and land in out[0] and out[1]. The caller provides room for that
// many.
int CountKeys(std::initializer_list<ps::Code> keys) {
  int count = 0;
  for (const ps::Code key : keys) count += key != 0;
  return count;
}

void WriteKeys(std::initializer_list<ps::Code> keys, ps::Code* out) {
  for (const ps::Code key : keys) {
    if (key != 0) *out++ = key;
  }
}

// The default for c lets the two coordinates of a position share the test with the three
// components of a colour.
bool Finite(double a, double b, double c = 0.0) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

double MirrorIntoRange(double value, double range) {
  // Written as !(range > 0.0) so that a NaN range is caught too; a zero range must not reach the
  // divisions below.
  if (!(range > 0.0) || !std::isfinite(range) || !std::isfinite(value)) return 0.0;
  double result = value;
  if (value < 0.0) {
    // q is the number of whole ranges crossed, zero or negative here, and fmod keeps that sign,
    // giving -1 for an odd q; hence the comparison with 0. With range 10, -4 has q = 0 and gives
    // 4, while -14 has q = -1 and gives -14 + 10 + 10 = 6.
    const double q = std::trunc(value / range);
    const bool even = std::fmod(q, 2.0) == 0.0;
    result = even ? -(value - q * range) : value - q * range + range;
  } else if (value >= range) {
    // With range 10, 17 has q = 1 and gives 10 - 7 = 3, while 23 has q = 2 and gives 23 - 20 = 3.
    const double q = std::trunc(value / range);
    const bool odd = std::fmod(q, 2.0) != 0.0;
    result = odd ? range - (value - q * range) : value - q * range;
  }
  // Odd multiples of the range land on its upper end: with range 10, both 10 and -10 arrive here
  // as 10 and leave as 9.9999.
  if (result == range) result = range - 0.0001;
  return result;
}

// --- pfParameter ---------------------------------------------------------------------------------

void pfParameter::UpdateUI() {
  if (control != nullptr) control->Update();
}

void pfParameter::NotifyChange() {
  if (changeCallback != nullptr) changeCallback(this, callbackData);
}

// --- pfParameterBool -----------------------------------------------------------------------------

bool pfParameterBool::Store(bool newValue) {
  if (newValue == value) return false;
  value = newValue;
  UpdateUI();
  return true;
}

bool pfParameterBool::SetValue(bool newValue) {
  const bool changed = Store(newValue);
  NotifyChange();
  return changed && IsUndoable();
}

void pfParameterBool::WriteScript(ps::FilterRecord* record, ps::Token token) {
  const ps::WriteDescriptorProcs* procs = WriteProcs(record);
  if (scriptKey == 0 || procs == nullptr || procs->PutBoolean == nullptr) return;
  (void)procs->PutBoolean(token, scriptKey, value ? 1 : 0);
}

void pfParameterBool::ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) {
  if (key == 0 || key != scriptKey) return;
  const ps::ReadDescriptorProcs* procs = ReadProcs(record);
  if (procs == nullptr || procs->GetBoolean == nullptr) return;
  ps::Bool8 read = 0;
  if (procs->GetBoolean(token, &read) != ps::kNoErr) return;
  // Any non-zero value from the host counts as true.
  Store(read != 0);
  NotifyChange();
}

int pfParameterBool::GetScriptKeyCount() const { return CountKeys({scriptKey}); }
void pfParameterBool::GetScriptKeys(ps::Code* keys) const { WriteKeys({scriptKey}, keys); }
std::unique_ptr<pfUndo> pfParameterBool::CreateUndo() { return std::make_unique<pfUndoParameterBool>(this); }

// The amount is ignored, since a yes/no value has no partial change; the drawn value may equal the
// old one, and the callback runs all the same.
void pfParameterBool::Randomize(double) {
  if (!IsRandomizable()) return;
  Store(std::rand() % 2 == 0);
  NotifyChange();
  Validate();
}

// --- pfParameterNumber, pfParameterInt, pfParameterFloat ------------------------------------------

template <typename Number>
bool pfParameterNumber<Number>::Store(Number newValue) {
  // The finite test comes first because a NaN compares unequal to everything and would otherwise
  // be stored. For int32 the cast gives a finite number, so there the test rejects nothing.
  if (!std::isfinite(static_cast<double>(newValue)) || newValue == value) return false;
  value = newValue;
  UpdateUI();
  return true;
}

template <typename Number>
bool pfParameterNumber<Number>::SetValue(Number newValue) {
  // Store returns false for a refused value and for an unchanged one alike, so refusal is tested
  // separately here; without this line the Float kind would call back for a value it did not take.
  if (!std::isfinite(static_cast<double>(newValue))) return false;
  const bool changed = Store(newValue);
  if constexpr (kCallsBack) NotifyChange();
  return changed && IsUndoable();
}

template <typename Number>
void pfParameterNumber<Number>::Validate() {
  // The bounds are applied in sequence, so max wins when they conflict: value 5 with min 10 and
  // max 3, both enforced, becomes 10 and then 3. A value already within its bounds does not
  // refresh the control, because Store finds it unchanged.
  Number clamped = value;
  if (clampMin && clamped < min) clamped = min;
  if (clampMax && clamped > max) clamped = max;
  Store(clamped);
  if constexpr (kCallsBack) NotifyChange();
}

template <typename Number>
void pfParameterNumber<Number>::WriteScript(ps::FilterRecord* record, ps::Token token) {
  PutNumber(record, token, scriptKey, value);
}

template <typename Number>
void pfParameterNumber<Number>::ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) {
  if (key == 0 || key != scriptKey) return;
  Number read = 0;
  if (!GetNumber(record, token, &read)) return;
  Store(read);
  if constexpr (kCallsBack) NotifyChange();
}

template <typename Number>
int pfParameterNumber<Number>::GetScriptKeyCount() const {
  return CountKeys({scriptKey});
}

template <typename Number>
void pfParameterNumber<Number>::GetScriptKeys(ps::Code* keys) const {
  WriteKeys({scriptKey}, keys);
}

// The member templates are defined in this source file, and the header declares these two
// instantiations extern, so the code other files link against comes from here. Another Number type
// would need its own pair of lines.
template class pfParameterNumber<std::int32_t>;
template class pfParameterNumber<double>;

std::unique_ptr<pfUndo> pfParameterInt::CreateUndo() { return std::make_unique<pfUndoParameterInt>(this); }

void pfParameterInt::Randomize(double amount) {
  if (!IsRandomizable()) return;
  // The bounds are widened to double before subtracting, because max - min can exceed the int32
  // range.
  const double range = static_cast<double>(GetMax()) - static_cast<double>(GetMin());
  // With min 10, max 20, value 15 and amount 1, a draw of 0.9 gives 10 x 0.4 + 5 = 9 and stores
  // 19. A draw of 1 gives 10, mirrored to 9.9999, and 20.4999 truncates to 20, so the upper end
  // can be reached but not passed.
  const double t = MirrorIntoRange(range * (DrawUnit() - 0.5) * amount + GetValue() - GetMin(), range);
  // min + t + 0.5 truncated toward zero: the rule stored presets and scripts were made with.
  Store(static_cast<std::int32_t>(GetMin() + t + 0.5));  // NOLINT(bugprone-incorrect-roundings)
  Validate();
}

std::unique_ptr<pfUndo> pfParameterFloat::CreateUndo() {
  return std::make_unique<pfUndoParameterFloat>(this);
}

void pfParameterFloat::Randomize(double amount) {
  if (!IsRandomizable()) return;
  const double min = GetMin();
  const double max = GetMax();
  // Folding happens at the whole part of the span. With min 0, max 2.5, value 2 and amount 1, a
  // draw of 0.9 gives 2.5 x 0.4 + 2 = 3, which folds at 2 and becomes 1.
  const double t =
      MirrorIntoRange((max - min) * (DrawUnit() - 0.5) * amount + GetValue() - min, std::trunc(max - min));
  Store(min + t);
  // Validate notifies as well, so one randomization runs the callback twice, the first time before
  // any clamping.
  NotifyChange();
  Validate();
}

// --- pfParameterList -----------------------------------------------------------------------------

bool pfParameterList::Store(std::int32_t newValue) {
  if (newValue == value) return false;
  value = newValue;
  UpdateUI();
  return true;
}

bool pfParameterList::SetValue(std::int32_t newValue) {
  // As unsigned, -1 becomes 4294967295 and fails the same test as a number past the last entry. 0
  // passes, so code that turns the value into an index must expect -1, for which GetItem returns
  // an empty string.
  if (static_cast<std::uint32_t>(newValue) > static_cast<std::uint32_t>(GetCount())) return false;
  const bool changed = Store(newValue);
  NotifyChange();
  return changed && IsUndoable();
}

std::string pfParameterList::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return items[static_cast<std::size_t>(index)];
}

void pfParameterList::Validate() {
  const int count = GetCount();
  // Without this return an empty list would end with the value 0, since the upper clamp runs last.
  if (count == 0) return;
  std::int32_t clamped = value;
  if (clamped < 1) clamped = 1;
  if (clamped > count) clamped = count;
  Store(clamped);
  NotifyChange();
}

void pfParameterList::WriteScript(ps::FilterRecord* record, ps::Token token) {
  PutNumber(record, token, scriptKey, value);
}

void pfParameterList::ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) {
  if (key == 0 || key != scriptKey) return;
  std::int32_t read = 0;
  // SetValue would accept 0, so it is filtered out here; a number above the count is left for
  // SetValue to refuse.
  if (GetNumber(record, token, &read) && read >= 1) SetValue(read);
}

int pfParameterList::GetScriptKeyCount() const { return CountKeys({scriptKey}); }
void pfParameterList::GetScriptKeys(ps::Code* keys) const { WriteKeys({scriptKey}, keys); }
std::unique_ptr<pfUndo> pfParameterList::CreateUndo() { return std::make_unique<pfUndoParameterList>(this); }

void pfParameterList::Randomize(double amount) {
  if (!IsRandomizable()) return;
  // At 2 the offset reaches at most one whole count either way.
  if (amount > 2.0) amount = 2.0;
  const int count = GetCount();
  const double t = MirrorIntoRange(count * (DrawUnit() - 0.5) * amount + value - 1, count);
  // t is zero-based: 1 makes it an entry number and 0.5 rounds it. With 4 entries, value 3, amount
  // 1 and a draw of 0.8, t = 4 x 0.3 + 2 = 3.2 and entry 4 is chosen. A t of 3.5 or more gives 5,
  // which the test below drops, keeping the old entry. With no entries t is 0, and the resulting 1
  // fails the same test.
  const auto chosen = static_cast<std::int32_t>(t + 1.5);
  if (chosen >= 1 && chosen <= count) {
    Store(chosen);
    NotifyChange();
  }
  Validate();
}

// --- pfParameterRGB ------------------------------------------------------------------------------

bool pfParameterRGB::Store(double newRed, double newGreen, double newBlue) {
  if (!Finite(newRed, newGreen, newBlue)) return false;
  if (newRed == red && newGreen == green && newBlue == blue) return false;
  red = newRed;
  green = newGreen;
  blue = newBlue;
  UpdateUI();
  return true;
}

bool pfParameterRGB::SetValue(double newRed, double newGreen, double newBlue) {
  return Store(newRed, newGreen, newBlue) && IsUndoable();
}

void pfParameterRGB::GetValue(double& outRed, double& outGreen, double& outBlue) const {
  outRed = red;
  outGreen = green;
  outBlue = blue;
}

void pfParameterRGB::SetScriptKeys(ps::Code redKeyValue, ps::Code greenKeyValue, ps::Code blueKeyValue) {
  redKey = redKeyValue;
  greenKey = greenKeyValue;
  blueKey = blueKeyValue;
}

void pfParameterRGB::Validate() {
  const auto unit = [](double c) { return c < 0.0 ? 0.0 : c > 1.0 ? 1.0 : c; };
  Store(unit(red), unit(green), unit(blue));
}

void pfParameterRGB::WriteScript(ps::FilterRecord* record, ps::Token token) {
  PutNumber(record, token, redKey, red);
  PutNumber(record, token, greenKey, green);
  PutNumber(record, token, blueKey, blue);
}

void pfParameterRGB::ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) {
  if (key == 0) return;
  // Starts from the present colour, so the two components the key does not name are stored back as
  // they were. One call handles one component; a whole colour takes three calls.
  double components[3] = {red, green, blue};
  const ps::Code keys[3] = {redKey, greenKey, blueKey};
  for (int i = 0; i < 3; ++i) {
    if (key != keys[i]) continue;
    if (GetNumber(record, token, &components[i])) Store(components[0], components[1], components[2]);
    // Ends at the first match even when the read failed, so of two components sharing a key the
    // earlier one takes the value.
    return;
  }
}

int pfParameterRGB::GetScriptKeyCount() const { return CountKeys({redKey, greenKey, blueKey}); }
void pfParameterRGB::GetScriptKeys(ps::Code* keys) const { WriteKeys({redKey, greenKey, blueKey}, keys); }
std::unique_ptr<pfUndo> pfParameterRGB::CreateUndo() { return std::make_unique<pfUndoParameterRGB>(this); }

void pfParameterRGB::Randomize(double amount) {
  if (!IsRandomizable()) return;
  if (amount > 2.0) amount = 2.0;
  // Each component takes its own draw, so the hue can change. With red 0.7 and amount 1, a draw of
  // 1 gives 1.2, which folds back to 0.8.
  const double newRed = MirrorIntoRange((DrawUnit() - 0.5) * amount + red, 1.0);
  const double newGreen = MirrorIntoRange((DrawUnit() - 0.5) * amount + green, 1.0);
  const double newBlue = MirrorIntoRange((DrawUnit() - 0.5) * amount + blue, 1.0);
  Store(newRed, newGreen, newBlue);
  Validate();
}

// --- pfParameterPosition -------------------------------------------------------------------------

bool pfParameterPosition::Store(double newX, double newY) {
  if (!Finite(newX, newY)) return false;
  if (newX == x && newY == y) return false;
  x = newX;
  y = newY;
  UpdateUI();
  return true;
}

bool pfParameterPosition::SetValue(double newX, double newY) { return Store(newX, newY) && IsUndoable(); }

void pfParameterPosition::SetScriptKeys(ps::Code xKeyValue, ps::Code yKeyValue) {
  xKey = xKeyValue;
  yKey = yKeyValue;
}

void pfParameterPosition::WriteScript(ps::FilterRecord* record, ps::Token token) {
  PutNumber(record, token, xKey, x);
  PutNumber(record, token, yKey, y);
}

void pfParameterPosition::ReadScript(ps::FilterRecord* record, ps::Code key, ps::Token token) {
  if (key == 0) return;
  // Reading one coordinate keeps the other, as with the colour components; no range is applied, so
  // a point outside 0..1 is stored as given.
  double coordinates[2] = {x, y};
  const ps::Code keys[2] = {xKey, yKey};
  for (int i = 0; i < 2; ++i) {
    if (key != keys[i]) continue;
    if (GetNumber(record, token, &coordinates[i])) Store(coordinates[0], coordinates[1]);
    return;
  }
}

int pfParameterPosition::GetScriptKeyCount() const { return CountKeys({xKey, yKey}); }
void pfParameterPosition::GetScriptKeys(ps::Code* keys) const { WriteKeys({xKey, yKey}, keys); }
std::unique_ptr<pfUndo> pfParameterPosition::CreateUndo() {
  return std::make_unique<pfUndoParameterPosition>(this);
}

void pfParameterPosition::Randomize(double amount) {
  if (!IsRandomizable()) return;
  // Mirroring brings the point into 0..1 although SetValue and ReadScript accept any finite
  // coordinate: an x of 1.6 becomes 0.4 even with amount 0.
  const double newX = MirrorIntoRange((DrawUnit() - 0.5) * amount + x, 1.0);
  const double newY = MirrorIntoRange((DrawUnit() - 0.5) * amount + y, 1.0);
  Store(newX, newY);
  Validate();
}
