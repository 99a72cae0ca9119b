#pragma once
// `ble handshake`: hands a session key to an adapter in Peripheral mode and records the bond.

// A standard header before Asio: every file must see the same library configuration.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble/access.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::handshake {

// The key source the options name, else the logged-in user's phone number.
link::CmdResult<zv::ble::ondrel::HandshakeKeySource> resolve_key_source(app::config::ConfigStore& store,
                                                                        const HandshakeArgs& args);
// Makes the bonded adapter the account's default and says so, or why not (a locked or
// unreachable login is not "Not logged in"); the line shown after the bond is saved.
std::string remember_default_device_note(app::config::ConfigStore& store, std::string_view device_id);
// The bond's stored key source and seed.
std::pair<zv::ble::storage::bonds::BondKeySource, std::optional<std::string>> key_source_to_bond_kind(
    const zv::ble::ondrel::HandshakeKeySource& source);

// The legacy session that `--session` or `--batch` goes on into once the bond is saved (the
// `ble session` command's body, handed in by the caller); none: those options only disconnect.
using IntoSession = std::function<asio::awaitable<link::CmdResult<void>>(SessionArgs)>;

// Loads the configuration for update: the bond's adapter becomes the account's default.
asio::awaitable<link::CmdResult<void>> run(zv::cli::app::Context& ctx, HandshakeArgs args,
                                             IntoSession into_session = {});

}  // namespace zv::cli::commands::ble::handshake

namespace zv::cli::commands::ble::mode {

// kbm, nspro or xbox360 in any letter case; no text gives no mode.
link::CmdResult<std::optional<zv::ble::DeviceMode>> parse_device_mode_opt(const std::optional<std::string>& text);

// `ble mode set` on the local road: the host peripheral asks the adapter to switch its USB
// device type and waits for the acknowledgement or the reboot request.
asio::awaitable<link::CmdResult<void>> set_local(zv::cli::app::Context& ctx, ModeSetArgs args);

// `ble mode set`: through the BLE daemon's `peripheral.set_mode` when a daemon answers (10 s
// bound), else on the local road. A daemon that is half alive stops the command with the
// client's text; an unknown mode is refused before either road is looked at.
asio::awaitable<link::CmdResult<void>> set(zv::cli::app::Context& ctx, ModeSetArgs args);

}  // namespace zv::cli::commands::ble::mode
