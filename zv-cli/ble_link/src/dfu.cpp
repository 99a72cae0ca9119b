#include <zv/cli/ble_link/dfu.hpp>

#include <cstdio>
#include <functional>

#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_cbor.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/core/terminal_json.hpp>
#include <zv/protocol/smp_update.hpp>

namespace zv::cli::commands::ble::link {
namespace bd = zv::ble::dfu;
namespace out = zv::cli::app::output;
using nlohmann::json;

namespace {
namespace central = zv::ble::central;


constexpr std::uint64_t lookup_seconds = 10;

nlohmann::json body_json(const bd::ReplyBody& body) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : body) out[key] = core::json::cbor_value_to_json(value);
  return out;
}

// Finds, connects and opens the SMP channel of the adapter the target names.
asio::awaitable<CmdResult<bd::DfuClient>> open(BackendPtr backend, app::config::ConfigStore& store, OptText target,
                                               std::uint64_t seconds) {
  auto p = co_await locate_target(std::move(backend), store, std::move(target), seconds);
  if (!p) co_return std::unexpected(p.error());
  auto connected = co_await central::connect(*p);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));
  auto discovered = co_await central::discover_services(*p);
  if (!discovered) co_return std::unexpected(from_ble(discovered.error()));
  auto client = bd::DfuClient::create(*p);
  auto opened = co_await bd::open_smp(client);
  if (!opened) co_return std::unexpected(from_ble(opened.error()));
  co_return std::move(client);
}

asio::awaitable<void> close(bd::DfuClient& client) { (void)co_await central::disconnect(client.peripheral); }

}  // namespace

void print_image_state(const nlohmann::json& state) {
  out::write_json_stdout(core::terminal_json(core::json::write_pretty(state)));
}

void ProgressLine::operator()(std::uint64_t done, std::uint64_t total) {
  // A stopped command shows no progress it makes on its way out.
  if (core::output_muted()) return;
  const std::uint64_t percent = total == 0 ? 0 : done * 100 / total;
  if (last_ == percent) return;
  last_ = percent;
  std::fputs(("\rUpload: " + std::to_string(percent) + "%").c_str(), stdout);
  std::fflush(stdout);
}

asio::awaitable<CmdResult<void>> flash(BackendPtr backend, app::config::ConfigStore& store, DfuFlashArgs a) {
  const bd::UploadTiming waits;
  co_return co_await flash_with_waits(std::move(backend), store, std::move(a), waits);
}

asio::awaitable<CmdResult<void>> flash_with_waits(BackendPtr backend, app::config::ConfigStore& store, DfuFlashArgs a,
                                                  bd::UploadTiming t) {
  auto image = bd::load_image(a.file);
  if (!image) co_return std::unexpected(from_ble(image.error()));
  auto info = bd::parse_image_header(*image);
  if (!info) co_return std::unexpected(from_ble(info.error()));
  // Test and confirm name the image by the hash in its TLVs, or, for an image without one, by
  // the SHA-256 of all its bytes (the digest the first upload request carries).
  auto hash = bd::image_hash_for_state(*image);
  if (!hash) co_return std::unexpected(from_ble(hash.error()));
  out::info("Firmware version: " + info->version + "  (" + std::to_string(info->image_size) + " bytes)");
  auto client = co_await open(std::move(backend), store, a.target, a.wait);
  if (!client) co_return std::unexpected(client.error());
  std::optional<bd::UploadProgress> progress = bd::UploadProgress(ProgressLine{});
  auto uploaded = co_await bd::upload_image(*client, std::move(*image), std::move(progress), t);
  const auto ex = co_await asio::this_coro::executor;
  if (core::stopping(ex)) {
    // The user stopped the update: said only when it is so, what the adapter may still hold (the
    // progress line ended first).
    if (client->slot_may_hold_unverified) {
      std::fputs("\n", stdout);
      std::fflush(stdout);
      out::warn_left_behind(client->erase_unanswered ? bd::stopped_erase_text(*client->erase_unanswered)
                                                     : bd::stopped_upload_text(bd::ble_erase_command));
    }
    co_return std::unexpected(from_ble(zv::ble::BleError::cancelled()));
  }
  if (!uploaded) {
    std::fputs("\n", stdout);
    co_return std::unexpected(from_ble(uploaded.error()));
  }
  out::write_line_stdout("");
  // A secondary slot pending its boot is in use: the adapter took no upload into it.
  using Pending = zv::protocol::smp::PendingSecondary::Kind;
  const auto& pending = uploaded->pending;
  if (pending.kind == Pending::other_image)
    co_return std::unexpected(
        from_ble(zv::ble::BleError::dfu(bd::pending_other_image_text(pending.hash, "`zentravoke ble dfu reset`"))));
  if (pending.kind == Pending::this_image) {
    // The pending flag says the adapter took a mark of this image, and the boot checks the
    // image before it runs it: what is left is the mark or confirmation asked for, and the reset.
    out::info("Matching image is already present in the secondary slot; skipping upload.");
  } else {
    out::success("upload complete");
  }
  // A step that did not end cleanly (a stop, a time-out) may leave a mark behind that the next
  // reset boots: said once, past the stop's mute, before the error. An adapter's clean refusal
  // says itself what it did not take, after the lines of the steps it took.
  auto say_mark_left = [&client] {
    if (const auto left = bd::mark_left_text(client->mark_left)) out::warn_left_behind(*left);
  };
  auto failed = [&say_mark_left](const zv::ble::BleError& e) {
    if (e.kind != zv::ble::BleError::Kind::Dfu) say_mark_left();
    return std::unexpected(from_ble(e));
  };
  if (a.confirm) {
    auto r = co_await bd::write_image_state(*client, *hash, t);
    if (!r) co_return failed(r.error());
    out::success("image confirmed");
  } else if (a.test) {
    auto r = co_await bd::mark_image_test(*client, *hash, t);
    if (!r) co_return failed(r.error());
    out::success("image marked for test boot");
  }
  if (a.reset) {
    auto r = co_await bd::reset_device(*client, t);
    if (!r) co_return failed(r.error());
    out::success("reset sent");
  }
  // Stopped after the last step's answer: what it took stays.
  if (core::stopping(ex)) say_mark_left();
  co_await close(*client);
  co_return CmdResult<void>{};
}

