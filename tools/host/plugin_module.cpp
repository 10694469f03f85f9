/*
 * Loads a filter module and turns its embedded resources into plain structures. PluginModule::load
 * drives everything: it lists the module's PIPL resources, copies each out with resource_bytes,
 * parses it, and keeps the first that passes its checks. From that list it takes the entry point's
 * export name and, through the hstm property, the number of the AETE resource to parse. Each
 * parser reads through ByteReader, whose sticky failure flag lets a whole record be read before
 * one check. A rejected property list moves on to the next candidate, while a terminology problem
 * is only recorded beside a loaded module.
 */
#include "tools/host/plugin_module.h"

#include <cstring>

namespace dvhost {
namespace {

constexpr ps::Code kVendor = ps::MakeCode("8BIM");
constexpr ps::Code kKind = ps::MakeCode("kind");
constexpr ps::Code kFilterKind = ps::MakeCode("8BFM");
constexpr std::uint32_t kNewestInterface = 0x00040000;  // 4.0: major high, minor low

// Reads little-endian fields from an unaligned byte stream; a read past the end sets `failed`
// and yields zeros, so a parser checks once at the end of each record.
class ByteReader {
 public:
  // The reader borrows the bytes and copies nothing, so the buffer must outlive it and the
  // pointers skip returns.
  ByteReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(take(4)); }
  std::int16_t i16() { return static_cast<std::int16_t>(take(2)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  // One length byte, then that many characters with no terminator. When the text is cut short the
  // length byte is already consumed, which does no harm because every later read fails too.
  std::string pstring() {
    const std::size_t length = u8();
    if (!has(length)) return fail(), std::string();
    std::string text(reinterpret_cast<const char*>(bytes_ + at_), length);
    at_ += length;
    return text;
  }
  // Returns the start of the skipped bytes, or null when fewer than count remain. A count of 0
  // succeeds even at the end of the data.
  const std::uint8_t* skip(std::size_t count) {
    if (!has(count)) return fail(), nullptr;
    const std::uint8_t* start = bytes_ + at_;
    at_ += count;
    return start;
  }
  bool failed() const { return failed_; }
  std::size_t left() const { return size_ - at_; }

 private:
  // Comparing with the remaining size, not at_ + count with size_, cannot overflow on a huge
  // count; at_ never passes size_, so the subtraction cannot wrap.
  bool has(std::size_t count) const { return !failed_ && count <= size_ - at_; }
  void fail() { failed_ = true; }
  // Assembles the value byte by byte, so alignment does not matter. The bytes 4D 49 42 38 give
  // 0x3842494D, which is the code 8BIM.
  std::uint64_t take(std::size_t count) {
    if (!has(count)) return fail(), 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t(bytes_[at_ + i]) << (8 * i);
    at_ += count;
    return value;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) {
  // Names are numbers here as a rule; string names are copied since the pointer dies.
  auto& names = *reinterpret_cast<std::vector<std::wstring>*>(list);
  // A numeric name is a small integer in the pointer, not a string to dereference. Resource 5
  // becomes "#5", a form FindResourceW reads back as the number, so load can treat both kinds
  // alike.
  names.push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                       : std::wstring(name));
  // TRUE keeps the enumeration going to the next resource.
  return TRUE;
}

}  // namespace

std::string code_text(ps::Code code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (24 - 8 * i));
  return text;
}

// The vendor must match as well, since another vendor may use the same key for something else. The
// pointer is into properties and dies when that vector changes.
const PiplProperty* Pipl::find(ps::Code key) const {
  for (const PiplProperty& property : properties) {
    if (property.vendor == kVendor && property.key == key) return &property;
  }
  return nullptr;
}

std::optional<std::string> Pipl::pstring(ps::Code key) const {
  const PiplProperty* property = find(key);
  // The length byte does not count itself: a length of 4 needs at least 5 bytes of data. Adding 1u
  // keeps the comparison unsigned.
  if (!property || property->data.empty() || property->data[0] + 1u > property->data.size()) return {};
  return std::string(reinterpret_cast<const char*>(property->data.data() + 1), property->data[0]);
}

std::optional<std::string> Pipl::cstring(ps::Code key) const {
  const PiplProperty* property = find(key);
  if (!property) return {};
  const auto* begin = reinterpret_cast<const char*>(property->data.data());
  // The search is bounded by the data, so a string without its terminating zero gives nothing
  // instead of reading on.
  const void* end = std::memchr(begin, 0, property->data.size());
  if (!end) return {};
  return std::string(begin, static_cast<const char*>(end));
}

std::optional<std::uint32_t> Pipl::word(ps::Code key) const {
  const PiplProperty* property = find(key);
  // Longer data is accepted and only its first four bytes are used.
  if (!property || property->data.size() < 4) return {};
  ByteReader reader(property->data.data(), 4);
  return reader.u32();
}

bool parse_pipl(const std::uint8_t* bytes, std::size_t size, Pipl& pipl, std::string& error) {
  ByteReader reader(bytes, size);
  const std::int16_t version = reader.i16();
  const std::int32_t format = reader.i32();
  const std::int32_t count = reader.i32();
  if (reader.failed()) return error = "property list shorter than its header", false;
  if (version != 1 || format != 0) return error = "property list of an unknown version", false;
  if (count < 0) return error = "property list with a negative count", false;
  // Cleared only once the header is accepted. An error further on leaves the properties read so
  // far, so use the result only after true.
  pipl.properties.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    PiplProperty property;
    property.vendor = reader.u32();
    property.key = reader.u32();
    property.id = reader.i32();
    const std::uint32_t length = reader.u32();
    // The length is checked before anything is allocated or copied. A failed padding skip in the
    // previous round also surfaces here.
    if (reader.failed() || length > reader.left()) {
      return error = "property " + std::to_string(i + 1) + " runs past the end of the list", false;
    }
    const std::uint8_t* data = reader.skip(length);
    property.data.assign(data, data + length);
    // The stored length should already be a multiple of 4; stepping by the rounded length also
    // reads lists whose writer stored the unpadded one.
    const std::uint32_t padding = (4 - length % 4) % 4;
    // A length of 5 steps over 3 more bytes, a length of 8 over none. The last property may lack
    // its padding, as nothing follows it.
    if (i + 1 < count) reader.skip(padding);
    pipl.properties.push_back(std::move(property));
  }
  return true;
}

