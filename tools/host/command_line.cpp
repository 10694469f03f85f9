#include "tools/host/command_line.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cwctype>
#include <map>
#include <new>
#include <optional>

#include "effect/parameter_values.h"
#include "tools/host/host_session.h"
#include "tools/host/image_io.h"
#include "tools/host/plugin_module.h"
#include "tools/host/scene.h"
#include "ui/control_math.h"

namespace dvhost {
namespace {

// The module's 24 scripting keys, the types they have when its terminology does not say, and for
// its lists the number of entries (SHOW's with a depth map; kShowEntriesWithoutDepthMap without).
constexpr struct {
  const char* key;
  const char* type;
  int entries;
} kKeys[] = {{"SHOW", "long", 7}, {"RADI", "doub", 0}, {"FOPO", "doub", 0}, {"DECU", "doub", 0},
             {"SEIS", "long", 2}, {"HIPR", "doub", 0}, {"HIAD", "doub", 0}, {"DEIN", "bool", 0},
             {"GACO", "bool", 0}, {"OUIM", "long", 4}, {"OUCR", "doub", 0}, {"OUCG", "doub", 0},
             {"OUCB", "doub", 0}, {"IRFA", "long", 0}, {"IFAN", "doub", 0}, {"IRRF", "doub", 0},
             {"IRBO", "doub", 0}, {"IRBB", "doub", 0}, {"IRAS", "doub", 0}, {"IRSO", "doub", 0},
             {"SELL", "doub", 0}, {"SELH", "doub", 0}, {"SELS", "doub", 0}, {"SELC", "doub", 0}};
// Without a depth map (no selection, or the selection as iris) View lists Blur, Iris, Highlight
// Selection and Highlights Only.
constexpr int kShowEntriesWithoutDepthMap = 4;

// The number keys whose values the filter clamps, with the ends it clamps them at (the filter's
// own constants); an end it does not clamp is left open. FOPO and IFAN are never clamped.
struct Clamped {
  const char* key;
  double min, max;
  bool clamp_min, clamp_max;
};
template <class T>
constexpr Clamped clamped(const char* key, const NumberValues<T>& values) {
  return {key, double(values.min), double(values.max), values.clampMin, values.clampMax};
}
namespace pv = parameter_values;
constexpr Clamped kClamped[] = {
    // Radius: raised to 0; its change callback lowers a value above the limit to it.
    {"RADI", pv::kRadius.min, pv::kRadiusLimit, true, true},
    clamped("HIPR", pv::kHighlightPreservative),
    clamped("HIAD", pv::kHighlightAdditive),
    clamped("DECU", pv::kDepthCurve),
    {"OUCR", 0.0, 1.0, true, true},
    {"OUCG", 0.0, 1.0, true, true},
    {"OUCB", 0.0, 1.0, true, true},
    clamped("IRFA", pv::kIrisFacets),
    clamped("IRRF", pv::kIrisRoundFacets),
    clamped("IRBO", pv::kIrisBorder),
    clamped("IRBB", pv::kIrisBorderBrightness),
    clamped("IRAS", pv::kIrisAspect),
    clamped("IRSO", pv::kIrisSoftness),
    clamped("SELL", pv::kHighlightSelectionLow),
    clamped("SELH", pv::kHighlightSelectionHigh),
    clamped("SELS", pv::kHighlightSelectionSoften),
    clamped("SELC", pv::kHighlightSelectionClimax),
};

const char kUsage[] =
    "usage: dvhost --module FILTER.8bf [-o OUTPUT] [--depth DEPTH] [--set KEY=VALUE]... [--dialog] [--] "
    "[INPUT]\n"
    "\n"
    "Filters INPUT (PNG or TIFF: gray, RGB or palette, 1 to 16 bits) through the filter module\n"
    "and writes OUTPUT (.png or .tif; default out/NAME-dunoveil.EXT). Without INPUT a generated\n"
    "scene with lights and a depth map is filtered into out/dunoveil-scene.png.\n"
    "\n"
    "  --module PATH    the filter module to load\n"
    "  -o OUTPUT        the result; written only when the whole run succeeds\n"
    "  --depth DEPTH    an image of INPUT's size, read as 8-bit gray: the selection, used as depth map\n"
    "  --set KEY=VALUE  a setting by scripting key (repeatable); booleans are true or false,\n"
    "                   numbers decimal (an exponent and spaces around allowed, nothing else)\n"
    "  --dialog         show the filter's dialog (otherwise it runs with the settings given)\n"
    "  --timing         report the start selector's time and the host's longest wait for a call\n"
    "  --help           this text\n"
    "  --               ends the options: what follows is INPUT, whatever it begins with\n"
    "\n"
    "keys: SHOW SEIS OUIM IRFA (integer), DEIN GACO (boolean), RADI FOPO DECU HIPR HIAD OUCR OUCG\n"
    "      OUCB IFAN IRRF IRBO IRBB IRAS IRSO SELL SELH SELS SELC (number)\n";

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(std::size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), result.data(), size, nullptr, nullptr);
  return result;
}

