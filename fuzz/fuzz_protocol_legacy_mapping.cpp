// Legacy 45-byte mapping record: from READ_MAPPING replies and from JSON. A decoded
// record writes back the same wire bytes and the same JSON.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/jc2_mapping.hpp>

using zv::protocol::jc2::Jc2MappingConfig;

// Tries the input twice, first as a binary record and then as JSON text, each independent of the
// other. Refused bytes still go on to the JSON half, while text that is no JSON or no record ends
// the run quietly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in{data, size};
  if (auto r = Jc2MappingConfig::parse_payload(in)) {
    auto wire = r->copy_wire_bytes();
    if (!std::equal(wire.begin(), wire.end(), in.begin())) zv::core::fatal("legacy: wire round trip");
    // The stored checksum must equal the one computed from the decoded fields.
    if (r->compute_checksum() != r->checksum) zv::core::fatal("legacy: accepted a bad checksum");
  }
  auto tree = zv::core::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree) return 0;
  auto rec = Jc2MappingConfig::from_json_value(*tree);
  if (!rec) return 0;
  if (Jc2MappingConfig::from_json_value(rec->to_json_value()) != *rec) zv::core::fatal("legacy: value round trip");
  // This parse throws on malformed text, so bad output from write_json also ends the run as a
  // failure.
  if (Jc2MappingConfig::from_json_value(nlohmann::json::parse(rec->write_json())) != *rec)
    zv::core::fatal("legacy: text round trip");
  return 0;
}
