#include <zv/cli/ble/dfu.hpp>

#include <cstdio>

#include <nlohmann/json.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_cbor.hpp>

namespace zv::cli::commands::ble::dfu {
namespace bd = zv::ble::dfu;
namespace out = zv::cli::output;
using common::CmdResult;
using common::from_ble;
using common::plain;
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
asio::awaitable<CmdResult<bd::DfuClient>> open(common::BackendPtr backend, config::ConfigStore& store, OptText target,
                                               std::uint64_t seconds) {
  auto p = co_await common::locate_target(std::move(backend), store, std::move(target), seconds);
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

void ProgressLine::operator()(std::uint64_t done, std::uint64_t total) {
  const std::uint64_t percent = total == 0 ? 0 : done * 100 / total;
  if (last_ == percent) return;
  last_ = percent;
  std::fputs(("\rUpload: " + std::to_string(percent) + "%").c_str(), stdout);
  std::fflush(stdout);
}

asio::awaitable<CmdResult<void>> flash(common::BackendPtr backend, config::ConfigStore& store, DfuFlashArgs a) {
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
  auto uploaded = co_await bd::upload_image(*client, std::move(*image), std::move(progress));
  if (!uploaded) {
    std::fputs("\n", stdout);
    co_return std::unexpected(from_ble(uploaded.error()));
  }
  out::write_line_stdout("");
  out::success("upload complete");
  if (a.confirm) {
    auto r = co_await bd::write_image_state(*client, *hash);
    if (!r) co_return std::unexpected(from_ble(r.error()));
    out::success("image confirmed");
  } else if (a.test) {
    auto r = co_await bd::mark_image_test(*client, *hash);
    if (!r) co_return std::unexpected(from_ble(r.error()));
    out::success("image marked for test boot");
  }
  if (a.reset) {
    auto r = co_await bd::reset_device(*client);
    if (!r) co_return std::unexpected(from_ble(r.error()));
    out::success("reset sent");
  }
  co_await close(*client);
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> run(common::BackendPtr backend, config::ConfigStore& store, BleDfuCommand command,
                                     bool as_json) {
  if (auto* c = std::get_if<DfuImageInfo>(&command)) co_return image_info(c->file, as_json);
  if (auto* c = std::get_if<DfuFlashArgs>(&command)) co_return co_await flash(std::move(backend), store, *c);
  OptText target = std::visit(
      [](const auto& v) -> OptText {
        if constexpr (requires { v.target; }) return v.target;
        else return std::nullopt;
      },
      command);
  auto client = co_await open(std::move(backend), store, target, lookup_seconds);
  if (!client) co_return std::unexpected(client.error());
  if (std::holds_alternative<DfuState>(command)) {
    auto body = co_await bd::read_image_state(*client);
    if (!body) co_return std::unexpected(from_ble(body.error()));
    // An answer that reports an error is no state to show.
    if (auto ok = bd::check_smp_rc(*body); !ok) co_return std::unexpected(from_ble(ok.error()));
    out::print_json_value(body_json(*body));
  } else if (auto* e = std::get_if<DfuEcho>(&command)) {
    auto body = co_await bd::echo(*client, e->message);
    if (!body) co_return std::unexpected(from_ble(body.error()));
    if (auto ok = bd::check_smp_rc(*body); !ok) co_return std::unexpected(from_ble(ok.error()));
    // The adapter's texts may hold anything: the writer keeps the line valid JSON.
    out::info(core::json::write(body_json(*body)));
  } else if (std::holds_alternative<DfuErase>(command)) {
    auto r = co_await bd::erase_slot(*client);
    if (!r) co_return std::unexpected(from_ble(r.error()));
    out::success("secondary slot erased");
  } else if (std::holds_alternative<DfuConfirm>(command)) {
    auto r = co_await bd::write_image_state(*client, std::nullopt);
    if (!r) co_return std::unexpected(from_ble(r.error()));
    out::success("image confirmed");
  } else {
    auto r = co_await bd::reset_device(*client);
    if (!r) co_return std::unexpected(from_ble(r.error()));
    out::success("reset command sent (device will disconnect)");
  }
  co_await close(*client);
  co_return CmdResult<void>{};
}

CmdResult<void> image_info(const std::string& path, bool as_json) {
  auto image = bd::load_image(path);
  if (!image) return std::unexpected(from_ble(image.error()));
  auto info = bd::parse_image_header(*image);
  if (!info) return std::unexpected(from_ble(info.error()));
  if (as_json) {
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

}  // namespace zv::cli::commands::ble::dfu
