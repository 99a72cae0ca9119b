#include <zv/cli/jc2/grammar/macro_set_fields.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::cli::commands::jc2 {

void read_macro_set_fields(zv::args::Reader& r, zv::protocol::ondrel_macro::MacroSetFields& set) {
  set.name = r.get<std::string>("name");
  set.trigger = r.get<std::string>("trigger");
  set.target = r.get<std::string>("target");
  set.tap = r.get<std::vector<std::string>>("tap");
  set.tap_ms = r.get<std::uint16_t>("tap_ms");
  set.gap_ms = r.get<std::uint16_t>("gap_ms");
  set.deadzone = r.get<std::optional<std::uint8_t>>("deadzone");
  set.threshold = r.get<std::optional<std::uint8_t>>("threshold");
  set.on = r.get<std::string>("on");
  set.hold_ms = r.get<std::uint16_t>("hold_ms");
  set.passthrough = r.get<bool>("passthrough");
  set.dry_run = r.get<bool>("dry_run");
  set.readback = r.get<bool>("readback");
}

}  // namespace zv::cli::commands::jc2
