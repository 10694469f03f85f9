/*
 * Builds descriptor items, looks them up, prints them, and turns a whole descriptor into one flat
 * byte block and back. The block is a header of magic and item count followed by fixed-size
 * records in descriptor order, so encoding and decoding must agree on WireItem's layout.
 */
#include "tools/host/descriptor.h"

#include <cstring>
#include <sstream>

#include "tools/host/plugin_module.h"

namespace dvhost {
namespace {

constexpr std::uint32_t kMagic = 0x64764453;  // marks a block this host encoded

struct WireItem {
  ps::Code key;
  ps::Code type;
  std::int32_t integer;
  std::uint32_t boolean;
  ps::Code unit;
  ps::Code enumerated;
  double number;
};

}  // namespace

DescriptorItem integer_item(ps::Code key, std::int32_t value) {
  return {.key = key, .type = ps::kTypeInteger, .integer = value};
}

DescriptorItem float_item(ps::Code key, double value) {
  return {.key = key, .type = ps::kTypeFloat, .number = value};
}

DescriptorItem boolean_item(ps::Code key, bool value) {
  return {.key = key, .type = ps::kTypeBoolean, .boolean = value};
}

// The first match wins when a key occurs twice; the pointer is into `descriptor` and lasts only
// until that is changed or destroyed.
const DescriptorItem* find_item(const Descriptor& descriptor, ps::Code key) {
  for (const DescriptorItem& item : descriptor) {
    if (item.key == key) return &item;
  }
  return nullptr;
}

std::vector<std::uint8_t> encode_descriptor(const Descriptor& descriptor) {
  const std::uint32_t header[2] = {kMagic, static_cast<std::uint32_t>(descriptor.size())};
  std::vector<std::uint8_t> bytes(sizeof header + descriptor.size() * sizeof(WireItem));
  std::memcpy(bytes.data(), header, sizeof header);
  std::uint8_t* at = bytes.data() + sizeof header;
  for (const DescriptorItem& item : descriptor) {
    const WireItem wire{item.key,  item.type,       item.integer, item.boolean ? 1u : 0u,
                        item.unit, item.enumerated, item.number};
    std::memcpy(at, &wire, sizeof wire);
    at += sizeof wire;
  }
  return bytes;
}

// Empty result for null, a short block, a foreign magic or a count the bytes cannot hold; bytes
// after the last record are ignored.
std::optional<Descriptor> decode_descriptor(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t header[2];
  if (!bytes || size < sizeof header) return {};
  std::memcpy(header, bytes, sizeof header);
  // Dividing the size avoids a count times record size that could wrap: a count of 3 with room for
  // two records gives 2 < 3 and is refused before anything is allocated.
  if (header[0] != kMagic || (size - sizeof header) / sizeof(WireItem) < header[1]) return {};
  Descriptor descriptor(header[1]);
  const std::uint8_t* at = bytes + sizeof header;
  for (DescriptorItem& item : descriptor) {
    WireItem wire;
    std::memcpy(&wire, at, sizeof wire);
    at += sizeof wire;
    // Positional, in DescriptorItem's order, which puts `number` before `boolean`, unlike
    // WireItem.
    item = {wire.key, wire.type, wire.integer, wire.number, wire.boolean != 0, wire.unit, wire.enumerated};
  }
  return descriptor;
}

std::string item_text(const DescriptorItem& item) {
  std::ostringstream text;
  text << code_text(item.key) << ' ' << code_text(item.type) << ' ';
  if (item.type == ps::kTypeInteger) text << item.integer;
  // Stream default precision: 0.12345678 prints as 0.123457.
  if (item.type == ps::kTypeFloat || item.type == ps::kTypeUnitFloat) text << item.number;
  if (item.type == ps::kTypeBoolean) text << (item.boolean ? "true" : "false");
  if (item.type == ps::kTypeEnumerated) text << code_text(item.enumerated);
  return text.str();
}

}  // namespace dvhost
