#pragma once

// `ble hid`: the HID reports sent to the adapter, and the records their lines become.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

struct HidKbmArgs {
  OptText device_id;
  OptText session_key;
  OptText key;
  OptText modifiers;  // `--mod`
  OptText text;
  OptText mouse_button;
  std::optional<std::int16_t> mouse_dx;
  std::optional<std::int16_t> mouse_dy;
  std::optional<std::int16_t> mouse_scroll;
  std::uint64_t hold = 50;
  std::uint64_t interval = 50;
  std::uint64_t wait = 30;
};
struct HidNsProArgs {
  OptText device_id;
  OptText session_key;
  OptText button;
  std::string dpad = "none";
  std::uint8_t lx = 128, ly = 128, rx = 128, ry = 128;
  std::uint64_t hold = 100;
  std::uint64_t wait = 30;
};
struct HidXboxArgs {
  OptText device_id;
  OptText session_key;
  OptText button;
  std::uint8_t lt = 0, rt = 0;
  std::int16_t lx = 0, ly = 0, rx = 0, ry = 0;
  std::uint64_t hold = 100;
  std::uint64_t wait = 30;
};
struct HidRawArgs {
  OptText device_id;
  std::string mode;
  std::string hex;
  std::uint32_t repeat = 1;
  std::uint64_t interval = 20;
  std::uint64_t wait = 30;
  bool auto_release = false;
};
using BleHidCommand = std::variant<HidKbmArgs, HidNsProArgs, HidXboxArgs, HidRawArgs>;

// Adds the subcommands to the command so named; also used where another tree carries the same
// commands.
zv::args::Command add_ble_hid_subcommands(zv::args::Command hid);
std::expected<BleHidCommand, zv::args::ReadError> read_ble_hid(const zv::args::ArgMatches& hid);

}  // namespace zv::cli::commands::ble
