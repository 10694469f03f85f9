// The ordered collection of the filter's parameters, the scripting descriptor and preset files.
//
// The order in which the parameters are added is the one that validation, the scripting
// descriptor, preset files and the last-used values follow. The collection does not own the
// parameters. Host thread only.
//
// Preset files are text: the first line "FileOwner" and the owning filter's name; then per preset
// an empty line, "name" and the preset's name (white space in it becomes "_" when written), and
// one line per persistent parameter in collection order: its name and its value(s), whole numbers
// for Bool (0 or 1), Int and List (the 1-based entry), six decimals for Float (rounded to single
// precision first), RGB (three) and Position (two). Numbers are written and read with a decimal
// point whatever the process's locale. Files are read as tokens separated by white space; a
// token longer than 255 characters is cut to its first 255. The keywords "FileOwner" and "name"
// and parameter names compare exactly; preset names and the owner ignore ASCII letter case.
// A file larger than kLargestPresetFile is not read: it counts as unreadable (with a log line),
// offers no names and is never replaced. A file is changed only by writing its new content to the
// path with "tmp" appended, then renaming that over the file in one step; on any failure the old
// file stays as it was.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostsvc/filter_api.h"
#include "params/parameter.h"

class UndoStack;

// The largest preset file read, far above any real one (a preset is one short line per parameter).
inline constexpr std::size_t kLargestPresetFile = 16u * 1024 * 1024;

class pfParameters {
 public:
  pfParameters() = default;
  virtual ~pfParameters() = default;
  pfParameters(const pfParameters&) = delete;
  pfParameters& operator=(const pfParameters&) = delete;

  // Appends a parameter (not owned); the order of the calls is the collection's order.
  void Add(pfParameter* parameter) { parameters.push_back(parameter); }
  // The parameter at `index`; null when the index is not below the count.
  pfParameter* Get(unsigned index) const { return index < parameters.size() ? parameters[index] : nullptr; }
  int Count() const { return static_cast<int>(parameters.size()); }
  // Validate of every parameter, in order.
  void ValidateAll();
  // The control's Update of every parameter that has a control, in order.
  void UpdateAllUI();

  // --- Scripting ---------------------------------------------------------------------------
  // Writes every parameter into a new scripting descriptor (each under its non-zero keys) and
  // stores it in the record's descriptor parameters, disposing of the previous one, with record
  // info 0. Nothing without complete descriptor procedures or when the host opens no writer.
  // Always returns 0.
  int WriteScriptParams(ps::FilterRecord* record);
  // Reads the record's scripting descriptor into the parameters (offering every key the host
  // delivers to every parameter, in order), then disposes of the descriptor and clears it.
  // Returns whether to show the interface: true unless the host has complete descriptor
  // procedures and its play info is not 1 (0 do not display and 2 silent both suppress it).
  // Values are taken without clamping; the caller validates.
  bool ReadScriptParams(ps::FilterRecord* record);

  // --- Preset files ------------------------------------------------------------------------
  // False for an empty path. True when the file cannot be opened (it may be created). Otherwise
  // true when the token after the first "FileOwner" equals `filterName`; when it names another
  // owner, false and `filterName` receives that owner; false when there is no "FileOwner" with
  // an owner after it.
  bool IsSettingFileValid(const std::string& path, std::string& filterName);
  // The result of IsSettingFileValid. When the file is valid and can be read, appends every
  // token that follows a "name" keyword to `names`, in file order.
  bool GetSettingNames(const std::string& path, std::vector<std::string>& names,
                       const std::string& filterName);
  // Removes the block of the preset `name` (used as given). True when it was found and the file
  // rewritten; false, with the file unchanged, when it was not found or the file could not be
  // read or replaced. The owner is not checked.
  bool DeleteSettings(const std::string& name, const std::string& path);
  // Stores the persistent values as the preset `name` (white space becomes "_"): replaces the
  // block of that name in place, or appends a new block, creating the file with its owner line
  // when it does not exist. False, with nothing written, for an empty name or path, a file owned
  // by another filter, a file that exists but cannot be read, or any failure to write or
  // replace the file (which then stays as it was).
  bool SaveSettings(const std::string& name, const std::string& path, const std::string& filterName);
  // Applies the preset `name` to the parameters by each kind's SetValue rules (a List value only
  // within 1..count; a non-finite or unreadable number changes nothing), then validates every
  // parameter. With `undoStack`, a record of each parameter that the preset changed and that is
  // undoable is pushed, and the group advances once after the block, so the load is one step.
  // False, with nothing changed, when the preset or the file is not found.
  bool LoadSettings(const std::string& name, const std::string& path, UndoStack* undoStack);

 private:
  std::vector<pfParameter*> parameters;
};