// Suites and events are searched in stored order, so a key declared twice with different types
// gives the first one.
ps::Code Aete::type_of(ps::Code key) const {
  for (const AeteSuite& suite : suites) {
    for (const AeteEvent& event : suite.events) {
      for (const AeteParameter& parameter : event.parameters) {
        if (parameter.key == key) return parameter.type;
      }
    }
  }
  return 0;
}

bool parse_aete(const std::uint8_t* bytes, std::size_t size, Aete& aete, std::string& error) {
  ByteReader reader(bytes, size);
  const std::int16_t version = reader.i16();
  aete.major = reader.u8();
  aete.minor = reader.u8();
  aete.language = reader.i16();
  aete.script = reader.i16();
  const std::int16_t suites = reader.i16();
  if (reader.failed()) return error = "terminology shorter than its header", false;
  if (version != 1) return error = "terminology of an unknown version", false;
  aete.suites.clear();
  // A zero or negative count runs no rounds and gives an empty terminology.
  for (int s = 0; s < suites; ++s) {
    AeteSuite suite;
    suite.name = reader.pstring();
    suite.description = reader.pstring();
    suite.id = reader.u32();
    suite.level = reader.i16();
    suite.version = reader.i16();
    const std::int16_t events = reader.i16();
    // Testing failed() here stops a truncated resource from adding empty events up to the declared
    // count; the check after the three counts then rejects the suite.
    for (int e = 0; e < events && !reader.failed(); ++e) {
      AeteEvent event;
      event.name = reader.pstring();
      event.description = reader.pstring();
      event.event_class = reader.u32();
      event.id = reader.u32();
      event.reply_type = reader.u32();
      event.reply_description = reader.pstring();
      event.reply_flags = reader.u16();
      event.direct_type = reader.u32();
      event.direct_description = reader.pstring();
      event.direct_flags = reader.u16();
      const std::int16_t parameters = reader.i16();
      for (int p = 0; p < parameters && !reader.failed(); ++p) {
        AeteParameter parameter;
        parameter.name = reader.pstring();
        parameter.key = reader.u32();
        parameter.type = reader.u32();
        parameter.description = reader.pstring();
        parameter.flags = reader.u16();
        event.parameters.push_back(std::move(parameter));
      }
      suite.events.push_back(std::move(event));
    }
    const std::int16_t classes = reader.i16();
    const std::int16_t comparisons = reader.i16();
    const std::int16_t enumerations = reader.i16();
    if (reader.failed()) {
      return error = "suite " + std::to_string(s + 1) + " runs past the end of the terminology", false;
    }
    // The bodies of these declarations are not parsed, so the start of the next suite would be
    // unknown.
    if (classes != 0 || comparisons != 0 || enumerations != 0) {
      return error = "suite " + std::to_string(s + 1) + " declares classes, comparisons or enumerations",
             false;
    }
    aete.suites.push_back(std::move(suite));
  }
  return true;
}

