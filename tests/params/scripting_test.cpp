/*
 * Runs the exchange of parameter values with a scripting host against FakeDescriptorHost, which
 * supplies the procedure tables and records what is done with them. For reading, Offer places a
 * descriptor in the host, ReadScriptParams takes the values whose keys it finds and returns
 * whether the interface is to be shown. For writing, WriteScriptParams puts the values and swaps
 * the host's descriptor for a new one, which Stored gives back. Tables, play info and descriptor
 * must be set before the call. The host's counts of closes and disposals then show whether each
 * handle was released once and by the right side.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "params/host_utils.h"
#include "params/parameters.h"
#include "tests/params/fake_descriptor_host.h"
#include "tests/params/test_parameters.h"

namespace {

using ps::MakeCode;

// The 24 keys in the collection order of the filter's parameters.
const std::vector<ps::Code> kFilterKeys = {
    MakeCode("RADI"), MakeCode("HIPR"), MakeCode("HIAD"), MakeCode("FOPO"), MakeCode("DEIN"),
    MakeCode("SEIS"), MakeCode("OUIM"), MakeCode("OUCR"), MakeCode("OUCG"), MakeCode("OUCB"),
    MakeCode("GACO"), MakeCode("DECU"), MakeCode("IRFA"), MakeCode("IFAN"), MakeCode("IRRF"),
    MakeCode("IRBO"), MakeCode("IRBB"), MakeCode("IRAS"), MakeCode("IRSO"), MakeCode("SHOW"),
    MakeCode("SELL"), MakeCode("SELH"), MakeCode("SELS"), MakeCode("SELC")};

// Keeps order and duplicates, so comparing the result with kFilterKeys checks both.
std::vector<ps::Code> KeysOf(const std::vector<DescriptorItem>& items) {
  std::vector<ps::Code> keys;
  for (const DescriptorItem& item : items) keys.push_back(item.key);
  return keys;
}

TEST(HostUtilities, DescriptorProcsMustBeCompleteAndCurrent) {
  const struct {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing. Each one damages a
    // single detail of a complete host.
    void (*spoil)(FakeDescriptorHost&);
    bool available;
  } cases[] = {
      {"complete", [](FakeDescriptorHost&) {}, true},
      {"descriptor parameters version 1", [](FakeDescriptorHost& h) { h.params.version = 1; }, false},
      {"no read table", [](FakeDescriptorHost& h) { h.params.readProcs = nullptr; }, false},
      {"no write table", [](FakeDescriptorHost& h) { h.params.writeProcs = nullptr; }, false},
      {"read version 1", [](FakeDescriptorHost& h) { h.readProcs.version = 1; }, false},
      {"read count 17", [](FakeDescriptorHost& h) { h.readProcs.count = 17; }, false},
      {"write version 1", [](FakeDescriptorHost& h) { h.writeProcs.version = 1; }, false},
      {"write count 15", [](FakeDescriptorHost& h) { h.writeProcs.count = 15; }, false},
      {"last read procedure missing", [](FakeDescriptorHost& h) { h.readProcs.GetPinnedUnitFloat = nullptr; },
       false},
      {"a write procedure missing", [](FakeDescriptorHost& h) { h.writeProcs.PutText = nullptr; }, true},
  };
  // A null read procedure makes the set unavailable, but a null write procedure such as PutText
  // does not. A true result therefore says nothing about each single write procedure.
  for (const auto& [what, spoil, available] : cases) {
    // A new host for each row, since spoil changes it for good.
    FakeDescriptorHost host;
    spoil(host);
    EXPECT_EQ(DescriptorProcsAvailable(&host.params), available) << what;
  }
  EXPECT_FALSE(DescriptorProcsAvailable(nullptr));

  FakeDescriptorHost host;
  EXPECT_TRUE(HandleProcsAvailable(&host.handleProcs));
  host.handleProcs.SetSize = nullptr;
  EXPECT_FALSE(HandleProcsAvailable(&host.handleProcs));
  FakeDescriptorHost older;
  older.handleProcs.version = 2;
  EXPECT_FALSE(HandleProcsAvailable(&older.handleProcs));
  // Puts the version right again so that the count of 7 is the only reason left for refusal.
  older.handleProcs.version = 1;
  older.handleProcs.count = 7;
  EXPECT_FALSE(HandleProcsAvailable(&older.handleProcs));
  EXPECT_FALSE(HandleProcsAvailable(nullptr));
  EXPECT_TRUE(DescriptorAsksForDialog(&host.params));
  EXPECT_TRUE(ProcedureAvailable(host.readProcs.GetKey));
}

TEST(Scripting, AHostWithoutDescriptorsShowsTheInterfaceAndKeepsTheValues) {
  FilterParameters filter;
  FakeDescriptorHost host;
  host.record.descriptorParameters = nullptr;
  EXPECT_TRUE(filter.list.ReadScriptParams(&host.record));
  // Writing (which returns 0 by design) leaves the host untouched.
  filter.list.WriteScriptParams(&host.record);
  EXPECT_TRUE(host.putKeys.empty());
  EXPECT_EQ(host.hostDisposals, 0);

  // Descriptor parameters present but both tables null, and play info 0: still shown.
  FakeDescriptorHost tableless;
  tableless.params.readProcs = nullptr;
  tableless.params.writeProcs = nullptr;
  // On its own this play info would hide the interface. Without tables it is not consulted,
  // because no values can have come from a script.
  tableless.params.playInfo = ps::kPlayDontDisplay;
  EXPECT_TRUE(filter.list.ReadScriptParams(&tableless.record));
  filter.list.WriteScriptParams(&tableless.record);
  EXPECT_TRUE(tableless.putKeys.empty());
  // Writing stops before a descriptor is made, so the host's field stays null.
  EXPECT_EQ(tableless.params.descriptor, nullptr);
  EXPECT_EQ(filter.Radius.GetValue(), 5.0);
}

TEST(Scripting, ReadingTakesOnlyTheKeysTheDescriptorHolds) {
  FilterParameters filter;
  int radiusCalls = 0;
  filter.Radius.SetChangeCallback(CountCall, &radiusCalls);
  FakeDescriptorHost host;
  // XXXX is no parameter's key and must be passed over without disturbing the keys around it.
  host.Offer({FloatItem(MakeCode("RADI"), 75.0), IntegerItem(MakeCode("XXXX"), 3),
              IntegerItem(MakeCode("IRFA"), 40)});
  // Remembered here because reading sets the host's field to null, and the check below needs the
  // handle itself.
  const ps::Handle offered = host.params.descriptor;

  EXPECT_TRUE(filter.list.ReadScriptParams(&host.record));
  EXPECT_EQ(filter.Radius.GetValue(), 75.0);  // taken without clamping
  // Unlike the integer and the list, the float is given a callback here: a value taken from a
  // script runs it once.
  EXPECT_EQ(radiusCalls, 1);
  EXPECT_EQ(filter.IrisFacets.GetValue(), 40);
  EXPECT_EQ(filter.HighlightPreservative.GetValue(), 5.0);
  EXPECT_EQ(filter.Show.GetValue(), 1);
  EXPECT_TRUE(filter.GammaCorrection.GetValue());

  // The key array: the 24 keys in collection order closed by 0, written into by the host.
  EXPECT_EQ(host.keysOffered, kFilterKeys);
  std::vector<ps::Code> expectedAtClose = kFilterKeys;
  // The host overwrites the slot of each key it has delivered: RADI is entry 0 and IRFA entry 12.
  // The array passed to it must therefore be writable, and one read leaves it changed.
  expectedAtClose[0] = ps::kTypeNull;
  expectedAtClose[12] = ps::kTypeNull;
  EXPECT_EQ(host.keysAtClose, expectedAtClose);

  // The descriptor was read once, closed, and given back through the host's dispose procedure.
  EXPECT_EQ(host.readerCloses, 1);
  EXPECT_EQ(host.hostDisposals, 1);
  // The count shows that a disposal took place, this that it was the offered handle.
  EXPECT_FALSE(host.Holds(offered));
  EXPECT_EQ(host.params.descriptor, nullptr);
}

TEST(Scripting, EachKindReadsWithItsOwnRules) {
  FilterParameters filter;
  int radiusCalls = 0;
  filter.Radius.SetChangeCallback(CountCall, &radiusCalls);
  FakeDescriptorHost host;
  // SHOW appears twice: the 0 is skipped and the later 5 is still taken. A refused item leaves its
  // parameter as it was and does not end the reading, or the items after it would be lost.
  host.Offer({
      FloatItem(MakeCode("RADI"), std::numeric_limits<double>::quiet_NaN()),
      FloatItem(MakeCode("IRBO"), std::numeric_limits<double>::infinity()),
      IntegerItem(MakeCode("HIPR"), 9),   // the wrong type: the float getter fails
      IntegerItem(MakeCode("SHOW"), 0),   // ignored
      IntegerItem(MakeCode("SEIS"), -2),  // ignored
      IntegerItem(MakeCode("OUIM"), 9),   // above the count: refused
      IntegerItem(MakeCode("SHOW"), 5),   // taken
      BooleanItem(MakeCode("DEIN"), true), FloatItem(MakeCode("OUCG"), 0.25),  // only green changes
      FloatItem(MakeCode("SELC"), -2.0),                                       // unclamped until validation
  });
  EXPECT_TRUE(filter.list.ReadScriptParams(&host.record));
  EXPECT_EQ(filter.Radius.GetValue(), 5.0);
  // The refused NaN must not run the callback either.
  EXPECT_EQ(radiusCalls, 0);
  EXPECT_EQ(filter.IrisBorder.GetValue(), 0.2);
  EXPECT_EQ(filter.HighlightPreservative.GetValue(), 5.0);
  EXPECT_EQ(filter.SelectionIs.GetValue(), 1);
  EXPECT_EQ(filter.Outside.GetValue(), 2);
  EXPECT_EQ(filter.Show.GetValue(), 5);
  EXPECT_TRUE(filter.DepthInvert.GetValue());
  double red, green, blue;
  filter.ColorOutside.GetValue(red, green, blue);
  EXPECT_EQ(red, 1.0);
  // Each colour component has its own key, so a descriptor may carry one of the three; the other
  // two keep their 1.0.
  EXPECT_EQ(green, 0.25);
  EXPECT_EQ(blue, 1.0);
  // Reading does not clamp, so the caller has to validate before relying on the limits.
  EXPECT_EQ(filter.HighlightSelectionClimax.GetValue(), -2.0);
}

TEST(Scripting, PlayInfoDecidesWhetherTheInterfaceIsShown) {
  const struct {
    ps::PlayInfo playInfo;
    bool withDescriptor, shown;
  } cases[] = {
      {ps::kPlayDontDisplay, true, false},  {ps::kPlaySilent, true, false},
      {ps::kPlayDisplay, true, true},       {ps::kPlayDisplay, false, true},
      {ps::kPlayDontDisplay, false, false},
  };
  // The play info decides in the same way with or without a descriptor: only kPlayDisplay shows
  // the interface. The descriptor decides merely whether Radius becomes 8 or stays at 5.
  for (const auto& [playInfo, withDescriptor, shown] : cases) {
    FilterParameters filter;
    FakeDescriptorHost host;
    host.params.playInfo = playInfo;
    if (withDescriptor) host.Offer({FloatItem(MakeCode("RADI"), 8.0)});
    EXPECT_EQ(filter.list.ReadScriptParams(&host.record), shown) << playInfo << " " << withDescriptor;
    EXPECT_EQ(filter.Radius.GetValue(), withDescriptor ? 8.0 : 5.0);
    // Without a descriptor no reader is opened, so there is none to close.
    EXPECT_EQ(host.readerCloses, withDescriptor ? 1 : 0);
  }
}

TEST(Scripting, WritingPutsTheTwentyFourValuesAndReplacesTheDescriptor) {
  FilterParameters filter;
  filter.Radius.SetValue(12.5);
  filter.ColorOutside.SetValue(0.1, 0.2, 0.3);
  filter.IrisFacets.SetValue(7);
  filter.Show.SetValue(3);
  filter.DepthInvert.SetValue(true);
  FakeDescriptorHost host;
  // Gives the host an earlier descriptor, so that writing has one to replace and dispose of.
  host.Offer({FloatItem(MakeCode("RADI"), 1.0)});

  filter.list.WriteScriptParams(&host.record);
  EXPECT_EQ(host.hostDisposals, 1);  // the previous descriptor, through the host
  EXPECT_EQ(host.params.recordInfo, ps::kRecordDialogOptional);
  const std::vector<DescriptorItem> stored = host.Stored();
  EXPECT_EQ(KeysOf(stored), kFilterKeys);  // 24 values in order, none under key 0

  // Read back into parameters set elsewhere, the values return.
  FilterParameters replay;
  // Values that differ from the written ones, so a match below can come only from the descriptor.
  // IrisFacets and Show differ already, starting at 5 and 1.
  replay.Radius.SetValue(1.0);
  replay.ColorOutside.SetValue(1.0, 1.0, 1.0);
  replay.DepthInvert.SetValue(false);
  FakeDescriptorHost second;
  second.Offer(stored);
  second.params.playInfo = ps::kPlayDontDisplay;
  EXPECT_FALSE(replay.list.ReadScriptParams(&second.record));
  EXPECT_EQ(replay.Radius.GetValue(), 12.5);
  double red, green, blue;
  replay.ColorOutside.GetValue(red, green, blue);
  // Compared exactly: the number comes back unchanged, without the rounding to six decimals of the
  // preset file.
  EXPECT_EQ(green, 0.2);
  EXPECT_EQ(replay.IrisFacets.GetValue(), 7);
  EXPECT_EQ(replay.Show.GetValue(), 3);
  EXPECT_TRUE(replay.DepthInvert.GetValue());
}

TEST(Scripting, AWriterThatDoesNotOpenWritesNothing) {
  FilterParameters filter;
  FakeDescriptorHost host;
  host.writerOpens = false;
  host.Offer({FloatItem(MakeCode("RADI"), 1.0)});
  const ps::Handle previous = host.params.descriptor;
  filter.list.WriteScriptParams(&host.record);
  // The old descriptor may be given up only once a new one exists; after a failed open the host
  // keeps what it had.
  EXPECT_EQ(host.params.descriptor, previous);
  EXPECT_EQ(host.hostDisposals, 0);
  EXPECT_TRUE(host.putKeys.empty());
}

// Handle procedures of a newer version are not trusted: the handles are released as the
// fallback form (a leak or a double release shows under the sanitizers).
TEST(Scripting, OldOrMissingHandleProcsFallBackToTheHandlesOwnMemory) {
  FilterParameters filter;
  FakeDescriptorHost host;
  // Only the handle procedures are refused here. The descriptor procedures stay usable, so reading
  // still works and only the release of the handle takes another way.
  host.handleProcs.version = 2;
  host.Offer({FloatItem(MakeCode("RADI"), 9.0)});
  EXPECT_TRUE(filter.list.ReadScriptParams(&host.record));
  EXPECT_EQ(filter.Radius.GetValue(), 9.0);
  EXPECT_EQ(host.params.descriptor, nullptr);

  host.Offer({FloatItem(MakeCode("RADI"), 1.0)});
  // The second case, no table at all, has to end up on the same path.
  host.record.handleProcs = nullptr;
  filter.list.WriteScriptParams(&host.record);
  // Covers both halves of the test: neither the read nor the write went through the host's dispose
  // procedure.
  EXPECT_EQ(host.hostDisposals, 0);
  EXPECT_EQ(KeysOf(host.Stored()), kFilterKeys);
}

TEST(HostUtilities, ClosingTheFirstWriteDisposesOfNothing) {
  FakeDescriptorHost host;
  // Calls the closing helper directly, on a host that was never offered a descriptor.
  ps::Token token = host.writeProcs.Open();
  host.writeProcs.PutInteger(token, MakeCode("IRFA"), 4);
  CloseWriteDescriptor(&host.handleProcs, &host.params, &token);
  // The token is passed by address and set to null, so the caller cannot go on writing through a
  // closed writer.
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(host.hostDisposals, 0);
  ASSERT_EQ(host.Stored().size(), 1u);
  EXPECT_EQ(host.Stored()[0].integer, 4);
  EXPECT_EQ(host.params.recordInfo, ps::kRecordDialogOptional);

  // Both ways of releasing accept null and do nothing, so a caller need not check first.
  DisposeWindowsHandle(nullptr);
  HostDisposeHandle(&host.handleProcs, nullptr);
  EXPECT_EQ(host.hostDisposals, 0);
}

}  // namespace
