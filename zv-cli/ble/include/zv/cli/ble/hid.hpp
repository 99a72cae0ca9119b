#pragma once
// `ble hid kbm|nspro|xbox|raw`: HID reports built from the options and sent to the adapter,
// which replays them on USB as the device type it emulates.

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ble/access.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::hid {

struct HidSendRequest {
  OptText device_id;
  OptText session_key;
  std::vector<core::Bytes> reports;
  zv::ble::DeviceMode mode = zv::ble::DeviceMode::Kbm;
  std::uint64_t interval_ms = 0;
  std::uint64_t hold_ms = 0;
  std::uint64_t wait_s = 0;
};

// The request a word's options make; every option error is found here, before anything is sent.
link::CmdResult<HidSendRequest> build_request(const HidKbmArgs& args);
link::CmdResult<HidSendRequest> build_request(const HidNsProArgs& args);
link::CmdResult<HidSendRequest> build_request(const HidXboxArgs& args);
link::CmdResult<HidSendRequest> build_request(const HidRawArgs& args);

// The pause after report `i` of `n`.
std::uint64_t pause_after_ms(std::size_t i, std::size_t n, std::uint64_t hold_ms, std::uint64_t interval_ms);

// The local road: the host peripheral, the adapter's subscription awaited (bounded), then the
// reports; Ctrl+C stops the sending and flushes a zero release report.
asio::awaitable<link::CmdResult<void>> send_local(zv::cli::app::Context& ctx, HidSendRequest request);

// The daemon road: one `hid.raw` request per report (5 s bound each), with the same pauses,
// except none after the last report. A failed request ends the sending; later reports stay
// unsent.
asio::awaitable<link::CmdResult<void>> send_via_daemon(const zv::cli::app::output::Sink& sink, HidSendRequest request);

// The reports through a BLE daemon when one answers, else on the local road; a daemon that is
// half alive stops the command with the client's text.
asio::awaitable<link::CmdResult<void>> send_reports(zv::cli::app::Context& ctx, HidSendRequest request);

}  // namespace zv::cli::commands::ble::hid
