#pragma once

// `ble hid`: the records of the HID report words, their arguments and readers (the words are
// rows of the family). Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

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

zv::args::Command hid_kbm_arguments(zv::args::Command kbm);
std::expected<HidKbmArgs, zv::args::ReadError> read_hid_kbm(const zv::args::ArgMatches& kbm);
zv::args::Command hid_nspro_arguments(zv::args::Command nspro);
std::expected<HidNsProArgs, zv::args::ReadError> read_hid_nspro(const zv::args::ArgMatches& nspro);
zv::args::Command hid_xbox_arguments(zv::args::Command xbox);
std::expected<HidXboxArgs, zv::args::ReadError> read_hid_xbox(const zv::args::ArgMatches& xbox);
zv::args::Command hid_raw_arguments(zv::args::Command raw);
std::expected<HidRawArgs, zv::args::ReadError> read_hid_raw(const zv::args::ArgMatches& raw);

}  // namespace zv::cli::commands::ble
