// `ondrel dfu`: firmware update over the vendor channel.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/device_ondrel/dfu.hpp>
#include <zv/protocol/smp_update.hpp>

namespace zv::cli::commands::ondrel {

namespace out = zv::cli::app::output;
namespace dfu = zv::device_ondrel::dfu;

namespace {

std::string hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (auto x : b) s += fmt::format("{:02x}", x);
  return s;
}

bool same_hash(const std::vector<std::uint8_t>& slot, const std::array<std::uint8_t, 32>& image) {
  return slot.size() == 32 && std::equal(slot.begin(), slot.end(), image.begin());
}

// What the test mark, the confirmation or the reset may have left the adapter holding, once a
// step did not end cleanly (a stop, which mutes every other line, or no answer): said past the
// mute.
void say_mark_left(const dfu::UsbDfuClient& d) {
  if (const auto left = zv::ble::dfu::mark_left_text(d.mark_left())) out::warn_left_behind(*left);
}

asio::awaitable<int> update(dfu::UsbDfuClient& d, const Dfu& a, const std::string& id, bool ask,
                            const out::Sink& sink) {
  if (a.list_only) {
    sink.print_cyan("Querying image list...");
    auto slots = co_await d.list_images();
    if (!slots) {
      out::print_error("Failed to list images: " + slots.error().message());
      co_return 1;
    }
    for (const auto& s : *slots) {
      sink.print_cyan(fmt::format("  Slot {}: version={} active={} confirmed={} pending={}", s.slot,
                                  zv::core::escape_controls(s.version), s.active, s.confirmed, s.pending));
      if (!s.hash.empty()) sink.print_dim("    hash: " + hex(s.hash));
    }
    co_return 0;
  }
  std::error_code ec;
  (void)std::filesystem::status(a.firmware, ec);
  if (ec || !std::filesystem::exists(a.firmware, ec)) {
    out::print_error("Firmware file not found: " + zv::core::escape_controls(a.firmware));
    co_return 1;
  }
  auto image = dfu::extract_firmware_from_zip(a.firmware);
  if (!image) {
    out::print_error("Failed to extract firmware: " + image.error().message());
    co_return 1;
  }
  // Before anything goes to the adapter: an image cut short must not be uploaded and marked.
  if (auto laid_out = dfu::check_image_layout(*image); !laid_out) {
    out::print_error("Failed to extract firmware: " + laid_out.error().message());
    co_return 1;
  }
  const auto hash = dfu::image_hash(*image);
  auto slots = co_await d.list_images();
  if (!slots) {
    out::print_error("Failed to query image state: " + slots.error().message());
    co_return 1;
  }
  for (const auto& s : *slots) {
    if (!s.active || !same_hash(s.hash, hash)) continue;
    if (s.confirmed) {
      sink.print_green("Target firmware is already active and confirmed.");
      co_return 0;
    }
    sink.print_cyan("Confirming active test image...");
    auto c = co_await d.confirm();
    if (!c) {
      out::print_error("Confirm failed: " + c.error().message());
      say_mark_left(d);
      co_return 1;
    }
    sink.print_green("Active firmware image confirmed.");
    co_return 0;
  }
  // A slot pending its boot is in use: the adapter takes no upload into it, nor its erase.
  const auto pending = zv::protocol::smp::pending_secondary(*slots, hash);
  using Pending = zv::protocol::smp::PendingSecondary::Kind;
  if (pending.kind == Pending::other_image) {
    auto text = zv::ble::dfu::pending_other_image_text(
        pending.hash, fmt::format("`zentravoke ondrel reboot {}`", zv::core::escape_controls(id)));
    text[0] = 'T';
    out::print_error(text);
    co_return 1;
  }
  bool staged = false;
  for (const auto& s : *slots) staged = staged || (!s.active && same_hash(s.hash, hash));
  sink.print_cyan(
      fmt::format("Firmware image: {} bytes from {}", image->size(), zv::core::escape_controls(a.firmware)));
  if (ask) {
    sink.print_yellow("This will upload new firmware to the Ondrel and trigger a reboot.");
    sink.print_dim("Use --yes to skip this prompt.");
    const bool go_on = co_await confirm_continue(sink);
    if (!go_on) co_return 0;
  }
  if (pending.kind == Pending::this_image) {
    // The pending flag says the adapter took a test mark of this image, and the boot checks the
    // image before it runs it: the mark and the reset are what is left to do.
    sink.print_cyan("Matching image is already present in the secondary slot; skipping upload.");
  } else {
    // A slot's hash is the one the image claims in its own trailer, which a damaged upload keeps:
    // it proves nothing about the bytes there. Only an upload whose first chunk names the digest
    // lets the adapter check them, so a matching image is uploaded again, never marked as it is.
    if (staged)
      sink.print_cyan("Matching image is already present in the secondary slot, but nothing shows it arrived "
                      "intact; uploading it again.");
    sink.print_cyan("Uploading firmware...");
    const auto t0 = std::chrono::steady_clock::now();
    auto up = co_await d.upload(*image, dfu::print_progress);
    const auto ex = co_await asio::this_coro::executor;
    // An upload ends as cancelled only when the command was stopped, whichever of its waits saw
    // the stop first.
    const bool cancelled = !up && up.error().kind == zv::device_ondrel::OndrelDeviceError::Kind::Cancelled;
    if (zv::core::stopping(ex) || cancelled) {
      // The user stopped the update: said only when it is so, what the adapter may still hold
      // (the progress line ended first).
      if (d.slot_may_hold_unverified()) {
        std::fputs("\n", stderr);
        out::warn_left_behind(d.erase_unanswered() ? zv::ble::dfu::stopped_erase_text(*d.erase_unanswered())
                                                   : zv::ble::dfu::stopped_upload_text(std::nullopt));
      }
      co_return 1;
    }
    std::fputs("\n", stderr);
    if (!up) {
      out::print_error("Upload failed: " + up.error().message());
      co_return 1;
    }
    sink.print_green(fmt::format("Upload complete in {:.1f}s",
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()));
  }
  sink.print_cyan("Marking image for test boot...");
  auto marked = co_await d.mark_test(hash);
  if (!marked) {
    out::print_error("Failed to mark image for test boot: " + marked.error().message());
    say_mark_left(d);
    co_return 1;
  }
  sink.print_cyan("Resetting device...");
  // The adapter must say it takes the reset before the update counts as done.
  auto reset = co_await d.reset();
  if (!reset) {
    out::print_error("Reset failed: " + reset.error().message());
    sink.print_dim("The image is marked for test boot; power-cycle the Ondrel to boot it.");
    // A stop mutes the lines above.
    const auto ex = co_await asio::this_coro::executor;
    if (zv::core::stopping(ex)) say_mark_left(d);
    // An answer that refuses the reset is the adapter's no, as for every other step; no answer
    // leaves it unknown whether the adapter took it.
    co_return reset.error().kind == zv::device_ondrel::OndrelDeviceError::Kind::Dfu ? 1 : 4;
  }
  sink.print_green("DFU complete. Device is rebooting with new firmware.");
  sink.print_dim("Run 'zentravoke ondrel status <id>' after reconnection to verify.");
  co_return 0;
}

}  // namespace

asio::awaitable<int> upload_dfu(Adapter& adapter, const Dfu& a, bool ask) {
  if (a.chunk_size == 0) {
    out::print_error("--chunk-size must be at least 1 (it is clamped to 64..4096 bytes)");
    co_return 1;
  }
  auto client = co_await adapter.client();
  if (!client) co_return client.error();
  dfu::UsbDfuClient d(**client, a.chunk_size);
  co_return co_await update(d, a, adapter.id().value_or("<id>"), ask, adapter.sink());
}

}  // namespace zv::cli::commands::ondrel