namespace {

using SmpStep = std::function<asio::awaitable<CmdResult<void>>(bd::DfuClient&)>;

// `step` on a connection of its own to the adapter the target names; the connection is closed
// after a step that succeeded.
asio::awaitable<CmdResult<void>> with_client(BackendPtr backend, app::config::ConfigStore& store, OptText target,
                                             SmpStep step) {
  auto client = co_await open(std::move(backend), store, std::move(target), lookup_seconds);
  if (!client) co_return std::unexpected(client.error());
  auto done = co_await step(*client);
  if (!done) co_return done;
  co_await close(*client);
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> show_state(bd::DfuClient& client) {
  auto body = co_await bd::read_image_state(client);
  if (!body) co_return std::unexpected(from_ble(body.error()));
  print_image_state(body_json(*body));
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> erase_secondary(bd::DfuClient& client) {
  auto r = co_await bd::erase_slot(client);
  if (!r) co_return std::unexpected(from_ble(r.error()));
  out::success("secondary slot erased");
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> confirm_running(bd::DfuClient& client) {
  auto r = co_await bd::write_image_state(client, std::nullopt);
  if (!r) co_return std::unexpected(from_ble(r.error()));
  out::success("image confirmed");
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> send_reset(bd::DfuClient& client) {
  auto r = co_await bd::reset_device(client);
  if (!r) co_return std::unexpected(from_ble(r.error()));
  out::success("reset command sent (device will disconnect)");
  co_return CmdResult<void>{};
}

}  // namespace

asio::awaitable<CmdResult<void>> state(BackendPtr backend, app::config::ConfigStore& store, OptText target) {
  co_return co_await with_client(std::move(backend), store, std::move(target), show_state);
}

asio::awaitable<CmdResult<void>> echo(BackendPtr backend, app::config::ConfigStore& store, DfuEcho args) {
  SmpStep step = [message = std::move(args.message)](bd::DfuClient& client) -> asio::awaitable<CmdResult<void>> {
    auto body = co_await bd::echo(client, message);
    if (!body) co_return std::unexpected(from_ble(body.error()));
    if (auto ok = bd::check_smp_rc(*body, "echo"); !ok) co_return std::unexpected(from_ble(ok.error()));
    // The adapter's texts may hold anything: the writer keeps the line valid JSON.
    out::info(core::json::write(body_json(*body)));
    co_return CmdResult<void>{};
  };
  co_return co_await with_client(std::move(backend), store, std::move(args.target), std::move(step));
}

asio::awaitable<CmdResult<void>> erase(BackendPtr backend, app::config::ConfigStore& store, OptText target) {
  co_return co_await with_client(std::move(backend), store, std::move(target), erase_secondary);
}

asio::awaitable<CmdResult<void>> confirm(BackendPtr backend, app::config::ConfigStore& store, OptText target) {
  co_return co_await with_client(std::move(backend), store, std::move(target), confirm_running);
}

asio::awaitable<CmdResult<void>> reset(BackendPtr backend, app::config::ConfigStore& store, OptText target) {
  co_return co_await with_client(std::move(backend), store, std::move(target), send_reset);
}

CmdResult<void> image_info(const std::string& path, const out::Sink& sink) {
  auto image = bd::load_image(path);
  if (!image) return std::unexpected(from_ble(image.error()));
  auto info = bd::parse_image_header(*image);
  if (!info) return std::unexpected(from_ble(info.error()));
  if (sink.json()) {
    out::print_json_value(json{{"embeddedHash", info->embedded_hash ? json(*info->embedded_hash) : json(nullptr)},
                               {"hash", info->hash},
                               {"hashValid", info->hash_valid ? json(*info->hash_valid) : json(nullptr)},
                               {"headerSize", info->header_size},
                               {"imageSize", info->image_size},
                               {"version", info->version}});
    return {};
  }
  out::info("Version:       " + info->version);
  out::info("Image size:    " + std::to_string(info->image_size) + " bytes");
  out::info("Header size:   " + std::to_string(info->header_size) + " bytes");
  out::info("SHA-256:       " + info->hash);
  if (info->embedded_hash) {
    out::info("Embedded hash: " + *info->embedded_hash);
    out::info(std::string("Hash valid:    ") + (info->hash_valid.value_or(false) ? "yes" : "no"));
  }
  return {};
}

}  // namespace zv::cli::commands::ble::link
