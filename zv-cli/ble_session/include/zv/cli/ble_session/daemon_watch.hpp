#pragma once
// The daemon-backed session: its event watch (a connection of its own subscribed to the
// daemon's events, every event line copied into the session log, a Joy-Con 2 family report
// above the prompt whenever a Joy-Con 2 connects) and its line loop.

// A standard header before Asio: every file must see the same library configuration.
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/common.hpp>
#include <zv/cli/ble_session/executor.hpp>
#include <zv/cli/ble_session/session_log.hpp>

namespace zv::cli::commands::ble::session {

asio::awaitable<void> daemon_event_watch(PromptFlag at_prompt);

// The daemon-backed line loop with the prompt "(daemon)> ".
asio::awaitable<link::CmdResult<void>> run_daemon_repl(SessionArgs args, std::shared_ptr<VoiceControl> voice);

}  // namespace zv::cli::commands::ble::session
