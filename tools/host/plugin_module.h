// PluginModule: a filter module loaded with LoadLibrary, its entry point found through its
// property list, and the two resources a host reads: the property list (PiPL) and the scripting
// terminology (AETE).
//
// Both resources are unaligned little-endian byte streams; a four-character code read as a
// little-endian 32-bit word gives ps::Code (the first character in the top byte). The parsers
// accept nothing that runs past the end of the resource.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostsvc/filter_api.h"

namespace dvhost {

using EntryPoint = void(PS_CALL*)(std::int16_t selector, void* record, std::intptr_t* data,
                                  std::int16_t* result);

struct PiplProperty {
  ps::Code vendor = 0;
  ps::Code key = 0;
  std::int32_t id = 0;
  std::vector<std::uint8_t> data;  // as long as the stored length says, without padding
};

struct Pipl {
  std::vector<PiplProperty> properties;
  // The first property with that key (vendor 8BIM), or null.
  const PiplProperty* find(ps::Code key) const;
  // The property's data read as a pstring (name, catg) or a cstring (wx86, enbl, hstm scope).
  std::optional<std::string> pstring(ps::Code key) const;
  std::optional<std::string> cstring(ps::Code key) const;
  std::optional<std::uint32_t> word(ps::Code key) const;  // a 32-bit property: kind, vers, mode
};

// Properties step by their length rounded up to 4, as the stored length should already be.
bool parse_pipl(const std::uint8_t* bytes, std::size_t size, Pipl& pipl, std::string& error);

struct AeteParameter {
  std::string name;
  ps::Code key = 0;
  ps::Code type = 0;
  std::string description;
  std::uint16_t flags = 0;
};

struct AeteEvent {
  std::string name;
  std::string description;
  ps::Code event_class = 0;
  ps::Code id = 0;
  ps::Code reply_type = 0;
  std::string reply_description;
  std::uint16_t reply_flags = 0;
  ps::Code direct_type = 0;
  std::string direct_description;
  std::uint16_t direct_flags = 0;
  std::vector<AeteParameter> parameters;
};

struct AeteSuite {
  std::string name;
  std::string description;
  ps::Code id = 0;
  std::int16_t level = 0;
  std::int16_t version = 0;
  std::vector<AeteEvent> events;
};

struct Aete {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::int16_t language = 0;
  std::int16_t script = 0;
  std::vector<AeteSuite> suites;
  // The type of a parameter key in any event, or 0.
  ps::Code type_of(ps::Code key) const;
};

// A suite may declare no classes, comparisons or enumerations (their three counts must be 0);
// bytes after the last suite are ignored.
bool parse_aete(const std::uint8_t* bytes, std::size_t size, Aete& aete, std::string& error);

// The `hstm` property: where the terminology is and which event it describes.
struct Terminology {
  std::int32_t version = 0;
  ps::Code event_class = 0;
  ps::Code event_id = 0;
  std::int16_t aete_id = 0;
  std::string scope;
};
std::optional<Terminology> parse_hstm(const PiplProperty& property);

class PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule() { unload(); }
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Loads the module and takes the first property list that describes a filter (kind 8BFM) with
  // an exported wx86 entry and an interface version of at most 4.0. On failure nothing stays
  // loaded and `error` says why in one line.
  bool load(const std::wstring& path, std::string& error);
  // FreeLibrary; idempotent.
  void unload();

  bool loaded() const { return module_ != nullptr; }
  HMODULE handle() const { return module_; }
  EntryPoint entry() const { return entry_; }
  const Pipl& pipl() const { return pipl_; }
  // The terminology named by hstm, when the module carries one that parses.
  const Aete* aete() const { return aete_ ? &*aete_ : nullptr; }
  const std::string& aete_error() const { return aete_error_; }
  std::size_t pipl_count() const { return pipl_count_; }

 private:
  HMODULE module_ = nullptr;
  EntryPoint entry_ = nullptr;
  Pipl pipl_;
  std::size_t pipl_count_ = 0;
  std::optional<Aete> aete_;
  std::string aete_error_;
};

// The bytes of a resource of the module, or nothing.
std::optional<std::vector<std::uint8_t>> resource_bytes(HMODULE module, const wchar_t* type,
                                                        const wchar_t* name);

std::string code_text(ps::Code code);  // "8BIM" for 0x3842494D

}  // namespace dvhost
