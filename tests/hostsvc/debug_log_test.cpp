/*
 * Checks the debug log through real files in a temporary home folder, and the text helpers that
 * build its lines against literals and a default std::ostringstream. The log finds its file
 * through HOME and HOMEPATH, which belong to the whole process, so the fixture saves them, points
 * them at its own folder and puts them back afterwards. The file's existence is the switch for
 * logging: a test creates it first, writes through a DebugLog and then compares the whole file.
 * The formatting tests need neither the fixture nor a file.
 */
#include "hostsvc/debug_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// No value means the variable is removed, which lets a result of get_env be passed back unchanged
// to restore the earlier state.
void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _putenv_s(name, value ? value->c_str() : "");  // an empty value removes the variable
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

// Copies the text, because a later change of the environment may invalidate the pointer that
// getenv returns. An unset variable gives nullopt rather than an empty string.
std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Each test gets an empty home folder of its own as HOME, and no HOMEPATH.
class DebugLogTest : public ::testing::Test {
 protected:
  // The old values must be read before the variables are overwritten, or TearDown would restore
  // the test's own settings.
  void SetUp() override {
    savedHome = get_env("HOME");
    savedHomePath = get_env("HOMEPATH");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home = fs::temp_directory_path() / (std::string("dv_log_") + info->name() + "_" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // The name contains the fixture's address, which can recur in another run, so leftovers of an
    // interrupted run are cleared first.
    fs::remove_all(home);
    fs::create_directories(home);
    set_env("HOME", home.string());
    set_env("HOMEPATH", std::nullopt);
  }
  // Also runs after a failed ASSERT. The error code overload keeps a folder that can't be deleted
  // from throwing here.
  void TearDown() override {
    set_env("HOME", savedHome);
    set_env("HOMEPATH", savedHomePath);
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  fs::path log_file() const { return home / "talvenmark" / "dunoveil_ps.log"; }
  // The temporary stream closes at the end of its statement, so the content is in the file before
  // a log opens it. Existing content is replaced.
  void create_log_file(const std::string& content) const {
    fs::create_directories(log_file().parent_path());
    std::ofstream(log_file()) << content;
  }
  // Tests call this while their DebugLog is still alive, so they also require that a written line
  // has reached the file when the call returns. A missing file reads as empty text.
  std::string read_log_file() const {
    std::ifstream in(log_file());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path home;
  std::optional<std::string> savedHome, savedHomePath;
};

TEST_F(DebugLogTest, ThePathIsHomeElseHomePathJoinedAsItStands) {
  const struct {
    std::optional<std::string> home, homePath;
    std::string expected;
  } cases[] = {
      {"/h", std::nullopt, "/h/talvenmark/dunoveil_ps.log"},
      {"/h", "\\Users\\x", "/h/talvenmark/dunoveil_ps.log"},
      {std::nullopt, "\\Users\\x", "\\Users\\x/talvenmark/dunoveil_ps.log"},
      {"/h/", std::nullopt, "/h//talvenmark/dunoveil_ps.log"},
      {std::nullopt, std::nullopt, ""},
  };
  // The path is asked for again after each change, so a result remembered from the first case
  // would fail the later ones. HOME wins when both are set, separators are neither merged nor
  // converted, and with neither set the path is empty.
  for (const auto& c : cases) {
    set_env("HOME", c.home);
    set_env("HOMEPATH", c.homePath);
    EXPECT_EQ(DebugLog::GetLogPath(), c.expected)
        << c.home.value_or("(unset)") << ", " << c.homePath.value_or("(unset)");
  }
}

TEST_F(DebugLogTest, NothingIsWrittenWithoutTheFileAndCreatingItSwitchesLoggingOn) {
  DebugLog log;
  log.Write("before\n", kLogTrace);
  EXPECT_FALSE(log.IsOpen());
  // The log never creates its file, nor the folder.
  EXPECT_FALSE(fs::exists(log_file().parent_path()));

  // The same DebugLog object must notice the new file at its next write. It appends after the
  // existing line, and the earlier "before" stays lost instead of being written late.
  create_log_file("earlier run\n");
  log.Write("after\n", kLogTrace);
  EXPECT_TRUE(log.IsOpen());
  log.Error("third\n");
  EXPECT_EQ(read_log_file(), "earlier run\nafter\n-**###  ERROR  ###**-: third\n");
}

TEST_F(DebugLogTest, WithoutAnyHomeVariableTheLogLooksForThePathAgainAtTheNextWrite) {
  set_env("HOME", std::nullopt);
  DebugLog log;
  log.Write("lost\n", kLogTrace);
  EXPECT_FALSE(log.IsOpen());

  // Builds the path from the fixture's home member, so it works while HOME is unset.
  create_log_file("");
  set_env("HOME", home.string());
  log.Write("kept\n", kLogTrace);
  EXPECT_EQ(read_log_file(), "kept\n");
}

TEST_F(DebugLogTest, LinesAreIndentedByFourSpacesPerDepthWithTheirPrefixes) {
  create_log_file("");
  DebugLog log;
  // Enter writes its line at the current depth and then raises it, so these three lines get 0, 4
  // and 8 spaces.
  log.Enter("pfFilter::DoStartSelector( pFilterRecord(0x00000000) )\n");
  log.Enter("inner\n");
  log.Enter("innermost\n");
  EXPECT_EQ(log.GetDepth(), 3);
  log.Write("depth three\n", kLogTrace);
  log.Warning("ColorServices not available\n");
  // Leave lowers the depth and writes nothing. The warning above stands at depth 3 with 12 spaces,
  // the error below at depth 2 with 8. The indent comes before the prefix.
  log.Leave();
  log.Error("AdvanceStateAvailable() or ProgressProcedure not available\n");
  log.Leave();
  log.Leave();
  log.Write("pfFilter::DoStartSelector( return(0) )\n", kLogTrace);
  EXPECT_EQ(read_log_file(),
            "pfFilter::DoStartSelector( pFilterRecord(0x00000000) )\n"
            "    inner\n"
            "        innermost\n"
            "            depth three\n"
            "            -**### WARNING ###**-: ColorServices not available\n"
            "        -**###  ERROR  ###**-: AdvanceStateAvailable() or ProgressProcedure not available\n"
            "pfFilter::DoStartSelector( return(0) )\n");
}

TEST_F(DebugLogTest, AScopeLeftByAnExceptionLowersTheDepth) {
  create_log_file("");
  DebugLog log;
  // The exception has to be caught here so that unwinding destroys inner and then outer, each
  // lowering the depth by one.
  try {
    LogScope outer("outer\n", log);
    LogScope inner("inner\n", log);
    throw std::runtime_error("leaves both scopes");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(log.GetDepth(), 0);
  { LogScope next("next\n", log); }
  // The line of the next scope has no indent, which confirms in the file that the depth is back at
  // 0.
  EXPECT_EQ(read_log_file(), "outer\n    inner\nnext\n");
}

TEST_F(DebugLogTest, LinesOfConcurrentThreadsStayWhole) {
  create_log_file("");
  DebugLog log;
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) {
        // LogText joins the parts into one string, so each line reaches the log in a single Write
        // call.
        log.Write(LogText("thread ", t, " line ", i, " of a message long enough to be written in pieces\n"),
                  kLogTrace);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(read_log_file());
  // The line number expected next from each thread. Threads may interleave freely, but within one
  // thread the numbers must run 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1, i = -1;
    char tail[80] = {};
    // Reads at most 79 characters, which with the terminator fills tail exactly. A line broken up
    // by another thread fails to yield three fields or differs in its tail.
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %79[^\n]", &t, &i, tail), 3) << line;
    // Must stop the test on failure, since t indexes next below.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << line;  // each thread's lines in its own order
    EXPECT_STREQ(tail, "of a message long enough to be written in pieces");
    ++count;
  }
  // Catches lines missing from the end of a thread's output, which leave no gap in its numbers.
  // The total is 4 * 200 = 800.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogPointer, WritesEightUpperCaseHexDigitsAndLeavesTheStreamAsItWas) {
  const struct {
    std::uintptr_t value;
    const char* expected;
  } cases[] = {{0x0, "00000000"}, {0x1A2B, "00001A2B"}, {0xDEADBEEF, "DEADBEEF"}};
  for (const auto& c : cases) {
    std::ostringstream out;
    // The values after the pointer reveal leaked stream state: with hex left on, 255 would print
    // as FF or ff, and with a zero fill left on, the 7 would print as 007.
    out << "pFilterRecord(0x" << LogPointer{reinterpret_cast<const void*>(c.value)} << ") " << 255 << " "
        << std::setw(3) << 7;
    EXPECT_EQ(out.str(), std::string("pFilterRecord(0x") + c.expected + ") 255   7");
  }
  // Wider pointers take the digits they need, and no more.
  if constexpr (sizeof(std::uintptr_t) == 8) {
    // The first value needs 11 digits, so it shows that padding stops at eight rather than at the
    // pointer's full 16.
    const std::uintptr_t wide = 0x12345ABCDEFull, widest = ~std::uintptr_t{0};
    EXPECT_EQ(LogText(LogPointer{reinterpret_cast<const void*>(wide)}), "12345ABCDEF");
    EXPECT_EQ(LogText(LogPointer{reinterpret_cast<const void*>(widest)}), "FFFFFFFFFFFFFFFF");
  }
}

// The kinds of values the log lines carry, formatted as a default stream writes them.
TEST(LogText, WritesEachPartAsADefaultStreamDoes) {
  const void* record = reinterpret_cast<const void*>(std::uintptr_t{0x1A2B});
  const std::int16_t selector = 3, status = -128;
  const std::uint32_t unsignedStatus = 4294967168u;  // -128 as the renderers log it
  const std::string path = "C:/presets.txt";
  // Doubles show six significant digits without trailing zeros, so 1.0 gives 1 and 1234567.0 gives
  // 1.23457e+06. Booleans come out as 1 and 0.
  const struct {
    std::string text, expected;
  } cases[] = {
      {LogText("ENTRYPOINT( selector(", selector, "), data(", LogPointer{record}, ") )\n"),
       "ENTRYPOINT( selector(3), data(00001A2B) )\n"},
      {LogText("pfFilter::DoStartSelector( pFilterRecord(0x", LogPointer{record}, ") )\n"),
       "pfFilter::DoStartSelector( pFilterRecord(0x00001A2B) )\n"},
      {LogText("return(", status, ") ", "return (", unsignedStatus, ")"), "return(-128) return (4294967168)"},
      {LogText("return(", true, ") return(", false, ")"), "return(1) return(0)"},
      {LogText("fRed(", 0.5, "), fGreen(", 1.0, "), fBlue(", 1.0 / 3.0, ")"),
       "fRed(0.5), fGreen(1), fBlue(0.333333)"},
      {LogText(1234567.0, " ", 123456.0, " ", 0.0001, " ", 0.00001, " ", -2.5e-7),
       "1.23457e+06 123456 0.0001 1e-05 -2.5e-07"},
      {LogText("strPath(", path, "), nFactor(", 16, ")"), "strPath(C:/presets.txt), nFactor(16)"},
      {LogText("init_all()\n"), "init_all()\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Each part as a default std::ostringstream writes it, for the values where formatting by hand
// goes wrong: the switch to an exponent, rounding at the sixth digit, negative zero, the ends
// of the integer types, characters, and a null text (the stream fails and writes nothing more).
template <class Part>
std::string streamed(Part part) {
  std::ostringstream out;
  out << part;
  return out.str();
}

TEST(LogText, MatchesADefaultStreamForEveryKindOfPart) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some values change form only through rounding: 999999.0 prints in full, while 999999.5 rounds
  // up to a seventh digit and becomes 1e+06. The list also holds the largest finite double and the
  // smallest positive one.
  const double doubles[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.5,
                            1.0 / 3.0,
                            2.0 / 3.0,
                            999999.0,
                            999999.5,
                            1000000.0,
                            123456.5,
                            0.0001,
                            0.00009999995,
                            0.000099999,
                            1e-5,
                            1e100,
                            -1e-300,
                            4.9e-324,
                            1.7976931348623157e308,
                            12.3456789,
                            255.0 / 3,
                            1e15,
                            0.1 + 0.2,
                            inf,
                            -inf,
                            nan};
  // Comparing text rather than numbers lets NaN match itself and tells -0 from 0.
  for (const double value : doubles) EXPECT_EQ(LogText(value), streamed(value)) << value;
  EXPECT_EQ(LogText(0.1f), streamed(0.1f));

  EXPECT_EQ(LogText(std::numeric_limits<std::int16_t>::min()),
            streamed(std::numeric_limits<std::int16_t>::min()));
  EXPECT_EQ(LogText(std::numeric_limits<std::int32_t>::min()),
            streamed(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(LogText(std::numeric_limits<std::uint32_t>::max()),
            streamed(std::numeric_limits<std::uint32_t>::max()));
  EXPECT_EQ(LogText(std::numeric_limits<std::int64_t>::min()),
            streamed(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(LogText(std::numeric_limits<std::uint64_t>::max()),
            streamed(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(LogText(std::size_t{0}), streamed(std::size_t{0}));
  // All three character types must print as characters; treated as a number, the 'y' would give
  // 121.
  EXPECT_EQ(LogText('x', static_cast<unsigned char>('y'), static_cast<signed char>('z')), "xyz");
  EXPECT_EQ(
      streamed('x') + streamed(static_cast<unsigned char>('y')) + streamed(static_cast<signed char>('z')),
      "xyz");
  EXPECT_EQ(LogText(true, false), streamed(true) + streamed(false));
  // An unscoped enum converts to its integer value, so this prints 7.
  enum Unscoped { kSeven = 7 };
  EXPECT_EQ(LogText(kSeven), streamed(kSeven));

  const void* pointer = reinterpret_cast<const void*>(std::uintptr_t{0xBEEF});
  EXPECT_EQ(LogText("(0x", LogPointer{pointer}, ")"), streamed("(0x") + streamed(LogPointer{pointer}) + ")");

  // The expected text is taken from the stream itself, so LogText has to follow the library in
  // dropping both "b" and 1 after the null text.
  std::ostringstream failing;
  failing << "a" << static_cast<const char*>(nullptr) << "b" << 1;
  EXPECT_EQ(LogText("a", static_cast<const char*>(nullptr), "b", 1), failing.str());
}

}  // namespace
