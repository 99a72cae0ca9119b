// Mapping table JSON files: a table that reads writes back to text and to a value that
// read to the same table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zv/core/fatal.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

using zv::protocol::jc2::Jc2MappingV7Config;
using zv::protocol::jc2::Jc2MappingV7Entry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)Jc2MappingV7Entry::deserialize_json(text);
  auto r = Jc2MappingV7Config::deserialize_json(text);
  if (!r) return 0;
  auto again = Jc2MappingV7Config::deserialize_json(r->to_pretty_json());
  if (!again || *again != *r) zv::core::fatal("v7 json: pretty text round trip");
  auto compact = Jc2MappingV7Config::deserialize_json(r->write_json(false));
  if (!compact || *compact != *r) zv::core::fatal("v7 json: compact text round trip");
  // Whatever the JSON held, encoding its blob never fails; decoding may refuse it.
  (void)Jc2MappingV7Config::decode(r->to_bytes());
  return 0;
}
