#pragma once
// `ble events`: the live events of a running BLE daemon, printed as they arrive, optionally
// only those whose name starts with a prefix and only up to a count.

// A standard header before Asio: every file must see the same library configuration.
#include <cstdint>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/common.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::daemon {

// Whether an event line (already parsed) passes the name-prefix filter: no filter or an empty
// one keeps everything; otherwise its `event` member must be a text starting with the prefix,
// compared byte by byte.
bool event_passes(const nlohmann::json& event, const OptText& filter);

// Subscribes on a connection of its own and prints the events until the daemon closes it or
// `count` events (after filtering; 0 for no limit) were printed. Fails with "connect daemon pipe
// {socket}: {cause}" when no daemon runs, "daemon closed before ack", "events.subscribe
// rejected: {message} ({code})", the JSON reader's text for a reply that is not a response, or
// an I/O error's text.
asio::awaitable<link::CmdResult<void>> events(zv::cli::app::Context& ctx, EventsArgs args);

}  // namespace zv::cli::commands::ble::daemon
