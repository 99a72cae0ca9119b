// Macro files: a configuration that reads writes back (as text and as a value) to the
// same configuration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/ondrel_macro.hpp>

using zv::protocol::ondrel_macro::OndrelMacroV1Config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tree = zv::core::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree) return 0;
  auto r = OndrelMacroV1Config::from_document(*tree);
  if (!r) return 0;
  if (OndrelMacroV1Config::from_json_value(r->serialize_to_value()) != *r) zv::core::fatal("macro json: value round trip");
  auto text = zv::core::json::parse(r->serialize());
  if (!text || OndrelMacroV1Config::from_json_value(*text) != *r) zv::core::fatal("macro json: text round trip");
  // Finalised, any configuration that validates encodes and decodes.
  auto copy = *r;
  copy.finalize();
  if (copy.validate()) {
    auto back = OndrelMacroV1Config::parse(copy.to_bytes());
    if (!back) zv::core::fatal("macro json: a valid configuration did not decode");
  }
  return 0;
}
