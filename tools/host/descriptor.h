// Descriptor: the host's scripting descriptor, an ordered list of keyed, typed values.
//
// The host keeps the values in the data block of a descriptor handle, as `encode_descriptor`
// lays them out; the module sees only the handle and reads and writes it through the
// descriptor procedures. Putting a key twice keeps both items, so a test can see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostsvc/filter_api.h"

namespace dvhost {

struct DescriptorItem {
  ps::Code key = 0;
  ps::Code type = 0;         // long, doub, bool, UntF or enum
  std::int32_t integer = 0;  // long
  double number = 0;         // doub and UntF
  bool boolean = false;      // bool
  ps::Code unit = 0;         // UntF: the unit; enum: the enumeration's type
  ps::Code enumerated = 0;   // enum: the value

  friend bool operator==(const DescriptorItem&, const DescriptorItem&) = default;
};

using Descriptor = std::vector<DescriptorItem>;

DescriptorItem integer_item(ps::Code key, std::int32_t value);
DescriptorItem float_item(ps::Code key, double value);
DescriptorItem boolean_item(ps::Code key, bool value);

// The first item under `key`, or null.
const DescriptorItem* find_item(const Descriptor& descriptor, ps::Code key);

std::vector<std::uint8_t> encode_descriptor(const Descriptor& descriptor);
// Nothing when the bytes are not a descriptor this host wrote.
std::optional<Descriptor> decode_descriptor(const std::uint8_t* bytes, std::size_t size);

// "RADI doub 12.5" and the like, for messages.
std::string item_text(const DescriptorItem& item);

}  // namespace dvhost
