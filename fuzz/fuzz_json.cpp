// Parses arbitrary bytes with the strict reader; whatever it accepts must write
// (compact and pretty) and read back to an equal value tree.

#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = zv::core::json::parse(std::span<const std::uint8_t>(data, size));
  if (!value) {
    if (value.error().text.empty()) zv::core::fatal("json fuzz: failure without a message");
    return 0;
  }
  for (auto style : {zv::core::json::Style::compact, zv::core::json::Style::pretty}) {
    auto text = zv::core::json::write(*value, style);
    auto again = zv::core::json::parse(text);
    if (!again) zv::core::fatal("json fuzz: written text does not read back");
    if (*again != *value) zv::core::fatal("json fuzz: round trip changed the value");
  }
  return 0;
}
