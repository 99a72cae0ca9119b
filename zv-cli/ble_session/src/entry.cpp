#include <zv/cli/ble_session/entry.hpp>

#include <cstdlib>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/storage/bonds.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/ondrel/bind_flow.hpp>
#include <zv/cli/ble_link/ondrel/dfu_control.hpp>
#include <zv/cli/ble_link/ondrel/link.hpp>
#include <zv/cli/ble_session/daemon_watch.hpp>
#include <zv/cli/ble_session/dfu_tools.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/ble_session/line_reads.hpp>
#include <zv/cli/ble_session/local.hpp>
#include <zv/cli/ble_session/session_log.hpp>
#include <zv/cli/printers/dfu_status.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json_cbor.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/time.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/console.hpp>
#include <zv/platform/terminal.hpp>
#include <zv/voice/control.hpp>

namespace zv::cli::commands::ble::session {
namespace out = zv::cli::app::output;
namespace bonds = zv::ble::storage::bonds;
namespace central = zv::ble::central;
using link::CmdError;
using link::plain;

namespace {

constexpr std::string_view not_in_build = "latest-protocol account sessions are not available in this build";

bool stdin_is_terminal() { return platform::console::is_terminal(platform::console::Stream::input); }

}  // namespace

std::string binding_row(const std::string& device_id, const std::string& binding_uuid, std::uint64_t revision,
                        std::optional<std::uint64_t> applied) {
  // Both come from the cloud, and the menu writes its rows to the terminal itself.
  return fmt::format("Scan for bound Ondrel {} - relationship {} revision={} applied={}",
                     core::escape_controls(device_id), core::escape_controls(binding_uuid), revision,
                     applied ? std::to_string(*applied) : std::string("never"));
}

// ---------------------------------------------------------------------------------------------
// Voice test harness

asio::awaitable<CmdResult<void>> run_voice_harness(const SessionArgs& args, const VoiceMaker& voice) {
  if (!args.batch) co_return CmdResult<void>(std::unexpected(plain("--voice-test-only requires --batch")));
  auto text = read_batch_file(*args.batch);
  if (!text) co_return CmdResult<void>(std::unexpected(text.error()));
  // The harness holds no adapter: its feed-file lines are dry runs and use no device mode.
  std::shared_ptr<VoiceControl> handler = voice ? voice() : nullptr;
  for (const auto& line : session_lines(*text)) {
    const bool feed = line.starts_with("voice feed-file ");
    if (!feed && !line.starts_with("voice keywords prepare ") && !line.starts_with("voice model "))
      co_return CmdResult<void>(std::unexpected(
          plain("--voice-test-only only accepts voice feed-file, voice keywords prepare, and voice model commands")));
    if (feed) {
      // The guard looks at the line's words: "--dry-run" inside a file name or a quoted phrase
      // does not make a real feed a dry run.
      bool dry_run = false;
      for (auto w : core::split_whitespace(line))
        if (w == "--dry-run") dry_run = true;
      if (!dry_run) co_return CmdResult<void>(std::unexpected(plain("--voice-test-only requires --dry-run")));
    }
    out::info("> " + line);
    if (!handler)
      co_return CmdResult<void>(
          std::unexpected(plain("voice commands are not available in this build: no voice handler is installed")));
    auto r = co_await handler->handle(line, DeviceMode::Kbm);
    if (!r) co_return CmdResult<void>(std::unexpected(plain(r.error())));
  }
  if (handler) co_await handler->stop_on_exit(DeviceMode::Kbm);
  out::print_dim_str("Voice test batch complete.");
  co_return CmdResult<void>{};
}

namespace {

// ---------------------------------------------------------------------------------------------
// Menus

// The row chosen in a single-choice menu on the terminal (arrows and Enter; the first row is
// preselected), or the error that ended it.
asio::awaitable<CmdResult<std::size_t>> choose(std::string title, std::vector<std::string> rows) {
  namespace term = platform::terminal;
  using R = CmdResult<std::size_t>;
  if (auto r = term::enter_raw_mode(); !r) co_return R(std::unexpected(plain(r.error())));
  std::size_t at = 0;
  auto draw = [&](bool first) {
    std::string s;
    if (!first) s += fmt::format("\x1b[{}A", rows.size() + 1);
    s += "\r\x1b[K? " + title + "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) s += fmt::format("\r\x1b[K{} {}\n", i == at ? ">" : " ", rows[i]);
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
  };
  draw(true);
  for (;;) {
    auto poll = [] { return term::read_key(std::chrono::milliseconds(200)); };
    auto key = co_await core::run_blocking(std::move(poll));
    if (!key || !*key) {
      term::restore_terminal();
      co_return R(std::unexpected(plain(!key ? key.error().message() : key->error())));
    }
    if (!**key) continue;
    const auto k = ***key;
    if (k.kind == term::Key::Kind::up && at > 0)
      --at;
    else if (k.kind == term::Key::Kind::down && at + 1 < rows.size())
      ++at;
    else if (k.kind == term::Key::Kind::enter)
      break;
    else if ((k.kind == term::Key::Kind::character && k.ctrl && (k.ch == 'c' || k.ch == 'd')) ||
             k.kind == term::Key::Kind::escape) {
      term::restore_terminal();
      co_return R(std::unexpected(plain("selection cancelled")));
    }
    draw(false);
  }
  term::restore_terminal();
  co_return R(at);
}

// ---------------------------------------------------------------------------------------------
// Account route

struct AuthorizedSession {
  PeripheralHandle peripheral;
  std::string device_id;
  std::string binding_uuid;
  std::uint64_t revision = 0;
  zv::ble::DeviceMode mode = zv::ble::DeviceMode::Kbm;
};
using AccountOutcome = CmdResult<std::optional<AuthorizedSession>>;

// The authorization through the cloud binding (the binding commands' link).
asio::awaitable<AccountOutcome> connect_by_relationship_uuid(SessionServices& services,
                                                             std::optional<std::string> device_id, std::uint64_t wait,
                                                             bool json, bool quiet) {
  if (!services.context) {
    if (quiet) co_return AccountOutcome(std::nullopt);
    co_return AccountOutcome(std::unexpected(plain(not_in_build)));
  }
  auto r = co_await link::connect_by_relationship_uuid(*services.context, std::move(device_id), wait, json, quiet);
  if (!r) co_return AccountOutcome(std::unexpected(r.error()));
  if (!*r) co_return AccountOutcome(std::nullopt);
  auto& auth = **r;
  const auto mode = auth.peripheral.config().device_mode;
  co_return AccountOutcome(
      AuthorizedSession{auth.peripheral, auth.device_id, auth.relationship_uuid, auth.revision, mode});
}
// Binding a new adapter ends the process inside the restarted session when it succeeds, so only
// its error comes back.
asio::awaitable<AccountOutcome> bind_account(SessionServices& services, std::uint64_t wait, bool json, bool yes) {
  if (!services.context) co_return AccountOutcome(std::unexpected(plain(not_in_build)));
  auto error = co_await link::bind_account(*services.context, wait, json, yes);
  co_return AccountOutcome(std::unexpected(std::move(error)));
}

asio::awaitable<CmdResult<std::vector<zv::api::endpoints::ondrel_binding::AccountOndrelBinding>>> list_account_bindings(
    SessionServices& services, const std::string& token) {
  using R = CmdResult<std::vector<zv::api::endpoints::ondrel_binding::AccountOndrelBinding>>;
  auto* client = services.cloud ? services.cloud() : nullptr;
  if (!client) co_return R(std::unexpected(plain("the cloud client is not available")));
  auto listed = co_await zv::api::endpoints::ondrel_binding::list_bindings(*client, token);
  if (!listed) co_return R(std::unexpected(plain(listed.error().message)));
  if (!listed->success)
    co_return R(
        std::unexpected(plain("Cloud binding-list returned success=false before CLI chose an advertised UUID")));
  co_return std::move(listed->bindings);
}

asio::awaitable<AccountOutcome> menu_route(
    SessionServices& services, std::string title, const SessionArgs& args, bool json,
    const std::vector<zv::api::endpoints::ondrel_binding::AccountOndrelBinding>& bindings) {
  std::vector<std::string> rows;
  for (const auto& b : bindings)
    rows.push_back(binding_row(b.device_id, b.binding_uuid, b.revision, b.last_applied_revision));
  rows.emplace_back("Search for and bind a new Ondrel - setup UUID");
  auto chosen = co_await choose(std::move(title), std::move(rows));
  if (!chosen) co_return AccountOutcome(std::unexpected(chosen.error()));
  if (*chosen < bindings.size())
    co_return co_await connect_by_relationship_uuid(services, bindings[*chosen].device_id, args.account_wait, json,
                                                    false);
  co_return co_await bind_account(services, args.account_wait, json, args.yes);
}

asio::awaitable<AccountOutcome> account_selection(const SessionArgs& args, bool json, SessionServices& services) {
  if (args.new_ondrel) co_return co_await bind_account(services, args.account_wait, json, args.yes);
  auto token = link::require_login_token(*services.store);
  if (!token) co_return AccountOutcome(std::unexpected(token.error()));
  auto bindings = co_await list_account_bindings(services, *token);
  if (!bindings) co_return AccountOutcome(std::unexpected(bindings.error()));
  const bool interactive = !json && stdin_is_terminal();
  if (!bindings->empty()) {
    if (interactive)
      co_return co_await menu_route(services, "Choose latest-protocol Ondrel session", args, json, *bindings);
    co_return AccountOutcome(
        std::unexpected(plain(fmt::format("This account has {} cloud-bound Ondrel(s). Pass --device-id <id> to connect "
                                          "one, or --new-ondrel to search for "
                                          "a new Ondrel.",
                                          bindings->size()))));
  }
  if (interactive) {
    out::info("No cloud-bound Ondrel found; searching for a new Ondrel through the setup UUID.");
    co_return co_await bind_account(services, args.account_wait, json, args.yes);
  }
  co_return AccountOutcome(std::unexpected(plain(
      "No Ondrel is bound to this account. Pass --new-ondrel --yes to bind a new Ondrel through the setup UUID.")));
}

asio::awaitable<AccountOutcome> interactive_choice(const SessionArgs& args, bool json, SessionServices& services) {
  auto token = services.store->token();
  if (!token || core::trim(*token).empty()) {
    // A login the store keeps locked, or out of reach, is still the account's: the user is told
    // why its Ondrels are not offered and how to get the login back, as for a failed binding
    // list, before the session goes on with the legacy route.
    if (auto missing = services.store->missing_login(); missing.held())
      co_return AccountOutcome(std::unexpected(plain(missing.message)));
    co_return AccountOutcome(std::nullopt);
  }
  auto bindings = co_await list_account_bindings(services, *token);
  if (!bindings) co_return AccountOutcome(std::unexpected(bindings.error()));
  if (bindings->empty()) co_return AccountOutcome(std::nullopt);
  co_return co_await menu_route(services, "Choose Ondrel session", args, json, *bindings);
}

// ---------------------------------------------------------------------------------------------
// Legacy route: the Peripheral-mode check and the auto-handshake

asio::awaitable<CmdResult<void>> run_legacy_local(link::BleTarget target, std::optional<std::string> device_id,
                                                  const SessionArgs& args, bool tui, bool json,
                                                  SessionServices& services) {
  auto started = co_await start_legacy_peripheral(services.backend, target, device_id);
  if (!started) co_return CmdResult<void>(std::unexpected(started.error()));
  co_return co_await run_local_session(std::move(*started), args, tui, json, services.backend, *services.store);
}

asio::awaitable<CmdResult<void>> peripheral_mode_check(link::BleTarget target, std::string device_id, bool handshake,
                                                       const SessionArgs& args, bool tui, bool json,
                                                       SessionServices& services) {
  out::print_dim_str("Checking whether Ondrel is advertising in Peripheral mode...");
  auto adapter = co_await link::acquire_adapter(services.backend);
  if (!adapter) co_return CmdResult<void>(std::unexpected(adapter.error()));
  auto found = co_await central::find_peripheral(*adapter, device_id, std::chrono::seconds(3));
  if (!found) co_return CmdResult<void>(std::unexpected(link::from_ble(found.error())));
  // The lookup has ended its own discovery, found or not; stopping it again here would end
  // another scan's, now that the adapter counts the scans of the process.
  if (!handshake) {
    if (*found)
      out::warn(fmt::format(
          "Ondrel {} is currently advertising in Peripheral mode (mode={}, fw={}). Session will not auto-handshake. "
          "Use "
          "`handshake` to enter HID session, or `dfu flash <file> {}` for OTA.",
          device_id, (*found)->second.device_type, core::escape_controls((*found)->second.image_version), device_id));
    co_return co_await run_legacy_local(std::move(target), device_id, args, tui, json, services);
  }
  if (!*found) {
    out::print_dim_str("No matching Peripheral-mode Ondrel advertisement found; starting normal session.");
    co_return co_await run_legacy_local(std::move(target), device_id, args, tui, json, services);
  }
  auto [peripheral, advert] = **found;
  out::info(fmt::format("Ondrel {} is advertising in Peripheral mode (mode={}, fw={}); running handshake...", device_id,
                        advert.device_type, core::escape_controls(advert.image_version)));
  auto connected = co_await central::connect(peripheral);
  if (!connected) co_return CmdResult<void>(std::unexpected(link::from_ble(connected.error())));
  const std::string key_hex = core::hex::encode(target.session_key);
  zv::ble::ondrel::HandshakeKeySource source{zv::ble::ondrel::HandshakeKeySource::Kind::RawHex, key_hex};
  auto outcome = co_await zv::ble::ondrel::handshake(peripheral, source, std::nullopt, std::nullopt);
  if (!outcome) {
    (void)co_await central::disconnect(peripheral);
    co_return CmdResult<void>(std::unexpected(link::from_ble(outcome.error())));
  }
  out::info(
      fmt::format("Handshake complete; Ondrel will reboot into Central with session key {}.", std::string(16, '*')));
  if (outcome->reboot_acked) out::print_dim_str("Ondrel ACKed reboot request.");
  auto store = link::load_bond_store();
  if (!store) {
    (void)co_await central::disconnect(peripheral);
    co_return CmdResult<void>(std::unexpected(store.error()));
  }
  bonds::BondEntry entry;
  entry.deviceId = outcome->device_id;
  entry.sessionKey = outcome->session_key_sent;
  entry.deviceType = advert.device_type >= 1 && advert.device_type <= 3 ? advert.device_type
                                                                        : zv::ble::device_mode_wire(target.device_mode);
  entry.imageVersion = outcome->firmware_version;
  if (target.bond) {
    entry.keySource = target.bond->keySource;
    entry.keySeed = target.bond->keySeed;
  } else {
    entry.keySource = bonds::BondKeySource::RawHex;
    entry.keySeed = key_hex;
  }
  entry.bondedAt = core::utc_now();
  store->file.replace_bonds(std::move(entry));
  if (auto saved = bonds::save_bonds(*store); !saved) {
    (void)co_await central::disconnect(peripheral);
    co_return CmdResult<void>(std::unexpected(link::from_ble(saved.error())));
  }
  (void)co_await central::disconnect(peripheral);
  co_await core::sleep_for(std::chrono::milliseconds(500));
  // A session stopped meanwhile starts no peripheral.
  const bool stopped = co_await core::cancellation_requested();
  if (stopped) co_return CmdResult<void>(std::unexpected(plain("the session was stopped")));
  auto fresh = link::resolve_target(*services.store, outcome->device_id, std::nullopt, "Zentravoke-CLI");
  if (!fresh) co_return CmdResult<void>(std::unexpected(fresh.error()));
  co_return co_await run_legacy_local(std::move(*fresh), outcome->device_id, args, tui, json, services);
}

asio::awaitable<CmdResult<void>> legacy_route(const SessionArgs& args, bool tui, bool json, SessionServices& services,
                                              std::optional<std::string> account_failure) {
  auto target = link::resolve_target(*services.store, args.device_id, args.session_key, "Zentravoke-CLI");
  if (!target) {
    if (account_failure)
      co_return CmdResult<void>(std::unexpected(
          plain(fmt::format("Latest-protocol account session failed ({}); legacy session-key fallback also failed: {}",
                            *account_failure, target.error().message))));
    co_return CmdResult<void>(std::unexpected(target.error()));
  }
  if (target->bond)
    out::print_dim_str(fmt::format("Loaded legacy bond: device={} mode={} fw={}", target->bond->deviceId,
                                   target->bond->deviceType, target->bond->imageVersion));
  std::optional<std::string> device_id = args.device_id;
  if (!device_id && target->bond) device_id = target->bond->deviceId;
  if (args.auto_handshake) {
    if (!device_id) co_return CmdResult<void>(std::unexpected(plain("--auto-handshake requires a bonded device id")));
    co_return co_await peripheral_mode_check(std::move(*target), *device_id, true, args, tui, json, services);
  }
  if (device_id)
    co_return co_await peripheral_mode_check(std::move(*target), *device_id, false, args, tui, json, services);
  co_return co_await run_legacy_local(std::move(*target), std::nullopt, args, tui, json, services);
}

asio::awaitable<CmdResult<void>> run_dfu_session(const SessionArgs& args, bool json, SessionServices& services);

bool is_interactive_tty(const SessionArgs& args, bool json) {
  return args.protocol == SessionProtocol::auto_ && !args.device_id && !args.session_key && !args.auto_handshake &&
         !json && !args.batch && stdin_is_terminal();
}

}  // namespace

asio::awaitable<CmdResult<void>> run(SessionArgs args, bool json, SessionServices services) {
  if (args.voice_test_only) co_return co_await run_voice_harness(args, services.voice);
  // A batch file that cannot be read ends the session before it reaches a daemon or an adapter.
  if (args.batch) {
    if (auto readable = check_batch_file(*args.batch); !readable) co_return readable;
  }
  if (auto opened = SessionLog::open(args.session_log); !opened)
    co_return CmdResult<void>(std::unexpected(plain(opened.error())));
  const bool tui = tui_enabled(args, json);
  const bool latest_required = args.protocol == SessionProtocol::latest || args.new_ondrel;
  auto fail = [](std::string_view text) { return CmdResult<void>(std::unexpected(plain(text))); };
  if (args.new_ondrel) {
    if (args.device_id) co_return fail("--new-ondrel cannot be combined with --device-id");
    if (args.protocol == SessionProtocol::dfu) co_return fail("--new-ondrel cannot be combined with --protocol dfu");
    if (args.protocol == SessionProtocol::legacy)
      co_return fail("--new-ondrel requires --protocol latest or --protocol auto");
  } else if (args.protocol == SessionProtocol::dfu) {
    if (args.session_key) co_return fail("--protocol dfu does not use --session-key");
    if (args.auto_handshake) co_return fail("--protocol dfu does not use legacy --auto-handshake");
    co_return co_await run_dfu_session(args, json, services);
  }
  if (latest_required) {
    if (args.session_key)
      co_return fail("--protocol latest uses account binding and cannot be combined with --session-key");
    if (args.auto_handshake) co_return fail("latest-protocol sessions do not use legacy --auto-handshake");
  }
  auto daemon = co_await ble_daemon::client::connect();
  if (!daemon) co_return fail(daemon.error());
  if (*daemon) {
    if (latest_required) co_return fail("Stop `zentravoke ble daemon` before using latest-protocol BLE session");
    if (tui)
      out::warn(
          "ble session --tui is currently local-peripheral only when no ble daemon is running; falling back to daemon "
          "REPL so the daemon keeps ownership of BLE.");
    std::shared_ptr<VoiceControl> voice = services.voice ? services.voice() : nullptr;
    co_return co_await run_daemon_repl(args, std::move(voice));
  }
  if (args.protocol == SessionProtocol::legacy || args.session_key || args.auto_handshake)
    co_return co_await legacy_route(args, tui, json, services, std::nullopt);
  AccountOutcome account = AccountOutcome(std::nullopt);
  if (latest_required && !args.device_id)
    account = co_await account_selection(args, json, services);
  else if (is_interactive_tty(args, json))
    account = co_await interactive_choice(args, json, services);
  else
    account =
        co_await connect_by_relationship_uuid(services, args.device_id, args.account_wait, json, !latest_required);
  if (account && *account) {
    auto& s = **account;
    out::info(fmt::format("Authorized latest-protocol Ondrel session: device={} binding={} revision={}",
                          core::escape_controls(s.device_id), core::escape_controls(s.binding_uuid), s.revision));
    LocalStart start{s.peripheral, s.device_id, s.mode, true};
    co_return co_await run_local_session(std::move(start), args, tui, json, services.backend, *services.store);
  }
  if (account) co_return co_await legacy_route(args, tui, json, services, std::nullopt);
  if (latest_required) co_return CmdResult<void>(std::unexpected(account.error()));
  out::warn(
      fmt::format("Latest-protocol account session unavailable ({}); falling back to legacy session-key protocol.",
                  account.error().message));
  co_return co_await legacy_route(args, tui, json, services, account.error().message);
}

namespace {

asio::awaitable<CmdResult<void>> dfu_lines(const SessionArgs& args, bool json, DfuPeripheral& link,
                                           std::chrono::milliseconds bound) {
  if (args.batch) {
    auto text = read_batch_file(*args.batch);
    if (!text) co_return CmdResult<void>(std::unexpected(text.error()));
    for (const auto& line : session_lines(*text)) {
      out::info("> " + line);
      auto r = co_await execute_dfu_line(bound, line, link);
      if (!r) co_return CmdResult<void>(std::unexpected(plain(r.error().chain())));
      if (*r) break;
    }
    co_return CmdResult<void>{};
  }
  (void)json;
  out::write_line_stdout(core::trim_end(dfu_help_text()));
  auto editor = create_line_editor();
  if (!editor) co_return CmdResult<void>(std::unexpected(plain(editor.error())));
  for (;;) {
    auto read = co_await read_dfu_line(*editor);
    if (read.job_failed) co_return CmdResult<void>(std::unexpected(plain(read.result.error().text)));
    if (!read.result) {
      if (read.result.error().kind == platform::LineReadError::Kind::other)
        out::error_owned("readline error: " + read.result.error().text);
      else
        out::print_dim_str("bye.");
      co_return CmdResult<void>{};
    }
    const std::string line(core::trim(*read.result));
    if (line.empty() || line.starts_with('#')) continue;
    // Ctrl+C ends the line and brings the prompt back, as in the other sessions.
    auto scope = co_await core::LineScope::open();
    add_history(*editor, line);
    auto ran = co_await scope.run(execute_dfu_line(bound, line, link));
    if (!ran) continue;
    auto& r = *ran;
    if (!r) {
      out::error_owned(r.error().chain());
      continue;
    }
    if (*r) {
      out::print_dim_str("bye.");
      co_return CmdResult<void>{};
    }
  }
}

asio::awaitable<CmdResult<void>> run_dfu_session(const SessionArgs& args, bool json, SessionServices& services) {
  auto daemon = co_await ble_daemon::client::connect();
  if (daemon && *daemon)
    co_return CmdResult<void>(std::unexpected(plain("Stop `zentravoke ble daemon` before Ondrel binding operations")));
  if (args.tui) out::warn("--tui is ignored for --protocol dfu");
  const std::uint64_t wait = args.wait_connect ? *args.wait_connect : args.account_wait;
  if (!json) out::print_dim_str(fmt::format("Looking for DFU Peripheral target for up to {}s...", wait));
  auto found = co_await link::locate_target(services.backend, *services.store, args.device_id, wait);
  if (!found) co_return CmdResult<void>(std::unexpected(found.error()));
  auto peripheral = *found;
  if (!json) out::print_dim_str("DFU Peripheral discovered; connecting...");
  auto connected = co_await central::connect(peripheral);
  if (!connected) co_return CmdResult<void>(std::unexpected(link::from_ble(connected.error())));
  const auto bound = std::chrono::milliseconds(std::chrono::seconds(wait));
  auto body = [&]() -> asio::awaitable<CmdResult<void>> {
    if (!json) out::print_dim_str("Reading DFU status over Peripheral control...");
    auto status = co_await link::read_dfu_status(peripheral, std::chrono::seconds(10));
    if (!status) co_return CmdResult<void>(std::unexpected(status.error()));
    if (status->mode != zv::protocol::ondrel_binding::dfu_peripheral_mode)
      co_return CmdResult<void>(std::unexpected(plain("Ondrel is not in persistent Peripheral DFU mode")));
    if (!json) {
      out::info(printers::dfu_session_line(*status));
    } else if (!args.batch) {
      link::print_dfu_status(*status, true);
      co_return CmdResult<void>{};
    }
    auto link = central_dfu_peripheral(peripheral);
    co_return co_await dfu_lines(args, json, *link, bound);
  };
  auto result = co_await body();
  (void)co_await central::disconnect(peripheral);
  co_return result;
}

}  // namespace

}  // namespace zv::cli::commands::ble::session