// Under Wine an absolute Unix path is turned into the Windows path Wine maps it to.
std::wstring host_path(const std::wstring& path) {
  if (path.empty() || path[0] != L'/' || (path.size() > 1 && path[1] == L'/')) return path;
  using DosName = WCHAR*(CDECL*)(LPCSTR);
  const auto convert = reinterpret_cast<DosName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!convert) return path;
  WCHAR* dos = convert(narrow(path).c_str());
  if (!dos) return path;
  std::wstring result(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return result;
}

std::wstring stem_of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
}

std::wstring extension_of(const std::wstring& path) {
  const std::size_t dot = path.find_last_of(L'.');
  const std::size_t slash = path.find_last_of(L"/\\");
  return dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ? L"" : path.substr(dot);
}

// "dir/name.png" with `suffix` before the extension: "dir/name-depth.png".
std::wstring beside(const std::wstring& path, const std::wstring& suffix) {
  const std::wstring extension = extension_of(path);
  return path.substr(0, path.size() - extension.size()) + suffix + extension;
}

// Makes the folder a file goes into when it does not exist (one level); false with the reason
// when it cannot be made or is no folder. `path` is as the user typed it, and so is the folder
// that a message names.
bool make_parent_folder(const std::wstring& path, std::string& error) {
  const std::size_t slash = path.find_last_of(L"/\\");
  if (slash == std::wstring::npos || slash == 0 || (slash == 2 && path[1] == L':')) return true;
  const std::wstring typed = path.substr(0, slash), folder = host_path(typed);
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  error = "cannot make the folder '" + narrow(typed) + "'" +
          (attributes != INVALID_FILE_ATTRIBUTES ? ": a file of that name is in the way"
           : code == ERROR_PATH_NOT_FOUND        ? ": its parent folder does not exist"
           : code == ERROR_ACCESS_DENIED         ? ": access is denied"
                                                 : " (error " + std::to_string(code) + ")");
  return false;
}

struct Arguments {
  std::wstring module, input, output, depth;
  std::vector<std::pair<std::string, std::string>> settings;  // key, value as given
  bool dialog = false;
  bool timing = false;
  bool help = false;
};

// Parses the command line; false with the message on a wrong one.
bool parse(const std::vector<std::wstring>& arguments, Arguments& parsed, std::string& error) {
  bool options = true;  // until "--", after which every argument is a file
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (options && argument == L"--") {
      options = false;
      continue;
    }
    const auto value = [&](std::wstring& into) {
      if (i + 1 >= arguments.size()) return error = narrow(argument) + " needs a value", false;
      into = arguments[++i];
      return true;
    };
    if (options && argument.size() > 1 && argument[0] == L'-') {
      if (argument == L"--help" || argument == L"-h") {
        parsed.help = true;
      } else if (argument == L"--module") {
        if (!value(parsed.module)) return false;
      } else if (argument == L"-o" || argument == L"--output") {
        if (!value(parsed.output)) return false;
      } else if (argument == L"--depth") {
        if (!value(parsed.depth)) return false;
      } else if (argument == L"--dialog") {
        parsed.dialog = true;
      } else if (argument == L"--timing") {
        parsed.timing = true;
      } else if (argument == L"--set") {
        std::wstring setting;
        if (!value(setting)) return false;
        const std::size_t equals = setting.find(L'=');
        if (equals == std::wstring::npos || equals == 0) {
          return error = "--set takes KEY=VALUE, not '" + narrow(setting) + "'", false;
        }
        std::string key = narrow(setting.substr(0, equals));
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        parsed.settings.emplace_back(key, narrow(setting.substr(equals + 1)));
      } else {
        return error = "unknown option '" + narrow(argument) + "' (see --help; -- ends the options)", false;
      }
      continue;
    }
    // A file (after "--", whatever it begins with).
    if (parsed.input.empty()) {
      parsed.input = argument;
    } else {
      return error =
                 "more than one input image: '" + narrow(parsed.input) + "' and '" + narrow(argument) + "'",
             false;
    }
  }
  if (!parsed.help && parsed.module.empty()) return error = "--module PATH is required (see --help)", false;
  return true;
}

