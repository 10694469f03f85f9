#include "params/parameters.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "hostsvc/debug_log.h"
#include "params/host_utils.h"
#include "params/parameter_ui.h"
#include "params/undo.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// --- Collection ----------------------------------------------------------------------------------

void pfParameters::ValidateAll() {
  for (pfParameter* parameter : parameters) {
    if (parameter != nullptr) parameter->Validate();
  }
}

void pfParameters::UpdateAllUI() {
  for (pfParameter* parameter : parameters) {
    if (parameter != nullptr && parameter->GetControl() != nullptr) parameter->GetControl()->Update();
  }
}

// --- Scripting -----------------------------------------------------------------------------------

int pfParameters::WriteScriptParams(ps::FilterRecord* record) {
  LogScope scope(LogText("pfParmeters::WriteScriptParams( pFilterRecord(0x", LogPointer{record}, ") )\n"));

  ps::DescriptorParameters* params = record != nullptr ? record->descriptorParameters : nullptr;
  // DescriptorProcsAvailable(nullptr) is false, which the analyzer cannot see from this file.
  // NOLINTNEXTLINE(clang-analyzer-core.NullDereference)
  if (DescriptorProcsAvailable(params) && params->writeProcs->Open != nullptr) {
    ps::Token token = params->writeProcs->Open();
    if (token != nullptr) {
      for (pfParameter* parameter : parameters) {
        if (parameter != nullptr) parameter->WriteScript(record, token);
      }
      (void)CloseWriteDescriptor(record->handleProcs, params, &token);
    }
  }

  const int status = 0;
  GetDebugLog().Write(LogText("pfParmeters::WriteScriptParams(' return(", status, ") )\n"), kLogTrace);
  return status;
}

bool pfParameters::ReadScriptParams(ps::FilterRecord* record) {
  LogScope scope(LogText("pfParmeters::ReadScriptParams( pFilterRecord(0x", LogPointer{record}, ") )\n"));

  bool showDialog = true;
  std::size_t keyCount = 0;
  for (const pfParameter* parameter : parameters) {
    if (parameter != nullptr) keyCount += static_cast<std::size_t>(parameter->GetScriptKeyCount());
  }
  // The host writes into the array as it delivers keys, so it stays ours and alive until close.
  std::unique_ptr<ps::Code[]> keys(new (std::nothrow) ps::Code[keyCount + 1]);
  ps::DescriptorParameters* params = record != nullptr ? record->descriptorParameters : nullptr;
  if (keys != nullptr && DescriptorProcsAvailable(params)) {
    std::size_t next = 0;
    for (const pfParameter* parameter : parameters) {
      if (parameter == nullptr) continue;
      parameter->GetScriptKeys(&keys[next]);
      next += static_cast<std::size_t>(parameter->GetScriptKeyCount());
    }
    keys[keyCount] = 0;

    const ps::ReadDescriptorProcs* read = params->readProcs;
    ps::Token token = read->Open(params->descriptor, keys.get());
    if (token != nullptr) {
      ps::Code key = 0;
      ps::Code type = 0;
      std::int32_t flags = 0;
      while (read->GetKey(token, &key, &type, &flags)) {
        for (pfParameter* parameter : parameters) {
          if (parameter != nullptr) parameter->ReadScript(record, key, token);
        }
      }
      (void)CloseReadDescriptor(record->handleProcs, params, &token);
    }
    if (params->playInfo != ps::kPlayDisplay) showDialog = false;
  }

  GetDebugLog().Write(LogText("pfParmeters::ReadScriptParams( return(", showDialog, ") )\n"), kLogTrace);
  return showDialog;
}

// --- Preset files --------------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxToken = 255;
constexpr std::string_view kOwnerKeyword = "FileOwner";
constexpr std::string_view kNameKeyword = "name";

// Files are handled as bytes, so that every byte value survives a rewrite; new lines end the way
// the platform's text streams end them.
#if defined(_WIN32)
constexpr std::string_view kLineBreak = "\r\n";
#else
constexpr std::string_view kLineBreak = "\n";
#endif

