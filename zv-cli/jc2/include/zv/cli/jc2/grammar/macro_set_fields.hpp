#pragma once

// The fields of `macro set` that `ble macro` and `ondrel macro` read alike: the macro, its
// trigger, its output and its timing. Each family reads its link (device id and session key and
// wait over BLE, device id and --json over USB) beside them. Here because both macro grammars
// stand on the Joy-Con 2 grammar pieces, and Joy-Con 2 sources are what a macro triggers on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/matches.hpp>

namespace zv::cli::grammar_kit {

template <class Record>
void read_macro_set_fields(zv::args::Reader& r, Record& set) {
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

}  // namespace zv::cli::grammar_kit