const char* fallback_type(const std::string& key) {
  for (const auto& known : kKeys) {
    if (key == known.key) return known.type;
  }
  return nullptr;
}

int list_entries(const std::string& key) {
  for (const auto& known : kKeys) {
    if (key == known.key) return known.entries;
  }
  return 0;
}

// One warning line for each list value of the descriptor outside its list, as a host that knows
// the lists would give; the value is sent as given.
void warn_out_of_range(const Descriptor& settings, bool depth_map, std::FILE* err) {
  bool iris = false;
  for (const DescriptorItem& item : settings) {
    if (item.key == ps::MakeCode("SEIS") && item.type == ps::kTypeInteger) iris = item.integer == 2;
  }
  for (const DescriptorItem& item : settings) {
    if (item.type != ps::kTypeInteger) continue;
    const std::string key = code_text(item.key);
    int entries = list_entries(key);
    std::string which;
    if (key == "SHOW") {
      const bool with_depth_map = depth_map && !iris;
      if (!with_depth_map) entries = kShowEntriesWithoutDepthMap;
      which = with_depth_map ? " with a depth map" : " without a depth map";
    }
    if (entries == 0 || (item.integer >= 1 && item.integer <= entries)) continue;
    std::fprintf(err, "dvhost: warning: %s=%ld is outside its list's range 1..%d%s\n", key.c_str(),
                 static_cast<long>(item.integer), entries, which.c_str());
  }
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// One warning line for each number of the descriptor beyond the ends the filter clamps it to,
// naming the value as given; the value is sent as given and the filter clamps it.
void warn_clamped(const Descriptor& settings, const std::vector<std::pair<std::string, std::string>>& given,
                  std::FILE* err) {
  for (const DescriptorItem& item : settings) {
    double value;
    if (item.type == ps::kTypeInteger) {
      value = double(item.integer);
    } else if (item.type == ps::kTypeFloat || item.type == ps::kTypeUnitFloat) {
      value = item.number;
    } else {
      continue;
    }
    const std::string key = code_text(item.key);
    for (const Clamped& range : kClamped) {
      if (key != range.key) continue;
      if (!(range.clamp_min && value < range.min) && !(range.clamp_max && value > range.max)) break;
      std::string text;  // the last value given for the key, which is the one sent
      for (const auto& [given_key, given_text] : given) {
        if (given_key == key) text = given_text;
      }
      const std::string ends = range.clamp_max ? number_text(range.min) + ".." + number_text(range.max)
                                               : number_text(range.min) + " and above";
      std::fprintf(err, "dvhost: warning: %s=%s is outside the range the filter clamps it to, %s\n",
                   key.c_str(), text.c_str(), ends.c_str());
      break;
    }
  }
}

std::string unknown_key(const std::string& key) {
  std::string keys;
  for (const auto& known : kKeys) keys += std::string(" ") + known.key;
  return "unknown key '" + key + "' (keys:" + keys + ")";
}

// One descriptor item from KEY=VALUE, typed by the module's terminology where it names the key.
bool make_item(const PluginModule& module, const std::string& key, const std::string& text,
               DescriptorItem& item, std::string& error) {
  const char* fallback = fallback_type(key);
  if (!fallback) return error = unknown_key(key), false;
  const ps::Code code = ps::MakeCode({key[0], key[1], key[2], key[3], '\0'});
  ps::Code type = module.aete() ? module.aete()->type_of(code) : 0;
  if (!type) type = ps::MakeCode({fallback[0], fallback[1], fallback[2], fallback[3], '\0'});
  // Numbers follow the one rule of the filter's own number fields (controls::ParseNumber): a
  // decimal number with blanks around it, nothing else; a whole number is one whose value is.
  const std::optional<double> number = controls::ParseNumber(text.c_str());
  if (type == ps::kTypeInteger) {
    if (!number || *number != std::trunc(*number) || *number < INT32_MIN || *number > INT32_MAX) {
      return error = key + " takes a whole number, not '" + text + "'", false;
    }
    item = integer_item(code, static_cast<std::int32_t>(*number));
  } else if (type == ps::kTypeFloat || type == ps::kTypeUnitFloat) {
    if (!number) return error = key + " takes a decimal number, not '" + text + "'", false;
    item = float_item(code, *number);
  } else if (type == ps::kTypeBoolean) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool on = lower == "true" || lower == "1" || lower == "yes" || lower == "on";
    const bool off = lower == "false" || lower == "0" || lower == "no" || lower == "off";
    if (!on && !off) return error = key + " takes true or false, not '" + text + "'", false;
    item = boolean_item(code, on);
  } else {
    return error = "the module gives " + key + " the type '" + code_text(type) + "', which dvhost cannot set",
           false;
  }
  return true;
}