// White space of the "C" locale, whatever the process's locale.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Cut(std::string_view token) { return token.substr(0, kMaxToken); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// A preset name in the file against a wanted one: both cut as tokens are, ASCII case ignored.
bool SameName(std::string_view token, std::string_view wanted) {
  return EqualsIgnoringCase(token, Cut(wanted));
}

// The tokens of a file's text. A token longer than kMaxToken comes back cut; the position moves
// past all of it.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text(text) {}

  // Where the reading stands: just after the last token read.
  std::size_t Position() const { return position; }

  std::optional<std::string_view> Next() {
    while (position < text.size() && IsBlank(text[position])) ++position;
    if (position == text.size()) return std::nullopt;
    const std::size_t start = position;
    while (position < text.size() && !IsBlank(text[position])) ++position;
    return Cut(text.substr(start, position - start));
  }

  // Reads tokens up to and including the next "name" keyword; false at the end of the text.
  bool SkipToNameKeyword() {
    while (const auto token = Next()) {
      if (*token == kNameKeyword) return true;
    }
    return false;
  }

 private:
  std::string_view text;
  std::size_t position = 0;
};

// Where a preset's block lies in the text.
struct Block {
  std::size_t beforeKeyword;  // just after the token before the block's "name" keyword
  std::size_t afterName;      // just after the block's name token
};

// Searches for the block of `wanted`; the tokens then stand just after its name.
std::optional<Block> FindPreset(Tokens& tokens, std::string_view wanted) {
  for (;;) {
    const std::size_t before = tokens.Position();
    const auto token = tokens.Next();
    if (!token) return std::nullopt;
    if (*token != kNameKeyword) continue;
    const auto name = tokens.Next();
    if (!name) return std::nullopt;
    if (SameName(*name, wanted)) return Block{before, tokens.Position()};
  }
}

void Warn(std::string_view what, const std::string& path) {
  std::string text(what);
  text += path;
  text += "'\n";
  GetDebugLog().Warning(text);
}

void WarnReading(const std::string& path) { Warn("Could not open file for reading: '", path); }
void WarnWriting(const std::string& path) { Warn("Could not open file for writing: '", path); }

enum class FileState { kRead, kMissing, kUnreadable };

