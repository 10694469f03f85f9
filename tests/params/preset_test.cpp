/*
 * Checks how a parameter collection saves, lists, loads and deletes named presets in a text file,
 * comparing the file byte for byte. A test writes a file by hand or through SaveSettings, calls
 * the collection, then reads the raw bytes back or looks at the parameter values. The file holds
 * an owner line followed by blocks, each opened by a blank line and a name line; Lines and Block
 * build the expected text from the same pieces. The fixture gives each test its own folder and the
 * path of the temporary file that a rewrite goes through.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "params/parameters.h"
#include "params/undo.h"
#include "tests/params/test_parameters.h"

namespace {

namespace fs = std::filesystem;

// Lines end as the platform's text streams end them.
#if defined(_WIN32)
const std::string kBreak = "\r\n";
#else
const std::string kBreak = "\n";
#endif

// Each line gets its break, the last one included, so results can be joined with + and nothing in
// between.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kBreak;
  return text;
}

// Binary mode keeps the line breaks as they are on disk. A file that cannot be opened reads as an
// empty string, so this alone does not tell a missing file from an empty one.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The stream closes on return, so the bytes are in the file before
// the next call opens it.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh folder per test.
class PresetFile : public ::testing::Test {
 protected:
  // The folder is named after the running test, so two tests of this fixture do not share files.
  // Removing it first clears what an interrupted run may have left behind.
  void SetUp() override {
    folder = fs::temp_directory_path() /
             (std::string("dv_presets_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "settings.cfg").string();
    // Has to match the name the rewrite uses, here settings.cfgtmp without a dot. Tests put
    // obstacles at this path and check that nothing stays there.
    temporary = path + "tmp";
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path folder;
  std::string path;
  std::string temporary;
};

// A small collection whose lines are easy to write by hand: a Float, an Int, a List, an RGB and a
// switch that presets leave out.
struct SmallSet {
  pfParameterFloat radius;
  pfParameterInt facets;
  pfParameterList show;
  pfParameterRGB colour;
  pfParameterBool page;
  // Holds the addresses of the members above, so a set must stay where it was constructed for as
  // long as the list is used.
  pfParameters list;

  SmallSet() {
    radius.SetName("Radius");
    facets.SetName("IrisFacets");
    facets.SetMax(100, false);
    show.SetName("Show");
    // Three entries, so a stored Show of 4 or more is out of range.
    for (const char* item : {"Blur", "Iris", "Depth Buffer"}) show.AddItem(item);
    colour.SetName("ColorOutside");
    page.SetName("ShowBasics");
    page.SetPersistent(false);
    // The order of adding is the order of the lines in a saved block, which Block below repeats.
    for (pfParameter* p : std::initializer_list<pfParameter*>{&radius, &facets, &show, &colour, &page})
      list.Add(p);
  }
  void Set(double r, int f) {
    radius.SetValue(r);
    facets.SetValue(f);
  }
};

// Gives the text a SmallSet saves while its list and colour hold their starting values. The radius
// is passed as text so that a test states all six decimals itself. The leading break is the blank
// line that belongs to the block.
std::string Block(const std::string& name, const std::string& radius, int facets) {
  return kBreak + Lines({"name " + name, "Radius " + radius, "IrisFacets " + std::to_string(facets), "Show 1",
                         "ColorOutside 1.000000 1.000000 1.000000"});
}

const std::string kOwner = Lines({"FileOwner Dunoveil"});
// Built from kBreak and kOwner, which must be defined earlier in this file: such objects are
// initialised in order of definition.
const std::string kThree =
    kOwner + Block("A", "1.000000", 3) + Block("B", "2.000000", 4) + Block("C", "3.000000", 5);

TEST_F(PresetFile, SavingTheDefaultsIntoANewFileWritesTheWorkedExample) {
  FilterParameters filter;
  // White space separates the tokens of a line, so the name is stored with an underscore. Of the
  // 24 parameters 22 get a line; ShowAdvanced, the last in the collection, is among those left
  // out.
  ASSERT_TRUE(filter.list.SaveSettings("Soft Bokeh", path, "Dunoveil"));
  EXPECT_EQ(ReadBytes(path), Lines({"FileOwner Dunoveil",
                                    "",
                                    "name Soft_Bokeh",
                                    "Radius 5.000000",
                                    "HighlightPreservative 5.000000",
                                    "HighlightAdditive 0.000000",
                                    "FocalPoint 255.000000",
                                    "DepthInvert 0",
                                    "SelectionIs 1",
                                    "Outside 2",
                                    "ColorOutside 1.000000 1.000000 1.000000",
                                    "GammaCorrection 1",
                                    "DepthCurve 1.000000",
                                    "IrisFacets 5",
                                    "IrisAngle 0.000000",
                                    "IrisRoundFacets 1.000000",
                                    "IrisBorder 0.200000",
                                    "IrisBorderBrightness 0.000000",
                                    "IrisAspect 0.000000",
                                    "IrisSoftness 0.000000",
                                    "Show 1",
                                    "HighlightSelectionLow 200.000000",
                                    "HighlightSelectionHigh 255.000000",
                                    "HighlightSelectionSoften 0.000000",
                                    "HighlightSelectionClimax 0.000000"}));
  EXPECT_FALSE(fs::exists(temporary));
  std::vector<std::string> names;
  EXPECT_TRUE(filter.list.GetSettingNames(path, names, "Dunoveil"));
  EXPECT_EQ(names, std::vector<std::string>{"Soft_Bokeh"});
}

// Both parameters get the same number, so the differing last digit, 0.123457 against 0.123456,
// comes from the conversion alone.
TEST_F(PresetFile, FloatsAreRoundedToSinglePrecisionAndColoursAreNot) {
  SmallSet set;
  set.radius.SetValue(0.1234565);            // as a float 0.12345650047063828: rounds up
  set.colour.SetValue(0.1234565, 0.0, 1.0);  // as a double 0.12345649999999999: rounds down
  ASSERT_TRUE(set.list.SaveSettings("x", path, "Dunoveil"));
  EXPECT_EQ(ReadBytes(path), kOwner + kBreak +
                                 Lines({"name x", "Radius 0.123457", "IrisFacets 0", "Show 1",
                                        "ColorOutside 0.123456 0.000000 1.000000"}));
}

TEST_F(PresetFile, SavingAnExistingNameReplacesItsBlockInPlace) {
  SmallSet set;
  WriteBytes(path, kThree);
  // 7.5 and 9 occur in no block of kThree, so the replaced block can be told from the old ones.
  set.Set(7.5, 9);
  ASSERT_TRUE(set.list.SaveSettings("b", path, "DUNOVEIL"));  // names and owner ignore letter case
  // The block keeps its name as written; the block after it follows its last line directly.
  EXPECT_EQ(ReadBytes(path), kOwner + Block("A", "1.000000", 3) + Block("B", "7.500000", 9) +
                                 Block("C", "3.000000", 5).substr(kBreak.size()));
  // All of kThree before C: the owner line and the original blocks A and B.
  const std::string once = kThree.substr(0, kThree.size() - Block("C", "3.000000", 5).size());

  WriteBytes(path, kThree);
  ASSERT_TRUE(set.list.SaveSettings("C", path, "Dunoveil"));
  EXPECT_EQ(ReadBytes(path), once + Block("C", "7.500000", 9));

  ASSERT_TRUE(set.list.SaveSettings("New One", path, "Dunoveil"));  // not found: appended
  EXPECT_EQ(ReadBytes(path), once + Block("C", "7.500000", 9) + Block("New_One", "7.500000", 9));
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(PresetFile, AnyWhiteSpaceInANameBecomesAnUnderscore) {
  SmallSet set;
  ASSERT_TRUE(set.list.SaveSettings("My Preset\tTwo", path, "Dunoveil"));
  // The existing entry shows that GetSettingNames appends to the vector and does not clear it.
  std::vector<std::string> names = {"kept"};
  EXPECT_TRUE(set.list.GetSettingNames(path, names, "Dunoveil"));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "My_Preset_Two"}));
  // The lookup uses the stored form with underscores and ignores letter case. A null undo stack is
  // accepted and loads without recording.
  EXPECT_TRUE(set.list.LoadSettings("my_preset_two", path, nullptr));
}

// A file up to kLargestPresetFile bytes is read; one byte more and it counts as unreadable: no
// names, nothing loaded, deleted or saved, and the file stays as it was.
TEST_F(PresetFile, AFileAboveTheLargestSizeIsNotRead) {
  SmallSet set;
  for (const std::size_t size : {kLargestPresetFile, kLargestPresetFile + 1}) {
    SCOPED_TRACE(size);
    // The first round loads B and sets the radius to 2; without this reset the second round could
    // not tell 'nothing loaded' from 'B loaded'.
    set.Set(7.5, 9);
    // The three presets, then white space up to the size (a file of blank lines is still a file).
    std::string bytes = kThree;
    bytes.resize(size, '\n');
    WriteBytes(path, bytes);
    const bool read = size <= kLargestPresetFile;
    std::vector<std::string> names;
    set.list.GetSettingNames(path, names, "Dunoveil");
    const std::vector<std::string> expected =
        read ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(set.list.LoadSettings("B", path, nullptr), read);
    EXPECT_EQ(set.radius.GetValue(), read ? 2.0 : 7.5);
    // The calls below must fail and leave the file alone, which holds only for the size that is
    // too large.
    if (read) continue;
    EXPECT_FALSE(set.list.DeleteSettings("B", path));
    EXPECT_FALSE(set.list.SaveSettings("D", path, "Dunoveil"));
    // A plain comparison, since EXPECT_EQ would print both complete files on a mismatch.
    EXPECT_TRUE(ReadBytes(path) == bytes);
    EXPECT_FALSE(fs::exists(temporary));
  }
}

TEST_F(PresetFile, DeletingABlockLeavesTheOthersAsTheyWere) {
  SmallSet set;
  const std::string a = Block("A", "1.000000", 3), b = Block("B", "2.000000", 4),
                    c = Block("C", "3.000000", 5);
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"A", kOwner + b + c},
      {"b", kOwner + a + c},
      {"C", kOwner + a + b},
  };
  for (const auto& [name, expected] : cases) {
    // Each deletion changes the file, so each round starts again from the three blocks.
    WriteBytes(path, kThree);
    EXPECT_TRUE(set.list.DeleteSettings(name, path)) << name;
    // Every remaining block keeps its blank line, unlike after a replacement, so the result is
    // simply the other blocks joined.
    EXPECT_EQ(ReadBytes(path), expected) << name;
  }
  WriteBytes(path, kOwner + a);
  EXPECT_TRUE(set.list.DeleteSettings("A", path));
  EXPECT_EQ(ReadBytes(path), kOwner);  // the owner line and one line break

  WriteBytes(path, kThree);
  EXPECT_FALSE(set.list.DeleteSettings("D", path));
  EXPECT_FALSE(set.list.DeleteSettings("", path));
  EXPECT_EQ(ReadBytes(path), kThree);
  EXPECT_FALSE(set.list.DeleteSettings("A", (folder / "missing.cfg").string()));
}

TEST_F(PresetFile, EveryByteValueSurvivesARewrite) {
  SmallSet set;
  // Byte 255 equals the usual end-of-file value -1 when held in a signed char, so a reader that
  // mixes the two would stop here. A hex escape takes in all hex digits that follow; each one here
  // is ended by a backslash or the closing quote.
  const std::string odd = "Gr\xff\x1a\x80";  // 255, the text-mode end-of-file mark, a high byte
  const std::string text = kOwner + Block("A", "1.000000", 3) + Block(odd, "2.000000", 4);
  WriteBytes(path, text);
  EXPECT_TRUE(set.list.DeleteSettings("A", path));
  EXPECT_EQ(ReadBytes(path), kOwner + Block(odd, "2.000000", 4));
  std::vector<std::string> names;
  EXPECT_TRUE(set.list.GetSettingNames(path, names, "Dunoveil"));
  EXPECT_EQ(names, std::vector<std::string>{odd});
}

TEST_F(PresetFile, TheOwnerDecidesWhetherAFileMayBeUsed) {
  SmallSet set;
  const std::string foreign = Lines({"FileOwner Talvenwork"}) + Block("X", "1.000000", 3);
  WriteBytes(path, foreign);
  // Goes in as the expected owner and comes back as the one found in the file when the two differ.
  std::string owner = "Dunoveil";
  EXPECT_FALSE(set.list.IsSettingFileValid(path, owner));
  EXPECT_EQ(owner, "Talvenwork");
  std::vector<std::string> names;
  EXPECT_FALSE(set.list.GetSettingNames(path, names, "Dunoveil"));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(set.list.SaveSettings("Y", path, "Dunoveil"));
  EXPECT_EQ(ReadBytes(path), foreign);

  const struct {
    const char* what;
    std::string text;
    bool valid;
  } cases[] = {
      {"owner in other letter case", Lines({"FileOwner dunoVEIL"}), true},
      {"no owner keyword", Lines({"name X", "Radius 1.0"}), false},
      {"keyword in other letter case", Lines({"fileowner Dunoveil"}), false},
      {"keyword without an owner", "FileOwner", false},
      {"empty file", "", false},
  };
  // The keyword must match exactly, the owner in any letter case. The caller's string stays as it
  // was both when no owner is found and when the two differ in case only, so dunoVEIL is not
  // copied back.
  for (const auto& [what, text, valid] : cases) {
    WriteBytes(path, text);
    std::string name = "Dunoveil";
    EXPECT_EQ(set.list.IsSettingFileValid(path, name), valid) << what;
    EXPECT_EQ(name, "Dunoveil") << what;
  }
  std::string name = "Dunoveil";
  // A file that does not exist is valid because saving can create it; an existing empty file, as
  // in the table, is not.
  EXPECT_TRUE(set.list.IsSettingFileValid((folder / "new.cfg").string(), name));  // may be created
  EXPECT_FALSE(set.list.IsSettingFileValid("", name));
}

TEST_F(PresetFile, LoadingAPresetIsOneUndoStep) {
  FilterParameters filter;
  // Stores the starting values: IrisFacets 5, Radius 5 and Show 1.
  ASSERT_TRUE(filter.list.SaveSettings("Five", path, "Dunoveil"));
  filter.IrisFacets.SetValue(9);
  filter.Radius.SetValue(20.0);
  filter.Show.SetValue(4);
  ASSERT_TRUE(filter.list.SaveSettings("Changed", path, "Dunoveil"));

  UndoStack undo;
  undo.StartRecording();
  // Direct SetValue calls add nothing to the undo stack even while it records, so the cursor is
  // still 0 below.
  filter.IrisFacets.SetValue(5);
  filter.Radius.SetValue(5.0);
  filter.Show.SetValue(1);
  EXPECT_FALSE(filter.list.LoadSettings("Missing", path, &undo));
  EXPECT_FALSE(filter.list.LoadSettings("Five", (folder / "none.cfg").string(), &undo));
  // Neither a missing name nor a missing file may leave an entry or open a group, or the user
  // would get an undo step that does nothing.
  EXPECT_EQ(undo.GetCursor(), 0);
  EXPECT_EQ(undo.GetGroup(), 0);

  ASSERT_TRUE(filter.list.LoadSettings("changed", path, &undo));  // three values change
  EXPECT_EQ(filter.IrisFacets.GetValue(), 9);
  EXPECT_EQ(filter.Radius.GetValue(), 20.0);
  EXPECT_EQ(filter.Show.GetValue(), 4);
  // One entry for each parameter whose value really changed, all in one group; that is why a
  // single Undo restores all three.
  EXPECT_EQ(undo.GetCursor(), 3);
  EXPECT_EQ(undo.GetGroup(), 1);
  ASSERT_TRUE(undo.Undo());
  EXPECT_EQ(filter.IrisFacets.GetValue(), 5);
  EXPECT_EQ(filter.Radius.GetValue(), 5.0);
  EXPECT_EQ(filter.Show.GetValue(), 1);
  EXPECT_FALSE(undo.CanUndo());

  filter.IrisFacets.SetValue(7);  // only IrisFacets differs from "Five"
  ASSERT_TRUE(filter.list.LoadSettings("Five", path, &undo));
  // Undo took the cursor from 3 back to 0, and this load adds one entry. The group number is not
  // taken back, so the second load gets group 2.
  EXPECT_EQ(undo.GetCursor(), 1);
  EXPECT_EQ(undo.GetGroup(), 2);
  ASSERT_TRUE(undo.Undo());
  EXPECT_EQ(filter.IrisFacets.GetValue(), 7);
}

TEST_F(PresetFile, LoadingTakesOnlySoundValuesOfItsOwnBlock) {
  SmallSet set;
  // Starting values that no line of the file offers, so a value that was kept can be told from one
  // that was read.
  set.Set(4.0, 6);
  set.facets.SetMin(3, true);
  WriteBytes(path, kOwner + kBreak +
                       Lines({"name Odd", "Unknown 1 2 3", "Radius nan", "IrisFacets 1.9", "Show 9",
                              "ColorOutside 0.5 inf 0.5", "ShowBasics 1.5"}) +
                       kBreak + Lines({"name Short", "Radius 2.5", "ColorOutside 0.5"}) + kBreak +
                       Lines({"name After", "Radius 9.0", "Show 3", "ColorOutside 0.0 0.0 0.0"}));
  // Loading succeeds once the block is found: an unknown name or a refused value costs that line
  // and not the rest.
  ASSERT_TRUE(set.list.LoadSettings("Odd", path, nullptr));
  EXPECT_EQ(set.radius.GetValue(), 4.0);
  EXPECT_EQ(set.facets.GetValue(), 3);  // 1.9 reads as 1, which validation raises to the minimum
  // 9 is above the list's three entries, so the old choice stays.
  EXPECT_EQ(set.show.GetValue(), 1);
  double red, green, blue;
  set.colour.GetValue(red, green, blue);
  // One infinite component refuses the complete colour, which keeps its 1, 1, 1.
  EXPECT_EQ(red + green + blue, 3.0);
  EXPECT_TRUE(set.page.GetValue());  // not persistent, but a line naming it is still read

  // A block cut short loads what it has and nothing of the next block.
  ASSERT_TRUE(set.list.LoadSettings("Short", path, nullptr));
  // 2.5 and not the 9.0 of the next block. The colour line is two numbers short, and the search
  // for them ends at the block's end without reaching into the next one.
  EXPECT_EQ(set.radius.GetValue(), 2.5);
  EXPECT_EQ(set.show.GetValue(), 1);
  set.colour.GetValue(red, green, blue);
  EXPECT_EQ(red + green + blue, 3.0);
}

TEST_F(PresetFile, AnOverLongTokenIsCutAndOverrunsNothing) {
  SmallSet set;
  const std::string longName(1000, 'n');
  WriteBytes(path, kOwner + Block(longName, "1.000000", 3) + Block("B", "2.000000", 4));
  std::vector<std::string> names;
  EXPECT_TRUE(set.list.GetSettingNames(path, names, "Dunoveil"));
  // The name is cut to 255 characters and the other 745 are skipped. Were they read as further
  // tokens, more than these two names could appear.
  EXPECT_EQ(names, (std::vector<std::string>{std::string(255, 'n'), "B"}));
  EXPECT_TRUE(set.list.LoadSettings("B", path, nullptr));
  EXPECT_EQ(set.radius.GetValue(), 2.0);
  EXPECT_TRUE(set.list.DeleteSettings("B", path));
  // The cut affects only what is read as a token. The rewrite copies the block's bytes, so the
  // name keeps all 1000 characters in the file.
  EXPECT_EQ(ReadBytes(path), kOwner + Block(longName, "1.000000", 3));
}

// The new content goes to the temporary file and replaces the file in one step; when that cannot
// be done the file stays as it was and the result is false.
TEST_F(PresetFile, AFailedRewriteLeavesTheOldFileIntact) {
  SmallSet set;
  WriteBytes(path, kThree);
  // A directory of that name makes opening the temporary file for writing fail, which stops a
  // rewrite before it touches the real file.
  fs::create_directory(temporary);  // the temporary file cannot be created
  set.Set(7.0, 7);
  EXPECT_FALSE(set.list.SaveSettings("B", path, "Dunoveil"));    // replace
  EXPECT_FALSE(set.list.SaveSettings("New", path, "Dunoveil"));  // append
  EXPECT_FALSE(set.list.DeleteSettings("A", path));
  EXPECT_EQ(ReadBytes(path), kThree);
  EXPECT_TRUE(fs::is_directory(temporary));
  // Clears the path for the link created further down.
  fs::remove(temporary);

  // The parent folder is missing, and saving does not create it.
  EXPECT_FALSE(set.list.SaveSettings("X", (folder / "no" / "such.cfg").string(), "Dunoveil"));
  EXPECT_FALSE(fs::exists(folder / "no"));

#if !defined(_WIN32)
  // Every write is checked: a device that is full fails at the flush.
  fs::create_symlink("/dev/full", temporary);
  // Opening the temporary path follows the link, so the open succeeds and the data goes to a
  // device that refuses it. That tests a later stage than the directory above.
  EXPECT_FALSE(set.list.SaveSettings("B", path, "Dunoveil"));
  // symlink_status looks at the link itself and not at the device behind it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));  // removed after the failure
  // The failed save removed the link, so the deletion needs a new one.
  fs::create_symlink("/dev/full", temporary);
  EXPECT_FALSE(set.list.DeleteSettings("C", path));
  EXPECT_EQ(ReadBytes(path), kThree);
#endif
}

// Numbers are written and read with a decimal point also when the process uses a comma.
TEST_F(PresetFile, NumbersIgnoreTheProcessLocale) {
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE", "German"}) {
    // The names differ between platforms. The first one accepted takes effect for the whole
    // process at once; a refused one changes nothing.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      comma = name;
      break;
    }
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  // Proves that the locale really prints a comma; otherwise the rest would pass without testing
  // anything.
  const bool usesComma = std::string(probe) == "2,5";

  SmallSet set;
  set.Set(2.5, 3);
  const bool saved = set.list.SaveSettings("L", path, "Dunoveil");
  // Overwrites the saved values so that 2.5 can come back only from the file.
  set.Set(0.0, 0);
  const bool loaded = set.list.LoadSettings("L", path, nullptr);
  // Must come before the first ASSERT: a failing ASSERT leaves the function at once, and later
  // tests would then run with the decimal comma. For that reason the results are kept in variables
  // until here.
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(usesComma) << comma;
  ASSERT_TRUE(saved);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ReadBytes(path), kOwner + Block("L", "2.500000", 3));
  EXPECT_EQ(set.radius.GetValue(), 2.5);
}

}  // namespace