class Progress {
 public:
  Progress(std::FILE* err, bool shown) : err_(err), shown_(shown) {}
  ~Progress() { end(); }
  void report(std::int32_t done, std::int32_t total) {
    if (!shown_ || total <= 0) return;
    const int percent = static_cast<int>(std::clamp<long long>(100LL * done / total, 0, 100));
    if (percent == percent_) return;
    percent_ = percent;
    std::fprintf(err_, "\rdvhost: filtering %3d%%", percent);
    std::fflush(err_);
  }
  // Ends the progress line so that the next message starts a line of its own.
  void end() {
    if (percent_ >= 0) std::fputc('\n', err_);
    percent_ = -1;
  }

 private:
  std::FILE* err_;
  bool shown_;
  int percent_ = -1;
};

int run(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err, bool show_progress) {
  const auto fail = [&](int code, const std::string& message) {
    std::fprintf(err, "dvhost: %s\n", message.c_str());
    return code;
  };
  Arguments args;
  std::string error;
  if (!parse(arguments, args, error)) return fail(2, error);
  if (args.help) {
    std::fputs(kUsage, out);
    return 0;
  }
  const bool scene = args.input.empty();
  if (scene && !args.depth.empty()) return fail(2, "--depth needs an input image (the scene brings its own)");
  if (!scene && !args.depth.empty() && args.depth == args.input)
    return fail(2, "the depth map is the input image");
  std::wstring output = args.output;
  if (output.empty()) {
    output = scene ? L"out/dunoveil-scene.png"
                   : L"out/" + stem_of(args.input) + L"-dunoveil" + extension_of(args.input);
  }
  if (format_of(output) == ImageFormat::kUnknown) {
    return fail(2, "cannot tell the format of '" + narrow(output) + "': use .png or .tif");
  }
  for (const auto& setting : args.settings) {
    if (!fallback_type(setting.first)) return fail(2, unknown_key(setting.first));
  }

  PluginModule module;
  if (!module.load(host_path(args.module), error)) {
    return fail(1, "cannot load the module '" + narrow(args.module) + "': " + error);
  }
  Descriptor settings;
  for (const auto& [key, value] : args.settings) {
    DescriptorItem item;
    if (!make_item(module, key, value, item, error)) return fail(2, error);
    std::erase_if(settings, [&](const DescriptorItem& old) { return old.key == item.key; });
    settings.push_back(item);
  }
  warn_out_of_range(settings, scene || !args.depth.empty(), err);
  warn_clamped(settings, args.settings, err);

  // The scene is small, so it is shown with a larger radius than the filter's default, which
  // would blur its lights by only a few pixels; a RADI given on the command line wins.
  if (scene && std::none_of(settings.begin(), settings.end(),
                            [](const DescriptorItem& item) { return item.key == ps::MakeCode("RADI"); })) {
    DescriptorItem item;
    if (!make_item(module, "RADI", "20", item, error)) return fail(2, error);
    settings.push_back(item);
  }

  Document document;
  if (scene) {
    Scene made = make_scene();
    const std::wstring input = beside(output, L"-input"), depth = beside(output, L"-depth");
    if (!make_parent_folder(output, error)) return fail(1, error);
    if (!write_image(host_path(input), made.image, error) ||
        !write_image(host_path(depth), made.depth, error)) {
      return fail(1, "cannot write the scene beside '" + narrow(output) + "': " + error);
    }
    document.image = std::move(made.image);
    document.mask = std::move(made.depth);
    std::fprintf(out, "dvhost: scene %s, depth map %s\n", narrow(input).c_str(), narrow(depth).c_str());
  } else {
    std::vector<std::string> notes;
    if (!read_image(host_path(args.input), document.image, error, notes)) {
      return fail(1, "cannot read '" + narrow(args.input) + "': " + error);
    }
    for (const std::string& note : notes)
      std::fprintf(err, "dvhost: note: '%s' %s\n", narrow(args.input).c_str(), note.c_str());
    if (!args.depth.empty()) {
      if (!read_gray8(host_path(args.depth), document.mask, error, notes)) {
        return fail(1, "cannot read the depth map '" + narrow(args.depth) + "': " + error);
      }
      for (const std::string& note : notes) {
        std::fprintf(err, "dvhost: note: the depth map '%s' %s\n", narrow(args.depth).c_str(), note.c_str());
      }
      if (document.mask.width != document.image.width || document.mask.height != document.image.height) {
        return fail(1, "the depth map '" + narrow(args.depth) + "' is " +
                           std::to_string(document.mask.width) + "x" + std::to_string(document.mask.height) +
                           " but the image is " + std::to_string(document.image.width) + "x" +
                           std::to_string(document.image.height));
      }
    }
  }

  // The folder of the result is made before the render, so that a folder that cannot be made, or
  // a folder where the result should go, fails before the work rather than after it.
  if (!scene && !make_parent_folder(output, error)) return fail(1, error);
  if (const DWORD attributes = GetFileAttributesW(host_path(output).c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return fail(1, "cannot write '" + narrow(output) + "': it is a folder, not a file");
  }

  HostOptions options;
  options.play_info = args.dialog ? ps::kPlayDisplay : ps::kPlayDontDisplay;
  if (!settings.empty()) options.descriptor = settings;
  Progress progress(err, show_progress);
  options.on_progress = [&](std::int32_t done, std::int32_t total) { progress.report(done, total); };
  HostSession session(module, options);
  const RunResult result = session.run(document);
  progress.end();
  if (args.timing) {
    const HostReport& report = session.report();
    std::fprintf(
        err, "dvhost: start took %.0f ms; the host's thread went at most %.0f ms without a call (at %d)\n",
        report.start_ms, report.longest_silence_ms, int(report.longest_silence_at));
    for (const HostReport::Silence& silence : report.long_silences) {
      std::fprintf(err, "dvhost: %.0f ms without a call at %d, up to %s\n", silence.ms, int(silence.at),
                   silence.ended);
    }
  }
  if (result.status != 0) {
    // The module's own text, where it gave one, says what went wrong better than the status's name;
    // the user's Cancel is no failure.
    const std::string code = " (status " + std::to_string(result.status) + ")";
    std::string message;
    if (!result.host_error.empty()) {
      message = "cannot run the filter: " + result.host_error;
      if (!result.error_text.empty()) message += ": " + result.error_text;
    } else if (result.status == ps::kUserCanceled) {
      message = status_text(result.status) + code;
    } else {
      message = "the filter failed: " +
                (result.error_text.empty() ? status_text(result.status) : result.error_text) + code;
    }
    return fail(1, message);
  }
  for (const std::string& problem : session.report().problems) {
    std::fprintf(err, "dvhost: warning: %s\n", problem.c_str());
  }
  if (result.output.bits == 16 && format_of(output) == ImageFormat::kPng) {
    std::fprintf(err, "dvhost: note: PNG files are written with 8 bits per channel; use .tif to keep 16\n");
  }
  if (!write_image(host_path(output), result.output, error)) {
    return fail(1, "cannot write '" + narrow(output) + "': " + error);
  }
  std::fprintf(out, "dvhost: wrote %s\n", narrow(output).c_str());
  return 0;
}

}  // namespace

int run_dvhost(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err,
               bool show_progress) {
  // The last guard: what the checks above did not turn into a message of their own (a copy or
  // a table that this process cannot allocate) is still one line and a failure, never an abort.
  // The result is written last, so nothing is written after such a failure.
  try {
    return run(arguments, out, err, show_progress);
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "dvhost: out of memory: the images are too large for this 32-bit host\n");
  } catch (const std::exception& failure) {
    std::fprintf(err, "dvhost: %s\n", failure.what());
  }
  return 1;
}

}  // namespace dvhost
