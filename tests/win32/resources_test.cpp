// The property list and terminology parsers, on hand-made byte streams and on the probe's own
// resources as windres compiled them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/win32/test_support.h"
#include "tools/host/plugin_module.h"

namespace {

using dvhost::Pipl;

// Copies by the string's length, so zero bytes inside the text survive.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Low byte first: each cast keeps the lowest 8 bits after the shift, so 0x00010004 becomes 04 00
// 01 00.
std::string word32(std::uint32_t value) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>(value >> (8 * i));
  return text;
}

// A list of a pstring name (6 bytes of data, zero-padded to 8, stored as `stored_length`) and a
// kind after it.
std::vector<std::uint8_t> two_properties(std::uint32_t stored_length) {
  using namespace std::string_literals;
  // The s suffix keeps embedded zeros, at which a plain literal would end. The layout is a 10-byte
  // header (version, a zero word, the count 2), the name's property header at 10 to 25 and its
  // data at 26 to 33, then the kind property from 34 to 53. Codes are spelled backwards because
  // they are stored low byte first.
  return bytes("\1\0"s + word32(0) + word32(2) + "MIB8eman" + word32(0) + word32(stored_length) +
               "\5Probe\0\0"s + "MIB8dnik" + word32(0) + word32(4) + "MFB8");
}

TEST(PiplParser, ReadsPropertiesWhetherTheStoredLengthIsPaddedOrNot) {
  // With a stored length of 6 the parser has to round up to 8 itself: the next property starts at
  // 26 + 8 = 34, and stepping only 6 would land at 32, on the name's padding.
  for (const std::uint32_t stored : {8u, 6u}) {
    const auto list = two_properties(stored);
    Pipl pipl;
    std::string error;
    ASSERT_TRUE(dvhost::parse_pipl(list.data(), list.size(), pipl, error)) << error;
    ASSERT_EQ(pipl.properties.size(), 2u);
    EXPECT_EQ(pipl.pstring(ps::MakeCode("name")), "Probe") << "stored length " << stored;
    // The bytes "MFB8" read as a low-byte-first word give the code 8BFM.
    EXPECT_EQ(pipl.word(ps::MakeCode("kind")), ps::MakeCode("8BFM")) << "stored length " << stored;
  }
}

TEST(PiplParser, RefusesListsThatRunPastTheirEnd) {
  const auto whole = two_properties(8);
  // Offsets into the 54 bytes of two_properties(8): 4 falls in the 10-byte header, 20 in the first
  // property header (10 to 25) and 27 one byte into the name's data.
  const struct {
    std::size_t keep;
    const char* what;
  } cases[] = {
      {4, "inside the header"}, {20, "inside a property header"}, {27, "inside the data"}, {46, "last data"}};
  for (const auto& [keep, what] : cases) {
    Pipl pipl;
    std::string error;
    // Only the size passed shrinks; the buffer still holds the full list, so a parser that ignored
    // the size would succeed here and fail the test.
    EXPECT_FALSE(dvhost::parse_pipl(whole.data(), keep, pipl, error)) << what;
    EXPECT_FALSE(error.empty()) << what;
  }
  // Byte 0 is the low byte of the 16-bit version. The rest is the list accepted at full length
  // above, so only the version can cause the refusal.
  auto wrong_version = whole;
  wrong_version[0] = 2;
  Pipl pipl;
  std::string error;
  EXPECT_FALSE(dvhost::parse_pipl(wrong_version.data(), wrong_version.size(), pipl, error));
}

TEST(AeteParser, RefusesTruncatedTerminologyAndDeclaredClasses) {
  using namespace std::string_literals;
  // Header, suite "S" with no events, the three closing counts.
  std::vector<std::uint8_t> aete =
      bytes("\1\0\1\0\0\0\0\0\1\0"s + "\1S\0TSUS\1\0\1\0\0\0"s + "\0\0\0\0\0\0"s);
  dvhost::Aete parsed;
  std::string error;
  ASSERT_TRUE(dvhost::parse_aete(aete.data(), aete.size(), parsed, error)) << error;
  EXPECT_EQ(parsed.suites.size(), 1u);
  // One byte less cuts the last closing count in half.
  EXPECT_FALSE(dvhost::parse_aete(aete.data(), aete.size() - 1, parsed, error));
  // The three closing counts take 2 bytes each, so size - 6 is the low byte of the first.
  aete[aete.size() - 6] = 1;  // one class
  EXPECT_FALSE(dvhost::parse_aete(aete.data(), aete.size(), parsed, error));
}

TEST(PluginModule, FindsTheFilterAmongThePropertyListsAndReadsItsTerminology) {
  dvhost::PluginModule module;
  std::string error;
  ASSERT_TRUE(module.load(dvtest::probe_path(), error)) << error;
  EXPECT_EQ(module.pipl_count(), 2u);  // the first describes no filter
  const Pipl& pipl = module.pipl();
  EXPECT_EQ(pipl.pstring(ps::MakeCode("name")), "Probe");
  EXPECT_EQ(pipl.pstring(ps::MakeCode("catg")), "Tests");
  EXPECT_EQ(pipl.cstring(ps::MakeCode("wx86")), "ENTRYPOINT");
  EXPECT_EQ(pipl.word(ps::MakeCode("vers")), 0x00010004u);
  // 0x50 is 0x40 (gray) plus 0x10 (RGB), as modes count from the high bit of the first byte.
  EXPECT_EQ(pipl.word(ps::MakeCode("mode")), 0x00000050u);  // bytes 50 00 00 00: gray and RGB
  EXPECT_NE(module.entry(), nullptr);

  const auto hstm = dvhost::parse_hstm(*pipl.find(ps::MakeCode("hstm")));
  ASSERT_TRUE(hstm);
  EXPECT_EQ(hstm->event_class, ps::MakeCode("TC09"));
  EXPECT_EQ(hstm->event_id, ps::kTypeNull);
  EXPECT_EQ(hstm->aete_id, 16000);
  EXPECT_EQ(hstm->scope, "Probe");

  ASSERT_NE(module.aete(), nullptr) << module.aete_error();
  const dvhost::Aete& aete = *module.aete();
  // The size checks here are fatal because the lines after them index into the lists.
  ASSERT_EQ(aete.suites.size(), 1u);
  ASSERT_EQ(aete.suites[0].events.size(), 1u);
  const dvhost::AeteEvent& event = aete.suites[0].events[0];
  EXPECT_EQ(event.direct_type, ps::MakeCode("#ImR"));
  EXPECT_EQ(event.direct_flags, 0xb000);
  ASSERT_EQ(event.parameters.size(), 3u);
  EXPECT_EQ(event.parameters[1].name, "facet");
  EXPECT_EQ(aete.type_of(ps::MakeCode("RADI")), ps::kTypeInteger);
  EXPECT_EQ(aete.type_of(ps::MakeCode("DEIN")), ps::kTypeBoolean);
  EXPECT_EQ(aete.type_of(ps::MakeCode("SHOW")), 0u);
}

TEST(PluginModule, ReportsAModuleThatIsNoFilterInOneLine) {
  dvhost::PluginModule module;
  std::string error;
  EXPECT_FALSE(module.load(L"Z:\\nonexistent\\filter.8bf", error));
  EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // This library exists and loads but has no property list, so the refusal comes from a later step
  // than the one above.
  EXPECT_FALSE(module.load(std::wstring(system) + L"\\kernel32.dll", error));
  EXPECT_NE(error.find("PiPL"), std::string::npos) << error;
  // A refusal after the library was found must still leave the object unloaded.
  EXPECT_FALSE(module.loaded());
}

}  // namespace
