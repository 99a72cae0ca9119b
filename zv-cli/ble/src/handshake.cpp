#include <zv/cli/ble/handshake.hpp>

#include <filesystem>

#include <zv/ble/central.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/prompt.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/time.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/ble.hpp>
#include <zv/platform/console.hpp>

namespace zv::cli::commands::ble::mode {

link::CmdResult<std::optional<zv::ble::DeviceMode>> parse_device_mode_opt(const std::optional<std::string>& text) {
  if (!text) return std::optional<zv::ble::DeviceMode>{};
  auto mode = zv::ble::DeviceMode::parse(*text);
  if (!mode) return std::unexpected(link::CmdError{mode.error() + "; expected one of: kbm, nspro, xbox360", {}});
  return std::optional<zv::ble::DeviceMode>(*mode);
}

}  // namespace zv::cli::commands::ble::mode

namespace zv::cli::commands::ble::handshake {
namespace central = zv::ble::central;
namespace ondrel = zv::ble::ondrel;
namespace bonds = zv::ble::storage::bonds;
namespace out = zv::cli::app::output;
using link::CmdError;
using link::CmdResult;
using link::from_ble;
using link::plain;
using Source = ondrel::HandshakeKeySource;

namespace {

// The user's pick among the adapters around, when nothing names one.
asio::awaitable<CmdResult<std::string>> pick_adapter(link::BackendPtr backend) {
  auto adapter = co_await link::acquire_adapter(std::move(backend));
  if (!adapter) co_return std::unexpected(adapter.error());
  out::print_dim_str("No account BLE device is bound yet; scanning for Ondrels...");
  const std::optional<std::chrono::nanoseconds> duration = std::chrono::seconds(10);
  auto found = co_await central::scan(*adapter, std::nullopt, duration, true, std::nullopt);
  if (!found) co_return std::unexpected(from_ble(found.error()));
  std::vector<std::string> ids;
  for (const auto& d : *found)
    if (d.ondrel) ids.push_back(d.ondrel->device_id);
  if (ids.empty())
    co_return std::unexpected(plain("No Ondrel found. Power on a Ondrel, then run `zentravoke ble handshake` again."));
  out::write_line_stdout("Select Ondrel to bind");
  std::size_t row = 0;
  for (const auto& d : *found) {
    if (!d.ondrel) continue;
    ++row;
    out::write_line_stdout((row == 1 ? "> " : "  ") + std::to_string(row) + ") " +
                           core::escape_controls(d.ondrel->device_id + "  name=" + (d.name ? *d.name : "-") +
                                                 " mode=" + std::to_string(d.ondrel->device_type) + " fw=" +
                                                 d.ondrel->image_version + " rssi=" + std::to_string(d.rssi)));
  }
  // The first row is preselected: an empty answer takes it.
  auto asked = app::ask_answer("");
  const auto answer = co_await std::move(asked);
  if (!answer) co_return std::unexpected(plain("selection cancelled"));
  std::size_t choice = 1;
  auto trimmed = core::trim(*answer);
  if (!trimmed.empty()) {
    try {
      choice = std::stoul(std::string(trimmed));
    } catch (...) {
      choice = 0;
    }
  }
  if (choice < 1 || choice > ids.size()) co_return std::unexpected(plain("invalid selection: " + std::string(trimmed)));
  out::warn("Binding selected Ondrel " + ids[choice - 1]);
  co_return ids[choice - 1];
}

// Makes `entry` the one bond of the store; the store's path.
CmdResult<std::filesystem::path> save_bond(bonds::BondEntry entry) {
  auto store = link::load_bond_store();
  if (!store) return std::unexpected(store.error());
  store->file.replace_bonds(std::move(entry));
  if (auto saved = bonds::save_bonds(*store); !saved) return std::unexpected(from_ble(saved.error()));
  return store->path;
}

// The adapter took the new key but the bond store could not record it: no later command finds
// the key, so the user is told so and what gives both the same key again (a key source gives
// the same key for the same adapter each time).
CmdError unsaved_bond_error(std::string_view device_id, const CmdError& cause) {
  const std::string id = core::escape_controls(device_id);
  const std::string store = bonds::bond_file_path().string();
  return plain("could not save the bond: " + cause.message + "\nOndrel " + id +
               " now holds the new session key, but the bond store (" + store +
               ") does not: commands that use the bond cannot reach the Ondrel.\nOnce " + store +
               " can be written, run `zentravoke ble handshake " + id +
               "` again with the same key source: it gives the Ondrel the same key and stores it.");
}

}  // namespace

CmdResult<Source> resolve_key_source(app::config::ConfigStore& store, const HandshakeArgs& a) {
  if (a.phone) return Source{Source::Kind::Phone, *a.phone};
  if (a.user_id) return Source{Source::Kind::Custom, *a.user_id};
  if (a.zero_key) return Source{Source::Kind::Zero, {}};
  if (a.raw_hex) return Source{Source::Kind::RawHex, *a.raw_hex};
  if (store.has_token()) {
    auto phone = core::trim(store.config.auth.phoneNumber);
    if (!phone.empty()) return Source{Source::Kind::Phone, std::string(phone)};
    return std::unexpected(plain(
        "Logged-in CLI user has no saved phone number. Run: zentravoke login, or pass --phone <number> explicitly."));
  }
  // A login the store keeps locked, or out of reach, is no missing login: the user is told how
  // to get it back rather than to pass another key.
  if (auto missing = store.missing_login(); missing.held()) return std::unexpected(plain(missing.message));
  if (a.use_login) return std::unexpected(plain("--use-login requires an authenticated CLI user."));
  return std::unexpected(plain(
      "No key source provided and not logged in.\n"
      "Pass a key source explicitly:\n"
      "  --phone <number>    derive from phone number (CN users)\n"
      "  --zero-key          use all-zero key (test mode)\n"
      "  --raw-hex <16hex>   provide raw 8-byte key\n"
      "Or log in first: zentravoke login"));
}

std::string remember_default_device_note(app::config::ConfigStore& store, std::string_view device_id) {
  if (link::remember_default_device(store, device_id))
    return "Account default BLE device set to " + core::escape_controls(device_id);
  if (auto missing = store.missing_login(); missing.held())
    return "Skipping account default BLE device update: the login token cannot be read: " + missing.why + ".";
  return "Not logged in — skipping account default BLE device update.";
}

std::pair<bonds::BondKeySource, std::optional<std::string>> key_source_to_bond_kind(const Source& s) {
  switch (s.kind) {
    case Source::Kind::Phone: return {bonds::BondKeySource::Phone, s.text};
    case Source::Kind::Custom: return {bonds::BondKeySource::UserId, s.text};
    case Source::Kind::RawHex: return {bonds::BondKeySource::RawHex, s.text};
    case Source::Kind::Zero: break;
  }
  return {bonds::BondKeySource::Zero, std::nullopt};
}

asio::awaitable<CmdResult<void>> run(app::Context& ctx, HandshakeArgs a, IntoSession into_session) {
  const bool json = ctx.json();
  const link::BackendPtr backend = ctx.ble();
  app::config::ConfigStore& store = ctx.config();
  const int sources = (a.phone ? 1 : 0) + (a.user_id ? 1 : 0) + (a.raw_hex ? 1 : 0) + (a.zero_key ? 1 : 0) +
                      (a.use_login ? 1 : 0);
  if (sources > 1)
    co_return std::unexpected(plain("only one of --phone | --user-id | --zero-key | --raw-hex | --use-login may be passed"));
  auto source = resolve_key_source(store, a);
  if (!source) co_return std::unexpected(source.error());
  auto device_type = mode::parse_device_mode_opt(a.device_type);
  if (!device_type) co_return std::unexpected(device_type.error());
  auto [bond_source, seed] = key_source_to_bond_kind(*source);
  // The store is read before the adapter is touched: a store that cannot be read must stop the
  // command before a key the program could not record is written to the adapter.
  auto loaded = link::load_bond_store();
  if (!loaded) co_return std::unexpected(loaded.error());

  std::string target;
  if (a.target && !core::trim(*a.target).empty()) {
    target = *a.target;
  } else {
    auto account = link::account_default_device(store);
    if (!account) co_return std::unexpected(account.error());
    if (*account) {
      target = **account;
      out::print_dim_str("Using account default BLE device: " + target);
    } else if (!json && zv::platform::console::is_terminal(zv::platform::console::Stream::input)) {
      auto picked = co_await pick_adapter(backend);
      if (!picked) co_return std::unexpected(picked.error());
      target = std::move(*picked);
    } else {
      co_return std::unexpected(
          plain("No BLE device bound to this account. Run `zentravoke ble handshake <device-id>` first."));
    }
  }

  out::print_dim_str("[1/4] Scanning for peripheral...");
  constexpr std::uint64_t find_seconds = 10;
  link::PeripheralPtr peripheral;
  if (link::is_session_key_hex(target)) {
    auto adapter = co_await link::acquire_adapter(backend);
    if (!adapter) co_return std::unexpected(adapter.error());
    auto found = co_await central::find_peripheral(*adapter, target, std::chrono::seconds(find_seconds));
    if (!found) co_return std::unexpected(from_ble(found.error()));
    if (*found) peripheral = (*found)->first;
  }
  if (!peripheral) {
    auto found = co_await link::find_target_peripheral(backend, target, find_seconds);
    if (!found) co_return std::unexpected(found.error());
    peripheral = std::move(*found);
  }
  out::print_dim_str("[2/4] Connecting...");
  auto connected = co_await central::connect(peripheral);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));

  out::print_dim_str("[3/4] Running handshake...");
  auto outcome = co_await ondrel::handshake(peripheral, *source, std::nullopt, *device_type);
  if (!outcome) co_return std::unexpected(from_ble(outcome.error()));
  out::print_dim_str("[4/4] Handshake OK, saving bond...");
  // The adapter holds the new key from here on: the handshake is complete only once the bond
  // store holds it too, so the success lines wait for the save.
  bonds::BondEntry entry;
  entry.deviceId = outcome->device_id;
  entry.sessionKey = outcome->session_key_sent;
  entry.deviceType = outcome->device_type ? static_cast<std::uint8_t>(static_cast<int>(*outcome->device_type) + 1) : 1;
  entry.imageVersion = outcome->firmware_version;
  entry.keySource = bond_source;
  entry.keySeed = seed;
  entry.bondedAt = core::utc_now();
  auto bond_path = save_bond(std::move(entry));
  if (!bond_path) co_return std::unexpected(unsaved_bond_error(outcome->device_id, bond_path.error()));
  out::success("Handshake complete (" + std::string(ondrel::protocol_name(outcome->protocol)) + ")");
  out::info("Device ID:           " + core::escape_controls(outcome->device_id));
  out::info("Image Version:       " + core::escape_controls(outcome->firmware_version));
  out::info("Session key (sent):  " + ondrel::masked_key_text(outcome->session_key_sent));
  out::info("Session key (recv):  " + ondrel::masked_key_text(outcome->session_key_received));
  if (outcome->device_type)
    out::info("Device type:         " + std::string(link::device_mode_name(*outcome->device_type)) +
              " (applies after reboot)");
  if (outcome->reboot_acked) out::info("Ondrel ACKed REBOOT_REQ — device will reboot to apply binding.");
  out::print_dim_str("Bond saved to " + bond_path->string());
  out::print_dim_str(remember_default_device_note(store, outcome->device_id));

  if ((a.session || a.batch) && into_session) {
    (void)co_await central::disconnect(peripheral);
    SessionArgs session_args;
    session_args.device_id = outcome->device_id;
    session_args.batch = a.batch;
    session_args.session_log = a.session_log;
    session_args.protocol = SessionProtocol::legacy;
    co_return co_await into_session(std::move(session_args));
  }
  if (!outcome->reboot_acked) (void)co_await central::disconnect(peripheral);
  co_return CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::handshake