// The whole file as bytes. A file larger than kLargestPresetFile is unreadable (with a log line):
// real preset files hold a few kilobytes, and a 32-bit process cannot always hold a huge one.
FileState ReadWholeFile(const std::string& path, std::string& bytes) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno == ENOENT ? FileState::kMissing : FileState::kUnreadable;
  bytes.clear();
  char chunk[4096];
  std::size_t got;
  bool tooLarge = false;
  while (!tooLarge && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    tooLarge = got > kLargestPresetFile - bytes.size();
    if (!tooLarge) bytes.append(chunk, got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (tooLarge) {
    bytes.clear();
    Warn(LogText("Preset file larger than ", kLargestPresetFile, " bytes, not read: '"), path);
    return FileState::kUnreadable;
  }
  return failed ? FileState::kUnreadable : FileState::kRead;
}

bool RenameOver(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Writes `content` to the path with "tmp" appended, checks every write, and renames it over
// `path` in one step. On any failure the temporary file is removed and `path` stays as it was.
bool ReplaceFile(const std::string& path, std::string_view content) {
  const std::string temporary = path + "tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    WarnWriting(temporary);
    return false;
  }
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  written = std::fflush(file) == 0 && written;
  written = std::fclose(file) == 0 && written;
  if (!written) {
    WarnWriting(temporary);
    std::remove(temporary.c_str());
    return false;
  }
  if (!RenameOver(temporary, path)) {
    WarnWriting(path);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// --- Numbers, with a decimal point whatever the locale ---

void AppendWhole(std::string& out, std::int32_t value) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  out.append(digits, end);
}

// Six decimals, as "%f" prints them in the C locale ("inf", "-inf", "nan" and "-nan" where the
// value is not finite). printf writes the locale's radix character: whatever stands between the
// whole digits and the six decimals becomes the point.
void AppendFixed(std::string& out, double value) {
  if (!std::isfinite(value)) {
    if (std::signbit(value)) out += '-';
    out += std::isnan(value) ? "nan" : "inf";
    return;
  }
  constexpr std::size_t kDecimals = 6;
  char digits[400];  // the largest double has 309 digits before the point
  const int length = std::snprintf(digits, sizeof digits, "%.6f", value);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof digits) return;
  const std::string_view text(digits, static_cast<std::size_t>(length));
  std::size_t whole = text[0] == '-' ? 1 : 0;
  while (whole < text.size() && text[whole] >= '0' && text[whole] <= '9') ++whole;
  if (text.size() < whole + kDecimals) return;
  out.append(text.substr(0, whole));
  out += '.';
  out.append(text.substr(text.size() - kDecimals));
}

// A Float is stored rounded to single precision; values beyond its range stay at its largest.
double ToSingle(double value) {
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

std::string_view WithoutPlus(std::string_view token) {
  return token.size() > 1 && token[0] == '+' ? token.substr(1) : token;
}

// A whole number at the start of the token ("1.5" reads as 1); none when the token does not start
// with one or it does not fit 32 bits.
std::optional<std::int32_t> ParseWhole(std::string_view token) {
  token = WithoutPlus(token);
  std::int32_t value = 0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

// A floating-point number at the start of the token; none when there is none or it is not finite.
std::optional<double> ParseReal(std::string_view token) {
  token = WithoutPlus(token);
  double value = 0.0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// One line per persistent parameter, in collection order, in the format of its kind.
void AppendParameterLines(std::string& out, const std::vector<pfParameter*>& parameters) {
  for (pfParameter* parameter : parameters) {
    if (parameter == nullptr || !parameter->IsPersistent()) continue;
    std::string line = parameter->GetName();
    line += ' ';
    if (const auto* position = dynamic_cast<const pfParameterPosition*>(parameter)) {
      AppendFixed(line, position->GetX());
      line += ' ';
      AppendFixed(line, position->GetY());
    } else if (const auto* flag = dynamic_cast<const pfParameterBool*>(parameter)) {
      AppendWhole(line, flag->GetValue() ? 1 : 0);
    } else if (const auto* whole = dynamic_cast<const pfParameterInt*>(parameter)) {
      AppendWhole(line, whole->GetValue());
    } else if (const auto* real = dynamic_cast<const pfParameterFloat*>(parameter)) {
      AppendFixed(line, ToSingle(real->GetValue()));
    } else if (const auto* colour = dynamic_cast<const pfParameterRGB*>(parameter)) {
      double red, green, blue;
      colour->GetValue(red, green, blue);
      AppendFixed(line, red);
      line += ' ';
      AppendFixed(line, green);
      line += ' ';
      AppendFixed(line, blue);
    } else if (const auto* list = dynamic_cast<const pfParameterList*>(parameter)) {
      AppendWhole(line, list->GetValue());
    } else {
      continue;  // a kind without a preset form
    }
    out += line;
    out += kLineBreak;
  }
}

// Reads `count` further tokens of a line into `values`; false when the block or the file ends
// first (a "name" keyword belongs to the next block, never to this line).
bool ReadMoreValues(Tokens& tokens, std::string_view* values, int count) {
  for (int i = 0; i < count; ++i) {
    const auto token = tokens.Next();
    if (!token || *token == kNameKeyword) return false;
    values[i] = *token;
  }
  return true;
}

// The opening that loading and deleting a preset share: the file read whole and the block of
// `name` found in it, handed to `use` with the tokens just after the name; `use`'s result is
// returned. False without calling it for an empty name or path, a file that cannot be read (with
// a log line) or a preset it does not hold.
template <class Use>
bool WithPreset(const std::string& name, const std::string& path, Use use) {
  if (name.empty() || path.empty()) return false;
  std::string text;
  if (ReadWholeFile(path, text) != FileState::kRead) {
    WarnReading(path);
    return false;
  }
  Tokens tokens(text);
  const std::optional<Block> block = FindPreset(tokens, name);
  return block && use(std::as_const(text), tokens, *block);
}

}  // namespace

bool pfParameters::IsSettingFileValid(const std::string& path, std::string& filterName) {
  LogScope scope(
      LogText("pfParmeters::IsSettingFileValid( strPath(", path, "), strFilterName(", filterName, ") )\n"));

  bool valid = false;
  std::string text;
  if (path.empty()) {
    valid = false;
  } else if (ReadWholeFile(path, text) != FileState::kRead) {
    valid = true;  // a new file may be created
  } else {
    Tokens tokens(text);
    while (const auto token = tokens.Next()) {
      if (*token != kOwnerKeyword) continue;
      if (const auto owner = tokens.Next()) {
        valid = EqualsIgnoringCase(*owner, filterName);
        if (!valid) filterName = std::string(*owner);
      }
      break;
    }
  }

  GetDebugLog().Write(LogText("pfParmeters::IsSettingFileValid( return(", valid, ") )\n"), kLogTrace);
  return valid;
}

bool pfParameters::GetSettingNames(const std::string& path, std::vector<std::string>& names,
                                   const std::string& filterName) {
  LogScope scope(LogText("pfParmeters::GetSettingNames( strPath(", path, "), lstNames(), strFilterName(",
                         filterName, ") )\n"));

  std::string owner = filterName;
  const bool valid = IsSettingFileValid(path, owner);
  std::string text;
  const FileState state = valid ? ReadWholeFile(path, text) : FileState::kMissing;
  if (state == FileState::kUnreadable) WarnReading(path);  // no names, as for a missing file
  if (state == FileState::kRead) {
    Tokens tokens(text);
    while (const auto token = tokens.Next()) {
      if (*token != kNameKeyword) continue;
      const auto name = tokens.Next();
      if (!name) break;
      names.emplace_back(*name);
    }
  }

  GetDebugLog().Write(LogText("pfParmeters::GetSettingNames( return(", valid, ") )\n"), kLogTrace);
  return valid;
}

bool pfParameters::DeleteSettings(const std::string& name, const std::string& path) {
  LogScope scope(LogText("pfParmeters::DeleteSettings( strName(", name, "), strPath(", path, ") )\n"));

  const bool deleted =
      WithPreset(name, path, [&](const std::string& text, Tokens& tokens, const Block& block) {
        // Everything before the block, without the line break that ends the previous block's last
        // line; then the blocks after it, from their "name" keyword on.
        const std::size_t cut = block.beforeKeyword;
        std::string content = text.substr(0, cut);
        if (cut > 1) content += kLineBreak;
        if (tokens.SkipToNameKeyword()) {
          content += kLineBreak;
          content += kNameKeyword;
          content.append(text, tokens.Position());
        }
        return ReplaceFile(path, content);
      });

  GetDebugLog().Write(LogText("pfParmeters::DeleteSettings( return(", deleted, ") )\n"), kLogTrace);
  return deleted;
}

bool pfParameters::SaveSettings(const std::string& name, const std::string& path,
                                const std::string& filterName) {
  LogScope scope(LogText("pfParmeters::SaveSettings( strName(", name, "), strPath(", path,
                         "), strFilterName(", filterName, ") )\n"));

  bool saved = false;
  std::string owner = filterName;
  if (!name.empty() && !path.empty() && IsSettingFileValid(path, owner)) {
    std::string presetName = name;
    for (char& c : presetName) {
      if (IsBlank(c)) c = '_';
    }
    std::string text;
    const FileState state = ReadWholeFile(path, text);
    if (state == FileState::kUnreadable) {
      WarnReading(path);  // it exists: never replace what could not be read
    } else {
      std::string content;
      Tokens tokens(text);
      const std::optional<Block> block =
          state == FileState::kRead ? FindPreset(tokens, presetName) : std::nullopt;
      if (block) {
        // The block keeps its place and its name; its lines are new, and the next block follows
        // directly after them.
        content = text.substr(0, block->afterName);
        content += kLineBreak;
        AppendParameterLines(content, parameters);
        if (tokens.SkipToNameKeyword()) {
          content += kNameKeyword;
          content.append(text, tokens.Position());
        }
      } else {
        if (state == FileState::kMissing) {
          content = kOwnerKeyword;
          content += ' ';
          content += filterName;
          content += kLineBreak;
        } else {
          content = text;
        }
        content += kLineBreak;
        content += kNameKeyword;
        content += ' ';
        content += presetName;
        content += kLineBreak;
        AppendParameterLines(content, parameters);
      }
      saved = ReplaceFile(path, content);
    }
  }

  GetDebugLog().Write(LogText("pfParmeters::SaveSettings( return(", saved, ") )\n"), kLogTrace);
  return saved;
}

namespace {

// Applies one preset line's value(s) to `parameter` by its kind's SetValue rules. Reads the
// further values of an RGB or Position line; returns false when the block ended before them.
// `changed` is the SetValue result: the value changed and the parameter is undoable.
bool ApplyPresetValue(pfParameter* parameter, std::string_view first, Tokens& tokens, bool& changed) {
  changed = false;
  if (auto* position = dynamic_cast<pfParameterPosition*>(parameter)) {
    std::string_view values[2] = {first, {}};
    if (!ReadMoreValues(tokens, values + 1, 1)) return false;
    const auto x = ParseReal(values[0]), y = ParseReal(values[1]);
    if (x && y) changed = position->SetValue(*x, *y);
  } else if (auto* flag = dynamic_cast<pfParameterBool*>(parameter)) {
    if (const auto value = ParseWhole(first)) changed = flag->SetValue(*value != 0);
  } else if (auto* whole = dynamic_cast<pfParameterInt*>(parameter)) {
    if (const auto value = ParseWhole(first)) changed = whole->SetValue(*value);
  } else if (auto* real = dynamic_cast<pfParameterFloat*>(parameter)) {
    if (const auto value = ParseReal(first)) changed = real->SetValue(*value);
  } else if (auto* colour = dynamic_cast<pfParameterRGB*>(parameter)) {
    std::string_view values[3] = {first, {}, {}};
    if (!ReadMoreValues(tokens, values + 1, 2)) return false;
    const auto red = ParseReal(values[0]), green = ParseReal(values[1]), blue = ParseReal(values[2]);
    if (red && green && blue) changed = colour->SetValue(*red, *green, *blue);
  } else if (auto* list = dynamic_cast<pfParameterList*>(parameter)) {
    const auto value = ParseWhole(first);
    if (value && *value >= 1 && *value <= list->GetCount()) changed = list->SetValue(*value);
  }
  return true;
}

}  // namespace

bool pfParameters::LoadSettings(const std::string& name, const std::string& path, UndoStack* undoStack) {
  LogScope scope(LogText("pfParmeters::LoadSettings( strName(", name, "), strPath(", path, "), pFilter(",
                         LogPointer{undoStack}, ") )\n"));

  const bool found = WithPreset(name, path, [&](const std::string&, Tokens& tokens, const Block&) {
    bool blockGoesOn = true;
    while (blockGoesOn) {
      const auto key = tokens.Next();
      if (!key || *key == kNameKeyword) break;
      const auto value = tokens.Next();
      if (!value || *value == kNameKeyword) break;
      for (pfParameter* parameter : parameters) {
        if (parameter == nullptr || parameter->GetName() != *key) continue;
        std::unique_ptr<pfUndo> record = undoStack != nullptr ? parameter->CreateUndo() : nullptr;
        bool changed = false;
        blockGoesOn = ApplyPresetValue(parameter, *value, tokens, changed);
        if (record != nullptr && changed) undoStack->Push(std::move(record));
        if (!blockGoesOn) break;
      }
    }
    if (undoStack != nullptr) undoStack->NextGroup();
    ValidateAll();
    return true;
  });

  GetDebugLog().Write(LogText("pfParmeters::LoadSettings( return(", found, ") )\n"), kLogTrace);
  return found;
}