std::optional<Terminology> parse_hstm(const PiplProperty& property) {
  ByteReader reader(property.data.data(), property.data.size());
  Terminology terminology;
  terminology.version = reader.i32();
  terminology.event_class = reader.u32();
  terminology.event_id = reader.u32();
  terminology.aete_id = reader.i16();
  if (reader.failed()) return {};
  const std::size_t rest = reader.left();
  const auto* scope = reinterpret_cast<const char*>(reader.skip(rest));
  // Even an empty scope needs its zero byte; with nothing left after the fixed fields the property
  // is rejected. Bytes after the zero are ignored.
  const void* end = rest ? std::memchr(scope, 0, rest) : nullptr;
  if (!end) return {};
  terminology.scope.assign(scope, static_cast<const char*>(end));
  return terminology;
}

std::optional<std::vector<std::uint8_t>> resource_bytes(HMODULE module, const wchar_t* type,
                                                        const wchar_t* name) {
  // FindResourceW takes the name before the type, the reverse of this function's own order.
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  // The copy stays valid after FreeLibrary, unlike the locked resource memory, which belongs to
  // the module.
  return std::vector<std::uint8_t>(begin, begin + SizeofResource(module, found));
}

bool PluginModule::load(const std::wstring& path, std::string& error) {
  // Drops any earlier module first, so module_ is null until a candidate below is accepted.
  unload();
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    return error = "cannot load the module (Windows error " + std::to_string(GetLastError()) + ")", false;
  }
  std::vector<std::wstring> names;
  EnumResourceNamesW(module, L"PIPL", collect_name, reinterpret_cast<LONG_PTR>(&names));
  if (names.empty()) error = "the module has no PiPL resource";
  for (const std::wstring& name : names) {
    const auto bytes = resource_bytes(module, L"PIPL", name.c_str());
    Pipl pipl;
    // parse_pipl has filled error by then; if no later list is accepted, the last reason written
    // is the one reported.
    if (!bytes || !parse_pipl(bytes->data(), bytes->size(), pipl, error)) continue;
    const auto entry_name = pipl.cstring(ps::MakeCode("wx86"));
    // A missing kind property compares unequal to the filter kind, so it is rejected as well.
    if (pipl.word(kKind) != kFilterKind || !entry_name) {
      error = "the module's PiPL describes no filter with a wx86 entry";
      continue;
    }
    // With the major version in the high half, a plain comparison orders versions: 0x00040001 is
    // refused. A list without vers counts as 0 and passes.
    if (pipl.word(ps::MakeCode("vers")).value_or(0) > kNewestInterface) {
      error = "the module needs an interface version above 4.0";
      continue;
    }
    auto entry =
        reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, entry_name->c_str())));
    if (!entry) {
      error = "the module does not export its entry '" + *entry_name + "'";
      continue;
    }
    module_ = module;
    entry_ = entry;
    pipl_ = std::move(pipl);
    // Counts all PIPL resources found, including those rejected or never tried.
    pipl_count_ = names.size();
    break;
  }
  // module_ still null means no candidate passed, so the local handle is released here; unload
  // would not know of it.
  if (!module_) {
    FreeLibrary(module);
    return false;
  }
  // Rejected lists before the accepted one may have left a message.
  error.clear();
  if (const PiplProperty* hstm = pipl_.find(ps::MakeCode("hstm"))) {
    const auto terminology = parse_hstm(*hstm);
    const auto bytes =
        terminology ? resource_bytes(module_, L"AETE", MAKEINTRESOURCEW(terminology->aete_id)) : std::nullopt;
    Aete aete;
    // None of these cases fails the load. Without an hstm property, both the terminology and its
    // error stay empty.
    if (!terminology) {
      aete_error_ = "the hstm property is malformed";
    } else if (!bytes) {
      aete_error_ = "the module has no AETE resource " + std::to_string(terminology->aete_id);
    } else if (parse_aete(bytes->data(), bytes->size(), aete, aete_error_)) {
      aete_ = std::move(aete);
    }
  }
  return true;
}

// The entry point lies inside the module, so it must not be called after this. Pointers obtained
// from aete() or from the property list end here too.
void PluginModule::unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  entry_ = nullptr;
  pipl_ = {};
  pipl_count_ = 0;
  aete_.reset();
  aete_error_.clear();
}

}  // namespace dvhost
